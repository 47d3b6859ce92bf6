#pragma once
// Tools > Log in as another user as a user takes it: the real log-on form,
// its name and password boxes clicked into and typed, Log On clicked. A
// second form (the first log-on refused) is left by its Cancel button.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include "GeometryAtSizes.h"
#include "MenuKeys.h"
#include "startup/frmLogin.h"

// How many times the log-on form came up: 1 when the log-on was taken; -1
// when the menu command could not be chosen.
inline int logOnAgainByTheForm(QMainWindow* w, const QString& user, const QString& password)
{
    int formSeen = 0;
    QTimer form;
    form.setInterval(20);
    QObject::connect(&form, &QTimer::timeout, [&] {
        auto* f = qobject_cast<frmLogin*>(QApplication::activeModalWidget());
        if (!f || !f->isVisible())
            return;
        if (++formSeen > 1) {
            form.stop();
            QTest::mouseClick(f->cmdCancel, Qt::LeftButton);
            return;
        }
        QTest::mouseClick(f->txtUsername, Qt::LeftButton);
        f->txtUsername->selectAll();
        QTest::keyClicks(f->txtUsername, user);
        QTest::mouseClick(f->txtPassword, Qt::LeftButton);
        f->txtPassword->selectAll();
        QTest::keyClicks(f->txtPassword, password);
        QTest::mouseClick(f->cmdLogin, Qt::LeftButton);
    });
    form.start();
    const bool chosen = menukeys::chooseFromMenuBar(w->menuBar(), "Tools", {"Log in as another user"});
    settleEvents();
    form.stop();
    return chosen ? formSeen : -1;
}
