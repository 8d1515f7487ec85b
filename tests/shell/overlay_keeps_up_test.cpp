// The overlay keeps up with the view: it stays on its spot of the camera
// picture when the view changes size, and a picture of many megapixels is
// decoded and built while the window answers.
#include <atomic>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "FrameFixture.h"
#include "overlay/BuildOverlay.h"
#include "overlay/OverlayBuildWorker.h"
#include "support/FrameTestUtil.h"
#include "support/TestState.h"

namespace {
class OverlayKeepsUp : public FrameFixture {};
}  // namespace

namespace {

// The overlay stays on its spot of the camera picture when the view changes
// size: its centre on the same frame pixel, its zoom following the scale,
// and back where it was once the size is back.
TEST_F(OverlayKeepsUp, OverlayKeepsItsSpotOnThePictureWhenTheViewChangesSize) {
    ASSERT_TRUE(stage.m_frames.Create(320, 240));
    PublishFrame(stage.m_frames, [](CImage& f) { std::memset(f.GetStorage(), 90, size_t(f.GetStorageSize())); });
    view->OnSize();
    OpenPicture();
    const double spotX = 100, spotY = 80;  // frame pixels
    auto centreOnFrame = [&](double& x, double& y) {
        x = (stage.m_nOverlayX + stage.m_imgOverlay.GetWidth() / 2) / double(stage.m_fScaleX);
        y = (stage.m_nOverlayY + stage.m_imgOverlay.GetHeight() / 2) / double(stage.m_fScaleY);
    };
    stage.m_nOverlayX = int(spotX * stage.m_fScaleX) - 50;
    stage.m_nOverlayY = int(spotY * stage.m_fScaleY) - 50;
    const int x0 = stage.m_nOverlayX, y0 = stage.m_nOverlayY;
    const float scale0 = stage.m_fScaleX, zoom0 = stage.m_fZoom;

    frame->resize(1000, 760);
    QApplication::processEvents();
    ASSERT_NE(stage.m_fScaleX, scale0);
    double x = 0, y = 0;
    centreOnFrame(x, y);
    EXPECT_NEAR(x, spotX, 1.0 / stage.m_fScaleX + 0.5);
    EXPECT_NEAR(y, spotY, 1.0 / stage.m_fScaleY + 0.5);
    EXPECT_GT(stage.m_fZoom, zoom0 * 1.3f);
    EXPECT_GT(stage.m_imgOverlay.GetWidth(), 130);

    frame->resize(640, 480);
    QApplication::processEvents();
    EXPECT_FLOAT_EQ(stage.m_fScaleX, scale0);
    EXPECT_NEAR(stage.m_fZoom, zoom0, 1e-5);
    EXPECT_NEAR(stage.m_nOverlayX, x0, 1);
    EXPECT_NEAR(stage.m_nOverlayY, y0, 1);

    // Without a camera nothing moves.
    stage.m_frames.Destroy();
    const int x1 = stage.m_nOverlayX;
    frame->resize(900, 700);
    QApplication::processEvents();
    EXPECT_EQ(stage.m_nOverlayX, x1);
    EXPECT_NEAR(stage.m_fZoom, zoom0, 1e-5);
}

}  // namespace

namespace {

// A picture of several megapixels is decoded and its overlay built off the
// user-interface thread: the previous overlay stays until the new one is in
// place, at the corner, with its handles; a zoom key on it likewise, the
// centre kept.
TEST_F(OverlayKeepsUp, LargePicturesAreDecodedAndBuiltWhileTheWindowAnswers) {
    OpenPicture();
    QImage big(2600, 2000, QImage::Format_RGB32);
    big.fill(qRgb(200, 120, 40));
    const QString path = Path(QStringLiteral("big.png"));
    ASSERT_TRUE(big.save(path));
    const int side = ComputeOverlayGeometry(2600, 2000, 1.0f).n;

    dialogs.answers.push_back(path.toStdString());
    frame->OnCommand(ID_PICTURE_OPEN);
    EXPECT_TRUE(frame->Busy());
    EXPECT_EQ(stage.m_imgOverlay.GetWidth(), 100);  // the previous one, until the new one is in place
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage.m_imgOverlay.GetWidth() == side; }, 30000));
    EXPECT_EQ(stage.m_imgPicture.GetWidth(), 2600);
    EXPECT_EQ(stage.m_nOverlayX, 0);
    EXPECT_EQ(stage.m_nOverlayY, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->Busy() && stage.m_bHandles; }, 5000));
    EXPECT_TRUE(dialogs.boxes.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->windowTitle() == U("Mirasoku"); }, 5000));

    // The centre in the view: the key zooms about it.
    stage.m_nOverlayX = -1400;
    stage.m_nOverlayY = -1450;
    const int cx = -1400 + side / 2, cy = -1450 + side / 2;
    ASSERT_TRUE(cx >= 0 && cx < view->ClientSize().width() && cy >= 0 && cy < view->ClientSize().height());
    Key(Qt::Key_Minus);
    EXPECT_TRUE(frame->BusyTimer().isActive()) << "a build the view started counts as work";
    const int smaller = ComputeOverlayGeometry(2600, 2000, stage.m_fZoom).n;
    ASSERT_LT(smaller, side);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage.m_imgOverlay.GetWidth() == smaller; }, 30000));
    EXPECT_EQ(stage.m_nOverlayX + smaller / 2, cx);
    EXPECT_EQ(stage.m_nOverlayY + smaller / 2, cy);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->BusyTimer().isActive(); }, 5000));
}

// A zoom the builder refuses off the user-interface thread: its box shows
// when the refusal comes in place, and the zoom goes back. Within a gesture
// that showed its box already, the refusal goes to the log alone.
TEST_F(OverlayKeepsUp, ARefusalBuiltOffThreadShowsItsBoxWhenItComesInPlace) {
    OpenPicture();
    LogCapture log(stage);
    stage.m_imgPicture.Destroy();
    ASSERT_TRUE(stage.m_imgPicture.Create(2600, 2000, 24));
    stage.m_fZoom = 5.0f;  // a side of 16 400: beyond the overlay's bound
    Key(Qt::Key_Plus);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->Builder().Pending(); }, 30000));
    EXPECT_EQ(dialogs.boxes, std::vector<std::string>{"Error: 重ね画像の更新に失敗しました"});
    EXPECT_EQ(stage.m_fZoom, 5.0f);
    EXPECT_EQ(stage.m_imgOverlay.GetWidth(), 100);
    EXPECT_TRUE(log.text.empty());

    dialogs.boxes.clear();
    stage.m_gesture.refused = true;
    stage.m_fZoom = 5.1f;
    ASSERT_EQ(BuildOrRequest(&view->Builder(), stage, ShapeOf(stage)).outcome, BuildOutcome::Pending);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->Builder().Pending(); }, 30000));
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(log.text, "重ね画像の更新に失敗しました");
}

}  // namespace

namespace {

// Codecs whose decoding waits until the test lets it go, and that call every
// picture large.
class HeldCodecs : public QtCodecs {
public:
    bool PictureSize(const std::string&, int& w, int& h) override {
        w = h = 4000;
        return true;
    }
    bool LoadUnlessStopped(const std::string& path, CImage& image, const std::atomic<bool>& stop) override {
        m_release.wait();
        return QtCodecs::LoadUnlessStopped(path, image, stop);
    }
    void Release() {
        if (!std::exchange(m_released, true)) m_go.set_value();
    }

private:
    bool m_released = false;
    std::promise<void> m_go;
    std::shared_future<void> m_release{m_go.get_future().share()};
};

// Work that lasts past half a second says so in the title until it is done;
// the window answers meanwhile.
TEST(SlowWork, TheTitleTellsOfWorkPastHalfASecond) {
    OverlayStage stage;
    ScriptedDialogs dialogs;
    HeldCodecs codecs;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.png"));
    ASSERT_TRUE(HalvesPicture().save(path));
    auto frame = std::make_unique<CMainFrame>(stage, &dialogs, &codecs);
    // Let go before the frame waits for its decoding thread, however the test ends.
    const std::unique_ptr<HeldCodecs, void (*)(HeldCodecs*)> release(&codecs, [](HeldCodecs* c) { c->Release(); });
    frame->show();
    frame->PostOpenPictureFile(path.toStdString());
    QTimer& timer = frame->BusyTimer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return timer.isActive(); }, 10000)) << "the decode started";
    EXPECT_EQ(timer.interval(), 500);
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Mirasoku")) << "not before its time";
    timer.start(0);  // its time runs out now
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->windowTitle() == QStringLiteral("処理中… - Mirasoku"); }, 10000));
    EXPECT_TRUE(stage.m_imgPicture.IsNull());
    codecs.Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->windowTitle() == QStringLiteral("Mirasoku"); }, 10000));
    EXPECT_EQ(stage.m_imgOverlay.GetWidth(), 100);
}

// Codecs that call every picture large but "small*", hold the decode of
// "held*" until the test lets it go, and note which files they were asked
// to decode and whether the held decode was told to stop.
class StopNotingCodecs : public QtCodecs {
public:
    bool PictureSize(const std::string& path, int& w, int& h) override {
        w = h = Named(path, "small") ? 10 : 4000;
        return true;
    }
    bool LoadUnlessStopped(const std::string& path, CImage& image, const std::atomic<bool>& stop) override {
        {
            std::lock_guard lock(m_mutex);
            m_loads.push_back(std::filesystem::path(path).stem().string());
        }
        if (Named(path, "held")) {
            m_started = true;
            m_release.wait();
            m_heldSawStop = stop.load();
        }
        const bool loaded = QtCodecs::LoadUnlessStopped(path, image, stop);
        if (Named(path, "held")) m_heldEnded = true;
        return loaded;
    }
    void Release() {
        if (!std::exchange(m_released, true)) m_go.set_value();
    }
    std::vector<std::string> Loads() {
        std::lock_guard lock(m_mutex);
        return m_loads;
    }
    std::atomic<bool> m_started{false}, m_heldSawStop{false}, m_heldEnded{false};

private:
    static bool Named(const std::string& path, const char* start) {
        return std::filesystem::path(path).stem().string().starts_with(start);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_loads;
    bool m_released = false;
    std::promise<void> m_go;
    std::shared_future<void> m_release{m_go.get_future().share()};
};

// A newer open supersedes a large picture's decode under way: the decode is
// told to stop, an open that waited behind it is never decoded, and only the
// newest picture is put in place, whether it is large or small.
TEST(SlowWork, NewerOpenStopsTheDecodeUnderWayAndDropsTheOneWaiting) {
    for (const bool newestLarge : {true, false}) {
        SCOPED_TRACE(newestLarge ? "large" : "small");
        OverlayStage stage;
        ScriptedDialogs dialogs;
        StopNotingCodecs codecs;
        QTemporaryDir dir;
        const auto write = [&](const char* name, int width) {
            const QString path = dir.filePath(QString::fromLatin1(name));
            QImage picture(width, 30, QImage::Format_RGB32);
            picture.fill(Qt::gray);
            EXPECT_TRUE(picture.save(path));
            return path.toStdString();
        };
        const std::string newest = newestLarge ? write("newest.png", 60) : write("small.png", 50);
        auto frame = std::make_unique<CMainFrame>(stage, &dialogs, &codecs);
        const std::unique_ptr<StopNotingCodecs, void (*)(StopNotingCodecs*)> release(
            &codecs, [](StopNotingCodecs* c) { c->Release(); });
        frame->show();
        frame->OpenPicture(write("held.png", 40));
        ASSERT_TRUE(QTest::qWaitFor([&] { return codecs.m_started.load(); }, 10000));
        frame->OpenPicture(write("waiting.png", 20));
        frame->OpenPicture(newest);
        codecs.Release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return codecs.m_heldEnded && !frame->Busy(); }, 10000));
        QApplication::processEvents();
        EXPECT_TRUE(codecs.m_heldSawStop);
        const std::vector<std::string> decoded{"held", newestLarge ? "newest" : "small"};
        EXPECT_EQ(codecs.Loads(), decoded) << "the waiting open is never decoded";
        EXPECT_EQ(stage.m_imgPicture.GetWidth(), newestLarge ? 60 : 50);
        EXPECT_TRUE(dialogs.boxes.empty());
    }
}

}  // namespace
