// The program's texts are Japanese; users whose language is not Japanese get
// the English translation.
#pragma once

class QLocale;

// Installs the English translation unless the locale's language is Japanese
// (removing one installed before). True when English is in use.
bool InstallTranslation(const QLocale& locale);
