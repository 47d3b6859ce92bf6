#pragma once
// The patients tree's vocabulary: the node builders, the one procedure that
// adds nodes, the saved document's node, the renames, node removal and the
// current-record properties the rest of the main program reads.
#include <QObject>
#include <QString>

#include "patients/CTreeviewStruc.h"
#include "patients/PatientsTreeModel.h"

class frmEditor;
class CLoadedDoc;
class PatientsTab;

class PatientsTree : public QObject {
    Q_OBJECT
public:
    PatientsTree(frmEditor& w, PatientsTab& tab);

    CTreeviewStruc CreatePatientTreeviewStruc(const QString& patientID, const QString& text, const QString& tag) const;
    CTreeviewStruc CreatePatientDummyStruc(const QString& patientID) const;
    CTreeviewStruc CreateReferralTreeviewStruc(const QString& patientID, long number) const;
    CTreeviewStruc CreateDocumentTreeviewStruc(const QString& patientID, const QString& key, const QString& text,
                                               short image) const;
    CTreeviewStruc CreateContactCorrespondenceTreeviewStruc(const QString& patientID, long number,
                                                            const QString& text, const QString& referenceID) const;
    CTreeviewStruc CreateInfoTreeviewStruc(int kind, const QString& text, const QString& patientID) const;

    bool AddNodeToTreeView(const CTreeviewStruc& s);
    void AddDocumentToTreeView(const CLoadedDoc& doc);
    void RenamePatientInTreeView(const QString& patientID, const QString& text);
    void RenameReferralInTreeView(long number, const QString& text);
    void vRemoveNodeRecursive(PatientsTreeModel::Node* node);
    bool nodeKeyExists(const QString& key) const;

    // A batch of structures reaches the view as one insertion per parent; a
    // patient to be re-selected is selected when the batch ends.
    void beginBatch(int expectedKeys = 0);
    void endBatch();

    // Current-record properties.
    QString CurrentPatientID() const { return mPatientID; }
    void setCurrentPatientID(const QString& value);
    QString CurrentPatientName() const { return mPatientName; }
    void setCurrentPatientName(const QString& value) { mPatientName = value; }
    // No patient is current (the one that was is gone); the next node click sets one.
    void clearCurrentPatient()
    {
        mPatientID.clear();
        mPatientName.clear();
    }
    QString CurrentDocumentID() const { return mDocumentID; }
    void setCurrentDocumentID(const QString& value);
    // The open document's key, kept without touching the status bar.
    void storeDocumentID(const QString& value) { mDocumentID = value; }
    QString CurrentDocumentName() const { return mDocumentName; }
    void setCurrentDocumentName(const QString& value) { mDocumentName = value; }
    QString CurrentReferralID() const { return QString::number(mReferralID); }
    long referralNumber() const { return mReferralID; }
    void setCurrentReferralID(const QString& value);
    QString CurrentReferralName() const { return mReferralName; }
    void setCurrentReferralName(const QString& value) { mReferralName = value; }

    // True when the reference ID has a finalized printinfo row; a missing row is logged.
    static bool documentFinalized(const QString& referenceID);

private:
    void selectPatientAgain(PatientsTreeModel::Node* node);
    frmEditor& w;
    PatientsTab& tab;
    QString mPatientID;
    QString mPatientName;
    QString mDocumentID;
    QString mDocumentName;
    long mReferralID = 0;
    QString mReferralName;
    QString mReselectKey;
};
