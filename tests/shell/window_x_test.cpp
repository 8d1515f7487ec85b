// The framed window on a real X server, with openbox and without a window
// manager: the program itself, started with a place remembered at the
// screen's corner, and driven by xdotool as a user's keys would.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Generous: the sanitizer build starts slowly; a wait ends as soon as what
// it waits for is there.
constexpr int kWaitMs = 30000;

QString Tool(const char* name) {
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    EXPECT_FALSE(path.isEmpty()) << name << " is missing (scripts/setup.sh installs it)";
    return path;
}

// An X server of its own, and openbox on it when asked.
class XServer {
public:
    explicit XServer(bool windowManager) {
        // Xvfb picks a free display and writes its number once it takes clients.
        m_server.start(Tool("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                                      QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                                      QStringLiteral("0"), QStringLiteral("1024x768x24")});
        if (!QTest::qWaitFor([&] { return m_server.canReadLine(); }, kWaitMs)) return;
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("DISPLAY"),
                     QStringLiteral(":") + QString::fromLatin1(m_server.readLine()).trimmed());
        if (!windowManager) {
            m_ready = true;
            return;
        }
        m_wm.setProcessEnvironment(m_env);
        // openbox runs its start command once it manages the screen.
        const QString started = m_dir.filePath(QStringLiteral("started"));
        m_wm.start(Tool("openbox"), {QStringLiteral("--startup"), QStringLiteral("touch ") + started});
        m_ready = QTest::qWaitFor([&] { return QFile::exists(started); }, kWaitMs);
    }
    ~XServer() {
        for (QProcess* p : {&m_wm, &m_server}) {
            p->terminate();
            if (!p->waitForFinished(kWaitMs)) p->kill();
        }
    }

    QString Run(const char* tool, const QStringList& args) const {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(Tool(tool), args);
        p.waitForFinished(kWaitMs);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    // The program's shown window, or empty.
    QString ProgramWindow() const {
        return Run("xdotool", {"search", "--onlyvisible", "--name", "^Mirasoku"}).section(QLatin1Char('\n'), 0, 0);
    }
    int Number(const QString& text, const QString& pattern) const {
        const QRegularExpressionMatch m = QRegularExpression(pattern).match(text);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }

    QTemporaryDir m_dir;
    QProcess m_server;
    QProcess m_wm;
    QProcessEnvironment m_env;
    bool m_ready = false;
};

// Shown, the window has the keys, and its frame lies on the screen.
void CheckWindowOnX(bool windowManager) {
    {
        XServer x(windowManager);
        ASSERT_TRUE(x.m_ready);
        // Part of the title bar above the screen, as an earlier version let be.
        QTemporaryDir config;
        ASSERT_TRUE(QDir(config.path()).mkpath(QStringLiteral("mirasoku")));
        QFile settings(config.filePath(QStringLiteral("mirasoku/mirasoku.conf")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[window]\ngeometry=@Rect(100 10 800 600)\n");
        settings.close();

        QProcessEnvironment env = x.m_env;
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(MIRASOKU_EXE), QStringList());
        QString window;
        // Shown, it has the keyboard focus.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                window = x.ProgramWindow();
                return !window.isEmpty() && x.Run("xdotool", {"getwindowfocus"}) == window;
            },
            kWaitMs));
        // The frame the window manager drew, title bar included, is on the
        // screen once it has drawn it.
        int frameTop = -1;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const int top = x.Number(x.Run("xwininfo", {"-id", window}), "Absolute upper-left Y: +(-?\\d+)");
                const QString extents = x.Run("xprop", {"-id", window, "_NET_FRAME_EXTENTS"});
                const int title = windowManager ? x.Number(extents, "= \\d+, \\d+, (\\d+),") : 0;
                frameTop = title < 0 ? -1 : top - title;
                return frameTop >= 0;
            },
            kWaitMs))
            << "frame's top " << frameTop;
        // A key typed goes to it: F11 turns to the camera look.
        x.Run("xdotool", {"key", "F11"});
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                window = x.ProgramWindow();
                return x.Number(x.Run("xwininfo", {"-id", window}), "Width: (\\d+)") == 1024;
            },
            kWaitMs));
        program.terminate();
        EXPECT_TRUE(program.waitForFinished(kWaitMs));
    }
}

TEST(WindowOnX, WithoutAWindowManager) { CheckWindowOnX(false); }

TEST(WindowOnX, WithOpenbox) { CheckWindowOnX(true); }

}  // namespace
