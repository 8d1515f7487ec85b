// Recording through the frame: the key and the menus, the red mark and the
// title, the file named when it ends, refusals before anything starts, and
// the file completed when the camera or the program ends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>

#include <gst/gst.h>

#include "FrameFixture.h"
#include "output/CleanOutput.h"
#include "support/CameraTestUtil.h"
#include "support/VideoFileTestUtil.h"

namespace {

class RecordingFrame : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        // A still, smooth pattern: every frame of the file shows the same picture.
        frame->Camera().source = ElementSource([] {
            GError* err = nullptr;
            GstElement* bin = gst_parse_bin_from_description(
                "videotestsrc is-live=true pattern=gradient ! capsfilter "
                "caps=video/x-raw,width=320,height=240,framerate=30/1",
                TRUE, &err);
            g_clear_error(&err);
            return bin;
        });
        bool answered = false;
        const QMetaObject::Connection c = QObject::connect(frame.get(), &CMainFrame::cameraAnswered,
                                                           [&answered] { answered = true; });
        frame->OnCommand(ID_CAMERA_START);
        const bool started = QTest::qWaitFor([&] { return answered && !stage.m_frames.IsNull(); }, 60000);
        QObject::disconnect(c);
        ASSERT_TRUE(started);
        // Back to the framed window, whose title the tests read.
        if (frame->InCameraLook()) frame->OnCommand(ID_CAMERA_LOOK);
        QApplication::processEvents();
        OpenPicture();
        dialogs.folders.push_back(videos.string());
        frame->OnCommand(ID_RECORD_FOLDER);
    }
    // Records until the file holds `frames` frames (the bound only keeps a
    // broken recording from holding the test for good).
    void RecordFrames(uint64_t frames) {
        ASSERT_TRUE(frame->Outputs().Recording());
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame->Outputs().RecordedFrames() >= frames; }, 60000));
    }
    const QLabel* Mark() const { return view->findChild<QLabel*>(QStringLiteral("recordingMark")); }
    std::vector<std::filesystem::path> Files() const {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(videos)) files.push_back(e.path());
        return files;
    }

    TempFolder folder{"recording_frame"};
    std::filesystem::path videos = folder.path / "videos";
};

TEST_F(RecordingFrame, TheKeyRecordsTheCleanPictureAndEndsWithTheFileNamed) {
    frame->setWindowState(Qt::WindowNoState);
    Key(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(frame->Outputs().Recording());
    EXPECT_EQ(frame->windowTitle(), U("録画中 - Mirasoku"));
    EXPECT_TRUE(frame->CommandAction(ID_RECORD)->isChecked());
    ASSERT_NE(Mark(), nullptr);
    EXPECT_TRUE(Mark()->isVisible());
    EXPECT_TRUE(Mark()->text().contains(QStringLiteral("00:0")));
    // The handles show now: the file never carries them.
    view->PostShowHandles();
    QApplication::processEvents();
    RecordFrames(10);
    CImage clean;
    ASSERT_TRUE(ComposeCleanOutput(stage, OutputSize::Camera, clean));

    Key(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(frame->Outputs().Recording());
    EXPECT_EQ(Mark(), nullptr);
    EXPECT_EQ(frame->windowTitle().indexOf(U("録画中")), -1);
    const std::vector<std::filesystem::path> files = Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".mp4");
    EXPECT_EQ(files[0].stem().string().size(), 14u);  // named after the start, as snapshots are
    ASSERT_NE(frame->NoticeLine(), nullptr);
    EXPECT_EQ(frame->NoticeLine()->text(), U("録画を保存しました: ") + QString::fromStdString(files[0].string()));

    const std::vector<DecodedFrame> decoded = DecodeFile(files[0]);
    ASSERT_GE(decoded.size(), 10u);
    EXPECT_EQ(decoded.back().width, 320);
    EXPECT_EQ(decoded.back().height, 240);
    EXPECT_GE(Psnr(decoded.back(), clean), 38.0);
}

TEST_F(RecordingFrame, ATimeLapseStampsItsFramesAThirtiethOfASecondApart) {
    frame->OnCommand(ID_TIME_LAPSE_1);
    frame->OnCommand(ID_RECORD);
    RecordFrames(3);
    frame->OnCommand(ID_RECORD);
    const std::vector<DecodedFrame> decoded = DecodeFile(Files().at(0));
    ASSERT_GE(decoded.size(), 3u);
    for (size_t i = 0; i < decoded.size(); ++i) {
        EXPECT_NEAR(double(decoded[i].ptsNs - decoded[0].ptsNs), double(i) * 1e9 / 30, 1e6) << i;
    }
}

TEST_F(RecordingFrame, AFolderThatCannotBeWrittenIsRefusedBeforeAnythingStarts) {
    // A folder below a plain file cannot be made, also for root.
    std::ofstream(folder.path / "file") << "x";
    dialogs.folders.push_back((folder.path / "file" / "videos").string());
    frame->OnCommand(ID_RECORD_FOLDER);
    dialogs.boxes.clear();
    frame->OnCommand(ID_RECORD);
    EXPECT_FALSE(frame->Outputs().Recording());
    EXPECT_FALSE(frame->CommandAction(ID_RECORD)->isChecked());
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].rfind("Error: 録画を始められません\n", 0), 0u) << dialogs.boxes[0];
    EXPECT_NE(dialogs.boxes[0].find((folder.path / "file").string()), std::string::npos) << dialogs.boxes[0];
    EXPECT_EQ(frame->windowTitle().indexOf(U("録画中")), -1);
}

TEST_F(RecordingFrame, EndingTheCameraOrTheProgramCompletesTheFile) {
    frame->OnCommand(ID_RECORD);
    RecordFrames(5);
    // F5 starts the camera anew: the recording it fed ends.
    frame->OnCommand(ID_CAMERA_START);
    EXPECT_FALSE(frame->Outputs().Recording());
    ASSERT_EQ(Files().size(), 1u);
    EXPECT_GE(DecodeFile(Files()[0]).size(), 5u);

    QTest::qWait(1100);  // the next file's name is the next second's
    frame->OnCommand(ID_RECORD);
    RecordFrames(5);
    frame->close();  // what the quit command and a quit signal do
    frame.reset();
    ASSERT_EQ(Files().size(), 2u);
    for (const auto& file : Files()) {
        std::string error;
        EXPECT_GE(DecodeFile(file, &error).size(), 5u) << file;
        EXPECT_EQ(error, "") << file;
    }
}

// A hidden or minimised window paints nothing; its recording goes on from
// the camera's frames.
TEST_F(RecordingFrame, AWindowThatDoesNotPaintStillRecords) {
    frame->OnCommand(ID_RECORD);
    RecordFrames(3);
    frame->hide();
    QApplication::processEvents();
    const uint64_t before = frame->Outputs().RecordedFrames();
    RecordFrames(before + 10);
    frame->OnCommand(ID_RECORD);
    EXPECT_GE(DecodeFile(Files().at(0)).size(), before + 10);
}

TEST_F(RecordingFrame, TheCleanOutputOptionSavesThePictureWithoutHandles) {
    view->PostShowHandles();
    QApplication::processEvents();
    frame->OnCommand(ID_SNAPSHOT_CLEAN);
    CImage clean;
    ASSERT_TRUE(ComposeCleanOutput(stage, OutputSize::Camera, clean));
    dialogs.answers.push_back((folder.path / "clean.png").string());
    frame->OnCommand(ID_SNAPSHOT_SAVE);
    ASSERT_TRUE(WaitForSaves(*frame));
    const QImage saved((folder.path / "clean.png").c_str());
    ASSERT_EQ(saved.size(), QSize(320, 240));  // the camera frame's size, not the view's
    for (int y = 0; y < 240; y += 7) {
        for (int x = 0; x < 320; x += 7) {
            const uint8_t* p = clean.GetBits() + ptrdiff_t{y} * clean.GetPitch() + x * 4;
            ASSERT_EQ(saved.pixel(x, y) & 0xFFFFFF, uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]) << x << "," << y;
        }
    }
}

}  // namespace
