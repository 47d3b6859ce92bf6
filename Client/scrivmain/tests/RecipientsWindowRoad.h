#pragma once
// The recipients window as a user meets it, for the tests that take the real
// roads to a document: the window waited for while it is up modally, left by
// a way a user has (its buttons, the template menu chosen with the keys, the
// close box, Esc), its list ticked with the mouse and the space bar; and the
// real message boxes answered with the mouse.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>

#include "GeometryAtSizes.h"
#include "MenuKeys.h"
#include "XRoad.h"
#include "document/frmDocTypes.h"

namespace roadtest {

// How the recipients window is left.
enum class Way { SelectTemplate, MenuLeftThenCancel, Save, Cancel, CloseBox, Esc };

// What the window system sends when a window's close box is clicked.
inline void clickCloseBox(QWidget* window)
{
    QCloseEvent e;
    QApplication::sendEvent(window->windowHandle(), &e);
}

// Leaves the shown window the way asked; the template menu, when it opens,
// chosen with the keys by the captions given (or left with Esc). What the
// menu offered at its top goes to menuTop.
inline void leave(frmDocTypes* d, Way way, const QStringList& templatePath = {}, QStringList* menuTop = nullptr)
{
    switch (way) {
    case Way::SelectTemplate:
    case Way::MenuLeftThenCancel: {
        QTimer::singleShot(0, [way, templatePath, menuTop] {
            const QStringList top = menukeys::captionsOf(menukeys::waitForOpenMenu());
            if (menuTop)
                *menuTop = top;
            if (way == Way::SelectTemplate)
                EXPECT_TRUE(menukeys::chooseByKeys(templatePath))
                    << templatePath.join('|').toStdString() << " in " << top.join('|').toStdString();
            else
                menukeys::cancelByKeys();
        });
        const QPointer<frmDocTypes> alive(d);
        QTest::mouseClick(d->cmdSave, Qt::LeftButton);
        if (way == Way::MenuLeftThenCancel) {
            // No template: the window stays for another try.
            ASSERT_TRUE(alive);
            EXPECT_TRUE(d->isVisible());
            QTest::mouseClick(d->cmdClose, Qt::LeftButton);
        }
        return;
    }
    case Way::Save:
        QTest::mouseClick(d->cmdSave, Qt::LeftButton);
        return;
    case Way::Cancel:
        QTest::mouseClick(d->cmdClose, Qt::LeftButton);
        return;
    case Way::CloseBox:
        clickCloseBox(d);
        return;
    case Way::Esc:
        QTest::keyClick(d->focusWidget() ? d->focusWidget() : static_cast<QWidget*>(d), Qt::Key_Escape);
        return;
    }
}

// Ticks or unticks an entry of the list as a user does: a click on its text,
// then the space bar.
inline void toggle(frmDocTypes* d, const QString& text)
{
    QListWidget* list = d->lstReferrals;
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* it = list->item(i);
        if (it->text() != text)
            continue;
        const QRect r = list->visualItemRect(it);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.right() - 4, r.center().y()));
        QTest::keyClick(list, Qt::Key_Space);
        return;
    }
    ADD_FAILURE() << "no entry " << text.toStdString();
}

// Runs the action that opens the recipients window (at once, or from a
// timer as the tree's menu does); once the window is up modally, runs the
// step on it. False when no recipients window came up. The caption it had
// goes to caption. Message boxes on the way are left to RealBoxes.
inline bool withRecipientsWindow(const std::function<void()>& open, const std::function<void(frmDocTypes*)>& step,
                                 QString* caption = nullptr)
{
    bool shown = false;
    bool done = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = qobject_cast<frmDocTypes*>(QApplication::activeModalWidget());
        if (done || !d)
            return;
        poll.stop();
        done = true;
        shown = d->isVisible();
        if (caption)
            *caption = d->windowTitle();
        step(d);
    });
    poll.start();
    open();
    (void)QTest::qWaitFor([&] { return done; }, 10000);
    poll.stop();
    settleEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return shown;
}

// The real message boxes answered as they come up, each by a click on the
// button of the next caption given (its default button when none is left),
// or by the Enter key for "<Enter>" and the Esc key for "<Esc>"; what each
// said and the answer are written down (for a key, the button it answered
// with, or "nothing" when the box stayed: the next answer is then given to
// the same box). An answer written "x:No", "x:<Esc>" comes through the X
// server this process runs on, as a user's hand gives it, once the box has
// had the keyboard a moment; what the box took then is in the ui transcript.
struct RealBoxes {
    QStringList answers;
    QStringList seen;
    QTimer poll;
    bool busy = false;
    // The box answered through the X server, its answer on its way; since when it is up.
    QPointer<QMessageBox> answeredByX;
    QPointer<QMessageBox> upForX;
    QElapsedTimer upSince;
    // A button's caption as the transcript names it, without its access key's "&".
    static QString caption(const QAbstractButton* b) { return b->text().remove('&'); }
    explicit RealBoxes(const QStringList& a = {}) : answers(a)
    {
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (busy || !box || !box->isVisible())
                return;
            if (box == answeredByX)
                return;
            if (!answers.isEmpty() && answers.first().startsWith("x:")) {
                if (box != upForX) {
                    upForX = box;
                    upSince.start();
                }
                // (A box the window manager never gives the keyboard is answered all the same.)
                if (upSince.elapsed() < 300 || (!box->isActiveWindow() && upSince.elapsed() < 5000))
                    return;
                busy = true;
                answeredByX = box;
                const QString wanted = answers.takeFirst().mid(2);
                QAbstractButton* button = nullptr;
                for (QAbstractButton* b : box->buttons())
                    if (caption(b) == wanted)
                        button = b;
                seen << box->text() + " -> " + (button ? caption(button) : QString("Esc"));
                if (button)
                    xroad::click(button, button->rect().center());
                else
                    xroad::key("Escape");
                busy = false;
                return;
            }
            busy = true;
            const QString wanted = answers.isEmpty() ? QString() : answers.takeFirst();
            if (wanted == "<Enter>" || wanted == "<Esc>") {
                // Where the box's own focus is, as a user's keyboard delivers it.
                QWidget* focus = QApplication::focusWidget();
                QWidget* target = focus && box->isAncestorOf(focus) ? focus : static_cast<QWidget*>(box);
                if (wanted == "<Enter>") {
                    const QString text = box->text();
                    const QString chosen = box->defaultButton() ? caption(box->defaultButton()) : QString("none");
                    QTest::keyClick(target, Qt::Key_Return);
                    seen << text + " -> Enter (" + (box->isVisible() ? QString("nothing") : chosen) + ")";
                } else {
                    const QString text = box->text();
                    QTest::keyClick(target, Qt::Key_Escape);
                    const QAbstractButton* answered = box->isVisible() ? nullptr : box->clickedButton();
                    seen << text + " -> Esc (" + (answered ? caption(answered) : QString("nothing")) + ")";
                }
                busy = false;
                return;
            }
            QAbstractButton* button = box->defaultButton();
            for (QAbstractButton* b : box->buttons())
                if (!wanted.isEmpty() && b->text().remove('&') == wanted)
                    button = b;
            seen << box->text() + " -> " + (button ? caption(button) : QString("Esc"));
            if (button)
                QTest::mouseClick(button, Qt::LeftButton);
            else
                QTest::keyClick(box, Qt::Key_Escape);
            busy = false;
        });
        poll.start();
    }
};

}  // namespace roadtest
