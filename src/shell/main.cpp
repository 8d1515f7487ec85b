#include <QApplication>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "shell/App.h"
#include "shell/QuitSignals.h"

namespace {
// The pixel loops run in parallel about 30 times a second. OpenMP's idle
// workers spin by default, taking the second core from the camera and the
// window system; passive workers sleep instead. libgomp reads the policy once,
// when it is loaded, so the program starts itself again with it set, unless
// the user chose a policy.
void UsePassiveOpenMpWorkers(char* argv[]) {
    if (std::getenv("OMP_WAIT_POLICY") != nullptr) return;
    // The program's own file, not the /proc link: the process takes its name
    // from the file it runs.
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return;
    self[n] = '\0';
    setenv("OMP_WAIT_POLICY", "passive", 1);
    execv(self, argv);  // returns only on failure: run on with the default
}
}  // namespace

int main(int argc, char* argv[]) {
    UsePassiveOpenMpWorkers(argv);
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
