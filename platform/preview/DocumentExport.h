#pragma once
// What is written while a document is open, kept in reading order for the
// exports: paragraphs of styled runs, tables, pictures and page breaks. It is
// written as self-contained HTML (pictures as data URIs) or as a
// word-processor file through the wordproc layer.
#include "DisplayList.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

namespace preview {

class DocumentExport {
public:
    struct Run {
        QString text;  // "\n" is a line break inside the paragraph
        TextStyle style;
    };
    struct Cell {
        QString text;
        TextStyle style;
    };
    struct Block {
        enum Kind { Paragraph, Table, Picture, PageBreak };
        Kind kind = Paragraph;
        QList<Run> runs;           // Paragraph
        int align = 0;             // Paragraph: 0 left, 1 centred, 2 right
        double spaceBefore = 0;    // Paragraph, twips
        double spaceAfter = 0;
        QList<double> widths;      // Table, twips
        QList<int> aligns;         // Table, per column
        QList<QList<Cell>> rows;   // Table
        bool borders = false;      // Table
        QImage image;              // Picture
        double width = 0;          // Picture, twips
        double height = 0;
    };

    void clear();
    // A finished paragraph.
    void addParagraph(const QString& text, const TextStyle& style, int align, double before, double after);
    // Text output: runs join the open line until a line end closes it.
    void addText(const QString& text, const TextStyle& style, int align);
    void addTextGap();  // the write position jumped forward on the same line
    void endTextLine();
    void addTable(const Block& table);
    void addPicture(const QImage& image, double width, double height);
    void addPageBreak();
    const QList<Block>& blocks() const { return mBlocks; }

    QByteArray toHtml(const QString& title) const;
    bool saveHtml(const QString& path, const QString& title, QString* error) const;
    bool saveWordDoc(const QString& path, const QString& title, double pageWidth, double pageHeight,
                     double marginLeft, double marginTop, double marginRight, double marginBottom,
                     QString* error) const;

private:
    void closeText();
    QList<Block> mBlocks;
    bool mTextOpen = false;
};

}  // namespace preview
