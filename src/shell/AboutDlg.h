// The About box: the icon, the program's name and version line, the maker's
// notice and an OK button.
#pragma once

#include <QDialog>

inline constexpr char kAboutCaption[] = "バージョン情報";
inline constexpr char kAboutVersionLine[] = "Mirasoku, ver.0.91a";
inline constexpr char kAboutNoticeLine[] = "Copyright (C) Mirasoku developers";

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
