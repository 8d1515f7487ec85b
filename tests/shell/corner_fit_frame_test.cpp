// The perspective fit in the window: P shows the picture's corners, a corner
// dragged warps the picture, folds are refused, the fit goes with the other
// moves, is removed alone or with the reset, and is remembered for its file.
// Handles drawn with emphasis show on light pictures.
#include <QLabel>
#include <QSettings>

#include <cmath>

#include "FrameFixture.h"
#include "overlay/CornerFit.h"
#include "support/FrameTestUtil.h"
#include "view/Composite.h"
#include "view/Manipulation.h"

namespace {

class FitFrame : public FrameFixture {
protected:
    // The halves picture (71 x 71) on its 100 x 100 overlay at (0, 0): its
    // corners lie at (15, 15), (86, 15), (86, 86) and (15, 86).
    QRgb Shown(QPoint p) {
        stage.m_bHandles = false;
        return Screen().pixel(p);
    }
    void Drag(QPoint from, QPoint to) { ::Drag(view, from, to); }
};

TEST_F(FitFrame, PShowsTheCornersAndADraggedCornerWarpsThePicture) {
    OpenPicture();
    EXPECT_NE(HitTestOverlay(stage, 15, 86), HitFitCorner);  // no corners outside the mode
    // (The view's top rows carry the no-camera text.)
    const QRgb before = Shown({80, 28});
    ExpectBlended(before, kRightColour, 50, "top right, unfitted");

    Key(Qt::Key_P);
    ASSERT_TRUE(stage.m_gesture.fitting);
    EXPECT_TRUE(MenuItem(U("遠近補正(&P)"))->isChecked());
    EXPECT_EQ(HitTestOverlay(stage, 15, 86), HitFitCorner);
    EXPECT_EQ(FitCornerAt(stage, 15, 15), 0);
    EXPECT_EQ(FitCornerAt(stage, 86, 15), 1);
    // A corner takes the pointer beyond its drawn square, up to kFitHitHalf.
    EXPECT_EQ(FitCornerAt(stage, 86 + kFitHitHalf, 15 - kFitHitHalf), 1);
    EXPECT_EQ(FitCornerAt(stage, 86 + kFitHitHalf + 1, 15), -1);
    // The corner's frame: a white line (added at the opacity on the black
    // view), a dark one outside it.
    EXPECT_EQ(qRed(Shown({15 - kFitHandleHalf, 86})), 50);
    EXPECT_EQ(qRed(Shown({15 - kFitHandleHalf - 1, 86})), 0);

    // The top-right corner pulled in and down: the picture no longer covers
    // the old corner, and still covers the other three.
    Drag({86, 15}, {66, 35});
    ASSERT_TRUE(stage.m_treatment.fit.active);
    EXPECT_EQ(stage.m_imgOverlay.GetWidth(), 100);  // within the picture: same canvas
    EXPECT_EQ(Shown({80, 28}), qRgb(0, 0, 0));
    ExpectBlended(Shown({80, 80}), kRightColour, 50, "bottom right");
    ExpectBlended(Shown({25, 30}), kLeftColour, 50, "top left");
    EXPECT_EQ(FitCornerAt(stage, 66, 35), 1);

    // Across the diagonal the shape would fold: the corner goes as far
    // toward the pointer as the shape allows and is held there, saying why
    // beside the pointer until the release; the shape never folds.
    const CornerFit kept = stage.m_treatment.fit;
    const QLabel* why = view->findChild<QLabel*>(QStringLiteral("cornerHeldLine"));
    ASSERT_NE(why, nullptr);
    Press(view, {66, 35});
    DragTo(view, {25, 75});
    QApplication::processEvents();
    EXPECT_TRUE(why->isVisible());
    EXPECT_EQ(why->text(), U("この形は折り返しになります"));
    const CornerFit held = stage.m_treatment.fit;
    double tx = 0, ty = 0;  // where the pointer asks the corner to go, in picture pixels
    CanvasToLayout(stage, 25 - stage.m_nOverlayX, 75 - stage.m_nOverlayY, tx, ty);
    const double gapBefore = std::hypot(kept.x[1] - tx, kept.y[1] - ty);
    const double gapAfter = std::hypot(held.x[1] - tx, held.y[1] - ty);
    EXPECT_LT(gapAfter, gapBefore - 5);  // it slid toward the pointer, not stopped dead
    double x[4], y[4];
    FitCorners(held, 71, 71, x, y);
    EXPECT_TRUE(FitAcceptable(71, 71, x, y));
    // Back to where the shape is fine: the line goes, the corner follows again.
    DragTo(view, {70, 30});
    QApplication::processEvents();
    EXPECT_FALSE(why->isVisible());
    Release(view, {70, 30});
    QApplication::processEvents();
    EXPECT_EQ(FitCornerAt(stage, 70, 30), 1);

    // Leaving the mode keeps the fit and hides the corners.
    Key(Qt::Key_P);
    EXPECT_FALSE(stage.m_gesture.fitting);
    EXPECT_TRUE(stage.m_treatment.fit.active);
    EXPECT_EQ(Shown({80, 28}), qRgb(0, 0, 0));
}

// Turning and zooming carry the fitted shape as a whole; the menu item
// removes the fit alone, Ctrl+R with the rest.
TEST_F(FitFrame, FitGoesWithTheOtherMovesAndIsRemovedAloneOrByTheReset) {
    OpenPicture();
    ASSERT_TRUE(MoveFitCorner(stage, 1, 50, 10));
    frame->RebuildOverlay();
    double x[4], y[4];
    ASSERT_TRUE(FitCornersOnCanvas(stage, x, y));
    const double cx = stage.m_nOverlayX + stage.m_imgOverlay.GetWidth() / 2.0;
    const double cy = stage.m_nOverlayY + stage.m_imgOverlay.GetHeight() / 2.0;

    Key(Qt::Key_BracketRight, Qt::ShiftModifier);  // 15 degrees clockwise
    Key(Qt::Key_Plus);
    EXPECT_TRUE(stage.m_treatment.fit.active);
    double tx[4], ty[4];
    ASSERT_TRUE(FitCornersOnCanvas(stage, tx, ty));
    // Each corner keeps its distance ratio to the centre and turns by the
    // same angle.
    const double zoom = stage.m_fZoom;
    for (int i = 0; i < 4; ++i) {
        const double ax = x[i] - 50, ay = y[i] - 50;
        const double bx = stage.m_nOverlayX + tx[i] - cx, by = stage.m_nOverlayY + ty[i] - cy;
        EXPECT_NEAR(std::hypot(bx, by), std::hypot(ax, ay) * zoom, 1.5) << i;
        EXPECT_NEAR(
            std::remainder(std::atan2(by, bx) - std::atan2(ay, ax) - 15 * std::numbers::pi / 180, 2 * std::numbers::pi),
            0.0, 0.03)
            << i;
    }

    frame->OnCommand(ID_PERSPECTIVE_CLEAR);
    EXPECT_FALSE(stage.m_treatment.fit.active);
    EXPECT_FLOAT_EQ(stage.m_fZoom, zoom);
    EXPECT_NE(stage.m_fAngle, 0.0f);

    ASSERT_TRUE(MoveFitCorner(stage, 0, 5, 5));
    Key(Qt::Key_R, Qt::ControlModifier);
    EXPECT_FALSE(stage.m_treatment.fit.active);
    EXPECT_EQ(stage.m_fAngle, 0.0f);
}

// The last fit comes back when its file is opened again, in this run and the
// next, and not for another file or the same path with other contents.
TEST_F(FitFrame, FitIsRememberedForItsFileByPathAndSize) {
    const std::string first = WritePicture(QStringLiteral("first.png"));
    const std::string second = WritePicture(QStringLiteral("second.png"));
    auto open = [&](const std::string& path) {
        dialogs.answers.push_back(path);
        frame->OnCommand(ID_PICTURE_OPEN);
        QApplication::processEvents();
    };
    open(first);
    ASSERT_TRUE(MoveFitCorner(stage, 2, 60, 65));
    frame->RebuildOverlay();
    const CornerFit fitted = stage.m_treatment.fit;

    open(second);
    EXPECT_FALSE(stage.m_treatment.fit.active);
    open(first);
    ASSERT_TRUE(stage.m_treatment.fit.active);
    EXPECT_EQ(stage.m_treatment.fit.x[2], fitted.x[2]);
    EXPECT_EQ(stage.m_treatment.fit.y[2], fitted.y[2]);

    // Through the settings, into a new window.
    const QString ini = Path(QStringLiteral("settings.ini"));
    {
        QSettings settings(ini, QSettings::IniFormat);
        frame->SaveSettings(settings);
    }
    frame = std::make_unique<CMainFrame>(stage, &dialogs, &codecs);
    {
        QSettings settings(ini, QSettings::IniFormat);
        frame->LoadSettings(settings);
    }
    stage.m_treatment.fit = CornerFit{};
    open(first);
    ASSERT_TRUE(stage.m_treatment.fit.active);
    EXPECT_EQ(stage.m_treatment.fit.y[2], fitted.y[2]);

    // The same path with another size is another picture.
    QImage other = HalvesPicture();
    other.setPixel(3, 3, qRgb(1, 2, 3));
    ASSERT_TRUE(other.save(QString::fromStdString(first), "BMP"));
    open(first);
    EXPECT_FALSE(stage.m_treatment.fit.active);
}

// On white paper under a white picture the plain handles vanish; with
// emphasis their dark outer line shows. The item is off by default.
TEST_F(FitFrame, EmphasisedHandlesShowOnAWhitePictureOverWhitePaper) {
    ASSERT_TRUE(stage.m_frames.Create(320, 240));
    PublishFrame(stage.m_frames, [](CImage& f) { std::memset(f.GetStorage(), 255, size_t(f.GetStorageSize())); });
    view->OnSize();
    QImage white(71, 71, QImage::Format_RGB32);
    white.fill(qRgb(255, 255, 255));
    const QString path = Path(QStringLiteral("white.png"));
    ASSERT_TRUE(white.save(path));
    dialogs.answers.push_back(path.toStdString());
    frame->OnCommand(ID_PICTURE_OPEN);
    QApplication::processEvents();
    ASSERT_FALSE(stage.m_imgOverlay.IsNull());
    auto screen = [&](bool handles) {
        stage.m_bHandles = handles;
        return Screen();
    };
    EXPECT_FALSE(stage.m_view.handlesEmphasised);
    EXPECT_EQ(screen(true), screen(false));

    frame->OnCommand(ID_HANDLES_EMPHASIS);
    EXPECT_TRUE(MenuItem(U("ハンドルを強調(&E)"))->isChecked());
    const QImage emphasised = screen(true);
    EXPECT_NE(emphasised, screen(false));
    // The centre box's frame (40 pixels out from the overlay's centre) has
    // its dark line just outside: white blended with black at the opacity.
    const int c = stage.m_imgOverlay.GetWidth() / 2;
    EXPECT_EQ(qRed(emphasised.pixel(c - 41, c)), 255 - (255 * 50 + 127) / 255);
    EXPECT_EQ(qRed(emphasised.pixel(c - 40, c)), 255);
    // E switches it back, as the menu item does.
    Key(Qt::Key_E);
    EXPECT_FALSE(stage.m_view.handlesEmphasised);
    EXPECT_FALSE(MenuItem(U("ハンドルを強調(&E)"))->isChecked());
}

}  // namespace
