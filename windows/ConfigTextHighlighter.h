#pragma once
// Colours the parts of a configuration text in the settings preview: section headers, keys (settings
// and entry keys, the head of a logic line), circuit labels of the logic, circuit names and aliases,
// and the parameters and pin options. Only the look changes: the document's text stays as it is.
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

enum class TConfigTextPart { Plain, Header, Key, CircuitLabel, Name, Alias, Parameter };

class TConfigTextHighlighter : public QSyntaxHighlighter {
public:
    explicit TConfigTextHighlighter(QTextDocument* document);

    // The look of each part (Plain: no format of its own).
    static QTextCharFormat Format(TConfigTextPart part);

protected:
    void highlightBlock(const QString& text) override;

private:
    // The section a line belongs to, kept as the block's state so that a line is coloured by the
    // header above it.
    enum Section { kNone, kVersion, kSettings, kLogic, kDCircuit, kACircuit, kText, kNumer, kOther };
    static Section headerSection(const QString& line);

    void highlightEntry(const QString& text, Section section);
    void highlightLogic(const QString& text);
    void mark(int start, int length, TConfigTextPart part);
};
