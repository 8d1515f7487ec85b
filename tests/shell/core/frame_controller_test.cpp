// The main frame's controller without a window: the grid and look cycles
// through the command table's handlers and check marks, reset with the fit
// remembered for a file opened again, the fit the settings keep, and the
// busy title's course.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "overlay/PictureFiles.h"
#include "shell/Commands.h"
#include "shell/FrameController.h"
#include "support/ImageTestUtil.h"
#include "support/ScriptedDialogs.h"
#include "support/TestState.h"

namespace {

// The window's side: its state set by the test, the calls recorded by name.
class FakeShell : public IFrameShell {
public:
    void StartCamera() override { calls.push_back("StartCamera"); }
    void ChoosePicture() override { calls.push_back("ChoosePicture"); }
    void SaveSnapshot() override { calls.push_back("SaveSnapshot"); }
    void ShowAbout() override { calls.push_back("ShowAbout"); }
    void Close() override { calls.push_back("Close"); }
    void CopyView() override { calls.push_back("CopyView"); }
    void PastePicture() override { calls.push_back("PastePicture"); }
    bool InCameraLook() const override { return cameraLook; }
    void SetCameraLook(bool on) override {
        calls.push_back(on ? "EnterCameraLook" : "LeaveCameraLook");
        cameraLook = on;
    }
    bool Locked() const override { return locked; }
    void SetLocked(bool on) override { locked = on; }
    void TellLocked() override { calls.push_back("TellLocked"); }
    void PostRelease() override { calls.push_back("PostRelease"); }
    void PostShowHandles() override { calls.push_back("PostShowHandles"); }
    void InvalidateView() override { calls.push_back("InvalidateView"); }
    void RepaintView() override { calls.push_back("RepaintView"); }
    void UpdateTitle() override { calls.push_back("UpdateTitle"); }
    void UpdateChecks() override {}
    bool DecodePending() const override { return decoding; }
    bool BuildPending() const override { return building; }
    OverlayBuildWorker* BuildWorker() override { return nullptr; }
    void FitToView() override {}
    void ShowHint(const char* text) override { hints.emplace_back(text); }
    std::vector<std::string> hints;
    void StartBusyTimer() override {
        calls.push_back("StartBusyTimer");
        timer = true;
    }
    void StopBusyTimer() override { timer = false; }
    bool BusyTimerActive() const override { return timer; }
    bool Recording() const override { return recording; }
    void ToggleRecording() override { recording = !recording; }
    bool CameraOut() const override { return cameraOut; }
    void ToggleCameraOut() override { cameraOut = !cameraOut; }
    void ChooseRecordingFolder() override { calls.push_back("ChooseRecordingFolder"); }
    bool recording = false, cameraOut = false;

    std::vector<std::string> calls;
    bool cameraLook = false, locked = false, decoding = false, building = false, timer = false;
};

class Controller : public ::testing::Test {
protected:
    bool Checked(int id) const { return FindCommand(id)->checked(controller); }
    void GivePicture(int w = 100, int h = 80) { ASSERT_TRUE(stage.m_imgPicture.Create(w, h, 24)); }
    // A file of `bytes` bytes in a folder of the test's own.
    std::string FileOf(const char* name, int bytes) {
        std::filesystem::create_directories(m_dir);
        const std::string path = (m_dir / name).string();
        std::ofstream(path, std::ios::binary) << std::string(static_cast<size_t>(bytes), 'x');
        return path;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    TestAllocator allocator;  // outlives the stage's images
    OverlayStage stage;
    FakeShell shell;
    ScriptedDialogs dialogs;
    FrameController controller{stage, shell, dialogs};
    std::filesystem::path m_dir = std::filesystem::temp_directory_path() /
                                  ("mirasoku-controller-" + std::to_string(::getpid()));
};

TEST_F(Controller, GridShowsAndHidesAndShiftGStepsItsSpacingRound) {
    GivePicture();
    struct Step {
        int command;
        bool grid;
        int divisions;
    };
    const Step steps[] = {
        {ID_VIEW_GRID_SPACING, true, 8}, {ID_VIEW_GRID_SPACING, true, 16}, {ID_VIEW_GRID_SPACING, true, 4},
        {ID_VIEW_GRID, false, 4},        {ID_VIEW_GRID_SPACING, true, 8},  {ID_VIEW_GRID, false, 8},
        {ID_VIEW_GRID, true, 8},
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(controller.Run(s.command));
        EXPECT_EQ(stage.m_treatment.grid, s.grid);
        EXPECT_EQ(stage.m_treatment.gridDivisions, s.divisions);
        EXPECT_EQ(Checked(ID_VIEW_GRID), s.grid);
        EXPECT_FALSE(stage.m_imgOverlay.IsNull()) << "built again";
    }
    // A spacing from elsewhere than the cycle goes back to its start.
    stage.m_treatment.gridDivisions = 5;
    controller.Run(ID_VIEW_GRID_SPACING);
    EXPECT_EQ(stage.m_treatment.gridDivisions, 4);
}

// The width step shows line art and goes round one picture pixel, then 1, 2
// and 3 view pixels; the drawn widths make an overlay of other pixels.
TEST_F(Controller, TheLineArtWidthStepsRoundAndShowsLineArt) {
    GivePicture();
    for (int y = 20; y < 60; ++y) {  // a white box on black: its outline is the line art
        for (int x = 20; x < 80; ++x) std::fill_n(Px(stage.m_imgPicture, x, y), 3, uint8_t{255});
    }
    std::vector<std::vector<uint8_t>> overlays;
    for (int expected : {1, 2, 3, 0, 1}) {
        ASSERT_TRUE(controller.Run(ID_LINE_ART_WIDTH));
        EXPECT_EQ(stage.m_treatment.lineArtWidth, expected);
        EXPECT_EQ(stage.m_treatment.look, PictureLookLineArt);
        const CImage& o = stage.m_imgOverlay;
        ASSERT_FALSE(o.IsNull());
        overlays.emplace_back(o.GetStorage(), o.GetStorage() + o.GetStorageSize());
    }
    EXPECT_NE(overlays[0], overlays[3]) << "a width in view pixels is drawn, not scaled";
    EXPECT_EQ(overlays[0], overlays[4]);
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(Controller, LooksSwitchOnAndBackAndTheColourStepShowsLineArt) {
    GivePicture();
    struct Step {
        int command;
        int32_t look;
        int32_t colour;
    };
    const Step steps[] = {
        {ID_PICTURE_LINE_ART, PictureLookLineArt, 0}, {ID_PICTURE_LINE_ART, PictureLookColour, 0},
        {ID_PICTURE_GREY, PictureLookGrey, 0},        {ID_PICTURE_LINE_ART, PictureLookLineArt, 0},
        {ID_PICTURE_GREY, PictureLookGrey, 0},        {ID_LINE_ART_COLOUR, PictureLookLineArt, 1},
        {ID_LINE_ART_COLOUR, PictureLookLineArt, 2},  {ID_LINE_ART_COLOUR, PictureLookLineArt, 3},
        {ID_LINE_ART_COLOUR, PictureLookLineArt, 0},  {ID_PICTURE_LINE_ART, PictureLookColour, 0},
    };
    for (const Step& s : steps) {
        controller.Run(s.command);
        EXPECT_EQ(stage.m_treatment.look, s.look);
        EXPECT_EQ(stage.m_treatment.lineArtColour, s.colour);
        EXPECT_EQ(Checked(ID_PICTURE_LINE_ART), s.look == PictureLookLineArt);
        EXPECT_EQ(Checked(ID_PICTURE_GREY), s.look == PictureLookGrey);
    }
    EXPECT_TRUE(dialogs.boxes.empty());
}

// Every command that changes the picture's treatment: a build that fails
// leaves the whole treatment as it was, with the build's box.
TEST_F(Controller, ATreatmentWhoseBuildFailsIsTakenBackWithItsBox) {
    stage.SetImageAllocator(&allocator);
    GivePicture();
    for (int id :
         {ID_PICTURE_MIRROR, ID_PICTURE_FLIP, ID_PICTURE_INVERT, ID_KEY_NEXT, ID_KEY_WHITE, ID_LINE_ART_WIDTH}) {
        SCOPED_TRACE(id);
        dialogs.boxes.clear();
        const PictureTreatment before = stage.m_treatment;
        allocator.FailCreationAfter(0);
        controller.Run(id);
        EXPECT_EQ(stage.m_treatment, before);
        EXPECT_EQ(dialogs.boxes.size(), 1u) << "the build's box";
        allocator.FailCreationAfter(-1);
        controller.Run(id);
        EXPECT_NE(stage.m_treatment, before);
    }
}

// A fit made for a file comes back with the first reset after the same file
// (path and size) is opened again, and only then.
TEST_F(Controller, ResetAppliesTheFitOfAFileOpenedAgainOnce) {
    GivePicture(100, 80);
    const CornerFit fit{true, {5, 95, 100, 0}, {0, 5, 80, 75}};
    const std::string path = FileOf("a.png", 120);
    struct Case {
        const char* name;
        std::string lastPath;
        int64_t lastSize;
        CornerFit lastFit;
        bool applied;
    };
    const CornerFit fold{true, {0, 100, 0, 100}, {0, 0, 80, 80}};
    const Case cases[] = {
        {"same file", path, 120, fit, true},
        {"another size", path, 121, fit, false},
        {"another file", FileOf("b.png", 120), 120, fit, false},
        {"a fit the picture refuses", path, 120, fold, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameController fresh(stage, shell, dialogs);  // as the settings left it
        fresh.SetLastFit({c.lastPath, c.lastSize, c.lastFit});
        stage.m_treatment.fit = CornerFit{};
        fresh.PictureLoaded(path);
        stage.m_fZoom = 2.0f;
        stage.m_fAngle = 1.0f;
        stage.m_nOverlayX = 30;
        stage.m_nOverlayY = -4;
        fresh.Run(ID_PARAMETER_RESET);
        EXPECT_EQ(stage.m_treatment.fit.active, c.applied);
        if (c.applied) {
            EXPECT_EQ(stage.m_treatment.fit.x[1], 95);
            EXPECT_EQ(stage.m_treatment.fit.y[3], 75);
        }
        EXPECT_EQ(stage.m_fZoom, 1.0f);
        EXPECT_EQ(stage.m_fAngle, 0.0f);
        EXPECT_EQ(stage.m_nOverlayX, 0);
        EXPECT_EQ(stage.m_nOverlayY, 0);
        EXPECT_FALSE(stage.m_imgOverlay.IsNull());
        fresh.Run(ID_PARAMETER_RESET);
        EXPECT_FALSE(stage.m_treatment.fit.active) << "the second reset starts from the rectangle";
    }
    EXPECT_TRUE(dialogs.boxes.empty());
}

// Locked, the user's reset is refused with the lock told; the reset that
// places a freshly loaded picture still runs.
TEST_F(Controller, ALockedOverlayIsResetOnlyForANewPicture) {
    GivePicture();
    shell.locked = true;
    controller.PictureLoaded("");
    stage.m_fZoom = 2.0f;
    ASSERT_TRUE(controller.Run(ID_PARAMETER_RESET));
    EXPECT_EQ(stage.m_fZoom, 1.0f) << "the new picture's reset";
    stage.m_fZoom = 2.0f;
    stage.m_nOverlayX = 30;
    shell.calls.clear();
    ASSERT_TRUE(controller.Run(ID_PARAMETER_RESET));
    EXPECT_EQ(stage.m_fZoom, 2.0f);
    EXPECT_EQ(stage.m_nOverlayX, 30);
    EXPECT_EQ(shell.calls, std::vector<std::string>{"TellLocked"});
    shell.locked = false;
    ASSERT_TRUE(controller.Run(ID_PARAMETER_RESET));
    EXPECT_EQ(stage.m_fZoom, 1.0f);
    EXPECT_EQ(stage.m_nOverlayX, 0);
}

TEST_F(Controller, TheRememberedFitIsTheShownPicturesWhileItHasOne) {
    GivePicture(100, 80);
    const CornerFit fit{true, {5, 95, 100, 0}, {0, 5, 80, 75}};
    const std::string a = FileOf("a.png", 120), b = FileOf("b.png", 7);
    controller.SetLastFit({a, 120, fit});
    EXPECT_EQ(controller.FitToRemember().path, a) << "no picture file yet";

    controller.PictureLoaded(b);  // another file: the last fit stays
    EXPECT_EQ(controller.FitToRemember().path, a);
    stage.m_treatment.fit = fit;  // a fit made for b
    EXPECT_EQ(controller.FitToRemember().path, b);
    EXPECT_EQ(controller.FitToRemember().size, 7);

    controller.PictureLoaded(a);  // b's fit is now the last one, and a has none
    stage.m_treatment.fit = CornerFit{};
    EXPECT_EQ(controller.FitToRemember().path, b);
    controller.SetLastFit({a, 120, fit});
    EXPECT_TRUE(controller.FitToRemember().path.empty()) << "the shown file's fit was removed";

    controller.PictureLoaded(std::string());  // a pasted picture has no file
    EXPECT_TRUE(controller.FitToRemember().path.empty());
}

TEST_F(Controller, TheTitleTellsOfWorkOnlyAfterItsTimerAndUntilAllIsDone) {
    EXPECT_FALSE(controller.Busy());
    controller.NoteWork();
    EXPECT_TRUE(shell.calls.empty()) << "nothing under way";

    shell.decoding = true;
    controller.NoteWork();
    controller.SaveQueued();  // the timer runs already
    EXPECT_EQ(shell.calls, std::vector<std::string>{"StartBusyTimer"});
    controller.OnBusyTimer();
    EXPECT_TRUE(controller.BusyTitle());
    shell.decoding = false;
    controller.NoteWork();  // the save is still under way
    EXPECT_TRUE(controller.BusyTitle());
    shell.building = true;
    controller.SaveWritten();
    EXPECT_TRUE(controller.Busy());
    shell.building = false;
    shell.calls.clear();
    controller.NoteWork();
    EXPECT_FALSE(controller.BusyTitle());
    EXPECT_FALSE(shell.timer);
    EXPECT_EQ(shell.calls, std::vector<std::string>{"UpdateTitle"});
    // A timer that fires after the work ended changes nothing.
    controller.OnBusyTimer();
    EXPECT_FALSE(controller.BusyTitle());
}

TEST_F(Controller, AnOpenWaitingForItsBuildShowsItsHandlesOrItsBoxOnce) {
    for (const bool built : {true, false}) {
        SCOPED_TRACE(built);
        shell.calls.clear();
        dialogs.boxes.clear();
        shell.building = true;
        controller.PictureOpened();
        shell.building = false;
        controller.OverlayBuilt(built);
        const bool handles = std::ranges::count(shell.calls, std::string("PostShowHandles")) == 1;
        EXPECT_EQ(handles, built);
        EXPECT_EQ(dialogs.boxes.size(), built ? 0u : 1u);
        // A later build (a gesture's) was no open's.
        controller.OverlayBuilt(false);
        EXPECT_EQ(dialogs.boxes.size(), built ? 0u : 1u);
    }
}

// The commands the window carries out reach it through the table.
TEST_F(Controller, TheWindowsCommandsGoToTheShell) {
    const std::pair<int, const char*> cases[] = {
        {ID_CAMERA_START, "StartCamera"},
        {ID_PICTURE_OPEN, "ChoosePicture"},
        {ID_SNAPSHOT_SAVE, "SaveSnapshot"},
        {ID_APP_ABOUT, "ShowAbout"},
        {ID_APP_EXIT, "Close"},
        {ID_EDIT_COPY, "CopyView"},
        {ID_EDIT_PASTE, "PastePicture"},
        {ID_TRACKING_TOGGLE, "PostRelease"},
    };
    for (const auto& [id, call] : cases) {
        shell.calls.clear();
        EXPECT_TRUE(controller.Run(id));
        ASSERT_FALSE(shell.calls.empty()) << call;
        EXPECT_EQ(shell.calls.front(), call);
    }
    // Escape leaves the camera look and does nothing in the framed window.
    shell.calls.clear();
    controller.Run(ID_LEAVE_CAMERA_LOOK);
    controller.Run(ID_CAMERA_LOOK);
    EXPECT_TRUE(Checked(ID_CAMERA_LOOK));
    controller.Run(ID_LEAVE_CAMERA_LOOK);
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"EnterCameraLook", "LeaveCameraLook"}));
    EXPECT_FALSE(controller.Run(12345));
    EXPECT_FALSE(controller.Run(kDeviceMenu));
}

}  // namespace
