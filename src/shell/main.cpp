#include <QApplication>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

#include "common/ThreadBudget.h"
#include "shell/App.h"
#include "shell/CommandLine.h"
#include "shell/QuitSignals.h"

int main(int argc, char* argv[]) {
    {
        // The help and the version need no display: answered before Qt looks for one.
        QStringList arguments;
        for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
        if (const std::optional<int> status = AnswerHelpOrVersion(arguments)) return *status;
    }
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
                if (rc == 0 && program.StartFailed()) rc = 1;
            }
            program.ExitInstance();
        }
        signal = quit.Received();
    }
    if (signal != 0) EndBySignal(signal);
    return rc;
}
