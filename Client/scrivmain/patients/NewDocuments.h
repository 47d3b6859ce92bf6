#pragma once
// New documents from the patients tab: the five commands that open the
// recipients dialog for a document type, the edit of an existing document's
// recipients, the letter button and the provider step.
#include <QObject>
#include <QString>

class frmEditor;
class PatientsTab;
class PatientSubtree;

class NewDocuments : public QObject {
    Q_OBJECT
public:
    NewDocuments(frmEditor& w, PatientsTab& tab, PatientSubtree& subtree);

    void ID_NEW_EXAM();
    void vNewCorrespondenceToPatient();
    void vNewCorrespondenceToFile();
    void vNewCorrespondenceToContact();
    void ID_CREATE_PRESCRIPTION();
    // The recipients window of the stored (or open) document with the key.
    void vEditRecipients(const QString& key);
    void cmdLetter_Click();
    // The print-configuration object's messages.
    void myCfg_sendMessage(const QString& text);

private:
    void expandSelected();
    // The dialog and the provider step; false when the dialog was cancelled.
    bool run(const QString& recipientType, int docType, int firstChoice, QString recipientName, long recipientID,
             const QString& patientName);
    frmEditor& w;
    PatientsTab& tab;
    PatientSubtree& subtree;
};
