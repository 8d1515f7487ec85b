// The main frame: the window around the view, with the menus, keys and check
// marks of the command table, the dialogs, the camera, the clipboard, the
// title and the lines over the view, the camera look, the settings file and
// the picture decoding; what needs no window system is its FrameController's.
#pragma once

#include <QMainWindow>

#include <QRect>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture/CameraCommand.h"
#include "common/JobRunner.h"
#include "overlay/PictureFiles.h"
#include "overlay/SnapshotSaver.h"
#include "shell/Commands.h"
#include "shell/FrameController.h"
#include "shell/FrameOutputs.h"
#include "shell/FrameSettings.h"
#include "view/QtDialogs.h"
#include "stage/OverlayStage.h"

class CChildView;
class QLabel;
class CaptureMenus;
class QAction;
class QMenu;
class QMenuBar;
class QSettings;

class CMainFrame : public QMainWindow, private IPictureFrame, private IFrameShell {
    Q_OBJECT
public:
    // Dialogs and codecs may be given (tests script them); the Qt ones otherwise.
    explicit CMainFrame(OverlayStage& stage, IDialogs* dialogs = nullptr, ICodecs* codecs = nullptr);
    ~CMainFrame() override;

    CChildView* View() const { return m_wndView; }
    IDialogs& Dialogs() { return *m_dialogs; }

    // Every command, from the menu, a key or the view: offered to the view
    // first, then to the command table's handler.
    void OnCommand(int id);
    // The fit the settings keep (FrameController::FitToRemember).
    RememberedFit FitToRemember() const { return m_controller.FitToRemember(); }
    // The overlay built again for a changed picture setting, in its place;
    // false when the build failed.
    bool RebuildOverlay() { return m_controller.RebuildOverlay(); }
    // Chooses how tracking finds the overlay's spot (TrackingMethod); a
    // running tracking switches at its next step.
    void SetTrackingMethod(int32_t method) { m_controller.SetTrackingMethod(method); }
    // The view saw the exact method fall behind the camera: the title says
    // for a while, once a run, that the follow method keeps pace.
    void OnTrackingBehind();
    QTimer& NoticeTimer() { return m_noticeTimer; }
    // Runs from the start of long work until the title tells of it.
    QTimer& BusyTimer() { return m_busyTimer; }
    // The short-lived line over the view that carries the notice as well
    // (the camera look has no title to show).
    const QLabel* NoticeLine() const { return m_noticeLine; }
    // The line over the view that says the running camera stopped, or that
    // its frames do not decode; null while there is nothing to say.
    const QLabel* CameraLine() const { return m_cameraLine; }
    // The line over the view's middle that tells how to begin, in the camera
    // look while no picture is open, until a picture has been opened in any
    // run (remembered); hidden otherwise.
    const QLabel* FirstStartLine() const { return m_firstStartLine; }
    // The small mark in the view's bottom-left corner in the camera look (the
    // notice line goes above it): freeze, tracking with its method and loss,
    // and the lock; hidden with none of them. A refused reset shows it in
    // either look for LockTriedTimer's time, the lock in it emphasised.
    const QLabel* StateMark() const { return m_stateMark; }
    QTimer& LockTriedTimer() { return m_lockTriedTimer; }

    // The menu item of a command, with its key and check mark; null for none.
    QAction* CommandAction(int id) const;
    // Whether the frame shows the camera look (frameless, menu-less, maximised).
    bool InCameraLook() const override { return m_bCameraLook; }
    CaptureMenus& CaptureChoice() const { return *m_captureMenus; }
    // What the camera command opens next, and in which format.
    CameraSettings& Camera() { return m_camera; }

    // What the program remembers between runs (nothing of the overlay's
    // opacity, zoom, angle or place, unless the start resumes).
    // Values are read strictly: one that is not exactly a value the program
    // writes is logged and read as absent; a remembered place the window
    // could not be seen or moved at gives the default place.
    void LoadSettings(QSettings& settings);
    void SaveSettings(QSettings& settings) const;
    // Keeps the settings in this file (the one just loaded): from now on a
    // changed remembered choice is written a moment later (SettingsTimer),
    // so that an end without ExitInstance (a lost display, a crash) loses
    // little. Frames that keep no file (tests) write nothing.
    void KeepSettingsIn(const QString& path);
    // Writes the kept file now if a remembered choice differs from what it
    // holds, or, when `ending`, in any case. A failed write is told once a
    // run, naming the file: in the notice line and the title, or, when
    // `ending`, on standard error.
    bool WriteSettings(bool ending = false);
    QTimer& SettingsTimer() { return m_settingsTimer; }

    // Opens a picture as if it had been chosen in the open dialog (queued).
    void PostOpenPictureFile(const std::string& path);
    // Opens a picture: one of kLargePicturePixels or more is decoded off the
    // user-interface thread and put in place when it is done (a newer open
    // wins), any other at once.
    void OpenPicture(const std::string& path);
    static constexpr int64_t kLargePicturePixels = 4'000'000;
    // Whether a picture is being decoded, a large overlay built or a
    // snapshot written.
    bool Busy() const;
    // Snapshots confirmed whose outcome has not been shown yet: they are
    // written off the user-interface thread, one after another.
    int SavesUnderWay() const { return m_controller.SavesUnderWay(); }
    // Starts the camera from a source the user typed (--camera), in place of
    // the remembered one (queued).
    void PostStartCamera(const std::string& source);
    // Opens `path` once the camera's start has its answer (or has had time
    // for one): a picture opened before the camera look would be zoomed with
    // the view as the window takes the look.
    void OpenPictureAfterCameraStart(const std::string& path);
    // Resuming (the option on, see FrameController::Resumes), after the
    // settings were loaded: starts the camera the last run ended with, if
    // any (queued; true when it did); and reopens the picture the last run
    // showed with the overlay's shape on it, at once (queued) or, when
    // `afterCameraStart`, once the camera's start has its answer. A picture
    // that is gone, has changed or does not decode is named in the notice
    // line and left out; one is opened only while none is shown.
    bool ResumeCamera();
    void ResumePicture(bool afterCameraStart);
    // The recording and the camera for other programs.
    FrameOutputs& Outputs() { return *m_outputs; }
    const OutputChoices& OutputChoice() const { return m_controller.Outputs(); }
    // The clock of the snapshot name.
    void SetClock(std::function<LocalTime()> clock) { m_clock = std::move(clock); }

signals:
    // A camera start has its answer: the camera plays, or the start failed
    // (its boxes follow).
    void cameraAnswered(bool running);
    // An open of the picture file `path` has ended, with or without an
    // overlay (after its boxes).
    void pictureOpenEnded(const std::string& path);

protected:
    // The first end asks whether the next start should resume, unless the
    // option was chosen either way before; only a frame that keeps its
    // settings in a file can remember the answer.
    void closeEvent(QCloseEvent* event) override;
    // A picture file dropped on the window opens as the open command would.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool event(QEvent* event) override;

private:
    // IPictureFrame
    void SendReset() override;
    void PictureLoaded(const std::string& path) override;
    // IFrameShell (PostShowHandles and InvalidateView for both)
    void StartCamera() override;
    void ChoosePicture() override;
    void SaveSnapshot() override;
    void ShowAbout() override;
    void Close() override { close(); }
    // Ctrl+C: the view as a snapshot would save it, to the clipboard.
    void CopyView() override;
    // Ctrl+V: the clipboard's image opened as the overlay picture.
    void PastePicture() override;
    void SetCameraLook(bool on) override { on ? EnterCameraLook() : LeaveCameraLook(); }
    bool Locked() const override;
    void SetLocked(bool locked) override;
    void PostRelease() override;
    void PostShowHandles() override;
    void InvalidateView() override;
    void RepaintView() override;
    // The title: the notice while it shows, else the program's name, with
    // the frozen state while the view is frozen.
    void UpdateTitle() override;
    void UpdateChecks() override { UpdateCommandChecks(); }
    bool DecodePending() const override { return m_decodes.Pending(); }
    bool BuildPending() const override;
    OverlayBuildWorker* BuildWorker() override;
    void FitToView() override;
    void ShowHint(const char* text) override;
    void TellLocked() override;
    void StartBusyTimer() override { m_busyTimer.start(); }
    void StopBusyTimer() override { m_busyTimer.stop(); }
    bool BusyTimerActive() const override { return m_busyTimer.isActive(); }
    bool Recording() const override { return m_outputs->Recording(); }
    void ToggleRecording() override;
    bool CameraOut() const override { return m_outputs->CameraOut(); }
    void ToggleCameraOut() override;
    void ChooseRecordingFolder() override;
    // A recording ended: its file named in the notice, or why it stopped in a box.
    void OnRecordingEnded(const QString& path, const QString& failure);

    // The first-start line and the state mark shown, hidden and placed as
    // the look, the picture and the states are now.
    void UpdateViewLines();
    QString StateMarkText() const;
    void EnterCameraLook();
    void LeaveCameraLook();
    bool CoversScreen(const QRect& r) const;
    void NoteFramedGeometry();
    // Where the framed window is, or goes back to from the camera look.
    QRect FramedGeometry() const;
    void CreateCommandActions();
    void UpdateCommandChecks();
    QAction* ItemAction(int id) const;
    void ShowMainMenuKeys(QMenu& menu) const;
    void ExtendContextMenu(QMenu& menu, QAction* before);
    QMenuBar* BuildMainMenu();
    void FillPopup(QMenu& menu, Popup popup);
    void FillCameraTargets();
    std::optional<std::string> ChooseVideoFile();
    QMenu* m_cameraTargets = nullptr;  // the virtual camera's targets, filled as it opens
    void EndNotice();
    // Shows why the camera stopped, with the line over the view and the
    // title; an empty reason takes them away.
    void ShowCameraTrouble(const QString& reason);
    void OpenPictureAfterStart();
    // Runs `then` once the camera's start has its answer, or has had time for one.
    void AfterCameraStart(std::function<void()> then);
    void OpenResumedPicture();
    // The decoded picture of the record put in place with its shape, or,
    // when it did not decode, named in the notice line.
    void PutResumedPicture(const ResumeRecord& record, CImage& picture);
    void ShowResumeFailure(const std::string& path, const char* why);
    // The value of the camera source the settings keep while resuming: the
    // running one's, else the one read at start until its start answered.
    QVariant CameraToResume() const;
    // The short-lived notice over the view and, unless it is a mere hint
    // (`inTitle` false), in the title; a newer one takes the place of the
    // one shown.
    void ShowNotice(const QString& text, bool inTitle = true);
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A remembered choice may have changed: the settings are written soon.
    void NoteSettingsChange();
    std::optional<QRect> UsablePlace(const QRect& r) const;
    QMargins FrameMargins() const;
    QRect PlaceOnScreens(const QRect& r) const;
    void CheckFramePlace();
    // The least size keeps the menu bar's items on one line.
    void UpdateLeastSize();
    std::vector<std::pair<QString, QVariant>> RememberedValues() const;

    OverlayStage& m_stage;
    QtDialogs m_ownDialogs;
    FolderMemoryDialogs m_folders;  // around the given dialogs or the Qt ones
    IDialogs* m_dialogs;
    FrameController m_controller;
    std::unique_ptr<ICodecs> m_ownCodecs;
    ICodecs* m_codecs;
    CChildView* m_wndView = nullptr;
    std::function<LocalTime()> m_clock = GetLocalTime;
    std::map<int, QAction*> m_actions;
    CameraSettings m_camera;
    CaptureMenus* m_captureMenus = nullptr;
    bool m_bCameraLook = false;
    QRect m_normalGeometry;          // the framed window's place; invalid until it has one
    bool m_checkFramePlace = false;  // a place given, until the window system tells its frame
    QTimer m_noticeTimer;            // how long the title and the line carry a notice
    QLabel* m_noticeLine = nullptr;
    QString m_noticeText;    // the title's while the line shows; empty for a hint
    QString m_settingsFile;  // empty: none kept
    std::vector<std::pair<QString, QVariant>> m_writtenSettings;
    QTimer m_settingsTimer;
    bool m_bSettingsFailureTold = false;
    bool m_bBehindNoticeShown = false;
    QLabel* m_cameraLine = nullptr;
    QLabel* m_firstStartLine = nullptr;  // children of the view
    QLabel* m_stateMark = nullptr;
    bool m_bPictureOpened = false;  // in this run or an earlier one
    QTimer m_lockTriedTimer;
    QString m_cameraTrouble;                      // the line's text; empty while the camera has none
    std::function<void()> m_afterCameraStart;     // see OpenPictureAfterCameraStart
    std::optional<std::string> m_cameraToResume;  // read at start, until its start answers
    // Large pictures are decoded off this thread, the newest open's alone:
    // an open supersedes the decode under way, which stops where the codec
    // allows. A decode still running when the frame goes is stopped and
    // waited for before the codecs go (declared after them).
    JobRunner m_decodes{
        [this](JobRunner::Apply apply) { QMetaObject::invokeMethod(this, std::move(apply), Qt::QueuedConnection); }};
    // OpenPicture for a picture that `decode` gives (a file's, the
    // clipboard's), large as its header says; `decode` may give up once its
    // stop flag is set.
    using Decode = std::function<void(CImage& picture, const std::atomic<bool>& stop)>;
    void OpenPictureBy(const std::string& path, bool large, Decode decode);
    // `decode` run off this thread, then `put` with its picture, unless a
    // newer open overtook it meanwhile.
    void DecodeOffThread(Decode decode, std::function<void(CImage&)> put);
    // The title tells of work (a decode, a build off the user-interface
    // thread, a save) that has lasted half a second, until all of it is done.
    QTimer m_busyTimer;
    void OnOverlayBuilt(int outcome);
    // Writes the snapshots; finished before the frame goes, so that a save
    // under way at the end is completed or removed, never left half made.
    SnapshotSaver m_saver;
    // Per save queued, in order: the file's name for its notice, or empty
    // for the specified box (the choice as it was when the save was asked).
    std::deque<QString> m_noticedSaves;
    void OnSnapshotWritten(bool saved);
    // After the view (it carries the recording's mark); ended first.
    std::unique_ptr<FrameOutputs> m_outputs;
    // Set while an output runs: the capture thread then asks for a frame's
    // offer too, which reaches the outputs while the view does not paint.
    std::atomic<bool> m_outputsOn{false};
    void OfferUnpainted();
    // The clean output as a snapshot or a copy takes it, at the output's size.
    bool CleanPicture(CImage& picture);
};
