#pragma once
// The controllers of one main window's patients tab (a child of the tab).
#include <QObject>

class PatientsTree;
class PatientSearch;
class PatientSubtree;
class NodeSelection;
class RecordCommands;
class DeleteCommands;

class PatientsSide : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    PatientsTree* tree = nullptr;
    PatientSearch* search = nullptr;
    PatientSubtree* subtree = nullptr;
    NodeSelection* selection = nullptr;
    RecordCommands* records = nullptr;
    DeleteCommands* deletes = nullptr;
};
