/*
 * Keeps the server side of one client session: its name and password, its slot in the user table
 * shared through modTrack, and its own database connection. A session first gets its name through
 * letUser, which refuses a name another object holds. logOnUser then takes a slot, clientOK renews
 * its ping time, and logOffUser or release gives it back, while the constructor of each new object
 * sweeps out slots whose pings stopped. Database calls go through openAccount, which needs a
 * log-on and reuses one connection until the name, password or path changes. resumeSession ends
 * the earlier object of a reconnecting peer and then runs through the same steps.
 */
#include "KZVUserObject.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include "AccountStore.h"
#include "ChangeRights.h"
#include "Connection.h"
#include "OutsideConnection.h"
#include "PatientTableCodec.h"
#include "RecordSupport.h"
#include "Recordset.h"
#include "modTrack.h"
#include "settings.h"

namespace {
const QString kDualLogOn = QStringLiteral("The username under which you are trying to log on is already in use.");
// openAccount also compares this text with the connection's last error, so the wording decides how
// a failed open is reported and must stay equal to what the connection yields.
const QString kBadAccount = QStringLiteral("Not a valid account name or password.");
const QString kNoPatientTable = QStringLiteral("No patient table is configured.");

// The list holds plain pointers and owns nothing: the constructor adds an object and the
// destructor takes it out. As a function-local static it is built at the first call.
QList<KZVUserObject*>& registry()
{
    static QList<KZVUserObject*> objects;
    return objects;
}

QString newToken()
{
    // Four 32-bit words give 128 random bits, written as 32 hex digits. They come from the system
    // generator because resumeSession accepts the token as proof of the earlier session.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex();
}

// THE_DATABASE of the service user's own store, else the machine's.
QString sharedDatabasePath() { return platform::settings::workstationDatabase(); }

// KZV1.MDW lies in the installation folder, above the Database folder.
QString workgroupPathFor(const QString& databasePath)
{
    // For /app/Database/data.mdb the directory is /app/Database, one step up is /app, and the
    // result is /app/KZV1.MDW.
    QDir dir = QFileInfo(databasePath).absoluteDir();
    dir.cdUp();
    return dir.filePath("KZV1.MDW");
}

// Key/value rows are read and written in these two tables only.
QString keyValueTable(platform::db::Connection& cn, const QString& tableName)
{
    // The name ends up inside SQL text, where it cannot be bound as a parameter, so it must match
    // one of the two names and then be replaced by the catalog's spelling. Callers take an empty
    // result as a refusal.
    if (tableName.compare("UserDB", Qt::CaseInsensitive) != 0 &&
        tableName.compare("ProgUtils", Qt::CaseInsensitive) != 0)
        return QString();
    return cn.catalogTableName(tableName);
}

// Anything but the word itself counts as false, including an empty value and the NO_VALUE_FOUND
// that returnValue gives for a missing row.
bool isTrue(const QString& v) { return v.compare("True", Qt::CaseInsensitive) == 0; }
}  // namespace

KZVUserObject::KZVUserObject(const QString& peerIdentity, QObject* parent)
    : KZVUserObjectSource(parent), mPeerIdentity(peerIdentity)
{
    registry().append(this);
    mSessionToken = newToken();
    mLastPing = QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    mLoggingOn = true;
    // The sweep runs before the names are read below, so that users it drops no longer appear in
    // this object's first list.
    setNumConnections(checkAllUsersPingTimes());
    mLogPingEnabled = true;
    setMyUsers(getAllUsers());
}

KZVUserObject::~KZVUserObject()
{
    release();
    registry().removeAll(this);
}

const QList<KZVUserObject*>& KZVUserObject::liveObjects() { return registry(); }

void KZVUserObject::release()
{
    // An object can be released by resumeSession and again by its destructor, so the second call
    // must do nothing.
    if (mReleased)
        return;
    if (mLoggedOn)
        logOffUser();
    // Whatever the name has become, the slots this object took are its own.
    modTrack::freeSlotsOf(this);
    closeAccount();
    mReleased = true;
}

// --- property writes -------------------------------------------------------

void KZVUserObject::setNumConnections(int v)
{
    if (v == mNumConnections)
        return;
    mNumConnections = v;
    emit numConnectionsChanged(v);
}

void KZVUserObject::setMyErrorMessage(const QString& v)
{
    // An equal text emits no change signal. A repeated refusal still reaches the client, because
    // refuseName emits SystemError separately.
    if (v == mMyErrorMessage)
        return;
    mMyErrorMessage = v;
    emit myErrorMessageChanged(v);
}

void KZVUserObject::setMyUsers(const QString& v)
{
    // The text and the list are compared separately, so either signal can come without the other.
    if (v != mMyUsers) {
        mMyUsers = v;
        emit myUsersChanged(v);
    }
    // The same names as a list, read from the table so that a name with a
    // blank stays one entry.
    const QStringList list = modTrack::takenNames();
    if (list != mUserList) {
        mUserList = list;
        emit userListChanged(list);
    }
}

void KZVUserObject::setUserName(const QString& v)
{
    if (v == mUser)
        return;
    // An open connection belongs to the old name and its rights. Closing it makes the next
    // openAccount log on under the new one.
    closeAccount();
    mUser = v;
    emit UserChanged(v);
}

void KZVUserObject::setLastPing(const QDateTime& v)
{
    mLastPing = v;
    emit lastPingChanged(v);
}

bool KZVUserObject::letNumConnections(int value)
{
    setNumConnections(value);
    return true;
}
bool KZVUserObject::letMyErrorMessage(QString value)
{
    setMyErrorMessage(value);
    return true;
}

bool KZVUserObject::letLogPingEnabled(bool value)
{
    if (value != mLogPingEnabled) {
        mLogPingEnabled = value;
        emit logPingEnabledChanged(value);
    }
    return true;
}

bool KZVUserObject::letLoggingOn(bool value)
{
    // This switch governs the log-on, log-off and dual log-on lines of the user log. reportError
    // writes to the error log regardless of it.
    if (value != mLoggingOn) {
        mLoggingOn = value;
        emit loggingOnChanged(value);
    }
    return true;
}

bool KZVUserObject::letMyUsers(QString value)
{
    // This changes the text alone and leaves mUserList as it is. The next setMyUsers writes over
    // it.
    if (value != mMyUsers) {
        mMyUsers = value;
        emit myUsersChanged(value);
    }
    return true;
}

bool KZVUserObject::letPassword(QString value)
{
    if (value != mPassword)
        closeAccount();
    mPassword = value;
    return true;
}

bool KZVUserObject::letUser(QString value)
{
    // The live table decides, not this object's last reading of it: a name
    // that any other object holds is in use somewhere in the practice.
    if (modTrack::nameHeldByOther(value, this)) {
        refuseName(value);
        return false;
    }
    setUserName(value);
    return true;
}

void KZVUserObject::refuseName(const QString& name)
{
    // Clearing the name also closes the account connection, and resumeSession recognises the
    // refusal by the changed name. The message is stored before the signal below because the
    // signal carries it.
    setUserName(QString());
    setMyErrorMessage(kDualLogOn);
    if (mLoggingOn)
        modTrack::vWriteUserLog(modTrack::stamp() + " User " + name + " attempted dual log on.");
    emit SystemError(mMyErrorMessage);
}

void KZVUserObject::reportError(const QString& where, const QString& description)
{
    modTrack::vWriteErrLog(modTrack::stamp() + " Error in " + where + ": 0 " + description);
    emit SystemError(description);
}

// --- the slot table ----------------------------------------------------------

int KZVUserObject::checkAllUsersPingTimes()
{
    // One reading of the clock serves the whole sweep, so the slots are measured against the same
    // moment.
    const QDateTime now = modTrack::now();
    int count = 0;
    QStringList stale;
    for (const modTrack::UserSlot& s : modTrack::userSlots()) {
        if (s.name.isEmpty() || s.name == modTrack::kFreeName)
            continue;
        // With five named slots, two of them stale, this call returns 5; if nothing else changes,
        // the next one returns 3.
        ++count;
        // Three boundaries still keep a slot and the fourth makes it stale. The names are only
        // collected here and removed after the loop, so the table does not change while it is
        // being walked.
        if (modTrack::minuteBoundaries(s.lastPing, now) > 3)
            stale << s.name;
    }
    QString remaining;
    for (const QString& name : stale)
        remaining = modTrack::removUsr(name);
    // Each removal overwrites the text, so the one left is from the last. With nothing stale it is
    // empty and must not replace the current list.
    if (!stale.isEmpty())
        setMyUsers(remaining);
    // The count still includes the users just dropped.
    modTrack::connectionCounter() = count;
    return count;
}

QString KZVUserObject::getAllUsers() { return modTrack::getUsers(); }

bool KZVUserObject::logOnUser()
{
    // A released object cannot log on again, since release would do nothing for it a second time
    // and its new slot would stay taken.
    if (mUser.isEmpty() || mReleased)
        return false;
    // The name may have been taken since it was given to this object.
    if (modTrack::nameHeldByOther(mUser, this)) {
        refuseName(mUser);
        return false;
    }
    if (mLoggingOn)
        modTrack::vWriteUserLog(modTrack::stamp() + " User " + mUser + " logged on");
    const int mine = modTrack::slotOf(this);
    if (mine >= 0) {
        // A second log-on keeps the object's one slot.
        modTrack::UserSlot& s = modTrack::userSlots()[mine];
        s.name = mUser;
        s.lastPing = modTrack::now();
    } else {
        // The counter is a reference to the shared count. It rises only when a new slot is taken,
        // as an object that already has one is counted.
        ++modTrack::connectionCounter();
        modTrack::takeSlot(mUser, this);
    }
    mLoggedOn = true;
    setNumConnections(modTrack::connectionCounter());
    setMyUsers(getAllUsers());
    emit SystemUserChange("logon");
    return true;
}

bool KZVUserObject::logOffUser()
{
    // The copy keeps the name for the log line, even if a receiver of the signals emitted below
    // changes mUser.
    const QString name = mUser;
    if (name.isEmpty() || !mLoggedOn)
        return false;
    modTrack::freeSlotsOf(this);
    setMyUsers(modTrack::getUsers());
    closeAccount();
    int& counter = modTrack::connectionCounter();
    // The sweep overwrites the shared counter, so a user it dropped may log off after being taken
    // out of the count. The floor then keeps 0 at 0 instead of -1.
    counter = qMax(0, counter - 1);
    setNumConnections(counter);
    mLoggedOn = false;
    if (mLoggingOn)
        modTrack::vWriteUserLog(modTrack::stamp() + " User " + name + " logged off");
    emit SystemUserChange("logoff");
    return true;
}

bool KZVUserObject::removeUser()
{
    if (mUser.isEmpty())
        return false;
    // This frees the slots without logging off: mLoggedOn, the shared counter and the connection
    // stay untouched. A second call finds nothing to free and returns false.
    const int freed = modTrack::freeSlotsOf(this);
    setMyUsers(modTrack::getUsers());
    return freed > 0;
}

bool KZVUserObject::clientOK(bool Response)
{
    Q_UNUSED(Response)
    const QDateTime now = modTrack::now();
    setLastPing(now);
    // The sweep reads the time in the slot table, not mLastPing, so this call is what keeps the
    // user from being dropped.
    modTrack::setLastPingTimeOf(this, now);
    if (mLogPingEnabled)
        modTrack::vWriteUserLog(modTrack::stamp() + " User " + mUser + " OK");
    emit serverOK(true);
    return true;
}

QString KZVUserObject::SayOK() { return QStringLiteral("OK"); }

QString KZVUserObject::ServerDirectory()
{
    const QString dir = modTrack::szCurrentDirectory();
    return dir.isEmpty() ? QStringLiteral("UNKNOWN") : dir;
}

// --- the database members ---------------------------------------------------

platform::db::Connection* KZVUserObject::openAccount(bool quiet)
{
    // The quiet flag silences only this signal; a failed open further down is still reported.
    if (!mLoggedOn || mUser.isEmpty()) {
        if (!quiet)
            emit SystemError(kBadAccount);
        return nullptr;
    }
    const QString path = sharedDatabasePath();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        closeAccount();
        return nullptr;
    }
    // Comparing the path is enough, because the setters of name and password close the connection
    // when either changes. The pointer is lent: mAccount owns it, and closeAccount ends its life.
    if (mAccount && mAccount->isOpen() && mAccountPath == path)
        return mAccount.get();
    closeAccount();
    auto cn = std::make_unique<platform::db::Connection>();
    // The object's own account opens the database, so that its rights apply.
    if (!cn->open(path, workgroupPathFor(path), mUser, mPassword)) {
        // A wrong name or password is only signalled to the client, while other failures are
        // written to the error log too.
        if (cn->lastError() == kBadAccount)
            emit SystemError(kBadAccount);
        else
            reportError("KZV.getPatientTable", "Error: " + cn->lastError());
        return nullptr;
    }
    // Held to the account's permissions as the main program holds it.
    records::applyAccountRights(cn.get(), mUser);
    // The connection is stored only once it is open and its rights are applied, so a failed
    // attempt leaves no half-prepared one for reuse.
    mAccount = std::move(cn);
    mAccountPath = path;
    return mAccount.get();
}

void KZVUserObject::closeAccount()
{
    mAccount.reset();
    mAccountPath.clear();
}

QString KZVUserObject::returnValue(platform::db::Connection& cn, const QString& tableName, const QString& keyName)
{
    // Callers can meet three outcomes: an empty string for a refused table, NO_VALUE_FOUND for a
    // failed query or a missing row, and otherwise the text of the first row.
    const QString table = keyValueTable(cn, tableName);
    if (table.isEmpty()) {
        reportError("KZV.returnValue", "The table " + tableName + " cannot be read here.");
        return QString();
    }
    platform::db::Recordset rs;
    QString error;
    if (!rs.open(cn, "SELECT [Value] FROM [" + table + "] WHERE [Key] = ?", {keyName},
                 platform::db::Recordset::ForwardOnly, &error)) {
        reportError("KZV.returnValue", error);
        return QStringLiteral("NO_VALUE_FOUND");
    }
    if (rs.eof())
        return QStringLiteral("NO_VALUE_FOUND");
    return rs.value(0).toString();
}

PatientTable KZVUserObject::getPatientTable()
{
    PatientTable none;
    platform::db::Connection* cn = openAccount(false);
    if (!cn)
        return none;

    QString table;
    std::shared_ptr<platform::db::Connection> source;
    // The flags are tried in order. NEW_DB_ONLY wins over the others; without it,
    // CONNECT_TO_OUTSIDE_DB leads to the outside source; without both, IMPORT_TO_KZV selects
    // Patients. If none is True, the name stays empty and the check below reports that no table is
    // configured.
    if (isTrue(returnValue(*cn, "ProgUtils", "NEW_DB_ONLY"))) {
        table = "Patients";
    } else if (!isTrue(returnValue(*cn, "ProgUtils", "CONNECT_TO_OUTSIDE_DB"))) {
        if (isTrue(returnValue(*cn, "ProgUtils", "IMPORT_TO_KZV")))
            table = "Patients";
    } else {
        table = returnValue(*cn, "ProgUtils", "EXTERNAL_DB_TABLENAME");
        // The outside source is named by the administrator's machine
        // settings, never by a text that any account may write into a table.
        QString text, password, error;
        platform::settings::machineGet("Scrivana", "EXTERNAL_DB_CONNSTR", text);
        platform::settings::machineGet("Scrivana", "EXTERNAL_DB_PASSWORD", password);
        if (text.isEmpty()) {
            reportError("KZV.getPatientTable", "Error: No outside patient source is configured on the server.");
            return none;
        }
        // A file source must lie inside the installation that holds the database.
        // (A server installation keeps its link files in the same folders.)
        const QString root = QDir::cleanPath(QFileInfo(cn->databasePath()).absolutePath() + "/..");
        // For a database at /app/Database/data.mdb the root passed here is /app. The shared
        // pointer keeps the outside connection alive until the rows have been read.
        source = openOutsideConnection(text, password, root, &error);
        if (!source) {
            reportError("KZV.getPatientTable", "Error: " + error);
            return none;
        }
    }
    if (table.isEmpty() || table == "NO_VALUE_FOUND") {
        emit SystemError(kNoPatientTable);
        return none;
    }
    // From here on, both sources are read by the same code; without an outside source the
    // account's own connection serves.
    platform::db::Connection& reader = source ? *source : *cn;
    // The name comes from a table: only a table the catalog knows is read.
    const QString actual = reader.catalogTableName(table);
    if (actual.isEmpty()) {
        reportError("KZV.getPatientTable", "Error: The patient table " + table + " does not exist.");
        return none;
    }
    platform::db::Recordset rs;
    QString error;
    if (!rs.open(reader, "SELECT * FROM " + reader.quoteIdentifier(actual), {}, platform::db::Recordset::ForwardOnly,
                 &error)) {
        reportError("KZV.getPatientTable", "Error: " + error);
        return none;
    }
    QStringList columns;
    for (int i = 0; i < rs.fieldCount(); ++i)
        columns << rs.fieldName(i);
    patienttable::Writer cells;
    const int n = columns.size();
    int count = 0;
    while (!rs.eof()) {
        // Cells are added row by row without separators, so the column count is needed to find
        // them again. With 3 columns, the cell at row 1, column 2, both counted from 0, is number
        // 1 * 3 + 2 = 5.
        for (int i = 0; i < n; ++i)
            cells.add(rs.value(i));
        ++count;
        rs.moveNext();
    }
    // A table without rows still returns its column names, with a count of 0.
    return PatientTable(columns, count, cells.take());
}

bool KZVUserObject::setValue(QString tableName, QString keyName, QString keyValue)
{
    // Checking here makes the call fail silently; openAccount would emit the bad account message
    // for the same state.
    if (!mLoggedOn)
        return false;
    platform::db::Connection* cn = openAccount(false);
    if (!cn)
        return false;
    const QString table = keyValueTable(*cn, tableName);
    if (table.isEmpty()) {
        reportError("main.setValue", "The table " + tableName + " cannot be written here.");
        return false;
    }
    // The row's rule, as the server holds it: an account's own settings are
    // its own, the few values of ProgUtils an account's work keeps need
    // Write, every other row is the administrators'.
    QStringList accounts;
    // Without a store the list stays empty, and the rule below is decided without known account
    // names.
    if (const auto store = platform::db::AccountStore::forConnection(*cn))
        accounts = store->accounts();
    switch (platform::db::keyRowNeed(table, keyName, mUser, accounts)) {
    case platform::db::KeyRowFree:
        break;
    case platform::db::KeyRowWrite:
        if (!cn->mayChange(platform::db::RightToWrite)) {
            reportError("main.setValue", platform::db::changeRefusalText(platform::db::RightToWrite));
            return false;
        }
        break;
    // Whatever is neither free nor a Write case falls here, so a further kind of row would be held
    // to the strictest rule.
    default:
        if (!cn->isMemberOf(mUser, "Admins")) {
            reportError("main.setValue", table.compare("ProgUtils", Qt::CaseInsensitive) == 0
                                             ? QString("Only members of Admins may write ProgUtils.")
                                             : QString("Only members of Admins may write the settings of another "
                                                       "account."));
            return false;
        }
    }
    // The row count tells whether the key exists: 1 means the value was replaced, 0 leads to the
    // insert. A failed update skips the insert and is reported. Parameters bind by position, which
    // is why value and key change places between the two statements.
    long affected = 0;
    bool ok = cn->execute("UPDATE [" + table + "] SET [Value] = ? WHERE [Key] = ?", {keyValue, keyName}, &affected);
    if (ok && affected == 0)
        ok = cn->execute("INSERT INTO [" + table + "] ([Key], [Value]) VALUES (?, ?)", {keyName, keyValue});
    if (!ok) {
        reportError("main.setValue", cn->lastError());
        return false;
    }
    return true;
}

// --- reconnection -------------------------------------------------------------

bool KZVUserObject::resumeSession(QString previousToken, QString user, QString password, bool logOn, bool loggingOn,
                                  bool logPingEnabled)
{
    // The previous object of the same peer goes first, so that a lost
    // connection never makes a dual log-on of its own user.
    if (!previousToken.isEmpty()) {
        for (KZVUserObject* other : registry()) {
            // The token alone is not enough; the peer identity must match as well, so a token
            // presented by a different peer ends no session.
            if (other != this && other->mSessionToken == previousToken && other->mPeerIdentity == mPeerIdentity) {
                other->release();
                if (other->mCloser)
                    other->mCloser();
                // Leaving at once also matters because mCloser may destroy the other object, whose
                // destructor changes the list this loop walks.
                break;
            }
        }
    }
    // The log switches come first because a refusal in letUser already consults mLoggingOn.
    letLoggingOn(loggingOn);
    letLogPingEnabled(logPingEnabled);
    letPassword(password);
    letUser(user);
    // A refused name has been cleared by refuseName, so the difference shows here and no log-on is
    // tried.
    if (mUser != user)
        return false;
    // Without logOn the session gets its name and password back but no slot, and database calls
    // stay closed until logOnUser succeeds.
    return logOn ? logOnUser() : true;
}
