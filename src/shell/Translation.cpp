#include "shell/Translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "common/Log.h"
#include "shell/Commands.h"

namespace {

// The English texts of the menus, which the command table carries beside the
// program's own (in the main frame's context, where the menus are made).
class CommandTexts : public QTranslator {
public:
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override {
        (void)disambiguation;
        (void)n;
        if (context == nullptr || sourceText == nullptr || qstrcmp(context, "CMainFrame") != 0) return {};
        for (const Command& c : Commands()) {
            if (c.text != nullptr && qstrcmp(c.text, sourceText) == 0) return QString::fromUtf8(c.english);
        }
        for (const PopupTitle& p : Popups()) {
            if (qstrcmp(p.text, sourceText) == 0) return QString::fromUtf8(p.english);
        }
        return {};
    }
    bool isEmpty() const override { return false; }
};

}  // namespace

Translation::Translation(Log* log) : m_log(log) {}

Translation::~Translation() { Remove(); }

void Translation::Remove() {
    for (std::unique_ptr<QTranslator>* translator : {&m_translator, &m_commandTexts, &m_qtTranslator}) {
        if (!*translator) continue;
        QCoreApplication::removeTranslator(translator->get());
        translator->reset();
    }
}

// Qt's own texts (standard buttons, the file dialog) in Japanese, from the
// system's Qt translations; without them Qt's texts stay English.
void Translation::InstallQtJapanese() {
    auto translator = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                          folder)) {
        DebugLog(m_log, "Qt's Japanese translation (qtbase_ja.qm) not found in " + folder.toStdString() + "\n");
        return;
    }
    QCoreApplication::installTranslator(translator.get());
    m_qtTranslator = std::move(translator);
}

bool Translation::Install(const QLocale& locale) {
    Remove();
    if (locale.language() == QLocale::Japanese) {
        InstallQtJapanese();
        return false;
    }
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral(":/i18n/mirasoku_en.qm"))) return false;
    QCoreApplication::installTranslator(translator.get());
    m_translator = std::move(translator);
    m_commandTexts = std::make_unique<CommandTexts>();
    QCoreApplication::installTranslator(m_commandTexts.get());
    return true;
}
