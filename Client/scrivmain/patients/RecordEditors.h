#pragma once
// The patient editor (frmPatients), the contact editor (frmRefMgr) and the
// contact picker (frmSelectReferral) as the patients tab uses them. Each is
// reached through the interface below and a factory that the editors' own
// registration function fills (registerRecordEditors(); the program calls it
// at start, tests too). An empty factory is a programming error that the
// companion test catches; met anyway, it is logged and nothing changes.
//
// Ownership: whoever calls a factory owns the form it returns and deletes it
// after the form's modal show has returned (a form never deletes itself).
// A holder that listens to OnLoad/OnUnload drops its reference on OnUnload.
// Events are raised synchronously, inside the call that causes them.
#include <QObject>
#include <QString>
#include <functional>

class QWidget;

// frmPatients: built from the configured patient fields; reads and writes gEditPatient.
class PatientEditor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The form's window (for placement and tests).
    virtual QWidget* widget() = 0;
    // Raises OnLoad.
    virtual void AllSet() = 0;
    // Shows the editor modally for a new patient; true when it was saved (its
    // save has then set the main window's CurrentPatientID and CurrentPatientName).
    virtual bool AddNewPatient() = 0;
    // Shows the values of gEditPatient in the built controls.
    virtual void ShowFields() = 0;
    virtual bool EditMode() const = 0;
    virtual void setEditMode(bool editMode) = 0;
    // patBox index of the field "ACCOUNTNUMBER" (-1 when there is none).
    virtual int AccountNumberBox() const = 0;
    // patBox index of the field "PATIENTID" (-1 when the field list does not show it).
    virtual int PatientIDBox() const = 0;
    // Puts a text into the entry control patBox(index), as code does (SystemAction set around it).
    virtual void setPatBoxText(int index, const QString& text) = 0;
    // Removes the tab at that index (0-based) from the tab strip TabStrip1.
    virtual void removeTabStripTab(int index) = 0;
    // Shows the editor modally (editing an existing patient); returns when it closes.
    virtual void showModal() = 0;
signals:
    void OnLoad();
    void OnUnload();
};

// frmRefMgr: one contact (row of Referrals).
class ContactEditor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QWidget* widget() = 0;
    // Gives a new contact its number, then raises OnLoad.
    virtual void AllSet() = 0;
    virtual void LoadMediaChecks() = 0;
    virtual void ShowFields() = 0;
    virtual long ReferralID() const = 0;
    // Loads the contact with that number.
    virtual void setReferralID(long number) = 0;
    virtual QString PatientID() const = 0;
    virtual void setPatientID(const QString& patientID) = 0;
    virtual QString patientName() const = 0;
    virtual void setPatientName(const QString& name) = 0;
    // Shows the editor modally; returns when it closes.
    virtual void showModal() = 0;
signals:
    void OnLoad();
    void OnUnload();
};

// frmSelectReferral: links an existing contact to the current patient.
class ContactPicker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QWidget* widget() = 0;
    // Shows the picker modally; returns when it closes.
    virtual void showModal() = 0;
};

struct RecordEditorFactories {
    std::function<PatientEditor*(QWidget* parent)> patientEditor;
    std::function<ContactEditor*(QWidget* parent)> contactEditor;
    std::function<ContactPicker*(QWidget* parent)> contactPicker;
};

// The one set of factories of the process.
RecordEditorFactories& recordEditors();
