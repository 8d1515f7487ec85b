// The camera picture kept in its proportions in the window: a fit made on a
// rectangle of the camera picture stays on it through a resize and both
// looks, black bars show where the picture is not, and the clipboard and
// the snapshot give what the view shows.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QLabel>
#include <QGuiApplication>

#include <cmath>
#include <cstring>
#include <vector>

#include "FrameFixture.h"
#include "overlay/CornerFit.h"
#include "support/FrameTestUtil.h"
#include "support/ImageTestUtil.h"
#include "view/Composite.h"

namespace {

class KeptProportions : public FrameFixture {
protected:
    static constexpr int kFrameW = 640, kFrameH = 360;
    static constexpr uint8_t kGrey = 90;
    // The rectangle drawn on the camera picture, frame pixels: its corners
    // top-left, top-right, bottom-right, bottom-left.
    static constexpr double kRectX[4] = {200, 440, 440, 200};
    static constexpr double kRectY[4] = {100, 100, 260, 260};

    // A grey camera picture with the white rectangle, at one scale in the view.
    void ShowCamera() {
        ASSERT_TRUE(stage.m_frames.Create(kFrameW, kFrameH));
        PublishFrame(stage.m_frames, [](CImage& f) {
            std::memset(f.GetStorage(), kGrey, size_t(f.GetStorageSize()));
            for (int y = 100; y < 260; ++y) std::memset(Px(f, 200, y), 255, 240 * 3);
        });
        frame->OnCommand(ID_KEEP_PROPORTIONS);
        ASSERT_TRUE(stage.m_view.keepProportions);
        view->Rescale();
    }
    // The picture zoomed to the rectangle's height, centred on it, and its
    // corners fitted onto the rectangle's.
    void FitOnTheRectangle() {
        stage.m_fZoom = 160.0f / 71.0f * float(stage.m_fScaleY);
        ASSERT_TRUE(frame->RebuildOverlay());
        const ClientPoint centre{int(std::lround(ClientXOf(stage, 320))), int(std::lround(ClientYOf(stage, 180)))};
        PlaceCentreAt(stage, centre);
        double px[4], py[4];
        for (int i = 0; i < 4; ++i) {
            CanvasToLayout(stage, ClientXOf(stage, kRectX[i]) - stage.m_nOverlayX,
                           ClientYOf(stage, kRectY[i]) - stage.m_nOverlayY, px[i], py[i]);
        }
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(MoveFitCorner(stage, i, px[i], py[i])) << i;
        ASSERT_TRUE(frame->RebuildOverlay());
        PlaceCentreAt(stage, centre);
    }
    // Each fitted corner within 2 view pixels of the rectangle's corner.
    void ExpectFitOnTheRectangle(const char* when) {
        double x[4], y[4];
        ASSERT_TRUE(FitCornersOnCanvas(stage, x, y));
        for (int i = 0; i < 4; ++i) {
            const double dx = stage.m_nOverlayX + x[i] - ClientXOf(stage, kRectX[i]);
            const double dy = stage.m_nOverlayY + y[i] - ClientYOf(stage, kRectY[i]);
            EXPECT_LE(std::hypot(dx, dy), 2.0) << when << ", corner " << i;
        }
    }
    // Black outside the picture's rectangle, the camera's grey just inside
    // its edges (away from the overlay), and the picture at one scale.
    void ExpectBars(const char* when) {
        const QSize client = view->ClientSize();
        const RECT r = CameraPictureRect(true, client.width(), client.height(), kFrameW, kFrameH);
        EXPECT_EQ(stage.m_view.pictureLeft, r.left) << when;
        EXPECT_EQ(stage.m_view.pictureTop, r.top) << when;
        EXPECT_NEAR(stage.m_fScaleX, stage.m_fScaleY, 0.01) << when;
        EXPECT_TRUE(r.left > 0 || r.top > 0) << when << ": a view of another shape than the camera's";
        const QImage shown = Screen();
        ASSERT_EQ(shown.size(), client);
        const int midX = (r.left + r.right) / 2, midY = (r.top + r.bottom) / 2;
        const QRgb grey = qRgb(kGrey, kGrey, kGrey), black = qRgb(0, 0, 0);
        std::vector<QPoint> bars, edges{{r.left, r.top + 2}, {r.right - 1, r.bottom - 3}};
        if (r.left > 0) bars = {{0, midY}, {r.left - 1, midY}, {r.right, r.top}, {client.width() - 1, midY}};
        if (r.top > 0) bars = {{midX, 0}, {midX, r.top - 1}, {r.left, r.bottom}, {midX, client.height() - 1}};
        for (const QPoint p : bars) EXPECT_EQ(shown.pixel(p), black) << when << " bar " << p.x() << "," << p.y();
        for (const QPoint p : edges) EXPECT_EQ(shown.pixel(p), grey) << when << " edge " << p.x() << "," << p.y();
    }
    // Waits until the view has taken a new size.
    void WaitForViewSize(QSize before) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->size() != before; }, 5000));
        QApplication::processEvents();
    }
};

TEST_F(KeptProportions, AFitStaysOnThePictureThroughAResizeAndBothLooks) {
    OpenPicture();
    ShowCamera();
    FitOnTheRectangle();
    ExpectFitOnTheRectangle("fitted");
    ExpectBars("framed");

    QSize before = view->size();
    frame->resize(900, 500);
    WaitForViewSize(before);
    ExpectFitOnTheRectangle("resized");
    ExpectBars("resized");

    before = view->size();
    frame->OnCommand(ID_CAMERA_LOOK);
    ASSERT_TRUE(frame->InCameraLook());
    WaitForViewSize(before);
    ExpectFitOnTheRectangle("camera look");
    ExpectBars("camera look");

    before = view->size();
    frame->OnCommand(ID_CAMERA_LOOK);
    WaitForViewSize(before);
    ExpectFitOnTheRectangle("framed again");
    ExpectBars("framed again");

    // The clipboard and the snapshot: the view as it shows, bars included.
    stage.m_bHandles = false;
    // The lines over the view (the opacity line after the zoom followed the
    // scale) are never part of what it shows.
    for (QLabel* line : view->findChildren<QLabel*>()) line->hide();
    const QImage shown = Screen();
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), shown);
    dialogs.answers.push_back(Path("snap.png").toStdString());
    Key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(WaitForSaves(*frame));
    EXPECT_EQ(QImage(Path("snap.png")).convertToFormat(QImage::Format_RGB32), shown);
    EXPECT_EQ(dialogs.boxes, std::vector<std::string>{"保存しました"});

    // Stretched again: the picture fills the view, the overlay stays
    // centred on the rectangle.
    frame->OnCommand(ID_KEEP_PROPORTIONS);
    EXPECT_FALSE(stage.m_view.keepProportions);
    EXPECT_FALSE(frame->CommandAction(ID_KEEP_PROPORTIONS)->isChecked());
    EXPECT_EQ(stage.m_view.pictureLeft, 0);
    EXPECT_EQ(stage.m_view.pictureTop, 0);
    const ClientPoint c = CentreOf(stage);
    EXPECT_NEAR(FrameXOf(stage, c.x), 320, 1.0);
    EXPECT_NEAR(FrameYOf(stage, c.y), 180, 1.0);
    EXPECT_EQ(Screen().pixel(0, view->ClientSize().height() / 2), qRgb(kGrey, kGrey, kGrey));
}

}  // namespace
