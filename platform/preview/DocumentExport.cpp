/*
 * Collects a document's content as a list of blocks in the order written, then walks that list to
 * produce HTML or a word-processor file. Text output gathers in one open paragraph, which is the
 * last block for as long as mTextOpen is set. Finished paragraphs, tables, pictures and page
 * breaks close it before they are appended, so later text starts a new paragraph. The two exports
 * only read the blocks, so both can be made from the same content.
 */
#include "DocumentExport.h"

#include "wordproc.h"

#include <QBuffer>
#include <QFile>
#include <QSaveFile>

namespace preview {

void DocumentExport::clear()
{
    // The flag must fall together with the list: addText would otherwise reach for the last block
    // of an empty list.
    mBlocks.clear();
    mTextOpen = false;
}

void DocumentExport::closeText()
{
    if (mTextOpen) {
        // A line that was only ended by its line break keeps no trailing break.
        Block& b = mBlocks.last();
        while (!b.runs.isEmpty() && b.runs.last().text == "\n")
            b.runs.removeLast();
    }
    mTextOpen = false;
}

void DocumentExport::addParagraph(const QString& text, const TextStyle& style, int align, double before,
                                  double after)
{
    // Closing comes before appending, because closeText trims whatever block is last.
    closeText();
    Block b;
    b.kind = Block::Paragraph;
    b.runs << Run{text, style};
    b.align = align;
    b.spaceBefore = before;
    b.spaceAfter = after;
    mBlocks << b;
}

void DocumentExport::addText(const QString& text, const TextStyle& style, int align)
{
    if (text.isEmpty())
        return;
    // The first text of a paragraph sets its alignment; align is ignored for text that joins
    // later.
    if (!mTextOpen) {
        Block b;
        b.kind = Block::Paragraph;
        b.align = align;
        mBlocks << b;
        mTextOpen = true;
    }
    Block& b = mBlocks.last();
    // Text of the same style grows the last run. A line break stays a run of its own, because
    // closeText and addTextGap know it by its text being exactly "\n".
    if (!b.runs.isEmpty() && b.runs.last().style == style && b.runs.last().text != "\n")
        b.runs.last().text += text;
    else
        b.runs << Run{text, style};
}

void DocumentExport::addTextGap()
{
    // The gap becomes a tab at the end of the last run: "Name", a gap and "Smith" in one style
    // give "Name\tSmith". At the start of a line there is nothing to separate and the gap is
    // dropped.
    if (mTextOpen && !mBlocks.last().runs.isEmpty() && mBlocks.last().runs.last().text != "\n")
        mBlocks.last().runs.last().text += '\t';
}

void DocumentExport::endTextLine()
{
    if (!mTextOpen) {
        // A line end on its own is an empty line.
        Block b;
        b.kind = Block::Paragraph;
        mBlocks << b;
        return;
    }
    Block& b = mBlocks.last();
    // The paragraph stays open after the break: "a", a line end and "b" become the runs "a", "\n",
    // "b" of one block. The break takes the style of the run before it.
    b.runs << Run{"\n", b.runs.isEmpty() ? TextStyle() : b.runs.last().style};
}

// The caller must have set kind to Table: a new Block is a Paragraph, and the exports would then
// write its runs and leave out its rows.
void DocumentExport::addTable(const Block& table)
{
    closeText();
    mBlocks << table;
}

void DocumentExport::addPicture(const QImage& image, double width, double height)
{
    closeText();
    Block b;
    b.kind = Block::Picture;
    b.image = image;
    b.width = width;
    b.height = height;
    mBlocks << b;
}

void DocumentExport::addPageBreak()
{
    closeText();
    Block b;
    b.kind = Block::PageBreak;
    mBlocks << b;
}

namespace {
QString escaped(const QString& text)
{
    // Escaping goes first, or the "&" and "<" of the inserted markup would be escaped too. HTML
    // folds white space, hence the hard spaces for a tab.
    QString out = text.toHtmlEscaped();
    out.replace('\t', "&nbsp;&nbsp;&nbsp;&nbsp;");
    out.replace('\n', "<br>");
    return out;
}

QString alignName(int align)
{
    return align == 1 ? "center" : align == 2 ? "right" : "left";
}

QString spanStyle(const TextStyle& s)
{
    // The family stands in single quotes inside a double-quoted style attribute, so characters
    // that would end either are taken out of the name.
    QString css = QString("font-family:'%1';font-size:%2pt")
                      .arg(QString(s.family).remove('\'').remove('"').remove(';').remove('<'))
                      .arg(s.pointSize);
    if (s.bold)
        css += ";font-weight:bold";
    if (s.italic)
        css += ";font-style:italic";
    if (s.underline)
        css += ";text-decoration:underline";
    css += ";color:" + s.color.name();
    return css;
}

double pt(double twips)
{
    // 20 twips make a point: a space of 240 twips is written as 12pt.
    return twips / 20.0;
}

QByteArray pngBase64(const QImage& image)
{
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "PNG");
    return png.toBase64();
}
}  // namespace

QByteArray DocumentExport::toHtml(const QString& title) const
{
    QString h;
    h += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + title.toHtmlEscaped() +
         "</title>\n</head>\n<body>\n";
    for (const Block& b : mBlocks) {
        switch (b.kind) {
        case Block::Paragraph: {
            h += QString("<p style=\"margin-top:%1pt;margin-bottom:%2pt;text-align:%3\">")
                     .arg(pt(b.spaceBefore))
                     .arg(pt(b.spaceAfter))
                     .arg(alignName(b.align));
            for (const Run& r : b.runs)
                h += "<span style=\"" + spanStyle(r.style) + "\">" + escaped(r.text) + "</span>";
            h += "</p>\n";
            break;
        }
        case Block::Table: {
            h += QString("<table border=\"%1\" cellspacing=\"0\" cellpadding=\"3\" style=\"border-collapse:collapse\">\n")
                     .arg(b.borders ? 1 : 0);
            for (const QList<Cell>& row : b.rows) {
                h += "<tr>";
                for (int c = 0; c < row.size(); ++c) {
                    // Columns beyond the given lists are allowed: they fall back to left alignment
                    // and width 0.
                    const int align = c < b.aligns.size() ? b.aligns.at(c) : 0;
                    const double w = c < b.widths.size() ? b.widths.at(c) : 0;
                    // A column of 1440 twips comes out 96 pixels wide. The cell's text is filled
                    // in last, so a "%1" inside it is not taken for a place to fill.
                    h += QString("<td width=\"%1\" align=\"%2\"><span style=\"%3\">%4</span></td>")
                             .arg(qRound(w / 15.0))
                             .arg(alignName(align))
                             .arg(spanStyle(row.at(c).style))
                             .arg(escaped(row.at(c).text));
                }
                h += "</tr>\n";
            }
            h += "</table>\n";
            break;
        }
        case Block::Picture:
            // Pixels at 96 per inch: 15 twips each.
            h += QString("<p><img src=\"data:image/png;base64,%1\" width=\"%2\" height=\"%3\"></p>\n")
                     .arg(QString::fromLatin1(pngBase64(b.image)))
                     .arg(qRound(b.width / 15.0))
                     .arg(qRound(b.height / 15.0));
            break;
        case Block::PageBreak:
            // An empty paragraph carries the break, which shows when the page is printed.
            h += "<p style=\"page-break-before:always\"></p>\n";
            break;
        }
    }
    h += "</body>\n</html>\n";
    return h.toUtf8();
}

bool DocumentExport::saveHtml(const QString& path, const QString& title, QString* error) const
{
    // QSaveFile writes to a temporary file and replaces the target only at commit, so a failure on
    // the way leaves an earlier file at path as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(toHtml(title)) < 0 || !f.commit()) {
        if (error)
            *error = QString("Cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

namespace {
wordproc::CharFormat charFormat(const TextStyle& s)
{
    wordproc::CharFormat f;
    f.fontFamily = s.family;
    f.pointSize = s.pointSize;
    f.bold = s.bold;
    f.italic = s.italic;
    f.underline = s.underline;
    f.color = s.color;
    return f;
}

wordproc::Align wpAlign(int align)
{
    return align == 1 ? wordproc::Align::Center : align == 2 ? wordproc::Align::Right : wordproc::Align::Left;
}
}  // namespace

bool DocumentExport::saveWordDoc(const QString& path, const QString& title, double pageWidth, double pageHeight,
                                 double marginLeft, double marginTop, double marginRight, double marginBottom,
                                 QString* error) const
{
    wordproc::RtfWriter w;
    wordproc::PageSetup page;
    // The writer gets whole twips, so sizes and margins are rounded here. A page of 15840 by 12240
    // counts as landscape; a square one does not.
    page.paperWidth = qRound(pageWidth);
    page.paperHeight = qRound(pageHeight);
    page.marginLeft = qRound(marginLeft);
    page.marginTop = qRound(marginTop);
    page.marginRight = qRound(marginRight);
    page.marginBottom = qRound(marginBottom);
    page.landscape = pageWidth > pageHeight;
    w.setPageSetup(page);
    w.setTitle(title);
    for (const Block& b : mBlocks) {
        switch (b.kind) {
        case Block::Paragraph: {
            wordproc::ParagraphFormat pf;
            pf.align = wpAlign(b.align);
            pf.spaceBefore = qRound(b.spaceBefore);
            pf.spaceAfter = qRound(b.spaceAfter);
            w.beginParagraph(pf);
            // Unlike in the HTML, tabs and line breaks reach the writer as plain "\t" and "\n"
            // characters in the run's text.
            for (const Run& r : b.runs)
                w.addRun(r.text, charFormat(r.style));
            w.endParagraph();
            break;
        }
        case Block::Table: {
            QList<QList<wordproc::TableCell>> rows;
            for (const QList<Cell>& row : b.rows) {
                QList<wordproc::TableCell> cells;
                // The alignment kept per column is copied into each cell, left where the list is
                // too short.
                for (int c = 0; c < row.size(); ++c)
                    cells << wordproc::TableCell{row.at(c).text, charFormat(row.at(c).style),
                                                 wpAlign(c < b.aligns.size() ? b.aligns.at(c) : 0)};
                rows << cells;
            }
            QList<int> widths;
            // Widths are passed on as given, so there may be fewer of them than columns.
            for (double width : b.widths)
                widths << qRound(width);
            w.addTable(rows, widths, b.borders);
            break;
        }
        case Block::Picture:
            w.addPicture(b.image, qRound(b.width), qRound(b.height));
            break;
        case Block::PageBreak:
            w.addPageBreak();
            break;
        }
    }
    // Nothing is reported before this point: the result and the error text both come from the
    // writer's save.
    return w.save(path, error);
}

}  // namespace preview
