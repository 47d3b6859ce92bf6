#pragma once
// The illustrations of the wizard's steps: an empty page on the preview
// control, its margins marked by a dotted frame, with the step's region shaded,
// the whole page zoomed to fit whatever room the step gives it.
#include <QRectF>

class QWidget;

namespace preview {
class PreviewControl;
}

namespace pagewright {

// region: the part of the page to mark, as fractions of the page (0 to 1).
preview::PreviewControl* makeSamplePage(QWidget* parent, const QRectF& region, const QString& objectName);

}  // namespace pagewright
