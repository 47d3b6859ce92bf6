// The record of each recipient's delivery of a document.
#include "delivery/DeliveryRecord.h"

#include <QSysInfo>

#include "AppInfo.h"
#include "Connection.h"
#include "DeliveryKey.h"
#include "Globals.h"
#include "SQLData.h"
#include "Sessions.h"
#include "mainModule.h"
#include "modLogs.h"
#include "startup/cUser.h"

using platform::db::Connection;

namespace {
const char* const kTable = "DocumentDeliveries";

QString userName() { return gCurrentUser ? gCurrentUser->Name() : QString(); }

// The connection's own message comes first; the fallback serves when there is no connection or it
// reports nothing.
QString failure(Connection* cn, const QString& fallback = QString())
{
    const QString e = cn ? cn->lastError() : QString();
    return e.isEmpty() ? fallback : e;
}
}  // namespace

// Names an item within one document. The referral goes through a number, so "0012" and "12" give
// the same key, and empty or non-numeric text counts as 0.
QString DeliveryRecord::key(const QString& referralID, const QString& medium)
{
    return deliverykey::mediumName(medium) + "|" + QString::number(referralID.toLongLong());
}

Connection* DeliveryRecord::connection() const { return appinfo::mainConnection(); }

// Tells what the database can record: nothing without the table, finished deliveries with a plain
// one, and claims when the claim columns and the unique key are there. A closed connection gives
// None without being remembered, so a later call looks again.
DeliveryRecord::Kind DeliveryRecord::kind()
{
    Connection* cn = connection();
    if (!cn || !cn->isOpen())
        return Kind::None;
    // Looked at once per window: the table does not change while it is open.
    if (mKind < 0) {
        const QString t = cn->catalogTableName(kTable);
        bool keyed = false;
        // The unique index must cover DeliveryKey alone. claim() relies on it to let only one row
        // per item in; an index over further columns would admit a second.
        if (!t.isEmpty() && cn->hasColumn(t, "DeliveryState") && cn->hasColumn(t, "ClaimSession") &&
            cn->hasColumn(t, "ClaimTime"))
            for (const platform::db::IndexInfo& i : cn->indexes(t))
                keyed = keyed || (i.unique && i.columns.size() == 1 &&
                                  i.columns.first().compare("DeliveryKey", Qt::CaseInsensitive) == 0);
        mKind = int(t.isEmpty() ? Kind::None : keyed ? Kind::Claims : Kind::Deliveries);
    }
    return Kind(mKind);
}

// Collects the document's recorded items under key(). Without the table it succeeds with no rows;
// on a failed read it returns false, so that an unreadable record is not taken for an empty one.
// `rows` must not be null, `error` may be.
bool DeliveryRecord::served(const QString& documentID, QHash<QString, Row>* rows, QString* error)
{
    rows->clear();
    if (kind() == Kind::None)
        return true;
    const bool claims = kind() == Kind::Claims;
    SQLData q;
    // The claim columns are named only when kind() found them, since a query naming a missing
    // column fails. Ordering by ID decides which of two rows for one item is the first.
    if (!q.SQL(connection(),
               claims ? "SELECT ReferralID, Media, DeliveryTime, KZVUsername, Workstation, DeliveryState, "
                        "ClaimSession, ClaimTime FROM DocumentDeliveries WHERE ReferenceID=? ORDER BY ID"
                      : "SELECT ReferralID, Media, DeliveryTime, KZVUsername, Workstation FROM DocumentDeliveries "
                        "WHERE ReferenceID=? ORDER BY ID",
               0, 0, {documentID}) ||
        q.State() != 1) {
        if (error)
            *error = failure(connection(), "the record of deliveries cannot be read");
        return false;
    }
    for (; !q.Eof(); q.NextRow()) {
        const QString k = key(q.Data("ReferralID").toString(), q.Data("Media").toString());
        // The first row of an item is the one said: a second (kept from
        // before the key) is the same item delivered again.
        if (rows->contains(k))
            continue;
        Row r;
        // A row without a state, as in a table that has no such column, counts as delivered.
        r.state = claims ? q.Data("DeliveryState").toString() : QString();
        if (r.state.isEmpty())
            r.state = deliverykey::kDelivered;
        r.when = q.Data("DeliveryTime").toString();
        // A claim not yet finished has no delivery time, so the time of the claim stands in for
        // it.
        if (r.when.isEmpty() && claims)
            r.when = q.Data("ClaimTime").toString();
        r.user = q.Data("KZVUsername").toString();
        r.workstation = q.Data("Workstation").toString();
        r.session = claims ? q.Data("ClaimSession").toString() : QString();
        rows->insert(k, r);
    }
    return true;
}

// Reads the one row of an item by its unique key. True with *found false means that no such row
// exists, and *row is then left as it was; false means the read itself failed.
bool DeliveryRecord::readRow(const QString& itemKey, Row* row, bool* found, QString* error)
{
    SQLData q;
    if (!q.SQL(connection(),
               "SELECT DeliveryTime, KZVUsername, Workstation, DeliveryState, ClaimSession, ClaimTime "
               "FROM DocumentDeliveries WHERE DeliveryKey=?",
               0, 0, {itemKey}) ||
        q.State() != 1) {
        if (error)
            *error = failure(connection(), "the record of deliveries cannot be read");
        return false;
    }
    *found = !q.Eof();
    if (*found) {
        row->state = q.Data("DeliveryState").toString();
        if (row->state.isEmpty())
            row->state = deliverykey::kDelivered;
        row->when = q.Data("DeliveryTime").toString();
        if (row->when.isEmpty())
            row->when = q.Data("ClaimTime").toString();
        row->user = q.Data("KZVUsername").toString();
        row->workstation = q.Data("Workstation").toString();
        row->session = q.Data("ClaimSession").toString();
    }
    return true;
}

// Taken means the caller may deliver the item, Held that a row for it already exists and is copied
// to *held, Failed that neither could be established. A Held row may be a finished delivery or a
// claim still being sent; its state tells which.
DeliveryRecord::Claim DeliveryRecord::claim(const QString& documentID, const QString& referralID,
                                            const QString& medium, Row* held, QString* error)
{
    const Kind k = kind();
    if (k != Kind::Claims) {
        // Without the key only what went before is known: nothing is claimed.
        QHash<QString, Row> rows;
        if (!served(documentID, &rows, error))
            return Claim::Failed;
        // Taken here says only that no earlier delivery is recorded; the row is added by finish().
        const auto it = rows.constFind(key(referralID, medium));
        if (it == rows.cend())
            return Claim::Taken;
        *held = it.value();
        return Claim::Held;
    }
    Connection* cn = connection();
    const QString itemKey = deliverykey::itemKey(documentID, referralID, medium);
    // A second try only when the row's number was taken by another meanwhile.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The number is drawn anew on each try, as the one before may be the very reason nothing
        // was added.
        const long id = lGetNextID(cn, kTable, false);
        long added = 0;
        // One statement, committed on its own: of two workstations claiming
        // the item at once, the unique key lets one add its row; the other
        // adds nothing and reads who has it.
        if (id <= 0 ||
            !cn->execute("INSERT INTO DocumentDeliveries (ID,ReferenceID,ReferralID,Media,KZVUsername,Workstation,"
                         "DeliveryKey,DeliveryState,ClaimSession,ClaimTime) VALUES (?,?,?,?,?,?,?,?,?,?) "
                         "ON CONFLICT DO NOTHING",
                         {qlonglong(id), documentID, referralID.toLongLong(), deliverykey::mediumName(medium),
                          userName(), QSysInfo::machineHostName(), itemKey, QString(deliverykey::kSending),
                          platform::db::sessionName(), generalDateTime()},
                         &added)) {
            if (error)
                *error = failure(cn, "no number could be taken for the record's row");
            return Claim::Failed;
        }
        // ON CONFLICT DO NOTHING reports success with no row added, whether the ID or the
        // DeliveryKey clashed. Reading by the key tells them apart: if A and B claim one item, A
        // adds 1 row, B adds 0 and finds A's row, so B gets Held. If no row is found, the loop
        // tries again with a new number.
        if (added == 1)
            return Claim::Taken;
        bool found = false;
        if (!readRow(itemKey, held, &found, error))
            return Claim::Failed;
        if (found)
            return Claim::Held;
    }
    if (error)
        *error = "the record's row could not be added";
    return Claim::Failed;
}

// Moves a claim left in the sending state to this session. False with *error untouched means that
// the claim no longer stood as `left` describes it; a failed statement fills *error. Where no
// claims are kept there is nothing to move, and the answer is true.
bool DeliveryRecord::takeOver(const QString& documentID, const QString& referralID, const QString& medium,
                              const Row& left, QString* error)
{
    if (kind() != Kind::Claims)
        return true;
    Connection* cn = connection();
    long changed = 0;
    // Only the claim as it was shown is taken: one taken over by another
    // workstation meanwhile stays theirs.
    if (!cn->execute("UPDATE DocumentDeliveries SET KZVUsername=?, Workstation=?, ClaimSession=?, ClaimTime=? "
                     "WHERE DeliveryKey=? AND DeliveryState=? AND Coalesce(ClaimSession,'')=? "
                     "AND Coalesce(ClaimTime,'')=?",
                     {userName(), QSysInfo::machineHostName(), platform::db::sessionName(), generalDateTime(),
                      deliverykey::itemKey(documentID, referralID, medium), QString(deliverykey::kSending),
                      left.session, left.when},
                     &changed)) {
        if (error)
            *error = failure(cn);
        return false;
    }
    return changed == 1;
}

// Records the outcome of an item. With claims it completes the row that claim() or takeOver() put
// in this session's name, so one of them must have succeeded before; in a plain table it adds the
// row now, and `state` is not stored because that table is not known to have a column for it.
bool DeliveryRecord::finish(const QString& documentID, const QString& referralID, const QString& medium,
                            const QString& state, QString* error)
{
    Connection* cn = connection();
    switch (kind()) {
    case Kind::None:
        if (error)
            *error = "the database has no table DocumentDeliveries";
        return false;
    case Kind::Deliveries: {
        const long id = lGetNextID(cn, kTable, false);
        if (id > 0 &&
            cn->execute("INSERT INTO DocumentDeliveries (ID,ReferenceID,ReferralID,Media,KZVUsername,Workstation,"
                        "DeliveryTime) VALUES (?,?,?,?,?,?,?)",
                        {qlonglong(id), documentID, referralID.toLongLong(), deliverykey::mediumName(medium),
                         userName(), QSysInfo::machineHostName(), generalDateTime()}))
            return true;
        break;
    }
    case Kind::Claims: {
        long changed = 0;
        // Matching the session keeps a claim that another session has taken over from being
        // overwritten. The count must be 1, since an UPDATE that matches no row still succeeds.
        if (cn->execute("UPDATE DocumentDeliveries SET DeliveryState=?, DeliveryTime=? WHERE DeliveryKey=? AND "
                        "ClaimSession=?",
                        {state, generalDateTime(), deliverykey::itemKey(documentID, referralID, medium),
                         platform::db::sessionName()},
                        &changed) &&
            changed == 1)
            return true;
        // With no database message, the statement ran but found no row of this session.
        if (error && cn->lastError().isEmpty())
            *error = "this session's claim of the item is no longer in the record";
        break;
    }
    }
    // A text already in *error is kept, so the caller should pass an empty string to get the
    // database's message.
    if (error && error->isEmpty())
        *error = failure(cn);
    return false;
}

// Removes this session's claim so that the item can be claimed again. Only a row still in the
// sending state goes, which keeps the record of a finished delivery. Finding no row to delete also
// counts as success.
bool DeliveryRecord::giveBack(const QString& documentID, const QString& referralID, const QString& medium,
                              QString* error)
{
    if (kind() != Kind::Claims)
        return true;
    Connection* cn = connection();
    if (cn->execute("DELETE FROM DocumentDeliveries WHERE DeliveryKey=? AND ClaimSession=? AND DeliveryState=?",
                    {deliverykey::itemKey(documentID, referralID, medium), platform::db::sessionName(),
                     QString(deliverykey::kSending)}))
        return true;
    if (error)
        *error = failure(cn);
    return false;
}

// Tells whether the session that holds a claim is still connected, as opposed to one that ended
// and left its claim behind. A row without a session, or with this session's own name, gives
// false.
bool DeliveryRecord::claimedByAnotherSession(const Row& row)
{
    if (row.session.isEmpty() || row.session == platform::db::sessionName())
        return false;
    Connection* cn = connection();
    QStringList others;
    QString why;
    // When the sessions cannot be read, the claim counts as held by a live session, so that an
    // unknown state is not mistaken for an abandoned claim.
    if (!cn || !platform::db::otherSessions(*cn, &others, &why)) {
        vErrorLog("DeliveryRecord: the sessions of the database could not be read: " + why);
        return true;
    }
    // Listed as "user (program on host #process)", with the client's address on a server.
    const QString named = "(" + row.session + ")";
    // The parentheses make the whole name count: "(b #1)" is not the end of "user (ab #1)", though
    // "b #1)" would be.
    for (const QString& s : others)
        if (s.endsWith(named))
            return true;
    return false;
}
