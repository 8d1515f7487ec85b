#include "shell/MainFrame.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>

#include "capture/CameraCommand.h"
#include "overlay/BuildOverlay.h"
#include "overlay/QtCodecs.h"
#include "shell/AboutDlg.h"
#include "shell/AppIcon.h"
#include "tracking/TemplateTracker.h"
#include "view/ChildView.h"

namespace {

struct MenuItem {
    const char* text;  // nullptr for a separator
    int id;
};
struct MenuPopup {
    const char* title;
    std::initializer_list<MenuItem> items;
};

// Main menu 128.
const MenuPopup kMainMenu[] = {
    {"ファイル(&F)", {{"画像保存(&S)", ID_SNAPSHOT_SAVE}, {nullptr, 0}, {"アプリケーションの終了(&X)", ID_APP_EXIT}}},
    {"入力(&I)", {{"カメラ(&C)", ID_CAMERA_START}, {nullptr, 0}, {"画像(&P)", ID_PICTURE_OPEN}}},
    {"オプション(&O)", {{"追跡(&T)", ID_TRACKING_TOGGLE}}},
    {"表示(&V)", {{"重ね画像(&O)", ID_OVERLAY_TOGGLE}, {"リセット(&R)", ID_PARAMETER_RESET}}},
    {"ヘルプ(&H)", {{"バージョン情報(&A)...", ID_APP_ABOUT}}},
};

// The accelerator table: the standard editing and pane keys only.
struct Accelerator {
    QKeyCombination key;
    int id;
};
const Accelerator kAccelerators[] = {
    {Qt::CTRL | Qt::Key_C, ID_EDIT_COPY},        {Qt::CTRL | Qt::Key_Insert, ID_EDIT_COPY},
    {Qt::CTRL | Qt::Key_V, ID_EDIT_PASTE},       {Qt::SHIFT | Qt::Key_Insert, ID_EDIT_PASTE},
    {Qt::CTRL | Qt::Key_X, ID_EDIT_CUT},         {Qt::SHIFT | Qt::Key_Delete, ID_EDIT_CUT},
    {Qt::CTRL | Qt::Key_Z, ID_EDIT_UNDO},        {Qt::ALT | Qt::Key_Backspace, ID_EDIT_UNDO},
    {QKeyCombination(Qt::Key_F6), ID_NEXT_PANE}, {Qt::SHIFT | Qt::Key_F6, ID_PREV_PANE},
};

}  // namespace

CMainFrame::CMainFrame(OverlayStage& stage, IDialogs* dialogs, ICodecs* codecs)
    : m_stage(stage),
      m_dialogs(dialogs ? dialogs : &m_ownDialogs),
      m_ownCodecs(codecs ? nullptr : std::make_unique<QtCodecs>()),
      m_codecs(codecs ? codecs : m_ownCodecs.get()) {
    setWindowTitle(QStringLiteral("Mirasoku"));
    setWindowIcon(AppIcon());
    setMenuBar(BuildMainMenu());
    AddAccelerators();

    m_wndView = new CChildView(m_stage, this);
    m_wndView->setObjectName(QStringLiteral("view"));
    m_wndView->SetDialogs(m_dialogs);
    m_ownDialogs.SetView(m_wndView);
    setCentralWidget(m_wndView);
    // Keyboard focus, and with it the wheel, goes to the view.
    setFocusProxy(m_wndView);
    connect(m_wndView, &CChildView::commandPosted, this, &CMainFrame::OnCommand);
    connect(m_wndView, &CChildView::closePosted, this, &QWidget::close);
    OnViewCreateCapture(m_stage);
    resize(800, 600);
}

CMainFrame::~CMainFrame() {
    // The capture is released while the view it paints into still exists.
    OnViewDestroyCapture(m_stage);
}

// The window's update request paints the view and flushes the result to the
// screen; once it returns, the picture is shown.
bool CMainFrame::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::UpdateRequest) m_wndView->OnFrameFlushed();
    return handled;
}

QMenuBar* CMainFrame::BuildMainMenu() {
    auto* bar = new QMenuBar(this);
    for (const MenuPopup& popup : kMainMenu) {
        QMenu* menu = bar->addMenu(QString::fromUtf8(popup.title));
        for (const MenuItem& item : popup.items) {
            if (!item.text) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(QString::fromUtf8(item.text));
            action->setData(item.id);
            const int id = item.id;
            connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        }
    }
    return bar;
}

void CMainFrame::AddAccelerators() {
    for (const Accelerator& a : kAccelerators) {
        auto* shortcut = new QShortcut(QKeySequence(a.key), this);
        shortcut->setProperty("commandId", a.id);
        const int id = a.id;
        connect(shortcut, &QShortcut::activated, this, [this, id] { OnCommand(id); });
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
        default: break;  // no handler: the command does nothing
    }
}

void CMainFrame::OnToggleOverlay() {
    m_stage.m_bOverlayVisible = m_stage.m_bOverlayVisible == 0 ? 1 : 0;
    InvalidateView();
}

void CMainFrame::OnResetParameters() {
    m_stage.m_fZoom = 1.0f;
    m_stage.m_fAngle = 0.0f;
    m_stage.m_nOverlayX = 0;
    m_stage.m_nOverlayY = 0;
    BuildOverlay(m_stage, *m_dialogs);
    InvalidateView();
}

void CMainFrame::OnOpenPicture() { ::OnOpenPicture(m_stage, *m_dialogs, *m_codecs, *this); }

void CMainFrame::OnSaveSnapshot() { ::OnSaveSnapshot(m_stage, *m_dialogs, *m_codecs, m_clock); }

void CMainFrame::OnToggleTracking() {
    // The release runs after this command: it ends any drag and, with a camera
    // frame and an overlay, takes a fresh template.
    m_wndView->PostLButtonUp();
    ToggleTracking(m_stage);
}

void CMainFrame::OnStartCamera() {
    CameraCommandHost host;
    host.enterCameraLook = [this] { EnterCameraLook(); };
    CChildView* view = m_wndView;
    host.requestRepaint = [view] { QMetaObject::invokeMethod(view, "update", Qt::QueuedConnection); };
    host.clientSize = [view](int& w, int& h) {
        const QSize size = view->ClientSize();
        w = size.width();
        h = size.height();
    };
    ::OnStartCamera(m_stage, *m_dialogs, host);
}

void CMainFrame::EnterCameraLook() {
    // Frameless, without menu, maximised; entered once and kept.
    if (!windowFlags().testFlag(Qt::FramelessWindowHint)) setWindowFlag(Qt::FramelessWindowHint, true);
    if (menuWidget()) setMenuWidget(nullptr);
    // Without a window manager nothing carries out the maximise: cover the
    // screen's available area first, which a window manager's maximise keeps.
    if (QScreen* s = screen()) setGeometry(s->availableGeometry());
    showMaximized();
}

void CMainFrame::OnAppAbout() {
    CAboutDlg dialog(this);
    dialog.exec();
}

void CMainFrame::PostOpenPictureFile(const std::string& path) {
    QMetaObject::invokeMethod(
        this, [this, path] { OpenPictureFile(m_stage, *m_dialogs, *m_codecs, *this, path); }, Qt::QueuedConnection);
}

void CMainFrame::SendReset() { OnCommand(ID_PARAMETER_RESET); }

void CMainFrame::PostShowHandles() { m_wndView->PostShowHandles(); }

// Marks the view for a repaint that runs after the events already queued (a
// posted WM_SHOWHANDLES among them), so a paint from the window system in
// between cannot leave the view without the state those events set.
void CMainFrame::InvalidateView() { QMetaObject::invokeMethod(m_wndView, "update", Qt::QueuedConnection); }
