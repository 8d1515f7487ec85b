// Tools for tracing: the camera picture frozen, the overlay picture turned
// over.
#include <cstdlib>
#include <numbers>
#include <vector>

#include "FrameFixture.h"
#include "overlay/BuildOverlay.h"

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
    ASSERT_TRUE(stage.m_frames.Frozen());
    EXPECT_EQ(frame->windowTitle(), U("一時停止 - Mirasoku"));
    const std::vector<uint8_t> still = Shown();
    const uint64_t stillFrame = stage.m_view.shownSerial;
    ASSERT_TRUE(MoreFrames(5));
    EXPECT_EQ(Shown(), still);
    EXPECT_EQ(stage.m_view.shownSerial, stillFrame);
    // The context menu shows the state and ends it.
    EXPECT_TRUE(ContextMenu({300, 300}, U("一時停止(&Z)")).contains(U("[x] 一時停止(&Z)")));
    EXPECT_FALSE(stage.m_frames.Frozen());
    EXPECT_EQ(frame->windowTitle(), U("Mirasoku"));
    ASSERT_TRUE(MoreFrames(2));
    EXPECT_NE(Shown(), still);
    EXPECT_GT(stage.m_view.shownSerial, stillFrame);
}

// A picture of four quadrants, all bright (none keyed out): top-left red,
// top-right green, bottom-left blue, bottom-right white.
QImage QuadrantsPicture() {
    QImage image(71, 71, QImage::Format_RGB32);
    for (int y = 0; y < 71; ++y) {
        for (int x = 0; x < 71; ++x) {
            const bool right = x >= 35, bottom = y >= 35;
            image.setPixel(x, y,
                           bottom ? (right ? qRgb(250, 250, 250) : qRgb(40, 60, 250))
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
    EXPECT_TRUE(stage.m_treatment.mirrored);
    ASSERT_NE(MenuItem(U("画像の左右反転(&R)")), nullptr);
    EXPECT_TRUE(MenuItem(U("画像の左右反転(&R)"))->isChecked());
    EXPECT_EQ(shown(topLeft), green);
    EXPECT_EQ(shown(bottomRight), blue);
    EXPECT_EQ(stage.m_grabCB.m_nOrientation.load(), 0u);

    Key(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_TRUE(stage.m_treatment.flipped);
    EXPECT_EQ(shown(topLeft), white);
    EXPECT_EQ(shown(bottomLeft), green);

    Key(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(stage.m_treatment.mirrored);
    EXPECT_EQ(shown(topLeft), blue);
    EXPECT_EQ(shown(topRight), white);
    EXPECT_EQ(stage.m_nOverlayX, 0);
    EXPECT_EQ(stage.m_nOverlayY, 0);
}

// G lays a grid over the picture, in its own coordinates: a light line one
// pixel wide between dark ones, at the overlay's opacity, even where the
// picture is keyed out; it turns with the overlay, and Shift+G halves its
// spacing.
TEST_F(TracingTools, GridLiesOverThePictureAndTurnsWithIt) {
    QImage black(100, 100, QImage::Format_RGB32);
    black.fill(qRgb(0, 0, 0));  // keyed out everywhere: only the grid shows
    const QString path = Path(QStringLiteral("black.png"));
    ASSERT_TRUE(black.save(path));
    dialogs.answers.push_back(path.toStdString());
    frame->OnCommand(ID_PICTURE_OPEN);
    QApplication::processEvents();
    ASSERT_EQ(stage.m_imgOverlay.GetWidth(), 141);  // the picture from (20, 20) to (120, 120)
    auto grey = [&](int x, int y) {
        stage.m_bHandles = false;
        return qRed(Screen().pixel(x, y));
    };
    // Opaque grid pixels blended at the opacity, within rounding.
    auto light = [](int v) { return std::abs(v - 230 * 50 / 255) <= 1; };
    auto dark = [](int v) { return std::abs(v - 30 * 50 / 255) <= 1; };
    EXPECT_EQ(grey(45, 60), 0);

    Key(Qt::Key_G);
    ASSERT_TRUE(stage.m_treatment.grid);
    // Lines every 25 picture pixels from its corner, across and down.
    for (const int x : {20, 45, 70, 95, 120}) {
        EXPECT_TRUE(light(grey(x, 60))) << x;
        EXPECT_TRUE(dark(grey(x - 1, 60))) << x;
        EXPECT_TRUE(dark(grey(x + 1, 60))) << x;
    }
    EXPECT_TRUE(light(grey(60, 45)));
    EXPECT_EQ(grey(57, 60), 0);
    EXPECT_EQ(grey(45, 130), 0);  // not past the picture

    // Shift+G: an eighth of the side.
    Key(Qt::Key_G, Qt::ShiftModifier);
    EXPECT_EQ(stage.m_treatment.gridDivisions, 8);
    EXPECT_TRUE(dark(grey(57, 60)));  // beside the new line at 57.5 -> 58
    EXPECT_TRUE(light(grey(58, 60)));

    // A quarter turn: the lines across become lines down.
    Key(Qt::Key_G, Qt::ShiftModifier);
    Key(Qt::Key_G, Qt::ShiftModifier);
    EXPECT_EQ(stage.m_treatment.gridDivisions, 4);
    stage.m_fAngle = static_cast<float>(std::numbers::pi / 2);
    ASSERT_TRUE(BuildOverlay(stage, dialogs));
    EXPECT_TRUE(light(grey(60, 95)));  // the picture's line at 25 across
    EXPECT_TRUE(light(grey(95, 60)));

    Key(Qt::Key_G);
    EXPECT_FALSE(stage.m_treatment.grid);
    EXPECT_EQ(grey(60, 95), 0);
}

// L shows the picture as line art: its edges in the line art's colour, the rest
// keyed out; the View menu's colour item steps the colour, Shift+L shows the
// picture in grey, and each key again the picture as it is.
TEST_F(TracingTools, LineArtAndGreyShowThePictureTheirWay) {
    QImage sketch(100, 100, QImage::Format_RGB32);
    sketch.fill(qRgb(235, 240, 245));
    for (int y = 30; y < 70; ++y) {
        for (int x = 30; x < 70; ++x) sketch.setPixel(x, y, qRgb(60, 60, 60));
    }
    const QString path = Path(QStringLiteral("sketch.png"));
    ASSERT_TRUE(sketch.save(path));
    dialogs.answers.push_back(path.toStdString());
    frame->OnCommand(ID_PICTURE_OPEN);
    QApplication::processEvents();
    ASSERT_EQ(stage.m_imgOverlay.GetWidth(), 141);  // the picture from (20, 20)
    auto shown = [&](int x, int y) {
        stage.m_bHandles = false;
        return Screen().pixel(x, y);
    };
    ExpectBlended(shown(30, 30), qRgb(235, 240, 245), 50, "paper");
    ExpectBlended(shown(70, 70), qRgb(60, 60, 60), 50, "ink");

    Key(Qt::Key_L);
    ASSERT_EQ(stage.m_treatment.look, PictureLookLineArt);
    EXPECT_EQ(shown(30, 30), qRgb(0, 0, 0));  // paper: keyed out
    EXPECT_EQ(shown(70, 70), qRgb(0, 0, 0));  // inside the shape too
    // The shape's left edge, at picture column 29 or 30: red.
    auto inked = [&](QRgb c) { return qRed(c) > 2 * qBlue(c) + 10; };
    EXPECT_TRUE(inked(shown(49, 70)) || inked(shown(50, 70)));
    frame->OnCommand(ID_LINE_ART_COLOUR);
    auto blue = [&](QRgb c) { return qBlue(c) > 2 * qRed(c) + 10; };
    EXPECT_TRUE(blue(shown(49, 70)) || blue(shown(50, 70)));

    Key(Qt::Key_L, Qt::ShiftModifier);
    ASSERT_EQ(stage.m_treatment.look, PictureLookGrey);
    const QRgb grey = shown(70, 70);
    EXPECT_TRUE(qRed(grey) == qGreen(grey) && qGreen(grey) == qBlue(grey));
    ExpectBlended(grey, qRgb(60, 60, 60), 50, "grey ink");
    Key(Qt::Key_L, Qt::ShiftModifier);
    EXPECT_EQ(stage.m_treatment.look, PictureLookColour);
    ExpectBlended(shown(30, 30), qRgb(235, 240, 245), 50, "paper again");
}

}  // namespace
