#include "shell/MainFrame.h"

#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QGuiApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QLabel>
#include <QMimeData>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

#include <filesystem>
#include <system_error>
#include <utility>

#include "capture/CameraCommand.h"
#include "capture/OrientedRows.h"
#include "common/FrameStats.h"
#include "common/Log.h"
#include "overlay/BuildOverlay.h"
#include "overlay/OverlayBuildWorker.h"
#include "overlay/CornerFit.h"
#include "overlay/PictureLook.h"
#include "overlay/QtCodecs.h"
#include "shell/AboutDlg.h"
#include "shell/AppIcon.h"
#include "shell/CaptureMenus.h"
#include "tracking/TemplateTracker.h"
#include "view/ChildView.h"

namespace {

// Commands with a menu item: text, key (Qt::Key_unknown for none), and whether
// the item shows a state.
struct CommandItem {
    int id;
    const char* text;
    QKeyCombination key;
    bool checkable;
};
const CommandItem kCommandItems[] = {
    {ID_SNAPSHOT_SAVE, QT_TRANSLATE_NOOP("CMainFrame", "画像保存(&S)"), Qt::CTRL | Qt::Key_S, false},
    {ID_APP_EXIT, QT_TRANSLATE_NOOP("CMainFrame", "アプリケーションの終了(&X)"), Qt::CTRL | Qt::Key_Q, false},
    {ID_CAMERA_START, QT_TRANSLATE_NOOP("CMainFrame", "カメラ(&C)"), QKeyCombination(Qt::Key_F5), false},
    {ID_PICTURE_OPEN, QT_TRANSLATE_NOOP("CMainFrame", "画像(&P)"), Qt::CTRL | Qt::Key_O, false},
    {ID_TRACKING_TOGGLE, QT_TRANSLATE_NOOP("CMainFrame", "追跡(&T)"), Qt::CTRL | Qt::Key_T, true},
    {ID_OVERLAY_TOGGLE, QT_TRANSLATE_NOOP("CMainFrame", "重ね画像(&O)"), Qt::CTRL | Qt::Key_H, true},
    {ID_PARAMETER_RESET, QT_TRANSLATE_NOOP("CMainFrame", "リセット(&R)"), Qt::CTRL | Qt::Key_R, false},
    {ID_APP_ABOUT, QT_TRANSLATE_NOOP("CMainFrame", "バージョン情報(&A)..."), QKeyCombination(Qt::Key_F1), false},
    {ID_VIEW_FULLSCREEN, QT_TRANSLATE_NOOP("CMainFrame", "全画面表示(&U)"), QKeyCombination(Qt::Key_F11), true},
    {ID_OVERLAY_LOCK, QT_TRANSLATE_NOOP("CMainFrame", "重ね画像を固定(&L)"), Qt::CTRL | Qt::Key_L, true},
    {ID_CAMERA_MIRROR, QT_TRANSLATE_NOOP("CMainFrame", "左右反転(&M)"), Qt::CTRL | Qt::Key_M, true},
    {ID_CAMERA_FLIP, QT_TRANSLATE_NOOP("CMainFrame", "上下反転(&U)"), Qt::CTRL | Qt::SHIFT | Qt::Key_M, true},
    {ID_TRACKING_EXACT, QT_TRANSLATE_NOOP("CMainFrame", "正確(&E)"), Qt::CTRL | Qt::SHIFT | Qt::Key_E, true},
    {ID_TRACKING_FOLLOW, QT_TRANSLATE_NOOP("CMainFrame", "追従(&F)"), Qt::CTRL | Qt::SHIFT | Qt::Key_F, true},
    {ID_VIEW_FREEZE, QT_TRANSLATE_NOOP("CMainFrame", "一時停止(&Z)"), QKeyCombination(Qt::Key_Space), true},
    {ID_PICTURE_MIRROR, QT_TRANSLATE_NOOP("CMainFrame", "画像の左右反転(&R)"), Qt::CTRL | Qt::ALT | Qt::Key_M, true},
    {ID_PICTURE_FLIP, QT_TRANSLATE_NOOP("CMainFrame", "画像の上下反転(&D)"), Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_M,
     true},
    {ID_VIEW_GRID, QT_TRANSLATE_NOOP("CMainFrame", "グリッド(&G)"), QKeyCombination(Qt::Key_G), true},
    {ID_VIEW_GRID_SPACING, QT_TRANSLATE_NOOP("CMainFrame", "グリッドの間隔(&I)"), Qt::SHIFT | Qt::Key_G, false},
    {ID_PICTURE_LINES, QT_TRANSLATE_NOOP("CMainFrame", "線画(&N)"), QKeyCombination(Qt::Key_L), true},
    {ID_PICTURE_GREY, QT_TRANSLATE_NOOP("CMainFrame", "グレー表示(&Y)"), Qt::SHIFT | Qt::Key_L, true},
    {ID_STENCIL_COLOUR, QT_TRANSLATE_NOOP("CMainFrame", "線画の色(&K)"), QKeyCombination(), false},
    {ID_VIEW_PERSPECTIVE, QT_TRANSLATE_NOOP("CMainFrame", "遠近補正(&P)"), QKeyCombination(Qt::Key_P), true},
    {ID_PERSPECTIVE_CLEAR, QT_TRANSLATE_NOOP("CMainFrame", "遠近補正の解除(&W)"), QKeyCombination(), false},
    {ID_HANDLES_EMPHASIS, QT_TRANSLATE_NOOP("CMainFrame", "ハンドルを強調(&E)"), QKeyCombination(), true},
    {ID_EDIT_COPY, QT_TRANSLATE_NOOP("CMainFrame", "コピー(&C)"), Qt::CTRL | Qt::Key_C, false},
    {ID_EDIT_PASTE, QT_TRANSLATE_NOOP("CMainFrame", "貼り付け(&P)"), Qt::CTRL | Qt::Key_V, false},
};

// The tracking methods' items: one of them is chosen at a time.
struct MethodItem {
    int id;
    int32_t method;
};
const MethodItem kMethodItems[] = {{ID_TRACKING_EXACT, TrackingExact}, {ID_TRACKING_FOLLOW, TrackingFollow}};

// Shown in the title when the exact method falls behind the camera, for
// kNoticeMs; never in a box, which would stop the tracing.
const char* const kBehindNotice = QT_TRANSLATE_NOOP(
    "CMainFrame", "正確な追跡はこの映像に追いつけません。追従 (Ctrl+Shift+F) なら追いつけます");
constexpr int kNoticeMs = 8000;

// In the title while a picture is decoded or a large overlay built, once
// that has lasted kBusyTitleNs.
const char* const kBusyTitle = QT_TRANSLATE_NOOP("CMainFrame", "処理中…");
constexpr int64_t kBusyTitleNs = 500'000'000;

// In the title while the view is frozen.
const char* const kFrozenTitle = QT_TRANSLATE_NOOP("CMainFrame", "一時停止");

// The main menu, and the additions after the items of each popup. A zero id
// is a separator; the two negative ids the device and format menus.
constexpr int kDeviceMenu = -1, kFormatMenu = -2;
struct MenuPopup {
    const char* title;
    std::initializer_list<int> ids;
};
const MenuPopup kMainMenu[] = {
    {QT_TRANSLATE_NOOP("CMainFrame", "ファイル(&F)"), {ID_SNAPSHOT_SAVE, 0, ID_APP_EXIT}},
    {QT_TRANSLATE_NOOP("CMainFrame", "編集(&E)"), {ID_EDIT_COPY, ID_EDIT_PASTE}},
    {QT_TRANSLATE_NOOP("CMainFrame", "入力(&I)"), {ID_CAMERA_START, 0, ID_PICTURE_OPEN, ID_PICTURE_MIRROR, ID_PICTURE_FLIP, 0,
                                                 kDeviceMenu, kFormatMenu, ID_CAMERA_MIRROR, ID_CAMERA_FLIP}},
    {QT_TRANSLATE_NOOP("CMainFrame", "オプション(&O)"), {ID_TRACKING_TOGGLE, ID_TRACKING_EXACT, ID_TRACKING_FOLLOW, 0, ID_OVERLAY_LOCK}},
    {QT_TRANSLATE_NOOP("CMainFrame", "表示(&V)"), {ID_OVERLAY_TOGGLE, ID_PARAMETER_RESET, 0, ID_VIEW_GRID, ID_VIEW_GRID_SPACING, 0,
                                                 ID_PICTURE_LINES, ID_PICTURE_GREY, ID_STENCIL_COLOUR, 0,
                                                 ID_VIEW_PERSPECTIVE, ID_PERSPECTIVE_CLEAR, ID_HANDLES_EMPHASIS, 0,
                                                 ID_VIEW_FREEZE, ID_VIEW_FULLSCREEN}},
    {QT_TRANSLATE_NOOP("CMainFrame", "ヘルプ(&H)"), {ID_APP_ABOUT}},
};

// The frame's own items in the view's context menu.
const int kContextAdditions[] = {ID_VIEW_FULLSCREEN, ID_VIEW_FREEZE,    ID_VIEW_GRID,      ID_PICTURE_LINES,
                                 ID_VIEW_PERSPECTIVE, ID_PERSPECTIVE_CLEAR,
                                 ID_OVERLAY_LOCK,    ID_TRACKING_EXACT,  ID_TRACKING_FOLLOW, ID_PICTURE_MIRROR,
                                 ID_PICTURE_FLIP,    kDeviceMenu,        kFormatMenu,        ID_CAMERA_MIRROR,
                                 ID_CAMERA_FLIP};

// The first local file among the dropped addresses.
QString DroppedFile(const QMimeData* data) {
    if (data == nullptr) return {};
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) return url.toLocalFile();
    }
    return {};
}

// The second keys of copy and paste, the standard ones of the insert key.
struct SecondKey {
    int id;
    QKeyCombination key;
};
const SecondKey kSecondKeys[] = {{ID_EDIT_COPY, Qt::CTRL | Qt::Key_Insert}, {ID_EDIT_PASTE, Qt::SHIFT | Qt::Key_Insert}};

}  // namespace

CMainFrame::CMainFrame(OverlayStage& stage, IDialogs* dialogs, ICodecs* codecs)
    : m_stage(stage),
      m_folders(dialogs ? *dialogs : m_ownDialogs),
      m_dialogs(&m_folders),
      m_ownCodecs(codecs ? nullptr : std::make_unique<QtCodecs>()),
      m_codecs(codecs ? codecs : m_ownCodecs.get()) {
    UpdateTitle();
    setWindowIcon(AppIcon());
    CreateCommandActions();
    m_captureMenus = new CaptureMenus(this, m_camera, m_stage.m_pLog, [this] {
        QMetaObject::invokeMethod(this, [this] { OnCommand(ID_CAMERA_START); }, Qt::QueuedConnection);
    });
    setMenuBar(BuildMainMenu());

    m_wndView = new CChildView(m_stage, this);
    m_wndView->setObjectName(QStringLiteral("view"));
    m_wndView->SetDialogs(m_dialogs);
    m_ownDialogs.SetView(m_wndView);
    setCentralWidget(m_wndView);
    // Keyboard focus, and with it the wheel, goes to the view.
    setFocusProxy(m_wndView);
    connect(m_wndView, &CChildView::commandPosted, this, &CMainFrame::OnCommand);
    connect(m_wndView, &CChildView::closePosted, this, &QWidget::close);
    // Queued: the view finds out inside its paint.
    connect(m_wndView, &CChildView::trackingBehind, this, &CMainFrame::OnTrackingBehind, Qt::QueuedConnection);
    connect(m_wndView, &CChildView::overlayBuilt, this, &CMainFrame::OnOverlayBuilt, Qt::QueuedConnection);
    // Builds start from the view's gestures too: the frame looks ten times a
    // second.
    m_busyTimer.setInterval(100);
    connect(&m_busyTimer, &QTimer::timeout, this, &CMainFrame::OnBusyTick);
    m_busyTimer.start();
    m_noticeTimer.setSingleShot(true);
    m_noticeTimer.setInterval(kNoticeMs);
    connect(&m_noticeTimer, &QTimer::timeout, this, &CMainFrame::EndNotice);
    m_wndView->SetContextMenuExtender([this](QMenu& menu, QAction* before) {
        UpdateCommandChecks();
        ShowMainMenuKeys(menu);
        for (const int id : kContextAdditions) menu.insertAction(before, ItemAction(id));
        menu.insertSeparator(before);
    });
    OnViewCreateCapture(m_stage);
    UpdateCommandChecks();  // the default method is checked from the start
    setAcceptDrops(true);
    resize(800, 600);
}

CMainFrame::~CMainFrame() {
    // A decode still under way posts to this frame: it ends first, and what
    // it posts goes with the frame.
    for (std::thread& t : m_decoders) t.join();
    // The capture is released while the view it paints into still exists.
    OnViewDestroyCapture(m_stage);
}

void CMainFrame::CreateCommandActions() {
    for (const CommandItem& item : kCommandItems) {
        auto* action = new QAction(tr(item.text), this);
        action->setData(item.id);
        if (item.key.key() != Qt::Key_unknown) action->setShortcut(QKeySequence(item.key));
        action->setCheckable(item.checkable);
        const int id = item.id;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        // On the frame too, so that the keys work while the menu is gone.
        addAction(action);
        m_actions.emplace(id, action);
    }
    for (const SecondKey& second : kSecondKeys) {
        QAction* action = m_actions.at(second.id);
        action->setShortcuts({action->shortcut(), QKeySequence(second.key)});
    }
    auto* methods = new QActionGroup(this);
    methods->setExclusive(true);
    for (const MethodItem& item : kMethodItems) methods->addAction(m_actions.at(item.id));
    // Escape leaves the camera look; in the framed window it does nothing.
    auto* leave = new QAction(this);
    leave->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(leave, &QAction::triggered, this, [this] { OnCommand(ID_LEAVE_CAMERA_LOOK); });
    addAction(leave);
}

// The window's update request paints the view and flushes the result to the
// screen; once it returns, the picture is shown. Moves and resizes keep the
// framed window's place.
bool CMainFrame::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::UpdateRequest) m_wndView->OnFrameFlushed();
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show) {
        NoteFramedGeometry();
    }
    return handled;
}

QMenuBar* CMainFrame::BuildMainMenu() {
    auto* bar = new QMenuBar(this);
    for (const MenuPopup& popup : kMainMenu) {
        QMenu* menu = bar->addMenu(tr(popup.title));
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandChecks);
        for (const int id : popup.ids) {
            if (id == 0) {
                menu->addSeparator();
            } else {
                menu->addAction(ItemAction(id));
            }
        }
    }
    return bar;
}

// The view's own context items show the key of the main menu's item for the
// same command. The key acts only inside the open menu (it chooses the item
// there), so the frame's key is never bound twice.
void CMainFrame::ShowMainMenuKeys(QMenu& menu) const {
    for (QAction* item : menu.actions()) {
        const QAction* main = CommandAction(FrameCommandOfContextItem(item->data().toInt()));
        if (item->isSeparator() || main == nullptr) continue;
        item->setShortcut(main->shortcut());
        item->setShortcutContext(Qt::WidgetShortcut);
    }
}

QAction* CMainFrame::ItemAction(int id) const {
    if (id == kDeviceMenu) return m_captureMenus->Devices()->menuAction();
    if (id == kFormatMenu) return m_captureMenus->Formats()->menuAction();
    return m_actions.at(id);
}

QAction* CMainFrame::CommandAction(int id) const {
    const auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

void CMainFrame::UpdateCommandChecks() {
    m_actions.at(ID_TRACKING_TOGGLE)->setChecked(m_stage.m_nTracking != TrackingOff);
    m_actions.at(ID_OVERLAY_TOGGLE)->setChecked(m_stage.m_bOverlayVisible == 1);
    m_actions.at(ID_VIEW_FULLSCREEN)->setChecked(m_bCameraLook);
    m_actions.at(ID_OVERLAY_LOCK)->setChecked(m_wndView->IsLocked());
    const uint32_t orientation = m_stage.m_grabCB.m_nOrientation.load();
    m_actions.at(ID_CAMERA_MIRROR)->setChecked((orientation & FrameMirrored) != 0);
    m_actions.at(ID_CAMERA_FLIP)->setChecked((orientation & FrameFlipped) != 0);
    m_actions.at(ID_VIEW_FREEZE)->setChecked(m_stage.m_frames.Frozen());
    m_actions.at(ID_PICTURE_MIRROR)->setChecked(m_stage.m_bPictureMirrored);
    m_actions.at(ID_PICTURE_FLIP)->setChecked(m_stage.m_bPictureFlipped);
    m_actions.at(ID_VIEW_GRID)->setChecked(m_stage.m_bGrid);
    m_actions.at(ID_PICTURE_LINES)->setChecked(m_stage.m_nPictureLook == PictureLookLines);
    m_actions.at(ID_PICTURE_GREY)->setChecked(m_stage.m_nPictureLook == PictureLookGrey);
    m_actions.at(ID_VIEW_PERSPECTIVE)->setChecked(m_stage.m_bFitting);
    m_actions.at(ID_HANDLES_EMPHASIS)->setChecked(m_stage.m_bHandlesEmphasised);
    for (const MethodItem& item : kMethodItems) {
        m_actions.at(item.id)->setChecked(m_stage.m_nTrackingMethod == item.method);
    }
}

void CMainFrame::OnCommand(int id) {
    if (m_wndView->OnCmdMsg(id)) return;
    switch (id) {
        case ID_CAMERA_START: OnStartCamera(); break;
        case ID_PICTURE_OPEN: OnOpenPicture(); break;
        case ID_OVERLAY_TOGGLE: OnToggleOverlay(); break;
        case ID_TRACKING_TOGGLE: OnToggleTracking(); break;
        case ID_PARAMETER_RESET: OnResetParameters(); break;
        case ID_SNAPSHOT_SAVE: OnSaveSnapshot(); break;
        case ID_APP_ABOUT: OnAppAbout(); break;
        case ID_APP_EXIT: close(); break;
        case ID_VIEW_FULLSCREEN: m_bCameraLook ? LeaveCameraLook() : EnterCameraLook(); break;
        case ID_LEAVE_CAMERA_LOOK:
            if (m_bCameraLook) LeaveCameraLook();
            break;
        case ID_OVERLAY_LOCK: OnToggleLock(); break;
        case ID_CAMERA_MIRROR: OnToggleOrientation(FrameMirrored); break;
        case ID_CAMERA_FLIP: OnToggleOrientation(FrameFlipped); break;
        case ID_VIEW_FREEZE: OnToggleFreeze(); break;
        case ID_PICTURE_MIRROR: OnTurnPicture(m_stage.m_bPictureMirrored); break;
        case ID_PICTURE_FLIP: OnTurnPicture(m_stage.m_bPictureFlipped); break;
        case ID_VIEW_GRID: OnGrid(false); break;
        case ID_VIEW_GRID_SPACING: OnGrid(true); break;
        case ID_PICTURE_LINES: OnPictureLook(PictureLookLines); break;
        case ID_PICTURE_GREY: OnPictureLook(PictureLookGrey); break;
        case ID_STENCIL_COLOUR: OnStencilColour(); break;
        case ID_VIEW_PERSPECTIVE: OnToggleFitting(); break;
        case ID_PERSPECTIVE_CLEAR: OnClearFit(); break;
        case ID_HANDLES_EMPHASIS:
            m_stage.m_bHandlesEmphasised = !m_stage.m_bHandlesEmphasised;
            InvalidateView();
            break;
        case ID_TRACKING_EXACT: SetTrackingMethod(TrackingExact); break;
        case ID_TRACKING_FOLLOW: SetTrackingMethod(TrackingFollow); break;
        case ID_EDIT_COPY: OnEditCopy(); break;
        case ID_EDIT_PASTE: OnEditPaste(); break;
        default: break;  // no handler: the command does nothing
    }
    UpdateCommandChecks();
}

void CMainFrame::OnToggleLock() {
    m_wndView->SetLocked(!m_wndView->IsLocked());
}

// Takes effect from the next frame the camera delivers.
void CMainFrame::OnToggleOrientation(uint32_t flag) { m_stage.m_grabCB.m_nOrientation.fetch_xor(flag); }

// The view keeps the frame it shows, and tracking rests on it; live again,
// it shows the newest frame at the next paint.
void CMainFrame::OnToggleFreeze() {
    m_stage.m_frames.SetFrozen(!m_stage.m_frames.Frozen());
    UpdateTitle();
    UpdateCommandChecks();
    m_wndView->update();
}

// The overlay built again from the picture turned over, in its place; a
// build that fails leaves the choice as it was.
void CMainFrame::OnTurnPicture(bool& turned) {
    turned = !turned;
    if (!RebuildOverlay()) {
        turned = !turned;
        UpdateCommandChecks();
    }
}

// L and Shift+L switch to their look, or back to the picture as it is.
void CMainFrame::OnPictureLook(int32_t look) {
    m_stage.m_nPictureLook = m_stage.m_nPictureLook == look ? PictureLookColour : look;
    RebuildOverlay();
}

// The line art's next colour, shown as line art.
void CMainFrame::OnStencilColour() {
    m_stage.m_nStencilColour = (m_stage.m_nStencilColour + 1) % kStencilColours;
    m_stage.m_nPictureLook = PictureLookLines;
    RebuildOverlay();
}

// The overlay keeps its centre, about which it turns, should its side change.
bool CMainFrame::RebuildOverlay() {
    const bool placed = !m_stage.m_imgOverlay.IsNull();
    const int cx = m_stage.m_nOverlayX + m_stage.m_imgOverlay.GetWidth() / 2;
    const int cy = m_stage.m_nOverlayY + m_stage.m_imgOverlay.GetHeight() / 2;
    const BuildOutcome outcome = m_stage.m_imgPicture.IsNull()
                                     ? BuildOutcome::Built
                                     : BuildOrRequest(m_stage, *m_dialogs, OverlayShape::Of(m_stage));
    const bool built = outcome == BuildOutcome::Built || outcome == BuildOutcome::Pending;
    if (built && placed && !m_stage.m_imgOverlay.IsNull()) {
        m_stage.m_nOverlayX = cx - m_stage.m_imgOverlay.GetWidth() / 2;
        m_stage.m_nOverlayY = cy - m_stage.m_imgOverlay.GetHeight() / 2;
    }
    UpdateCommandChecks();
    InvalidateView();
    return built;
}

// P shows the picture's corners to be dragged onto the paper's, or hides
// them; the fit stays either way.
void CMainFrame::OnToggleFitting() {
    m_stage.m_bFitting = !m_stage.m_bFitting;
    UpdateCommandChecks();
    InvalidateView();
}

void CMainFrame::OnClearFit() {
    if (!m_stage.m_fit.active) return;
    m_stage.m_fit = CornerFit{};
    RebuildOverlay();
}

// G shows and hides the grid; Shift+G shows it at the next spacing.
void CMainFrame::OnGrid(bool nextSpacing) {
    if (nextSpacing) {
        const int32_t d = m_stage.m_nGridDivisions;
        m_stage.m_nGridDivisions = d == 4 ? 8 : d == 8 ? 16 : 4;
        m_stage.m_bGrid = true;
    } else {
        m_stage.m_bGrid = !m_stage.m_bGrid;
    }
    RebuildOverlay();
}

void CMainFrame::UpdateTitle() {
    const QString name = QStringLiteral("Mirasoku");
    if (m_noticeLine != nullptr) {
        setWindowTitle(tr(kBehindNotice));
    } else if (m_busyTitle) {
        setWindowTitle(name + QStringLiteral(" - ") + tr(kBusyTitle));
    } else {
        setWindowTitle(m_stage.m_frames.Frozen() ? name + QStringLiteral(" - ") + tr(kFrozenTitle) : name);
    }
}

void CMainFrame::SetTrackingMethod(int32_t method) {
    m_stage.m_nTrackingMethod = method;
    UpdateCommandChecks();
}

void CMainFrame::OnTrackingBehind() {
    if (m_bBehindNoticeShown) return;
    m_bBehindNoticeShown = true;
    // A line of its own over the view's bottom-left corner, not part of the
    // composite picture: a snapshot never carries it.
    m_noticeLine = new QLabel(tr(kBehindNotice), m_wndView);
    m_noticeLine->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(0, 0, 0, 160); padding: 6px; }"));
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

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
    const QString path = DroppedFile(event->mimeData());
    if (path.isEmpty()) return;
    event->acceptProposedAction();
    // Opened after the drop has finished, so that a message box does not
    // hold the dragging program.
    PostOpenPictureFile(path.toStdString());
}

void CMainFrame::OnToggleOverlay() {
    m_stage.m_bOverlayVisible = m_stage.m_bOverlayVisible == 0 ? 1 : 0;
    InvalidateView();
}

void CMainFrame::OnResetParameters() {
    // The reset of a file opened again starts from the fit last made for it.
    m_stage.m_fit = std::exchange(m_pendingFit, CornerFit{});
    m_stage.m_fZoom = 1.0f;
    m_stage.m_fAngle = 0.0f;
    m_stage.m_nOverlayX = 0;
    m_stage.m_nOverlayY = 0;
    // A large overlay comes in place later, at the corner as well.
    BuildOrRequest(m_stage, *m_dialogs, OverlayShape::Of(m_stage), true);
    InvalidateView();
}

void CMainFrame::OnOpenPicture() {
    const std::optional<std::string> path = ChoosePictureFile(*m_dialogs, *m_codecs);
    if (!path) {
        InvalidateView();
        return;
    }
    OpenPicture(*path);
}

void CMainFrame::OpenPicture(const std::string& path) {
    int w = 0, h = 0;
    if (!m_codecs->PictureSize(path, w, h) || int64_t{w} * h < kLargePicturePixels) {
        m_decodeShown = ++m_decodeSerial;  // an open under way is overtaken
        OpenPictureFile(m_stage, *m_dialogs, *m_codecs, *this, path);
        m_bOpenAwaitsBuild = m_wndView->Builder().Pending();
        return;
    }
    const uint64_t serial = ++m_decodeSerial;
    ICodecs* codecs = m_codecs;
    m_decoders.emplace_back([this, codecs, path, serial] {
        auto picture = std::make_shared<CImage>();
        LoadPicture(*codecs, path, *picture);
        QMetaObject::invokeMethod(
            this,
            [this, path, serial, picture] {
                if (serial != m_decodeSerial) return;  // a newer open won
                m_decodeShown = serial;
                PutOpenedPicture(m_stage, *m_dialogs, *this, path, *picture);
                m_bOpenAwaitsBuild = m_wndView->Builder().Pending();
                OnBusyTick();
            },
            Qt::QueuedConnection);
    });
    OnBusyTick();
}

bool CMainFrame::Busy() const { return m_decodeShown != m_decodeSerial || m_wndView->Builder().Pending(); }

void CMainFrame::OnBusyTick() {
    if (!Busy()) {
        m_busySinceNs = 0;
        if (std::exchange(m_busyTitle, false)) UpdateTitle();
        return;
    }
    const int64_t now = FrameStats::NowNs();
    if (m_busySinceNs == 0) m_busySinceNs = now;
    if (!m_busyTitle && now - m_busySinceNs >= kBusyTitleNs) {
        m_busyTitle = true;
        UpdateTitle();
    }
}

void CMainFrame::OnOverlayBuilt(int outcome) {
    OnBusyTick();
    const bool built = outcome == static_cast<int>(BuildOutcome::Built);
    if (std::exchange(m_bOpenAwaitsBuild, false)) {
        if (built) {
            PostShowHandles();
            InvalidateView();
        } else {
            m_dialogs->AppMessageBox(kMsgOverlayCreateFailed);
        }
    }
    UpdateCommandChecks();
}

void CMainFrame::OnSaveSnapshot() { ::OnSaveSnapshot(m_stage, *m_dialogs, *m_codecs, m_clock); }

// The picture a snapshot would save, as an image on the clipboard; nothing
// before the view has a picture.
void CMainFrame::OnEditCopy() {
    const QImage picture = QImageFromPicture(m_stage.m_imgBack);
    if (picture.isNull()) return;
    // The snapshot's pixels: no alpha, whatever the buffer's layout.
    QGuiApplication::clipboard()->setImage(picture.convertToFormat(QImage::Format_RGB32));
}

// The clipboard's image as the overlay picture, built as an opened file's. A
// clipboard without an image leaves the picture as it was.
void CMainFrame::OnEditPaste() {
    const QImage pasted = QGuiApplication::clipboard()->image();
    if (pasted.isNull()) {
        m_dialogs->AppMessageBox(kMsgOverlayCreateFailed);
        return;
    }
    // No build may read the picture that goes, nor a decode under way put
    // another in its place.
    m_wndView->Builder().Discard();
    m_decodeShown = ++m_decodeSerial;
    m_stage.m_imgPicture.Destroy();
    if (PictureCanMakeOverlay(pasted.width(), pasted.height())) PictureFromQImage(pasted, m_stage.m_imgPicture);
    DebugLog(m_stage.m_pLog, "clipboard\n");
    PictureLoaded(std::string());  // no file: no fit is remembered for it
    ShowLoadedPicture(m_stage, *m_dialogs, *this);
    m_bOpenAwaitsBuild = m_wndView->Builder().Pending();
}

void CMainFrame::OnToggleTracking() {
    // The release runs after this command: it ends any drag and, with a camera
    // frame and an overlay, takes a fresh template.
    m_wndView->PostLButtonUp();
    ToggleTracking(m_stage);
}

void CMainFrame::OnStartCamera() {
    CameraCommandHost host;
    bool started = false;  // the camera look comes with a built graph, before it runs
    host.enterCameraLook = [this, &started] {
        started = true;
        EnterCameraLook();
    };
    CChildView* view = m_wndView;
    host.requestRepaint = [view] { QMetaObject::invokeMethod(view, "update", Qt::QueuedConnection); };
    host.rescaleView = [view] { view->Rescale(); };
    ::OnStartCamera(m_stage, m_camera, *m_dialogs, host);
    // A start that fails has released what ran before it.
    if (started && m_stage.m_pGraph) {
        m_captureMenus->SetRunningSource(m_camera.source, m_stage.m_nDevice);
    } else {
        m_captureMenus->ClearRunningSource();
    }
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
}

// Back to the framed window with its menu, where it was before.
void CMainFrame::LeaveCameraLook() {
    m_bCameraLook = false;
    setWindowFlag(Qt::FramelessWindowHint, false);
    setMenuBar(BuildMainMenu());
    showNormal();
    if (m_normalGeometry.isValid()) setGeometry(m_normalGeometry);
    m_wndView->setFocus();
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

QRect CMainFrame::FramedGeometry() const {
    return m_normalGeometry.isValid() ? m_normalGeometry : normalGeometry();
}

void CMainFrame::OnAppAbout() {
    CAboutDlg dialog(this);
    dialog.exec();
}

void CMainFrame::PostOpenPictureFile(const std::string& path) {
    QMetaObject::invokeMethod(this, [this, path] { OpenPicture(path); }, Qt::QueuedConnection);
}

void CMainFrame::PostStartCamera(const std::string& source) {
    m_captureMenus->SetChosenSource(QString());
    m_camera.SetSource(source, true);
    QMetaObject::invokeMethod(this, [this] { OnCommand(ID_CAMERA_START); }, Qt::QueuedConnection);
}

void CMainFrame::SendReset() { OnCommand(ID_PARAMETER_RESET); }

void CMainFrame::PictureLoaded(const std::string& path) {
    m_lastFit = FitToRemember();
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    m_picturePath = path;
    m_pictureSize = error ? -1 : static_cast<int64_t>(size);
    m_pendingFit = CornerFit{};
    const CImage& picture = m_stage.m_imgPicture;
    if (!picture.IsNull() && m_pictureSize >= 0 && m_lastFit.path == path && m_lastFit.size == m_pictureSize &&
        FitAcceptable(picture.GetWidth(), picture.GetHeight(), m_lastFit.fit.x, m_lastFit.fit.y)) {
        m_pendingFit = m_lastFit.fit;
    }
}

RememberedFit CMainFrame::FitToRemember() const {
    if (m_picturePath.empty() || m_pictureSize < 0) return m_lastFit;
    if (m_stage.m_fit.active) return RememberedFit{m_picturePath, m_pictureSize, m_stage.m_fit};
    // The shown picture's fit was removed: nothing is kept for its file.
    return m_lastFit.path == m_picturePath ? RememberedFit{} : m_lastFit;
}

void CMainFrame::PostShowHandles() { m_wndView->PostShowHandles(); }

// Marks the view for a repaint that runs after the events already queued (a
// posted WM_SHOWHANDLES among them), so a paint from the window system in
// between cannot leave the view without the state those events set.
void CMainFrame::InvalidateView() { QMetaObject::invokeMethod(m_wndView, "update", Qt::QueuedConnection); }
