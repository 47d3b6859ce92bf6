#pragma once
// A date control typed into as a user does, for the tests of the control and
// of its hosts: real clicks where the user sees the digits, real keys to the
// widget that has the focus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QList>
#include <QtTest/QTest>
#include <functional>
#include <optional>
#include <utility>

#include "axdate.h"

namespace datetyping {
// Keys as a keyboard sends them: each to the widget that has the focus then;
// a tab character is the Tab key.
inline void typeKeys(const QString& text)
{
    for (const QChar ch : text) {
        if (ch == '\t')
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        else
            QTest::keyClicks(QApplication::focusWidget(), QString(ch));
    }
}

// Keys as a fast typist sends them, each to the widget that has the focus
// then, until a modal box comes up (`boxes` counts the boxes met so far): the
// keys typed on before the user saw it are not taken, as a window behind a
// modal box takes no keys. Returns the keys taken.
inline QString typeKeysUntilABox(const QString& text, const std::function<qsizetype()>& boxes)
{
    const qsizetype before = boxes();
    QString taken;
    for (const QChar ch : text) {
        if (boxes() != before)
            break;
        typeKeys(QString(ch));
        taken += ch;
    }
    return taken;
}

// The middle of the digits of a part (0 month, 1 day, 2 year) in the whole
// date as its box draws it (left-aligned over the part boxes), in the box's
// coordinates, measured from the box's own cursor places; none when the text
// is not three runs of digits.
inline std::optional<QPoint> digitsInWholeDate(axdate* date, int part)
{
    QLineEdit* box = date->txtWholeDate;
    const QString text = box->text();
    QList<std::pair<int, int>> runs;
    for (int i = 0; i < text.size(); ++i)
        if (text[i].isDigit() && (i == 0 || !text[i - 1].isDigit())) {
            int end = i;
            while (end < text.size() && text[end].isDigit())
                ++end;
            runs.append({i, end});
        }
    if (runs.size() != 3)
        return std::nullopt;
    const int kept = box->cursorPosition();
    const auto xAt = [box](int position) {
        box->setCursorPosition(position);
        return box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    };
    const int x = (xAt(runs[part].first) + xAt(runs[part].second)) / 2;
    box->setCursorPosition(kept);
    return QPoint(x, box->height() / 2);
}

// A click on a part's digits: on the whole date while it covers the parts,
// else on the part's own box. An empty whole date is clicked where the part
// box lies under it.
inline void clickDatePart(axdate* date, int part)
{
    QLineEdit* const parts[] = {date->txtDate_0, date->txtDate_1, date->txtDate_2};
    QLineEdit* whole = date->txtWholeDate;
    if (!whole->isVisible()) {
        QTest::mouseClick(parts[part], Qt::LeftButton, {}, parts[part]->rect().center());
        return;
    }
    if (whole->text().isEmpty()) {
        QTest::mouseClick(whole, Qt::LeftButton, {}, whole->mapFrom(date, parts[part]->geometry().center()));
        return;
    }
    const auto at = digitsInWholeDate(date, part);
    ASSERT_TRUE(at) << "no digits of part " << part << " in \"" << whole->text().toStdString() << "\"";
    QTest::mouseClick(whole, Qt::LeftButton, {}, *at);
}

// A click on the whole date away from any digits: in the middle of the box,
// or near its right end, past the text.
inline void clickDateMiddle(axdate* date)
{
    QTest::mouseClick(date->txtWholeDate, Qt::LeftButton, {}, date->txtWholeDate->rect().center());
}
inline void clickDatePastText(axdate* date)
{
    QLineEdit* whole = date->txtWholeDate;
    QTest::mouseClick(whole, Qt::LeftButton, {}, QPoint(whole->width() - 6, whole->height() / 2));
}

// Steps into a date control, blank-separated: "click0".."click2" a click on
// that part's digits, "clickmid" and "clickpast" (above), "t:<text>" typed,
// "end", "bs" (Backspace), "del" (Delete), "ctrla", "tab", "backtab" (Shift+Tab).
inline void dateRoad(axdate* date, const QString& road)
{
    for (const QString& step : road.split(' ')) {
        if (step == "clickmid")
            clickDateMiddle(date);
        else if (step == "clickpast")
            clickDatePastText(date);
        else if (step.startsWith("click"))
            clickDatePart(date, step.right(1).toInt());
        else if (step.startsWith("t:"))
            typeKeys(step.mid(2));
        else if (step == "end")
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        else if (step == "bs")
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        else if (step == "del")
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
        else if (step == "ctrla")
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        else if (step == "tab")
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        else if (step == "backtab")
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        else
            ADD_FAILURE() << "no such step " << step.toStdString();
    }
}
}  // namespace datetyping
