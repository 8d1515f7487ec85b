#include "shell/Translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

#include "common/Log.h"

namespace {
std::unique_ptr<QTranslator> g_translator;
std::unique_ptr<QTranslator> g_qtTranslator;

void Remove(std::unique_ptr<QTranslator>& translator) {
    if (!translator) return;
    QCoreApplication::removeTranslator(translator.get());
    translator.reset();
}

// Qt's own texts (standard buttons, the file dialog) in Japanese, from the
// system's Qt translations; without them Qt's texts stay English.
void InstallQtJapanese() {
    auto translator = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                          folder)) {
        DebugLog("Qt's Japanese translation (qtbase_ja.qm) not found in " + folder.toStdString() + "\n");
        return;
    }
    QCoreApplication::installTranslator(translator.get());
    g_qtTranslator = std::move(translator);
}
}  // namespace

bool InstallTranslation(const QLocale& locale) {
    Remove(g_translator);
    Remove(g_qtTranslator);
    if (locale.language() == QLocale::Japanese) {
        InstallQtJapanese();
        return false;
    }
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral(":/i18n/mirasoku_en.qm"))) return false;
    QCoreApplication::installTranslator(translator.get());
    g_translator = std::move(translator);
    return true;
}
