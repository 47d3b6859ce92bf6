#pragma once
// The NIP panel in its host program's window worked as a user at a workstation
// works it: the patient's number typed, the NIP double-clicked in the list, a
// field's tab clicked, the field clicked and typed over, Save or Cancel
// clicked, the real message boxes answered with the mouse. The window of this
// process, or of a second workstation's process (tests/nipstation_main.cpp),
// each step a line of a script.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "Connection.h"
#include "Encounter.h"
#include "GeometryAtSizes.h"
#include "cNIP.h"
#include "cPatient.h"
#include "frmNipHost.h"
#include "ucNIPPanel.h"

namespace niproad {

// The real message boxes answered as they come up, each by a click on the
// button of the next caption given (its default button when none is left);
// what each said is written down.
struct Boxes {
    QStringList answers;
    QStringList seen;
    QTimer poll;
    bool busy = false;
    Boxes()
    {
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (busy || !box || !box->isVisible())
                return;
            busy = true;
            const QString wanted = answers.isEmpty() ? QString() : answers.takeFirst();
            QAbstractButton* button = box->defaultButton();
            for (QAbstractButton* b : box->buttons())
                if (!wanted.isEmpty() && b->text().remove('&') == wanted)
                    button = b;
            seen << box->text();
            if (button)
                QTest::mouseClick(button, Qt::LeftButton);
            else
                QTest::keyClick(box, Qt::Key_Escape);
            busy = false;
        });
        poll.start();
    }
};

// The window made the active one again, as the window manager does once a box has gone.
inline void activate(QWidget* window)
{
    window->activateWindow();
    (void)QTest::qWaitForWindowActive(window);
    settleEvents();
}

// The box clicked into and its text replaced by the keys typed.
inline void typeOver(QWidget* window, QLineEdit* box, const QString& keys)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    settleEvents();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, keys);
    settleEvents();
    activate(window);
}

// The text box (or a combo box's) of the field shown under that caption,
// its tab clicked first; none when the panel has no such field.
inline QLineEdit* fieldBox(ucNIPPanel* panel, const QString& caption)
{
    cNIP* n = panel->nip();
    for (int g = 1; n && g <= n->GroupCount(); ++g)
        for (int f = 1; f <= n->FieldCount(g); ++f) {
            if (n->Caption(g, f) != caption)
                continue;
            QTabBar* bar = panel->atNips->tabBar();
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(g - 1).center());
            settleEvents();
            QWidget* control = n->FieldControl(g, f);
            if (auto* combo = qobject_cast<QComboBox*>(control))
                return combo->lineEdit();
            return qobject_cast<QLineEdit*>(control);
        }
    return nullptr;
}

// One step of a workstation's script on its host window (the verbs are listed
// in nipstation_main.cpp); empty when it ran, else why not.
inline QString runStep(frmNipHost* host, platform::db::Connection* cn, Boxes& boxes, const QString& step)
{
    const QString verb = step.section(' ', 0, 0);
    const QString arg = step.section(' ', 1);
    ucNIPPanel* panel = host->ucNIPPanel1;
    activate(host);
    if (verb == "open") {
        const QString patient = arg.section('|', 0, 0);
        const qlonglong id = arg.section('|', 1).toLongLong();
        QTest::mouseClick(host->txtPatient, Qt::LeftButton);
        QTest::keyClick(host->txtPatient, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(host->txtPatient, patient);
        QTest::keyClick(host->txtPatient, Qt::Key_Return);
        settleEvents();
        QListWidgetItem* item = nullptr;
        for (int r = 0; r < host->lstNips->count(); ++r)
            if (host->lstNips->item(r)->data(Qt::UserRole).toLongLong() == id)
                item = host->lstNips->item(r);
        if (!item)
            return "the patient's list has no such NIP";
        const QPoint at = host->lstNips->visualItemRect(item).center();
        QTest::mouseClick(host->lstNips->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(host->lstNips->viewport(), Qt::LeftButton, {}, at);
        settleEvents();
        activate(host);
        if (!panel->isVisible() || panel->encounterID() != id)
            return "the NIP did not open";
    } else if (verb == "field" || verb == "encounter") {
        QLineEdit* box = verb == "encounter" ? panel->txtEncounterInfo : fieldBox(panel, arg.section('|', 0, 0));
        const QString keys = verb == "encounter" ? arg : arg.section('|', 1);
        if (!box || !box->isVisible())
            return "no such box in view";
        typeOver(host, box, keys);
        if (box->text() != keys)
            return "the box shows " + box->text();
    } else if (verb == "shows") {
        QLineEdit* box = fieldBox(panel, arg.section('|', 0, 0));
        if (!box || box->text() != arg.section('|', 1))
            return "the box shows " + (box ? box->text() : QString("nothing"));
    } else if (verb == "save" || verb == "cancel") {
        if (!panel->isVisible())
            return "no NIP is open";
        QTest::mouseClick(panel->cmdNipButton[verb == "save" ? 0 : 1], Qt::LeftButton);
        settleEvents();
        activate(host);
    } else if (verb == "answer") {
        boxes.answers = arg.split('|');
    } else if (verb == "delete-patient") {
        // As the main program's patients tab deletes a patient: its mark set.
        cPatient patient(cn);
        if (!patient.GetPatient(arg) || !patient.DeletePatient())
            return "the patient was not deleted";
    } else if (verb == "delete-encounter") {
        // As the attachment manager deletes an encounter that held its last attachment.
        Encounter e;
        e.setConnection(cn);
        e.setEncounterID(static_cast<long>(arg.toLongLong()));
        if (!e.Delete())
            return "the encounter was not deleted";
    } else {
        return "no such step";
    }
    return {};
}

}  // namespace niproad
