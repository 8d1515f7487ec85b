#include <QApplication>

#include <cstdlib>

#include <unistd.h>

#include "shell/App.h"

namespace {
// The pixel loops run in parallel about 30 times a second. OpenMP's idle
// workers spin by default, taking the second core from the camera and the
// window system; passive workers sleep instead. libgomp reads the policy once,
// when it is loaded, so the program starts itself again with it set, unless
// the user chose a policy.
void UsePassiveOpenMpWorkers(char* argv[]) {
    if (std::getenv("OMP_WAIT_POLICY") != nullptr) return;
    setenv("OMP_WAIT_POLICY", "passive", 1);
    execv("/proc/self/exe", argv);  // returns only on failure: run on with the default
}
}  // namespace

int main(int argc, char* argv[]) {
    UsePassiveOpenMpWorkers(argv);
    QApplication app(argc, argv);
    if (!theApp.InitInstance(QApplication::arguments())) {
        theApp.ExitInstance();
        return 1;
    }
    const int rc = QApplication::exec();
    theApp.ExitInstance();
    return rc;
}
