/*
 * Turns a QPlainTextEdit into the configuration preview: a fixed-pitch font without wrapping,
 * four-space tab stops, a highlighter on the document and a line-number margin. The margin is a
 * child widget laid over the left viewport margin. The editor reserves its width when the block
 * count changes, scrolls or repaints it on each update request, moves it on resize and paints it
 * itself. The rejected line is held twice, as a cursor and as user data on its block; when a
 * content change leaves the cursor's block without that data, the cursor is dropped and the
 * highlight goes.
 */
#include "windows/PreviewEditor.h"

#include "windows/ConfigTextHighlighter.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QTextBlock>

namespace {

const QColor kMarginBackground(0x19, 0x1b, 0x1e);
const QColor kMarginText(0x7d, 0x85, 0x90);
const QColor kRejectedLine(0x5c, 0x1f, 0x24);
const QColor kRejectedNumber(0xff, 0x6b, 0x6b);
constexpr int kMarginPadding = 6;
constexpr int kTabWidthInSpaces = 4;

// The margin beside the text; the editor paints it.
class TLineNumberArea : public QWidget {
public:
    explicit TLineNumberArea(TPreviewEditor* editor) : QWidget(editor), editor(editor) {}
    QSize sizeHint() const override { return {editor->LineNumberWidth(), 0}; }

protected:
    void paintEvent(QPaintEvent* event) override { editor->PaintLineNumbers(event); }

private:
    TPreviewEditor* editor;
};

// Stands in the rejected line's block: the document deletes it with the block.
class TRejectedLineMark : public QTextBlockUserData {};

// True only for a valid block whose user data is this file's mark; a block with no data, or with
// data of another type, does not count.
bool carriesMark(const QTextBlock& block) {
    return block.isValid() && dynamic_cast<TRejectedLineMark*>(block.userData()) != nullptr;
}

} // namespace

TPreviewEditor::TPreviewEditor(QWidget* parent) : QPlainTextEdit(parent) {
    QFont courier(QStringLiteral("Courier New"));
    courier.setStyleHint(QFont::Monospace);
    courier.setFixedPitch(true);
    setFont(courier);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // The sections are indented by tabs; narrow stops keep the lines short.
    setTabStopDistance(kTabWidthInSpaces * QFontMetricsF(courier).horizontalAdvance(QLatin1Char(' ')));
    // Tab moves focus to the next control; keyPressEvent keeps Ctrl+Tab for typing a tab
    // character.
    setTabChangesFocus(true);
    highlighter = new TConfigTextHighlighter(document());
    lineNumbers = new TLineNumberArea(this);

    connect(this, &QPlainTextEdit::blockCountChanged, this, &TPreviewEditor::updateMarginWidth);
    connect(this, &QPlainTextEdit::updateRequest, this, &TPreviewEditor::updateMargin);
    // A cursor whose block is deleted moves to a neighbouring block, and new text brings new
    // blocks; neither carries the mark, so this check clears the stale cursor and its highlight.
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        if (!rejected.isNull() && !carriesMark(rejected.block())) {
            rejected = QTextCursor();
            showMark();
        }
    });
    updateMarginWidth();
}

// Counts the digits of the line count, at least three, and adds padding on both sides: 1234 lines
// divide 1234, 123, 12, giving 4 digits, so the width is 12 plus four widths of '9'.
int TPreviewEditor::LineNumberWidth() const {
    int digits = 1;
    for (int lines = qMax(1, blockCount()); lines >= 10; lines /= 10)
        ++digits;
    return 2 * kMarginPadding + fontMetrics().horizontalAdvance(QLatin1Char('9')) * qMax(digits, 3);
}

void TPreviewEditor::updateMarginWidth() {
    setViewportMargins(LineNumberWidth(), 0, 0, 0);
}

// A non-zero dy is a scroll, so the margin moves by the same amount; otherwise only the strip of
// the updated rect is repainted.
void TPreviewEditor::updateMargin(const QRect& rect, int dy) {
    if (dy != 0)
        lineNumbers->scroll(0, dy);
    else
        lineNumbers->update(0, rect.y(), lineNumbers->width(), rect.height());
}

void TPreviewEditor::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    const QRect area = contentsRect();
    lineNumbers->setGeometry(area.left(), area.top(), LineNumberWidth(), area.height());
}

void TPreviewEditor::PaintLineNumbers(QPaintEvent* event) {
    QPainter painter(lineNumbers);
    painter.fillRect(event->rect(), kMarginBackground);
    QTextBlock block = firstVisibleBlock();
    qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
    const int width = lineNumbers->width() - kMarginPadding;
    // With no mark this is -1, which matches no block number.
    const int rejectedNumber = RejectedLine() - 1;
    while (block.isValid() && top <= event->rect().bottom()) {
        const qreal height = blockBoundingRect(block).height();
        if (block.isVisible() && top + height >= event->rect().top()) {
            const bool isRejected = block.blockNumber() == rejectedNumber;
            QFont font = painter.font();
            font.setBold(isRejected);
            painter.setFont(font);
            painter.setPen(isRejected ? kRejectedNumber : kMarginText);
            painter.drawText(QRectF(0, top, width, fontMetrics().height()), Qt::AlignRight,
                             QString::number(block.blockNumber() + 1));
        }
        top += height;
        block = block.next();
    }
}

// A negative block number gives an invalid block, so both checks end in the same return. The old
// block's mark is removed first, so at most one block carries it.
void TPreviewEditor::MarkRejectedLine(int line) {
    const QTextBlock block = document()->findBlockByNumber(line - 1);
    if (line <= 0 || !block.isValid())
        return;
    if (!rejected.isNull() && carriesMark(rejected.block()))
        rejected.block().setUserData(nullptr);
    QTextBlock marked = block;
    marked.setUserData(new TRejectedLineMark); // owned by the document
    rejected = QTextCursor(block);
    setTextCursor(rejected);
    ensureCursorVisible();
    showMark();
}

int TPreviewEditor::RejectedLine() const {
    return rejected.isNull() ? 0 : rejected.block().blockNumber() + 1;
}

// One full-width selection with no selected text colours the whole line; an empty list removes it.
// The margin repaints so the number turns bold or plain.
void TPreviewEditor::showMark() {
    QList<QTextEdit::ExtraSelection> marks;
    if (!rejected.isNull()) {
        QTextEdit::ExtraSelection line;
        line.format.setBackground(kRejectedLine);
        line.format.setProperty(QTextFormat::FullWidthSelection, true);
        line.cursor = rejected;
        line.cursor.clearSelection();
        marks.append(line);
    }
    setExtraSelections(marks);
    lineNumbers->update();
}

void TPreviewEditor::keyPressEvent(QKeyEvent* event) {
    // Tab leaves the preview (like every other control); the tab character is still at hand.
    if (event->key() == Qt::Key_Tab && event->modifiers() == Qt::ControlModifier && !isReadOnly()) {
        insertPlainText(QStringLiteral("\t"));
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}
