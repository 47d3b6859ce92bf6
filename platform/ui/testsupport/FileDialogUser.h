#pragma once
// A user at the program's real file dialogs (no scripted answer).
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "RealInput.h"

// The dialog the active window, as a window manager makes a new one: its
// name box without the focus would take the file list's selection (empty
// while the dialog reads its folder) in place of what was typed.
inline void activateFileDialog(QFileDialog* d)
{
    if (!d->isActiveWindow()) {
        d->activateWindow();
        (void)QTest::qWaitForWindowActive(d, 1000);
    }
}

// The user at a file dialog that shows: the folder it opened in is noted in
// `shown`, then `name` (a file name or a whole path) is typed into its file
// name box and Enter pressed; with no name, Escape closes it.
inline void answerFileDialog(QFileDialog* d, QString* shown, const QString& name)
{
    *shown = d->directory().absolutePath();
    auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
    if (name.isEmpty() || !edit) {
        QTest::keyClick(d, Qt::Key_Escape);
        return;
    }
    activateFileDialog(d);
    edit->setFocus();
    edit->selectAll();
    // Each key where the window system sends it: to the box's completion list
    // while that is up (it hands typing on to the box and takes Enter itself).
    const auto to = [edit]() -> QWidget* {
        QWidget* popup = QApplication::activePopupWidget();
        return popup ? popup : edit;
    };
    QTest::keyClicks(edit, name);
    QTest::keyClick(to(), Qt::Key_Return);
}

// The user at a save dialog that shows: the folder it opened in is noted in
// `shown`; the file type `type` is chosen in its list of types (empty keeps
// the type offered), `name` typed into its file name box (empty keeps the
// name offered), and Enter pressed there.
inline void saveInFileDialog(QFileDialog* d, QString* shown, const QString& type, const QString& name)
{
    *shown = d->directory().absolutePath();
    auto* types = d->findChild<QComboBox*>("fileTypeCombo");
    auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
    if (!edit || (!type.isEmpty() && (!types || !chooseFromComboBox(types, type)))) {
        QTest::keyClick(d, Qt::Key_Escape);
        return;
    }
    edit->setFocus();
    if (!name.isEmpty()) {
        edit->selectAll();
        QTest::keyClicks(edit, name);
    }
    QWidget* popup = QApplication::activePopupWidget();
    QTest::keyClick(popup ? popup : edit, Qt::Key_Return);
}

// The user at the next save dialog the program opens, as above once it shows.
// Call it just before the action that opens the dialog.
inline void atNextSaveDialog(QString* shown, const QString& type, const QString& name)
{
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, shown, type, name] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        saveInFileDialog(d, shown, type, name);
    });
    poll->start();
}

// The user again at a file dialog that answerFileDialog left up: a whole path
// typed may leave it (the name box's completions took the Enter, or the
// dialog, reading a folder, put its list's selection in the box in place of
// the name). The completions are closed, the name typed anew where the box no
// longer holds it, or else Enter pressed again.
inline void answerFileDialogAgain(QFileDialog* d, const QString& name)
{
    auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
    if (name.isEmpty() || !edit) {
        QTest::keyClick(d, Qt::Key_Escape);
    } else if (QWidget* popup = QApplication::activePopupWidget()) {
        QTest::keyClick(popup, Qt::Key_Escape);
    } else if (edit->text() != name) {
        activateFileDialog(d);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, name);
    } else {
        QTest::keyClick(edit, Qt::Key_Return);
    }
}

// answerFileDialog, and again until the dialog goes (or ten seconds pass),
// for a step that runs inside the dialog's own loop.
inline void answerFileDialogUntilItGoes(QFileDialog* d, QString* shown, const QString& name)
{
    const QPointer<QFileDialog> dialog(d);
    answerFileDialog(d, shown, name);
    for (int tries = 0; tries < 500 && dialog && dialog->isVisible(); ++tries) {
        QTest::qWait(20);
        if (dialog && dialog->isVisible() && QApplication::activeModalWidget() == dialog)
            answerFileDialogAgain(dialog, name);
    }
}

// The user at the next file dialog the program opens, as above once it shows,
// and again while it stays up. Call it just before the action that opens the
// dialog.
inline void atNextFileDialog(QString* shown, const QString& name)
{
    auto* poll = new QTimer;
    poll->setInterval(20);
    struct Answered {
        bool yet = false;
        QPointer<QFileDialog> dialog;
    };
    auto answered = std::make_shared<Answered>();
    QObject::connect(poll, &QTimer::timeout, [poll, shown, name, answered] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!answered->yet) {
            if (!d || !d->isVisible())
                return;
            answered->yet = true;
            answered->dialog = d;
            answerFileDialog(d, shown, name);
        } else if (!answered->dialog || d != answered->dialog || !d->isVisible()) {
            // Answered (or a box of its own is up over it): the user is done.
            poll->stop();
            poll->deleteLater();
        } else {
            answerFileDialogAgain(d, name);
        }
    });
    poll->start();
}

// A user whose home holds a documents folder, at a program started in a
// folder of its own (the working directory, neither the home nor the
// documents), where no dialog may lead. The home, the settings' folder and the
// working directory are given back when it ends.
class StartedAwayFromHome
{
public:
    StartedAwayFromHome()
        : documents(QDir(home.path()).filePath("Documents")), mHome(qgetenv("HOME")),
          mConfig(qgetenv("XDG_CONFIG_HOME")), mWorking(QDir::currentPath())
    {
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        ok = home.isValid() && started.isValid() && QDir(home.path()).mkpath("Documents") &&
             QDir::setCurrent(started.path());
    }
    ~StartedAwayFromHome()
    {
        QDir::setCurrent(mWorking);
        qputenv("HOME", mHome);
        qputenv("XDG_CONFIG_HOME", mConfig);
    }
    StartedAwayFromHome(const StartedAwayFromHome&) = delete;
    StartedAwayFromHome& operator=(const StartedAwayFromHome&) = delete;

    // Whether nothing was written into the working directory.
    bool workingDirectoryUntouched() const { return QDir(started.path()).entryList(QDir::Files).isEmpty(); }

    QTemporaryDir home, started;
    const QString documents;
    bool ok = false;

private:
    const QByteArray mHome, mConfig;
    const QString mWorking;
};
