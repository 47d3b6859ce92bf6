#pragma once
// The record windows of the patients tab worked as a user works them: a
// patient found with the search typed into the search box, its Patient
// Properties or one of its contacts' Properties opened from the tree's own
// menu, a new patient begun with the Add Patient button; in the window that
// comes up, a field clicked and its text typed over with real keys (in any
// alphabet), and Save or Cancel clicked. The window of this process or of a
// second workstation's (tests/teststation_main.cpp).
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "DateTyping.h"
#include "GeometryAtSizes.h"
#include "TreeMenuRoad.h"
#include "TypedText.h"
#include "editor/frmEditor.h"
#include "patients/PatientsTab.h"
#include "records/EntryLineEdit.h"
#include "records/frmPatients.h"
#include "records/frmRefMgr.h"
#include "startup/fieldStructure.h"

namespace recordroad {

// The search typed into the first search box (what it held replaced) and
// Search clicked; then the first patient found clicked. False when none was found.
inline bool findPatient(frmEditor* w, const QString& search)
{
    PatientsTab* tab = w->patientsPage;
    QApplication::setActiveWindow(w);
    QLineEdit* box = tab->txtSearchVal[0];
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    typedtext::typeText(search);
    QTest::mouseClick(tab->cmdSearch[0], Qt::LeftButton);
    settleEvents();
    PatientsTreeModel::Node* first = tab->model()->rootNode(0);
    if (!first || first->image != 1)
        return false;
    QTest::mouseClick(tab->treeViewP->viewport(), Qt::LeftButton, {},
                      tab->treeViewP->visualRect(tab->model()->indexOf(first)).center());
    settleEvents();
    return true;
}

// The patient found by the search, its Patient Properties chosen from the
// node's menu. Returns once that window has closed again: what is done in it
// is done by a timer of its own modal loop (see whileUp).
inline bool openPatientProperties(frmEditor* w, const QString& search)
{
    if (!findPatient(w, search))
        return false;
    PatientsTab* tab = w->patientsPage;
    const QPoint at = tab->treeViewP->visualRect(tab->model()->indexOf(tab->model()->rootNode(0))).center();
    return treemenuroad::chooseFromNodeMenu(tab, at, "Properties");
}

// The patient found by the search, its node opened with the Right key, and
// the Properties of its contact whose name holds `contact` chosen from that
// contact's menu.
inline bool openContactProperties(frmEditor* w, const QString& search, const QString& contact)
{
    if (!findPatient(w, search))
        return false;
    PatientsTab* tab = w->patientsPage;
    PatientsTreeModel::Node* patient = tab->model()->rootNode(0);
    QTest::keyClick(tab->treeViewP, Qt::Key_Right);
    settleEvents();
    for (int i = 0; i < patient->childCount(); ++i) {
        PatientsTreeModel::Node* n = patient->child(i);
        if (n->image != 2 || !n->text.contains(contact))
            continue;
        const QPoint at = tab->treeViewP->visualRect(tab->model()->indexOf(n)).center();
        QTest::mouseClick(tab->treeViewP->viewport(), Qt::LeftButton, {}, at);
        settleEvents();
        return treemenuroad::chooseFromNodeMenu(tab, at, "Properties");
    }
    return false;
}

// The Add Patient button clicked; returns once the window has closed again.
inline void addPatient(frmEditor* w)
{
    QApplication::setActiveWindow(w);
    QTest::mouseClick(w->patientsPage->cmdAddPatient, Qt::LeftButton);
    settleEvents();
}

// The record window up now (Patient Properties or a contact's), or null.
inline QDialog* recordWindowUp()
{
    QWidget* m = QApplication::activeModalWidget();
    if (!m || !m->isVisible() || !(qobject_cast<frmPatients*>(m) || qobject_cast<frmRefMgr*>(m)))
        return nullptr;
    return static_cast<QDialog*>(m);
}

// Runs `step` once a record window is up, from a timer of that window's own
// modal loop, while `open` (which shows it modally) runs; a window the step
// left open is closed with Cancel. False when no window came up.
inline bool whileUp(const std::function<void()>& open, const std::function<void(QDialog*)>& step)
{
    bool ran = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QDialog* d = recordWindowUp();
        if (!d || ran)
            return;
        poll.stop();
        ran = true;
        d->activateWindow();
        (void)QTest::qWaitForWindowActive(d);
        step(d);
        if (d->isVisible())
            d->reject();
    });
    poll.start();
    open();
    (void)QTest::qWaitFor([&] { return ran; }, 10000);
    poll.stop();
    settleEvents();
    return ran;
}

// The entry control of a field: of Patient Properties by the field's name
// (any case), of a contact by its column.
inline QWidget* fieldControl(QDialog* window, const QString& name)
{
    if (auto* f = qobject_cast<frmPatients*>(window)) {
        const frmPatients::FieldDesc* d = f->field(name.toUpper());
        if (!d)
            return nullptr;
        if (d->date >= 0)
            return f->date1[d->date];
        return d->box >= 0 ? f->patBox[d->box] : nullptr;
    }
    if (auto* f = qobject_cast<frmRefMgr*>(window)) {
        for (const auto& c : REFERRAL_FIELDS_CLCTN)
            if (c.fieldName.compare(name, Qt::CaseInsensitive) == 0)
                return f->refBox.value(c.ControlIndex);
    }
    return nullptr;
}

// A click into the field (which selects what it holds, or brings up a list
// field's list), then the text typed over it: keys typed replace the
// selection, an empty text is a Backspace. A date is typed from its month.
inline bool enterField(QDialog* window, const QString& name, const QString& text)
{
    QWidget* c = fieldControl(window, name);
    if (!c || !c->isVisible())
        return false;
    if (auto* date = qobject_cast<axdate*>(c)) {
        datetyping::clickDatePart(date, 0);
        typedtext::typeText(text);
        return true;
    }
    QTest::mouseClick(c, Qt::LeftButton, {}, c->rect().center());
    settleEvents();
    if (text.isEmpty())
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    else
        typedtext::typeText(text);
    return true;
}

// The window's Save or Cancel (Close for a contact) clicked.
inline void clickButton(QDialog* window, const QString& which)
{
    QPushButton* b = nullptr;
    if (auto* f = qobject_cast<frmPatients*>(window))
        b = which == "save" ? f->cmdSave : f->cmdCancel;
    else if (auto* f = qobject_cast<frmRefMgr*>(window))
        b = which == "save" ? f->cmdSave : f->cmdClose;
    if (b)
        QTest::mouseClick(b, Qt::LeftButton);
    settleEvents();
}

}  // namespace recordroad
