// The README's key tables against the command table: every command with a
// key has its row, with its keys and its English text, and no other row
// claims a command's key.
#include <gtest/gtest.h>

#include <QFile>
#include <QKeySequence>
#include <QRegularExpression>
#include <QStringList>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "shell/Commands.h"

namespace {

struct KeyRow {
    QString keys, command;
};

// The rows of every table headed "| Key | Command | Does |".
std::vector<KeyRow> KeyRows(const QString& markdown) {
    std::vector<KeyRow> rows;
    bool inTable = false;
    for (const QString& line : markdown.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("| Key | Command | Does |"))) {
            inTable = true;
            continue;
        }
        if (!line.startsWith(QLatin1Char('|'))) inTable = false;
        if (!inTable || line.startsWith(QLatin1String("|---"))) continue;
        const QStringList cells = line.split(QLatin1Char('|'));
        if (cells.size() < 4) continue;
        rows.push_back({cells[1].trimmed(), cells[2].trimmed()});
    }
    return rows;
}

// A menu text as a reader sees it: no "&" mnemonic, no "(&K)" after it, no "...".
QString Shown(const char* english) {
    QString text = QString::fromUtf8(english);
    text.remove(QRegularExpression(QStringLiteral(R"(\s*\(&.\))")));
    text.remove(QLatin1Char('&'));
    if (text.endsWith(QLatin1String("..."))) text.chop(3);
    return text.trimmed();
}

// Keys as Qt reads them, each in Qt's own spelling ("Escape" reads as "Esc").
std::vector<std::string> Keys(const QString& text, const QString& separator) {
    std::vector<std::string> keys;
    for (const QString& key : text.split(separator)) {
        const QKeySequence k = QKeySequence::fromString(key.trimmed(), QKeySequence::PortableText);
        keys.push_back(k.toString(QKeySequence::PortableText).toStdString());
    }
    return keys;
}

TEST(KeyTable, TheReadmeNamesEveryCommandsKeysAndNoOtherRowClaimsThem) {
    QFile file(QStringLiteral(MIRASOKU_README));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::vector<KeyRow> rows = KeyRows(QString::fromUtf8(file.readAll()));
    ASSERT_FALSE(rows.empty());

    // Each command with a key, by the text its row names it with; the
    // commands without an item are named "—".
    std::map<QString, std::vector<std::string>> expected;
    std::map<std::string, QString> owner;
    for (const Command& c : Commands()) {
        if (*c.keys == '\0') continue;
        const QString name = c.english != nullptr ? Shown(c.english) : QStringLiteral("—");
        const std::vector<std::string> keys = Keys(QString::fromLatin1(c.keys), QStringLiteral(";"));
        if (c.english != nullptr) {
            EXPECT_TRUE(expected.emplace(name, keys).second) << "two commands shown as " << name.toStdString();
        }
        for (const std::string& k : keys) EXPECT_TRUE(owner.emplace(k, name).second) << k << " is bound twice";
    }

    std::set<QString> seen;
    std::set<std::string> seenKeys;
    for (const KeyRow& row : rows) {
        SCOPED_TRACE(row.keys.toStdString());
        const std::vector<std::string> keys = Keys(row.keys, QStringLiteral(","));
        if (row.command != QStringLiteral("—")) {
            const auto it = expected.find(row.command);
            ASSERT_NE(it, expected.end()) << "no command with a key is shown as " << row.command.toStdString();
            EXPECT_EQ(keys, it->second) << row.command.toStdString();
            EXPECT_TRUE(seen.insert(row.command).second) << "a second row for " << row.command.toStdString();
            continue;
        }
        // A row of no command names only keys that no command has, or those
        // of a command without an item.
        for (const std::string& k : keys) {
            seenKeys.insert(k);
            const auto o = owner.find(k);
            if (o != owner.end()) {
                EXPECT_EQ(o->second.toStdString(), "—") << k << " is the key of " << o->second.toStdString();
            }
        }
    }
    for (const auto& [name, keys] : expected) EXPECT_TRUE(seen.count(name)) << "no row for " << name.toStdString();
    for (const auto& [key, name] : owner) {
        if (name == QStringLiteral("—")) {
            EXPECT_TRUE(seenKeys.count(key)) << "no row for " << key;
        }
    }
}

}  // namespace
