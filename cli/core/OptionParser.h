#pragma once
// A command's own options: valued options (--name VALUE), flags, and plain arguments, read by one
// parser so that every command refuses a bad option in the same words.
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace cli {

struct ParsedOptions {
    QStringList flags;
    QMap<QString, QString> values;
    QStringList positional;
};

// What a command takes.
struct OptionSpec {
    QString prefix; // starts every usage error: "nodarix-cli", "nodarix-cli backup", ...
    QStringList valued;
    QStringList flags;
    // How many plain arguments at the most (-1: any number).
    qsizetype maxPositional = -1;
    // The message (after the prefix) for a plain argument beyond maxPositional, given those taken;
    // null: "unexpected argument ARG".
    std::function<QString(const QStringList& taken, const QString& extra)> tooMany = {};
};

// Anything that starts with '-' (other than "-" itself) and is neither a valued option nor a flag
// is an error. Prints "PREFIX: option X needs a value", "PREFIX: unknown option X" or the message
// for one plain argument too many, and returns nothing, at the first error.
std::optional<ParsedOptions> parseOptions(const QStringList& args, const OptionSpec& spec);

} // namespace cli
