#pragma once
// Whether a box as shown lies within its screen with its OK button in sight,
// and what its detail (shown on asking) holds: for boxes whose words grow with
// what they list (backups, say), which must fit the smallest screen.
#include <QAbstractButton>
#include <QGuiApplication>
#include <QMessageBox>
#include <QRect>
#include <QScreen>
#include <QScrollBar>
#include <QString>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>

// What is wrong with the box as shown: off the screen, its OK button hidden
// or off it. Empty when nothing is.
inline QString boxOffTheScreen(QWidget* box)
{
    QStringList faults;
    const QRect screen = box->screen()->availableGeometry();
    if (!screen.contains(box->frameGeometry()))
        faults << "the box " +
                      QString("%1x%2+%3+%4")
                          .arg(box->frameGeometry().width())
                          .arg(box->frameGeometry().height())
                          .arg(box->frameGeometry().x())
                          .arg(box->frameGeometry().y()) +
                      " is not within the screen's " + QString("%1x%2").arg(screen.width()).arg(screen.height());
    QAbstractButton* ok = nullptr;
    for (QAbstractButton* b : box->findChildren<QAbstractButton*>())
        if (b->text().remove('&') == "OK")
            ok = b;
    if (!ok || !ok->isVisible())
        faults << "no OK button in sight";
    else if (!screen.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())))
        faults << "the OK button is off the screen";
    return faults.join("; ");
}

// The box's detail as shown (its text, and how far it scrolls); empty and -1
// while it is not shown.
struct ShownDetail {
    QString text;
    int scrolls = -1;
};
inline ShownDetail shownDetailOf(QWidget* box)
{
    ShownDetail shown;
    for (QTextEdit* detail : box->findChildren<QTextEdit*>())
        if (detail->isVisible()) {
            shown.text = detail->toPlainText();
            shown.scrolls = detail->verticalScrollBar()->maximum();
        }
    return shown;
}
