#include "shell/AboutDlg.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include "shell/AppIcon.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(kAboutCaption));
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    QFont font(QStringLiteral("MS UI Gothic"), 9);
    setFont(font);

    // The layout is given in dialog units of the dialog's font: a quarter of
    // the average character width across, an eighth of the line height down.
    const QFontMetrics fm(font);
    const double ux = fm.averageCharWidth() / 4.0, uy = fm.height() / 8.0;
    auto du = [ux, uy](int x, int y, int w, int h) {
        return QRect(qRound(x * ux), qRound(y * uy), qRound(w * ux), qRound(h * uy));
    };
    setFixedSize(du(0, 0, 185, 62).size());

    auto* icon = new QLabel(this);
    const QRect iconRect = du(14, 14, 20, 20);
    icon->setGeometry(iconRect);
    icon->setPixmap(AppIcon().pixmap(iconRect.size()));
    icon->setObjectName(QStringLiteral("icon"));

    auto* version = new QLabel(QString::fromUtf8(kAboutVersionLine), this);
    version->setGeometry(du(42, 14, 114, 8));
    auto* notice = new QLabel(QString::fromUtf8(kAboutNoticeLine), this);
    notice->setGeometry(du(42, 26, 130, 8));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(du(128, 41, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
