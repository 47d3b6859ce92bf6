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
    std::vector<CTreeviewStruc> vLoadPatientSubtree(const QString& patientID, const QString& text,
                                                    const QString& tag, bool newPatient);
    // A node's date text: "M/d/yyyy", with " h:mm:ss AP" when the value has a time.
    static QString dateText(const QVariant& value);

private:
    frmEditor& w;
    PatientsTab& tab;
    PatientsTree& tree;
    PatientSearch& search;
};
