// The command line: the help and the version without a display, each in one
// language; every refused value named on standard error, and the status of a
// start that could not be made as asked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QTemporaryFile>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "shell/App.h"
#include "shell/MainFrame.h"

namespace {

// The environment of a shell with no display at all, in `lang`.
QProcessEnvironment NoDisplay(const QString& lang, const QString& config) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LC_ALL", "LC_MESSAGES", "LANGUAGE"}) {
        env.remove(QString::fromLatin1(name));
    }
    env.insert(QStringLiteral("LANG"), lang);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    return env;
}

bool Ascii(const QString& line) {
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c.unicode() < 0x80; });
}

TEST(CommandLine, HelpAndVersionNeedNoDisplayAndSpeakOneLanguage) {
    struct Case {
        const char* lang;
        bool japanese;
    };
    for (const Case c : {Case{"C", false}, Case{"en_US.UTF-8", false}, Case{"ja_JP.UTF-8", true}}) {
        SCOPED_TRACE(c.lang);
        QTemporaryDir config;
        for (const char* option : {"--help", "-h", "--version", "-v"}) {
            SCOPED_TRACE(option);
            QProcess program;
            program.setProcessEnvironment(NoDisplay(QString::fromLatin1(c.lang), config.path()));
            program.start(QStringLiteral(MIRASOKU_EXE), {QString::fromLatin1(option)});
            ASSERT_TRUE(program.waitForFinished(20000));
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(program.exitCode(), 0);
            const QString out = QString::fromUtf8(program.readAllStandardOutput());
            if (option[1] == 'v' || QByteArray(option) == "--version") {
                EXPECT_EQ(out, QStringLiteral("mirasoku 0.9.2.1\n"));
                continue;
            }
            for (const char* name :
                 {"--help", "--version", "--camera <SOURCE>", "--picture <FILE>", "--stats", "--tracking <METHOD>"}) {
                EXPECT_TRUE(out.contains(QString::fromLatin1(name))) << name << "\n" << out.toStdString();
            }
            // Every line in the one language: Japanese lines each hold Japanese.
            for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts)) {
                EXPECT_EQ(Ascii(line), !c.japanese) << line.toStdString();
            }
        }
        // Nothing started, so nothing was remembered.
        EXPECT_FALSE(QFile::exists(config.filePath(QStringLiteral("mirasoku"))));
    }
}

// A value refused before the window opens ends the program at once; one the
// start refuses keeps the program open for the user (its boxes as they
// were), and standard error names the value either way.
TEST(CommandLine, EveryRefusedValueIsNamedOnStandardError) {
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("broken.png"));
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x89PNG but not really");
    }
    const QString missing = dir.filePath(QStringLiteral("missing.png"));
    struct Case {
        QStringList args;
        QString named;  // on standard error
        bool endsAtOnce;
    };
    const Case cases[] = {
        {{QStringLiteral("--camera"), QStringLiteral("/no/such/clip.avi")},
         QStringLiteral("'/no/such/clip.avi'"),
         false},
        {{QStringLiteral("--picture"), missing}, QStringLiteral("--picture '%1'").arg(missing), false},
        {{QStringLiteral("--camera"), QStringLiteral("test"), QStringLiteral("--picture"), broken},
         QStringLiteral("--picture '%1'").arg(broken),
         false},
        {{QStringLiteral("--bogus")}, QStringLiteral("'bogus'"), true},
        {{QStringLiteral("stray")}, QStringLiteral("'stray'"), true},
        {{QStringLiteral("--picture")}, QStringLiteral("'--picture'"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        QTemporaryDir config;
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
        env.remove(QStringLiteral("LC_ALL"));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(MIRASOKU_EXE), c.args);
        ASSERT_TRUE(program.waitForStarted(10000));
        QString err;
        const bool named = QTest::qWaitFor(
            [&] {
                err += QString::fromUtf8(program.readAllStandardError());
                return err.contains(c.named) || program.state() == QProcess::NotRunning;
            },
            30000);
        err += QString::fromUtf8(program.readAllStandardError());
        EXPECT_TRUE(named && err.contains(c.named)) << err.toStdString();
        if (c.endsAtOnce) {
            program.waitForFinished(20000);
            ASSERT_EQ(program.state(), QProcess::NotRunning);
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
            EXPECT_NE(program.exitCode(), 0);
        } else {
            EXPECT_EQ(program.state(), QProcess::Running) << "the window stays for the user";
            program.kill();
            program.waitForFinished(5000);
        }
    }
}

// Closes each box as it shows, as the user would.
class BoxCloser {
public:
    BoxCloser() {
        QObject::connect(&m_timer, &QTimer::timeout, [] {
            if (QWidget* box = QApplication::activeModalWidget()) box->close();
        });
        m_timer.start(20);
    }

private:
    QTimer m_timer;
};

// What this process writes on standard error while it lives.
class StandardError {
public:
    StandardError() {
        EXPECT_TRUE(m_file.open());
        std::fflush(stderr);
        m_saved = dup(2);
        const int file = open(m_file.fileName().toLocal8Bit().constData(), O_WRONLY | O_TRUNC);
        dup2(file, 2);
        close(file);
    }
    ~StandardError() {
        std::fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
    }
    StandardError(const StandardError&) = delete;
    StandardError& operator=(const StandardError&) = delete;
    QString Text() {
        std::fflush(stderr);
        QFile f(m_file.fileName());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

// The program's status at its end: a failure when the start it was asked
// for could not be made, although the user went on; the value is named
// also where its boxes come first.
TEST(CommandLine, AStartThatFailedEndsWithAFailureStatus) {
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("start.png"));
    ASSERT_TRUE(QImage(QSize(40, 30), QImage::Format_RGB32).save(picture));
    // A header that reads, and pixels cut short.
    const QString cut = dir.filePath(QStringLiteral("cut.png"));
    {
        QFile whole(picture);
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        QFile f(cut);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.left(bytes.size() / 2));
    }
    struct Case {
        QStringList args;
        QString named;  // on standard error; none when the start succeeds
    };
    const Case cases[] = {
        {{QStringLiteral("--picture"), picture}, QString()},
        {{QStringLiteral("--picture"), dir.filePath(QStringLiteral("gone.png"))},
         QStringLiteral("--picture '%1'").arg(dir.filePath(QStringLiteral("gone.png")))},
        {{QStringLiteral("--picture"), cut}, QStringLiteral("--picture '%1'").arg(cut)},
        {{QStringLiteral("--camera"), dir.filePath(QStringLiteral("gone.avi"))},
         QStringLiteral("--camera '%1'").arg(dir.filePath(QStringLiteral("gone.avi")))},
        {{QStringLiteral("--camera"), QStringLiteral("7")}, QStringLiteral("--camera '7'")},
        {{QStringLiteral("--camera"), QStringLiteral("test")}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const BoxCloser closer;
        StandardError err;
        CBrimlaceApp app;
        ASSERT_TRUE(app.InitInstance(QStringList{QStringLiteral("mirasoku")} + c.args));
        bool ended = false;
        QObject::connect(app.m_pMainWnd, &CMainFrame::cameraAnswered, [&ended] { ended = true; });
        QObject::connect(app.m_pMainWnd, &CMainFrame::pictureOpenEnded, [&ended] { ended = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 20000));
        EXPECT_EQ(app.StartFailed(), !c.named.isEmpty());
        app.ExitInstance();
        const QString said = err.Text();
        if (c.named.isEmpty()) {
            EXPECT_FALSE(said.contains(QStringLiteral("mirasoku:"))) << said.toStdString();
        } else {
            EXPECT_TRUE(said.contains(c.named)) << said.toStdString();
        }
    }
}

}  // namespace
