#include "windows/ConfigTextHighlighter.h"

#include <QColor>
#include <QFont>
#include <array>
#include <utility>

namespace {

// Colours that read well on the preview's dark background and apart from one another.
QTextCharFormat coloured(QColor colour, bool bold = false) {
    QTextCharFormat format;
    format.setForeground(colour);
    if (bold)
        format.setFontWeight(QFont::Bold);
    return format;
}

int firstNonSpace(const QString& text) {
    int i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return i;
}

// The end of a quoted part that starts at `open`: its closing mark, or the end of the line when the
// mark is never closed (the line is being typed).
int closingMark(const QString& text, int open) {
    const int close = static_cast<int>(text.indexOf(text.at(open), open + 1));
    return close < 0 ? static_cast<int>(text.size()) - 1 : close;
}

} // namespace

TConfigTextHighlighter::TConfigTextHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

QTextCharFormat TConfigTextHighlighter::Format(TConfigTextPart part) {
    switch (part) {
    case TConfigTextPart::Header:
        return coloured(QColor(0x9f, 0xc9, 0xf0), true);
    case TConfigTextPart::Key:
        return coloured(QColor(0xc7, 0x92, 0xea));
    case TConfigTextPart::CircuitLabel:
        return coloured(QColor(0x7f, 0xdb, 0xca));
    case TConfigTextPart::Name:
        return coloured(QColor(0xff, 0xcb, 0x6b));
    case TConfigTextPart::Alias:
        return coloured(QColor(0xf7, 0x8c, 0x6c));
    case TConfigTextPart::Parameter:
        return coloured(QColor(0x82, 0xaa, 0xff));
    case TConfigTextPart::Plain:
        break;
    }
    return {};
}

TConfigTextHighlighter::Section TConfigTextHighlighter::headerSection(const QString& line) {
    // Headers are matched as line prefixes, as the readers match them.
    static const std::array<std::pair<const char*, Section>, 7> headers{{{"#version=", kVersion},
                                                                         {"#settings", kSettings},
                                                                         {"#logic", kLogic},
                                                                         {"#dcircuit", kDCircuit},
                                                                         {"#acircuit", kACircuit},
                                                                         {"#text", kText},
                                                                         {"#numer", kNumer}}};
    for (const auto& [header, section] : headers)
        if (line.startsWith(QLatin1String(header)))
            return section;
    return kOther;
}

void TConfigTextHighlighter::mark(int start, int length, TConfigTextPart part) {
    setFormat(start, length, Format(part));
}

void TConfigTextHighlighter::highlightBlock(const QString& text) {
    if (text.startsWith(QLatin1Char('#'))) {
        setCurrentBlockState(headerSection(text));
        mark(0, static_cast<int>(text.size()), TConfigTextPart::Header);
        return;
    }
    const auto section = static_cast<Section>(qMax(previousBlockState(), static_cast<int>(kNone)));
    setCurrentBlockState(section);
    switch (section) {
    case kLogic:
        highlightLogic(text);
        break;
    case kSettings:
    case kDCircuit:
    case kACircuit:
    case kText:
    case kNumer:
        highlightEntry(text, section);
        break;
    default:
        break;
    }
}

// "key=value"; in the circuit sections the value is the name in double quotes, then the alias
// between grave accents, the logic between apostrophes and the X code between exclamation marks.
void TConfigTextHighlighter::highlightEntry(const QString& text, Section section) {
    const int start = firstNonSpace(text);
    const int equals = static_cast<int>(text.indexOf(QLatin1Char('='), start));
    if (equals < 0)
        return;
    mark(start, equals - start, TConfigTextPart::Key);
    if (section != kDCircuit && section != kACircuit)
        return; // free text: nothing in it is quoted
    for (int i = equals + 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        TConfigTextPart part = TConfigTextPart::Plain;
        if (c == QLatin1Char('"'))
            part = TConfigTextPart::Name;
        else if (c == QLatin1Char('`'))
            part = TConfigTextPart::Alias;
        else if (c == QLatin1Char('\'') || c == QLatin1Char('!'))
            part = TConfigTextPart::Parameter;
        else
            continue;
        const int close = closingMark(text, i);
        mark(i, close - i + 1, part);
        i = close;
    }
}

// "Mcc:KIND*N-n", the pin groups with circuit labels in double quotes and pin options between
// apostrophes, then parameters: a tag and its value between grave accents (the value of a TXT
// parameter is a name).
void TConfigTextHighlighter::highlightLogic(const QString& text) {
    const int start = firstNonSpace(text);
    if (text.mid(start, 1) != QLatin1String("M"))
        return; // an empty cell ("---") or a line being typed
    int i = start;
    while (i < text.size() && !QStringLiteral("{(<[`").contains(text.at(i)))
        ++i;
    mark(start, i - start, TConfigTextPart::Key);
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('"') && c != QLatin1Char('\'') && c != QLatin1Char('`'))
            continue;
        const int close = closingMark(text, i);
        TConfigTextPart part =
            c == QLatin1Char('"') ? TConfigTextPart::CircuitLabel : TConfigTextPart::Parameter;
        if (c == QLatin1Char('`')) {
            int tag = i;
            while (tag > 0 && text.at(tag - 1).isLetterOrNumber())
                --tag;
            mark(tag, i - tag, TConfigTextPart::Parameter);
            if (text.mid(tag, 3) == QLatin1String("TXT"))
                part = TConfigTextPart::Name;
        }
        mark(i, close - i + 1, part);
        i = close;
    }
}
