#include "shell/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QStringList>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>
#include "capture/CameraCommand.h"
#include "overlay/OverlayBuildWorker.h"
#include "output/Recorder.h"
#include "overlay/QtCodecs.h"
#include "shell/AboutDlg.h"
#include "shell/AppIcon.h"
#include "shell/CaptureMenus.h"
#include "view/ChildView.h"

namespace {

// Shown in the title when the exact method falls behind the camera, for
// kNoticeMs; never in a box, which would stop the tracing.
const char* const kBehindNotice = QT_TRANSLATE_NOOP(
    "CMainFrame", "正確な追跡はこの映像に追いつけません。追従 (Ctrl+Shift+F) なら追いつけます");
constexpr int kNoticeMs = 8000;

// How long after a change of a remembered choice the settings are written:
// a burst of changes (a window drag) is written once.
constexpr int kSettingsWriteMs = 1000;

// The framed window's least size, menu bar included, and wider where the
// menu bar's items need it: smaller, the view has no room to work in.
constexpr QSize kLeastWindowSize(240, 180);

// In the title while a picture is decoded, a large overlay built or a
// snapshot written, once that has lasted kBusyTitleMs.
const char* const kBusyTitle = QT_TRANSLATE_NOOP("CMainFrame", "処理中…");
constexpr int kBusyTitleMs = 500;

// In the title while the view is frozen, and while it records.
const char* const kFrozenTitle = QT_TRANSLATE_NOOP("CMainFrame", "一時停止");
const char* const kRecordingTitle = QT_TRANSLATE_NOOP("CMainFrame", "録画中");
// The virtual camera's targets, a submenu of the File menu.
const char* const kCameraTargets = QT_TRANSLATE_NOOP("CMainFrame", "仮想カメラの出力先(&O)");
// The notice when a recording ends.
const char* const kRecordingSaved = QT_TRANSLATE_NOOP("CMainFrame", "録画を保存しました: %1");
// In place of the saved box while saves are made without asking; %1 is the file's name.
const char* const kSnapshotSaved = QT_TRANSLATE_NOOP("CMainFrame", "保存しました: %1");

// Over the view and in the title when the running camera stopped, with the
// reason; and the reason for a run of frames that do not decode.
const char* const kCameraStopped = QT_TRANSLATE_NOOP("CMainFrame", "カメラが止まりました");
const char* const kFramesRefused = QT_TRANSLATE_NOOP("CMainFrame", "フレームを復号できません");

// Asked at the first end, until the option is chosen either way.
const char* const kResumeQuestion =
    "次回の起動時に、前回の続きから始めますか?\n"
    "(画像とその位置・倍率・角度・不透明度・見え方、カメラを開き直します。オプションメニューでいつでも変えられます)";

// The lines over the view: white on a dark band.
const QString& kLineStyle = kViewLineStyle;

// Over the view's middle in the camera look until a picture has been opened once.
const char* const kFirstStartLine = QT_TRANSLATE_NOOP("CMainFrame",
                                                      "Ctrl+O で画像を開く・右クリックでメニュー・F1 でキー一覧");

// The state mark's parts, joined in this order; the freeze's is the title's.
const char* const kMarkExact = QT_TRANSLATE_NOOP("CMainFrame", "追跡: 正確");
const char* const kMarkFollow = QT_TRANSLATE_NOOP("CMainFrame", "追跡: 追従");
const char* const kMarkLost = QT_TRANSLATE_NOOP("CMainFrame", "追跡: 追従・見失いました");
const char* const kMarkLocked = QT_TRANSLATE_NOOP("CMainFrame", "ロック中");
constexpr int kMarkMargin = 8;
// Small and faint, as it stays on screen while the user works; a refused
// command makes it stand out for kLockTriedMs.
const QString kMarkStyle = QStringLiteral(
    "QLabel { color: white; background: rgba(0, 0, 0, 110); padding: 2px 5px; font-size: 11px; }");
const QString kMarkTriedStyle = QStringLiteral(
    "QLabel { color: white; background: rgba(190, 30, 30, 220); padding: 2px 5px; font-size: 11px; }");
constexpr int kLockTriedMs = 2000;

QLabel* NewViewLine(QWidget* view, const QString& name, const QString& style) {
    auto* line = new QLabel(view);
    line->setObjectName(name);
    line->setStyleSheet(style);
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->hide();
    return line;
}

}  // namespace

CMainFrame::CMainFrame(OverlayStage& stage, IDialogs* dialogs, ICodecs* codecs)
    : m_stage(stage),
      m_folders(dialogs ? *dialogs : m_ownDialogs),
      m_dialogs(&m_folders),
      m_controller(stage, *this, m_folders),
      m_ownCodecs(codecs ? nullptr : std::make_unique<QtCodecs>()),
      m_codecs(codecs ? codecs : m_ownCodecs.get()),
      m_saver(*m_codecs, [this](bool saved) {
          QMetaObject::invokeMethod(
              this, [this, saved] { OnSnapshotWritten(saved); }, Qt::QueuedConnection);
      }) {
    UpdateTitle();
    setWindowIcon(AppIcon());
    CreateCommandActions();
    m_captureMenus = new CaptureMenus(this, m_camera, m_stage.m_pLog, [this] {
        QMetaObject::invokeMethod(
            this, [this] { OnCommand(ID_CAMERA_START); }, Qt::QueuedConnection);
    });
    m_cameraTargets = new QMenu(tr(kCameraTargets), this);
    connect(m_cameraTargets, &QMenu::aboutToShow, this, &CMainFrame::FillCameraTargets);
    m_captureMenus->SetVideoFileChooser([this] { return ChooseVideoFile(); });
    setMenuBar(BuildMainMenu());

    m_wndView = new CChildView(m_stage, this);
    m_wndView->setObjectName(QStringLiteral("view"));
    m_wndView->SetDialogs(m_dialogs);
    m_ownDialogs.SetView(m_wndView);
    m_ownDialogs.SetLog(m_stage.m_pLog);
    setCentralWidget(m_wndView);
    // Keyboard focus, and with it the wheel, goes to the view.
    setFocusProxy(m_wndView);
    connect(m_wndView, &CChildView::commandPosted, this, &CMainFrame::OnCommand);
    connect(m_wndView, &CChildView::closePosted, this, &QWidget::close);
    // Queued: the view finds out inside its paint.
    connect(m_wndView, &CChildView::trackingBehind, this, &CMainFrame::OnTrackingBehind, Qt::QueuedConnection);
    connect(m_wndView, &CChildView::overlayBuilt, this, &CMainFrame::OnOverlayBuilt, Qt::QueuedConnection);
    // Builds start from the view's gestures too: the builder says so.
    m_wndView->Builder().SetRequested([this] { m_controller.NoteWork(); });
    m_busyTimer.setSingleShot(true);
    m_busyTimer.setInterval(kBusyTitleMs);
    connect(&m_busyTimer, &QTimer::timeout, this, [this] { m_controller.OnBusyTimer(); });
    m_noticeTimer.setSingleShot(true);
    m_noticeTimer.setInterval(kNoticeMs);
    connect(&m_noticeTimer, &QTimer::timeout, this, &CMainFrame::EndNotice);
    m_firstStartLine = NewViewLine(m_wndView, QStringLiteral("firstStartLine"), kLineStyle);
    m_firstStartLine->setText(tr(kFirstStartLine));
    m_firstStartLine->adjustSize();
    m_stateMark = NewViewLine(m_wndView, QStringLiteral("stateMark"), kMarkStyle);
    m_lockTriedTimer.setSingleShot(true);
    m_lockTriedTimer.setInterval(kLockTriedMs);
    connect(&m_lockTriedTimer, &QTimer::timeout, this, &CMainFrame::UpdateViewLines);
    connect(m_wndView, &CChildView::trackingLostChanged, this, &CMainFrame::UpdateViewLines, Qt::QueuedConnection);
    m_settingsTimer.setSingleShot(true);
    m_settingsTimer.setInterval(kSettingsWriteMs);
    connect(&m_settingsTimer, &QTimer::timeout, this, [this] { WriteSettings(); });
    // A drag of the fit's corners ends with a release in the view.
    m_wndView->installEventFilter(this);
    m_wndView->SetContextMenuExtender([this](QMenu& menu, QAction* before) { ExtendContextMenu(menu, before); });
    m_outputs = std::make_unique<FrameOutputs>(m_stage, *m_wndView, *m_dialogs);
    auto outputsChanged = [this] {
        m_outputsOn = m_outputs->Active();
        UpdateTitle();
        UpdateCommandChecks();
    };
    connect(m_outputs.get(), &FrameOutputs::recordingChanged, this, outputsChanged);
    connect(m_outputs.get(), &FrameOutputs::cameraOutChanged, this, outputsChanged);
    connect(m_outputs.get(), &FrameOutputs::recordingEnded, this, &CMainFrame::OnRecordingEnded);
    m_wndView->SetBeforeComposite([this] { m_outputs->Offer(); });
    OnViewCreateCapture(m_stage);
    UpdateCommandChecks();  // the default method is checked from the start
    setAcceptDrops(true);
    UpdateLeastSize();
    resize(800, 600);
}

CMainFrame::~CMainFrame() {
    // A recording's file is completed while frames can still reach it.
    m_outputs->FinishAll();
    // A save under way ends with its file in place or its new file removed;
    // its box is not shown.
    m_saver.Finish();
    // The capture is released while the view it paints into still exists.
    OnViewDestroyCapture(m_stage);
}

// The window's update request paints the view and flushes the result to the
// screen; once it returns, the picture is shown. Moves and resizes keep the
// framed window's place.
bool CMainFrame::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::UpdateRequest) m_wndView->OnFrameFlushed();
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show) {
        NoteFramedGeometry();
        CheckFramePlace();
        NoteSettingsChange();
    }
    // Without a window manager nothing gives the window the keyboard focus;
    // an open box or pop-up keeps it.
    if ((event->type() == QEvent::Show || event->type() == QEvent::Enter) && !isActiveWindow() &&
        QApplication::activeModalWidget() == nullptr && QApplication::activePopupWidget() == nullptr) {
        activateWindow();
    }
    return handled;
}

// The view's keys and wheel change the overlay's shape too, which the
// settings keep while resuming.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == m_wndView &&
        (type == QEvent::MouseButtonRelease || type == QEvent::KeyPress || type == QEvent::Wheel)) {
        NoteSettingsChange();
    }
    if (watched == m_wndView && type == QEvent::Resize) UpdateViewLines();
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (!m_settingsFile.isEmpty() && !m_controller.ResumeDecided()) {
        m_controller.ChooseResume(m_dialogs->Question(kResumeQuestion));
        UpdateCommandChecks();
    }
    // Quitting (the menu, the window's close, a quit signal) ends the recording's file.
    m_outputs->FinishAll();
    QMainWindow::closeEvent(event);
}

bool CMainFrame::Locked() const { return m_wndView->IsLocked(); }

void CMainFrame::SetLocked(bool locked) { m_wndView->SetLocked(locked); }

void CMainFrame::RepaintView() { m_wndView->update(); }

// The window system adds the program's name (the application's display
// name) to a title that does not end with it: a notice is the title alone,
// and the states' titles end with the name, so that it shows once.
void CMainFrame::UpdateTitle() {
    QStringList parts;
    if (m_noticeLine != nullptr && !m_noticeText.isEmpty()) {
        setWindowTitle(m_noticeText);
        UpdateViewLines();
        return;
    }
    if (!m_cameraTrouble.isEmpty()) {
        parts << m_cameraTrouble;
    } else if (m_controller.BusyTitle()) {
        parts << tr(kBusyTitle);
    } else {
        if (m_stage.m_frames.Frozen()) parts << tr(kFrozenTitle);
        if (m_outputs != nullptr && m_outputs->Recording()) parts << tr(kRecordingTitle);
    }
    parts << QStringLiteral("Mirasoku");
    setWindowTitle(parts.join(QStringLiteral(" - ")));
    UpdateViewLines();
}

QString CMainFrame::StateMarkText() const {
    QStringList parts;
    if (m_stage.m_frames.Frozen()) parts << tr(kFrozenTitle);
    if (m_stage.m_nTracking != TrackingOff) {
        if (m_wndView->TrackingLost()) {
            parts << tr(kMarkLost);
        } else {
            parts << tr(m_stage.m_tracking.method == TrackingFollow ? kMarkFollow : kMarkExact);
        }
    }
    if (m_wndView->IsLocked()) parts << tr(kMarkLocked);
    return parts.join(QStringLiteral(" \u00B7 "));
}

void CMainFrame::UpdateViewLines() {
    if (m_stateMark == nullptr) return;  // the view is not made yet
    const bool firstStart = m_bCameraLook && !m_bPictureOpened && m_stage.m_imgPicture.IsNull();
    m_firstStartLine->move((m_wndView->width() - m_firstStartLine->width()) / 2,
                           (m_wndView->height() - m_firstStartLine->height()) / 2);
    m_firstStartLine->setVisible(firstStart);

    const bool tried = m_lockTriedTimer.isActive();
    const QString text = StateMarkText();
    m_stateMark->setStyleSheet(tried ? kMarkTriedStyle : kMarkStyle);
    m_stateMark->setText(text);
    m_stateMark->adjustSize();
    // The bottom-left corner: the top-left one carries the picture's own
    // texts and the camera's trouble, the top-right the recording's mark.
    m_stateMark->move(kMarkMargin, m_wndView->height() - m_stateMark->height() - kMarkMargin);
    m_stateMark->setVisible(!text.isEmpty() && (m_bCameraLook || tried));
    // A notice goes just above the mark.
    if (m_noticeLine != nullptr) {
        const int bottom = m_stateMark->isHidden() ? m_wndView->height() : m_stateMark->y();
        m_noticeLine->move(kMarkMargin, bottom - m_noticeLine->height() - kMarkMargin);
    }
}

// A command the lock refused: the mark says the overlay is locked, in
// either look, standing out for a moment.
void CMainFrame::TellLocked() {
    m_lockTriedTimer.start();
    UpdateViewLines();
}

void CMainFrame::OnTrackingBehind() {
    if (m_bBehindNoticeShown) return;
    m_bBehindNoticeShown = true;
    ShowNotice(tr(kBehindNotice));
}

void CMainFrame::ShowNotice(const QString& text, bool inTitle) {
    delete m_noticeLine;
    m_noticeText = inTitle ? text : QString();
    // A line of its own over the view's bottom-left corner, not part of the
    // composite picture: a snapshot never carries it.
    m_noticeLine = new QLabel(text, m_wndView);
    m_noticeLine->setStyleSheet(kLineStyle);
    m_noticeLine->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_noticeLine->adjustSize();
    m_noticeLine->move(8, m_wndView->height() - m_noticeLine->height() - 8);
    m_noticeLine->show();
    UpdateTitle();
    m_noticeTimer.start();
}

void CMainFrame::EndNotice() {
    delete m_noticeLine;
    m_noticeLine = nullptr;
    UpdateTitle();
}

// The dialog and the copy of the view's picture here; encoding and writing on
// the saver's thread, after any save still under way.
void CMainFrame::SaveSnapshot() {
    SnapshotPicture clean;
    if (m_controller.Outputs().cleanSnapshot) clean = [this](CImage& picture) { return CleanPicture(picture); };
    const bool quiet = m_controller.Outputs().quietSave;
    std::optional<SnapshotJob> job = PrepareSnapshot(m_stage, *m_dialogs, *m_codecs, m_clock, clean, !quiet);
    if (!job) return;
    m_noticedSaves.push_back(quiet ? QFileInfo(QString::fromStdString(job->target)).fileName() : QString());
    m_saver.Queue(std::move(*job));
    m_controller.SaveQueued();
}

// A failure keeps its box either way: it needs the user's eye.
void CMainFrame::OnSnapshotWritten(bool saved) {
    m_controller.SaveWritten();
    const QString noticed = m_noticedSaves.empty() ? QString() : m_noticedSaves.front();
    if (!m_noticedSaves.empty()) m_noticedSaves.pop_front();
    if (saved && !noticed.isEmpty()) {
        ShowNotice(tr(kSnapshotSaved).arg(noticed));
    } else {
        m_dialogs->AppMessageBox(SnapshotOutcomeText(saved));
    }
}

void CMainFrame::PostRelease() { m_wndView->PostLButtonUp(); }

void CMainFrame::ToggleRecording() {
    if (m_outputs->Recording()) {
        m_outputs->StopRecording();
    } else {
        m_outputs->StartRecording(m_controller.Outputs(), m_clock());
    }
    UpdateCommandChecks();
}

void CMainFrame::OnRecordingEnded(const QString& path, const QString& failure) {
    if (failure.isEmpty()) {
        ShowNotice(tr(kRecordingSaved).arg(path));
    } else {
        m_dialogs->ErrorBox(failure.toStdString());  // it names the file
    }
}

void CMainFrame::ToggleCameraOut() {
    if (m_outputs->CameraOut()) {
        m_outputs->StopCameraOut();
    } else {
        m_outputs->StartCameraOut(m_controller.Outputs());
    }
    UpdateCommandChecks();
}

void CMainFrame::ChooseRecordingFolder() {
    std::string& folder = m_controller.Outputs().folder;
    const std::optional<std::string> chosen = m_dialogs->ChooseFolder(folder.empty() ? DefaultVideosFolder() : folder);
    if (!chosen) return;
    folder = *chosen;
    NoteSettingsChange();
}

// The view paints only while it shows: a minimised or hidden window still
// feeds its outputs from each camera frame.
void CMainFrame::OfferUnpainted() {
    if (!m_wndView->isVisible() || isMinimized()) m_outputs->Offer();
}

// The start's answers come from the pipeline's bus, perhaps after this returns.
void CMainFrame::StartCamera() {
    // The recording ends with the camera that fed it.
    m_outputs->StopRecording();
    ShowCameraTrouble(QString());
    m_captureMenus->ClearRunningSource();
    CameraCommandHost host;
    // The camera look comes with a built graph, just before it runs.
    host.enterCameraLook = [this] {
        m_captureMenus->SetRunningSource(m_camera.source, m_stage.m_nDevice);
        EnterCameraLook();
    };
    CChildView* view = m_wndView;
    host.requestRepaint = [this, view] {
        QMetaObject::invokeMethod(view, "update", Qt::QueuedConnection);
        if (m_outputsOn.load(std::memory_order_relaxed)) {
            QMetaObject::invokeMethod(
                this, [this] { OfferUnpainted(); }, Qt::QueuedConnection);
        }
    };
    host.rescaleView = [view] { view->Rescale(); };
    host.startAnswered = [this](bool running) {
        if (!running) m_captureMenus->ClearRunningSource();
        m_cameraToResume.reset();  // what runs now is kept instead
        NoteSettingsChange();
        OpenPictureAfterStart();
        emit cameraAnswered(running);
    };
    host.cameraStopped = [this](const std::string& reason) {
        m_outputs->StopRecording();
        m_captureMenus->ClearRunningSource();
        ShowCameraTrouble(QCoreApplication::translate("Messages", reason.c_str()));
        m_wndView->update();
    };
    host.framesRefused = [this](bool refused) { ShowCameraTrouble(refused ? tr(kFramesRefused) : QString()); };
    ::OnStartCamera(m_stage, m_camera, *m_dialogs, host);
}

// A line of its own over the view's top-left corner, kept until the next
// start or until frames decode again; never part of a snapshot.
void CMainFrame::ShowCameraTrouble(const QString& reason) {
    m_cameraTrouble = reason.isEmpty() ? QString() : tr(kCameraStopped) + QStringLiteral(": ") + reason;
    if (m_cameraTrouble.isEmpty()) {
        delete m_cameraLine;
        m_cameraLine = nullptr;
    } else {
        if (m_cameraLine == nullptr) {
            m_cameraLine = new QLabel(m_wndView);
            m_cameraLine->setStyleSheet(kLineStyle);
            m_cameraLine->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_cameraLine->move(8, 8);
        }
        m_cameraLine->setText(m_cameraTrouble);
        m_cameraLine->adjustSize();
        m_cameraLine->show();
    }
    UpdateTitle();
}

void CMainFrame::EnterCameraLook() {
    // Frameless, without menu, maximised; kept until the user leaves it. The
    // framed window's place is the one kept all along (NoteFramedGeometry),
    // never read now: right after a switch back the window system may still
    // report the camera look's size.
    if (!m_bCameraLook && !m_normalGeometry.isValid() && !CoversScreen(normalGeometry())) {
        m_normalGeometry = normalGeometry();
    }
    m_bCameraLook = true;
    if (!windowFlags().testFlag(Qt::FramelessWindowHint)) setWindowFlag(Qt::FramelessWindowHint, true);
    if (menuWidget()) setMenuWidget(nullptr);
    // Without a window manager nothing carries out the maximise: cover the
    // screen's available area first, which a window manager's maximise keeps.
    if (QScreen* s = screen()) setGeometry(s->availableGeometry());
    showMaximized();
    UpdateViewLines();
}

// Back to the framed window with its menu, where it was before.
void CMainFrame::LeaveCameraLook() {
    m_bCameraLook = false;
    setWindowFlag(Qt::FramelessWindowHint, false);
    setMenuBar(BuildMainMenu());
    UpdateLeastSize();
    showNormal();
    // A place never framed (a first start in the camera look) may leave the
    // title bar beyond the screen.
    m_checkFramePlace = true;
    if (m_normalGeometry.isValid()) setGeometry(PlaceOnScreens(m_normalGeometry));
    m_wndView->setFocus();
    UpdateViewLines();
}

bool CMainFrame::CoversScreen(const QRect& r) const {
    const QScreen* s = screen();
    if (s == nullptr || !r.isValid()) return false;
    const QRect available = s->availableGeometry();
    return r.width() >= available.width() && r.height() >= available.height();
}

// Keeps the framed window's place as it moves and changes size. A framed,
// unmaximised window as large as the screen is the camera look's size
// reported late by the window system after a switch back (a window manager
// may take longer than the user between two F11): it is not the framed
// window's place, and the window goes back to that place.
void CMainFrame::NoteFramedGeometry() {
    if (m_bCameraLook || !isVisible()) return;
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) return;
    const QRect g = geometry();
    if (CoversScreen(g)) {
        if (m_normalGeometry.isValid() && g != m_normalGeometry) setGeometry(m_normalGeometry);
        return;
    }
    m_normalGeometry = g;
}

void CMainFrame::UpdateLeastSize() {
    int width = kLeastWindowSize.width();
    if (const auto* bar = qobject_cast<const QMenuBar*>(menuWidget())) {
        // A bar as wide as any screen lays every item on one line; the window
        // needs the room up to the last one, and the bar's frame after it.
        QMenuBar probe;
        probe.addActions(bar->actions());
        probe.resize(1 << 20, bar->height());
        int right = 0;
        for (QAction* item : probe.actions()) right = std::max(right, probe.actionGeometry(item).right() + 1);
        width = std::max(width, right + 2 * probe.style()->pixelMetric(QStyle::PM_MenuBarPanelWidth, nullptr, &probe));
    }
    setMinimumSize(width, kLeastWindowSize.height());
}

QRect CMainFrame::FramedGeometry() const { return m_normalGeometry.isValid() ? m_normalGeometry : normalGeometry(); }

void CMainFrame::ShowAbout() {
    CAboutDlg dialog(this);
    dialog.exec();
}

// The devices menu's "open a video file", the dialog the no-camera box opens too.
std::optional<std::string> CMainFrame::ChooseVideoFile() { return m_dialogs->ChooseFile(VideoFileRequest()); }

void CMainFrame::PostStartCamera(const std::string& source) {
    m_captureMenus->SetChosenSource(QString());
    m_camera.SetSource(source, true);
    QMetaObject::invokeMethod(
        this, [this] { OnCommand(ID_CAMERA_START); }, Qt::QueuedConnection);
}

// A live source that never answers still gets its picture.
constexpr int kPictureAfterStartMs = 5000;

void CMainFrame::OpenPictureAfterCameraStart(const std::string& path) {
    AfterCameraStart([this, path] { PostOpenPictureFile(path); });
}

void CMainFrame::AfterCameraStart(std::function<void()> then) {
    m_afterCameraStart = std::move(then);
    QTimer::singleShot(kPictureAfterStartMs, this, [this] { OpenPictureAfterStart(); });
}

void CMainFrame::OpenPictureAfterStart() {
    if (!m_afterCameraStart) return;
    std::exchange(m_afterCameraStart, nullptr)();
}

// The source is the user's own value, as a remembered choice is; the
// device menu's choice stays as it was.
bool CMainFrame::ResumeCamera() {
    if (!m_controller.Resumes() || !m_cameraToResume) return false;
    m_camera.SetSource(*m_cameraToResume, true);
    QMetaObject::invokeMethod(
        this, [this] { OnCommand(ID_CAMERA_START); }, Qt::QueuedConnection);
    return true;
}

QVariant CMainFrame::CameraToResume() const {
    if (!m_controller.Resumes()) return {};
    std::optional<std::string> value = m_captureMenus->RunningSourceValue();
    if (!value) value = m_cameraToResume;
    return value ? QVariant(QString::fromStdString(*value)) : QVariant();
}

void CMainFrame::SendReset() { OnCommand(ID_PARAMETER_RESET); }

void CMainFrame::PostShowHandles() { m_wndView->PostShowHandles(); }

// Marks the view for a repaint that runs after the events already queued (a
// posted ShowHandles among them), so a paint from the window system in
// between cannot leave the view without the state those events set.
void CMainFrame::InvalidateView() { QMetaObject::invokeMethod(m_wndView, "update", Qt::QueuedConnection); }
