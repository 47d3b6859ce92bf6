#pragma once
// Line styles of the letterhead and the footer: named rows of Style_Names and
// Style_Attr, read onto a rich-text selection and stored back from it.
#include <QColor>
#include <QString>

namespace pagewright {

class RichTextEdit;

// Applies the style to the box's selection (bold, italic and underline off first).
void GetSingleStyle(const QString& styleName, long docType, RichTextEdit& box);
// Stores the selection's attributes into the style's existing rows; False
// when a write failed (logged). A style without rows stores nothing.
bool SaveSingleStyle(const QString& styleName, long docType, RichTextEdit& box);
// Gives the whole selection the character attributes of its first character.
void vMakeUniform(RichTextEdit& box);
// True when the selection's font name or colour is mixed.
bool bSelectionMixed(const RichTextEdit& box);
// "#RRGGBB" in upper case.
QString szColorToText(const QColor& color);
// "#rrggbb" (any case) to a colour; black for anything else.
QColor colorFromText(const QString& text);
// "12pt", "10.5pt".
QString szPointSize(double points);

}  // namespace pagewright

class QWidget;

namespace pagewright {
// The font dialog over the selection: preset with its single values; each
// attribute chosen differently is set on the selection. True when anything changed.
bool bEditSelectionFont(RichTextEdit& box, QWidget* parent);
// Sends a change notice through the wizard window, when there is one.
void vSendWizardEvent(const QString& text);
}  // namespace pagewright
