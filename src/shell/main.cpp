#include <QApplication>

#include "shell/App.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (!theApp.InitInstance(QApplication::arguments())) {
        theApp.ExitInstance();
        return 1;
    }
    const int rc = QApplication::exec();
    theApp.ExitInstance();
    return rc;
}
