/*
 * Keeps an ordered list of controls and chains those marked as tab stops; setIndex and setTabStop
 * change nothing in Qt's focus chain until apply() runs.
 */
#include "records/TabOrder.h"

void TabOrder::setIndex(QWidget* w, int index)
{
    for (int i = 0; i < mOrder.size(); ++i)
        if (mOrder[i] == w) {
            mOrder.removeAt(i);
            break;
        }
    // The control was taken out first, so the index counts the others: in A, B, C, setIndex(A, 9)
    // gives B, C, A.
    mOrder.insert(qBound(0, index, int(mOrder.size())), w);
}

void TabOrder::setTabStop(QWidget* w, bool on)
{
    w->setProperty("tabStop", on);
    w->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
    if (indexOf(w) < 0)
        mOrder.append(w);
}

bool TabOrder::tabStop(const QWidget* w) const
{
    return w->property("tabStop").toBool();
}

int TabOrder::indexOf(const QWidget* w) const
{
    for (int i = 0; i < mOrder.size(); ++i)
        if (mOrder[i] == w)
            return i;
    return -1;
}

QList<QWidget*> TabOrder::stops() const
{
    QList<QWidget*> out;
    // A destroyed widget leaves a null QPointer here, which is skipped.
    for (const auto& w : mOrder)
        if (w && tabStop(w))
            out << w;
    return out;
}

void TabOrder::apply()
{
    const QList<QWidget*> chain = stops();
    for (int i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}
