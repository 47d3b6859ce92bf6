#pragma once
// A patient's subtree, read the first time the patient is expanded: its
// contacts with the letters addressed to them, its reports, other
// correspondence, prescriptions, NIP encounters and attachments.
#include <QObject>
#include <QString>
#include <vector>

#include "patients/CTreeviewStruc.h"

class frmEditor;
class PatientsTab;
class PatientsTree;
class PatientSearch;
class QModelIndex;

class PatientSubtree : public QObject {
    Q_OBJECT
public:
    PatientSubtree(frmEditor& w, PatientsTab& tab, PatientsTree& tree, PatientSearch& search);

    // Handler of the tree's expansion.
    void treeViewP_Expand(const QModelIndex& index);
    // Expands the node with that key (loading a patient's contents once).
    void expandKey(const QString& key);
    // A patient's contents, read whole (the placeholder then removed), or
    // nothing when a read failed: the placeholder stays, and *failedText gets
    // what it then says (a lost connection or a busy server; empty for another
    // failure, which the query class said).
    std::vector<CTreeviewStruc> vLoadPatientSubtree(const QString& patientID, const QString& text,
                                                    const QString& tag, bool newPatient,
                                                    QString* failedText = nullptr);
    // A node's date text: "M/d/yyyy", with " h:mm:ss AP" when the value has a time.
    static QString dateText(const QVariant& value);

private:
    frmEditor& w;
    PatientsTab& tab;
    PatientsTree& tree;
    PatientSearch& search;
};
