#include "shell/Commands.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "capture/OrientedRows.h"
#include "overlay/PictureLook.h"
#include "shell/FrameController.h"

namespace {

using C = FrameController;

// A flag of the camera's orientation, read and set as a remembered choice.
template <uint32_t Flag>
int OrientationFlag(const C& c) {
    return (c.Stage().m_grabCB.m_nOrientation.load() & Flag) != 0;
}
template <uint32_t Flag>
void SetOrientationFlag(C& c, int on) {
    if (on != 0) {
        c.Stage().m_grabCB.m_nOrientation.fetch_or(Flag);
    } else {
        c.Stage().m_grabCB.m_nOrientation.fetch_and(~Flag);
    }
}

const PopupTitle kPopups[] = {
    {Popup::File, "ファイル(&F)", "&File"}, {Popup::Edit, "編集(&E)", "&Edit"},
    {Popup::Input, "入力(&I)", "&Input"},   {Popup::Options, "オプション(&O)", "&Options"},
    {Popup::View, "表示(&V)", "&View"},     {Popup::Help, "ヘルプ(&H)", "&Help"},
};

// One entry a command, its fields in a few lines (kept as written).
// clang-format off
const Command kCommands[] = {
    {.id = ID_SNAPSHOT_SAVE, .text = "画像保存(&S)", .english = "&Save Picture", .keys = "Ctrl+S",
     .main = {Popup::File, 10},
     .run = [](C& c) { c.Shell().SaveSnapshot(); }},
    {.id = ID_APP_EXIT, .text = "アプリケーションの終了(&X)", .english = "E&xit", .keys = "Ctrl+Q",
     .main = {Popup::File, 20},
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
    // The method's setting is kept by its name ("tracking/method"), beside the table.
    {.id = ID_TRACKING_EXACT, .text = "正確(&E)", .english = "&Exact", .keys = "Ctrl+Shift+E",
     .main = {Popup::Options, 11}, .context = 8,
     .checked = [](const C& c) { return c.Stage().m_nTrackingMethod == TrackingExact; }, .exclusive = true,
     .run = [](C& c) { c.SetTrackingMethod(TrackingExact); }},
    {.id = ID_TRACKING_FOLLOW, .text = "追従(&F)", .english = "&Follow", .keys = "Ctrl+Shift+F",
     .main = {Popup::Options, 12}, .context = 9,
     .checked = [](const C& c) { return c.Stage().m_nTrackingMethod == TrackingFollow; }, .exclusive = true,
     .run = [](C& c) { c.SetTrackingMethod(TrackingFollow); }},
    {.id = ID_VIEW_FREEZE, .text = "一時停止(&Z)", .english = "Free&ze", .keys = "Space",
     .main = {Popup::View, 50}, .context = 2,
     .checked = [](const C& c) { return c.Stage().m_frames.Frozen(); },
     .run = [](C& c) { c.ToggleFreeze(); }},
    {.id = ID_PICTURE_MIRROR, .text = "画像の左右反転(&R)", .english = "Mi&rror picture", .keys = "Ctrl+Alt+M",
     .main = {Popup::Input, 21}, .context = 10,
     .checked = [](const C& c) { return c.Stage().m_bPictureMirrored; },
     .run = [](C& c) { c.TurnPicture(c.Stage().m_bPictureMirrored); }},
    {.id = ID_PICTURE_FLIP, .text = "画像の上下反転(&D)", .english = "Flip picture upsi&de down",
     .keys = "Ctrl+Alt+Shift+M", .main = {Popup::Input, 22}, .context = 11,
     .checked = [](const C& c) { return c.Stage().m_bPictureFlipped; },
     .run = [](C& c) { c.TurnPicture(c.Stage().m_bPictureFlipped); }},
    {.id = ID_VIEW_GRID, .text = "グリッド(&G)", .english = "&Grid", .keys = "G",
     .main = {Popup::View, 20}, .context = 3,
     .checked = [](const C& c) { return c.Stage().m_bGrid; },
     .run = [](C& c) { c.Grid(false); }},
    {.id = ID_VIEW_GRID_SPACING, .text = "グリッドの間隔(&I)", .english = "Grid &interval", .keys = "Shift+G",
     .main = {Popup::View, 21},
     .run = [](C& c) { c.Grid(true); },
     .remembered = {.key = "grid/divisions", .form = Remembered::Form::OneOf, .values = {4, 8, 16}, .fallback = 4,
                    .get = [](const C& c) { return int{c.Stage().m_nGridDivisions}; },
                    .set = [](C& c, int d) { c.Stage().m_nGridDivisions = d; }}},
    {.id = ID_PICTURE_LINE_ART, .text = "線画(&N)", .english = "Li&ne art", .keys = "L",
     .main = {Popup::View, 30}, .context = 4,
     .checked = [](const C& c) { return c.Stage().m_nPictureLook == PictureLookLines; },
     .run = [](C& c) { c.PictureLook(PictureLookLines); }},
    {.id = ID_PICTURE_GREY, .text = "グレー表示(&Y)", .english = "Gre&y", .keys = "Shift+L",
     .main = {Popup::View, 31},
     .checked = [](const C& c) { return c.Stage().m_nPictureLook == PictureLookGrey; },
     .run = [](C& c) { c.PictureLook(PictureLookGrey); }},
    {.id = ID_LINE_ART_COLOUR, .text = "線画の色(&K)", .english = "Line art colour (&K)",
     .main = {Popup::View, 32},
     .run = [](C& c) { c.NextLineArtColour(); },
     .remembered = {.key = "lineart/colour", .form = Remembered::Form::Whole, .lo = 0, .hi = kStencilColours - 1,
                    .get = [](const C& c) { return int{c.Stage().m_nStencilColour}; },
                    .set = [](C& c, int colour) { c.Stage().m_nStencilColour = colour; }}},
    {.id = ID_VIEW_PERSPECTIVE, .text = "遠近補正(&P)", .english = "&Perspective fit", .keys = "P",
     .main = {Popup::View, 40}, .context = 5,
     .checked = [](const C& c) { return c.Stage().m_bFitting; },
     .run = [](C& c) { c.ToggleFitting(); }},
    {.id = ID_PERSPECTIVE_CLEAR, .text = "遠近補正の解除(&W)", .english = "Remove perspective fit (&W)",
     .main = {Popup::View, 41}, .context = 6,
     .run = [](C& c) { c.ClearFit(); }},
    {.id = ID_HANDLES_EMPHASIS, .text = "ハンドルを強調(&E)", .english = "&Emphasised handles",
     .main = {Popup::View, 42},
     .checked = [](const C& c) { return c.Stage().m_bHandlesEmphasised; },
     .run = [](C& c) { c.ToggleHandlesEmphasis(); },
     .remembered = {.key = "view/emphasisedHandles", .form = Remembered::Form::Flag,
                    .get = [](const C& c) { return int{c.Stage().m_bHandlesEmphasised}; },
                    .set = [](C& c, int on) { c.Stage().m_bHandlesEmphasised = on != 0; }}},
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
    {.id = kDeviceMenu, .main = {Popup::Input, 30}, .context = 12},
    {.id = kFormatMenu, .main = {Popup::Input, 31}, .context = 13},
};
// clang-format on

}  // namespace

std::span<const PopupTitle> Popups() { return kPopups; }

std::span<const Command> Commands() { return kCommands; }

const Command* FindCommand(int id) {
    const auto it = std::ranges::find(kCommands, id, &Command::id);
    return it == std::end(kCommands) ? nullptr : &*it;
}

namespace {
// A whole number written as the program writes it: no sign but a minus, no
// leading zero, no space.
std::optional<int> WholeOf(std::string_view text) {
    int n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc{} || end != text.data() + text.size() || std::to_string(n) != text) return std::nullopt;
    return n;
}
}  // namespace

std::optional<int> ReadRemembered(const Remembered& r, std::string_view text) {
    switch (r.form) {
        case Remembered::Form::Flag:
            if (text == "true") return 1;
            if (text == "false") return 0;
            return std::nullopt;
        case Remembered::Form::Whole: {
            const std::optional<int> n = WholeOf(text);
            if (!n || *n < r.lo || *n > r.hi) return std::nullopt;
            return n;
        }
        case Remembered::Form::OneOf: {
            const std::optional<int> n = WholeOf(text);
            if (!n || std::ranges::find(r.values, *n) == r.values.end()) return std::nullopt;
            return n;
        }
        case Remembered::Form::None: break;
    }
    return std::nullopt;
}

const char* RememberedExpectation(const Remembered& r) {
    switch (r.form) {
        case Remembered::Form::Flag: return "true or false";
        case Remembered::Form::Whole: return "a whole number in range";
        case Remembered::Form::OneOf: return "one of the values the program writes";
        case Remembered::Form::None: break;
    }
    return "nothing";
}
