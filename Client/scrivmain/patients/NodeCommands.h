#pragma once
// Commands on the selected node that delete nothing: the double click,
// opening a stored document, renaming a document or an attachment in place,
// the node check and cloning.
#include <QObject>

#include "patients/PatientsTreeModel.h"

class frmEditor;
class PatientsTab;
class PatientsTree;
class PatientSubtree;

class NodeCommands : public QObject {
    Q_OBJECT
public:
    NodeCommands(frmEditor& w, PatientsTab& tab, PatientsTree& tree, PatientSubtree& subtree);

    void treeViewP_DblClick();
    // Closes the open document and opens (or, when final, shows) the one with the key.
    void vOpenDocumentFromTree(bool preview, const QString& key);
    // Label editing of the node, a document or an attachment.
    void ID_RENAME_DOCUMENT(PatientsTreeModel::Node* node);
    // False when the label may not be edited; `text` gets the stored title or description.
    bool treeViewP_BeforeLabelEdit(PatientsTreeModel::Node* node, QString& text);
    void treeViewP_AfterLabelEdit(PatientsTreeModel::Node* node, const QString& text);
    // True (cancel) for the placeholder and nodes without a picture.
    static bool treeViewP_CheckNode(const PatientsTreeModel::Node* node);
    // Stores a copy of the stored document with the key; an open one is not touched.
    void ID_CLONE_DOCUMENT(const QString& key);

private:
    frmEditor& w;
    PatientsTab& tab;
    PatientsTree& tree;
    PatientSubtree& subtree;
    // The node whose label is being edited (its key: the tree may be filled
    // again before the edit ends), and its label before.
    QString mEditingKey;
    QString mOldLabel;
};
