#pragma once
// Adding and editing patients and contacts from the patients tab: the four
// commands, the editors' events and the deferred search of the add-patient button.
#include <QObject>
#include <QPoint>
#include <QPointer>

class frmEditor;
class PatientsTab;
class PatientsTree;
class PatientSubtree;
class PatientEditor;
class ContactEditor;

class RecordCommands : public QObject {
    Q_OBJECT
public:
    RecordCommands(frmEditor& w, PatientsTab& tab, PatientsTree& tree, PatientSubtree& subtree);

    void ID_ADD_PATIENT();
    void ID_EDIT_PATIENT();
    void ID_ADD_CONTACT();
    void ID_EDIT_REFERRAL();
    void holdContactEditor(ContactEditor* editor);
    void cmdAddPatient_GotFocus();

    // Editors held with their events; cleared on their OnUnload.
    QPointer<PatientEditor> mFrmPatients;
    QPointer<ContactEditor> mFrmReferrals;
    // Set by the double click that opens an attachment; the add-patient button's focus consumes it.
    bool mPendingSearch = false;
    // The last mouse release over a patient node, in twips.
    QPointF mLastTreeMouse;

private:
    void mFrmPatients_OnLoad();
    frmEditor& w;
    PatientsTab& tab;
    PatientsTree& tree;
    PatientSubtree& subtree;
};
