// The record of each recipient's delivery of a document.
#include "delivery/DeliveryRecord.h"

#include <QSysInfo>

#include "AppInfo.h"
#include "Connection.h"
#include "Globals.h"
#include "SQLData.h"
#include "mainModule.h"
#include "modLogs.h"
#include "startup/cUser.h"

using platform::db::Connection;

namespace {
const char* const kTable = "DocumentDeliveries";

QString mediumOf(const QString& medium) { return medium.trimmed().isEmpty() ? QString("File") : medium.trimmed(); }
}  // namespace

QString DeliveryRecord::key(const QString& referralID, const QString& medium)
{
    return mediumOf(medium) + "|" + QString::number(referralID.toLongLong());
}

Connection* DeliveryRecord::connection() const { return appinfo::mainConnection(); }

bool DeliveryRecord::available()
{
    Connection* cn = connection();
    if (!cn || !cn->isOpen())
        return false;
    // Looked at once per window: the table does not come or go while it is open.
    if (mAvailable < 0)
        mAvailable = cn->hasTable(kTable) ? 1 : 0;
    return mAvailable == 1;
}

bool DeliveryRecord::served(const QString& documentID, QHash<QString, QString>* deliveries, QString* error)
{
    deliveries->clear();
    if (!available())
        return true;
    SQLData q;
    if (!q.SQL(connection(),
               "SELECT ReferralID, Media, DeliveryTime FROM DocumentDeliveries WHERE ReferenceID=? ORDER BY ID", 0, 0,
               {documentID}) ||
        q.State() != 1) {
        if (error)
            *error = connection()->lastError();
        return false;
    }
    for (; !q.Eof(); q.NextRow()) {
        const QString k = key(q.Data("ReferralID").toString(), q.Data("Media").toString());
        // The first delivery is the one said.
        if (!deliveries->contains(k))
            deliveries->insert(k, q.Data("DeliveryTime").toString());
    }
    return true;
}

bool DeliveryRecord::record(const QString& documentID, const QString& referralID, const QString& medium,
                            QString* error)
{
    if (!available()) {
        if (error)
            *error = "the database has no table DocumentDeliveries";
        return false;
    }
    Connection* cn = connection();
    const long id = lGetNextID(cn, kTable, false);
    if (id <= 0 ||
        !cn->execute("INSERT INTO DocumentDeliveries (ID,ReferenceID,ReferralID,Media,KZVUsername,Workstation,"
                     "DeliveryTime) VALUES (?,?,?,?,?,?,?)",
                     {qlonglong(id), documentID, referralID.toLongLong(), mediumOf(medium),
                      gCurrentUser ? gCurrentUser->Name() : QString(), QSysInfo::machineHostName(),
                      generalDateTime()})) {
        if (error)
            *error = cn->lastError();
        return false;
    }
    return true;
}
