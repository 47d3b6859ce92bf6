#pragma once
// A user at the next file dialog the program opens (the real one, no scripted
// answer): once it shows, the folder it opened in is noted in `shown`, then
// `name` is typed into its file name box and Enter pressed; with no name,
// Escape closes it. Call it just before the action that opens the dialog.
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

inline void atNextFileDialog(QString* shown, const QString& name)
{
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, shown, name] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        *shown = d->directory().absolutePath();
        auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
        if (name.isEmpty() || !edit) {
            QTest::keyClick(d, Qt::Key_Escape);
            return;
        }
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, name);
        QTest::keyClick(edit, Qt::Key_Return);
    });
    poll->start();
}
