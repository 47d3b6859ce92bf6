#pragma once
// Widths that give a box room for a value of a given text in its font: the
// box's least width holds its widest character, so the value's own width
// replaces that; a line edit draws its text two pixels in from each side and
// keeps a pixel for the caret beside the pixel after the text.
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>

namespace ui {

inline int lineEditWidthFor(const QLineEdit* box, const QString& text)
{
    const QFontMetrics fm(box->font());
    return box->minimumSizeHint().width() - fm.maxWidth() + fm.horizontalAdvance(text) + 6;
}

// The same for the text field of a box with a list, its button beside it.
inline int comboBoxWidthFor(const QComboBox* box, const QString& text)
{
    QStyleOptionComboBox opt;
    opt.initFrom(box);
    opt.editable = box->isEditable();
    opt.frame = box->hasFrame();
    const QFontMetrics fm(box->font());
    const QSize contents(fm.horizontalAdvance(text) + 6, fm.height());
    return box->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, contents, box).width();
}

}  // namespace ui
