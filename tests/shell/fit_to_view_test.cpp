// Photos that fit: a camera's 6000x4000 photo opened from a real file shows
// whole and centred when pictures open fitted, or at its own size with the
// hint naming the fit's key; the fit command fits it afterwards.
#include <QLabel>
#include <QPainter>

#include <cstdlib>
#include <optional>

#include "FrameFixture.h"
#include "view/WholePicture.h"

namespace {

class FitToView : public FrameFixture {
protected:
    // The photo: kInside with a band of kEdge, 90 pixels wide, along every side.
    static constexpr int kW = 6000, kH = 4000, kBand = 90;
    std::string WritePhoto() {
        QImage photo(kW, kH, QImage::Format_RGB32);
        photo.fill(kInside);
        QPainter painter(&photo);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(kEdge));
        painter.drawRect(0, 0, kW, kBand);
        painter.drawRect(0, kH - kBand, kW, kBand);
        painter.drawRect(0, 0, kBand, kH);
        painter.drawRect(kW - kBand, 0, kBand, kH);
        painter.end();
        const QString path = Path(QStringLiteral("photo.png"));
        EXPECT_TRUE(photo.save(path));
        return path.toStdString();
    }
    // Opens the photo through the open command and waits until it is shown.
    void OpenPhoto(const std::string& path) {
        dialogs.answers.push_back(path);
        frame->OnCommand(ID_PICTURE_OPEN);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->Busy() && stage.m_imgPicture.GetWidth() == kW; }, 60000));
        ASSERT_TRUE(dialogs.boxes.empty()) << dialogs.boxes.front();
    }
    // The rows of the screen's column x that show the photo (not black).
    static std::pair<int, int> ShownRows(const QImage& screen, int x) {
        int first = -1, last = -1;
        for (int y = 0; y < screen.height(); ++y) {
            if (screen.pixel(x, y) == qRgb(0, 0, 0)) continue;
            if (first < 0) first = y;
            last = y;
        }
        return {first, last};
    }
    // The composite the view shows, without the handles (whose timer may run
    // out meanwhile) and without the lines over it.
    QImage Composite() {
        view->HandlesTimer().stop();
        stage.m_bHandles = false;
        Screen();
        const CImage& back = stage.m_imgBack;
        return QImage(back.GetBits(), back.GetWidth(), back.GetHeight(), back.GetPitch(), QImage::Format_RGB32).copy();
    }
    static inline const QRgb kInside = qRgb(200, 120, 40);
    static inline const QRgb kEdge = qRgb(40, 160, 220);
};

TEST_F(FitToView, APhotoOpensFittedWithTheOptionAndWithTheHintWithout) {
    // Off by default: a picture smaller than the view opens as ever, without
    // a hint.
    EXPECT_FALSE(stage.m_view.openFitted);
    OpenPicture();
    EXPECT_EQ(frame->NoticeLine(), nullptr);
    const std::string photo = WritePhoto();
    stage.m_byAlpha = 255;  // the photo's own colours on the screen

    frame->OnCommand(ID_VIEW_OPEN_FITTED);
    ASSERT_TRUE(stage.m_view.openFitted);
    OpenPhoto(photo);
    EXPECT_EQ(frame->NoticeLine(), nullptr);
    const QSize client = view->ClientSize();
    ASSERT_EQ(view->devicePixelRatioF(), 1.0);
    const QImage screen = Composite();
    ASSERT_EQ(screen.size(), client);
    // Wider than the view is in proportion: it spans the view's width, its
    // edge bands on both sides, and is centred top to bottom with its own
    // proportions.
    const int midY = client.height() / 2;
    EXPECT_EQ(screen.pixel(0, midY), kEdge);
    EXPECT_EQ(screen.pixel(client.width() - 1, midY), kEdge);
    EXPECT_EQ(screen.pixel(client.width() / 2, midY), kInside);
    const auto [top, bottom] = ShownRows(screen, client.width() * 3 / 4);
    ASSERT_GE(top, 0);
    EXPECT_EQ(screen.pixel(client.width() * 3 / 4, top), kEdge);
    EXPECT_EQ(screen.pixel(client.width() * 3 / 4, bottom), kEdge);
    EXPECT_LE(std::abs(top - (client.height() - 1 - bottom)), 1) << top << " .. " << bottom;
    EXPECT_NEAR(bottom - top + 1, client.width() * 2 / 3, 1);
    const float fitted = stage.m_fZoom;
    const ClientPoint centre = CentreOf(stage);

    // Without the option it opens at its own size at the corner, mostly out
    // of sight, and the hint names the key that fits it.
    frame->OnCommand(ID_VIEW_OPEN_FITTED);
    ASSERT_FALSE(stage.m_view.openFitted);
    OpenPhoto(photo);
    EXPECT_EQ(stage.m_fZoom, 1.0f);
    EXPECT_EQ(stage.m_nOverlayX, 0);
    EXPECT_EQ(stage.m_nOverlayY, 0);
    ASSERT_NE(frame->NoticeLine(), nullptr);
    EXPECT_EQ(frame->NoticeLine()->text(), U("画面に合わせるには F キー"));
    EXPECT_TRUE(frame->NoticeLine()->isVisible());
    // A hint, not a state: the title stays the program's.
    EXPECT_TRUE(frame->windowTitle().endsWith(U("Mirasoku"))) << frame->windowTitle().toStdString();

    // The command fits it just as the option does.
    frame->OnCommand(ID_VIEW_FIT);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->Busy(); }, 60000));
    EXPECT_EQ(stage.m_fZoom, fitted);
    EXPECT_EQ(CentreOf(stage).x, centre.x);
    EXPECT_EQ(CentreOf(stage).y, centre.y);
    EXPECT_TRUE(stage.m_bHandles);
    EXPECT_EQ(Composite(), screen);

    // With the option, a small picture opens enlarged to the view; the reset
    // still puts it at its own size in the corner.
    stage.m_view.openFitted = true;
    dialogs.answers.push_back(WritePicture());
    frame->OnCommand(ID_PICTURE_OPEN);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->Busy(); }, 60000));
    EXPECT_GT(stage.m_fZoom, 4.0f);
    frame->OnCommand(ID_PARAMETER_RESET);
    EXPECT_EQ(stage.m_fZoom, 1.0f);
    EXPECT_EQ(stage.m_nOverlayX, 0);
    EXPECT_EQ(stage.m_imgOverlay.GetWidth(), 100);
}

}  // namespace
