#pragma once
// Word-processor files: we write Rich Text ourselves and the desktop's word
// processor opens them (".doc" files of ours are RTF inside, which every word
// processor reads). Also a reader that takes the plain text back out of an RTF
// file, for opening saved copies and for checking what was written.
//
// Lengths are in twips (1/1440 inch), font sizes in points.
#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

class QImage;
class QTextDocument;

namespace wordproc {

enum class Align { Left, Center, Right, Justify };

struct CharFormat {
    QString fontFamily = "Times New Roman";
    double pointSize = 12;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QColor color;  // invalid: the word processor's automatic colour
};

struct ParagraphFormat {
    Align align = Align::Left;
    int spaceBefore = 0;   // twips
    int spaceAfter = 0;    // twips
    int leftIndent = 0;    // twips
    int firstIndent = 0;   // twips, relative to the left indent
};

struct PageSetup {
    int paperWidth = 12240;   // US Letter
    int paperHeight = 15840;
    int marginLeft = 1440;
    int marginRight = 1440;
    int marginTop = 1440;
    int marginBottom = 1440;
    bool landscape = false;
};

// One table cell's text and its format.
struct TableCell {
    QString text;
    CharFormat format;
    Align align = Align::Left;
};

// Builds one RTF document: paragraphs made of runs, tables and page breaks.
class RtfWriter {
public:
    void setPageSetup(const PageSetup& page) { mPage = page; }
    PageSetup pageSetup() const { return mPage; }
    void setTitle(const QString& title) { mTitle = title; }

    // A paragraph of one run. Line breaks in the text become line breaks of the paragraph.
    void addParagraph(const QString& text, const CharFormat& format = CharFormat(),
                      const ParagraphFormat& paragraph = ParagraphFormat());
    // A paragraph of several runs.
    void beginParagraph(const ParagraphFormat& paragraph = ParagraphFormat());
    void addRun(const QString& text, const CharFormat& format = CharFormat());
    void endParagraph();

    // Rows of cells; column widths in twips (the last width repeats for extra cells).
    void addTable(const QList<QList<TableCell>>& rows, const QList<int>& columnWidths, bool borders = true);
    void addPageBreak();
    // A picture in a paragraph of its own, stored as PNG, shown at the size given in twips.
    void addPicture(const QImage& image, int widthTwips, int heightTwips);

    QByteArray toRtf() const;
    // Writes the file (any extension; ".doc" and ".rtf" are usual). False and a
    // reason when it cannot be written.
    bool save(const QString& path, QString* error = nullptr) const;

private:
    int fontIndex(const QString& family);
    int colorIndex(const QColor& color);
    QByteArray runText(const QString& text, const CharFormat& format);
    static QByteArray paragraphControls(const ParagraphFormat& p);

    PageSetup mPage;
    QString mTitle;
    QStringList mFonts;
    QList<QColor> mColors;
    QByteArray mBody;
    bool mInParagraph = false;
};

// Text to RTF text: control characters escaped, anything outside ASCII as \u.
QByteArray escapeText(const QString& text);

// A formatted text document (fonts, sizes, bold, italic, underline, colour,
// alignment) as an RTF document.
QByteArray rtfFromTextDocument(const QTextDocument& document, const PageSetup& page = PageSetup());

// The text of an RTF document: paragraphs end with "\n", tabs stay tabs, table
// cells are separated by tabs and rows end with "\n"; font and colour tables,
// pictures and other hidden parts are left out.
QString plainTextFromRtf(const QByteArray& rtf);
bool isRtf(const QByteArray& bytes);
// Reads a word-processor file of ours (or any RTF file) as plain text.
bool readPlainText(const QString& path, QString& text, QString* error = nullptr);

}  // namespace wordproc
