/*
 * Shows a view on screen without any camera frame, grabs it and checks pixels of the grab. One
 * test loads a picture and compares the grab with the stage's back buffer, then probes text and
 * overlay; the other leaves the picture out and resizes the view. Both wait for the window to be
 * exposed before they read pixels or the back buffer.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include "overlay/BuildOverlay.h"
#include "support/ImageTestUtil.h"
#include "view/ChildView.h"
#include "view/Composite.h"
#include "support/ScriptedDialogs.h"

namespace {

class ViewWidget : public ::testing::Test {
protected:
    // What the widget put on the screen, in device pixels.
    static QImage Screen(CChildView& view) { return view.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // Each test gets a fresh stage. The view works on this one, and being a local of the test body
    // it is destroyed first.
    OverlayStage m_stage;
};

bool IsGrey(QRgb c) { return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c); }

TEST_F(ViewWidget, PaintShowsTheTextsWhiteOnBlackAndTheOverlayAtItsPlace) {
    ASSERT_TRUE(m_stage.m_imgPicture.Create(40, 30, 24));
    for (int y = 0; y < 30; ++y) {
        // Bytes go in blue, green, red order, so the screen colour expected below is qRgb(250, 90,
        // 30).
        for (int x = 0; x < 40; ++x) SetPixel(m_stage.m_imgPicture, x, y, 30, 90, 250);
    }
    ScriptedDialogs dialogs;
    ASSERT_TRUE(BuildOverlay(m_stage, dialogs));  // N = 50, picture in columns 5..44, rows 10..39
    m_stage.m_nOverlayX = 150;
    m_stage.m_nOverlayY = 100;
    // At full opacity the picture's colours reach the screen unmixed and can be compared exactly.
    m_stage.m_byAlpha = 255;

    CChildView view(m_stage);
    view.resize(320, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_EQ(m_stage.m_imgBack.GetWidth(), view.ClientSize().width());
    const QImage screen = Screen(view);
    ASSERT_EQ(screen.width(), m_stage.m_imgBack.GetWidth());

    // The screen is exactly the back buffer.
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            const uint8_t* b = Px(m_stage.m_imgBack, x, y);
            ASSERT_EQ(screen.pixel(x, y), qRgb(b[2], b[1], b[0])) << x << "," << y;
        }
    }
    // Two text boxes: grey levels only, with white glyph pixels in each line.
    int whiteInFirst = 0, whiteInSecond = 0;
    // The overlay starts at x = 150, so these 140 columns hold only text and black.
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 140; ++x) {
            const QRgb c = screen.pixel(x, y);
            ASSERT_TRUE(IsGrey(c)) << x << "," << y;
            if (qRed(c) == 255) ++(y < 20 ? whiteInFirst : whiteInSecond);
        }
    }
    EXPECT_GT(whiteInFirst, 20);
    EXPECT_EQ(whiteInSecond, 0);  // a picture is loaded: no second text
    // The opaque picture part of the overlay, and black around it.
    EXPECT_EQ(screen.pixel(155, 110), qRgb(250, 90, 30));
    // The picture's last pixel: 150 + 44 = 194 and 100 + 39 = 139. Column 154 is one left of its
    // first, 150 + 5.
    EXPECT_EQ(screen.pixel(194, 139), qRgb(250, 90, 30));
    EXPECT_EQ(screen.pixel(154, 110), qRgb(0, 0, 0));
    EXPECT_EQ(screen.pixel(319, 199), qRgb(0, 0, 0));
}

TEST_F(ViewWidget, WithoutPictureBothTextsShowAndResizeRecreatesTheBackBuffer) {
    CChildView view(m_stage);
    view.resize(300, 120);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QImage screen = Screen(view);
    int whiteInSecond = 0;
    for (int y = 20; y < 40; ++y) {
        for (int x = 0; x < 200; ++x) whiteInSecond += qRed(screen.pixel(x, y)) == 255;
    }
    EXPECT_GT(whiteInSecond, 20);
    EXPECT_EQ(screen.pixel(299, 119), qRgb(0, 0, 0));

    view.resize(200, 90);
    // The new buffer may come only once events are processed, so this polls for up to two seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_stage.m_imgBack.GetWidth() == view.ClientSize().width(); }, 2000));
    EXPECT_EQ(m_stage.m_imgBack.GetWidth(), view.ClientSize().width());
    EXPECT_EQ(m_stage.m_imgBack.GetHeight(), view.ClientSize().height());
    EXPECT_EQ(view.cursor().shape(), Qt::ArrowCursor);
}

}  // namespace
