#include <QApplication>
#include <QMainWindow>

#include "stage/OverlayStage.h"
#include "view/ChildView.h"
#include "view/QtTextPainter.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Mirasoku"));
    static OverlayStage theStage;
    QtTextPainter textPainter;
    SetTextPainter(&textPainter);
    QMainWindow frame;
    frame.setWindowTitle(QStringLiteral("Mirasoku"));
    frame.setCentralWidget(new CChildView(theStage));
    frame.resize(800, 600);
    frame.show();
    const int rc = app.exec();
    SetTextPainter(nullptr);
    return rc;
}
