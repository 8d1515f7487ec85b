#include <QApplication>

#include <string>
#include <vector>

#include "common/ThreadBudget.h"
#include "shell/App.h"
#include "shell/QuitSignals.h"

int main(int argc, char* argv[]) {
    SetThreadBudgets(argv);
    int rc = 1;
    int signal = 0;
    {
        QApplication app(argc, argv);
        QuitSignals quit;
        {
            CBrimlaceApp program;  // after the QApplication, and gone before it
            // argv as Qt left it (its own options taken out), beside the same read as text.
            if (program.InitInstance(QApplication::arguments(), std::vector<std::string>(argv, argv + argc))) {
                rc = QApplication::exec();
            }
            program.ExitInstance();
        }
        signal = quit.Received();
    }
    if (signal != 0) EndBySignal(signal);
    return rc;
}
