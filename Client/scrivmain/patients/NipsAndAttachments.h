#pragma once
// The attachment manager beside the main window (mAttMgr) and the NIP panel
// in its pane beside the tabs, with their events.
#include <QObject>
#include <QPointer>

#include "patients/AttachmentManager.h"
#include "patients/PatientsTreeModel.h"

class frmEditor;
class PatientsTab;
class PatientsTree;
class PatientSearch;

class NipsAndAttachments : public QObject {
    Q_OBJECT
public:
    NipsAndAttachments(frmEditor& w, PatientsTab& tab, PatientsTree& tree, PatientSearch& search);

    // False (with the message) when there is no attachment manager.
    bool AttMgrInit();
    void ID_NEW_ATTACHMENT();
    void cmdNewAttachment_Click();
    void vNewNip(const QString& patientID);
    void vOpenNip(const QString& patientID, qint32 encounterID);
    void vShowNipPanel();
    void vHideNipPanel();
    bool nipPaneShown() const { return mPaneShown; }
    // Another user logged on: the panel's pane is closed, and the attachment
    // manager (logged on as the previous user) let go; the next use makes a
    // new one for the new user.
    void vUserChanged();

    QPointer<AttachmentManager> mAttMgr;

private:
    // True, after the one box, when the patient of the node has been deleted
    // on another workstation.
    bool bPatientGone(const PatientsTreeModel::Node* patient);
    void ucNIPPanel1_CreatedNip(long encounterID);
    void ucNIPPanel1_RenamedNip(long encounterID, const QString& description, const QDateTime& date);
    frmEditor& w;
    PatientsTab& tab;
    PatientsTree& tree;
    PatientSearch& search;
    bool mPaneShown = false;
};
