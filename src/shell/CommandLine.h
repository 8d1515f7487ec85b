// The program's options: one list for the help and for the start. The help
// and the version are answered before the window system is reached, so they
// also work without a display; the help is in one language, the user's.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <memory>
#include <optional>

class QTranslator;

struct CommandLineOptions {
    QCommandLineOption help, version, camera, picture, stats, tracking;
};

// The options with their descriptions translated by `english` (none: the
// program's own Japanese), added to `parser`.
CommandLineOptions AddCommandLineOptions(QCommandLineParser& parser, const QTranslator* english);

// The help text for `program` (as it was started), every line of it by
// `english` or none of it.
QString CommandLineHelp(const QString& program, const CommandLineOptions& options, const QTranslator* english);

// "mirasoku 0.9.2.1".
QString CommandLineVersion();

// Writes the help or the version on standard output when `parser` (which
// has parsed) holds either; false when it holds neither.
bool WriteHelpOrVersion(const QCommandLineParser& parser, const CommandLineOptions& options, const QString& program,
                        const QTranslator* english);

// Before any application object: when `arguments` (argv[0] first) parse
// cleanly and ask for the help or the version, writes it on standard output
// and gives the exit status. Anything else (also a value the parser refuses,
// which may be one of Qt's own options) is left to the start.
std::optional<int> AnswerHelpOrVersion(const QStringList& arguments);
