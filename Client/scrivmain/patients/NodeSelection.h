#pragma once
// A node becoming current (mouse or keys): the current record, status panels
// 1 and 3, the six new-item buttons and their tool tips, and "ID_Print".
#include <QObject>

#include "patients/PatientsTreeModel.h"

class frmEditor;
class PatientsTab;
class PatientsTree;

class NodeSelection : public QObject {
    Q_OBJECT
public:
    NodeSelection(frmEditor& w, PatientsTab& tab, PatientsTree& tree);
    void treeViewP_NodeClick(PatientsTreeModel::Node* node);
    // No node selected and no current patient: the record buttons off, status
    // panels 1 and 3 empty. For a patient that is no longer on file.
    void vForgetCurrentPatient();

private:
    void patientFromParent(PatientsTreeModel::Node* node);
    void panel3();
    void hints();
    frmEditor& w;
    PatientsTab& tab;
    PatientsTree& tree;
};
