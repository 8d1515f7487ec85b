// --stats: the program itself, run on the test pattern for a few seconds,
// prints one line of statistics a second on standard error.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>

namespace {

// Collects standard error until enough lines are in, stops the program, and only then judges the
// collected text, so a failed check on a line leaves no process running.
TEST(StatsOption, PrintsOneParsableLineASecondForTheTestPattern) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the program open its window on a machine with no display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(MIRASOKU_EXE),
                  {QStringLiteral("--camera"), QStringLiteral("test"), QStringLiteral("--stats")});
    ASSERT_TRUE(program.waitForStarted(10000));
    // waitForReadyRead watches the current read channel, which is standard output unless changed
    // here.
    program.setReadChannel(QProcess::StandardError);
    // Read until three lines have followed the first one of a running
    // camera, however long the start takes on this machine; it runs until
    // stopped.
    static const QRegularExpression running(QStringLiteral(R"(^mirasoku-stats camera=[1-9])"));
    QString err;
    QStringList lines;
    qsizetype firstRunning = -1;
    // At most 60 waits of up to a second each. With the first running line at index 2, six lines
    // are needed: that one and the three after it.
    for (int waited = 0; waited < 60 && (firstRunning < 0 || lines.size() < firstRunning + 4); ++waited) {
        program.waitForReadyRead(1000);
        err += QString::fromUtf8(program.readAllStandardError());
        // Rebuilt from all the text so far on every round, so a line that arrives in two reads is
        // counted once, and firstRunning is an index into this new list.
        lines.clear();
        for (const QString& line : err.left(err.lastIndexOf(u'\n')).split(u'\n')) {  // whole lines only
            if (line.startsWith(QStringLiteral("mirasoku-stats"))) lines << line;
        }
        firstRunning = -1;
        for (qsizetype i = 0; i < lines.size() && firstRunning < 0; ++i) {
            if (running.match(lines[i]).hasMatch()) firstRunning = i;
        }
    }
    program.kill();
    program.waitForFinished(5000);

    // Groups 4 to 7 are optional but keep their numbers when absent; search_ms captures nothing,
    // so the stall is group 8 and the processor load group 9 either way.
    static const QRegularExpression format(QStringLiteral(
        R"(^mirasoku-stats camera=(\d+\.\d) shown=(\d+\.\d) dropped=(\d+)(?: paint_ms=(\d+\.\d\d)/(\d+\.\d\d))?)"
        R"((?: search_ms=\d+\.\d\d/\d+\.\d\d)?(?: latency_ms=(\d+\.\d)/(\d+\.\d))? ui_stall_ms=(\d+\.\d) cpu=(\d+\.\d)$)"));
    // Without this check, -1 would let the loop below start at index 0, before the camera runs.
    ASSERT_GE(firstRunning, 0) << err.toStdString();
    ASSERT_GE(lines.size(), firstRunning + 4) << err.toStdString();
    for (const QString& line : lines) ASSERT_TRUE(format.match(line).hasMatch()) << line.toStdString();
    // The second in which the camera started is partial; the later ones show
    // the running camera.
    for (qsizetype i = firstRunning + 1; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = format.match(lines[i]);
        ASSERT_TRUE(m.hasMatch()) << lines[i].toStdString();
        EXPECT_GT(m.captured(1).toDouble(), 5.0) << "frames handed off: " << lines[i].toStdString();
        EXPECT_GT(m.captured(2).toDouble(), 0.0) << "frames shown: " << lines[i].toStdString();
        ASSERT_FALSE(m.captured(4).isEmpty()) << "paint times: " << lines[i].toStdString();
        EXPECT_LE(m.captured(4).toDouble(), m.captured(5).toDouble());
        ASSERT_FALSE(m.captured(6).isEmpty()) << "latency: " << lines[i].toStdString();
        EXPECT_GT(m.captured(6).toDouble(), 0.0);
        EXPECT_LE(m.captured(6).toDouble(), m.captured(7).toDouble());
        EXPECT_GE(m.captured(8).toDouble(), 9.0) << "the heartbeat's own period at least";
        EXPECT_GT(m.captured(9).toDouble(), 0.0);
        EXPECT_FALSE(lines[i].contains(QStringLiteral("search_ms"))) << "tracking is off";
    }
}

TEST(StatsOption, NoLinesWithoutTheOption) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(MIRASOKU_EXE), {QStringLiteral("--camera"), QStringLiteral("test")});
    ASSERT_TRUE(program.waitForStarted(10000));
    // Serves as a pause: the program keeps running, so this normally times out after 2.5 seconds,
    // time enough for a line a second to show up.
    program.waitForFinished(2500);
    program.kill();
    program.waitForFinished(5000);
    EXPECT_FALSE(program.readAllStandardError().contains("mirasoku-stats"));
}

}  // namespace
