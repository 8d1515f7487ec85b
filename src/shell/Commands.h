// The main frame's commands, one entry each: its id, its texts, its keys, its
// places in the main menu and the context menu, its check mark, its handler
// and the settings key of the choice it remembers. The window makes its
// menus, shortcuts, check marks and the remembered settings from this table
// alone; a new command is one more entry here.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "view/Manipulation.h"

class FrameController;

// Commands added to the main frame's own (FrameCommand).
enum AddedCommand : int {
    ID_CAMERA_LOOK = 32800,        // camera look on or off (F11)
    ID_LEAVE_CAMERA_LOOK = 32801,  // Escape: the framed window again
    ID_OVERLAY_LOCK = 32802,       // the overlay ignores the mouse
    ID_CAMERA_MIRROR = 32803,      // the camera picture's left and right swapped
    ID_CAMERA_FLIP = 32804,        // the camera picture's top and bottom swapped
    ID_TRACKING_EXACT = 32805,     // tracking by the exact search (the default)
    ID_TRACKING_FOLLOW = 32806,    // tracking by registration (follow)
    ID_VIEW_FREEZE = 32807,        // the camera picture kept still, or live again (Space)
    ID_PICTURE_MIRROR = 32808,     // the overlay picture's left and right swapped
    ID_PICTURE_FLIP = 32809,       // the overlay picture's top and bottom swapped
    ID_VIEW_GRID = 32810,          // a grid over the picture (G)
    ID_VIEW_GRID_SPACING = 32811,  // the grid's next spacing: 1/4, 1/8, 1/16 of the longer side (Shift+G)
    ID_PICTURE_LINE_ART = 32812,   // the picture as line art, or as it is (L)
    ID_PICTURE_GREY = 32813,       // the picture in grey, or as it is (Shift+L)
    ID_LINE_ART_COLOUR = 32814,    // the line art's next colour: red, blue, green
    ID_VIEW_PERSPECTIVE = 32815,   // the perspective fit's corners shown to be dragged, or hidden (P)
    ID_PERSPECTIVE_CLEAR = 32816,  // the picture back to its rectangle, all else kept
    ID_HANDLES_EMPHASIS = 32818,   // handle frames with a dark outer line, or plain
};

// The Edit menu's commands, at the standard editing command numbers.
enum EditCommand : int {
    ID_EDIT_COPY = 57634,
    ID_EDIT_PASTE = 57637,
};

// The camera's device and format menus have their places in the menus as
// entries of their own, with these ids; the window makes them.
inline constexpr int kDeviceMenu = -1, kFormatMenu = -2;

// The main menu's popups, in their order.
enum class Popup : int { None, File, Edit, Input, Options, View, Help };
struct PopupTitle {
    Popup popup;
    const char* text;     // the program's own
    const char* english;  // its translation
};
std::span<const PopupTitle> Popups();

// Where an item sits in its popup: by `slot`, ascending, with a separator
// between slots of different tens.
struct MenuPlace {
    Popup popup = Popup::None;
    int slot = 0;
};

// A choice remembered between runs under its settings key, as a whole
// number the entry reads and sets. Only a text exactly as the program writes
// it is taken: "true" or "false" for a flag; a number in its plain decimal
// form, in [lo, hi] or among `values`.
struct Remembered {
    enum class Form { None, Flag, Whole, OneOf };
    const char* key = nullptr;
    Form form = Form::None;
    int lo = 0, hi = 0;                      // Whole
    std::initializer_list<int> values = {};  // OneOf
    int fallback = 0;                        // what an absent or refused value reads as
    int (*get)(const FrameController&) = nullptr;
    void (*set)(FrameController&, int) = nullptr;
};

struct Command {
    int id = 0;
    const char* text = nullptr;     // the item's text, the program's own; null: no item
    const char* english = nullptr;  // its translation
    // Keys in QKeySequence's portable text, "; " between a command's keys.
    const char* keys = "";
    MenuPlace main = {};
    int context = 0;  // the order among the frame's items of the context menu; 0: not there
    // Whether the item shows its check mark; null: it shows no state.
    bool (*checked)(const FrameController&) = nullptr;
    // One of the exclusive items of its popup: choosing one unchecks the others.
    bool exclusive = false;
    void (*run)(FrameController&) = nullptr;
    Remembered remembered = {};
};

// Every command, in the order of the window's actions.
std::span<const Command> Commands();
// The entry of a command id; null for none.
const Command* FindCommand(int id);

// The value a remembered setting's text gives, when it is exactly one the
// program writes.
std::optional<int> ReadRemembered(const Remembered& r, std::string_view text);
// What a refused text should have been, for the log.
const char* RememberedExpectation(const Remembered& r);
