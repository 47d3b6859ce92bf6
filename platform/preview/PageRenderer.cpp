/*
 * Paints a page's display items in list order, so later ones cover earlier ones. Positions and pen
 * widths are passed on in twips, and the painter's transform turns them into device units. The
 * painter's state is saved first and restored at the end, so the caller finds its own pen, font
 * and brush again.
 */
#include "PageRenderer.h"

#include <QPainter>
#include <QPen>

namespace preview {

void PageRenderer::render(QPainter& painter, const Page& page)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (const DisplayItem& item : page.items) {
        switch (item.kind) {
        case DisplayItem::Text:
            painter.setFont(item.style.font());
            painter.setPen(item.style.color);
            painter.drawText(item.pos, item.text);
            break;
        case DisplayItem::Line: {
            // At least one twip wide, because Qt draws a pen of width 0 one pixel wide at any
            // scale.
            QPen pen(item.penColor, std::max(1.0, item.penWidth));
            pen.setCapStyle(Qt::FlatCap);
            painter.setPen(pen);
            painter.drawLine(item.pos, item.end);
            break;
        }
        case DisplayItem::Rect:
            if (item.penWidth > 0) {
                QPen pen(item.penColor, item.penWidth);
                pen.setJoinStyle(Qt::MiterJoin);
                painter.setPen(pen);
            } else {
                // For a rectangle, unlike a line, width 0 means no outline.
                painter.setPen(Qt::NoPen);
            }
            painter.setBrush(item.fillColor.isValid() ? QBrush(item.fillColor) : QBrush(Qt::NoBrush));
            painter.drawRect(item.rect());
            painter.setBrush(Qt::NoBrush);
            break;
        case DisplayItem::Picture:
            painter.drawImage(item.rect(), item.image);
            break;
        }
    }
    painter.restore();
}

}  // namespace preview
