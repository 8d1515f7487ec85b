/*
 * Chooses which QTranslator objects the running application asks for its texts, and turns finished
 * core messages into the user's language. Install first drops what an earlier call set up, then
 * either loads Qt's Japanese texts or adds the loaded English file and, on top of it, a translator
 * that looks texts up in the command and popup tables. TranslatedMessage works backwards: PartsOf
 * recovers the inserted parts from a message, and these go into the translated format, looked up
 * through whichever translators are installed at that moment.
 */
#include "shell/Translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <optional>
#include <string_view>
#include <vector>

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
        // A null string tells Qt that this translator has no such text, so the lookup goes on to
        // the translator installed before it.
        if (context == nullptr || sourceText == nullptr || qstrcmp(context, "CMainFrame") != 0) return {};
        for (const Command& c : Commands()) {
            if (c.text != nullptr && qstrcmp(c.text, sourceText) == 0) return QString::fromUtf8(c.english);
        }
        for (const PopupTitle& p : Popups()) {
            if (qstrcmp(p.text, sourceText) == 0) return QString::fromUtf8(p.english);
        }
        return {};
    }
    // No file is loaded into this translator, so the base class would call it empty although the
    // tables give it texts.
    bool isEmpty() const override { return false; }
};

}  // namespace

Translation::Translation(Log* log) : m_log(log) {}

Translation::~Translation() { Remove(); }

void Translation::Remove() {
    for (std::unique_ptr<QTranslator>* translator : {&m_translator, &m_commandTexts, &m_qtTranslator}) {
        if (!*translator) continue;
        // Qt keeps only a plain pointer, so the translator leaves the application's list before
        // reset deletes it.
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
    // Installing does not pass ownership; the member keeps the object alive, and the move leaves
    // its address as Qt knows it.
    m_qtTranslator = std::move(translator);
}

std::unique_ptr<QTranslator> EnglishTranslator(const QLocale& locale) {
    if (locale.language() == QLocale::Japanese) return nullptr;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral(":/i18n/mirasoku_en.qm"))) return nullptr;
    return translator;
}

bool Translation::Install(const QLocale& locale) {
    Remove();
    if (locale.language() == QLocale::Japanese) {
        InstallQtJapanese();
        return false;
    }
    std::unique_ptr<QTranslator> translator = EnglishTranslator(locale);
    // Without the English file the command texts are not installed either, so the menus do not
    // turn English on their own.
    if (!translator) return false;
    QCoreApplication::installTranslator(translator.get());
    m_translator = std::move(translator);
    // Qt asks the translator installed last first, so the tables answer for the menus before the
    // loaded file does.
    m_commandTexts = std::make_unique<CommandTexts>();
    QCoreApplication::installTranslator(m_commandTexts.get());
    return true;
}

namespace {
// The parts of `message` that fill the "%s" of `format`, when it was made from it.
std::optional<std::vector<std::string>> PartsOf(const std::string& message, std::string_view format) {
    // The fixed texts around each "%s", one more than there are "%s". "Open %s: %s" gives "Open ",
    // ": " and an empty one; "Open a.txt: busy" then yields "a.txt" (5 to 10) and "busy" (12 to
    // 16). A part before the last ends at the first match of the next literal.
    std::vector<std::string_view> literals;
    for (size_t from = 0;;) {
        const size_t at = format.find("%s", from);
        literals.push_back(format.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) break;
        from = at + 2;
    }
    if (!message.starts_with(literals.front())) return std::nullopt;
    std::vector<std::string> parts;
    size_t at = literals.front().size();
    for (size_t i = 1; i < literals.size(); ++i) {
        // The last part runs to the message's end; the others to the next literal.
        const size_t end = i + 1 == literals.size() ? message.size() - literals[i].size()
                                                    : message.find(literals[i], at);
        if (end == std::string::npos || end < at || message.compare(end, literals[i].size(), literals[i]) != 0) {
            return std::nullopt;
        }
        parts.emplace_back(message.substr(at, end - at));
        at = end + literals[i].size();
    }
    // Decides for a format without "%s": the loop has not run, so the message must equal the
    // format.
    if (at != message.size()) return std::nullopt;
    return parts;
}
}  // namespace

QString TranslatedMessage(const std::string& message, std::initializer_list<const char*> formats) {
    // The first format that fits wins, so the order of the list matters when two could match.
    for (const char* format : formats) {
        const std::optional<std::vector<std::string>> parts = PartsOf(message, format);
        if (!parts) continue;
        // Filled piece by piece: a part may hold "%s" itself.
        const QStringList pieces = QCoreApplication::translate("Messages", format).split(QStringLiteral("%s"));
        QString text = pieces.front();
        for (qsizetype i = 1; i < pieces.size(); ++i) {
            const size_t part = static_cast<size_t>(i - 1);
            // Parts fill the translation in the order of the original; a "%s" beyond their number
            // is left out of the text.
            if (part < parts->size()) text += QString::fromStdString((*parts)[part]);
            text += pieces[i];
        }
        return text;
    }
    return QString::fromStdString(message);
}
