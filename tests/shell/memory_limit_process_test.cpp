// The real program under an address-space limit, as on a small machine or a
// locked-down desktop, given a picture whose header claims gigabytes, by
// --picture and pasted from another program's clipboard: it says that the
// overlay could not be made, and the window goes on answering. Runs on a
// virtual X screen of its own (Xvfb), driven by xdotool.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <memory>
#include <string>

#include "ShellTestUtil.h"

namespace {

// Far below the 8 GiB the reader asks for, far above what the program needs
// (a quarter of a gigabyte; its threads are held to a few below).
constexpr rlim_t kAddressSpace = rlim_t{3} << 30;
constexpr int kWaitMs = 30000;  // an upper bound for a step, never a measure

// An ICNS file whose table of contents gives its one PNG entry a length of
// 4 GiB: Qt's reader asks for a buffer of that length (8 GiB once grown)
// before it reads the entry.
QByteArray IcnsClaimingGigabytes() {
    const QByteArray png("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR", 16);
    QByteArray body("TOC ");
    PutBE32(body, 16);
    body.append("ic10");
    PutBE32(body, 0xFFFFFFFFu);  // the table's length of the entry
    body.append("ic10");
    PutBE32(body, 8 + 32);  // the entry's own, true length
    body.append(png);
    body.append(QByteArray(16, '\0'));
    QByteArray icns("icns");
    PutBE32(icns, static_cast<uint32_t>(8 + body.size()));
    return icns + body;
}

QString Tool(const char* name) {
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    EXPECT_FALSE(path.isEmpty()) << name << " is missing (scripts/setup.sh packages installs it)";
    return path;
}

// An X server of the test's own, on the first free display.
class VirtualScreen {
public:
    // Ready once a client gets through to the display the server named. A
    // server that named one and then took no client there (it went, or
    // another server answers there and may go) is replaced by a new one.
    bool Start() {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (StartServer() && QTest::qWaitFor([&] { return !Running() || Answers(); }, kWaitMs) && Running()) {
                return true;
            }
            Stop();
        }
        return false;
    }
    // The display, and whether its server still runs: for a failure's message.
    std::string Describe() {
        return m_display.toStdString() +
               (Running() ? " (running)" : " (gone: " + m_server.readAllStandardError().toStdString() + ")");
    }
    ~VirtualScreen() { Stop(); }
    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }
    // Runs xdotool on this screen; false when it failed. Its answer goes to `out`.
    bool Xdotool(const QStringList& args, QString* out = nullptr) const {
        QProcess tool;
        tool.setProcessEnvironment(Environment());
        tool.start(Tool("xdotool"), args);
        if (!tool.waitForFinished(kWaitMs) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
            return false;
        }
        if (out != nullptr) *out = QString::fromLatin1(tool.readAllStandardOutput());
        return true;
    }

private:
    // -noreset: a server that resets as its last client leaves (xdotool's
    // check, a clipboard owner) refuses the next one while it does.
    bool StartServer() {
        const QString xvfb = Tool("Xvfb");
        if (xvfb.isEmpty()) return false;
        m_server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp"), QStringLiteral("-noreset")});
        if (!m_server.waitForStarted(kWaitMs)) return false;
        QByteArray said;
        const bool told = QTest::qWaitFor(
            [&] {
                said += m_server.readAllStandardOutput();
                return said.contains('\n');
            },
            kWaitMs);
        m_display = u':' + QString::fromLatin1(said.trimmed());
        return told;
    }
    void Stop() {
        if (m_server.state() == QProcess::NotRunning) return;
        m_server.terminate();
        if (!m_server.waitForFinished(kWaitMs)) m_server.kill();
        m_server.waitForFinished(kWaitMs);
    }
    bool Running() const { return m_server.state() == QProcess::Running; }
    bool Answers() const { return Xdotool({QStringLiteral("getdisplaygeometry")}); }

    QProcess m_server;
    QString m_display;
};

// Another program holding the clipboard with a file's bytes as image/png.
class ClipboardOwner {
public:
    ClipboardOwner(const VirtualScreen& screen, const QString& file) {
        m_owner.setProcessEnvironment(screen.Environment());
        m_owner.start(QStringLiteral(CLIPBOARD_OWNER_EXE), {QStringLiteral("image/png"), file});
    }
    ~ClipboardOwner() {
        m_owner.kill();
        m_owner.waitForFinished(5000);
    }
    bool Owns() {
        return QTest::qWaitFor(
            [&] {
                m_said += m_owner.readAllStandardOutput();
                return m_said.contains("owned");
            },
            kWaitMs);
    }

private:
    QProcess m_owner;
    QByteArray m_said;
};

class MemoryLimit : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
#endif
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_screen.Start());
        m_icns = m_dir.filePath(QStringLiteral("claims-8-gib.icns"));
        WriteBytes(m_icns, IcnsClaimingGigabytes());
        m_good = m_dir.filePath(QStringLiteral("good.png"));
        ASSERT_TRUE(HalvesPicture().save(m_good));
    }
    void TearDown() override {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(5000);
        }
    }

    // The program with its debug log on standard error, its threads few
    // whatever the processor (their stacks and heaps take address space),
    // under the limit.
    void Start(const QStringList& args) {
        QProcessEnvironment env = m_screen.Environment();
        env.insert(QStringLiteral("MIRASOKU_DEBUG"), QStringLiteral("1"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("OMP_NUM_THREADS"), QStringLiteral("2"));
        env.insert(QStringLiteral("OMP_WAIT_POLICY"), QStringLiteral("passive"));
        env.insert(QStringLiteral("MALLOC_ARENA_MAX"), QStringLiteral("2"));
        m_program.setProcessEnvironment(env);
        m_program.setChildProcessModifier([] {
            const rlimit limit{kAddressSpace, kAddressSpace};
            setrlimit(RLIMIT_AS, &limit);
        });
        m_program.start(QStringLiteral(MIRASOKU_EXE), args);
        ASSERT_TRUE(m_program.waitForStarted(kWaitMs));
        m_pid = QString::number(m_program.processId());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Windows().isEmpty(); }, kWaitMs))
            << "screen " << m_screen.Describe() << "\n"
            << Log().toStdString();
    }
    QStringList Windows() const {
        QString found;
        m_screen.Xdotool({QStringLiteral("search"), QStringLiteral("--pid"), m_pid, QStringLiteral("--onlyvisible"),
                          QStringLiteral("--name"), QStringLiteral(".")},
                         &found);
        return found.split(u'\n', Qt::SkipEmptyParts);
    }
    // The main window: the largest of the program's (a box is smaller).
    QString MainWindow() const {
        QString main;
        int64_t largest = -1;
        for (const QString& w : Windows()) {
            QString shell;
            m_screen.Xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), w}, &shell);
            int64_t width = 0, height = 0;
            for (const QString& line : shell.split(u'\n')) {
                if (line.startsWith(QStringLiteral("WIDTH="))) width = line.mid(6).toLongLong();
                if (line.startsWith(QStringLiteral("HEIGHT="))) height = line.mid(7).toLongLong();
            }
            if (width * height > largest) {
                largest = width * height;
                main = w;
            }
        }
        return main;
    }
    QString Log() {
        m_log += QString::fromUtf8(m_program.readAllStandardError());
        return m_log;
    }
    // Waits until the debug log holds `line` `count` times; false at once
    // should the program end.
    bool Logged(const QString& line, int count = 1) {
        auto seen = [&] { return Log().count(line + u'\n') >= count; };
        return QTest::qWaitFor([&] { return seen() || m_program.state() != QProcess::Running; }, kWaitMs) && seen();
    }
    void Press(const QString& window, const QString& keys) {
        ASSERT_TRUE(m_screen.Xdotool(
            {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window, QStringLiteral("key"), keys}));
    }
    void Paste() { Press(MainWindow(), QStringLiteral("ctrl+v")); }

    // The failure's box is up: it is answered, and the window pastes a good
    // picture afterwards without another box (a box would have come before
    // the second paste's line).
    void ExpectTheBoxAndALiveWindow(int pastesBefore) {
        const QString box = QStringLiteral("box: ") + QString::fromUtf8("重ね画像の作成失敗");
        ASSERT_TRUE(Logged(box)) << Log().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Windows().size() == 2; }, kWaitMs));
        const QStringList windows = Windows();
        const QString main = MainWindow();
        Press(windows[0] == main ? windows[1] : windows[0], QStringLiteral("Return"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Windows().size() == 1; }, kWaitMs));

        ClipboardOwner good(m_screen, m_good);
        ASSERT_TRUE(good.Owns());
        Paste();
        Paste();
        EXPECT_TRUE(Logged(QStringLiteral("clipboard"), pastesBefore + 2)) << Log().toStdString();
        EXPECT_EQ(Log().count(box), 1) << Log().toStdString();
        EXPECT_EQ(m_program.state(), QProcess::Running) << Log().toStdString();
        EXPECT_FALSE(Log().contains(QStringLiteral("bad_alloc"))) << Log().toStdString();
    }

    QTemporaryDir m_dir;
    VirtualScreen m_screen;
    QProcess m_program;
    QString m_pid, m_log, m_icns, m_good;
};

TEST_F(MemoryLimit, APictureFileClaimingGigabytesFailsWithItsBox) {
    Start({QStringLiteral("--picture"), m_icns});
    ExpectTheBoxAndALiveWindow(0);
}

TEST_F(MemoryLimit, TheSameBytesPastedAsPngFailWithTheBox) {
    Start({});
    {
        ClipboardOwner hostile(m_screen, m_icns);
        ASSERT_TRUE(hostile.Owns());
        Paste();
        ASSERT_TRUE(Logged(QStringLiteral("clipboard"))) << Log().toStdString();
    }
    ExpectTheBoxAndALiveWindow(1);
}

}  // namespace
