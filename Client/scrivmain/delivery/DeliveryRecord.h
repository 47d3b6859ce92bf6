#pragma once
// The record of each recipient's delivery of a document: one row of the
// table DocumentDeliveries per item that went out (its document, its
// contact, 0 for the practice's file copy, and its medium), written as the
// item goes and read before the next one of the same document goes, so that
// no recipient receives a letter twice, from this window, a later one or
// another workstation.
#include <QHash>
#include <QString>

namespace platform::db {
class Connection;
}

class DeliveryRecord {
public:
    // The media as the tree's keys name them; the file copy is "File".
    static QString key(const QString& referralID, const QString& medium);

    // Whether the database has the table (a database made before it was
    // added lacks it until the optional update of the setup wizard).
    bool available();
    // The earlier deliveries of the document: key() to the time each went,
    // as "M/d/yyyy h:mm:ss AP". False (with `error`) when it cannot be read.
    bool served(const QString& documentID, QHash<QString, QString>* deliveries, QString* error = nullptr);
    // Records an item that has gone out.
    bool record(const QString& documentID, const QString& referralID, const QString& medium,
                QString* error = nullptr);

private:
    platform::db::Connection* connection() const;
    int mAvailable = -1;  // not yet looked at
};
