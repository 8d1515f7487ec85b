// Runs the widget tests inside a QApplication on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QTemporaryDir>

#include "common/ThreadBudget.h"

int main(int argc, char** argv) {
    // The program's budgets, without its restart: the widgets' tracking and
    // line art use OpenCV as the program does.
    SetThreadBudgets(nullptr);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings the program remembers go to a folder of this run, never the user's.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    // Tests that read the program's texts read the Japanese ones unless they
    // choose a language themselves.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
