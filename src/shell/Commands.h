// The main frame's commands, one entry each: its id, its texts, its keys, its
// places in the main menu and the context menu, its check mark, its handler
// and the settings key of the choice it remembers. The window makes its
// menus, shortcuts, check marks and the remembered settings from this table
// alone; a new command is its id and its entry, both in this file.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "capture/OrientedRows.h"
#include "overlay/PictureLook.h"
#include "shell/FrameController.h"
#include "view/Composite.h"
#include "view/Manipulation.h"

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
    ID_LINE_ART_COLOUR = 32814,    // the line art's next colour: red, blue, green, black
    ID_VIEW_PERSPECTIVE = 32815,   // the perspective fit's corners shown to be dragged, or hidden (P)
    ID_PERSPECTIVE_CLEAR = 32816,  // the picture back to its rectangle, all else kept
    ID_HANDLES_EMPHASIS = 32818,   // handle frames with a dark outer line, or plain
    ID_KEEP_PROPORTIONS = 32819,   // the camera picture at one scale, between black bars, or stretched
    ID_KEY_BLACK = 32820,          // near-black pixels of the picture transparent (the default)
    ID_KEY_ALPHA = 32821,          // the picture's own transparency
    ID_KEY_WHITE = 32822,          // near-white pixels transparent
    ID_KEY_NONE = 32823,           // the picture opaque
    ID_KEY_NEXT = 32824,           // the next of the four keys (K)
    ID_PICTURE_INVERT = 32825,     // the picture's colours inverted, or as they are (I)
    ID_VIEW_FIT = 32826,           // the overlay zoomed and centred so that the whole picture shows (F)
    ID_VIEW_OPEN_FITTED = 32827,   // pictures open fitted to the view, or at their own size (the default)
    ID_VIEW_OPEN_OPAQUE = 32828,   // pictures open fully opaque, or at the opacity shown (the default)
    ID_LINE_ART_WIDTH = 32829,     // the line art's next width: one picture pixel, 1, 2, 3 view pixels
    ID_OPTIONS_RESUME = 32830,     // the next start reopens the picture, its shape and the camera, or starts afresh
    ID_RECORD = 32831,             // recording the clean output into a video file, started or ended (Ctrl+Shift+R)
    ID_TIME_LAPSE_OFF = 32832,     // recordings live (the default)
    ID_TIME_LAPSE_1 = 32833,       // time-lapse recordings: one frame every 1, 2, 5, 10 or 30 seconds
    ID_TIME_LAPSE_2 = 32834,
    ID_TIME_LAPSE_5 = 32835,
    ID_TIME_LAPSE_10 = 32836,
    ID_TIME_LAPSE_30 = 32837,
    ID_RECORD_MP4 = 32838,        // recordings as MP4 with H.264 (the default)
    ID_RECORD_WEBM = 32839,       // recordings as WebM with VP8
    ID_RECORD_FOLDER = 32840,     // the folder recordings go to
    ID_CAMERA_OUT = 32841,        // the clean output as a camera for other programs, on or off
    ID_SNAPSHOT_CLEAN = 32842,    // snapshots and copies of the clean output, or of the view (the default)
    ID_OUTPUT_VIEW_SIZE = 32843,  // the clean output at the view's size, or the camera's (the default)
    ID_SNAPSHOT_QUIET = 32844,    // snapshots saved without asking and with a notice, or asked and boxed (the default)
};

// The Edit menu's commands, at the standard editing command numbers.
enum EditCommand : int {
    ID_EDIT_COPY = 57634,
    ID_EDIT_PASTE = 57637,
};

// The camera's device and format menus have their places in the menus as
// entries of their own, with these ids; the window makes them.
inline constexpr int kDeviceMenu = -1, kFormatMenu = -2;
// Likewise the virtual camera's targets: PipeWire and the loopback devices there are.
inline constexpr int kCameraTargetMenu = -3;

// The main menu's popups, in their order, and the submenus inside them.
enum class Popup : int { None, File, Edit, Input, Options, View, Help, Key, TimeLapse, RecordFormat };
struct PopupTitle {
    Popup popup;
    const char* text;     // the program's own
    const char* english;  // its translation
    // A submenu's place among its parent's items (None: in the menu bar).
    Popup parent = Popup::None;
    int slot = 0;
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

// The table itself. A new command is its id above and its entry here.
namespace command_table {

using C = FrameController;

// A flag of the camera's orientation, read and set as a remembered choice.
template <uint32_t Flag>
inline int OrientationFlag(const C& c) {
    return (c.Stage().m_grabCB.m_nOrientation.load() & Flag) != 0;
}
template <uint32_t Flag>
inline void SetOrientationFlag(C& c, int on) {
    if (on != 0) {
        c.Stage().m_grabCB.m_nOrientation.fetch_or(Flag);
    } else {
        c.Stage().m_grabCB.m_nOrientation.fetch_and(~Flag);
    }
}

// The camera picture at one scale between bars, or stretched, the overlay
// kept on its spot of the picture.
inline void KeepProportions(C& c, bool keep) {
    SetKeepProportions(c.Stage(), c.Shell().BuildWorker(), keep, c.Dialogs());
    c.Shell().InvalidateView();
}

inline const PopupTitle kPopups[] = {
    {Popup::File, "ファイル(&F)", "&File"},
    {Popup::Edit, "編集(&E)", "&Edit"},
    {Popup::Input, "入力(&I)", "&Input"},
    {Popup::Options, "オプション(&O)", "&Options"},
    {Popup::View, "表示(&V)", "&View"},
    {Popup::Help, "ヘルプ(&H)", "&Help"},
    {Popup::Key, "透過(&T)", "&Transparency", Popup::View, 35},
    {Popup::TimeLapse, "タイムラプス(&T)", "&Time-lapse", Popup::File, 31},
    {Popup::RecordFormat, "録画の形式(&M)", "Recording &format", Popup::File, 32},
};

// One field of the picture's treatment set, the overlay built again; a build
// that fails leaves the choice as it was.
template <auto Field>
inline void ChooseTreatment(C& c, decltype(PictureTreatment{}.*Field) value) {
    PictureTreatment t = c.Stage().m_treatment;
    t.*Field = value;
    c.ChangeTreatment(t);
}
inline int KeyOf(const C& c) { return c.Stage().m_treatment.key; }
inline void SetKey(C& c, int key) { c.Stage().m_treatment.key = key; }
inline int TimeLapseOf(const C& c) { return c.Outputs().timeLapseS; }
inline void SetTimeLapse(C& c, int seconds) { c.Outputs().timeLapseS = seconds; }
inline int FormatOf(const C& c) { return c.Outputs().format; }
inline void SetFormat(C& c, int format) { c.Outputs().format = format; }
// One of the time-lapse's paces, checked while it is the chosen one.
template <int Id, int Seconds>
constexpr Command TimeLapseItem(const char* text, const char* english, int slot) {
    return {.id = Id,
            .text = text,
            .english = english,
            .main = {Popup::TimeLapse, slot},
            .checked = [](const C& c) { return TimeLapseOf(c) == Seconds; },
            .exclusive = true,
            .run = [](C& c) { SetTimeLapse(c, Seconds); }};
}

// One entry a command, its fields in a few lines (kept as written).
// clang-format off
inline const Command kCommands[] = {
    {.id = ID_SNAPSHOT_SAVE, .text = "画像保存(&S)", .english = "&Save Picture", .keys = "Ctrl+S",
     .main = {Popup::File, 10},
     .run = [](C& c) { c.Shell().SaveSnapshot(); }},
    {.id = ID_SNAPSHOT_CLEAN, .text = "きれいな出力で保存(&N)", .english = "Save the clea&n output",
     .main = {Popup::File, 11},
     .checked = [](const C& c) { return c.Outputs().cleanSnapshot; },
     .run = [](C& c) { c.Outputs().cleanSnapshot = !c.Outputs().cleanSnapshot; },
     .remembered = {.key = "snapshot/clean", .form = Remembered::Form::Flag,
                    .get = [](const C& c) { return int{c.Outputs().cleanSnapshot}; },
                    .set = [](C& c, int on) { c.Outputs().cleanSnapshot = on != 0; }}},
    {.id = ID_SNAPSHOT_QUIET, .text = "確認なしで保存(&A)", .english = "Save without &asking",
     .main = {Popup::File, 12},
     .checked = [](const C& c) { return c.Outputs().quietSave; },
     .run = [](C& c) { c.Outputs().quietSave = !c.Outputs().quietSave; },
     .remembered = {.key = "snapshot/quiet", .form = Remembered::Form::Flag,
                    .get = [](const C& c) { return int{c.Outputs().quietSave}; },
                    .set = [](C& c, int on) { c.Outputs().quietSave = on != 0; }}},
    {.id = ID_RECORD, .text = "録画(&R)", .english = "&Record", .keys = "Ctrl+Shift+R",
     .main = {Popup::File, 30}, .context = 20,
     .checked = [](const C& c) { return c.Shell().Recording(); },
     .run = [](C& c) { c.Shell().ToggleRecording(); }},
    // The time-lapse's choice is kept by its first item, the format's likewise.
    {.id = ID_TIME_LAPSE_OFF, .text = "しない(&N)", .english = "&Off", .main = {Popup::TimeLapse, 10},
     .checked = [](const C& c) { return TimeLapseOf(c) == 0; }, .exclusive = true,
     .run = [](C& c) { SetTimeLapse(c, 0); },
     .remembered = {.key = "record/timeLapse", .form = Remembered::Form::OneOf, .values = {0, 1, 2, 5, 10, 30},
                    .get = TimeLapseOf, .set = SetTimeLapse}},
    TimeLapseItem<ID_TIME_LAPSE_1, 1>("1 秒ごと(&1)", "Every &1 second", 11),
    TimeLapseItem<ID_TIME_LAPSE_2, 2>("2 秒ごと(&2)", "Every &2 seconds", 12),
    TimeLapseItem<ID_TIME_LAPSE_5, 5>("5 秒ごと(&5)", "Every &5 seconds", 13),
    TimeLapseItem<ID_TIME_LAPSE_10, 10>("10 秒ごと(&0)", "Every 1&0 seconds", 14),
    TimeLapseItem<ID_TIME_LAPSE_30, 30>("30 秒ごと(&3)", "Every &30 seconds", 15),
    {.id = ID_RECORD_MP4, .text = "MP4 (H.264)(&M)", .english = "&MP4 (H.264)", .main = {Popup::RecordFormat, 10},
     .checked = [](const C& c) { return FormatOf(c) == 0; }, .exclusive = true,
     .run = [](C& c) { SetFormat(c, 0); },
     .remembered = {.key = "record/format", .form = Remembered::Form::Whole, .lo = 0, .hi = 1,
                    .get = FormatOf, .set = SetFormat}},
    {.id = ID_RECORD_WEBM, .text = "WebM (VP8)(&W)", .english = "&WebM (VP8)", .main = {Popup::RecordFormat, 11},
     .checked = [](const C& c) { return FormatOf(c) == 1; }, .exclusive = true,
     .run = [](C& c) { SetFormat(c, 1); }},
    // The folder is kept by its path ("record/folder"), beside the table.
    {.id = ID_RECORD_FOLDER, .text = "録画の保存先(&D)...", .english = "Recording fol&der...",
     .main = {Popup::File, 33},
     .run = [](C& c) { c.Shell().ChooseRecordingFolder(); }},
    {.id = ID_CAMERA_OUT, .text = "仮想カメラ(&V)", .english = "&Virtual camera",
     .main = {Popup::File, 40}, .context = 21,
     .checked = [](const C& c) { return c.Shell().CameraOut(); },
     .run = [](C& c) { c.Shell().ToggleCameraOut(); }},
    {.id = ID_OUTPUT_VIEW_SIZE, .text = "出力を画面の大きさに(&W)", .english = "Output at the &window's size",
     .main = {Popup::File, 41},
     .checked = [](const C& c) { return c.Outputs().viewSize; },
     .run = [](C& c) { c.Outputs().viewSize = !c.Outputs().viewSize; },
     .remembered = {.key = "output/viewSize", .form = Remembered::Form::Flag,
                    .get = [](const C& c) { return int{c.Outputs().viewSize}; },
                    .set = [](C& c, int on) { c.Outputs().viewSize = on != 0; }}},
    {.id = ID_APP_EXIT, .text = "アプリケーションの終了(&X)", .english = "E&xit", .keys = "Ctrl+Q",
     .main = {Popup::File, 90},
     .run = [](C& c) { c.Shell().Close(); }},
    {.id = ID_CAMERA_START, .text = "カメラ(&C)", .english = "&Camera", .keys = "F5",
     .main = {Popup::Input, 10},
     .run = [](C& c) { c.Shell().StartCamera(); }},
    {.id = ID_PICTURE_OPEN, .text = "画像(&P)", .english = "&Picture", .keys = "Ctrl+O",
     .main = {Popup::Input, 20},
     .run = [](C& c) { c.Shell().ChoosePicture(); }},
    {.id = ID_TRACKING_TOGGLE, .text = "追跡(&T)", .english = "&Tracking", .keys = "Ctrl+T",
     .main = {Popup::Options, 10},
     .checked = [](const C& c) { return c.Stage().m_nTracking != TrackingOff; },
     .run = [](C& c) { c.ToggleTracking(); }},
    {.id = ID_OVERLAY_TOGGLE, .text = "重ね画像(&O)", .english = "&Overlay Picture", .keys = "Ctrl+H",
     .main = {Popup::View, 10},
     .checked = [](const C& c) { return c.Stage().m_bOverlayVisible == 1; },
     .run = [](C& c) { c.ToggleOverlay(); }},
    {.id = ID_PARAMETER_RESET, .text = "リセット(&R)", .english = "&Reset", .keys = "Ctrl+R",
     .main = {Popup::View, 11},
     .run = [](C& c) { c.ResetParameters(); }},
    {.id = ID_VIEW_FIT, .text = "画面に合わせる(&F)", .english = "&Fit to view", .keys = "F",
     .main = {Popup::View, 12}, .context = 17,
     .run = [](C& c) { c.Shell().FitToView(); }},
    {.id = ID_VIEW_OPEN_FITTED, .text = "開いた画像を画面に合わせる(&D)", .english = "Open pictures fitte&d",
     .main = {Popup::View, 13},
     .checked = [](const C& c) { return c.Stage().m_view.openFitted; },
     .run = [](C& c) { c.Stage().m_view.openFitted = !c.Stage().m_view.openFitted; },
     .remembered = {.key = "view/openFitted", .form = Remembered::Form::Flag,
                    .get = [](const C& c) { return int{c.Stage().m_view.openFitted}; },
                    .set = [](C& c, int on) { c.Stage().m_view.openFitted = on != 0; }}},
    {.id = ID_VIEW_OPEN_OPAQUE, .text = "開いた画像は不透明(&Q)", .english = "Open pictures opa&que",
     .main = {Popup::View, 14},
     .checked = [](const C& c) { return c.Stage().m_view.openOpaque; },
     .run = [](C& c) { c.Stage().m_view.openOpaque = !c.Stage().m_view.openOpaque; },
     .remembered = {.key = "view/openOpaque", .form = Remembered::Form::Flag,
                    .get = [](const C& c) { return int{c.Stage().m_view.openOpaque}; },
                    .set = [](C& c, int on) { c.Stage().m_view.openOpaque = on != 0; }}},
    // The view takes undo and redo first (its steps); the entries give them
    // their items and keys.
    {.id = ID_EDIT_UNDO, .text = "元に戻す(&U)", .english = "&Undo", .keys = "Ctrl+Z",
     .main = {Popup::Edit, 1}, .context = 18,
     .run = [](C&) {}},
    {.id = ID_EDIT_REDO, .text = "やり直し(&R)", .english = "&Redo", .keys = "Ctrl+Shift+Z; Ctrl+Y",
     .main = {Popup::Edit, 2}, .context = 19,
     .run = [](C&) {}},
    {.id = ID_APP_ABOUT, .text = "バージョン情報(&A)...", .english = "&About Mirasoku...", .keys = "F1",
     .main = {Popup::Help, 10},
     .run = [](C& c) { c.Shell().ShowAbout(); }},
    {.id = ID_CAMERA_LOOK, .text = "全画面表示(&U)", .english = "&Full Screen", .keys = "F11",
     .main = {Popup::View, 51}, .context = 1,
     .checked = [](const C& c) { return c.Shell().InCameraLook(); },
     .run = [](C& c) { c.Shell().SetCameraLook(!c.Shell().InCameraLook()); }},
    {.id = ID_OVERLAY_LOCK, .text = "重ね画像を固定(&L)", .english = "&Lock Overlay", .keys = "Ctrl+L",
     .main = {Popup::Options, 20}, .context = 7,
     .checked = [](const C& c) { return c.Shell().Locked(); },
     .run = [](C& c) { c.Shell().SetLocked(!c.Shell().Locked()); },
     .remembered = {.key = "overlay/locked", .form = Remembered::Form::Flag,
                    .get = [](const C& c) { return int{c.Shell().Locked()}; },
                    .set = [](C& c, int on) { c.Shell().SetLocked(on != 0); }}},
    {.id = ID_CAMERA_MIRROR, .text = "左右反転(&M)", .english = "&Mirror", .keys = "Ctrl+M",
     .main = {Popup::Input, 32}, .context = 14,
     .checked = [](const C& c) { return OrientationFlag<FrameMirrored>(c) != 0; },
     .run = [](C& c) { c.ToggleOrientation(FrameMirrored); },
     .remembered = {.key = "camera/mirror", .form = Remembered::Form::Flag,
                    .get = OrientationFlag<FrameMirrored>, .set = SetOrientationFlag<FrameMirrored>}},
    {.id = ID_CAMERA_FLIP, .text = "上下反転(&U)", .english = "Flip &Upside Down", .keys = "Ctrl+Shift+M",
     .main = {Popup::Input, 33}, .context = 15,
     .checked = [](const C& c) { return OrientationFlag<FrameFlipped>(c) != 0; },
     .run = [](C& c) { c.ToggleOrientation(FrameFlipped); },
     .remembered = {.key = "camera/flip", .form = Remembered::Form::Flag,
                    .get = OrientationFlag<FrameFlipped>, .set = SetOrientationFlag<FrameFlipped>}},
    // Whether the question at the first end was answered is kept beside the
    // table ("resume/decided"), as is what a start resumes ("resume/...").
    {.id = ID_OPTIONS_RESUME, .text = "前回の続きから(&R)", .english = "&Resume where I left off",
     .main = {Popup::Options, 30},
     .checked = [](const C& c) { return c.Resumes(); },
     .run = [](C& c) { c.ChooseResume(!c.Resumes()); },
     .remembered = {.key = "resume/on", .form = Remembered::Form::Flag,
                    .get = [](const C& c) { return int{c.Resumes()}; },
                    .set = [](C& c, int on) { c.SetResumes(on != 0); }}},
    // The method's setting is kept by its name ("tracking/method"), beside the table.
    {.id = ID_TRACKING_EXACT, .text = "正確(&E)", .english = "&Exact", .keys = "Ctrl+Shift+E",
     .main = {Popup::Options, 11}, .context = 8,
     .checked = [](const C& c) { return c.Stage().m_tracking.method == TrackingExact; }, .exclusive = true,
     .run = [](C& c) { c.SetTrackingMethod(TrackingExact); }},
    {.id = ID_TRACKING_FOLLOW, .text = "追従(&F)", .english = "&Follow", .keys = "Ctrl+Shift+F",
     .main = {Popup::Options, 12}, .context = 9,
     .checked = [](const C& c) { return c.Stage().m_tracking.method == TrackingFollow; }, .exclusive = true,
     .run = [](C& c) { c.SetTrackingMethod(TrackingFollow); }},
    {.id = ID_VIEW_FREEZE, .text = "一時停止(&Z)", .english = "Free&ze", .keys = "Space",
     .main = {Popup::View, 50}, .context = 2,
     .checked = [](const C& c) { return c.Stage().m_frames.Frozen(); },
     .run = [](C& c) { c.ToggleFreeze(); }},
    {.id = ID_KEEP_PROPORTIONS, .text = "縦横比を保つ(&A)", .english = "Keep &aspect ratio",
     .main = {Popup::View, 52}, .context = 16,
     .checked = [](const C& c) { return c.Stage().m_view.keepProportions; },
     .run = [](C& c) { KeepProportions(c, !c.Stage().m_view.keepProportions); },
     .remembered = {.key = "view/keepProportions", .form = Remembered::Form::Flag,
                    .get = [](const C& c) { return int{c.Stage().m_view.keepProportions}; },
                    .set = [](C& c, int on) { KeepProportions(c, on != 0); }}},
    {.id = ID_PICTURE_MIRROR, .text = "画像の左右反転(&R)", .english = "Mi&rror picture", .keys = "Ctrl+Alt+M",
     .main = {Popup::Input, 21}, .context = 10,
     .checked = [](const C& c) { return c.Stage().m_treatment.mirrored; },
     .run = [](C& c) { ChooseTreatment<&PictureTreatment::mirrored>(c, !c.Stage().m_treatment.mirrored); }},
    {.id = ID_PICTURE_FLIP, .text = "画像の上下反転(&D)", .english = "Flip picture upsi&de down",
     .keys = "Ctrl+Alt+Shift+M", .main = {Popup::Input, 22}, .context = 11,
     .checked = [](const C& c) { return c.Stage().m_treatment.flipped; },
     .run = [](C& c) { ChooseTreatment<&PictureTreatment::flipped>(c, !c.Stage().m_treatment.flipped); }},
    {.id = ID_VIEW_GRID, .text = "グリッド(&G)", .english = "&Grid", .keys = "G",
     .main = {Popup::View, 20}, .context = 3,
     .checked = [](const C& c) { return c.Stage().m_treatment.grid; },
     .run = [](C& c) { c.Grid(false); }},
    {.id = ID_VIEW_GRID_SPACING, .text = "グリッドの間隔(&I)", .english = "Grid &interval", .keys = "Shift+G",
     .main = {Popup::View, 21},
     .run = [](C& c) { c.Grid(true); },
     .remembered = {.key = "grid/divisions", .form = Remembered::Form::OneOf, .values = {4, 8, 16}, .fallback = 4,
                    .get = [](const C& c) { return int{c.Stage().m_treatment.gridDivisions}; },
                    .set = [](C& c, int d) { c.Stage().m_treatment.gridDivisions = d; }}},
    {.id = ID_PICTURE_LINE_ART, .text = "線画(&N)", .english = "Li&ne art", .keys = "L",
     .main = {Popup::View, 30}, .context = 4,
     .checked = [](const C& c) { return c.Stage().m_treatment.look == PictureLookLineArt; },
     .run = [](C& c) { c.PictureLook(PictureLookLineArt); }},
    {.id = ID_KEY_BLACK, .text = "黒を透過(&B)", .english = "Key out &black", .main = {Popup::Key, 10},
     .checked = [](const C& c) { return KeyOf(c) == OverlayKeyBlack; }, .exclusive = true,
     .run = [](C& c) { ChooseTreatment<&PictureTreatment::key>(c, OverlayKeyBlack); }},
    {.id = ID_KEY_ALPHA, .text = "画像の透明度(&A)", .english = "The picture's &alpha", .main = {Popup::Key, 11},
     .checked = [](const C& c) { return KeyOf(c) == OverlayKeyAlpha; }, .exclusive = true,
     .run = [](C& c) { ChooseTreatment<&PictureTreatment::key>(c, OverlayKeyAlpha); }},
    {.id = ID_KEY_WHITE, .text = "白を透過(&W)", .english = "Key out &white", .main = {Popup::Key, 12},
     .checked = [](const C& c) { return KeyOf(c) == OverlayKeyWhite; }, .exclusive = true,
     .run = [](C& c) { ChooseTreatment<&PictureTreatment::key>(c, OverlayKeyWhite); }},
    {.id = ID_KEY_NONE, .text = "透過なし(&N)", .english = "&No transparency", .main = {Popup::Key, 13},
     .checked = [](const C& c) { return KeyOf(c) == OverlayKeyNone; }, .exclusive = true,
     .run = [](C& c) { ChooseTreatment<&PictureTreatment::key>(c, OverlayKeyNone); }},
    {.id = ID_KEY_NEXT, .keys = "K",
     .run = [](C& c) { ChooseTreatment<&PictureTreatment::key>(c, (KeyOf(c) + 1) % kOverlayKeys); },
     .remembered = {.key = "overlay/key", .form = Remembered::Form::Whole, .lo = 0, .hi = kOverlayKeys - 1,
                    .get = KeyOf, .set = SetKey}},
    {.id = ID_PICTURE_INVERT, .text = "色を反転(&V)", .english = "In&vert colours", .keys = "I",
     .main = {Popup::View, 34},
     .checked = [](const C& c) { return c.Stage().m_treatment.invert; },
     .run = [](C& c) { ChooseTreatment<&PictureTreatment::invert>(c, !c.Stage().m_treatment.invert); },
     .remembered = {.key = "overlay/invert", .form = Remembered::Form::Flag,
                    .get = [](const C& c) { return int{c.Stage().m_treatment.invert}; },
                    .set = [](C& c, int on) { c.Stage().m_treatment.invert = on != 0; }}},
    {.id = ID_PICTURE_GREY, .text = "グレー表示(&Y)", .english = "Gre&y", .keys = "Shift+L",
     .main = {Popup::View, 31},
     .checked = [](const C& c) { return c.Stage().m_treatment.look == PictureLookGrey; },
     .run = [](C& c) { c.PictureLook(PictureLookGrey); }},
    {.id = ID_LINE_ART_COLOUR, .text = "線画の色(&K)", .english = "Line art colour (&K)",
     .main = {Popup::View, 32},
     .run = [](C& c) { c.NextLineArtColour(); },
     .remembered = {.key = "lineart/colour", .form = Remembered::Form::Whole, .lo = 0, .hi = kLineArtColours - 1,
                    .get = [](const C& c) { return int{c.Stage().m_treatment.lineArtColour}; },
                    .set = [](C& c, int colour) { c.Stage().m_treatment.lineArtColour = colour; }}},
    {.id = ID_LINE_ART_WIDTH, .text = "線画の太さ(&H)", .english = "Line art t&hickness", .main = {Popup::View, 33},
     .run = [](C& c) {
         PictureTreatment t = c.Stage().m_treatment;
         t.lineArtWidth = (t.lineArtWidth + 1) % (kLineArtWidthMax + 1);
         t.look = PictureLookLineArt;
         c.ChangeTreatment(t);
     },
     .remembered = {.key = "lineart/width", .form = Remembered::Form::Whole, .lo = 0, .hi = kLineArtWidthMax,
                    .get = [](const C& c) { return int{c.Stage().m_treatment.lineArtWidth}; },
                    .set = [](C& c, int width) { c.Stage().m_treatment.lineArtWidth = width; }}},
    {.id = ID_VIEW_PERSPECTIVE, .text = "遠近補正(&P)", .english = "&Perspective fit", .keys = "P",
     .main = {Popup::View, 40}, .context = 5,
     .checked = [](const C& c) { return c.Stage().m_gesture.fitting; },
     .run = [](C& c) { c.ToggleFitting(); }},
    {.id = ID_PERSPECTIVE_CLEAR, .text = "遠近補正の解除(&W)", .english = "Remove perspective fit (&W)",
     .main = {Popup::View, 41}, .context = 6,
     .run = [](C& c) { c.ClearFit(); }},
    {.id = ID_HANDLES_EMPHASIS, .text = "ハンドルを強調(&E)", .english = "&Emphasised handles", .keys = "E",
     .main = {Popup::View, 42}, .context = 22,
     .checked = [](const C& c) { return c.Stage().m_view.handlesEmphasised; },
     .run = [](C& c) { c.ToggleHandlesEmphasis(); },
     .remembered = {.key = "view/emphasisedHandles", .form = Remembered::Form::Flag,
                    .get = [](const C& c) { return int{c.Stage().m_view.handlesEmphasised}; },
                    .set = [](C& c, int on) { c.Stage().m_view.handlesEmphasised = on != 0; }}},
    // The second keys are the standard ones of the insert key.
    {.id = ID_EDIT_COPY, .text = "コピー(&C)", .english = "&Copy", .keys = "Ctrl+C; Ctrl+Ins",
     .main = {Popup::Edit, 10},
     .run = [](C& c) { c.Shell().CopyView(); }},
    {.id = ID_EDIT_PASTE, .text = "貼り付け(&P)", .english = "&Paste", .keys = "Ctrl+V; Shift+Ins",
     .main = {Popup::Edit, 11},
     .run = [](C& c) { c.Shell().PastePicture(); }},
    // Escape leaves the camera look; in the framed window it does nothing.
    {.id = ID_LEAVE_CAMERA_LOOK, .keys = "Esc",
     .run = [](C& c) {
         if (c.Shell().InCameraLook()) c.Shell().SetCameraLook(false);
     }},
    {.id = kCameraTargetMenu, .main = {Popup::File, 42}},
    {.id = kDeviceMenu, .main = {Popup::Input, 30}, .context = 12},
    {.id = kFormatMenu, .main = {Popup::Input, 31}, .context = 13},
};
// clang-format on

}  // namespace command_table
