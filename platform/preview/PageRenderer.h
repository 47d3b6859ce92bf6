#pragma once
// Draws a page's display list with a painter whose units are twips; the same
// drawing serves the widget, the printer, PDF and page images.
#include "DisplayList.h"

class QPainter;

namespace preview {

class PageRenderer {
public:
    // The painter's transform must map twips to the device.
    static void render(QPainter& painter, const Page& page);
};

}  // namespace preview
