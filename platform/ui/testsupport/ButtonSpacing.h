#pragma once
// Push buttons that a form places side by side or one above another keep a
// gap between them: two that touch read as one. One line per pair of visible
// sibling buttons with captions, in one row or one column, less than 4
// pixels apart (overlaps are the geometry check's).
#include <QList>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

inline QStringList touchingButtons(QWidget* window)
{
    constexpr int minGap = 4;
    QList<QPushButton*> shown;
    for (QPushButton* b : window->findChildren<QPushButton*>())
        if (b->isVisible() && b->window() == window && !b->text().isEmpty())
            shown << b;
    QStringList out;
    for (int i = 0; i < shown.size(); ++i)
        for (int j = i + 1; j < shown.size(); ++j) {
            const QPushButton* a = shown[i];
            const QPushButton* b = shown[j];
            if (a->parentWidget() != b->parentWidget())
                continue;
            const QRect ra = a->geometry(), rb = b->geometry();
            const bool oneRow = ra.top() <= rb.bottom() && rb.top() <= ra.bottom();
            const bool oneColumn = ra.left() <= rb.right() && rb.left() <= ra.right();
            if (oneRow == oneColumn)
                continue;
            const int gap = oneRow ? qMax(ra.left(), rb.left()) - qMin(ra.right(), rb.right()) - 1
                                   : qMax(ra.top(), rb.top()) - qMin(ra.bottom(), rb.bottom()) - 1;
            if (gap < minGap)
                out << QString("touch: \"%1\" and \"%2\" are %3 px apart")
                           .arg(QString(a->text()).remove('&'), QString(b->text()).remove('&'))
                           .arg(gap);
        }
    return out;
}
