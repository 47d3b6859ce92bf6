#pragma once
// What the record editors ask of the main window's patients tree: the
// current patient and contact, and the nodes they add and rename. The
// registration of the editors fills it with the main window's procedures;
// tests may fill it themselves. An empty entry does nothing.
#include <QString>
#include <functional>

struct RecordHost {
    std::function<QString()> currentPatientID;
    std::function<void(const QString& id, const QString& name)> setCurrentPatient;
    std::function<void(const QString& id, const QString& name)> renamePatientInTreeView;
    // Describes the contact's node under the patient and adds it to the tree.
    std::function<void(const QString& patientID, long number)> addReferralNode;
    std::function<void(long number, const QString& name)> renameReferralInTreeView;
    // The picker's Delete: makes the contact current ("0-0-" and its number)
    // and deletes it completely.
    std::function<void(const QString& referralKey)> setCurrentReferralID;
    std::function<void()> deleteReferralCompletely;
    // The picker's New: opens the contact editor for a new contact the way
    // the add-contact command does.
    std::function<void()> newContact;
};

RecordHost& recordHost();

// Small helpers that call an entry when it is filled.
namespace recordhost {
QString currentPatientID();
}
