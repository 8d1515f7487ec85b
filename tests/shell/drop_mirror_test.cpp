// A picture file dropped on the window; the camera picture mirrored and
// flipped for the view, the template and the snapshot alike.
#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>

#include "FrameFixture.h"
#include "capture/CameraCommand.h"
#include "capture/GstCapture.h"
#include "support/CameraTestUtil.h"
#include "support/ImageTestUtil.h"
#include "view/Composite.h"

namespace {

using Drop = FrameFixture;

// Drags the files over the view and drops them there; true when the drop was taken.
bool DropFiles(QWidget* target, const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << (p.startsWith(u'/') ? QUrl::fromLocalFile(p) : QUrl(p));
    data.setUrls(urls);
    const QPoint at(100, 100);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QApplication::processEvents();
    return drop.isAccepted();
}

TEST_F(Drop, ADroppedPictureOpensAsTheOpenCommandWould) {
    stage.m_nOverlayX = 40;
    stage.m_fZoom = 2.0f;
    ASSERT_TRUE(DropFiles(view, {QString::fromStdString(WritePicture(U("落とした 絵.png")))}));
    EXPECT_EQ(stage.m_imgPicture.GetWidth(), 71);
    EXPECT_EQ(stage.m_imgOverlay.GetWidth(), 100);
    EXPECT_EQ(stage.m_nOverlayX, 0);  // reset as after the open command
    EXPECT_EQ(stage.m_fZoom, 1.0f);
    EXPECT_TRUE(dialogs.requests.empty());  // no dialog
    EXPECT_TRUE(dialogs.boxes.empty());
    QApplication::processEvents();  // the handles, posted by the open
    EXPECT_TRUE(stage.m_bHandles);
    ExpectBlended(Screen().pixel(25, 50), kLeftColour, 50, "dropped picture");

    // A file that is no picture gives the open command's message.
    WriteBytes(Path("note.png"), "not a picture\n");
    ASSERT_TRUE(DropFiles(view, {Path("note.png")}));
    EXPECT_EQ(dialogs.boxes, std::vector<std::string>{"重ね画像の作成失敗"});
    // Addresses that are not local files are refused.
    EXPECT_FALSE(DropFiles(view, {QStringLiteral("https://example.com/a.png")}));
    EXPECT_EQ(dialogs.boxes.size(), 1u);
}

class Mirror : public FrameFixture {
protected:
    // The newest camera frame.
    void CopyCamera(CImage& out) { Duplicate(stage.m_frames.Current(), out); }
    bool CameraMatches(const std::function<bool(const CImage&)>& test) {
        return QTest::qWaitFor(
            [&] {
                CImage now;
                CopyCamera(now);
                return test(now);
            },
            5000);
    }
};

// Whether b is a turned a: every pixel of b at (x, y) is a's at the mirrored
// and/or flipped place.
bool IsTurned(const CImage& a, const CImage& b, bool mirror, bool flip) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
    const int w = a.GetWidth(), h = a.GetHeight();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (std::memcmp(Px(b, x, y), Px(a, mirror ? w - 1 - x : x, flip ? h - 1 - y : y), 3) != 0) return false;
        }
    }
    return true;
}

TEST_F(Mirror, MirroredFrameGivesTheMirroredTemplateAndSnapshot) {
    // A still spread of colours: different at the left and the right, at the top and the bottom.
    frame->Camera().source = ElementSource([] {
        GstElement* bars = gst_element_factory_make("videotestsrc", nullptr);
        g_object_set(bars, "is-live", TRUE, nullptr);
        gst_util_set_object_arg(G_OBJECT(bars), "pattern", "colors");
        GstCapsPtr caps(gst_caps_from_string("video/x-raw,width=320,height=240,framerate=30/1"));
        return MakeFilteredSource(nullptr, bars, caps.get());
    });
    frame->OnCommand(ID_CAMERA_START);
    ASSERT_TRUE(dialogs.boxes.empty());
    CImage upright;
    ASSERT_TRUE(CameraMatches([](const CImage& c) {
        return !c.IsNull() && Px(c, 160, 120)[0] + Px(c, 160, 120)[1] + Px(c, 160, 120)[2] != 0;
    }));
    CopyCamera(upright);
    ASSERT_FALSE(IsTurned(upright, upright, true, false));

    // Mirror from the context menu, with its check mark.
    EXPECT_TRUE(ContextMenu({300, 300}, U("左右反転(&M)")).contains(U("[ ] 左右反転(&M)")));
    ASSERT_TRUE(CameraMatches([&](const CImage& c) { return IsTurned(upright, c, true, false); }));

    // The template cut at a release comes from the mirrored picture.
    OpenPicture();
    Press(view, {5, 50});
    Release(view, {5, 50});
    ASSERT_FALSE(stage.m_imgTemplate.IsNull());
    const int tw = stage.m_imgTemplate.GetWidth(), th = stage.m_imgTemplate.GetHeight();
    // The overlay's centre (50, 50) in frame pixels, and the template's centre there.
    const int fx = static_cast<int>(50 / stage.m_fScaleX), fy = static_cast<int>(50 / stage.m_fScaleY);
    EXPECT_EQ(std::memcmp(Px(stage.m_imgTemplate, tw / 2, th / 2), Px(upright, 319 - fx, fy), 3), 0);
    EXPECT_NE(std::memcmp(Px(upright, 319 - fx, fy), Px(upright, fx, fy), 3), 0);

    // The snapshot shows the mirrored picture where no overlay lies.
    frame->OnCommand(ID_OVERLAY_TOGGLE);
    QApplication::processEvents();
    view->repaint();
    dialogs.answers.push_back(Path("mirrored.png").toStdString());
    frame->OnCommand(ID_SNAPSHOT_SAVE);
    ASSERT_TRUE(WaitForSaves(*frame));
    ASSERT_EQ(dialogs.boxes.back(), "保存しました");
    const QImage snap(Path("mirrored.png"));
    ASSERT_FALSE(snap.isNull());
    for (const QPoint p :
         {QPoint(10, 10), QPoint(snap.width() - 10, 10), QPoint(snap.width() / 3, snap.height() - 10)}) {
        const int x = static_cast<int>(p.x() / stage.m_fScaleX), y = static_cast<int>(p.y() / stage.m_fScaleY);
        // Within a frame pixel of where the stretch takes it from.
        auto near = [&](int cx, int cy) {
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const uint8_t* c = Px(upright, std::clamp(cx + dx, 0, 319), std::clamp(cy + dy, 0, 239));
                    if (snap.pixel(p) == qRgb(c[2], c[1], c[0])) return true;
                }
            }
            return false;
        };
        EXPECT_TRUE(near(319 - x, y)) << p.x() << "," << p.y();
        EXPECT_FALSE(near(x, y)) << p.x() << "," << p.y();
    }

    // Flip on top, by the main menu; then both off.
    frame->OnCommand(ID_CAMERA_LOOK);
    MenuItem(U("上下反転(&U)"))->trigger();
    EXPECT_TRUE(MenuItem(U("上下反転(&U)"))->isChecked());
    EXPECT_TRUE(MenuItem(U("左右反転(&M)"))->isChecked());
    ASSERT_TRUE(CameraMatches([&](const CImage& c) { return IsTurned(upright, c, true, true); }));
    MenuItem(U("上下反転(&U)"))->trigger();
    MenuItem(U("左右反転(&M)"))->trigger();
    ASSERT_TRUE(CameraMatches([&](const CImage& c) { return IsTurned(upright, c, false, false); }));
    EXPECT_FALSE(MenuItem(U("左右反転(&M)"))->isChecked());
}

}  // namespace
