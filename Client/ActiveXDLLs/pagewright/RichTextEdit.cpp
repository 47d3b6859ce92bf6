/*
 * Translates between text positions that count a line end as two characters (CR LF) and Qt's
 * document positions, which count it as one. Selections pass through select(), which also
 * remembers the numbers asked for, because the translation loses the difference between the two
 * halves of a line end. Attribute getters collect the formats under the selection and reduce them
 * to one value or none, while the character setters each build a format with a single property and
 * hand it to mergeSelection().
 */
#include "RichTextEdit.h"

#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace pagewright {

namespace {
// An empty result means mixed values here, since selectionFormats() puts at least one format in
// its list.
template <typename T, typename F>
std::optional<T> uniform(const QList<QTextCharFormat>& formats, F value)
{
    if (formats.isEmpty())
        return std::nullopt;
    const T first = value(formats.first());
    for (const auto& f : formats)
        if (!(value(f) == first))
            return std::nullopt;
    return first;
}

// Drops vertical flags so that alignments can be compared; justified text counts as left.
Qt::Alignment horizontal(Qt::Alignment a)
{
    if (a & Qt::AlignHCenter)
        return Qt::AlignHCenter;
    if (a & Qt::AlignRight)
        return Qt::AlignRight;
    return Qt::AlignLeft;
}
}  // namespace

RichTextEdit::RichTextEdit(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    connect(document(), &QTextDocument::contentsChanged, this, &RichTextEdit::onContentsChanged);
}

// The document signals format changes too, so the text is compared with the last one seen. It is
// stored before the signal goes out, so a handler that causes another call is compared with the
// new text.
void RichTextEdit::onContentsChanged()
{
    const QString now = toPlainText();
    if (now == mLastText)
        return;
    mLastText = now;
    emit Change();
}

QString RichTextEdit::Text() const
{
    QString t = toPlainText();
    t.replace('\n', "\r\n");
    return t;
}

void RichTextEdit::setText(const QString& text)
{
    QString t = text;
    // The pairs go first: replacing single CRs first would turn each CR LF into two line ends.
    t.replace("\r\n", "\n");
    t.replace('\r', '\n');
    // An anchor of -1 matches no cursor, so a remembered selection of the old text cannot be
    // reported for the new one.
    mMade = {};
    setPlainText(t);
}

// Walks the paragraphs, adding two for each line end. In "ab\r\ncd", 2 stays 2, while 3 (the LF)
// and 4 (the "c") both become 3, the start of the second line. Positions below 0 give 0, and those
// past the end give the end of the last line.
int RichTextEdit::toDocument(long position) const
{
    if (position <= 0)
        return 0;
    long lineStart = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        const long len = b.length() - 1;  // without the separator
        const bool last = !b.next().isValid();
        if (position <= lineStart + len || last)
            return b.position() + int(std::min(position - lineStart, len));
        if (position == lineStart + len + 1)  // on the LF: after the line end, at the next line
            return b.position() + int(len) + 1;
        lineStart += len + 2;
    }
    return document()->characterCount() - 1;
}

// Adds one for each earlier line end: in "ab\r\ncd", document position 3 gives 4. The LF position
// 3 therefore cannot come back from here.
long RichTextEdit::fromDocument(int position) const
{
    const QTextBlock b = document()->findBlock(position);
    return position + (b.isValid() ? b.blockNumber() : 0);
}

// While the cursor still stands where select() put it, the number asked for is returned; otherwise
// it is computed from the cursor.
long RichTextEdit::SelStart() const
{
    const QTextCursor c = textCursor();
    if (c.anchor() == mMade.anchor && c.position() == mMade.position)
        return mMade.start;
    return fromDocument(c.selectionStart());
}

long RichTextEdit::SelLength() const
{
    const QTextCursor c = textCursor();
    if (c.anchor() == mMade.anchor && c.position() == mMade.position)
        return mMade.length;
    return fromDocument(c.selectionEnd()) - fromDocument(c.selectionStart());
}

// A negative length counts as 0. The remembered anchor and position are read back from the cursor,
// since they are what the getters compare.
void RichTextEdit::select(long start, long length)
{
    QTextCursor c(document());
    c.setPosition(toDocument(start));
    c.setPosition(toDocument(start + std::max(0L, length)), QTextCursor::KeepAnchor);
    setTextCursor(c);
    mMade = {c.anchor(), c.position(), start, std::max(0L, length)};
}

// Collapses the selection, so the start has to be set before the length.
void RichTextEdit::setSelStart(long start) { select(start, 0); }
// Relies on SelStart() returning the remembered start: in "ab\r\ncd", start 3 and length 1 cover
// just the LF, whereas a start recomputed as 4 would select the "c".
void RichTextEdit::setSelLength(long length) { select(SelStart(), length); }

// Searches the CR LF form, so the index fits select() directly and a line end in the searched text
// must be "\r\n". The match is case-sensitive, and a miss leaves the selection alone.
long RichTextEdit::Find(const QString& text)
{
    const long at = Text().indexOf(text);
    if (at >= 0)
        select(at, text.size());
    return at;
}

long RichTextEdit::GetLineFromChar(long position) const
{
    return document()->findBlock(toDocument(position)).blockNumber();
}

long RichTextEdit::lineCount() const { return document()->blockCount(); }

// A format holds just what was set on it; the document's default font supplies the rest, so
// unformatted text also has a family and size to compare.
QFont RichTextEdit::effectiveFont(const QTextCharFormat& format) const
{
    return format.font().resolve(document()->defaultFont());
}

QList<QTextCharFormat> RichTextEdit::selectionFormats() const
{
    const QTextCursor c = textCursor();
    QList<QTextCharFormat> out;
    if (!c.hasSelection()) {
        // With a bare caret this includes what mergeSelection() left on the cursor for the next
        // typed text.
        out << c.charFormat();
        return out;
    }
    const int from = c.selectionStart(), to = c.selectionEnd();
    for (QTextBlock b = document()->findBlock(from); b.isValid() && b.position() < to; b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            // A fragment that merely touches the selection is left out: with plain text at 0 to 5
            // and bold at 5 to 8, selecting 5 to 8 yields the bold format alone.
            if (f.position() < to && f.position() + f.length() > from)
                out << f.charFormat();
        }
    }
    if (out.isEmpty()) {
        // Only line ends selected: the format at the selection's start.
        QTextCursor at(document());
        at.setPosition(from + 1 <= document()->characterCount() - 1 ? from + 1 : from);
        out << at.charFormat();
    }
    return out;
}

std::optional<QString> RichTextEdit::SelFontName() const
{
    return uniform<QString>(selectionFormats(), [this](const QTextCharFormat& f) { return effectiveFont(f).family(); });
}
std::optional<double> RichTextEdit::SelFontSize() const
{
    return uniform<double>(selectionFormats(),
                           [this](const QTextCharFormat& f) { return effectiveFont(f).pointSizeF(); });
}
std::optional<bool> RichTextEdit::SelBold() const
{
    return uniform<bool>(selectionFormats(),
                         [this](const QTextCharFormat& f) { return effectiveFont(f).weight() >= QFont::Bold; });
}
std::optional<bool> RichTextEdit::SelItalic() const
{
    return uniform<bool>(selectionFormats(), [this](const QTextCharFormat& f) { return effectiveFont(f).italic(); });
}
std::optional<bool> RichTextEdit::SelUnderline() const
{
    return uniform<bool>(selectionFormats(),
                         [this](const QTextCharFormat& f) { return effectiveFont(f).underline(); });
}
std::optional<bool> RichTextEdit::SelStrikeThru() const
{
    return uniform<bool>(selectionFormats(),
                         [this](const QTextCharFormat& f) { return effectiveFont(f).strikeOut(); });
}
// Text without a colour of its own counts as black, so it does not mix with text set to black.
std::optional<QColor> RichTextEdit::SelColor() const
{
    return uniform<QColor>(selectionFormats(), [](const QTextCharFormat& f) {
        return f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color() : QColor(Qt::black);
    });
}

std::optional<Qt::Alignment> RichTextEdit::SelAlignment() const
{
    const QTextCursor c = textCursor();
    const QTextBlock first = document()->findBlock(c.selectionStart());
    // A selection ending just after a line end does not take in the next line.
    const int endAt = c.hasSelection() ? c.selectionEnd() - 1 : c.selectionEnd();
    const QTextBlock last = document()->findBlock(std::max(c.selectionStart(), endAt));
    const Qt::Alignment a = horizontal(first.blockFormat().alignment());
    for (QTextBlock b = first; b.isValid(); b = b.next()) {
        if (horizontal(b.blockFormat().alignment()) != a)
            return std::nullopt;
        if (b == last)
            break;
    }
    return a;
}

// Only the properties present in the format change; the others stay as they are.
void RichTextEdit::mergeSelection(const QTextCharFormat& format)
{
    QTextCursor c = textCursor();
    if (c.hasSelection())
        c.mergeCharFormat(format);
    // A line whose whole text takes the format (an empty line too) keeps it
    // for what is typed into the line once its text is gone: text typed into
    // an empty line takes the format of the line end before it.
    const int from = c.selectionStart(), to = c.selectionEnd();
    // The second test admits a caret at the start of a line, where the start and end of the
    // selection are equal.
    for (QTextBlock b = document()->findBlock(from); b.isValid() && (b.position() < to || b.position() == from);
         b = b.next()) {
        // The line end itself need not be selected: "ab" at 0 has length 3, so selecting 0 to 2
        // covers the line and 0 to 1 does not. An empty line has length 1 and passes with just the
        // caret on it.
        if (from <= b.position() && to >= b.position() + b.length() - 1)
            QTextCursor(b).mergeBlockCharFormat(format);
    }
    // With no selection this is what gives the format to the text typed next.
    mergeCurrentCharFormat(format);
}

void RichTextEdit::setSelFontName(const QString& name)
{
    QTextCharFormat f;
    f.setFontFamilies(QStringList{name});
    mergeSelection(f);
}
void RichTextEdit::setSelFontSize(double points)
{
    QTextCharFormat f;
    f.setFontPointSize(points);
    mergeSelection(f);
}
// Off is written as an explicit normal weight, which also overrides a bold default font.
void RichTextEdit::setSelBold(bool on)
{
    QTextCharFormat f;
    f.setFontWeight(on ? QFont::Bold : QFont::Normal);
    mergeSelection(f);
}
void RichTextEdit::setSelItalic(bool on)
{
    QTextCharFormat f;
    f.setFontItalic(on);
    mergeSelection(f);
}
void RichTextEdit::setSelUnderline(bool on)
{
    QTextCharFormat f;
    f.setFontUnderline(on);
    mergeSelection(f);
}
void RichTextEdit::setSelStrikeThru(bool on)
{
    QTextCharFormat f;
    f.setFontStrikeOut(on);
    mergeSelection(f);
}
void RichTextEdit::setSelColor(const QColor& color)
{
    QTextCharFormat f;
    f.setForeground(color);
    mergeSelection(f);
}

// Covers the same paragraphs as SelAlignment(), whole ones even if partly selected. Merging keeps
// their other paragraph properties.
void RichTextEdit::setSelAlignment(Qt::Alignment alignment)
{
    const QTextCursor c = textCursor();
    const int endAt = c.hasSelection() ? c.selectionEnd() - 1 : c.selectionEnd();
    const QTextBlock last = document()->findBlock(std::max(c.selectionStart(), endAt));
    for (QTextBlock b = document()->findBlock(c.selectionStart()); b.isValid(); b = b.next()) {
        QTextCursor bc(b);
        QTextBlockFormat bf;
        bf.setAlignment(alignment);
        bc.mergeBlockFormat(bf);
        if (b == last)
            break;
    }
}

void RichTextEdit::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class finishes the selection first, so that handlers of MouseUp read its final
    // state.
    QTextEdit::mouseReleaseEvent(event);
    emit MouseUp();
}

}  // namespace pagewright
