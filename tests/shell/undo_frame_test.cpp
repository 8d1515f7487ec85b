// Undo and redo in the window: a drag, a corner fit and a key, commands and
// the opening of a picture are one step each, put back and shown again; a
// picture built off the user-interface thread comes back at its place.
#include "FrameFixture.h"
#include "overlay/BuildOverlay.h"
#include "view/Manipulation.h"
#include "view/UndoSteps.h"

namespace {

class UndoFrame : public FrameFixture {
protected:
    void Undo() {
        frame->OnCommand(ID_EDIT_UNDO);
        QApplication::processEvents();
    }
    void Redo() {
        frame->OnCommand(ID_EDIT_REDO);
        QApplication::processEvents();
    }
    void Drag(QPoint from, QPoint to) { ::Drag(view, from, to); }
    QByteArray OverlayBytes() const {
        const CImage& o = stage.m_imgOverlay;
        return {reinterpret_cast<const char*>(o.GetStorage()), static_cast<qsizetype>(o.GetStorageSize())};
    }
    // The value and the overlay's pixels after a step.
    struct Seen {
        UndoShape value;
        QByteArray overlay;
    };
    Seen Now() const { return {ShapeOf(stage), OverlayBytes()}; }
    void ExpectAt(const Seen& seen, const char* where) {
        EXPECT_EQ(ShapeOf(stage), seen.value) << where;
        EXPECT_EQ(OverlayBytes(), seen.overlay) << where;
    }
    QRgb Shown(QPoint p) {
        stage.m_bHandles = false;
        return Screen().pixel(p);
    }
    size_t UndoCount() { return view->Steps()->History().UndoCount(); }
};

TEST_F(UndoFrame, UndoesAndRedoesADragACornerFitAndAKey) {
    OpenPicture();
    const Seen opened = Now();
    EXPECT_EQ(UndoCount(), 0u);  // the first picture changed nothing of the value

    Drag({5, 50}, {65, 90});  // the body (outside the centre box), by (60, 40)
    ASSERT_EQ(stage.m_nOverlayX, 60);
    ASSERT_EQ(stage.m_nOverlayY, 40);
    const Seen moved = Now();
    EXPECT_EQ(UndoCount(), 1u);

    // The top-right corner, (86, 15) on the overlay, pulled in and down.
    Key(Qt::Key_P);
    Drag({146, 55}, {126, 75});
    ASSERT_TRUE(stage.m_treatment.fit.active);
    const Seen fitted = Now();
    // The old corner is uncovered (clear of the corner squares the fit shows).
    EXPECT_EQ(Shown({142, 73}), qRgb(0, 0, 0));

    Key(Qt::Key_Right);
    Key(Qt::Key_PageUp);
    const Seen keyed = Now();
    EXPECT_EQ(UndoCount(), 4u);  // P changed nothing of the value

    Undo();
    EXPECT_EQ(stage.m_byAlpha, 50);
    EXPECT_EQ(stage.m_nOverlayX, 61);
    Undo();
    ExpectAt(fitted, "the fit");
    Undo();
    ExpectAt(moved, "the move");
    ExpectBlended(Shown({142, 73}), kRightColour, 50, "the fit undone");
    Undo();
    ExpectAt(opened, "as opened");
    Undo();  // nothing more to undo
    ExpectAt(opened, "nothing more");

    Redo();
    ExpectAt(moved, "the move again");
    Redo();
    ExpectAt(fitted, "the fit again");
    EXPECT_EQ(Shown({142, 73}), qRgb(0, 0, 0));
    Redo();
    Redo();
    ExpectAt(keyed, "the keys again");
    Redo();
    ExpectAt(keyed, "nothing more to redo");

    // A new step after an undo forgets what could be redone.
    Undo();
    Key(Qt::Key_Left);
    Redo();
    EXPECT_EQ(stage.m_byAlpha, 50);
    EXPECT_EQ(stage.m_nOverlayX, 60);
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(UndoFrame, CommandsAndOpeningAPictureAreOneStepEach) {
    OpenPicture();
    const Seen plain = Now();
    frame->OnCommand(ID_VIEW_GRID);
    Key(Qt::Key_L);  // line art
    const Seen lines = Now();
    frame->OnCommand(ID_PICTURE_MIRROR);
    frame->OnCommand(ID_OVERLAY_TOGGLE);  // visibility is no part of the value
    frame->OnCommand(ID_OVERLAY_TOGGLE);
    for (int i = 0; i < 3; ++i) Key(Qt::Key_Right);
    stage.m_fZoom = 1.2f;  // as a picture of another size would
    const Seen before = Now();
    EXPECT_EQ(UndoCount(), 6u);

    // Opening starts the picture at the corner, unzoomed, and with the
    // option fully opaque: one step, its reset with it.
    stage.m_view.openOpaque = true;
    OpenPicture();
    EXPECT_EQ(stage.m_byAlpha, 255);
    EXPECT_EQ(stage.m_nOverlayX, 0);
    EXPECT_EQ(UndoCount(), 7u);
    Undo();
    EXPECT_EQ(ShapeOf(stage), before.value);
    EXPECT_EQ(stage.m_imgOverlay.GetWidth(), ComputeOverlayGeometry(71, 71, 1.2f).n);

    for (int i = 0; i < 4; ++i) Undo();  // the keys, then the mirror
    ExpectAt(lines, "line art with the grid");
    Undo();
    Undo();
    ExpectAt(plain, "as opened");
    EXPECT_EQ(stage.m_treatment.look, PictureLookColour);
    EXPECT_FALSE(stage.m_treatment.grid);

    // A dropped file, opened without a command, is one step too, its
    // opacity with it.
    stage.m_byAlpha = 90;
    Key(Qt::Key_Right);
    frame->PostOpenPictureFile(WritePicture());
    QApplication::processEvents();
    EXPECT_EQ(stage.m_byAlpha, 255);
    EXPECT_EQ(stage.m_nOverlayX, 0);
    Undo();
    EXPECT_EQ(stage.m_byAlpha, 90);
    EXPECT_EQ(stage.m_nOverlayX, 1);
    // Without the option an opened picture keeps the opacity.
    stage.m_view.openOpaque = false;
    OpenPicture();
    EXPECT_EQ(stage.m_byAlpha, 90);
    EXPECT_TRUE(dialogs.boxes.empty());
}

// A picture large enough to be decoded and built off the user-interface
// thread: its opening is one step, its opacity with it, and an undo of a
// zoom on it comes back exactly at the place it had, once its build is in
// place.
TEST_F(UndoFrame, ALargePictureBuiltOffTheThreadComesBackAtItsPlace) {
    OpenPicture();
    Key(Qt::Key_Right);
    QImage big(2200, 2000, QImage::Format_RGB32);
    big.fill(qRgb(200, 120, 40));
    const QString path = Path(QStringLiteral("big.png"));
    ASSERT_TRUE(big.save(path));
    const int side = ComputeOverlayGeometry(2200, 2000, 1.0f).n;
    dialogs.answers.push_back(path.toStdString());
    stage.m_view.openOpaque = true;
    frame->OnCommand(ID_PICTURE_OPEN);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->Busy() && stage.m_imgOverlay.GetWidth() == side; }, 60000));
    EXPECT_EQ(UndoCount(), 2u);
    EXPECT_EQ(stage.m_byAlpha, 255);

    stage.m_nOverlayX = -501;
    stage.m_nOverlayY = -600;
    Key(Qt::Key_Minus);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->Busy() && stage.m_imgOverlay.GetWidth() < side; }, 60000));
    Undo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->Busy() && stage.m_imgOverlay.GetWidth() == side; }, 60000));
    EXPECT_EQ(stage.m_nOverlayX, -501);
    EXPECT_EQ(stage.m_nOverlayY, -600);
    EXPECT_EQ(stage.m_fZoom, 1.0f);
    // Before the opening (the picture itself stays).
    Undo();
    EXPECT_EQ(stage.m_byAlpha, 50);
    EXPECT_EQ(stage.m_nOverlayX, 1);
    EXPECT_EQ(stage.m_nOverlayY, 0);
    EXPECT_TRUE(dialogs.boxes.empty());
}

}  // namespace
