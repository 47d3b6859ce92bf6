#pragma once
// The record of each recipient's delivery of a document: one row of the
// table DocumentDeliveries per item (its document, its contact, 0 for the
// practice's file copy, and its medium) under the item's unique key. The row
// is written before the item goes, in a statement only one workstation can
// win (the claim), and says then who is delivering it; once the item went it
// says when. So no recipient receives a letter twice, from this window, a
// later one or another workstation, even when two run the batch together.
#include <QHash>
#include <QString>

namespace platform::db {
class Connection;
}

class DeliveryRecord {
public:
    // The media as the tree's keys name them; the file copy is "File".
    static QString key(const QString& referralID, const QString& medium);

    // What the database keeps: nothing (a database made before the table),
    // the deliveries only (made before the key; no claim keeps two
    // workstations from sending one item together), or claims under the key.
    enum class Kind { None, Deliveries, Claims };
    Kind kind();
    // Whether each item is kept to one delivery, whoever sends it.
    bool keepsOnce() { return kind() == Kind::Claims; }

    // An item's row: who claimed it and how far it went.
    struct Row {
        QString state;  // deliverykey::kSending, kDelivered or kHandedOver
        QString when;   // when it went ("M/d/yyyy h:mm:ss AP"), or when it was claimed
        QString workstation;
        QString user;
        QString session;
    };
    // The rows of the document's items, by key(); the first of an item counts.
    // False (with `error`) when they cannot be read.
    bool served(const QString& documentID, QHash<QString, Row>* rows, QString* error = nullptr);

    enum class Claim {
        Taken,  // this session sends the item
        Held,   // another row has it (in *held): delivered, or claimed by someone
        Failed  // the record could not be written or read (in *error)
    };
    // Claims the item for this session.
    Claim claim(const QString& documentID, const QString& referralID, const QString& medium, Row* held,
                QString* error = nullptr);
    // A claim its session left unfinished, taken over at the user's word:
    // true when this session won it (another may have taken it meanwhile).
    bool takeOver(const QString& documentID, const QString& referralID, const QString& medium, const Row& left,
                  QString* error = nullptr);
    // The item went (kDelivered), or a fax was left to the fax server (kHandedOver).
    bool finish(const QString& documentID, const QString& referralID, const QString& medium, const QString& state,
                QString* error = nullptr);
    // The item did not go: its claim given back, so that a later run sends it.
    bool giveBack(const QString& documentID, const QString& referralID, const QString& medium,
                  QString* error = nullptr);
    // Whether the session that claimed a row is another one that still runs
    // (a claim of a session that ended, or of this one, is no longer worked
    // on). What cannot be read counts as running: nothing is sent on a guess.
    bool claimedByAnotherSession(const Row& row);

private:
    platform::db::Connection* connection() const;
    bool readRow(const QString& itemKey, Row* row, bool* found, QString* error);
    int mKind = -1;  // not yet looked at
};
