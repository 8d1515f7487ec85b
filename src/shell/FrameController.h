// What the main frame does that needs no window system: the commands on the
// overlay's look and place, reset with a pending fit, the fit remembered for
// a picture file, and what work is under way. The window (IFrameShell)
// carries out the rest: dialogs, the camera, the clipboard, its own look.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/Dialogs.h"
#include "stage/OverlayShape.h"
#include "stage/OverlayStage.h"

class OverlayBuildWorker;

// The perspective fit last made for a picture file, known by its path and
// size; the file's next opening starts with it.
struct RememberedFit {
    std::string path;
    int64_t size = -1;
    CornerFit fit;
};

// A file's size and the time it was last written (nanoseconds since the
// epoch), by which a file read before is known to be unchanged.
struct FileStamp {
    int64_t size = -1;
    int64_t modified = 0;

    bool operator==(const FileStamp&) const = default;
};
// None when the file cannot be looked at (gone, no permission).
std::optional<FileStamp> StampOf(const std::string& path);

// The picture file shown, as the file was when it was read, and the
// overlay's whole shape on it: what the next start reopens when it resumes.
struct ResumeRecord {
    std::string path;
    FileStamp stamp;
    OverlayShape shape;

    bool operator==(const ResumeRecord&) const = default;
};

// The user's choices for what leaves the window: the recording's format and
// pace, the folder it goes to, and the clean output's use and size.
struct OutputChoices {
    int32_t format = 0;          // RecordingFormat: 0 MP4 (H.264), 1 WebM (VP8)
    int32_t timeLapseS = 0;      // 0 records live; else one frame every that many seconds
    std::string folder;          // empty: the videos folder
    bool cleanSnapshot = false;  // snapshots and copies take the clean output
    bool quietSave = false;      // snapshots saved without the create question and the saved box
    bool viewSize = false;       // the output at the view's size, not the camera's
};

// What the controller asks of the window that carries it.
class IFrameShell {
public:
    virtual ~IFrameShell() = default;
    // The commands the window carries out.
    virtual void StartCamera() = 0;
    virtual void ChoosePicture() = 0;  // the open dialog
    virtual void SaveSnapshot() = 0;
    virtual void ShowAbout() = 0;
    virtual void Close() = 0;
    virtual void CopyView() = 0;
    virtual void PastePicture() = 0;
    // The camera look: frameless, menu-less, maximised.
    virtual bool InCameraLook() const = 0;
    virtual void SetCameraLook(bool on) = 0;
    // A locked overlay ignores the mouse and the keys.
    virtual bool Locked() const = 0;
    virtual void SetLocked(bool locked) = 0;
    // A command the lock refused: the window says the overlay is locked.
    virtual void TellLocked() = 0;
    // A left-button release queued for the view: it ends any drag and takes
    // a fresh template.
    virtual void PostRelease() = 0;
    virtual void PostShowHandles() = 0;
    // A repaint after the events already queued; a repaint at the next paint.
    virtual void InvalidateView() = 0;
    virtual void RepaintView() = 0;
    virtual void UpdateTitle() = 0;
    virtual void UpdateChecks() = 0;
    // Work under way on the window's side: a picture decoded, an overlay built.
    virtual bool DecodePending() const = 0;
    virtual bool BuildPending() const = 0;
    // Where large builds go (the view's worker); null builds at once.
    virtual OverlayBuildWorker* BuildWorker() = 0;
    // The overlay zoomed and centred so that the whole picture shows, as a
    // step of the view's own.
    virtual void FitToView() = 0;
    // A one-line hint over the view (a text of the program's messages).
    virtual void ShowHint(const char* text) = 0;
    // The timer after which the title tells of work under way.
    virtual void StartBusyTimer() = 0;
    virtual void StopBusyTimer() = 0;
    virtual bool BusyTimerActive() const = 0;
    // Recording the clean output into a file, and the camera for other
    // programs: started, or ended with the file complete.
    virtual bool Recording() const = 0;
    virtual void ToggleRecording() = 0;
    virtual bool CameraOut() const = 0;
    virtual void ToggleCameraOut() = 0;
    virtual void ChooseRecordingFolder() = 0;
};

class FrameController {
public:
    FrameController(OverlayStage& stage, IFrameShell& shell, IDialogs& dialogs);

    OverlayStage& Stage() { return m_stage; }
    const OverlayStage& Stage() const { return m_stage; }
    IFrameShell& Shell() { return m_shell; }
    const IFrameShell& Shell() const { return m_shell; }
    IDialogs& Dialogs() { return m_dialogs; }

    // Runs the command's handler; false for an id without one.
    bool Run(int id);

    void ToggleOverlay();
    // Place, zoom, angle and fit back to the start; the fit of a file opened
    // again comes back once, with its first reset.
    void ResetParameters();
    void ToggleTracking();
    void SetTrackingMethod(int32_t method);
    void ToggleOrientation(uint32_t flag);
    void ToggleFreeze();
    // The picture's treatment changed to `changed` and the overlay built
    // again; a build that fails leaves the treatment as it was (false).
    bool ChangeTreatment(const PictureTreatment& changed);
    // G shows and hides the grid; Shift+G shows it at the next spacing.
    void Grid(bool nextSpacing);
    // L and Shift+L switch to their look, or back to the picture as it is.
    void PictureLook(int32_t look);
    // The line art's next colour, shown as line art.
    void NextLineArtColour();
    void ToggleFitting();
    void ClearFit();
    void ToggleHandlesEmphasis();

    OutputChoices& Outputs() { return m_outputs; }
    const OutputChoices& Outputs() const { return m_outputs; }
    // The overlay built again for a changed picture setting, its centre kept;
    // false when the build failed.
    bool RebuildOverlay();

    // A picture was put in place from this file (empty: not from a file).
    void PictureLoaded(const std::string& path);
    // The fit the settings keep: the shown picture's while it has one, else
    // the last one made for another file.
    RememberedFit FitToRemember() const;
    void SetLastFit(RememberedFit fit) { m_lastFit = std::move(fit); }

    // Resuming: the next start reopens the picture shown and the camera
    // running at the end. Chosen in the menu or by the answer to the
    // question at the first end, after which the question is not asked again.
    bool Resumes() const { return m_bResume; }
    void SetResumes(bool on) { m_bResume = on; }
    void ChooseResume(bool on) {
        m_bResume = on;
        m_bResumeDecided = true;
    }
    bool ResumeDecided() const { return m_bResumeDecided; }
    void SetResumeDecided(bool decided) { m_bResumeDecided = decided; }
    // The record the settings keep while resuming: the shown picture's when
    // it came from a file, else the one read at start until a picture is put
    // in place; none while not resuming.
    std::optional<ResumeRecord> PictureToResume() const;
    // The record read at start, to be resumed (or given up) later.
    void SetRecordToResume(std::optional<ResumeRecord> record) { m_recordToResume = std::move(record); }
    const std::optional<ResumeRecord>& RecordToResume() const { return m_recordToResume; }
    // The record's picture will not come: nothing of it is kept any more.
    void DropRecordToResume() { m_recordToResume.reset(); }
    // The next reset, that of the resumed picture just put in place, gives
    // the overlay this shape in place of the fresh one (a fit the picture
    // does not accept left out).
    void ResumeShapeAtNextReset(const OverlayShape& shape) { m_resumedShape = shape; }

    // Whether a picture is being decoded, a large overlay built or a
    // snapshot written.
    bool Busy() const;
    // Called as work starts or ends: the title tells of work that has lasted
    // for the busy timer, until all of it is done.
    void NoteWork();
    void OnBusyTimer();
    bool BusyTitle() const { return m_bBusyTitle; }
    void SaveQueued();
    void SaveWritten();
    int SavesUnderWay() const { return m_nSavesUnderWay; }
    // A picture was opened: should its overlay still be building, the build's
    // end shows the handles, or the box of a refused build.
    void PictureOpened();
    void OverlayBuilt(bool built);

private:
    void ApplyResumedShape(OverlayShape shape);

    OverlayStage& m_stage;
    IFrameShell& m_shell;
    IDialogs& m_dialogs;
    // The shown picture's file, the fit last made for a file, and the fit
    // the next reset applies (once, for a file opened again).
    std::string m_picturePath;
    int64_t m_nPictureSize = -1;
    int64_t m_nPictureModified = 0;
    RememberedFit m_lastFit;
    CornerFit m_pendingFit;
    // The next reset places a picture just opened: fitted to the view when
    // the view opens pictures so, else with the hint when it is larger.
    bool m_bResetPlacesNewPicture = false;
    bool m_bOpenAwaitsBuild = false;
    bool m_bBusyTitle = false;
    int m_nSavesUnderWay = 0;
    bool m_bResume = false;
    bool m_bResumeDecided = false;
    std::optional<ResumeRecord> m_recordToResume;
    std::optional<OverlayShape> m_resumedShape;
    OutputChoices m_outputs;
};
