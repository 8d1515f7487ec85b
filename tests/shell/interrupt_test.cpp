// The program interrupted: by SIGTERM, SIGINT or SIGHUP, or by the loss of
// its X server. The real program runs in a process of its own, with its
// settings in a temporary folder; a save interrupted by a signal runs in
// this process.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <signal.h>

#include "FrameFixture.h"
#include "shell/QuitSignals.h"

namespace {

// Generous: the sanitizer build starts slowly; a wait ends as soon as what
// it waits for is there.
constexpr int kWaitMs = 30000;

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The program started as a user would, on the offscreen platform unless
// told otherwise, in English, with its settings in a folder of its own.
class Program {
public:
    explicit Program(const QStringList& args, const QProcessEnvironment& extra = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.remove(QStringLiteral("MIRASOKU_DEBUG"));
        for (const QString& key : extra.keys()) env.insert(key, extra.value(key));
        m_process.setProcessEnvironment(env);
        // The signals as a terminal gives them, whatever this test inherited
        // (a background job ignores SIGINT).
        m_process.setChildProcessModifier([] {
            for (const int s : {SIGTERM, SIGINT, SIGHUP}) std::signal(s, SIG_DFL);
        });
        m_process.start(QStringLiteral(MIRASOKU_EXE), args);
    }
    ~Program() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kWaitMs);
        }
    }

    QString SettingsFile() const { return m_config.path() + QStringLiteral("/mirasoku/mirasoku.conf"); }
    QString Remembered(const char* key) const {
        return QSettings(SettingsFile(), QSettings::IniFormat).value(key).toString();
    }
    // Once the program has written its settings at start (--tracking).
    bool WaitForSettings() {
        return QTest::qWaitFor([&] { return QFile::exists(SettingsFile()); }, kWaitMs);
    }
    // Once the program runs its event loop: --stats writes a line a second.
    bool WaitForStats() {
        return QTest::qWaitFor(
            [&] {
                m_stderr += m_process.readAllStandardError();
                return m_stderr.contains("ui_stall_ms");
            },
            kWaitMs);
    }
    void Signal(int s) { ::kill(static_cast<pid_t>(m_process.processId()), s); }
    bool Finish() {
        const bool finished = m_process.waitForFinished(kWaitMs);
        m_stderr += m_process.readAllStandardError();
        return finished;
    }

    QTemporaryDir m_config;
    QProcess m_process;
    QByteArray m_stderr;
};

TEST(Interrupted, BySignalWritesTheSettingsAndEndsByThatSignal) {
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(s));
        Program program({QStringLiteral("--tracking"), QStringLiteral("follow")});
        ASSERT_TRUE(program.WaitForSettings());
        // Gone again: only the end can write it now.
        ASSERT_TRUE(QFile::remove(program.SettingsFile()));
        program.Signal(s);
        ASSERT_TRUE(program.Finish());
        EXPECT_EQ(program.m_process.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(program.m_process.exitCode(), s);
        EXPECT_EQ(program.Remembered("tracking/method"), QStringLiteral("follow"));
        EXPECT_FALSE(program.m_stderr.contains("settings")) << program.m_stderr.toStdString();
    }
}

TEST(Interrupted, AFailedWriteAtTheEndIsToldOnStandardErrorAndTheFileKept) {
    struct Case {
        const char* what;
        bool folder;  // a folder where the file should be, else a read-only file
    };
    for (const Case c : {Case{"read-only file", false}, Case{"folder", true}}) {
        SCOPED_TRACE(c.what);
        Program program({QStringLiteral("--stats")});
        const QString file = program.SettingsFile();
        const QByteArray kept("[tracking]\nmethod=follow\n");
        if (c.folder) {
            ASSERT_TRUE(QDir().mkpath(file));
        } else {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
            WriteBytes(file, kept);
            ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        }
        ASSERT_TRUE(program.WaitForStats());
        program.Signal(SIGTERM);
        ASSERT_TRUE(program.Finish());
        EXPECT_EQ(program.m_process.exitCode(), SIGTERM);
        const QByteArray told = "The settings could not be saved: " + file.toUtf8();
        EXPECT_EQ(program.m_stderr.count(told), 1) << program.m_stderr.toStdString();
        if (!c.folder) {
            EXPECT_EQ(ReadAll(file), kept);
        }
    }
}

TEST(Interrupted, ByTheLossOfTheXServerStillWritesTheSettings) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    ASSERT_FALSE(xvfb.isEmpty()) << "Xvfb is missing (Debian package xvfb)";
    QProcess server;
    // Xvfb picks a free display and writes its number once it takes clients.
    server.start(xvfb,
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                  QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.canReadLine(); }, kWaitMs));
    const QString display = QStringLiteral(":") + QString::fromLatin1(server.readLine()).trimmed();

    QProcessEnvironment x;
    x.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    x.insert(QStringLiteral("DISPLAY"), display);
    // Qt ends the program by exit(1) with everything still in place, which
    // the leak checker would take for leaks; any other fault still aborts.
    x.insert(QStringLiteral("ASAN_OPTIONS"),
             qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":detect_leaks=0:abort_on_error=1"));
    Program program({QStringLiteral("--tracking"), QStringLiteral("follow")}, x);
    ASSERT_TRUE(program.WaitForSettings());
    ASSERT_TRUE(QFile::remove(program.SettingsFile()));
    server.terminate();
    ASSERT_TRUE(server.waitForFinished(kWaitMs));
    ASSERT_TRUE(program.Finish());
    EXPECT_EQ(program.m_process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.m_process.exitCode(), 1);
    EXPECT_TRUE(program.m_stderr.contains("X11 connection broke")) << program.m_stderr.toStdString();
    EXPECT_EQ(program.Remembered("tracking/method"), QStringLiteral("follow"));
}

// Answers the save dialog, then a SIGTERM arrives while the snapshot is saved.
class SignalledDialogs : public ScriptedDialogs {
public:
    std::optional<std::string> ChooseFile(const FileDialogRequest& r) override {
        std::optional<std::string> answer = ScriptedDialogs::ChooseFile(r);
        if (r.save) raise(SIGTERM);
        return answer;
    }
};

TEST(Interrupted, ASaveUnderwayIsFinishedAndEveryEventLoopEnds) {
    QTemporaryDir dir;
    OverlayStage stage;
    SignalledDialogs dialogs;
    QtCodecs codecs;
    auto frame = std::make_unique<CMainFrame>(stage, &dialogs, &codecs);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    const QString picture = dir.filePath(QStringLiteral("picture.png"));
    ASSERT_TRUE(HalvesPicture().save(picture));
    dialogs.answers.push_back(picture.toStdString());
    frame->OnCommand(ID_PICTURE_OPEN);
    QApplication::processEvents();
    const QSize viewSize = frame->View()->size();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("out")));
    const QString snapshot = dir.filePath(QStringLiteral("out/snap.png"));
    dialogs.answers.push_back(snapshot.toStdString());

    QuitSignals quit;
    bool boxEnded = false;
    QTimer::singleShot(0, frame.get(), [&] {
        frame->OnCommand(ID_SNAPSHOT_SAVE);
        // A box opened after the signal, as a save's message would be, ends
        // at once, and the main loop with it.
        QMessageBox box(QMessageBox::Information, QStringLiteral("Mirasoku"), QStringLiteral("box"));
        box.exec();
        boxEnded = true;
    });
    QTimer::singleShot(kWaitMs, [] { QCoreApplication::exit(-1); });  // only if the signal went astray
    EXPECT_EQ(QApplication::exec(), 128 + SIGTERM);
    EXPECT_TRUE(boxEnded);
    EXPECT_EQ(quit.Received(), SIGTERM);
    frame.reset();  // waits for anything still being written
    EXPECT_EQ(QImage(snapshot).size(), viewSize);
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("snap.png")});
}

}  // namespace
