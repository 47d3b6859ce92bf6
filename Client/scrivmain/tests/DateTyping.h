#pragma once
// A date control typed into as a user does, for the tests of its hosts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QtTest/QTest>

#include "axdate.h"

namespace datetyping {
// Keys as a keyboard sends them: each to the widget that has the focus then.
inline void typeKeys(const QString& text)
{
    for (const QChar ch : text)
        QTest::keyClicks(QApplication::focusWidget(), QString(ch));
}

// A click where a date part lies, on whatever is on top there (the whole
// date covers the parts until the control is entered).
inline void clickDatePart(axdate* date, int part)
{
    QLineEdit* const parts[] = {date->txtDate_0, date->txtDate_1, date->txtDate_2};
    const QPoint at = parts[part]->geometry().center();
    QWidget* target = date->childAt(at);
    ASSERT_TRUE(target);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(date, at));
}

// Steps into a date control, blank-separated: "click0".."click2" a click on
// that part, "t:<text>" typed, "end", "bs" (Backspace), "ctrla", "tab".
inline void dateRoad(axdate* date, const QString& road)
{
    for (const QString& step : road.split(' ')) {
        if (step.startsWith("click"))
            clickDatePart(date, step.right(1).toInt());
        else if (step.startsWith("t:"))
            typeKeys(step.mid(2));
        else if (step == "end")
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        else if (step == "bs")
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        else if (step == "ctrla")
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        else if (step == "tab")
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        else
            ADD_FAILURE() << "no such step " << step.toStdString();
    }
}
}  // namespace datetyping
