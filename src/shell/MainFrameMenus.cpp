#include "shell/MainFrame.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include "capture/CameraCommand.h"
#include "capture/OrientedRows.h"
#include "overlay/PictureLook.h"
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
    {QT_TRANSLATE_NOOP("CMainFrame", "入力(&I)"),
     {ID_CAMERA_START, 0, ID_PICTURE_OPEN, ID_PICTURE_MIRROR, ID_PICTURE_FLIP, 0, kDeviceMenu, kFormatMenu,
      ID_CAMERA_MIRROR, ID_CAMERA_FLIP}},
    {QT_TRANSLATE_NOOP("CMainFrame", "オプション(&O)"),
     {ID_TRACKING_TOGGLE, ID_TRACKING_EXACT, ID_TRACKING_FOLLOW, 0, ID_OVERLAY_LOCK}},
    {QT_TRANSLATE_NOOP("CMainFrame", "表示(&V)"),
     {ID_OVERLAY_TOGGLE, ID_PARAMETER_RESET, 0, ID_VIEW_GRID, ID_VIEW_GRID_SPACING, 0, ID_PICTURE_LINES,
      ID_PICTURE_GREY, ID_STENCIL_COLOUR, 0, ID_VIEW_PERSPECTIVE, ID_PERSPECTIVE_CLEAR, ID_HANDLES_EMPHASIS, 0,
      ID_VIEW_FREEZE, ID_VIEW_FULLSCREEN}},
    {QT_TRANSLATE_NOOP("CMainFrame", "ヘルプ(&H)"), {ID_APP_ABOUT}},
};

// The frame's own items in the view's context menu.
const int kContextAdditions[] = {ID_VIEW_FULLSCREEN,  ID_VIEW_FREEZE,       ID_VIEW_GRID,    ID_PICTURE_LINES,
                                 ID_VIEW_PERSPECTIVE, ID_PERSPECTIVE_CLEAR, ID_OVERLAY_LOCK, ID_TRACKING_EXACT,
                                 ID_TRACKING_FOLLOW,  ID_PICTURE_MIRROR,    ID_PICTURE_FLIP, kDeviceMenu,
                                 kFormatMenu,         ID_CAMERA_MIRROR,     ID_CAMERA_FLIP};

// The second keys of copy and paste, the standard ones of the insert key.
struct SecondKey {
    int id;
    QKeyCombination key;
};
const SecondKey kSecondKeys[] = {{ID_EDIT_COPY, Qt::CTRL | Qt::Key_Insert},
                                 {ID_EDIT_PASTE, Qt::SHIFT | Qt::Key_Insert}};

}  // namespace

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
    // A command is one step for undo, with the commands it runs.
    const UndoScope step(m_wndView->Steps(), m_stage);
    // Any command may change a remembered choice: the settings are written
    // a moment after it (also after a dialog it ran).
    if (m_wndView->OnCmdMsg(id)) {
        NoteSettingsChange();
        return;
    }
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
    NoteSettingsChange();
}

// The frame's own items in the view's context menu, before `before`, with the
// main menu's keys shown beside the view's items.
void CMainFrame::ExtendContextMenu(QMenu& menu, QAction* before) {
    UpdateCommandChecks();
    ShowMainMenuKeys(menu);
    for (const int id : kContextAdditions) menu.insertAction(before, ItemAction(id));
    menu.insertSeparator(before);
}
