// The record editors behind the patients tab's interfaces, and the main
// window's tree procedures behind the editors' host.
#include "records/RecordEditorForms.h"

#include <QPointer>
#include <QTabWidget>

#include "Globals.h"
#include "editor/frmEditor.h"
#include "patients/CTreeviewStruc.h"
#include "patients/RecordEditors.h"
#include "records/EntryLineEdit.h"
#include "records/RecordHost.h"
#include "records/frmEntryModule.h"
#include "records/frmPatients.h"
#include "records/frmRefMgr.h"
#include "records/frmSelectReferral.h"

namespace {

// Passes the PatientEditor interface on to a frmPatients window. The parent is given to the window
// only, so whoever receives the adapter has to delete it.
class PatientEditorForm : public PatientEditor {
public:
    explicit PatientEditorForm(QWidget* parent) : mForm(new frmPatients(parent))
    {
        // The window's signals are re-emitted as the interface's own, so listeners need to know
        // only the PatientEditor.
        connect(mForm, &frmPatients::OnLoad, this, &PatientEditor::OnLoad);
        connect(mForm, &frmPatients::OnUnload, this, &PatientEditor::OnUnload);
    }
    ~PatientEditorForm() override { delete mForm; }
    QWidget* widget() override { return mForm; }
    void AllSet() override { mForm->AllSet(); }
    bool AddNewPatient() override { return mForm->AddNewPatient(); }
    void ShowFields() override { mForm->ShowFields(); }
    bool EditMode() const override { return mForm->EditMode; }
    void setEditMode(bool editMode) override { mForm->EditMode = editMode; }
    // Gives the index of the box that holds the field, or -1 when the form has no such field;
    // check for -1 before using it as an index.
    int AccountNumberBox() const override
    {
        const frmPatients::FieldDesc* f = mForm->field("ACCOUNTNUMBER");
        return f ? f->box : -1;
    }
    int PatientIDBox() const override
    {
        const frmPatients::FieldDesc* f = mForm->field("PATIENTID");
        return f ? f->box : -1;
    }
    void setPatBoxText(int index, const QString& text) override
    {
        // An index without a box yields null, and the text is then dropped silently.
        if (EntryLineEdit* b = mForm->patBox.value(index)) {
            // Has to stand before setText: the guard lasts to the end of this block and so covers
            // the change and the signals it sends.
            SystemActionGuard system;
            b->setText(text);
        }
    }
    // Tabs after the removed one move down by one, so when removing several, start with the
    // highest index.
    void removeTabStripTab(int index) override { mForm->TabStrip1->removeTab(index); }
    void showModal() override { mForm->showModal(); }

private:
    // The window's Qt parent may delete it before this adapter goes. QPointer then turns null, and
    // the delete in the destructor does nothing instead of freeing the window twice.
    QPointer<frmPatients> mForm;
};

// Works as the patient adapter does, except that showModal returns at once when the window's read
// has failed; callers get no result that tells them so.
class ContactEditorForm : public ContactEditor {
public:
    explicit ContactEditorForm(QWidget* parent) : mForm(new frmRefMgr(parent))
    {
        connect(mForm, &frmRefMgr::OnLoad, this, &ContactEditor::OnLoad);
        connect(mForm, &frmRefMgr::OnUnload, this, &ContactEditor::OnUnload);
    }
    ~ContactEditorForm() override { delete mForm; }
    QWidget* widget() override { return mForm; }
    void AllSet() override { mForm->AllSet(); }
    void LoadMediaChecks() override { mForm->LoadMediaChecks(); }
    void ShowFields() override { mForm->ShowFields(); }
    long ReferralID() const override { return mForm->referralNumber(); }
    void setReferralID(long number) override { mForm->setReferralID(number); }
    QString PatientID() const override { return mForm->PatientID(); }
    void setPatientID(const QString& patientID) override { mForm->setPatientID(patientID); }
    QString patientName() const override { return mForm->patientName(); }
    void setPatientName(const QString& name) override { mForm->setPatientName(name); }
    void showModal() override
    {
        // A read that failed (said) leaves nothing true to show.
        if (!mForm->readFailed())
            mForm->exec();
    }

private:
    QPointer<frmRefMgr> mForm;
};

class ContactPickerForm : public ContactPicker {
public:
    explicit ContactPickerForm(QWidget* parent) : mForm(new frmSelectReferral(parent)) {}
    ~ContactPickerForm() override { delete mForm; }
    QWidget* widget() override { return mForm; }
    void showModal() override
    {
        // A list that could not be read (said) is not shown as the contacts.
        if (!mForm->readFailed())
            mForm->exec();
    }

private:
    QPointer<frmSelectReferral> mForm;
};

}  // namespace

// Fills the factories and the host's callbacks; it has to run before either is used. The callbacks
// look at gMainWindow when they are called, not here, so the main window may be created later.
// Without one they do nothing, and currentPatientID gives an empty string.
void registerRecordEditors()
{
    RecordEditorFactories& f = recordEditors();
    // Each call builds a new adapter with its own window, and the caller owns the returned
    // pointer.
    f.patientEditor = [](QWidget* parent) -> PatientEditor* { return new PatientEditorForm(parent); };
    f.contactEditor = [](QWidget* parent) -> ContactEditor* { return new ContactEditorForm(parent); };
    f.contactPicker = [](QWidget* parent) -> ContactPicker* { return new ContactPickerForm(parent); };

    RecordHost& h = recordHost();
    h.currentPatientID = [] { return gMainWindow ? gMainWindow->CurrentPatientID() : QString(); };
    h.setCurrentPatient = [](const QString& id, const QString& name) {
        if (gMainWindow) {
            gMainWindow->setCurrentPatientID(id);
            gMainWindow->setCurrentPatientName(name);
        }
    };
    h.renamePatientInTreeView = [](const QString& id, const QString& name) {
        if (gMainWindow)
            gMainWindow->RenamePatientInTreeView(id, name);
    };
    h.addReferralNode = [](const QString& patientID, long number) {
        // The node is built from the patient and the referral number first, then handed to the
        // tree.
        if (gMainWindow)
            gMainWindow->AddNodeToTreeView(gMainWindow->CreateReferralTreeviewStruc(patientID, number));
    };
    h.renameReferralInTreeView = [](long number, const QString& name) {
        if (gMainWindow)
            gMainWindow->RenameReferralInTreeView(number, name);
    };
    h.setCurrentReferralID = [](const QString& key) {
        if (gMainWindow)
            gMainWindow->setCurrentReferralID(key);
    };
    h.deleteReferralCompletely = [] {
        if (gMainWindow)
            gMainWindow->ID_DELETE_REFERRAL_COMPLETELY();
    };
    h.newContact = [] {
        // The factory is checked too, since calling an empty std::function would throw.
        if (!gMainWindow || !recordEditors().contactEditor)
            return;
        // Owns the editor for the length of this call; on return it deletes the adapter, which
        // deletes its window.
        std::unique_ptr<ContactEditor> editor(recordEditors().contactEditor(gMainWindow));
        // Gets a plain pointer only: ownership stays with the unique_ptr above.
        gMainWindow->holdContactEditor(editor.get());
        // The editor is prepared before showModal, because that call blocks until the window is
        // closed.
        editor->AllSet();
        editor->LoadMediaChecks();
        editor->showModal();
    };
}
