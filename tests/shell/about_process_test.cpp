// The About box shows every line whole; the running program keeps its name.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "shell/AboutDlg.h"

namespace {

TEST(AboutBox, EveryLineShowsWhole) {
    CAboutDlg box;
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    int lines = 0;
    for (const QLabel* l : box.findChildren<QLabel*>()) {
        if (l->text().isEmpty()) continue;
        ++lines;
        // A label narrower than its size hint would cut its text.
        EXPECT_GE(l->width(), l->sizeHint().width()) << l->text().toStdString();
        EXPECT_TRUE(box.rect().contains(l->geometry())) << l->text().toStdString();
    }
    // The count also fails a box without labels, which the loop alone would pass.
    EXPECT_EQ(lines, 2);
}

// Gives an empty array when the file cannot be opened, so a poll on a process that has gone simply
// stays false.
QByteArray ReadProc(qint64 pid, const char* what) {
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QString::fromLatin1(what)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(Process, KeepsItsNameAfterSettingTheOpenMpWaitPolicy) {
    QTemporaryDir config;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removed so that the variable can only come from the program itself, not from the environment
    // of the test run.
    env.remove(QStringLiteral("OMP_WAIT_POLICY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(MIRASOKU_EXE), {});
    ASSERT_TRUE(program.waitForStarted(5000));
    const qint64 pid = program.processId();
    // Once it has started itself again with the policy set.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ReadProc(pid, "environ").contains("OMP_WAIT_POLICY=passive"); }, 5000));
    // The kernel takes this name from the executed file, so a restart through a link such as
    // /proc/self/exe would change it.
    EXPECT_EQ(ReadProc(pid, "comm"), QByteArray("mirasoku\n"));
    program.kill();
    program.waitForFinished(5000);
}

}  // namespace
