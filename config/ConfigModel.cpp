/*
 * Builds a display model of a configuration text in two passes. The text is read into the
 * edition's records, those records are written back as canonical text, and that text is parsed
 * line by line into settings, logic instances, circuits, texts and numeric variables.
 * ReadConfigModel runs the two passes through readAndRewrite and parseCanonical. The line parsers
 * share TextBetween, and DisplayText turns escaped controller bytes into readable characters.
 * EditionFromText and VersionLineOf look only at the "#version=" line.
 */
#include "config/ConfigModel.h"

#include "config/ConfigError.h"
#include "config/ConfigText.h"
#include "config/TextCodec.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <memory>

namespace {

// The text form of the records just read, in the numbering the reader stored (the version and board
// select it).
template <class Records>
bool readAndRewrite(const QString& text, QString& canonical, QString& error, int& line) {
    auto config = std::make_unique<typename Records::Config>();
    auto companion = std::make_unique<typename Records::Companion>();
    TACircuitRemap analog;
    TDCircuitRemap digital;
    // The records are cleared here and the read passes keepCurrent as false, so the result depends
    // on the text alone.
    ClearConfiguration(*config, *companion, analog, digital);
    QString rest = text;
    std::uint8_t autoPlace = 0;
    if (!Records::Read(rest, autoPlace, false, analog, digital, *companion, *config)) {
        error = ConfigErrorText();
        // The reader consumes `rest` as it goes, so the size left shows where it stopped.
        // FailedLineNumber turns that into a 1-based line.
        line = FailedLineNumber(text, rest.size());
        return false;
    }
    // The rewrite uses the fixed version "V4.1.0" and board 'C' and writes only configured
    // entries, so the model lists what the text set up in that numbering.
    canonical = Records::ToText(QStringLiteral("V4.1.0"), QLatin1Char('C'), *config, true, *companion);
    return true;
}

PinCircuit parseCircuit(QStringView text, bool output) {
    PinCircuit c;
    if (text.isEmpty())
        return c;
    // "d=0" and "d=1" tie a pin to a constant level instead of a circuit.
    if (text == u"d=0" || text == u"d=1") {
        c.kind = text.back() == u'0' ? PinCircuit::Constant0 : PinCircuit::Constant1;
        return c;
    }
    bool ok = false;
    // Other values are a kind letter followed by a hex number, so "a1F" gives analog circuit 31.
    // An unparsable number leaves the pin unconnected.
    c.number = text.mid(1).toInt(&ok, 16);
    if (!ok)
        return PinCircuit{};
    if (text.front() == u'a') {
        c.kind = PinCircuit::Analog;
    } else if (output && (c.number == 254 || c.number == 255)) {
        c.kind = c.number == 254 ? PinCircuit::Constant0 : PinCircuit::Constant1;
        c.number = 0;
    } else {
        c.kind = PinCircuit::Digital;
    }
    return c;
}

PinGroup groupOf(QChar open) {
    switch (open.unicode()) {
    case u'{':
        return PinGroup::AnalogIn;
    case u'(':
        return PinGroup::DigitalIn;
    case u'<':
        return PinGroup::AnalogOut;
    // The loop in parseLogicLine only passes one of "{(<[", so this default is the '[' case.
    default:
        return PinGroup::DigitalOut;
    }
}

QChar closerOf(QChar open) {
    switch (open.unicode()) {
    case u'{':
        return u'}';
    case u'(':
        return u')';
    case u'<':
        return u'>';
    default:
        return u']';
    }
}

// One line of the writer's logic section: "\tMcc:KIND*N-k" pin groups, then parameters.
bool parseLogicLine(QStringView line, LogicInstance& out) {
    // Group 1 is the cell number in two hex digits, group 2 the head such as "PORTN*8-3", and
    // group 3 the kind before the '*'.
    static const QRegularExpression head(QStringLiteral("^\\tM([0-9A-F]{2}):(([^*]+)\\*\\d-\\d)"));
    const auto m = head.match(line);
    if (!m.hasMatch())
        return false;
    out.cell = m.capturedView(1).toInt(nullptr, 16);
    out.head = m.captured(2);
    out.kind = m.captured(3);
    QStringView rest = line.mid(m.capturedEnd());
    // Pin groups follow the head directly, each closed by its own bracket. The loop stops at the
    // first character that opens no group, and a missing closer rejects the line.
    while (!rest.isEmpty() && QStringView(u"{(<[").contains(rest.front())) {
        const QChar open = rest.front();
        const qsizetype close = rest.indexOf(closerOf(open));
        if (close < 0)
            return false;
        const PinGroup group = groupOf(open);
        const bool digital = group == PinGroup::DigitalIn || group == PinGroup::DigitalOut;
        const bool output = group == PinGroup::AnalogOut || group == PinGroup::DigitalOut;
        int index = 0;
        // Items are separated by commas. The pin name runs up to the first space, the circuit sits
        // between double quotes and, for digital pins, the options sit between single quotes. The
        // index counts from 0 within each group.
        for (QStringView item : rest.mid(1, close - 1).split(u',')) {
            LogicPin pin;
            pin.group = group;
            pin.index = index++;
            const qsizetype space = item.indexOf(u' ');
            pin.name = (space < 0 ? item : item.left(space)).toString();
            pin.circuit = parseCircuit(TextBetween(item, u'"'), output);
            if (digital)
                pin.options = TextBetween(item, u'\'').toString();
            out.pins.push_back(pin);
        }
        rest = rest.mid(close + 1);
    }
    static const QRegularExpression param(
        QStringLiteral("^(TXT|BITS|VAR|BYTE)([01][0-9A-F])\\d?([CV]?)`([^`]*)`"));
    while (!rest.isEmpty()) {
        const auto p = param.match(rest);
        if (!p.hasMatch())
            return false;
        const QString type = p.captured(1);
        const QStringView value = p.capturedView(4);
        QString shown;
        if (p.capturedView(3) == u"V")
            shown = QStringLiteral("variable %1").arg(value);
        else if (type == QLatin1String("TXT"))
            shown = QLatin1Char('"') + DisplayText(value) + QLatin1Char('"');
        else
            shown = value.toString();
        // The key joins the type and the two characters after it, so "BYTE" with "13" gives
        // "BYTE13".
        out.params.push_back(LogicParam{type + p.captured(2), shown});
        rest = rest.mid(p.capturedEnd());
    }
    return true;
}

// "\tdcirc_05="Pump" `Main pump` 'OR' !X2!": the name between the first two double quotes, the
// other parts in the rest of the line.
void parseCircuitLine(QStringView line, std::map<int, CircuitInfo>& into) {
    const qsizetype eq = line.indexOf(u'=');
    // The number is the two hex digits just before '=', which must therefore sit at position 2 or
    // later. For example "\tdcirc_05=" gives 5.
    if (eq < 2)
        return;
    CircuitInfo c;
    c.number = line.mid(eq - 2, 2).toInt(nullptr, 16);
    const QStringView value = line.mid(eq + 1);
    const QStringView name = TextBetween(value, u'"');
    c.name = DisplayText(name);
    static const QRegularExpression placeholder(QStringLiteral("^temp_[AD][0-9A-F]{2}$"));
    if (placeholder.match(c.name).hasMatch())
        c.name.clear(); // the reader's stand-in for a circuit the text did not name
    // The other parts are searched only past the name and its two quotes, so nothing inside the
    // name is taken for an alias, logic or X code.
    const QStringView tail = value.mid(std::min(value.size(), name.size() + 2));
    c.alias = DisplayText(TextBetween(tail, u'`'));
    c.logic = TextBetween(tail, u'\'').toString();
    c.xcode = TextBetween(tail, u'!').toString();
    // A repeated circuit number replaces the earlier entry.
    into[c.number] = c;
}

void parseCanonical(const QString& canonical, ConfigModel& model) {
    QString section;
    std::map<QString, int> seen; // occurrences of each head so far
    // Lines are split on CR LF and empty ones are skipped. A line starting with '#' sets the
    // section for the lines that follow it.
    for (QStringView line : QStringView(canonical).split(u"\r\n", Qt::SkipEmptyParts)) {
        if (line.startsWith(u'#')) {
            section = line.mid(1).toString();
            continue;
        }
        if (section == QLatin1String("logic")) {
            LogicInstance instance;
            if (parseLogicLine(line, instance)) {
                // occurrence counts earlier instances with the same head, so a second "PORTN*8-3"
                // gets 1 and key() stays unique.
                instance.occurrence = seen[instance.head]++;
                model.logic.push_back(std::move(instance));
            }
        } else if (section == QLatin1String("dcircuit")) {
            parseCircuitLine(line, model.digital);
        } else if (section == QLatin1String("acircuit")) {
            parseCircuitLine(line, model.analog);
        } else {
            const qsizetype eq = line.indexOf(u'=');
            if (eq < 0)
                continue;
            // The key runs from after the line's first character (the TAB) up to '=', and the
            // value is the rest. For example "\tip_0=..." gives key "ip_0".
            ConfigEntry entry{line.mid(1, eq - 1).toString(), line.mid(eq + 1).toString()};
            if (section == QLatin1String("settings")) {
                entry.value = DisplayText(entry.value); // names and passwords; numbers stay as they are
                model.settings.push_back(entry);
            } else if (section == QLatin1String("text")) {
                entry.value = DisplayText(entry.value);
                model.texts.push_back(entry);
            } else if (section == QLatin1String("numer")) {
                model.numers.push_back(entry);
            }
        }
    }
}

} // namespace

std::optional<TEdition> EditionFromText(const QString& text) {
    // MultilineOption lets '^' and '$' match at every line, so the "#version=" line can be found
    // anywhere in the text. The edition name must be followed by exactly one more character before
    // an optional CR.
    static const QRegularExpression version(
        QStringLiteral("^#version=.*(%1).\\r?$").arg(EditionNames().join(QLatin1Char('|'))),
        QRegularExpression::MultilineOption);
    const auto m = version.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return EditionNamed(m.capturedView(1));
}

TVersionLine VersionLineOf(const QString& text) {
    static const QRegularExpression line(
        QStringLiteral("^#version=(.*)(%1)(.?)\\r?$").arg(EditionNames().join(QLatin1Char('|'))),
        QRegularExpression::MultilineOption);
    const auto m = line.match(text);
    TVersionLine version;
    if (!m.hasMatch())
        return version;
    version.Found = true;
    version.Version = m.captured(1);
    version.Edition = *EditionNamed(m.capturedView(2));
    // When the line has no board letter, group 3 can catch the CR itself. That case, like an empty
    // group, leaves PCB null.
    if (m.capturedLength(3) == 1 && m.capturedView(3) != u"\r")
        version.PCB = m.capturedView(3).front();
    return version;
}

bool ReadConfigModel(const QString& text, TEdition edition, ConfigModel& model, QString& error,
                     int& errorLine) {
    QString canonical;
    const bool ok = WithEditionRecords(edition, [&](auto records) {
        return readAndRewrite<decltype(records)>(text, canonical, error, errorLine);
    });
    if (!ok)
        return false;
    // The model is replaced only after a successful read, so a failure leaves the caller's model
    // as it was.
    model = ConfigModel{};
    model.edition = edition;
    parseCanonical(canonical, model);
    return true;
}

QString DisplayText(QStringView escaped) {
    // Wide enough for the longest field (256 bytes), which never grows when decoded.
    std::uint8_t bytes[257] = {};
    // With 256 as the limit, the last byte stays zero and ends the string for the QByteArray
    // below. Decoding therefore also stops at the first zero byte of the field.
    DecodeField(escaped, bytes, 256);
    const QByteArray raw(reinterpret_cast<const char*>(bytes));
    QStringDecoder decoder("windows-1250");
    // If the Central European code page is not available, Latin-1 is used instead.
    const QString text = decoder.isValid() ? decoder.decode(raw) : QString::fromLatin1(raw);
    // Control characters stay escaped, so that a value never breaks the line it is shown on.
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        // For example a newline is shown as a backslash followed by its code in two hex digits.
        if (c.unicode() < 0x20) {
            shown += QLatin1Char('\\');
            AppendHex2(shown, c.unicode());
        } else {
            shown += c;
        }
    }
    return shown;
}
