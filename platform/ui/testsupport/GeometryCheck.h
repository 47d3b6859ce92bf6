#pragma once
// The geometry check of the GUI tests. Call it after the window is shown
// exactly as the program shows it (its own show and stored placement, no
// resize or layout call of the test's own), once events have run:
//
//     expectGeometrySound(window);                       // a gtest expectation
//     expectGeometrySound(window, {"fraStyleText"});     // frames stacked on purpose
//     QStringList faults = geometryFaults(window);       // the same, as text
//     expectGeometrySoundOnEveryTab(window);             // each tab clicked in turn
//
// Over every visible widget under the window (the window itself included,
// separate windows excluded) it finds:
//  - "outside": a control that does not lie wholly inside its parent;
//  - "empty": a control with no width or no height;
//  - "overlaps": two visible sibling controls that cover each other, unless
//    one of them is named in allowedOverlaps (frames a form stacks on purpose)
//    or the pair is, as "fraA|fraB";
//  - "clipped": a caption that does not fit where it is drawn: label texts,
//    push-button, check-box and option captions, tab texts of a tab bar,
//    group-box titles and the choice a closed combo box shows, measured with
//    the font in use against the contents rectangle the style gives the text;
//    a tab that the bar cuts off;
//  - "undrawable": a label or button caption with a character no font of the
//    workstation draws;
//  - "cut": a value wider than its box: the text a line edit shows (a combo
//    box's or a spin box's own included), or its placeholder while that shows,
//    against where the line edit draws it; an entry of a tree (its tree
//    column, every expanded node) that the view cuts short;
//  - "squeezed": a line edit lower than its font's line, a box of several
//    lines (QTextEdit, QPlainTextEdit) that does not show its first line whole;
//  - "unreachable": content a view cannot bring into sight: a scroll area
//    with more to show than its viewport and its scroll bar for that hidden or
//    disabled; a widget that paints a page or picture of its own and declares
//    its size (PaintedContent.h) larger than its view, without scroll bars of
//    its own whose range covers the rest.
// Qt's own parts (object names beginning "qt_") are not checked for place and
// overlap, only walked through. Each fault is one line naming the control by
// its path of object names ("frmEditor/tabMain/fraTreeview").
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

class QWidget;

QStringList geometryFaults(QWidget* window, const QStringList& allowedOverlaps = {});
// The same on every tab a user can reach: each visible tab of each tab bar
// shown in the window is clicked in turn (as the user does) and the window
// checked; each fault line starts with the tab's text in brackets.
QStringList geometryFaultsOnEveryTab(QWidget* window, const QStringList& allowedOverlaps = {});

inline void expectGeometrySound(QWidget* window, const QStringList& allowedOverlaps = {})
{
    const QStringList faults = geometryFaults(window, allowedOverlaps);
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

inline void expectGeometrySoundOnEveryTab(QWidget* window, const QStringList& allowedOverlaps = {})
{
    const QStringList faults = geometryFaultsOnEveryTab(window, allowedOverlaps);
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}
