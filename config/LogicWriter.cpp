/*
 * Turns the logic part of a controller configuration into text, one line per macro instance, and
 * reports which cells and digital circuits that text would cover. The logicImage overloads wrap
 * either configuration struct in a LogicImageOf view of its macro bytes, cell types, time table,
 * text table and number table, and every writer reads only through that view. numberingFor chooses
 * a macro numbering from the edition, the version string and the board letter. appendCell looks up
 * each cell's kind, lists its pins with forEachPin and adds the non-empty parameters with
 * appendParam. LogicSectionCoverage walks the pins in the same order but produces no text.
 */
#include "config/LogicSection.h"
#include "config/Records.h"
#include "config/TextCodec.h"

namespace {

// Every macro line ends with CR LF, the same ending as the "\t---" placeholder line of an empty
// cell.
const QLatin1String kCrLf("\r\n");

// Reads the index-th 4-byte entry of a table through le::GetS32; index 0 is the first entry, so
// one-based references are passed as v - 1.
qint32 numberEntry(const quint8* table, int index) {
    return le::GetS32(table + 4 * index);
}

// The time pair text "t1;t2" of a time byte.
void appendTimePair(QString& out, const ConstLogicImage& image, quint8 timeByte) {
    // The high nibble picks the first time and the low nibble the second. A nibble of 0 prints "0"
    // instead of reading the table, so entry 0 of paramCell is never read here. Example: byte 0x3A
    // gives t1 = 3 and t2 = 10, and entries 3 and 10 are printed in hundredths.
    const int t1 = timeByte >> 4;
    const int t2 = timeByte & 15;
    out += t1 ? FormatValue(numberEntry(image.paramCell, t1), kValueHundredths, QLatin1Char('.'), false)
              : QStringLiteral("0");
    out += QLatin1Char(';');
    out += t2 ? FormatValue(numberEntry(image.paramCell, t2), kValueHundredths, QLatin1Char('.'), false)
              : QStringLiteral("0");
}

// Bit 1 turns on an edge mark, chosen by bits 2 and 3. The high nibble picks a pulse form, and bit
// 0 adds '~'. The result is empty when no bit is set, which lets the caller leave out the quotes.
// Example: options 0x26 sets bits 1 and 2, giving '/', and its pulse value 2 gives "^^", so the
// result is "/^^t1;t2".
QString optionsText(const ConstLogicImage& image, quint8 options, quint8 timeByte) {
    QString out;
    if (options & 0x02) {
        if ((options & 0x0C) == 0x0C)
            out += QLatin1Char('|');
        else if (options & 0x04)
            out += QLatin1Char('/');
        else if (options & 0x08)
            out += QLatin1Char('\\');
        else
            out += QLatin1Char('#');
    }
    const int pulse = options >> 4;
    // Pulse values 1 to 12 repeat '^' that many times. 13 ('m') and 15 ('g') also take a time
    // pair, 14 ('f') takes none, and 0 writes nothing.
    if (pulse >= 1 && pulse <= 12) {
        out += QString(pulse, QLatin1Char('^'));
        appendTimePair(out, image, timeByte);
    } else if (pulse == 13) {
        out += QLatin1Char('m');
        appendTimePair(out, image, timeByte);
    } else if (pulse == 14) {
        out += QLatin1Char('f');
    } else if (pulse == 15) {
        out += QLatin1Char('g');
        appendTimePair(out, image, timeByte);
    }
    if (options & 0x01)
        out += QLatin1Char('~');
    return out;
}

// Appends one pin item; returns true when it wrote a circuit.
bool appendPin(QString& out, const ConstLogicImage& image, QLatin1String name, PinGroup group,
               const quint8* cell, int pos) {
    // Input groups and output groups index separate byte arrays of the cell, the same split
    // forEachPin makes between posIn and posOut.
    const bool input = group == PinGroup::AnalogIn || group == PinGroup::DigitalIn;
    const bool digital = group == PinGroup::DigitalIn || group == PinGroup::DigitalOut;
    const quint8 circuit = cell[(input ? kCellInputCircuits : kCellOutputCircuits) + pos];
    out += name;
    bool connected = false;
    // A circuit of 0, or a pin named "NULL", writes the name alone and does not count as
    // connected. On digital inputs, 254 and 255 print the fixed "d=0" and "d=1" instead of a
    // circuit number.
    if (circuit != 0 && name != QLatin1String("NULL")) {
        connected = true;
        out += QLatin1String(" \"");
        if (!digital) {
            out += QLatin1Char('a');
            AppendHex2(out, circuit);
        } else if (input && circuit == 254) {
            out += QLatin1String("d=0");
        } else if (input && circuit == 255) {
            out += QLatin1String("d=1");
        } else {
            out += QLatin1Char('d');
            AppendHex2(out, circuit);
        }
        out += QLatin1Char('"');
    }
    // Options are written for digital pins even when no circuit is connected, but they leave
    // `connected` false.
    if (digital) {
        const quint8 options = cell[(input ? kCellInputOptions : kCellOutputOptions) + pos];
        const quint8 times = cell[(input ? kCellInputTimes : kCellOutputTimes) + pos];
        const QString text = optionsText(image, options, times);
        if (!text.isEmpty()) {
            out += QLatin1String(" '");
            out += text;
            out += QLatin1Char('\'');
        }
    }
    return connected;
}

// Bank and index are each written as one character '0' + value, so values above 9 would give
// characters that are not digits.
void appendParamHead(QString& out, const char* type, const MacroParam& p) {
    out += QLatin1String(type);
    out += QLatin1Char(char('0' + p.bank));
    out += QLatin1Char(char('0' + p.index));
}

// A reference value v from 1 to 128 names constant table entry v - 1; a value above 128 names
// variable v - 129, written in hex. Values that mean "nothing set" write nothing, so the
// instance's parameter text can stay empty.
void appendParam(QString& out, const ConstLogicImage& image, const MacroParam& p, quint8 v) {
    switch (p.type) {
    case ParamType::Txt:
        // References beyond the table name no text: they are shown like "no text".
        if (v == 0 || (v <= 128 && v > image.textCount))
            return;
        appendParamHead(out, "TXT", p);
        // Example: v = 3 writes text entry 2, textWidth bytes through EncodeField; v = 130 writes
        // "V`01`".
        if (v <= 128) {
            out += QLatin1String("C`");
            out += EncodeField(image.setText + std::size_t(v - 1) * image.textWidth, image.textWidth);
        } else {
            out += QLatin1String("V`");
            AppendHex2(out, v - 129);
        }
        out += QLatin1Char('`');
        return;
    case ParamType::Bits:
        if (v == 0)
            return;
        appendParamHead(out, "BITS", p);
        out += QLatin1Char('`');
        out += FormatBits(v);
        out += QLatin1Char('`');
        return;
    case ParamType::Var:
        // The same range rule as for Txt, checked against numerCount. The format digit follows the
        // head and also sets how a constant is printed.
        if (v == 0 || (v <= 128 && v > image.numerCount))
            return;
        appendParamHead(out, "VAR", p);
        out += QLatin1Char(char('0' + p.format));
        if (v <= 128) {
            out += QLatin1String("C`");
            out += FormatValue(numberEntry(image.setNumer, v - 1), p.format, QLatin1Char('.'), false);
        } else {
            out += QLatin1String("V`");
            AppendHex2(out, v - 129);
        }
        out += QLatin1Char('`');
        return;
    // A Byte parameter is written even when it is 0, so any kind with a Byte parameter makes
    // params non-empty, and OnlyConfigured never drops its lines.
    case ParamType::Byte:
        appendParamHead(out, "BYTE", p);
        out += QLatin1Char('`');
        out += QString::number(v);
        out += QLatin1Char('`');
        return;
    }
}

// The group order of a written line, whatever the template's order.
constexpr PinGroup kWriteOrder[kPinGroupCount] = {PinGroup::AnalogIn, PinGroup::DigitalIn,
                                                  PinGroup::AnalogOut, PinGroup::DigitalOut};
// Both arrays are indexed by the group's enum value, not by position in kWriteOrder.
constexpr char kOpen[kPinGroupCount] = {'{', '(', '<', '['};
constexpr char kClose[kPinGroupCount] = {'}', ')', '>', ']'};

// Visits the pins of instance r in the order a line lists them: group(g) when a group opens,
// pin(g, name, position) for each pin, close(g) when it ends. Groups absent from the template are
// skipped and use up no positions.
template <class Open, class Pin, class Close>
void forEachPin(const MacroKind& kind, int r, Open open, Pin pin, Close close) {
    // Each instance starts at r * pinStride in both the input and the output arrays. The two input
    // groups share one running position and the two output groups share the other. Example: with
    // stride 4 and two input groups of 2 pins, instance 1 uses 4 and 5 for analog inputs and 6 and
    // 7 for digital inputs.
    int posIn = r * kind.pinStride;
    int posOut = posIn;
    for (PinGroup g : kWriteOrder) {
        if (!kind.hasGroup[int(g)])
            continue;
        const bool input = g == PinGroup::AnalogIn || g == PinGroup::DigitalIn;
        // A reference, so the position carries on from one group to the next group on the same
        // side.
        int& pos = input ? posIn : posOut;
        open(g);
        // The catalogue guarantees every instance's pins lie inside the cell.
        for (QLatin1String name : kind.pins[int(g)])
            pin(g, name, pos++);
        close(g);
    }
}

// An index out of range or an unknown code writes nothing. Otherwise each instance gives one line
// "\tMxx:head<n>" followed by its bracketed pin groups and its parameters.
void appendCell(QString& out, const ConstLogicImage& image, int c, Numbering numbering, bool OnlyConfigured) {
    if (c < 0 || c >= image.cellCount)
        return;
    const int code = image.cellType[c];
    if (code == 0) {
        if (!OnlyConfigured)
            out += QLatin1String("\t---\r\n");
        return;
    }
    const MacroKind* kind = kindForCode(numbering, code);
    if (!kind)
        return;
    const quint8* cell = image.setMacro + std::size_t(c) * kMacroCellSize;
    QString line;
    QString params;
    for (int r = 0; r < kind->instances; ++r) {
        line.clear();
        line += QLatin1String("\tM");
        AppendHex2(line, unsigned(c));
        line += QLatin1Char(':');
        line += kind->strippedHead;
        // The instance number is a single character, so instance 0 prints '1'.
        line += QLatin1Char(char('1' + r));
        bool connected = false;
        bool first = true;
        forEachPin(
            *kind, r,
            [&](PinGroup g) {
                line += QLatin1Char(kOpen[int(g)]);
                first = true;
            },
            [&](PinGroup g, QLatin1String name, int pos) {
                if (!first)
                    line += QLatin1Char(',');
                first = false;
                // OR-ed over all pins: one connected pin is enough to keep the line.
                connected |= appendPin(line, image, name, g, cell, pos);
            },
            [&](PinGroup g) { line += QLatin1Char(kClose[int(g)]); });
        params.clear();
        for (const MacroParam& p : kind->params)
            appendParam(params, image, p, cell[kCellParams + 8 * p.bank + r * kind->paramStride + p.index]);
        // With OnlyConfigured, an instance is dropped only when no pin has a circuit and no
        // parameter was written; digital options alone do not keep the line.
        if (OnlyConfigured && !connected && params.isEmpty())
            continue;
        out += line;
        out += params;
        out += kCrLf;
    }
}

bool numberingFor(TEdition edition, const QString& version, QChar pcb, Numbering& numbering) {
    // Versions are compared as text, character by character, against "V4.1.0". For example,
    // "V4.0.1" counts as not recent.
    const bool recent = QStringView(version).compare(QLatin1String("V4.1.0"), Qt::CaseSensitive) >= 0;
    const char16_t board = pcb.unicode();
    // The QPA edition accepts boards C and D and takes its numbering from the version. Any other
    // edition needs a recent version and board C, D or X, and always gets QPB numbering.
    if (edition == kEditionQPA) {
        if (board != u'C' && board != u'D')
            return false;
        numbering = recent ? Numbering::NewQPA : Numbering::OldQPA;
        return true;
    }
    if (!recent || (board != u'C' && board != u'D' && board != u'X'))
        return false;
    numbering = Numbering::QPB;
    return true;
}

// A view of a configuration's logic fields; read-only when the configuration is const.
template <class Config> auto viewOf(Config& image) {
    using Byte = std::conditional_t<std::is_const_v<Config>, const quint8, quint8>;
    using Plain = std::remove_const_t<Config>;
    LogicImageOf<Byte> v;
    // The macro area is seen as flat bytes, kMacroCellSize per cell, which is how appendCell and
    // LogicSectionCoverage index it.
    v.setMacro = reinterpret_cast<Byte*>(image.Set_Macro);
    v.cellType = image.CellType;
    v.cellCount = Plain::kCellCount;
    // The first row of Param_Cell.Time serves as the time table that appendTimePair reads.
    v.paramCell = image.Param_Cell.Time[0];
    v.setText = image.Set_Text[0];
    v.textCount = Plain::kTextCount;
    v.textWidth = Plain::kTextWidth;
    v.setNumer = image.Set_Numer[0];
    v.numerCount = Plain::kNumerCount;
    return v;
}

// These fix the macro areas at 40 and 64 cells of kMacroCellSize, the flat layout the view's
// offsets c * kMacroCellSize rely on.
static_assert(sizeof(TNodarixQPAConfig::Set_Macro) == 40 * kMacroCellSize);
static_assert(sizeof(TNodarixQPBConfig::Set_Macro) == 64 * kMacroCellSize);

} // namespace

// The non-const overloads give a writable view; the const ones give a read-only view of the same
// fields.
LogicImage logicImage(TNodarixQPAConfig& image) {
    return viewOf(image);
}

LogicImage logicImage(TNodarixQPBConfig& image) {
    return viewOf(image);
}

ConstLogicImage logicImage(const TNodarixQPAConfig& image) {
    return viewOf(image);
}

ConstLogicImage logicImage(const TNodarixQPBConfig& image) {
    return viewOf(image);
}

// Returns an empty string when the index is out of range or the cell's code has no kind.
QString WriteMacroCell(const ConstLogicImage& image, int cell, Numbering numbering, bool OnlyConfigured) {
    QString out;
    appendCell(out, image, cell, numbering, OnlyConfigured);
    return out;
}

// Counts the used cells and lists those that WriteLogicSection would leave out because there is no
// numbering or no kind for the code. It also marks digital circuits 1 to 253 that are used by pins
// not named "NULL". Circuits 0, 254 and 255 and all analog circuits are not marked.
LogicTextCoverage LogicSectionCoverage(const ConstLogicImage& image, TEdition edition, const QString& version,
                                       QChar pcb) {
    LogicTextCoverage coverage;
    coverage.hasNumbering = numberingFor(edition, version, pcb, coverage.numbering);
    for (int c = 0; c < image.cellCount; ++c) {
        const int code = image.cellType[c];
        if (code == 0)
            continue;
        ++coverage.usedCells;
        // Without a numbering, every used cell goes to unwrittenCells.
        const MacroKind* kind = coverage.hasNumbering ? kindForCode(coverage.numbering, code) : nullptr;
        if (!kind) {
            coverage.unwrittenCells.push_back(c);
            continue;
        }
        const quint8* cell = image.setMacro + std::size_t(c) * kMacroCellSize;
        for (int r = 0; r < kind->instances; ++r)
            forEachPin(
                *kind, r, [](PinGroup) {},
                [&](PinGroup g, QLatin1String name, int pos) {
                    if (name == QLatin1String("NULL"))
                        return;
                    if (g == PinGroup::DigitalIn || g == PinGroup::DigitalOut) {
                        const quint8 circuit =
                            cell[(g == PinGroup::DigitalIn ? kCellInputCircuits : kCellOutputCircuits) + pos];
                        if (circuit >= 1 && circuit <= 253)
                            coverage.digitalCircuits[circuit] = true;
                    }
                },
                [](PinGroup) {});
    }
    return coverage;
}

QString WriteLogicSection(const ConstLogicImage& image, TEdition edition, const QString& version, QChar pcb,
                          bool OnlyConfigured) {
    Numbering numbering;
    // A combination of edition, version and board with no numbering gives an empty section.
    if (!numberingFor(edition, version, pcb, numbering))
        return {};
    QString out;
    // Reserves room for about 8 lines of 96 characters per cell; this sets capacity only.
    out.reserve(image.cellCount * 8 * 96);
    for (int c = 0; c < image.cellCount; ++c)
        appendCell(out, image, c, numbering, OnlyConfigured);
    return out;
}

QString WriteLogicSection(const TNodarixQPAConfig& image, const QString& version, QChar pcb,
                          bool OnlyConfigured) {
    // These wrappers fix the edition that matches the configuration type.
    return WriteLogicSection(logicImage(image), kEditionQPA, version, pcb, OnlyConfigured);
}

QString WriteLogicSection(const TNodarixQPBConfig& image, const QString& version, QChar pcb,
                          bool OnlyConfigured) {
    return WriteLogicSection(logicImage(image), kEditionQPB, version, pcb, OnlyConfigured);
}
