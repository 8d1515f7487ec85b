// A picture whose file name is not UTF-8 (Linux names are bytes; Qt reads
// them as UTF-8 text, which turns such a name into another) opens by every
// way a name arrives: the codecs, a drop, --picture.
#include <gtest/gtest.h>

#include <QMimeData>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QUrl>

#include <cstdio>
#include <string>

#include "FrameFixture.h"

namespace {

// "絵" in Shift JIS and a Latin-1 "é": bytes that are no UTF-8.
const std::string kName = "\x8a\x47-caf\xe9.png";

class FileNames : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        m_path = Path(QString()).toStdString() + "/" + kName;
        const QByteArray png = [] {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            HalvesPicture().save(&buffer, "PNG");
            return bytes;
        }();
        FILE* f = std::fopen(m_path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(png.constData(), 1, static_cast<size_t>(png.size()), f);
        std::fclose(f);
    }
    std::string m_path;
};

TEST_F(FileNames, TheCodecsReadAPictureByItsNamesBytes) {
    int w = 0, h = 0;
    EXPECT_TRUE(codecs.PictureSize(m_path, w, h));
    EXPECT_EQ(w, 71);
    CImage picture;
    EXPECT_TRUE(codecs.Load(m_path, picture));
    EXPECT_EQ(picture.GetWidth(), 71);
    // Qt's own reading of the name names no file.
    EXPECT_FALSE(QFile::exists(QFile::decodeName(QByteArray::fromStdString(m_path))));
}

TEST_F(FileNames, ADroppedPictureOpensByItsAddresssBytes) {
    QMimeData data;
    data.setUrls({QUrl::fromEncoded("file://" + QByteArray::fromStdString(m_path).toPercentEncoding("/"))});
    const QPoint at(100, 100);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &drop);
    QApplication::processEvents();
    EXPECT_EQ(stage.m_imgPicture.GetWidth(), 71);
    EXPECT_TRUE(dialogs.boxes.empty());
}

// The program started by a shell, which passes the name's bytes as they are.
// The picture's name is logged as it opens; a failure's box would be logged
// next, before the following second's statistics.
TEST_F(FileNames, PictureOptionOpensByTheArgumentsBytes) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Path(QStringLiteral("config")));
    env.insert(QStringLiteral("MIRASOKU_DEBUG"), QStringLiteral("1"));
    env.insert(QStringLiteral("PICTURE_DIR"), Path(QString()));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral(R"sh(exec "$0" --stats --picture "$PICTURE_DIR/$(printf '\212G-caf\351.png')")sh"),
                   QStringLiteral(MIRASOKU_EXE)});
    ASSERT_TRUE(program.waitForStarted(10000));
    QByteArray log;
    const QByteArray opened = QByteArray::fromStdString(m_path) + '\n';
    const bool seen = QTest::qWaitFor(
        [&] {
            log += program.readAllStandardError();
            const qsizetype at = log.indexOf(opened);
            return at >= 0 && log.indexOf("mirasoku-stats", at) >= 0;
        },
        20000);
    program.kill();
    program.waitForFinished(5000);
    EXPECT_TRUE(seen) << log.toStdString();
    EXPECT_FALSE(log.contains("box: ")) << log.toStdString();
}

}  // namespace
