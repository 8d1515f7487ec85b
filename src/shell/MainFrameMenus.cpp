#include "shell/MainFrame.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "shell/CaptureMenus.h"
#include "view/ChildView.h"

namespace {

// The entries with a place in the popup, in their order.
std::vector<const Command*> PopupItems(Popup popup) {
    std::vector<const Command*> items;
    for (const Command& c : Commands()) {
        if (c.main.popup == popup) items.push_back(&c);
    }
    std::ranges::sort(items, {}, [](const Command* c) { return c->main.slot; });
    return items;
}

// The frame's own items of the view's context menu, in their order.
std::vector<const Command*> ContextItems() {
    std::vector<const Command*> items;
    for (const Command& c : Commands()) {
        if (c.context != 0) items.push_back(&c);
    }
    std::ranges::sort(items, {}, &Command::context);
    return items;
}

}  // namespace

void CMainFrame::CreateCommandActions() {
    // Each popup's exclusive items are a group of their own.
    std::map<Popup, QActionGroup*> exclusive;
    for (const Command& command : Commands()) {
        if (command.run == nullptr) continue;
        // A command without an item (Escape) has its key alone.
        auto* action = command.text != nullptr ? new QAction(tr(command.text), this) : new QAction(this);
        action->setData(command.id);
        if (*command.keys != '\0')
            action->setShortcuts(QKeySequence::listFromString(QString::fromLatin1(command.keys)));
        action->setCheckable(command.checked != nullptr);
        if (command.exclusive) {
            QActionGroup*& group = exclusive[command.main.popup];
            if (group == nullptr) group = new QActionGroup(this);
            group->addAction(action);
        }
        const int id = command.id;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        // On the frame too, so that the keys work while the menu is gone.
        addAction(action);
        if (command.text != nullptr) m_actions.emplace(id, action);
    }
}

// The popup's items and submenus, by slot, with a separator between slots
// of different tens.
void CMainFrame::FillPopup(QMenu& menu, Popup popup) {
    connect(&menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandChecks);
    std::vector<std::pair<int, QAction*>> items;
    for (const Command* item : PopupItems(popup)) items.emplace_back(item->main.slot, ItemAction(item->id));
    for (const PopupTitle& sub : Popups()) {
        if (sub.parent != popup || popup == Popup::None) continue;
        auto* submenu = new QMenu(tr(sub.text), &menu);
        FillPopup(*submenu, sub.popup);
        items.emplace_back(sub.slot, submenu->menuAction());
    }
    std::ranges::stable_sort(items, {}, &std::pair<int, QAction*>::first);
    int group = -1;
    for (const auto& [slot, action] : items) {
        if (group >= 0 && slot / 10 != group) menu.addSeparator();
        group = slot / 10;
        menu.addAction(action);
    }
}

// PipeWire, then each loopback device there is now; the chosen one checked.
void CMainFrame::FillCameraTargets() {
    m_cameraTargets->clear();
    auto* group = new QActionGroup(m_cameraTargets);
    std::vector<CameraTarget> targets{CameraTarget{.device = {}, .name = "PipeWire"}};
    for (CameraTarget& t : LoopbackDevices()) targets.push_back(std::move(t));
    for (const CameraTarget& target : targets) {
        QAction* item = m_cameraTargets->addAction(QString::fromStdString(target.name));
        item->setCheckable(true);
        item->setChecked(target.device == m_outputs->Target().device);
        group->addAction(item);
        connect(item, &QAction::triggered, this,
                [this, target] { m_outputs->SetTarget(target, m_controller.Outputs()); });
    }
}

QMenuBar* CMainFrame::BuildMainMenu() {
    auto* bar = new QMenuBar(this);
    for (const PopupTitle& popup : Popups()) {
        if (popup.parent == Popup::None) FillPopup(*bar->addMenu(tr(popup.text)), popup.popup);
    }
    return bar;
}

// The view's own context items show the key of the main menu's item for the
// same command. The key acts only inside the open menu (it chooses the item
// there), so the frame's key is never bound twice.
void CMainFrame::ShowMainMenuKeys(QMenu& menu) const {
    for (QAction* item : menu.actions()) {
        // An item without data gives 0 here. Items that lead to no action of the frame are left as
        // the view made them.
        const QAction* main = CommandAction(FrameCommandOfContextItem(item->data().toInt()));
        if (item->isSeparator() || main == nullptr) continue;
        item->setShortcut(main->shortcut());
        // With the default window context two actions would claim the same key, and Qt triggers
        // neither when a key is ambiguous.
        item->setShortcutContext(Qt::WidgetShortcut);
    }
}

QAction* CMainFrame::ItemAction(int id) const {
    if (id == kDeviceMenu) return m_captureMenus->Devices()->menuAction();
    if (id == kFormatMenu) return m_captureMenus->Formats()->menuAction();
    if (id == kCameraTargetMenu) return m_cameraTargets->menuAction();
    return m_actions.at(id);
}

QAction* CMainFrame::CommandAction(int id) const {
    const auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

void CMainFrame::UpdateCommandChecks() {
    for (const Command& command : Commands()) {
        if (command.checked != nullptr) m_actions.at(command.id)->setChecked(command.checked(m_controller));
    }
    UpdateViewLines();  // the state mark shows some of the same states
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
    m_controller.Run(id);  // an id without a handler does nothing
    UpdateCommandChecks();
    NoteSettingsChange();
}

// The frame's own items in the view's context menu, before `before`, with the
// main menu's keys shown beside the view's items.
void CMainFrame::ExtendContextMenu(QMenu& menu, QAction* before) {
    UpdateCommandChecks();
    ShowMainMenuKeys(menu);
    for (const Command* item : ContextItems()) menu.insertAction(before, ItemAction(item->id));
    menu.insertSeparator(before);
}
