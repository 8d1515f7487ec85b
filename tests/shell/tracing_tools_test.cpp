// Tools for tracing: the camera picture frozen, the overlay picture turned
// over.
#include <vector>

#include "FrameFixture.h"

namespace {

class TracingTools : public FrameFixture {
protected:
    std::vector<uint8_t> Shown() {
        view->repaint();
        const CImage& back = stage.m_imgBack;
        return {back.GetStorage(), back.GetStorage() + back.GetStorageSize()};
    }
    // Waits until the camera has handed on `more` frames.
    bool MoreFrames(uint64_t more) {
        const uint64_t until = stage.m_frames.NewestSerial() + more;
        return QTest::qWaitFor([&] { return stage.m_frames.NewestSerial() >= until; }, 5000);
    }
};

TEST_F(TracingTools, SpaceFreezesTheShownFrameUntilPressedAgain) {
    frame->Camera().SetSource("test");  // a moving pattern
    frame->OnCommand(ID_CAMERA_START);
    ASSERT_TRUE(MoreFrames(3));
    EXPECT_EQ(frame->windowTitle(), U("Mirasoku"));

    Key(Qt::Key_Space);
    ASSERT_TRUE(stage.m_bFrozen);
    EXPECT_EQ(frame->windowTitle(), U("Mirasoku - 一時停止"));
    const std::vector<uint8_t> still = Shown();
    const uint64_t stillFrame = stage.m_nShownSerial;
    ASSERT_TRUE(MoreFrames(5));
    EXPECT_EQ(Shown(), still);
    EXPECT_EQ(stage.m_nShownSerial, stillFrame);
    // The context menu shows the state and ends it.
    EXPECT_TRUE(ContextMenu({300, 300}, U("一時停止(&Z)")).contains(U("[x] 一時停止(&Z)")));
    EXPECT_FALSE(stage.m_bFrozen);
    EXPECT_EQ(frame->windowTitle(), U("Mirasoku"));
    ASSERT_TRUE(MoreFrames(2));
    EXPECT_NE(Shown(), still);
    EXPECT_GT(stage.m_nShownSerial, stillFrame);
}

// A picture of four quadrants, all bright (none keyed out): top-left red,
// top-right green, bottom-left blue, bottom-right white.
QImage QuadrantsPicture() {
    QImage image(71, 71, QImage::Format_RGB32);
    for (int y = 0; y < 71; ++y) {
        for (int x = 0; x < 71; ++x) {
            const bool right = x >= 35, bottom = y >= 35;
            image.setPixel(x, y, bottom ? (right ? qRgb(250, 250, 250) : qRgb(40, 60, 250))
                                        : (right ? qRgb(40, 250, 60) : qRgb(250, 40, 60)));
        }
    }
    return image;
}

// Ctrl+Alt+M and Ctrl+Alt+Shift+M turn the overlay picture over where it
// lies, the menu items show it, and the camera picture is left alone.
TEST_F(TracingTools, PictureMirrorAndFlipTurnTheOverlayPictureOver) {
    const QString path = Path(QStringLiteral("quadrants.png"));
    ASSERT_TRUE(QuadrantsPicture().save(path));
    dialogs.answers.push_back(path.toStdString());
    frame->OnCommand(ID_PICTURE_OPEN);
    QApplication::processEvents();
    ASSERT_EQ(stage.m_imgOverlay.GetWidth(), 100);  // at (0, 0), the picture 14 pixels in
    auto shown = [&](QPoint p) {
        stage.m_bHandles = false;
        return Screen().pixel(p);
    };
    const QPoint topLeft(30, 30), topRight(70, 30), bottomLeft(30, 70), bottomRight(70, 70);
    const QRgb red = shown(topLeft), green = shown(topRight), blue = shown(bottomLeft), white = shown(bottomRight);
    ExpectBlended(red, qRgb(250, 40, 60), 50, "top left");
    ExpectBlended(white, qRgb(250, 250, 250), 50, "bottom right");

    Key(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(stage.m_bPictureMirrored);
    ASSERT_NE(MenuItem(U("画像の左右反転(&R)")), nullptr);
    EXPECT_TRUE(MenuItem(U("画像の左右反転(&R)"))->isChecked());
    EXPECT_EQ(shown(topLeft), green);
    EXPECT_EQ(shown(bottomRight), blue);
    EXPECT_EQ(stage.m_grabCB.m_nOrientation.load(), 0u);

    Key(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_TRUE(stage.m_bPictureFlipped);
    EXPECT_EQ(shown(topLeft), white);
    EXPECT_EQ(shown(bottomLeft), green);

    Key(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(stage.m_bPictureMirrored);
    EXPECT_EQ(shown(topLeft), blue);
    EXPECT_EQ(shown(topRight), white);
    EXPECT_EQ(stage.m_nOverlayX, 0);
    EXPECT_EQ(stage.m_nOverlayY, 0);
}

}  // namespace
