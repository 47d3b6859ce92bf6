#pragma once
// Tab order kept as the forms number it: setting a control's index puts it
// at that place and moves the others along; only controls that are tab stops
// take part in the focus chain.
#include <QList>
#include <QPointer>
#include <QWidget>

class TabOrder {
public:
    void setIndex(QWidget* w, int index);
    void setTabStop(QWidget* w, bool on);
    bool tabStop(const QWidget* w) const;
    int indexOf(const QWidget* w) const;
    // Writes the chain into the widgets' focus order.
    void apply();
    QList<QWidget*> stops() const;

private:
    QList<QPointer<QWidget>> mOrder;
};
