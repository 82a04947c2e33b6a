#pragma once
// The settings window's preview: the configuration text in a fixed-pitch font, editable, read like
// a program's source. Its parts are coloured, the line numbers stand in a margin, and the line a
// reader rejected stays marked until the preview is given the next text. Tab moves on to the next
// control; Ctrl+Tab puts a tab character into the text. None of this changes the text itself.
#include <QPlainTextEdit>
#include <QTextCursor>

class TConfigTextHighlighter;

class TPreviewEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TPreviewEditor(QWidget* parent = nullptr);

    // Marks line `line` (from 1) as the one a reader rejected and brings it into view; nothing for
    // a line the text does not have.
    void MarkRejectedLine(int line);
    // The marked line (from 1), or 0.
    int RejectedLine() const;

    // The margin with the line numbers: its width, and its painting (called by the margin).
    int LineNumberWidth() const;
    void PaintLineNumbers(QPaintEvent* event);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateMargin(const QRect& rect, int dy);
    void updateMarginWidth();
    void showMark();

    TConfigTextHighlighter* highlighter = nullptr;
    QWidget* lineNumbers = nullptr;
    // A cursor in the marked line. The line also carries a mark of its own in the document, which
    // goes with it when the line is removed, or when the whole text is replaced by the next one.
    QTextCursor rejected;
};
