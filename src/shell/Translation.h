// The program's texts are Japanese; users whose language is not Japanese get
// the English translation. Qt's own texts are English unless translated, so a
// Japanese user gets Qt's Japanese translation with them.
#pragma once

class QLocale;

// Installs the English translation unless the locale's language is Japanese,
// and Qt's Japanese translation when it is (removing those installed before).
// True when English is in use.
bool InstallTranslation(const QLocale& locale);
