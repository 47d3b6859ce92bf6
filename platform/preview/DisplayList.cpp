#include "DisplayList.h"

#include <cmath>

namespace preview {

QFont TextStyle::font() const
{
    QFont f(family);
    // One pixel is one twip: a point is 20 twips.
    f.setPixelSize(std::max(1, int(std::lround(pointSize * 20))));
    f.setBold(bold);
    f.setItalic(italic);
    f.setUnderline(underline);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::StyleStrategy(QFont::PreferOutline | QFont::NoSubpixelAntialias));
    return f;
}

namespace {
// A picture read back from PNG may come in another pixel format; what counts is
// what it shows.
bool sameImage(const QImage& a, const QImage& b)
{
    if (a.format() == b.format())
        return a == b;
    return a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}
}  // namespace

bool DisplayItem::operator==(const DisplayItem& o) const
{
    return kind == o.kind && pos == o.pos && end == o.end && size == o.size && ascent == o.ascent &&
           text == o.text && style == o.style && penWidth == o.penWidth && penColor == o.penColor &&
           fillColor == o.fillColor && sameImage(image, o.image);
}

QStringList Page::texts() const
{
    QStringList out;
    for (const DisplayItem& item : items)
        if (item.kind == DisplayItem::Text)
            out << item.text;
    return out;
}

bool Page::operator==(const Page& o) const
{
    return size == o.size && marginLeft == o.marginLeft && marginTop == o.marginTop &&
           marginRight == o.marginRight && marginBottom == o.marginBottom && items == o.items;
}

}  // namespace preview
