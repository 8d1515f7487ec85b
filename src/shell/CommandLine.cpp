/*
 * Defines the program's options and writes the help and version texts. AnswerHelpOrVersion runs
 * the whole path on a parser of its own: it adds the options, parses, and passes one translator
 * down to the lines of help, so they share a language. The Japanese texts below serve both as the
 * lookup keys for that translator and as the fallback. The layout counts terminal columns rather
 * than characters, because Japanese text is wider.
 */
#include "shell/CommandLine.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "shell/Translation.h"

namespace {

// Must equal the context literal in the macros below, or the lookups in Text find nothing.
const char* const kContext = "CommandLine";

// The macro only marks the literal for translation and yields it unchanged; Text does the lookup.
// %1 becomes the program's name.
const char* const kUsage = QT_TRANSLATE_NOOP("CommandLine", "使い方: %1 [オプション]");
const char* const kDescription = QT_TRANSLATE_NOOP("CommandLine", "ライブのカメラ映像に画像を重ねて表示します。");
const char* const kOptionsTitle = QT_TRANSLATE_NOOP("CommandLine", "オプション:");
const char* const kHelp = QT_TRANSLATE_NOOP("CommandLine", "このヘルプを表示します。");
const char* const kVersion = QT_TRANSLATE_NOOP("CommandLine", "バージョンを表示します。");
const char* const kCamera = QT_TRANSLATE_NOOP(
    "CommandLine", "SOURCE からすぐにカメラを始めます: デバイス番号、デバイスのパス、'test' または動画ファイル。");
const char* const kPicture = QT_TRANSLATE_NOOP("CommandLine", "FILE を重ねる画像として開きます。");
const char* const kStats = QT_TRANSLATE_NOOP("CommandLine", "フレームの統計を毎秒、標準エラーに書きます。");
const char* const kTracking = QT_TRANSLATE_NOOP(
    "CommandLine", "METHOD で追跡します: 'exact' (既定) または 'follow'。次回からも使います。");

// Asks the given translator directly, so no application object with installed translators is
// needed. A text it lacks comes back empty and is shown in Japanese.
QString Text(const QTranslator* english, const char* text) {
    if (english != nullptr) {
        QString translated = english->translate(kContext, text);
        if (!translated.isEmpty()) return translated;
    }
    return QString::fromUtf8(text);
}

// Columns on a terminal: a character outside ASCII (Japanese) takes two.
qsizetype Columns(const QString& text) {
    // Counted by UTF-16 unit: "FILE を" takes 4 + 1 + 2 = 7 columns.
    qsizetype columns = 0;
    for (const QChar c : text) columns += c.unicode() < 0x80 ? 1 : 2;
    return columns;
}

// `text` in lines of at most `width` columns, broken at spaces where it has them.
QStringList Wrapped(const QString& text, qsizetype width) {
    // Fills each line greedily. A single word wider than `width` stays whole on its own line, and
    // an empty text still gives one empty line, so the caller may take the first line unchecked.
    QStringList lines;
    QString line;
    for (const QString& word : text.split(u' ')) {
        // The 1 is the joining space: at width 10, a line of 5 takes a word of 4, but a word of 5
        // would make 11 and starts a new line.
        if (!line.isEmpty() && Columns(line) + 1 + Columns(word) > width) {
            lines << line;
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    lines << line;
    return lines;
}

// Gives "-h, --help" or "--camera <SOURCE>": one dash for a one-letter name, two for longer ones.
QString Names(const QCommandLineOption& option) {
    QStringList names;
    for (const QString& name : option.names())
        names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    QString text = names.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty()) text += QStringLiteral(" <%1>").arg(option.valueName());
    return text;
}

}  // namespace

// Help and version are plain options here, so parsing merely records them and WriteHelpOrVersion
// gives the answer.
CommandLineOptions AddCommandLineOptions(QCommandLineParser& parser, const QTranslator* english) {
    CommandLineOptions o{
        .help = QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, Text(english, kHelp)),
        .version = QCommandLineOption({QStringLiteral("v"), QStringLiteral("version")}, Text(english, kVersion)),
        .camera = QCommandLineOption(QStringLiteral("camera"), Text(english, kCamera), QStringLiteral("SOURCE")),
        .picture = QCommandLineOption(QStringLiteral("picture"), Text(english, kPicture), QStringLiteral("FILE")),
        .stats = QCommandLineOption(QStringLiteral("stats"), Text(english, kStats)),
        .tracking = QCommandLineOption(QStringLiteral("tracking"), Text(english, kTracking), QStringLiteral("METHOD")),
    };
    // A new option must be added to this list, for the parser to know it, and to the one in
    // CommandLineHelp, to be shown.
    for (const QCommandLineOption* option : {&o.help, &o.version, &o.camera, &o.picture, &o.stats, &o.tracking}) {
        parser.addOption(*option);
    }
    return o;
}

QString CommandLineHelp(const QString& program, const CommandLineOptions& options, const QTranslator* english) {
    const QCommandLineOption* all[] = {&options.help,    &options.version, &options.camera,
                                       &options.picture, &options.stats,   &options.tracking};
    qsizetype namesWidth = 0;
    for (const QCommandLineOption* option : all) namesWidth = std::max(namesWidth, Names(*option).size());
    // Two spaces stand before the names and two after the longest. That is "--tracking <METHOD>"
    // with 19, so descriptions start after 23 columns and have 79 - 23 = 56 for themselves.
    const qsizetype indent = 2 + namesWidth + 2;
    QString text = Text(english, kUsage).arg(program) + u'\n' + Text(english, kDescription) + QStringLiteral("\n\n") +
                   Text(english, kOptionsTitle) + u'\n';
    for (const QCommandLineOption* option : all) {
        const QStringList lines = Wrapped(option->description(), 79 - indent);
        // The names are ASCII, so padding by characters lines up with the indent of the
        // continuation lines.
        text += QStringLiteral("  ") + Names(*option).leftJustified(namesWidth + 2) + lines.front() + u'\n';
        for (qsizetype i = 1; i < lines.size(); ++i) text += QString(indent, u' ') + lines[i] + u'\n';
    }
    return text;
}

// The literals are joined at compile time, so MIRASOKU_VERSION must be a string literal.
QString CommandLineVersion() { return QStringLiteral("mirasoku " MIRASOKU_VERSION); }

// Help wins when both are asked for. The text goes out as UTF-8 whatever the locale.
bool WriteHelpOrVersion(const QCommandLineParser& parser, const CommandLineOptions& options, const QString& program,
                        const QTranslator* english) {
    QString text;
    if (parser.isSet(options.help)) {
        text = CommandLineHelp(program, options, english);
    } else if (parser.isSet(options.version)) {
        text = CommandLineVersion() + u'\n';
    } else {
        return false;
    }
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
    return true;
}

std::optional<int> AnswerHelpOrVersion(const QStringList& arguments) {
    const std::unique_ptr<QTranslator> english = EnglishTranslator(QLocale());
    QCommandLineParser parser;
    const CommandLineOptions options = AddCommandLineOptions(parser, english.get());
    // Unlike process(), parse() reports a refused argument by returning false and does not end the
    // program, so the start can still handle it.
    if (!parser.parse(arguments)) return std::nullopt;
    if (!WriteHelpOrVersion(parser, options, arguments.value(0, QStringLiteral("mirasoku")), english.get())) {
        return std::nullopt;
    }
    return EXIT_SUCCESS;
}
