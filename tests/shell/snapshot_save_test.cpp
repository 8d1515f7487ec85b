// Snapshots are written off the window's thread: the window answers while a
// save runs, the title tells of it, a second save waits for the first, and a
// frame that goes finishes its save first.
#include <QDir>
#include <QImageReader>

#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "FrameFixture.h"
#include "support/FrameTestUtil.h"

namespace {

// Codecs whose saving waits until the test lets it go, and that note each
// save's start and end, and the thread that ran it.
class HeldSaveCodecs : public QtCodecs {
public:
    bool Save(const CImage& image, const std::string& path, const CodecInfo& encoder) override {
        const std::string name = path.substr(path.find_last_of('/') + 1);
        Note("start " + name);
        m_release.wait();
        const bool saved = QtCodecs::Save(image, path, encoder);
        Note("end " + name);
        return saved;
    }
    void Release() {
        if (!std::exchange(m_released, true)) m_go.set_value();
    }
    std::vector<std::string> Steps() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_steps;
    }
    std::thread::id SavingThread() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_thread;
    }

private:
    void Note(std::string step) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_steps.push_back(std::move(step));
        m_thread = std::this_thread::get_id();
    }

    bool m_released = false;
    std::promise<void> m_go;
    std::shared_future<void> m_release{m_go.get_future().share()};
    std::mutex m_mutex;
    std::vector<std::string> m_steps;
    std::thread::id m_thread;
};

// Every file in the folder, hidden ones too.
QStringList FilesIn(const QTemporaryDir& dir) {
    QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    files.sort();
    return files;
}

// A camera frame of stripes, so that a snapshot has something to show.
void ShowStripes(OverlayStage& stage, CChildView& view) {
    ASSERT_TRUE(stage.m_frames.Create(320, 240));
    PublishFrame(stage.m_frames, [](CImage& f) {
        for (int y = 0; y < f.GetHeight(); ++y) {
            uint8_t* row = f.GetBits() + ptrdiff_t{y} * f.GetPitch();
            for (int x = 0; x < f.GetWidth() * 3; ++x) row[x] = static_cast<uint8_t>(x / 3 * 5 + y);
        }
    });
    view.OnSize();
    view.repaint();
}

TEST(SnapshotSave, WrittenOffTheWindowsThreadOneAfterAnotherWhileTheTitleSaysSo) {
    OverlayStage stage;
    ScriptedDialogs dialogs;
    HeldSaveCodecs codecs;
    QTemporaryDir dir;
    auto frame = std::make_unique<CMainFrame>(stage, &dialogs, &codecs);
    // Let go before the frame waits for its saves, however the test ends.
    const std::unique_ptr<HeldSaveCodecs, void (*)(HeldSaveCodecs*)> release(&codecs,
                                                                             [](HeldSaveCodecs* c) { c->Release(); });
    frame->resize(640, 480);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    ShowStripes(stage, *frame->View());
    ASSERT_FALSE(stage.m_imgBack.IsNull());

    // The command returns while its file is still being written.
    dialogs.answers.push_back(dir.filePath(QStringLiteral("first.png")).toStdString());
    frame->OnCommand(ID_SNAPSHOT_SAVE);
    const QImage confirmed = QImageFromPicture(stage.m_imgBack).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(frame->SavesUnderWay(), 1);
    EXPECT_TRUE(frame->Busy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !codecs.Steps().empty(); }, 60000));
    EXPECT_NE(codecs.SavingThread(), std::this_thread::get_id());
    QTimer& timer = frame->BusyTimer();
    ASSERT_TRUE(timer.isActive());
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Mirasoku")) << "not before its time";
    timer.start(0);  // its time runs out now
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->windowTitle() == U("処理中… - Mirasoku"); }, 60000));

    // The view goes on painting, at another size; the first file keeps the
    // picture confirmed. A second save is asked for meanwhile and waits.
    frame->resize(500, 400);
    QApplication::processEvents();
    frame->View()->repaint();
    ASSERT_NE(QImageFromPicture(stage.m_imgBack).size(), confirmed.size());
    dialogs.answers.push_back(dir.filePath(QStringLiteral("second.bmp")).toStdString());
    frame->OnCommand(ID_SNAPSHOT_SAVE);
    const QSize secondSize = QImageFromPicture(stage.m_imgBack).size();
    EXPECT_EQ(frame->SavesUnderWay(), 2);
    EXPECT_TRUE(dialogs.boxes.empty());

    codecs.Release();
    ASSERT_TRUE(WaitForSaves(*frame));
    EXPECT_EQ(codecs.Steps(),
              (std::vector<std::string>{"start first.png", "end first.png", "start second.bmp", "end second.bmp"}));
    EXPECT_EQ(dialogs.boxes, (std::vector<std::string>{"保存しました", "保存しました"}));
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("first.png"))).convertToFormat(QImage::Format_RGB32), confirmed);
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("second.bmp"))).size(), secondSize);
    EXPECT_FALSE(frame->Busy());
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Mirasoku"));
    EXPECT_EQ(FilesIn(dir), (QStringList{QStringLiteral("first.png"), QStringLiteral("second.bmp")}));
}

// A frame that goes while its save runs (the program quitting) finishes the
// file first: it is whole, and no new file is left beside it.
TEST(SnapshotSave, AFrameThatGoesFinishesItsSaveFirst) {
    OverlayStage stage;
    ScriptedDialogs dialogs;
    QtCodecs codecs;
    QTemporaryDir dir;
    auto frame = std::make_unique<CMainFrame>(stage, &dialogs, &codecs);
    frame->resize(1280, 960);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    ShowStripes(stage, *frame->View());
    const QImage confirmed = QImageFromPicture(stage.m_imgBack).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(confirmed.isNull());
    for (const char* name : {"a.png", "b.png"}) {
        dialogs.answers.push_back(dir.filePath(QString::fromUtf8(name)).toStdString());
        frame->OnCommand(ID_SNAPSHOT_SAVE);
    }
    ASSERT_EQ(frame->SavesUnderWay(), 2);
    frame.reset();
    EXPECT_EQ(FilesIn(dir), (QStringList{QStringLiteral("a.png"), QStringLiteral("b.png")}));
    for (const char* name : {"a.png", "b.png"}) {
        EXPECT_EQ(QImage(dir.filePath(QString::fromUtf8(name))).convertToFormat(QImage::Format_RGB32), confirmed)
            << name;
    }
    EXPECT_TRUE(dialogs.boxes.empty()) << "no box once the frame is gone";
}

}  // namespace
