/*
 * Builds a practice database, either a file with a workgroup beside it or a PostgreSQL database,
 * and fills it from a table definition and a resource database. Callers first set the paths,
 * options and field lists. GenerateDB then makes the database, creates each defined table and
 * copies its resource rows, replaces the patient field definitions, adds the columns these call
 * for, and stores the settings. The steps share the connections mResource and mTarget and the
 * collections mFinalFields and mCurrentFields, so their order matters. Failures travel up in a
 * Failure or go out through SystemException. Work on a server practice uses the account held in
 * mVisit.
 */
#include "CKZVDBUpdate.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>

#include "AccountStore.h"
#include "DefinitionFile.h"
#include "OutsideConnection.h"
#include "Recordset.h"
#include "ServerRoles.h"
#include "Workgroup.h"
#include "settings.h"
#include "ui.h"

using platform::db::Backend;
using platform::db::ColumnSpec;
using platform::db::Connection;


namespace {
// The provider's general failure number, which the reports carry for database errors.
constexpr long kDbError = -2147467259;
// "Object variable or With block variable not set": a collection the host never gave.
constexpr long kNoObject = 91;
const char kNoObjectText[] = "Object variable or With block variable not set";
// The built-in password of the administrative account, kept as the default of a setting.
const char kDefaultAdminPassword[] = "KVT7390";

QString num(long n) { return QString::number(n); }

// A plain scan that ignores case, so a table name from the definition matches the included list
// however either one spells it.
bool containsNoCase(const QStringList& list, const QString& name)
{
    for (const QString& s : list)
        if (s.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Lets a host window repaint during long work on its own thread.
void pumpEvents()
{
    // Without an application object there is no event loop to serve. With one, pending events run
    // here, so a slot of the host can be called between two tables of a running job.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}
}  // namespace

CKZVDBUpdate::CKZVDBUpdate(QObject* parent) : QObject(parent) {}

CKZVDBUpdate::~CKZVDBUpdate()
{
    // The administrative role leaves the practice it joined for this object's
    // jobs (a job that must know the outcome calls leaveServerPractice first).
    QString why;
    // A destructor has no return value, so a failed leave can only be told by signal. The QObject
    // base still stands at this point, so connected slots receive it.
    if (mVisit && !mVisit->leave(&why))
        emit SystemException(why);
}

// For these four counts -1 means that the collection was never made, while 0 means that it exists
// and is empty. getListItems moves them from -1 to 0 or more.
short CKZVDBUpdate::FinalFieldCount() const { return mFinalFields ? short(mFinalFields->size()) : -1; }
short CKZVDBUpdate::MandatoryCount() const { return mMandatoryFields ? short(mMandatoryFields->size()) : -1; }
short CKZVDBUpdate::OtherCount() const { return mOtherFields ? short(mOtherFields->size()) : -1; }
short CKZVDBUpdate::SuggestedCount() const { return mSuggestedFields ? short(mSuggestedFields->size()) : -1; }

// The account name comes from the caller, else from the machine setting, else it is "Admin". An
// empty setting counts as missing here, unlike the empty password in adminPassword.
QString CKZVDBUpdate::adminUser() const
{
    if (mAdminUserSet)
        return mAdminUser;
    QString v;
    if (platform::settings::machineGet("Scrivana", "AdminUser", v) && !v.isEmpty())
        return v;
    return QStringLiteral("Admin");
}

// Follows the same order as adminUser, but a stored empty password is returned as it is. Only a
// setting that is absent gives way to the default.
QString CKZVDBUpdate::adminPassword() const
{
    if (mAdminPasswordSet)
        return mAdminPassword;
    QString v;
    if (platform::settings::machineGet("Scrivana", "AdminPassword", v))
        return v;
    return QString::fromLatin1(kDefaultAdminPassword);
}

QString CKZVDBUpdate::jobUser() const { return mVisit && mVisit->joined() ? mVisit->user() : adminUser(); }

// Tests the same condition as jobUser, so that name and password belong to the same account.
// Change the two together.
QString CKZVDBUpdate::jobPassword() const
{
    return mVisit && mVisit->joined() ? mVisit->password() : adminPassword();
}

// Ends the visit and tells the caller whether that worked. Having no visit counts as success.
bool CKZVDBUpdate::leaveServerPractice(QString* error)
{
    QString why;
    const bool left = !mVisit || mVisit->leave(&why);
    // The visit is dropped even when leaving failed, so neither a second call nor the destructor
    // tries it again. The failure is reported this one time, by signal and through error.
    mVisit.reset();
    mVisitedDatabase.clear();
    if (!left) {
        emit SystemException(why);
        if (error)
            *error = why;
    }
    return left;
}

bool CKZVDBUpdate::logOnToServerPractice(const QString& database, QString* error)
{
    if (!platform::db::isLinkFile(database))
        return true;
    auto failed = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    platform::db::ServerLink link;
    if (!platform::db::readLinkFile(database, link))
        return failed("The server link file " + database + " cannot be read.");
    const QString role = adminUser();
    const QString where = link.host + ":" + QString::number(link.port);
    // The password the settings hold (an empty one leaves it to the password
    // file); without one, the password file first, then the setting's default.
    QStringList tries;
    // Just one source fills the list. With no caller password and no setting it holds two entries,
    // the empty one and then the default; otherwise it holds a single one.
    QString stored;
    if (mAdminPasswordSet)
        tries << mAdminPassword;
    else if (platform::settings::machineGet("Scrivana", "AdminPassword", stored))
        tries << stored;
    else
        tries << QString() << QString::fromLatin1(kDefaultAdminPassword);
    // Any failure but a refusal (a database the server lacks, or the role may
    // not open, a server out of reach) is no question of the password: the
    // job's own log-ons meet it and say it in their words.
    Connection cn;
    cn.setPinnedPath(true);
    QString reason;
    // The practice's data work goes through a stand-in of the practice's
    // Admins group, made for the jobs of this object.
    const auto loggedOn = [&](const QString& password) {
        // Done on both ways into this helper, for a password that opened the connection and for
        // one whose attempt failed for another reason than refusal.
        setAdminPassword(password);
        if (!cn.isOpen())
            return true;
        // The stand-in of the practice visited already serves again.
        if (mVisit && mVisit->joined() && mVisitedDatabase == link.database)
            return true;
        // The new visit is built in a local variable, so a failed enter leaves mVisit and
        // mVisitedDatabase as they were.
        auto visit = std::make_unique<serverroles::PracticeVisit>();
        QString why;
        if (!visit->enter(cn, password, &why))
            return failed("The role \"" + role + "\" cannot make the stand-in of its jobs on " + link.database +
                          ": " + why);
        if (visit->joined()) {
            // The earlier visit is left only after the new one has joined. Its failure is returned
            // after both members are replaced, so they describe the new practice even when this
            // returns false.
            const bool left = !mVisit || mVisit->leave(&why);
            mVisit = std::move(visit);
            mVisitedDatabase = link.database;
            if (!left)
                return failed(why);
        }
        return true;
    };
    for (const QString& password : tries) {
        // Only a refusal moves on to the next password. If the empty entry is refused, the default
        // is tried; if the server cannot be reached, the loop ends at the first entry.
        if (cn.openServer(link, role, password) || !cn.logOnRefused())
            return loggedOn(password);
        // Each refusal overwrites the one before, so the prompt and the final message quote the
        // latest reason.
        reason = cn.refusalReason();
    }
    // An account and password the caller gave (a program's job run as the
    // session's own account) are no setting: their refusal is the log-on's,
    // said once, with no question for another password.
    const bool callerGave = mAdminUserSet && mAdminPasswordSet;
    PasswordPrompt ask = callerGave ? PasswordPrompt() : mPasswordPrompt;
    // The built-in box is a widget and needs a QApplication. A program with only a core
    // application is asked through mPasswordPrompt, or not at all if that is unset.
    if (!ask && !callerGave && qobject_cast<QApplication*>(QCoreApplication::instance()))
        ask = [](const QString& r, const QString& server, const QString& why, QString* password) {
            bool cancelled = false;
            // (On lines of their own: the box does not wrap its text.)
            *password = ui::PasswordBox("The server " + server + " refused the administrator role \"" + r +
                                            "\":\n" + why + "\n\nThe password of the role \"" + r +
                                            "\"\n(used for this run only, never stored):",
                                        "Server Log-on", &cancelled);
            // An empty entry is treated like Cancel, which ends the asking loop.
            return !cancelled && !password->isEmpty();
        };
    QString given;
    // Asked again after each refusal, until a password serves or none is given.
    while (ask && ask(role, where, reason, &given) && !given.isEmpty()) {
        // The same test as for the stored passwords: a failure other than a refusal ends the
        // asking too, since another password would not help.
        if (cn.openServer(link, role, given) || !cn.logOnRefused())
            return loggedOn(given);
        reason = cn.refusalReason();
    }
    if (callerGave)
        return failed("Not a valid account name or password.");
    QString settingsFile = platform::settings::machineSettingsFile();
    return failed("The server " + where + " refused the administrator role \"" + role + "\": " + reason +
                  ". The role's password is the setting AdminPassword in section [Scrivana] of " + settingsFile +
                  ", else the libpq password file (~/.pgpass, or the file PGPASSFILE names), else asked for "
                  "when the program runs with windows or on a terminal.");
}

// ---- properties that open or read something ----

void CKZVDBUpdate::setDBDefinitionFile(const QString& path)
{
    // The file is read here, once, so a later change to it has no effect until the path is set
    // again. CreateAllTables makes no tables when mDefinition is null.
    mDBDefinitionFile = path;
    mDefinition = ReadDefinitionFile(path);
}

bool CKZVDBUpdate::setExistingDB(const QString& path)
{
    // The path is recorded and the old source dropped before anything is tried. After a failure
    // mSource is therefore null, never a connection to the previous database, and mLastPutError
    // holds the reason.
    mExistingDB = path;
    mSource.reset();
    auto cn = std::make_unique<Connection>();
    // A server database is read by the job's stand-in of its Admins group.
    QString refused;
    if (platform::db::isLinkFile(path) && !logOnToServerPractice(path, &refused)) {
        mLastPutError = refused;
        return false;
    }
    const bool opened = platform::db::isLinkFile(path)
                            ? cn->open(path, workgroupFileFor(path), jobUser(), jobPassword())
                            : cn->openFile(path, false);
    if (!opened) {
        mLastPutError = cn->lastError();
        return false;
    }
    // Only a connection that opened is stored, so a non-null mSource was open when it was set.
    mSource = std::move(cn);
    return true;
}

bool CKZVDBUpdate::setResourceDB(const QString& path)
{
    // Works like setExistingDB, but for a plain file without an account. This connection supplies
    // the rows for InputRSData, the field definitions for getListItems and the version lookup in
    // MigrateDynamicDataRows.
    mResourceDB = path;
    mResource.reset();
    auto cn = std::make_unique<Connection>();
    if (!cn->openFile(path, false)) {
        mLastPutError = cn->lastError();
        return false;
    }
    mResource = std::move(cn);
    return true;
}

// ---- members of later jobs ----

QString CKZVDBUpdate::GetStringOfTables(const QStringList& pTbls)
{
    // Every element followed by a line break; a list's trailing empty element
    // therefore ends the text with an empty line.
    QString out;
    // For example "A", "B" and an empty element give "A\r\nB\r\n\r\n". An empty list gives an
    // empty text.
    for (const QString& t : pTbls)
        out += t + "\r\n";
    return out;
}

// ---- type tests ----

bool CKZVDBUpdate::bIsNumericType(int adoType)
{
    // These are ADO type codes. Booleans (11) and currency (6) count as numbers, dates (7) do not.
    // Code 131 is ADO's numeric type, which no word in adoTypeOf produces.
    switch (adoType) {
    case 2: case 3: case 4: case 5: case 6: case 11: case 131:
        return true;
    default:
        return false;
    }
}

// The match is exact, including case. An unknown word gives 0, which bIsNumericType does not list,
// so such a column is handled as text.
int CKZVDBUpdate::adoTypeOf(const QString& typeWord)
{
    if (typeWord == "dbText") return 202;
    if (typeWord == "dbInteger") return 2;
    if (typeWord == "dbLong") return 3;
    if (typeWord == "dbMemo") return 203;
    if (typeWord == "dbDouble") return 5;
    if (typeWord == "dbSingle") return 4;
    if (typeWord == "dbBoolean") return 11;
    if (typeWord == "dbDate") return 7;
    if (typeWord == "dbCurrency") return 6;
    if (typeWord == "dbGUID") return 72;
    if (typeWord == "dbLongBinary") return 205;
    return 0;
}

// Numbers take no delimiter. Type 3 gives an empty string; type 202 gives a single quote when
// quote is true and a double quote when it is false.
QString CKZVDBUpdate::szValueDelimiter(int adoType, bool quote)
{
    if (bIsNumericType(adoType))
        return {};
    return quote ? QStringLiteral("'") : QStringLiteral("\"");
}

// A closed connection and a table the catalog lacks both count as 0, so the sum for the progress
// bar needs no special cases. The result cannot tell a missing table from an empty one.
long CKZVDBUpdate::lTableRecordCount(Connection* cn, const QString& table)
{
    if (!cn || !cn->isOpen())
        return 0;
    const QString t = cn->catalogTableName(table);
    if (t.isEmpty())
        return 0;
    return long(cn->scalar("Select Count(*) as RecordCount From " + cn->quoteIdentifier(t)).toLongLong());
}

// Sets one key by updating first and inserting only if no row had that key, so repeated calls do
// not pile up rows. It returns false when the connection is closed, the table is missing or a
// statement fails.
bool CKZVDBUpdate::bSetProgUtilsValue(Connection* cn, const QString& table, const QString& key,
                                      const QString& value)
{
    if (!cn || !cn->isOpen())
        return false;
    const QString t = cn->catalogTableName(table);
    if (t.isEmpty())
        return false;
    const QString q = cn->quoteIdentifier(t);
    // Starts at -1 so that only a reported count of 0 leads to the insert.
    long affected = -1;
    if (!cn->execute("Update " + q + " Set [Value]=? Where [Key]=?", {value, key}, &affected))
        return false;
    // The values stand in the opposite order to the update, key first, because the placeholders
    // follow the column list.
    if (affected == 0 && !cn->execute("Insert Into " + q + "([Key],[Value]) Values(?,?)", {key, value}))
        return false;
    return true;
}

// ---- key values and resource rows ----

QVariant CKZVDBUpdate::GetNewDBKeyFieldValue(const QString& table, const QString& keyField, int adoType, bool* ok,
                                             QString* error)
{
    // Cleared first, so that each early return through fail reports failure. Only the two places
    // that return a free key set it to true.
    if (ok)
        *ok = false;
    // Keys are looked up in the target, where the row will be inserted, and not in the resource
    // database.
    Connection* cn = mTarget.get();
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return QVariant();
    };
    if (!cn || !cn->isOpen())
        return fail("Attempt to query while ADO Connection not open");
    const QString t = cn->catalogTableName(table);
    const QString k = t.isEmpty() ? QString() : cn->catalogColumnName(t, keyField);
    // Covers both a missing table and a missing column, since k stays empty when the table was not
    // found.
    if (k.isEmpty())
        return fail("No column " + keyField + " in table " + table);
    const bool numeric = bIsNumericType(adoType);
    const QString qt = cn->quoteIdentifier(t);
    const QString qk = cn->quoteIdentifier(k);
    bool qok = false;
    const QVariant maxVal = cn->scalar("select Max(" + qk + ") as MaxVal from " + qt, {}, &qok);
    if (!qok)
        return fail(cn->lastError());
    const QString probe = "select " + qk + " from " + qt + " where " + qk + "=?";
    if (numeric) {
        // An empty table has no maximum and counts as 0, so its first key is 1. With a highest key
        // of 41 the first candidate is 42.
        const double max = maxVal.isNull() ? 0.0 : maxVal.toDouble();
        for (long counter = 1;; ++counter) {
            const double cand = max + counter;
            // A whole candidate is bound as an integer and a fractional one stays a double: a
            // maximum of 41 gives the integer 42, a maximum of 3.5 gives 4.5.
            const QVariant c = cand == double(qlonglong(cand)) ? QVariant(qlonglong(cand)) : QVariant(cand);
            const QVariant hit = cn->scalar(probe, {c}, &qok);
            if (!qok)
                return fail(cn->lastError());
            // No value found for the probe means that the key is free.
            if (hit.isNull()) {
                if (ok)
                    *ok = true;
                return c;
            }
        }
    }
    const QString max = maxVal.toString();
    // The search below changes the second character, so a shorter key cannot be varied. An empty
    // table ends here too, because its maximum is an empty text.
    if (max.size() < 2)
        return fail("Invalid procedure call or argument");
    for (int counter = 2; counter < 0xFFFF; counter += 2) {
        // Only the second character moves, by two code units a step. From "AB01" the first
        // candidate is "AD01", the next "AF01".
        const QString cand = max.left(1) + QChar(char16_t(max.at(1).unicode() + counter)) + max.mid(2);
        const QVariant hit = cn->scalar(probe, {cand}, &qok);
        if (!qok)
            return fail(cn->lastError());
        if (hit.isNull()) {
            if (ok)
                *ok = true;
            return cand;
        }
    }
    return fail("No free key value");
}

bool CKZVDBUpdate::InputRSData(const QString& table)
{
    // Tables outside the included list have nothing to copy. mCurrentFields comes from
    // CreateTable, so that must have run for this same table just before.
    if (!containsNoCase(mIncludedRSCTables, table) || !mCurrentFields)
        return true;
    auto report = [&](long number, const QString& desc, const QString& field) {
        emit SystemException("Error in InputRSData: " + num(number) + " - " + desc + " - Table: " + table +
                             " Field: " + field);
    };
    Connection* rsc = mResource.get();
    Connection* cn = mTarget.get();
    if (!rsc || !rsc->isOpen()) {
        report(kNoObject, kNoObjectText, QString());
        return true;
    }
    // Each database is asked for its own spelling of the name, as the two may differ in case.
    const QString rt = rsc->catalogTableName(table);
    if (rt.isEmpty())
        return true;  // nothing to copy for a table the resource database lacks
    const QString tt = cn ? cn->catalogTableName(table) : QString();
    if (tt.isEmpty()) {
        report(kDbError, "Table not found in the new database", QString());
        return true;
    }
    platform::db::Recordset rs;
    QString err;
    if (!rs.open(*rsc, "SELECT * FROM " + rsc->quoteIdentifier(rt), {}, platform::db::Recordset::Static, &err)) {
        report(kDbError, err, QString());
        return true;
    }
    // Whether each resource column is numeric, by its declared type.
    QVector<bool> numericColumn(rs.fieldCount());
    // Worked out once before the rows are read. The position in this list is the recordset's
    // column position, which is why the loop below can use the index from rs.indexOf for both.
    for (int i = 0; i < rs.fieldCount(); ++i)
        numericColumn[i] = bIsNumericType(adoTypeOf(rsc->columnTypeWord(rt, rs.fieldName(i))));

    while (!rs.eof()) {
        QStringList columns;
        QVariantList values;
        QString field;
        bool keyFailed = false;
        auto add = [&](const QString& name, const QVariant& v) {
            columns << cn->quoteIdentifier(name);
            // True is written as -1 and false as 0. Values that are not Booleans pass unchanged.
            values << (v.typeId() == QMetaType::Bool ? QVariant(v.toBool() ? -1 : 0) : v);
        };
        auto newKey = [&]() {
            QString why;
            bool ok = false;
            // Type code 4 selects the numeric search, so the key is the highest ID in the target
            // plus one. Rows inserted earlier in this loop are already counted in that maximum.
            const QVariant key = GetNewDBKeyFieldValue(tt, "ID", 4, &ok, &why);
            if (!ok) {
                report(kDbError, why, field);
                keyFailed = true;
                return;
            }
            add(field, key);
        };
        for (const fieldStructure& fld : *mCurrentFields) {
            // Kept outside the loop body so that a report can name the field in hand.
            field = fld.FieldName;
            const int i = rs.indexOf(fld.FieldName);
            if (i < 0) {
                // Only ID is made up when the resource lacks the column. Other missing columns are
                // left out of the insert, so the database gives them their default.
                if (fld.FieldName == "ID")
                    newKey();
                continue;
            }
            const QVariant v = rs.value(i);
            if (fld.FieldName == "modified") {
                if (!v.isNull())
                    add(fld.FieldName, v.toString());
            } else if (fld.FieldName != "ID") {
                // Numeric values are passed on even when null. Text is added only when it is not
                // empty, so an empty text leaves its column out of the insert.
                if (numericColumn[i])
                    add(fld.FieldName, v);
                else if (!v.isNull() && !v.toString().isEmpty())
                    add(fld.FieldName, v.toString());
            } else if (v.isNull()) {
                // A resource row without an ID gets a fresh one, as if the column were missing.
                newKey();
            } else {
                // An ID that the row does have is kept, as a number or as text according to the
                // column's declared type.
                add(fld.FieldName, numericColumn[i] ? v : QVariant(v.toString()));
            }
        }
        // A row whose key could not be made is skipped, and so is one with no usable column. A
        // failed insert is reported and the next row is tried.
        if (!keyFailed && !columns.isEmpty()) {
            QStringList marks;
            for (int j = 0; j < columns.size(); ++j)
                marks << "?";
            if (!cn->execute("Insert Into " + cn->quoteIdentifier(tt) + " (" + columns.join(",") + ") Values (" +
                                 marks.join(",") + ")",
                             values))
                report(kDbError, cn->lastError(), field);
        }
        rs.moveNext();
        // Sent for skipped and failed rows too, because CreateAllTables counted every resource row
        // in the maximum.
        emit OnProgress();
    }
    rs.close();
    return true;
}

// ---- generation ----

void CKZVDBUpdate::GenerateDB()
{
    // Building, upgrading or importing into a practice database runs statements of minutes.
    const platform::db::LongWork longWork;
    // Set to false first, so the early returns for a declined prompt, a missing path or a failed
    // creation need not touch it.
    mGenerateSucceeded = false;
    if (!mNewInstallation) {
        RebuildExistingDatabase();
        releaseConnections();
        return;
    }
    // Retry checks the disk again, so the user can move the old file away while the box is open.
    // An empty path does not exist as a file, so it skips the loop and is caught below.
    while (QFileInfo::exists(mResultDB)) {
        // Cancel is the default, so that an unattended run cannot loop here.
        const int answer = ui::MsgBox("There is already a database file in the destination location.",
                                      ui::RetryCancel + ui::DefaultButton2, "File already exists");
        if (answer != ui::Retry) {
            emit SystemException("Database file already exists: " + mResultDB);
            mLastErrorMsg = "Database already exists";
            emit OnFinishUpdate();
            return;
        }
    }
    if (mResultDB.isEmpty()) {
        emit SystemException("Error: " + num(kDbError) + " Target database not specified.");
        return;
    }
    if (!mProgramDir.isEmpty())
        platform::settings::makePrivateFolder(mProgramDir + "/Database");
    // The database's own folder too: it need not lie under the program folder.
    platform::settings::makePrivateFolder(QFileInfo(mResultDB).absolutePath());

    // A library takes its own route and does not pass through CreateDatabaseAndWorkgroup below.
    if (mNewLibrary) {
        mGenerateSucceeded = GenerateNewLibrary();
        releaseConnections();
        emit OnFinishUpdate();
        return;
    }
    Failure f;
    if (!CreateDatabaseAndWorkgroup(mResultDB, f)) {
        mTarget.reset();
        emit SystemException("Error: " + num(f.number) + " " + f.description);
        return;
    }
    if (!mTarget || !mTarget->isOpen()) {
        emit SystemException("Could not create " + mResultDB + ". Please contact the program vendor.");
        return;
    }
    mGenerateSucceeded = GenerateNewInstallation();
    // The source and target are released before OnFinishUpdate, so a slot that opens or moves the
    // finished database meets neither of them still open.
    releaseConnections();
    emit OnFinishUpdate();
    // Override cursors form a stack in Qt, so one restore might only uncover another. The loop
    // empties the stack; without a GUI application there is none.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
}

// mResource stays open and mVisit stays joined, so a following job can use them.
// leaveServerPractice ends the visit.
void CKZVDBUpdate::releaseConnections()
{
    mSource.reset();
    mTarget.reset();
}

// Sets an existing workgroup file aside, then makes the new one together with the database. On
// failure f says why, and GenerateDB reports it.
bool CKZVDBUpdate::CreateDatabaseAndWorkgroup(const QString& path, Failure& f)
{
    if (mDBDIR.isEmpty()) {
        f = {kDbError, "The folder of the workgroup file (DBDIR) is not specified."};
        return false;
    }
    const QString workgroupPath = mDBDIR + "/KZV1.MDW";
    if (QFileInfo::exists(workgroupPath)) {
        // Cuts the four characters of ".MDW", so KZV1.MDW becomes KZV1_OLD.mdw in the same folder.
        const QString oldCopy = workgroupPath.left(workgroupPath.size() - 4) + "_OLD.mdw";
        // QFile::rename does not replace an existing file, so the previous old copy has to go
        // first. Only one earlier workgroup is kept.
        if (QFileInfo::exists(oldCopy) && !QFile::remove(oldCopy)) {
            f = {75, "Path/File access error: " + oldCopy};
            return false;
        }
        if (!QFile::rename(workgroupPath, oldCopy)) {
            f = {75, "Path/File access error: " + workgroupPath};
            return false;
        }
    }
    emit SendMessage("New Install: Creating system security file at (" + workgroupPath + ")");
    return isServerInstallation() ? createServerDatabaseAndWorkgroup(path, workgroupPath, f)
                                  : createSqliteDatabaseAndWorkgroup(path, workgroupPath, f);
}

bool CKZVDBUpdate::createSqliteDatabaseAndWorkgroup(const QString& path, const QString& workgroupPath, Failure& f)
{
    QString err;
    if (!platform::db::WorkgroupFile::create(workgroupPath, &err)) {
        f = {kDbError, err};
        return false;
    }
    emit SendMessage("Creating KZV database file at (" + path + ")");
    {
        // The block ends this connection before the database is opened again through the
        // workgroup.
        Connection create;
        if (!create.openFile(path, true) || !create.execute("PRAGMA user_version = 0")) {
            f = {kDbError, create.lastError()};
            return false;
        }
    }
    // A new workgroup's administrator starts without a password.
    auto cn = std::make_unique<Connection>();
    if (!cn->open(path, workgroupPath, "Admin", QString())) {
        f = {kDbError, cn->lastError()};
        return false;
    }
    const QString password = adminPassword();
    {
        // The workgroup is edited in its own block, so that this handle is gone before the
        // database is opened with the new password.
        platform::db::WorkgroupFile wg(workgroupPath);
        if (!wg.isOpen()) {
            f = {kDbError, wg.lastError()};
            return false;
        }
        for (const QString& t : cn->tables())
            wg.setRights("Admin", t, platform::db::FullRights);
        if (!wg.resetPassword("Admin", password)) {
            f = {kDbError, wg.lastError()};
            return false;
        }
    }
    // The connection so far logged on with the empty password. Opening again with the new one
    // shows that it works before the target is handed on.
    cn->close();
    if (!cn->open(path, workgroupPath, "Admin", password)) {
        f = {kDbError, cn->lastError()};
        return false;
    }
    // Assigned last, so a failure in an earlier step leaves mTarget untouched.
    mTarget = std::move(cn);
    return true;
}

bool CKZVDBUpdate::createServerDatabaseAndWorkgroup(const QString& path, const QString& workgroupPath, Failure& f,
                                                    bool writeWorkgroupLink)
{
    // Works on a copy, so putting the name into small letters does not change mServerLink.
    platform::db::ServerLink link = mServerLink;
    if (!serverroles::isValidDatabaseName(link.database)) {
        f = {kDbError, "Invalid server database name: " + link.database};
        return false;
    }
    // Server names are kept in small letters, as the layer quotes them.
    link.database = link.database.toLower();
    // A rebuild leaves the installation's workgroup link as it is until the result takes over.
    if (writeWorkgroupLink && !platform::db::writeLinkFile(workgroupPath, link)) {
        f = {75, "Path/File access error: " + workgroupPath};
        return false;
    }
    emit SendMessage("Creating KZV database file at (" + path + ")");
    const QString user = adminUser();
    const QString password = adminPassword();
    {
        platform::db::ServerLink maintenance = link;
        // PostgreSQL creates a database from a session in another one, and "postgres" is its usual
        // maintenance database. The block ends that session before the new database is opened.
        maintenance.database = "postgres";
        Connection admin;
        admin.setPinnedPath(true);
        if (!admin.openServer(maintenance, user, password)) {
            f = {kDbError, admin.lastError()};
            return false;
        }
        if (!admin.execute("CREATE DATABASE " + admin.quoteIdentifier(link.database))) {
            f = {kDbError, admin.lastError()};
            return false;
        }
    }
    // Written only once the database exists, so a failed CREATE DATABASE leaves no link file at
    // this path.
    if (!platform::db::writeLinkFile(path, link)) {
        f = {75, "Path/File access error: " + path};
        return false;
    }
    auto cn = std::make_unique<Connection>();
    // The database was made just now: no account of a practice reaches it
    // yet, and the job makes its tables by their plain names.
    cn->setBuildsNewDatabase(true);
    if (!cn->openServer(link, user, password)) {
        f = {kDbError, cn->lastError()};
        return false;
    }
    QString err;
    // citext is PostgreSQL's case-insensitive text type. The extension and the groups are set up
    // before the target is handed on and any table is made.
    if (!cn->execute("CREATE EXTENSION IF NOT EXISTS citext") ||
        !serverroles::setUpGroups(*cn, link.database, &err)) {
        // If the extension statement failed, setUpGroups did not run and err is still empty, so
        // the connection's own error is used.
        f = {kDbError, err.isEmpty() ? cn->lastError() : err};
        return false;
    }
    mTarget = std::move(cn);
    return true;
}

bool CKZVDBUpdate::GenerateNewInstallation()
{
    // Has to come first: the next step reads DBFieldGroups and rewrites DBFields, which need their
    // tables and resource rows.
    CreateAllTables();
    Failure f;
    // A false result with number 0 means that the Patients group was not found. That has already
    // been reported, and generation goes on without it.
    if (!MigrateDynamicData(f) && f.number != 0) {
        emit SystemException("Error in GenerateNewInstallation: " + num(f.number) + " " + f.description);
        return false;
    }
    // Comes after the migration because it derives the columns from the DBFields rows just
    // written. The true argument allows it to create tables that do not exist yet.
    AddMissingFieldColumns(true);
    inputProgUtilsData();
    if (mTarget->backend() == Backend::PostgreSQL) {
        // The workgroup's rules hold on the server too, not only inside the program's windows.
        QString err;
        // Runs after the steps above have made the tables, so that there are tables for the rights
        // to apply to.
        if (!serverroles::applyTableRights(*mTarget, mTarget->serverLink().database, &err)) {
            emit SystemException("Error in GenerateNewInstallation: " + num(kDbError) + " " + err);
            return false;
        }
        // The accounts' permissions are the administrators' to set from the start.
        const auto store = platform::db::AccountStore::forConnection(*mTarget);
        if (!store || !store->guardRightsRows()) {
            emit SystemException("Error in GenerateNewInstallation: " + num(kDbError) + " " +
                                 (store ? store->lastError() : mTarget->lastError()));
            return false;
        }
    }
    // Patients that were to be imported and were not leave the database incomplete:
    // the caller is told, even though the tables themselves stand.
    if (mImportToNewPatientDB && !ImportPatientDataToNewDB()) {
        emit SystemException("Errors were reported importing Patient Data to new database.");
        return false;
    }
    return true;
}

ColumnSpec CKZVDBUpdate::columnSpecFor(const fieldStructure& fld)
{
    ColumnSpec c;
    c.name = fld.FieldName;
    c.typeWord = fld.dataType;
    c.maxLength = fld.maxLength;
    // Zero and negative values both become 0, so -1 gives 0 while 2 stays 2.
    c.indexed = fld.indexed > 0 ? fld.indexed : 0;
    // An unknown type word is reported, but the column is still returned; createTable then decides
    // what comes of it.
    if (!platform::db::isKnownTypeWord(fld.dataType))
        emit SystemException("Error in CreateField: Data type (" + fld.dataType + ") not found creating (" +
                             fld.FieldName + ")");
    return c;
}

void CKZVDBUpdate::CreateAllTables()
{
    // The maximum has to match the OnProgress signals sent later: one for each resource row, each
    // defined table and each final field. With 120 rows, 30 tables and 45 fields it is 195.
    long total = 0;
    for (const QString& t : mIncludedRSCTables)
        if (!t.isEmpty())
            total += lTableRecordCount(mResource.get(), t);
    total += mDefinition ? long(mDefinition->size()) : 0;
    if (mFinalFields)
        total += long(mFinalFields->size());
    else
        emit SystemException("Error in tbl_CreateUnfoundTables: " + num(kNoObject) + " " + kNoObjectText);
    emit ProgressBarMax(total);
    if (!mDefinition)
        return;

    // One transaction on a file database keeps generation quick; a server
    // transaction would end at the first failing statement, so none there.
    const bool useTransaction = mTarget->backend() == Backend::SQLite && mTarget->beginTransaction();
    for (const tableStructure& table : *mDefinition) {
        const QString& name = table.tablename;
        // CreateTable also sets mCurrentFields, which InputRSData reads, so the two calls must
        // stay together and in this order. A table that fails is reported and the loop goes on.
        if (CreateTable(name, table)) {
            emit SendMessage("Table " + name + " created successfully.");
            emit SendMessage("Copying RSC Data for table " + name + ".");
            if (InputRSData(name))
                emit SendMessage("RSC data for table " + name + " copied successfully.");
            else
                emit SystemException("RSC data for table " + name + " not copied successfully.");
        } else {
            emit SystemException("Table " + name + " not created successfully.");
        }
        emit OnProgress();
        pumpEvents();
    }
    if (useTransaction && !mTarget->commitTransaction())
        emit SystemException("Error in tbl_CreateUnfoundTables: " + num(kDbError) + " " + mTarget->lastError());
}

bool CKZVDBUpdate::CreateTable(const QString& name, const tableStructure& table)
{
    // Kept in a member for InputRSData, which copies just these fields.
    mCurrentFields = table.Fields;
    QList<ColumnSpec> columns;
    for (const fieldStructure& fld : *table.Fields)
        columns << columnSpecFor(fld);
    QString err;
    if (!mTarget->createTable(name, columns, &err)) {
        // The table is made in one statement: the field is the one the database's complaint names.
        QString field;
        for (const ColumnSpec& c : columns) {
            const QRegularExpression word("\\b" + QRegularExpression::escape(c.name) + "\\b",
                                          QRegularExpression::CaseInsensitiveOption);
            // The longest match wins, because a short name can be a word inside a longer one: a
            // complaint about "Post-Code" also matches "Post". If no column is named, the field in
            // the report stays empty.
            if (err.contains(word) && c.name.size() > field.size())
                field = c.name;
        }
        emit SystemException("Error making table " + name + "; fieldname " + field + ": " + num(kDbError) + " - " +
                             err);
        return false;
    }
    return true;
}

// Reads the field definitions joined with their groups, from the resource database for
// getListItems and from the target for AddMissingFieldColumns. Null means that the query failed
// and f says why; no rows give an empty collection.
FieldCollection CKZVDBUpdate::LoadDBFieldDefinitions(Connection* cn, Failure& f)
{
    auto result = newFieldCollection();
    platform::db::Recordset rs;
    QString err;
    if (!rs.open(*cn,
                 "SELECT DBFields.fieldCaption, Code, dataType, fieldName, maxLength, indexed, displayType, "
                 "required, DBFields.ordinal, DBFieldGroups.GroupName, DBFieldGroups.TableName FROM DBFields "
                 "INNER Join DBFieldGroups ON DbFields.DBFieldGroupID=DBFIeldGroups.DBFieldGroupID ORDER by "
                 "DBFieldGroups.GroupName, DBFields.ordinal, DBFields.fieldname",
                 {}, platform::db::Recordset::Static, &err)) {
        f = {kDbError, err};
        return nullptr;
    }
    auto text = [&](const char* name) {
        const QVariant v = rs.value(rs.indexOf(name));
        return v.isNull() ? QString() : v.toString();
    };
    // Null becomes 0. A field without a Code therefore ends up among the mandatory ones in
    // getListItems.
    auto whole = [&](const char* name) {
        const QVariant v = rs.value(rs.indexOf(name));
        return v.isNull() ? 0.0 : v.toDouble();
    };
    while (!rs.eof()) {
        fieldStructure fld;
        fld.FieldName = text("FieldName");
        fld.fieldCaption = text("FieldCaption");
        // Fractions are rounded, with halves going to the even neighbour in the default rounding
        // mode: 2.5 becomes 2 and 3.5 becomes 4.
        fld.Code = short(std::nearbyint(whole("Code")));
        fld.dataType = text("DataType");
        fld.maxLength = short(std::nearbyint(whole("MaxLength")));
        fld.indexed = short(std::nearbyint(whole("Indexed")));
        fld.displayType = text("DisplayType");
        fld.required = short(std::nearbyint(whole("Required")));
        fld.ordinal = std::nearbyint(whole("Ordinal"));  // taken as a whole number, as the record keeps it
        fld.GroupName = text("GroupName");
        fld.tablename = text("TableName");
        result->append(fld);
        rs.moveNext();
    }
    return result;
}

bool CKZVDBUpdate::getListItems()
{
    emit OnStartListItems();
    // All four collections are replaced by empty ones before anything can fail, so lists from an
    // earlier call do not survive. mFinalFields is not filled here, so it has to be filled after
    // this call.
    mFinalFields = newFieldCollection();
    mMandatoryFields = newFieldCollection();
    mSuggestedFields = newFieldCollection();
    mOtherFields = newFieldCollection();
    if (!mResource || !mResource->isOpen()) {
        emit SystemException("Error from CKZVUpdate.GetListItems: " + num(kNoObject) + " " + kNoObjectText);
        return false;
    }
    Failure f;
    const FieldCollection all = LoadDBFieldDefinitions(mResource.get(), f);
    if (!all) {
        emit SystemException("Error from CKZVUpdate.GetListItems: " + num(f.number) + " " + f.description);
        return false;
    }
    for (const fieldStructure& fld : *all) {
        if (fld.GroupName != "Patients")
            continue;
        // Codes of 0 or less are mandatory, 1 goes to the other fields and 2 to the suggested
        // ones. A field with a code of 3 or more enters none of the lists.
        if (fld.Code <= 0)
            mMandatoryFields->append(fld);
        else if (fld.Code == 1)
            mOtherFields->append(fld);
        else if (fld.Code == 2)
            mSuggestedFields->append(fld);
    }
    if (mExternalDBSelected)
        emit OnExternalDBSelected();
    // Sent only on success. After a failure the host has seen OnStartListItems and a
    // SystemException, but not this signal.
    emit OnGetListItems();
    return true;
}

bool CKZVDBUpdate::MigrateDynamicData(Failure& f)
{
    // One transaction: the patient fields are replaced whole or not at all.
    Connection* target = mTarget.get();
    // Inside a transaction that is already open the rows simply join it, and whoever opened it
    // decides on commit or rollback.
    const bool own = !target->inTransaction() && target->beginTransaction();
    const bool ok = MigrateDynamicDataRows(f);
    if (own) {
        if (ok && !target->commitTransaction()) {
            // The error text is taken before the rollback, which runs on the same connection and
            // could replace it.
            f = {kDbError, target->lastError()};
            target->rollbackTransaction();
            return false;
        }
        if (!ok)
            target->rollbackTransaction();
    }
    return ok;
}

// Deletes the Patients group's rows in DBFields and writes mFinalFields in their place, then
// stores the setup flag and the database version.
bool CKZVDBUpdate::MigrateDynamicDataRows(Failure& f)
{
    Connection* cn = mTarget.get();
    emit SendMessage(QString());
    emit SendMessage(QString());
    emit SendMessage("Saving configuration...");
    bool ok = false;
    const QVariant group =
        cn->scalar("Select DBFieldGroupID From DBFieldGroups Where GroupName='Patients'", {}, &ok);
    if (!ok) {
        f = {kDbError, cn->lastError()};
        return false;
    }
    // f is left alone, so its number stays 0. GenerateNewInstallation takes that as a failure
    // already reported.
    if (group.isNull()) {
        emit SystemException("CKZVDBUpdate.MigrateDynamicData:Unable to find the Patients group in DBFieldGroups.");
        return false;
    }
    const qlonglong groupId = group.toLongLong();
    if (!cn->execute("Delete From DBFields Where DBFieldGroupID=?", {groupId})) {
        f = {kDbError, cn->lastError()};
        return false;
    }
    // Asked after the delete, so only the other groups' rows count. If their highest ID is 57 the
    // patient fields start at 58; with no rows left they start at 1.
    const QVariant max = cn->scalar("Select Max(ID) as MaxID From DBFields", {}, &ok);
    if (!ok) {
        f = {kDbError, cn->lastError()};
        return false;
    }
    qlonglong id = max.isNull() ? 1 : max.toLongLong() + 1;
    // The old rows are already deleted here; returning false lets MigrateDynamicData roll that
    // back.
    if (!mFinalFields) {
        f = {kNoObject, kNoObjectText};
        return false;
    }
    for (const fieldStructure& fld : *mFinalFields) {
        if (!cn->execute("Insert Into DBFields ([ID],[fieldName],[fieldCaption],[nameTranslation],[DBFieldGroupID],"
                         "[dataType],[Code],[indexed],[maxLength],[displayType],[required],[ordinal]) "
                         "Values (?,?,?,?,?,?,?,?,?,?,?,?)",
                         {id, fld.FieldName, fld.fieldCaption, fld.nameTranslation, groupId, fld.dataType,
                          int(fld.Code), int(fld.indexed), int(fld.maxLength), fld.displayType, int(fld.required),
                          fld.ordinal})) {
            f = {kDbError, cn->lastError()};
            return false;
        }
        ++id;
        emit OnProgress();
    }
    if (!bSetProgUtilsValue(cn, "ProgUtils", "globalSetup", "True"))
        emit SystemException("Error setting value: Key=globalSetup, Value=True");
    // The same stamp as an upgraded database: what the installed program allows.
    const double allowed = GetDBVerFromExeVer(mResource.get(), GetKZVExeVer());
    // A negative number stands for no version found, and the generated database's own version is
    // stored instead.
    bSetProgUtilsValue(cn, "ProgUtils", "DBVersion",
                       allowed < 0 ? generatedDatabaseVersion() : versionText(allowed));
    return true;
}

// Walks through the field definitions and brings the tables in line: existing tables gain the
// columns they lack, missing ones are created if makeMissingTables allows it. It stops at the
// first failure.
bool CKZVDBUpdate::AddMissingFieldColumns(bool makeMissingTables)
{
    Connection* cn = mTarget.get();
    Failure f;
    const FieldCollection defs = LoadDBFieldDefinitions(cn, f);
    if (!defs) {
        emit SystemException("Error creating new Patients table: " + num(f.number) + " " + f.description);
        return false;
    }
    // A change of table name marks the start of the next table, so the rows of one table must
    // follow each other. The query sorts by group name, not by table name.
    QString inHand;           // name of the table in hand
    bool createdHere = false;
    QList<ColumnSpec> pending;  // columns of a table made here, made when the next table begins
    // Creates the collected table. It does nothing before the first table or for one that already
    // existed.
    auto flush = [&]() {
        if (inHand.isEmpty() || !createdHere)
            return true;
        QString err;
        if (!cn->createTable(inHand, pending, &err)) {
            emit SystemException("Error creating new Patients table: " + num(kDbError) + " " + err);
            return false;
        }
        return true;
    };
    for (const fieldStructure& fld : *defs) {
        if (fld.tablename != inHand) {
            if (!flush())
                return false;
            inHand = fld.tablename;
            pending.clear();
            createdHere = !cn->hasTable(inHand);
            // A field group's table that an existing database lacks held its
            // records: made anew, empty, it would hide the loss from every
            // later check and backup.
            if (createdHere && !makeMissingTables && !inHand.isEmpty()) {
                emit SystemException("The table " + inHand + " of the field group " + fld.GroupName +
                                     ", which holds the practice's records, is missing from the database: it is not "
                                     "made anew, empty. Put the practice's latest backup of the database in its "
                                     "place.");
                return false;
            }
        }
        // A group without a table name has nowhere to put a column.
        if (inHand.isEmpty())
            continue;
        // Columns of a new table are collected rather than added one by one. Names that differ
        // only in case are taken once, because they would clash in one table.
        if (createdHere) {
            bool have = false;
            for (const ColumnSpec& c : pending)
                have = have || c.name.compare(fld.FieldName, Qt::CaseInsensitive) == 0;
            if (!have)
                pending << columnSpecFor(fld);
            continue;
        }
        // Only absent columns are added. One that exists keeps its type and length, even where the
        // definition differs.
        if (!cn->hasColumn(inHand, fld.FieldName)) {
            QString err;
            if (!cn->addColumn(inHand, columnSpecFor(fld), &err)) {
                emit SystemException("Error creating new Patients table: " + num(kDbError) + " " + err);
                return false;
            }
        }
    }
    // No further row triggers the creation of the last table, so it is made here.
    return flush();
}

void CKZVDBUpdate::inputProgUtilsData()
{
    Connection* cn = mTarget.get();
    // A failed key is reported and the remaining ones are still written.
    auto put = [&](const QString& key, const QString& value) {
        if (!bSetProgUtilsValue(cn, "ProgUtils", key, value))
            emit SystemException("Error setting value: Key=" + key + ", Val=" + value);
    };
    put("DBDIR", mDBDIR);
    put("THE_DATABASE", mResultDB);
    put("PROGRAMDIR", mProgramDir);
    put("Version", mVersionNumber);
    // Stored dates keep one form whatever the machine's locale.
    put("installDate", QLocale::c().toString(QDate::currentDate(), "M/d/yyyy"));
    // A database for new patients only gets this one flag and none of the keys about an outside
    // source.
    if (mNewPatientDBOnly) {
        put("NEW_DB_ONLY", "True");
    } else {
        // The outside source's password is no database value: the text is
        // stored without it, and a kept connection finds it in the machine setting.
        put("EXTERNAL_DB_CONNSTR", outsideConnectionText());
        put("EXTERNAL_DB_TABLENAME", mExternalDBTableName);
        // Import comes first: when both options are set, only the import flag is stored and the
        // password is not saved.
        if (mImportToNewPatientDB) {
            put("IMPORT_TO_KZV", "True");
        } else if (mConnectToOutsideDB) {
            put("CONNECT_TO_OUTSIDE_DB", "True");
            // Taken from the full connection string, as the stored text no longer has it. An empty
            // password writes nothing, so a setting from an earlier run stays.
            const QString password = connectionPassword(mExternalDBConnectionString);
            if (!password.isEmpty() && !platform::settings::machinePut("Scrivana", "EXTERNAL_DB_PASSWORD", password))
                emit SystemException("Error setting value: machine setting EXTERNAL_DB_PASSWORD could not be written to " +
                                     platform::settings::machineSettingsFile());
        }
    }
    put("DBCREATED", "True");
}
