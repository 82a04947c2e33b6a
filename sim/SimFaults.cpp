/*
 * Turns a comma-separated fault text into a FaultPlan, and turns the plan back into readable text.
 * parse reads the items in order: fault-after and fault-code set `after` and `onlyCode`, and every
 * other item names the run's single fault, with a number where that fault takes one. describe
 * prints the fault, its number, `after` and `onlyCode`. faultName gives each fault the name that
 * parse accepts.
 */
#include "sim/SimFaults.h"

#include <QStringList>

namespace sim {

namespace {

// Decimal only: "9" gives 9, while "0x9", "-1", empty text or anything above max give nothing.
std::optional<int> parseCount(const QString& text, int max) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value < 0 || value > max)
        return std::nullopt;
    return value;
}

} // namespace

// Empty text is returned only for a value outside the enumeration.
QString faultName(Fault f) {
    switch (f) {
    case Fault::None:
        return QStringLiteral("none");
    case Fault::Silent:
        return QStringLiteral("silent");
    case Fault::CloseAfter:
        return QStringLiteral("close-after");
    case Fault::WrongAddress:
        return QStringLiteral("wrong-address");
    case Fault::WrongLength:
        return QStringLiteral("wrong-length");
    case Fault::WrongCode:
        return QStringLiteral("wrong-code");
    case Fault::Ack:
        return QStringLiteral("ack");
    case Fault::Refuse:
        return QStringLiteral("refuse");
    case Fault::PowerCut:
        return QStringLiteral("power-cut");
    case Fault::IgnoreFirmware:
        return QStringLiteral("ignore-firmware");
    case Fault::BadSettingsByte:
        return QStringLiteral("bad-settings-byte");
    }
    return QString();
}

bool FaultPlan::parse(const QString& text, QString* error) {
    // `error` may be null; the reason is then simply dropped.
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // Empty pieces, as in "silent,,", are skipped, so a text made only of commas fails as empty.
    const QStringList items = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (items.isEmpty())
        return fail(QStringLiteral("empty fault"));
    for (const QString& rawItem : items) {
        const QString item = rawItem.trimmed();
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? item : item.left(eq);
        // "ack=" has an argument that is present but empty, and parseCount refuses it.
        const QString arg = eq < 0 ? QString() : item.mid(eq + 1);
        const bool hasArg = eq >= 0;

        if (name == QLatin1String("fault-after")) {
            // Counts above 2^30 are refused.
            const auto n = hasArg ? parseCount(arg, 1 << 30) : std::nullopt;
            if (!n)
                return fail(QStringLiteral("fault-after needs a count, as in fault-after=9"));
            after = *n;
            continue;
        }
        if (name == QLatin1String("fault-code")) {
            bool ok = false;
            // Base 0 accepts 0xA0, 160 or 0240 (octal) for the same code.
            const int code = hasArg ? arg.toInt(&ok, 0) : -1;
            if (!ok || code < 0 || code > 255)
                return fail(QStringLiteral("fault-code needs a request code, as in fault-code=0xA0"));
            onlyCode = code;
            continue;
        }

        Fault f = Fault::None;
        int v = 0;
        // A fault that takes no number refuses an '=': for example, "silent=1" falls through to
        // the unknown-fault error.
        if (name == QLatin1String("silent") && !hasArg) {
            f = Fault::Silent;
        } else if (name == QLatin1String("wrong-address") && !hasArg) {
            f = Fault::WrongAddress;
        } else if (name == QLatin1String("wrong-length") && !hasArg) {
            f = Fault::WrongLength;
        } else if (name == QLatin1String("wrong-code") && !hasArg) {
            f = Fault::WrongCode;
        } else if (name == QLatin1String("close-after")) {
            const auto n = hasArg ? parseCount(arg, 1 << 30) : std::nullopt;
            if (!n)
                return fail(QStringLiteral("close-after needs a count, as in close-after=3"));
            f = Fault::CloseAfter;
            v = *n;
        } else if (name == QLatin1String("refuse") && !hasArg) {
            f = Fault::Refuse;
        } else if (name == QLatin1String("power-cut")) {
            const auto n = hasArg ? parseCount(arg, 1 << 30) : std::nullopt;
            if (!n)
                return fail(QStringLiteral("power-cut needs a count of flash blocks, as in power-cut=100"));
            f = Fault::PowerCut;
            v = *n;
        } else if (name == QLatin1String("ignore-firmware") && !hasArg) {
            f = Fault::IgnoreFirmware;
        } else if (name == QLatin1String("bad-settings-byte")) {
            const auto n = hasArg ? parseCount(arg, 65535) : std::nullopt;
            if (!n)
                return fail(
                    QStringLiteral("bad-settings-byte needs an offset 0..65535 in the settings image, as in "
                                   "bad-settings-byte=64"));
            f = Fault::BadSettingsByte;
            v = *n;
        } else if (name == QLatin1String("ack")) {
            const auto n = hasArg ? parseCount(arg, 255) : std::nullopt;
            if (!n)
                return fail(QStringLiteral("ack needs a result code 0..255, as in ack=0"));
            f = Fault::Ack;
            v = *n;
        } else {
            return fail(
                QStringLiteral("unknown fault \"%1\" (known: silent, close-after=N, wrong-address, "
                               "wrong-length, wrong-code, ack=N, refuse, power-cut=N, ignore-firmware, "
                               "bad-settings-byte=N, fault-after=N, fault-code=HEX)")
                    .arg(item));
        }
        // Repeating the same fault with the same number is accepted; a different fault or number
        // is not. For example, "ack=0,ack=0" passes, but "ack=0,ack=1" fails.
        if (fault != Fault::None && (fault != f || value != v))
            return fail(QStringLiteral("only one fault per run (already have %1)").arg(faultName(fault)));
        fault = f;
        value = v;
    }
    return true;
}

QString FaultPlan::describe() const {
    // With no fault, `after` and `onlyCode` are not shown.
    if (fault == Fault::None)
        return QStringLiteral("none");
    QString text = faultName(fault);
    // Only the faults that take a number show it.
    if (fault == Fault::CloseAfter || fault == Fault::Ack || fault == Fault::PowerCut ||
        fault == Fault::BadSettingsByte)
        text += QStringLiteral("=%1").arg(value);
    // Shown only when positive: ack=0 with after 3 reads "ack=0, after 3 good exchanges".
    if (after > 0)
        text += QStringLiteral(", after %1 good exchanges").arg(after);
    // Two lowercase hex digits: code 160 reads "only on code 0xa0".
    if (onlyCode >= 0)
        text += QStringLiteral(", only on code 0x%1").arg(onlyCode, 2, 16, QLatin1Char('0'));
    return text;
}

} // namespace sim
