#include "cli/core/OptionParser.h"

#include "cli/core/Output.h"

namespace cli {

std::optional<ParsedOptions> parseOptions(const QStringList& args, const OptionSpec& spec) {
    const auto refuse = [&spec](const QString& why) {
        printError(spec.prefix + QStringLiteral(": ") + why);
        return std::nullopt;
    };
    ParsedOptions parsed;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (spec.valued.contains(a)) {
            if (i + 1 >= args.size())
                return refuse(QStringLiteral("option %1 needs a value").arg(a));
            parsed.values.insert(a, args.at(++i));
        } else if (spec.flags.contains(a)) {
            parsed.flags += a;
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            return refuse(QStringLiteral("unknown option %1").arg(a));
        } else if (spec.maxPositional < 0 || parsed.positional.size() < spec.maxPositional) {
            parsed.positional += a;
        } else {
            return refuse(spec.tooMany ? spec.tooMany(parsed.positional, a)
                                       : QStringLiteral("unexpected argument %1").arg(a));
        }
    }
    return parsed;
}

} // namespace cli
