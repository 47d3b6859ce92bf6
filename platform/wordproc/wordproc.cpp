/*
 * Builds RTF from paragraphs, tables and pictures, and walks RTF back to plain text. Writer calls
 * append finished RTF to one body buffer while fonts and colours are collected on the side.
 * toRtf() puts the tables and page setup in front of that body, because runs refer to table
 * entries by number. A Qt text document takes the same path: its frames are walked and each block
 * or table is replayed as writer calls. Reading is a single pass over the bytes with a stack of
 * group states that decides which characters count as text.
 */
#include "wordproc.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QPixmap>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>
#include <cmath>

namespace wordproc {

namespace {

QByteArray num(int n) { return QByteArray::number(n); }

QByteArray alignControl(Align a)
{
    switch (a) {
    case Align::Center: return "\\qc";
    case Align::Right: return "\\qr";
    case Align::Justify: return "\\qj";
    default: return "\\ql";
    }
}

// Font names sit in the font table ended by ";": keep them free of RTF syntax.
QString cleanFontName(const QString& family)
{
    QString f = family;
    f.remove(';');
    f.remove('{');
    f.remove('}');
    f.remove('\\');
    f = f.trimmed();
    // The test comes after trimming, so a name made only of removed characters and spaces, such as
    // "{ }", also gets the default and the font table has no blank entry.
    return f.isEmpty() ? QString("Times New Roman") : f;
}

}  // namespace

QByteArray escapeText(const QString& text)
{
    QByteArray out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\t') {
            // The trailing space ends the control word. Without it, a following letter would be
            // read as part of the word, turning "\tab" and "le" into "\table".
            out += "\\tab ";
        } else if (u == '\n' || u == 0x2028) {
            // Qt stores a soft line break inside a block as U+2028, so it is treated like "\n": a
            // new line within the same paragraph, not a new paragraph.
            out += "\\line ";
        } else if (u < 0x20) {
            continue;  // other control characters have no place in a document
        } else if (u < 0x80) {
            out += char(u);
        } else {
            // \uN takes a signed 16-bit number; "?" is the one-character fallback (\uc1).
            out += "\\u" + num(static_cast<short>(u)) + "?";
        }
    }
    return out;
}

// Returns the position of the font in mFonts, adding it on first use. Positions are already
// written into mBody as \fN, so entries must not be reordered or removed. Names that differ only
// in case share one entry, which keeps the first spelling.
int RtfWriter::fontIndex(const QString& family)
{
    const QString name = cleanFontName(family);
    for (int i = 0; i < mFonts.size(); ++i)
        if (mFonts[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    mFonts << name;
    return mFonts.size() - 1;
}

// Returns a 1-based position in mColors, since entry 0 is the automatic colour: the first colour
// registered gets 1. As with fonts, the numbers are already in mBody, so the list may only grow at
// its end.
int RtfWriter::colorIndex(const QColor& color)
{
    // Index 0 of the colour table is the automatic colour.
    if (!color.isValid())
        return 0;
    const QColor c = color.toRgb();
    // rgb() leaves out transparency, so two colours that differ only in alpha share one entry.
    for (int i = 0; i < mColors.size(); ++i)
        if (mColors[i].rgb() == c.rgb())
            return i + 1;
    mColors << c;
    return mColors.size();
}

// Wraps the text in a group of its own, so the font, size and style end at the closing brace and
// cannot leak into the next run. Building a run also registers its font and colour, which is why
// this method is not const.
QByteArray RtfWriter::runText(const QString& text, const CharFormat& format)
{
    QByteArray r = "{\\f" + num(fontIndex(format.fontFamily));
    // \fs counts half points, so 10.5 points becomes 21. The lower bound of 1 covers zero or
    // negative sizes.
    const int halfPoints = std::max(1, static_cast<int>(std::lround(format.pointSize * 2)));
    r += "\\fs" + num(halfPoints);
    if (format.bold)
        r += "\\b";
    if (format.italic)
        r += "\\i";
    if (format.underline)
        r += "\\ul";
    const int color = colorIndex(format.color);
    if (color > 0)
        r += "\\cf" + num(color);
    // This space ends the last control word and is not part of the text. Without it, a run
    // starting with a digit would change that word's number.
    r += ' ';
    r += escapeText(text);
    r += '}';
    return r;
}

// \pard and \plain first reset paragraph and character settings, so nothing carries over from the
// paragraph before. That is why zero values can be left out below.
QByteArray RtfWriter::paragraphControls(const ParagraphFormat& p)
{
    QByteArray r = "\\pard\\plain" + alignControl(p.align);
    if (p.spaceBefore > 0)
        r += "\\sb" + num(p.spaceBefore);
    if (p.spaceAfter > 0)
        r += "\\sa" + num(p.spaceAfter);
    if (p.leftIndent != 0)
        r += "\\li" + num(p.leftIndent);
    // Unlike the spacing above, indents may be negative. A hanging indent is \li360 with \fi-360:
    // the first line starts at 0 and the others at 360.
    if (p.firstIndent != 0)
        r += "\\fi" + num(p.firstIndent);
    return r;
}

void RtfWriter::addParagraph(const QString& text, const CharFormat& format, const ParagraphFormat& paragraph)
{
    beginParagraph(paragraph);
    addRun(text, format);
    endParagraph();
}

// Starting a paragraph while one is open closes the open one first, so callers may chain calls
// without endParagraph().
void RtfWriter::beginParagraph(const ParagraphFormat& paragraph)
{
    if (mInParagraph)
        endParagraph();
    mBody += paragraphControls(paragraph);
    mBody += ' ';
    mInParagraph = true;
}

void RtfWriter::addRun(const QString& text, const CharFormat& format)
{
    // A run without an open paragraph starts one with the default format, so its text gets its own
    // paragraph reset.
    if (!mInParagraph)
        beginParagraph();
    mBody += runText(text, format);
}

void RtfWriter::endParagraph()
{
    // Does nothing when no paragraph is open. The table, picture and page break methods rely on
    // this to call it unconditionally without adding an empty paragraph.
    if (!mInParagraph)
        return;
    mBody += "\\par\n";
    mInParagraph = false;
}

// Each row carries its own definition (\trowd up to the last \cellx) followed by its cells, so
// rows may differ in length. Empty rows are left out.
void RtfWriter::addTable(const QList<QList<TableCell>>& rows, const QList<int>& columnWidths, bool borders)
{
    endParagraph();
    static const QByteArray border =
        "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10";
    for (const auto& row : rows) {
        if (row.isEmpty())
            continue;
        QByteArray def = "\\trowd\\trgaph108";
        int right = 0;
        for (int i = 0; i < row.size(); ++i) {
            // The empty check must come first, because last() needs at least one element.
            const int w = columnWidths.isEmpty() ? 2000 : columnWidths.value(i, columnWidths.last());
            // \cellx takes the right edge of a cell, not its width, so widths are summed. Widths
            // 1000 and 2000 with three cells give edges 1000, 3000 and 5000. A width below 1
            // counts as 1 to keep the edges rising.
            right += std::max(w, 1);
            if (borders)
                def += border;
            def += "\\cellx" + num(right);
        }
        mBody += def + "\n";
        for (const TableCell& cell : row) {
            mBody += "\\pard\\plain\\intbl" + alignControl(cell.align) + ' ';
            mBody += runText(cell.text, cell.format);
            mBody += "\\cell\n";
        }
        mBody += "\\row\n";
    }
    // Clears the \intbl setting of the last cell, so what follows the table is not taken as part
    // of it.
    mBody += "\\pard\n";
}

void RtfWriter::addPicture(const QImage& image, int widthTwips, int heightTwips)
{
    // Returning before endParagraph() means a null image leaves an open paragraph open and the
    // body unchanged.
    if (image.isNull())
        return;
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "PNG");
    endParagraph();
    // \picw and \pich give the size of the image in pixels, while the goal values give the size
    // shown, in twips. The two are independent, so a picture can be scaled without resampling it.
    mBody += "\\pard\\plain {\\pict\\pngblip\\picw" + num(image.width()) + "\\pich" + num(image.height()) +
             "\\picwgoal" + num(std::max(1, widthTwips)) + "\\pichgoal" + num(std::max(1, heightTwips)) + "\n";
    const QByteArray hex = png.toHex();
    // The hex digits are cut into lines of 128, which is 64 bytes of PNG each. Line breaks inside
    // picture data carry no meaning.
    for (qsizetype i = 0; i < hex.size(); i += 128)
        mBody += hex.mid(i, 128) + "\n";
    mBody += "}\\par\n";
}

void RtfWriter::addPageBreak()
{
    endParagraph();
    mBody += "\\page\n";
}

QByteArray RtfWriter::toRtf() const
{
    // Runs register their fonts and colours while the body is built; a copy
    // makes sure the default font is in the table even for an empty document.
    RtfWriter self = *this;
    // The header names font 0 as the default with \deff0, so the table needs at least one entry.
    // Otherwise font 0 is whichever font was registered first.
    if (self.mFonts.isEmpty())
        self.fontIndex(CharFormat().fontFamily);

    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
    for (int i = 0; i < self.mFonts.size(); ++i)
        out += "{\\f" + num(i) + "\\fnil\\fcharset0 " + escapeText(self.mFonts[i]) + ";}";
    out += "}\n{\\colortbl;";
    // The empty entry opened by "\colortbl;" is number 0, so the first colour written here is
    // number 1, matching colorIndex().
    for (const QColor& c : self.mColors)
        out += "\\red" + num(c.red()) + "\\green" + num(c.green()) + "\\blue" + num(c.blue()) + ";";
    out += "}\n";
    if (!mTitle.isEmpty())
        out += "{\\info{\\title " + escapeText(mTitle) + "}}\n";
    const PageSetup& p = mPage;
    out += "\\paperw" + num(p.paperWidth) + "\\paperh" + num(p.paperHeight) + "\\margl" + num(p.marginLeft) +
           "\\margr" + num(p.marginRight) + "\\margt" + num(p.marginTop) + "\\margb" + num(p.marginBottom);
    if (p.landscape)
        out += "\\landscape";
    out += "\n";
    out += self.mBody;
    // Closes an open paragraph in the output only. The writer itself stays in that paragraph, so
    // more runs can be added and toRtf() called again.
    if (self.mInParagraph)
        out += "\\par\n";
    out += "}\n";
    return out;
}

bool RtfWriter::save(const QString& path, QString* error) const
{
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // save leaves an existing file as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    f.write(toRtf());
    // commit() also fails if an earlier write failed, so the result of write() need not be checked
    // separately.
    if (!f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

namespace {

// Turns a Qt character format into ours. Family and size fall back to the document's default font
// when the format does not set them.
CharFormat charFormatOf(const QTextCharFormat& cf, const QFont& base)
{
    CharFormat f;
    const QStringList families = cf.fontFamilies().toStringList();
    f.fontFamily = !families.isEmpty() ? families.first() : base.family();
    // pointSizeF() is -1 for a font sized in pixels, so a last fallback of 12 points is needed.
    f.pointSize = cf.fontPointSize() > 0 ? cf.fontPointSize() : (base.pointSizeF() > 0 ? base.pointSizeF() : 12.0);
    f.bold = cf.fontWeight() >= QFont::DemiBold;
    f.italic = cf.fontItalic();
    f.underline = cf.fontUnderline();
    // Without a foreground brush the colour stays invalid, so colorIndex() returns 0 and the run
    // gets no \cf.
    if (cf.foreground().style() != Qt::NoBrush)
        f.color = cf.foreground().color();
    return f;
}

Align alignOf(Qt::Alignment a)
{
    if (a & Qt::AlignHCenter)
        return Align::Center;
    if (a & Qt::AlignRight)
        return Align::Right;
    if (a & Qt::AlignJustify)
        return Align::Justify;
    return Align::Left;
}

// The picture an image character names: a resource of the document (data
// URLs and files are loaded by the document itself).
QImage imageOf(const QTextDocument& document, const QTextImageFormat& format)
{
    const QString name = format.name();
    const qsizetype comma = name.indexOf(',');
    // Base64 data URLs are decoded straight from the name: everything up to the first comma is the
    // header and the rest is the image. Other names go to the document's resources.
    if (name.startsWith("data:image/", Qt::CaseInsensitive) && comma > 0 &&
        name.left(comma).endsWith(";base64", Qt::CaseInsensitive))
        return QImage::fromData(QByteArray::fromBase64(name.mid(comma + 1).toLatin1()));
    // A resource may be held as an image, a pixmap or raw file bytes, so each form is tried in
    // turn. If nothing can be decoded the result is a null image, which writeBlock() leaves out.
    const QVariant v = document.resource(QTextDocument::ImageResource, QUrl(format.name()));
    if (v.canConvert<QImage>())
        return v.value<QImage>();
    if (v.canConvert<QPixmap>())
        return v.value<QPixmap>().toImage();
    return QImage::fromData(v.toByteArray());
}

// Pixels at 96 per inch, 15 twips each.
int twipsOfPixels(double px) { return std::max(1, static_cast<int>(std::lround(px * 15))); }

// Replays a Qt text document as calls on an RtfWriter. It keeps references to both, so they must
// outlive it; the default font is copied.
class TextDocumentWriter {
public:
    TextDocumentWriter(const QTextDocument& document, RtfWriter& w) : doc(document), w(w), base(document.defaultFont()) {}

    // Visits blocks and child frames in document order. A QTextTable is also a QTextFrame, so the
    // table check comes before the recursion; otherwise its cells would be written as plain
    // paragraphs.
    void frame(QTextFrame* f)
    {
        for (auto it = f->begin(); !it.atEnd(); ++it) {
            if (QTextFrame* child = it.currentFrame()) {
                if (auto* table = qobject_cast<QTextTable*>(child))
                    writeTable(table);
                else
                    frame(child);
            } else if (it.currentBlock().isValid()) {
                writeBlock(it.currentBlock());
            }
        }
    }

private:
    void writeBlock(const QTextBlock& block)
    {
        const QTextBlockFormat bf = block.blockFormat();
        if (bf.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
            w.addPageBreak();
        ParagraphFormat pf;
        pf.align = alignOf(bf.alignment());
        // An empty block that only carries a page break adds no blank line.
        const bool breakOnly = block.length() <= 1 && bf.pageBreakPolicy() != QTextFormat::PageBreak_Auto;
        if (!breakOnly) {
            w.beginParagraph(pf);
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment frag = it.fragment();
                if (!frag.isValid())
                    continue;
                const QTextCharFormat cf = frag.charFormat();
                QString text = frag.text();
                if (cf.isImageFormat()) {
                    const QTextImageFormat img = cf.toImageFormat();
                    const QImage image = imageOf(doc, img);
                    if (!image.isNull()) {
                        const double wpx = img.width() > 0 ? img.width() : image.width();
                        const double hpx = img.height() > 0 ? img.height() : image.height();
                        // addPicture() closes the current paragraph, so it is opened again with
                        // the same format for the text that follows the picture.
                        w.addPicture(image, twipsOfPixels(wpx), twipsOfPixels(hpx));
                        w.beginParagraph(pf);
                    }
                    // The picture's placeholder character is removed even when the image could not
                    // be loaded, so it does not end up as text.
                    text.remove(QChar::ObjectReplacementCharacter);
                }
                if (!text.isEmpty())
                    w.addRun(text, charFormatOf(cf, base));
            }
            w.endParagraph();
        }
        if (bf.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysAfter)
            w.addPageBreak();
    }

    void writeTable(QTextTable* table)
    {
        const QTextTableFormat tf = table->format();
        QList<int> widths;
        // Only fixed widths can be converted: 100 pixels become 1500 twips. Percentage and
        // variable widths get 2000, the same value addTable() uses when it has no widths.
        for (const QTextLength& l : tf.columnWidthConstraints())
            widths << (l.type() == QTextLength::FixedLength ? twipsOfPixels(l.rawValue()) : 2000);
        QList<QList<TableCell>> rows;
        for (int r = 0; r < table->rows(); ++r) {
            QList<TableCell> row;
            for (int c = 0; c < table->columns(); ++c) {
                const QTextTableCell cell = table->cellAt(r, c);
                TableCell out;
                QStringList lines;
                bool first = true;
                for (auto it = cell.begin(); !it.atEnd(); ++it) {
                    const QTextBlock b = it.currentBlock();
                    if (!b.isValid())
                        continue;
                    lines << b.text().remove(QChar::ObjectReplacementCharacter);
                    // A TableCell holds a single format, so the first block sets the alignment and
                    // its first fragment the character format for the whole cell. An empty block
                    // has no fragment and uses its own character format.
                    if (first) {
                        out.align = alignOf(b.blockFormat().alignment());
                        const auto f = b.begin();
                        out.format = charFormatOf(f.atEnd() ? b.charFormat() : f.fragment().charFormat(), base);
                        first = false;
                    }
                }
                // The blocks of a cell are joined with "\n", which escapeText() writes as \line,
                // so the cell stays one paragraph.
                out.text = lines.join('\n');
                row << out;
            }
            rows << row;
        }
        w.addTable(rows, widths, tf.border() > 0);
    }

    const QTextDocument& doc;
    RtfWriter& w;
    QFont base;
};

}  // namespace

QByteArray rtfFromTextDocument(const QTextDocument& document, const PageSetup& page)
{
    RtfWriter w;
    w.setPageSetup(page);
    TextDocumentWriter(document, w).frame(document.rootFrame());
    return w.toRtf();
}

// ---- reading ----

namespace {

// The upper half of code page 1252 where it differs from Latin-1.
QChar cp1252(unsigned char b)
{
    static const ushort high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    if (b >= 0x80 && b < 0xA0)
        return QChar(high[b - 0x80]);
    return QChar(b);
}

// Names the groups whose content is not body text. The reader asks only about the first control
// word of a group, since that is where a destination is named.
bool isSkippedDestination(const QByteArray& word)
{
    static const QSet<QByteArray> skipped = {
        "fonttbl", "colortbl", "stylesheet", "info", "pict", "object", "header", "headerl", "headerr",
        "headerf", "footer", "footerl", "footerr", "footerf", "footnote", "listtable", "listoverridetable",
        "rsidtbl", "generator", "xmlnstbl", "themedata", "colorschememapping", "latentstyles", "datastore",
        "fldinst", "filetbl", "revtbl", "pgdsctbl", "bkmkstart", "bkmkend", "xe", "tc", "nonshppict"};
    return skipped.contains(word);
}

struct GroupState {
    bool skip = false;
    int uc = 1;
};

}  // namespace

// Accepts a UTF-8 byte order mark and white space before the signature. Empty input gives false.
bool isRtf(const QByteArray& bytes)
{
    int i = 0;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        i = 3;
    while (i < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[i])))
        ++i;
    return bytes.mid(i, 5) == "{\\rtf";
}

// Control words are matched by name and unknown ones are passed over without output. A group that
// is never closed does not stop the reading; what was collected so far is returned.
QString plainTextFromRtf(const QByteArray& rtf)
{
    QString out;
    QList<GroupState> stack;
    GroupState cur;
    int pendingSkip = 0;     // fallback characters still to drop after \uN
    bool groupStart = false; // the next control word is the first of its group
    const int n = rtf.size();
    int i = 0;

    auto put = [&](QChar c) {
        // Fallback characters are counted before the visibility check, so they are used up in
        // hidden groups too.
        if (pendingSkip > 0) {
            --pendingSkip;
            return;
        }
        if (!cur.skip && !stack.isEmpty())  // nothing outside the document's group is text
            out += c;
    };

    while (i < n) {
        const char ch = rtf[i];
        if (ch == '{') {
            // The current state is saved but not reset, so an inner group inherits it. In
            // {\info{\title X}} the title stays hidden because the outer group is.
            stack.push_back(cur);
            groupStart = true;
            ++i;
            continue;
        }
        if (ch == '}') {
            // A stray closing brace with nothing on the stack leaves the state as it is.
            if (!stack.isEmpty()) {
                cur = stack.takeLast();
            }
            // Fallback text cannot reach past the end of its group, so a missing fallback does not
            // swallow characters after the brace.
            pendingSkip = 0;
            groupStart = false;
            ++i;
            continue;
        }
        if (ch == '\\') {
            if (i + 1 >= n)
                break;
            const char next = rtf[i + 1];
            if (std::isalpha(static_cast<unsigned char>(next))) {
                int j = i + 1;
                while (j < n && std::isalpha(static_cast<unsigned char>(rtf[j])))
                    ++j;
                const QByteArray word = rtf.mid(i + 1, j - i - 1);
                bool hasParam = false;
                int param = 0;
                int k = j;
                if (k < n && (rtf[k] == '-' || std::isdigit(static_cast<unsigned char>(rtf[k])))) {
                    int s = k;
                    ++k;
                    while (k < n && std::isdigit(static_cast<unsigned char>(rtf[k])))
                        ++k;
                    // hasParam stays false for a lone "-" or a number that does not fit an int, so
                    // the word is then treated as having no parameter.
                    param = rtf.mid(s, k - s).toInt(&hasParam);
                }
                // Only one space is taken; a second one is text.
                if (k < n && rtf[k] == ' ')
                    ++k;  // the delimiter belongs to the control word
                i = k;
                const bool first = groupStart;
                groupStart = false;
                if (first && isSkippedDestination(word)) {
                    cur.skip = true;
                    continue;
                }
                if (word == "par" || word == "line" || word == "sect" || word == "page") {
                    pendingSkip = 0;
                    if (!cur.skip)
                        out += '\n';
                } else if (word == "tab") {
                    put('\t');
                } else if (word == "cell") {
                    if (!cur.skip)
                        out += '\t';
                } else if (word == "row") {
                    if (!cur.skip) {
                        // Each cell adds a tab after itself, so the last one is removed: cells "a"
                        // and "b" give "a", a tab, "b", and then the line end.
                        if (out.endsWith('\t'))
                            out.chop(1);
                        out += '\n';
                    }
                } else if (word == "uc") {
                    cur.uc = hasParam ? std::max(0, param) : 1;
                } else if (word == "u" && hasParam) {
                    const int code = param < 0 ? param + 65536 : param;
                    pendingSkip = 0;
                    put(QChar(static_cast<char16_t>(code)));
                    pendingSkip = cur.uc;
                } else if (word == "emdash") {
                    put(QChar(0x2014));
                } else if (word == "endash") {
                    put(QChar(0x2013));
                } else if (word == "bullet") {
                    put(QChar(0x2022));
                } else if (word == "lquote") {
                    put(QChar(0x2018));
                } else if (word == "rquote") {
                    put(QChar(0x2019));
                } else if (word == "ldblquote") {
                    put(QChar(0x201C));
                } else if (word == "rdblquote") {
                    put(QChar(0x201D));
                } else if (word == "bin" && hasParam) {
                    i += std::max(0, param);  // binary data is never text
                }
                continue;
            }
            groupStart = false;
            if (next == '\'') {
                bool ok = false;
                // Two hex digits name one byte in code page 1252. If they are not valid hex, the
                // four characters are passed over without output.
                const int b = rtf.mid(i + 2, 2).toInt(&ok, 16);
                i += 4;
                if (ok)
                    put(cp1252(static_cast<unsigned char>(b)));
                continue;
            }
            if (next == '*') {
                // The flag sits in the current group state, so the matching closing brace makes
                // text visible again.
                cur.skip = true;  // an ignorable destination we do not know
                i += 2;
                continue;
            }
            i += 2;
            switch (next) {
            case '\\': put('\\'); break;
            case '{': put('{'); break;
            case '}': put('}'); break;
            case '~': put(QChar(0x00A0)); break;
            case '_': put('-'); break;
            case '\n':
            case '\r':
                // A backslash before a real line end counts as a paragraph break. With "\r\n" only
                // the "\r" is handled here and the "\n" is dropped below as a raw line break, so
                // one new line results.
                if (!cur.skip)
                    out += '\n';
                break;
            default: break;  // optional hyphen and other symbols
            }
            continue;
        }
        groupStart = false;
        ++i;
        if (ch == '\r' || ch == '\n')
            continue;  // line breaks of the file are not text
        put(cp1252(static_cast<unsigned char>(ch)));
    }
    return out;
}

// The text parameter is changed only on success. Recognition goes by content, not by file
// extension, so RTF saved as ".doc" is accepted.
bool readPlainText(const QString& path, QString& text, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    const QByteArray bytes = f.readAll();
    if (!isRtf(bytes)) {
        if (error)
            *error = QFileInfo(path).fileName() + " is not a Rich Text document.";
        return false;
    }
    text = plainTextFromRtf(bytes);
    return true;
}

}  // namespace wordproc
