#pragma once
// A finished page as we keep it: an ordered list of drawing items in twips
// (1/1440 inch), so a page can be drawn again on any device, reopened for
// drawing over it, saved to a ".kzv" file and checked by tests without pixels.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace preview {

// Font and colour of a text run.
struct TextStyle {
    QString family = "Arial";
    double pointSize = 10;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QColor color = Qt::black;

    // The font for measuring and drawing in twips: its pixel size is the size
    // in twips, hinting off, so every device breaks lines alike.
    QFont font() const;
    bool operator==(const TextStyle& other) const = default;
};

struct DisplayItem {
    enum Kind { Text = 1, Line = 2, Rect = 3, Picture = 4 };
    Kind kind = Text;
    // Text: left end of the baseline in pos, width and height of the line box in
    // size (the box's top is pos.y() - ascent).
    // Line: from pos to end.  Rect and Picture: the rectangle pos, size.
    QPointF pos;
    QPointF end;
    QSizeF size;
    double ascent = 0;     // Text
    QString text;          // Text
    TextStyle style;       // Text
    double penWidth = 0;   // Line, Rect (twips; 0 = none for Rect)
    QColor penColor = Qt::black;
    QColor fillColor;      // Rect; invalid = not filled
    QImage image;          // Picture, drawn stretched into the rectangle

    QRectF rect() const { return QRectF(pos, size); }
    bool operator==(const DisplayItem& other) const;
};

struct Page {
    QSizeF size;                // paper, twips
    double marginLeft = 1440;   // margins in force when the page was started
    double marginTop = 1440;
    double marginRight = 1440;
    double marginBottom = 1440;
    QList<DisplayItem> items;

    // The texts of the page's runs, in the order written.
    QStringList texts() const;
    bool operator==(const Page& other) const;
};

}  // namespace preview
