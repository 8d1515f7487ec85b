// The program's texts are Japanese; users whose language is not Japanese get
// the English translation. Qt's own texts are English unless translated, so a
// Japanese user gets Qt's Japanese translation with them.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>

#include <QString>

class Log;
class QLocale;
class QTranslator;

// The translations installed in the running QApplication, owned by the
// application object (or a test); they are removed when it goes.
class Translation {
public:
    // `log` (may be null) is told when Qt's Japanese translation is missing.
    explicit Translation(Log* log = nullptr);
    ~Translation();
    Translation(const Translation&) = delete;
    Translation& operator=(const Translation&) = delete;

    // Installs the English translation unless the locale's language is
    // Japanese, and Qt's Japanese translation when it is (removing those this
    // object installed before). True when English is in use.
    bool Install(const QLocale& locale);

private:
    void InstallQtJapanese();
    void Remove();

    Log* m_log;
    std::unique_ptr<QTranslator> m_translator;    // the texts of res/mirasoku_en.ts
    std::unique_ptr<QTranslator> m_commandTexts;  // the command table's
    std::unique_ptr<QTranslator> m_qtTranslator;
};

// The English translation when the locale's language is not Japanese; none
// when it is (or when it cannot be loaded). Needs no application object.
std::unique_ptr<QTranslator> EnglishTranslator(const QLocale& locale);

// A message the core made from one of `formats` (each with up to two "%s"),
// in the user's language: the format translated in the "Messages" context
// and filled in with the parts the message holds. A message of none of them
// is shown as it is.
QString TranslatedMessage(const std::string& message, std::initializer_list<const char*> formats);
