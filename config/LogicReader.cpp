/*
 * Reads the logic section of a configuration text into a controller's macro cells. Reader::run
 * takes one CR LF line at a time until a "#" header or the end of the text; each line names a
 * macro kind and an instance. readMacro chooses the cell and slot: the line's own cell number, the
 * kind's one exclusive cell, or the first free pooled slot. readPins maps quoted circuit labels to
 * circuit numbers through the RemapIndex tables and reads pin options, and readParams fills the
 * parameter bytes. Texts, numbers and pin times are stored once in the image's shared tables by
 * InternText, InternNumber and InternTime, and cells refer to them by 1-based entry.
 */
#include "config/ConfigError.h"
#include "config/LogicSection.h"
#include "config/Records.h"
#include "config/TextCodec.h"

#include <QList>
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

// Digital circuits the reader allocates, the same count in both editions; RemapIndex takes it as
// the highest entry number.
constexpr int kDigitalEntries = 253;
// Analog circuits the reader allocates: QPA has 31, QPB 253 (as many as its analog tables hold).
constexpr int kAnalogEntriesQPA = 31;
constexpr int kAnalogEntriesQPB = 253;

// Label lookup over a remap table, indexed once per call so that each pin costs O(1).
class RemapIndex {
public:
    RemapIndex(quint8* conns, int entries) : conns_(conns), entries_(entries) {
        byLabel_.fill(0);
        // Walking from the highest entry down lets the lowest-numbered used entry win when two
        // hold the same label; a 0 in byLabel_ means the label has no entry yet.
        for (int k = entries; k >= 1; --k)
            if (RemapUsed(conns_, k))
                byLabel_[RemapLabel(conns_, k)] = quint8(k);
    }

    // The circuit for a label: the first used entry holding it, else the first free entry,
    // which takes the label. 0 when the table is full.
    int circuitFor(int label) {
        if (const int k = byLabel_[label])
            return k;
        // free_ only moves forward: every entry below it is used, since this index fills entries
        // and never frees them.
        while (free_ <= entries_ && RemapUsed(conns_, free_))
            ++free_;
        if (free_ > entries_)
            return 0;
        RemapSet(conns_, free_, quint8(label));
        byLabel_[label] = quint8(free_);
        return free_;
    }

private:
    quint8* conns_;
    int entries_;
    int free_ = 1;
    // Circuit number for each possible label 0-FF; a byte holds it, since neither table has more
    // than 253 entries.
    std::array<quint8, 256> byLabel_;
};

// One bracketed pin list of a line: its text without the brackets and how many comma-separated
// items it has.
struct GroupText {
    QString content;
    int count = 0;
};

class Reader {
public:
    Reader(QStringView text, qsizetype& pos, const LogicImage& image, TEdition edition, quint8& autoPlace,
           quint8* digital, quint8* analog)
        : text_(text), pos_(pos), image_(image), autoPlace_(autoPlace),
          numbering_(edition == kEditionQPA ? Numbering::NewQPA : Numbering::QPB),
          qpa_(edition == kEditionQPA), digital_(digital, kDigitalEntries),
          analog_(analog, edition == kEditionQPA ? kAnalogEntriesQPA : kAnalogEntriesQPB) {}

    bool run() {
        for (;;) {
            const qsizetype eol = text_.indexOf(QLatin1String("\r\n"), pos_);
            const QStringView line = eol < 0 ? text_.mid(pos_) : text_.mid(pos_, eol - pos_);
            LastConfigLine = line.toString();
            // The section ends at the first line starting with "#": pos_ stays at that line's
            // start, so the next section reader sees its header.
            if (line.startsWith(QLatin1Char('#')))
                return true;
            // pos_ moves past the line before the line is read, so after a failure it stands after
            // the failed line and the caller counts that line as taken.
            pos_ = eol < 0 ? text_.size() : eol + 2;
            if (!readLine(line))
                return false;
            // Either the last line had no CR LF or its CR LF ended the text; in both cases no
            // empty line is read after it.
            if (pos_ >= text_.size())
                return true;
        }
    }

private:
    bool fail(int code) {
        LastConfigError = code;
        return false;
    }

    bool readLine(QStringView line) {
        int cellNumber = -1;
        QString work;
        // A "\tMxx:" prefix, with xx two hex digits, gives the cell: "\tM0A:RELAY*..." reads as
        // cell 10, and work becomes "\tRELAY*...", the same line without the prefix.
        if (line.startsWith(QLatin1String("\tM")) && line.indexOf(QLatin1Char(':')) == 4) {
            const int hi = HexDigitValue(line[2]);
            const int lo = HexDigitValue(line[3]);
            if (hi < 0 || lo < 0)
                return fail(kErrCellNumber);
            cellNumber = hi * 16 + lo;
            work.reserve(line.size() - 4);
            work += QLatin1Char('\t');
            work += line.mid(5);
        } else {
            // A line without a cell number switches the rest of the read, and the caller's
            // AutoPlace, to automatic placement.
            autoPlace_ = 1;
            work = line.toString();
        }
        // Lines starting "\t---" carry no macro and are passed over.
        if (work.startsWith(QLatin1String("\t---")))
            return true;
        return readMacro(work, cellNumber);
    }

    const MacroKind* recognise(QStringView work) const {
        if (!work.startsWith(QLatin1Char('\t')))
            return nullptr;
        // Kind names hold no "*", so only the row named by the text before the first "*" can
        // have a template prefix that starts the line.
        const qsizetype star = work.indexOf(QLatin1Char('*'));
        if (star < 0)
            return nullptr;
        const MacroKind* kind = kindByName(work.mid(1, star - 1));
        // The line must start with the kind's whole match prefix, and QPB-only kinds are refused
        // in a QPA read.
        if (!kind || !work.startsWith(kind->matchPrefix) || (qpa_ && kind->qpbOnly))
            return nullptr;
        return kind;
    }

    bool readMacro(const QString& work, int cellNumber) {
        const MacroKind* kind = recognise(work);
        if (!kind)
            return fail(kErrUnknownSetting);
        // The instance number is the single decimal digit right after the prefix. The old analog
        // kinds narrow its range to 1-3 and to 7 upward.
        qsizetype at = kind->matchPrefix.size();
        int lowest = 1, highest = kind->instances;
        if (kind->name == QLatin1String("OLD_AINP0"))
            highest = 3;
        else if (kind->name == QLatin1String("OLD_AINP1"))
            lowest = 7;
        if (at >= work.size() || !IsDecDigit(work[at]))
            return fail(kErrUnknownSetting);
        const int k = work[at].unicode() - u'0';
        if (k < lowest || k > highest)
            return fail(kErrUnknownSetting);
        ++at;
        QString rest = work.mid(at);

        // Each group is cut out of rest, so after the four takes rest holds only the parameter
        // list. A group's pins count as inputs or outputs by its bracket kind.
        std::array<GroupText, kPinGroupCount> groups;
        takeGroup(rest, u'(', u')', groups[int(PinGroup::DigitalIn)]);
        takeGroup(rest, u'[', u']', groups[int(PinGroup::DigitalOut)]);
        takeGroup(rest, u'{', u'}', groups[int(PinGroup::AnalogIn)]);
        takeGroup(rest, u'<', u'>', groups[int(PinGroup::AnalogOut)]);
        const int inputs = groups[int(PinGroup::AnalogIn)].count + groups[int(PinGroup::DigitalIn)].count;
        const int outputs = groups[int(PinGroup::AnalogOut)].count + groups[int(PinGroup::DigitalOut)].count;

        // Old kinds always place automatically. In an automatic pooled placement the instance
        // digit only passes the range check, and placePooled picks the slot itself.
        int cell = -1, slot = 0;
        const MacroKind* target = kind;
        if (kind->oldKind) {
            autoPlace_ = 1;
            convertOld(*kind, k, target, slot);
            if (!fits(*target, slot, inputs, outputs))
                return fail(kErrNoCell);
            if (!placeExclusive(*target, cell))
                return false;
        } else if (!autoPlace_) {
            // For fixed placement, instance k goes to slot k-1 of the cell the line names. That
            // cell must be empty or already of this kind.
            slot = k - 1;
            if (cellNumber < 0 || cellNumber >= image_.cellCount || !fits(*target, slot, inputs, outputs))
                return fail(kErrNoCell);
            cell = cellNumber;
            const int code = target->code(numbering_);
            if (image_.cellType[cell] == 0)
                image_.cellType[cell] = quint8(code);
            else if (image_.cellType[cell] != code)
                return fail(kErrNoCell);
        } else if (target->placement == Placement::Exclusive) {
            // An exclusive kind takes slot k-1 of its one cell.
            slot = k - 1;
            if (!fits(*target, slot, inputs, outputs))
                return fail(kErrNoCell);
            if (!placeExclusive(*target, cell))
                return false;
        } else if (!placePooled(*target, inputs, outputs, cell, slot)) {
            return false;
        }

        quint8* bytes = image_.setMacro + std::size_t(cell) * kMacroCellSize;
        // placePooled has already checked the whole slot. Every other placement checks here that
        // no earlier line wired the instance's pins, and fails as kErrSlotTaken if one did.
        const bool pooledAuto = !kind->oldKind && autoPlace_ && target->placement == Placement::Pooled;
        if (!pooledAuto && !circuitsFree(bytes, slot * target->pinStride, inputs, outputs))
            return fail(kErrSlotTaken);

        if (!readPins(bytes, slot * target->pinStride, groups))
            return false;
        // The old analog kinds gather their numbers into a formula text instead of parameter
        // bytes.
        return readParams(rest, bytes, slot, *target, kind->name.startsWith(QLatin1String("OLD_AINP")));
    }

    static void takeGroup(QString& rest, char16_t open, char16_t close, GroupText& group) {
        const qsizetype o = rest.indexOf(QChar(open));
        if (o < 0)
            return;
        const qsizetype c = rest.indexOf(QChar(close));
        if (c <= o)
            return;
        // A backtick before the opening bracket puts the bracket inside a parameter value, so the
        // group is not taken; neither is a group whose first closing bracket comes before its
        // opening one.
        const qsizetype tick = rest.indexOf(QLatin1Char('`'));
        if (tick >= 0 && tick < o)
            return;
        group.content = rest.mid(o + 1, c - o - 1);
        // The commas count the items: "(\"d01\",NULL)" holds 2 and "()" holds 0.
        group.count = group.content.isEmpty() ? 0 : int(group.content.count(QLatin1Char(','))) + 1;
        rest.remove(o, c - o + 1);
    }

    static bool fits(const MacroKind& kind, int slot, int inputs, int outputs) {
        const int first = slot * kind.pinStride;
        // An instance's pins start at slot * pinStride; its inputs and its outputs must each end
        // within the cell's kCellSlots pins.
        return first + inputs <= kCellSlots && first + outputs <= kCellSlots;
    }

    static void convertOld(const MacroKind& old, int k, const MacroKind*& target, int& slot) {
        if (old.name.startsWith(QLatin1String("OLD_AINP"))) {
            target = &kindNamed(QLatin1String("AINP"));
            // OLD_AINP0 instances 1-3 become AINP slots 0-2; OLD_AINP1 instances from 7 on become
            // slots from 3 on.
            slot = old.name == QLatin1String("OLD_AINP0") ? k - 1 : k - 4;
            return;
        }
        struct Range {
            int first;
            const char* name;
        };
        static constexpr Range kPorts[] = {{61, "XETV16_DL_H2"}, {53, "XETV16_DL_L2"}, {45, "XETV16_DL_H1"},
                                           {37, "XETV16_DL_L1"}, {29, "XET8_2"},       {21, "XET8_1"},
                                           {13, "PORTE"},        {5, "PORTN"},         {1, "RELAY"}};
        const int j = old.name.back().unicode() - u'0';
        // The last digit j of the old name and the instance k give port 8j+k. The first range it
        // reaches, highest first, gives the kind: j 2 and k 5 give port 21, which is slot 0 of
        // XET8_1; j 0 and k 3 give slot 2 of RELAY.
        const int port = 8 * j + k;
        for (const Range& r : kPorts)
            if (port >= r.first) {
                target = &kindNamed(QLatin1String(r.name));
                slot = port - r.first;
                return;
            }
    }

    bool placeExclusive(const MacroKind& kind, int& cell) {
        const int code = kind.code(numbering_);
        // A cell already of this kind is reused before an empty one is claimed, so all the kind's
        // instances share one cell.
        for (int c = 0; c < image_.cellCount; ++c)
            if (image_.cellType[c] == code) {
                cell = c;
                return true;
            }
        for (int c = 0; c < image_.cellCount; ++c)
            if (image_.cellType[c] == 0) {
                image_.cellType[c] = quint8(code);
                cell = c;
                return true;
            }
        return fail(kErrNoCell);
    }

    static bool circuitsFree(const quint8* bytes, int first, int inputs, int outputs) {
        for (int p = first; p < first + inputs; ++p)
            if (bytes[kCellInputCircuits + p])
                return false;
        for (int p = first; p < first + outputs; ++p)
            if (bytes[kCellOutputCircuits + p])
                return false;
        return true;
    }

    // A pooled slot is taken when anything an earlier line stored there would be overwritten:
    // circuits, pin options and times, or the kind's parameter bytes of that instance.
    static bool pooledSlotFree(const quint8* bytes, const MacroKind& kind, int slot, int inputs,
                               int outputs) {
        if (!fits(kind, slot, inputs, outputs))
            return false;
        const int first = slot * kind.pinStride;
        for (int p = first; p < first + inputs; ++p)
            if (bytes[kCellInputCircuits + p] || bytes[kCellInputOptions + p] || bytes[kCellInputTimes + p])
                return false;
        for (int p = first; p < first + outputs; ++p)
            if (bytes[kCellOutputCircuits + p] || bytes[kCellOutputOptions + p] ||
                bytes[kCellOutputTimes + p])
                return false;
        // Parameter bytes sit at 8*bank + slot*paramStride + index, the same address bankIndex
        // computes.
        for (const MacroParam& prm : kind.params)
            if (bytes[kCellParams + 8 * prm.bank + slot * kind.paramStride + prm.index])
                return false;
        return true;
    }

    bool placePooled(const MacroKind& kind, int inputs, int outputs, int& cell, int& slot) {
        const int code = kind.code(numbering_);
        // Cells already of this kind are tried slot by slot first. A new cell is claimed only when
        // all their slots are taken, and it must hold the instance at slot 0.
        for (int c = 0; c < image_.cellCount; ++c) {
            if (image_.cellType[c] != code)
                continue;
            const quint8* bytes = image_.setMacro + std::size_t(c) * kMacroCellSize;
            for (int s = 0; s < kind.instances; ++s)
                if (pooledSlotFree(bytes, kind, s, inputs, outputs)) {
                    cell = c;
                    slot = s;
                    return true;
                }
        }
        if (!fits(kind, 0, inputs, outputs))
            return fail(kErrNoCell);
        for (int c = 0; c < image_.cellCount; ++c)
            if (image_.cellType[c] == 0) {
                image_.cellType[c] = quint8(code);
                cell = c;
                slot = 0;
                return true;
            }
        return fail(kErrNoCell);
    }

    // "a" or "d" followed by a hexadecimal label of at most FF.
    static int label(QStringView circuit) {
        if (circuit.size() < 2)
            return -1;
        // The caller checks the first letter. "d1F" gives 0x1F, and "a100" goes over FF and gives
        // -1.
        int v = 0;
        for (qsizetype i = 1; i < circuit.size(); ++i) {
            const int h = HexDigitValue(circuit[i]);
            if (h < 0)
                return -1;
            v = v * 16 + h;
            if (v > 0xFF)
                return -1;
        }
        return v;
    }

    bool readPins(quint8* bytes, int first, const std::array<GroupText, kPinGroupCount>& groups) {
        // Inputs and outputs advance separately, analog before digital: from first pin 4, one
        // analog input and two digital inputs take pins 4, 5 and 6.
        int posIn = first, posOut = first;
        for (PinGroup g :
             {PinGroup::AnalogIn, PinGroup::DigitalIn, PinGroup::AnalogOut, PinGroup::DigitalOut}) {
            const GroupText& group = groups[int(g)];
            if (group.count == 0)
                continue;
            const bool input = g == PinGroup::AnalogIn || g == PinGroup::DigitalIn;
            const bool digital = g == PinGroup::DigitalIn || g == PinGroup::DigitalOut;
            int& pos = input ? posIn : posOut;
            for (QStringView item : QStringView(group.content).split(QLatin1Char(','))) {
                const int p = pos++;
                // NULL keeps the pin's place but writes nothing to it.
                if (item == QLatin1String("NULL"))
                    continue;
                const QStringView circuit = TextBetween(item, QLatin1Char('"'));
                quint8 number = 0;
                if (!digital) {
                    if (!circuit.isEmpty()) {
                        // An analog circuit must be an "a" label the analog table can map; empty
                        // quotes leave the pin at 0.
                        const int l = circuit.startsWith(QLatin1Char('a')) ? label(circuit) : -1;
                        const int k = l < 0 ? 0 : analog_.circuitFor(l);
                        if (k == 0)
                            return fail(kErrNoAnalogCircuit);
                        number = quint8(k);
                    }
                } else if (circuit == QLatin1String("d=0")) {
                    // The constants 0 and 1 are stored as 254 and 255 and take no table entry.
                    number = 254;
                } else if (circuit == QLatin1String("d=1")) {
                    number = 255;
                } else if (!circuit.isEmpty()) {
                    const int l = circuit.startsWith(QLatin1Char('d')) ? label(circuit) : -1;
                    // The writer shows an output wired to a constant as "dFE" or "dFF": that is the
                    // constant again, not a circuit of its own.
                    const bool constantOutput = !input && l >= 254;
                    // Inputs labelled dFE or dFF still go through the table.
                    const int k = constantOutput ? l : l < 0 ? 0 : digital_.circuitFor(l);
                    if (k == 0)
                        return fail(kErrNoDigitalCircuit);
                    number = quint8(k);
                }
                bytes[(input ? kCellInputCircuits : kCellOutputCircuits) + p] = number;
                // Only digital pins carry options and times. Both are written even when the single
                // quotes are missing or empty, and then they are 0.
                if (!digital)
                    continue;
                quint8 options = 0, times = 0;
                if (!readOptions(TextBetween(item, QLatin1Char('\'')).toString(), options, times))
                    return false;
                bytes[(input ? kCellInputOptions : kCellOutputOptions) + p] = options;
                bytes[(input ? kCellInputTimes : kCellOutputTimes) + p] = times;
            }
        }
        return true;
    }

    // Reads "t1;t2" at `at` of `opts`, removes it and interns both times. Each time may start with
    // a sign: the writer writes negative times with "-".
    bool readTimePair(QString& opts, qsizetype at, quint8& times) {
        qsizetype i = at;
        const qsizetype n = opts.size();
        auto timeChar = [&](qsizetype j) { return IsDecDigit(opts[j]) || opts[j] == QLatin1Char('.'); };
        auto skipSign = [&] {
            if (i < n && (opts[i] == QLatin1Char('-') || opts[i] == QLatin1Char('+')))
                ++i;
        };
        skipSign();
        while (i < n && timeChar(i))
            ++i;
        // The first time must be followed by ";"; a third time after the second is refused below.
        if (i >= n || opts[i] != QLatin1Char(';'))
            return fail(kErrPinTime);
        const QString t1 = opts.mid(at, i - at);
        const qsizetype second = ++i;
        skipSign();
        while (i < n && timeChar(i))
            ++i;
        if (i < n && opts[i] == QLatin1Char(';'))
            return fail(kErrPinTime);
        const QString t2 = opts.mid(second, i - second);
        // The pair is cut out of opts, so the markers read later see only what is left.
        opts.remove(at, i - at);
        qint32 v1 = 0, v2 = 0;
        if (t1.isEmpty() || t2.isEmpty() || !ParseValue(t1, kValueHundredths, v1) ||
            !ParseValue(t2, kValueHundredths, v2))
            return fail(kErrPinTime);
        const int n1 = InternTime(v1, image_.paramCell);
        if (n1 < 0)
            return fail(n1);
        const int n2 = InternTime(v2, image_.paramCell);
        if (n2 < 0)
            return fail(n2);
        // The first time's entry goes to the high nibble and the second's to the low one: entries
        // 1 and 2 give 0x12.
        times = quint8(times | (n1 << 4) | n2);
        return true;
    }

    bool readOptions(QString opts, quint8& options, quint8& times) {
        struct Marker {
            const char* text;
            quint8 bits;
        };
        // Each edge marker is taken once, at its first occurrence.
        static constexpr Marker kEdges[] = {{"#", 0x02}, {"|", 0x0E}, {"/", 0x06}, {"\\", 0x0A}};
        for (const Marker& m : kEdges) {
            const qsizetype at = opts.indexOf(QLatin1String(m.text));
            if (at >= 0) {
                opts.remove(at, 1);
                options |= m.bits;
            }
        }
        // Runs of "^" are tried longest first, so "^^^" reads as one run of three and not three
        // runs of one. The run length goes to the high nibble of options, and a time pair follows
        // the run.
        for (int run = 12; run >= 1; --run) {
            const qsizetype at = opts.indexOf(QString(run, QLatin1Char('^')));
            if (at < 0)
                continue;
            opts.remove(at, run);
            options |= quint8(run << 4);
            if (!readTimePair(opts, at, times))
                return false;
        }
        // m, f and g set the high nibble to 13, 14 and 15, and m and g also take a time pair. For
        // example, "/^^2;3" gives 0x06 from "/", 0x20 from the run of two, and times read from "2"
        // and "3".
        static constexpr Marker kPulses[] = {{"m", 13 << 4}, {"f", 14 << 4}, {"g", 15 << 4}, {"~", 0x01}};
        for (const Marker& m : kPulses) {
            const qsizetype at = opts.indexOf(QLatin1String(m.text));
            if (at < 0)
                continue;
            opts.remove(at, 1);
            options |= m.bits;
            if ((m.text[0] == 'm' || m.text[0] == 'g') && !readTimePair(opts, at, times))
                return false;
        }
        // Spaces are ignored; any other character left over is an unknown option.
        opts.remove(QLatin1Char(' '));
        if (!opts.isEmpty())
            return fail(kErrUnknownOption);
        return true;
    }

    enum class Address { Ok, Malformed, Outside };

    // Bank digit and index digit at `at`, and the byte they address for this instance.
    static Address bankIndex(QStringView r, qsizetype& at, int slot, const MacroKind& kind, int& offset,
                             int& bank) {
        if (at + 2 > r.size() || (r[at] != QLatin1Char('0') && r[at] != QLatin1Char('1')))
            return Address::Malformed;
        const int index = HexDigitValue(r[at + 1]);
        if (index < 0)
            return Address::Malformed;
        bank = r[at].unicode() - u'0';
        at += 2;
        // A parameter addressed past the cell's sixteen parameter bytes would land in another cell.
        offset = 8 * bank + slot * kind.paramStride + index;
        // For example, bank 1, slot 2, paramStride 2 and index 3 address byte 8 + 4 + 3 = 15.
        return offset < kCellParamBytes ? Address::Ok : Address::Outside;
    }

    // Finds backticks in one parameter text. Their positions are collected once, so that a line
    // of many parameters is scanned once rather than once per parameter.
    class Ticks {
    public:
        explicit Ticks(QStringView r) : r_(r) {
            // Positions are pushed in text order, so the list is already sorted for lower_bound in
            // next.
            for (qsizetype i = r.indexOf(QLatin1Char('`')); i >= 0; i = r.indexOf(QLatin1Char('`'), i + 1))
                positions_.push_back(i);
        }

        // The first backtick at or after `from`, or -1.
        qsizetype next(qsizetype from) const {
            const auto it = std::lower_bound(positions_.begin(), positions_.end(), from);
            return it == positions_.end() ? -1 : *it;
        }

        // The value between the first two backticks from `at` on (running to the end when the
        // second is missing); `at` advances by the value's length plus two, as far as the text goes.
        QStringView take(qsizetype& at) {
            QStringView value;
            const qsizetype a = next(at);
            if (a >= 0) {
                const qsizetype b = next(a + 1);
                value = b < 0 ? r_.mid(a + 1) : r_.mid(a + 1, b - a - 1);
            }
            // at moves as if the value's opening backtick stood at at: reading "`ab`" from its
            // first backtick leaves at just past the closing one. With no backtick the value is
            // empty and at still moves by two.
            at = std::min(r_.size(), at + value.size() + 2);
            return value;
        }

    private:
        QStringView r_;
        std::vector<qsizetype> positions_;
    };

    // One or two hexadecimal digits at the start, at most 7E: a variable number.
    static int variableNumber(QStringView value) {
        int v = -1;
        for (qsizetype i = 0; i < value.size() && i < 2; ++i) {
            const int h = HexDigitValue(value[i]);
            if (h < 0)
                break;
            // Reading stops at the first character that is not hex: "7E" gives 126 and "5x" gives
            // 5, while "7F" and "" give -1.
            v = (v < 0 ? 0 : v * 16) + h;
        }
        return v <= 0x7E ? v : -1;
    }

    // The parameter list of one cell instance as it is read: the text, the position reached and the
    // cell's parameter bytes it fills.
    struct ParamCursor {
        QStringView r;
        Ticks ticks;
        qsizetype at;
        quint8* params;
        int slot;
        const MacroKind& kind;
    };

    bool readParams(const QString& rest, quint8* bytes, int slot, const MacroKind& kind, bool oldAnalog) {
        const QStringView r(rest);
        // Ticks scans rest once for the whole list; each parameter then moves c.at forward from
        // keyword to keyword.
        ParamCursor c{r, Ticks(r), 0, bytes + kCellParams, slot, kind};
        QString formula;
        // Every character of the parameter text must belong to a parameter; anything that starts
        // no keyword fails the line.
        while (c.at < r.size()) {
            const QStringView tail = r.mid(c.at);
            bool read = false;
            if (tail.startsWith(QLatin1String("TXT")))
                read = readTextParam(c);
            else if (tail.startsWith(QLatin1String("BITS")))
                read = readBitsParam(c);
            else if (tail.startsWith(QLatin1String("VAR")))
                read = readNumberParam(c, oldAnalog, formula);
            else if (tail.startsWith(QLatin1String("BYTE")))
                read = readByteParam(c);
            else
                return fail(kErrUnknownParam);
            if (!read)
                return false;
        }
        // The old analog formula is stored only once, after all its terms are gathered.
        return formula.isEmpty() || storeFormula(c, formula);
    }

    // TXT<bank><index>C`text` or TXT<bank><index>V`variable`.
    bool readTextParam(ParamCursor& c) {
        const QStringView r = c.r;
        qsizetype& at = c.at;
        int offset = 0, bank = 0;
        at += 3;
        if (bankIndex(r, at, c.slot, c.kind, offset, bank) != Address::Ok)
            return fail(kErrTextParam);
        const QChar where = at < r.size() ? r[at] : QChar();
        if (where != QLatin1Char('C') && where != QLatin1Char('V'))
            return fail(kErrTextLocation);
        ++at;
        const QStringView value = c.ticks.take(at);
        // A constant text goes into the shared text table, and its 1-based entry is stored (0 for
        // an empty text). A variable is stored as its number plus 129, so variable 0x10 gives 145.
        if (where == QLatin1Char('C')) {
            const int ref = InternText(value, image_.setText, image_.textWidth, image_.textCount);
            if (ref < 0)
                return fail(ref);
            c.params[offset] = quint8(ref);
        } else {
            const int n = variableNumber(value);
            if (n < 0)
                return fail(kErrTextParam);
            c.params[offset] = quint8(n + 129);
        }
        return true;
    }

    // Past the keyword (keywordLength characters), the bank and index digits, whose byte of this
    // instance goes to `offset`, then the value in backticks; false, with `error` reported, when
    // they address no byte of this instance.
    bool addressedValue(ParamCursor& c, qsizetype keywordLength, int error, int& offset, QStringView& value) {
        int bank = 0;
        c.at += keywordLength;
        if (bankIndex(c.r, c.at, c.slot, c.kind, offset, bank) != Address::Ok)
            return fail(error);
        value = c.ticks.take(c.at);
        return true;
    }

    // BITS<bank><index>`digits 0-7`: one bit set for each digit.
    bool readBitsParam(ParamCursor& c) {
        int offset = 0;
        QStringView value;
        if (!addressedValue(c, 4, kErrBitsParam, offset, value))
            return false;
        quint8 bits = 0;
        // Each digit sets its own bit: "037" gives 0x89, and an empty value gives 0.
        for (QChar ch : value) {
            if (ch < QLatin1Char('0') || ch > QLatin1Char('7'))
                return fail(kErrBitsValue);
            bits |= quint8(1u << (ch.unicode() - u'0'));
        }
        c.params[offset] = bits;
        return true;
    }

    // VAR<bank><index><format>C`number` or VAR<bank><index><format>V`variable`. The old analog inputs
    // keep no numbers: their terms are gathered into `formula`, a text stored once the list is read.
    bool readNumberParam(ParamCursor& c, bool oldAnalog, QString& formula) {
        const QStringView r = c.r;
        qsizetype& at = c.at;
        int offset = 0, bank = 0;
        at += 3;
        // Only the bank matters for the old analog inputs, not the byte addressed.
        const Address address = bankIndex(r, at, c.slot, c.kind, offset, bank);
        // An old analog input may address past its parameter bytes, because its terms go into the
        // formula; every other kind must address a byte of its own instance.
        if (address == Address::Malformed || (address == Address::Outside && !oldAnalog))
            return fail(kErrNumberParam);
        // The format digit 0-3 tells ParseValue how to read the number.
        const int format = at < r.size() ? r[at].unicode() - u'0' : -1;
        if (format < 0 || format > 3)
            return fail(kErrNumberParam);
        ++at;
        const QChar where = at < r.size() ? r[at] : QChar();
        if (where != QLatin1Char('C') && where != QLatin1Char('V'))
            return fail(kErrNumberLocation);
        ++at;
        const QStringView value = c.ticks.take(at);
        QString term;
        if (where == QLatin1Char('V')) {
            const int n = variableNumber(value);
            if (n < 0)
                return fail(kErrNumberParam);
            // For an old analog input, a variable becomes the term "\z" followed by its decimal
            // number, and a constant becomes its value in ten-thousandths with a comma.
            if (oldAnalog)
                term = QLatin1String("\\z") + QString::number(n);
            else
                c.params[offset] = quint8(n + 129);
        } else {
            qint32 v = 0;
            if (!ParseValue(value, format, v))
                return fail(kErrNumberParam);
            if (oldAnalog) {
                term = FormatValue(v, kValueTenThousandths, QLatin1Char(','), false);
            } else {
                // Numbers go into the shared number table; 0 needs no entry and is stored as 0.
                const int ref = InternNumber(v, image_.setNumer, image_.numerCount);
                if (ref < 0)
                    return fail(ref);
                c.params[offset] = quint8(ref);
            }
        }
        if (oldAnalog) {
            if (!formula.isEmpty())
                formula += QLatin1Char(' ');
            formula += term;
            // Each term is followed by " *" for bank 0 or " +" for bank 1, with spaces between
            // terms: a bank 0 variable 5 and then a bank 1 variable 6 give "\z5 * \z6 +".
            formula += QLatin1String(bank == 0 ? " *" : " +");
        }
        return true;
    }

    // BYTE<bank><index>`0-255`.
    bool readByteParam(ParamCursor& c) {
        int offset = 0;
        QStringView value;
        if (!addressedValue(c, 4, kErrByteParam, offset, value))
            return false;
        int v = -1;
        // Up to three leading digits are read: "12a" gives 12, while "300" (over 255) and "" (no
        // digit) are both refused.
        for (qsizetype i = 0; i < value.size() && i < 3 && IsDecDigit(value[i]); ++i)
            v = (v < 0 ? 0 : v * 10) + (value[i].unicode() - u'0');
        if (v < 0 || v > 255)
            return fail(kErrByteValue);
        c.params[offset] = quint8(v);
        return true;
    }

    // The old analog input's formula, as the text its first parameter byte refers to.
    bool storeFormula(const ParamCursor& c, const QString& formula) {
        const int ref = InternText(
            EncodeField(reinterpret_cast<const quint8*>(formula.toLatin1().constData()), int(formula.size())),
            image_.setText, image_.textWidth, image_.textCount);
        if (ref < 0)
            return fail(ref);
        // The formula's reference goes to the instance's bank 1 byte at index 0, which is offset 8
        // + slot * paramStride.
        c.params[8 + c.slot * c.kind.paramStride] = quint8(ref);
        return true;
    }

    QStringView text_;
    // This position is shared with the caller, who learns from it how far the read got.
    qsizetype& pos_;
    // The reference is const, but the reader still writes cell types, cells and tables through its
    // members.
    const LogicImage& image_;
    // This is the caller's AutoPlace. Any line without a cell number, and any old kind, sets it to
    // 1, and every later line reads it.
    quint8& autoPlace_;
    Numbering numbering_;
    bool qpa_;
    RemapIndex digital_;
    RemapIndex analog_;
};

} // namespace

bool ReadLogicSection(QStringView text, qsizetype& pos, const LogicImage& image, TEdition edition,
                      quint8& AutoPlace, quint8* digital, quint8* analog) {
    Reader reader(text, pos, image, edition, AutoPlace, digital, analog);
    return reader.run();
}

namespace {

// The string-consuming form: the text read is removed from the front of the caller's text.
template <class Config>
bool readAndConsume(QString& text, Config& image, TEdition edition, quint8& AutoPlace,
                    TDCircuitRemap& digital, TACircuitRemap& analog) {
    qsizetype pos = 0;
    const bool ok = ReadLogicSection(text, pos, logicImage(image), edition, AutoPlace, digital.DCircuitConns,
                                     analog.ACircuitConns);
    // The taken text is removed even on failure. What is left then begins after the failing line,
    // so FailedLineNumber can find that line; after a success it begins at the next header.
    text.remove(0, pos);
    return ok;
}

} // namespace

bool ReadLogicSection(QString& text, TNodarixQPAConfig& image, quint8& AutoPlace, TDCircuitRemap& digital,
                      TACircuitRemap& analog) {
    return readAndConsume(text, image, kEditionQPA, AutoPlace, digital, analog);
}

bool ReadLogicSection(QString& text, TNodarixQPBConfig& image, quint8& AutoPlace, TDCircuitRemap& digital,
                      TACircuitRemap& analog) {
    return readAndConsume(text, image, kEditionQPB, AutoPlace, digital, analog);
}

int InternText(QStringView value, quint8* table, int entrySize, int entryCount) {
    // An empty text, or one that decodes to nothing, refers to no entry and gives 0.
    if (value.isEmpty() || entrySize <= 0)
        return 0;
    // Compare decoded bytes, so that escapes of any spelling (upper- or lower-case digits,
    // escaped delimiters in aliases) find the same entry.
    QByteArray decoded(entrySize, '\0');
    DecodeField(value, reinterpret_cast<quint8*>(decoded.data()), entrySize);
    const std::size_t length = qstrnlen(decoded.constData(), entrySize);
    if (length == 0)
        return 0;
    for (int e = 0; e < entryCount; ++e) {
        const quint8* entry = table + std::size_t(e) * entrySize;
        // An entry matches only if it ends where the value ends, either at full width or with a 0
        // byte next: "ab" does not match an entry "abc".
        if (entry[0] != quint8(decoded[0]) || std::memcmp(entry, decoded.constData(), length) != 0)
            continue;
        if (length == std::size_t(entrySize) || entry[length] == 0)
            return e + 1;
    }
    for (int e = 0; e < entryCount; ++e) {
        quint8* entry = table + std::size_t(e) * entrySize;
        // An entry whose first byte is 0 is free and takes the decoded value.
        if (entry[0] == 0) {
            DecodeField(value, entry, entrySize);
            return e + 1;
        }
    }
    return kErrNoTextSlot;
}

int InternNumber(qint32 value, quint8* table, int entryCount) {
    // 0 marks an empty entry and also means no number, so it is never stored.
    if (value == 0)
        return 0;
    for (int e = 0; e < entryCount; ++e)
        if (le::GetS32(table + 4 * e) == value)
            return e + 1;
    for (int e = 0; e < entryCount; ++e)
        if (le::GetS32(table + 4 * e) == 0) {
            le::PutS32(table + 4 * e, value);
            return e + 1;
        }
    return kErrNoNumberSlot;
}

int InternTime(qint32 value, quint8* paramCell) {
    if (value == 0)
        return 0;
    // Only entries 1-15 are used, so the result fits a 4-bit field of a pin's times byte.
    for (int e = 1; e < 16; ++e)
        if (le::GetS32(paramCell + 4 * e) == value)
            return e;
    for (int e = 1; e < 16; ++e)
        if (le::GetS32(paramCell + 4 * e) == 0) {
            le::PutS32(paramCell + 4 * e, value);
            return e;
        }
    return kErrNoTimeSlot;
}
