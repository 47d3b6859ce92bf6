#pragma once
// The patients tab's commands that take records away: removing a contact
// from a patient, deleting a contact everywhere, and the soft deletes of an
// attachment, a document and a patient.
#include <QObject>
#include <QStringList>

class frmEditor;
class PatientsTab;
class PatientsTree;
class PatientSearch;

class DeleteCommands : public QObject {
    Q_OBJECT
public:
    DeleteCommands(frmEditor& w, PatientsTab& tab, PatientsTree& tree, PatientSearch& search);

    bool ID_DELETE_REFERRAL();
    bool ID_DELETE_REFERRAL_COMPLETELY();
    // As a command run by name: the picker's question comes first.
    void ID_DELETE_REFERRAL_COMPLETELY_byName();
    void vDeleteAttachment();
    // The document with the key (a tree node's, or the current document).
    bool ID_Delete_Document(const QString& key);
    bool ID_Delete_Patient();

    // The tree after the patient was deleted (here, or found deleted by a
    // write refused because another workstation deleted it): the patient's
    // node gone, nor the patient nor one of its documents (`documents`, read
    // when empty) the current record.
    void vPatientGone(const QString& patientID, const QStringList& documents = {});

    // Adds "No documents on file." under the patient when it shows no document, letter, NIP or attachment.
    void vAddNoDocumentsWhenEmpty(const QString& patientID);

private:
    frmEditor& w;
    PatientsTab& tab;
    PatientsTree& tree;
    PatientSearch& search;
};
