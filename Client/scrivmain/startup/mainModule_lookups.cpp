#include "startup/mainModule_lookups.h"

#include <QDir>
#include <algorithm>
#include <QHash>
#include <QSet>
#include <QFileInfo>
#include <QStringList>

#include "Connection.h"
#include "Globals.h"
#include "RecordSupport.h"
#include "Recordset.h"
#include "SQLData.h"
#include <mainModule.h>  // the shared key/value procedures (Client/shared)
#include "mainModule_files.h"
#include "modLogs.h"
#include "settings.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"
#include "startup/mainModuleProcs.h"
#include "ui.h"

// Process-wide values set here (declared in Globals.h).
bool gOutsideDB = false;
std::shared_ptr<platform::db::Connection> gPatientConnection;
QString gPatientTable;
QString gFldPatientID;
QString gFldFirstName;
QString gFldLastName;
QString gFldBirthDate;
QString gFldSex;
QString gFldSSNumber;
QString gFldDateOfInjury;
QString gFldInsuranceCarrier;
QString gFldClaimNumber;
bool gDemoPromptClosed = false;

namespace {
// More matching documents than this are not listed.
constexpr long kMaxListedDocuments = 250;

platform::db::Connection* mainConnection() { return gVars ? gVars->Connection().get() : nullptr; }

// The patient table's connection: the outside source's, else the main one
// (taken afresh, as a log-on as another user replaces it).
platform::db::Connection* patientConnection()
{
    if (gOutsideDB)
        return gPatientConnection.get();
    if (platform::db::Connection* cn = mainConnection())
        return cn;
    return gPatientConnection.get();
}

QString patientTableName() { return gPatientTable.isEmpty() ? QStringLiteral("Patients") : gPatientTable; }

std::function<void(long)>& noDemoPrompt()
{
    static std::function<void(long)> f;
    return f;
}

QString resolvedPatientTable(platform::db::Connection* cn)
{
    return cn && cn->isOpen() ? cn->catalogTableName(patientTableName()) : QString();
}
}  // namespace

bool gOpenPatientSource(QString* error)
{
    gOutsideDB = gGetValue("ProgUtils", "CONNECT_TO_OUTSIDE_DB", "FALSE").toUpper() == "TRUE";
    if (!gOutsideDB) {
        gPatientTable = "Patients";
        gPatientConnection = gVars ? gVars->Connection() : nullptr;
        return true;
    }
    gPatientTable = gGetValue("ProgUtils", "EXTERNAL_DB_TABLENAME", "");
    auto failed = [error](const QString& reason) {
        const QString msg = "Error in mainModule.gOpenPatientSource: the outside patient database could not be "
                            "opened: " + reason;
        vErrorLog(msg);
        if (error)
            *error = msg;
        gPatientConnection.reset();
        return false;
    };
    // The connection comes from the administrator's machine settings: the
    // ProgUtils table is writable by every account, and the text reaches the
    // driver manager, which loads the libraries it names.
    QString stored;
    platform::settings::machineGet("Scrivana", "EXTERNAL_DB_CONNSTR", stored);
    if (stored.trimmed().isEmpty()) {
        const QString old = gGetValue("ProgUtils", "EXTERNAL_DB_CONNSTR", "");
        return failed(old.isEmpty() || old == "NO_VALUE_FOUND"
                          ? QString("the machine setting EXTERNAL_DB_CONNSTR is not set")
                          : QString("the connection is taken from the machine setting EXTERNAL_DB_CONNSTR, which is "
                                    "not set; an administrator carries the database's stored connection text over "
                                    "with: scrivmkinst --adopt-outside-source"));
    }
    bool stripped = false;
    const QString text = stripConnectionPassword(stored, &stripped);
    if (stripped)
        vLogAdd("mainModule.gOpenPatientSource",
                "The password in EXTERNAL_DB_CONNSTR was ignored; the outside source's password is taken from "
                "the machine-wide setting EXTERNAL_DB_PASSWORD.",
                3);
    QString password;
    platform::settings::machineGet("Scrivana", "EXTERNAL_DB_PASSWORD", password);
    QString reason;
    gPatientConnection = openOutsideConnection(text, password, gSharedDir, &reason);
    if (!gPatientConnection)
        return failed(reason);
    return true;
}

std::unique_ptr<SQLData> gSelectPatients(const QString& column, const QString& op, const QVariantList& values,
                                         const QString& orderColumn)
{
    auto rs = std::make_unique<SQLData>();
    platform::db::Connection* cn = patientConnection();
    const QString table = resolvedPatientTable(cn);
    if (cn && cn->isOpen() && table.isEmpty()) {
        vErrorLog("Error in mainModule.gSelectPatients: no table " + patientTableName() + " in the patient database");
        return rs;
    }
    QString sql = "Select * FROM [" + (table.isEmpty() ? patientTableName() : table) + "]";
    if (!column.isEmpty() && !table.isEmpty()) {
        const QString checked = cn->catalogColumnName(table, column);
        const QString how = op.trimmed().toUpper();
        static const QStringList single = {"=", "<>", "<", "<=", ">", ">=", "LIKE"};
        const bool ok = !checked.isEmpty() &&
                        ((single.contains(how) && values.size() == 1) || (how == "IN" && !values.isEmpty()));
        if (!ok) {
            vErrorLog("Error in mainModule.gSelectPatients: cannot select by " + column + " " + op + " with " +
                      QString::number(values.size()) + " value(s)");
            return rs;
        }
        QStringList marks;
        for (int i = 0; i < values.size(); ++i)
            marks << "?";
        sql += " WHERE [" + checked + "] " + (how == "IN" ? "IN (" + marks.join(',') + ")" : how + " ?");
    }
    if (!orderColumn.isEmpty() && !table.isEmpty()) {
        const QString checked = cn->catalogColumnName(table, orderColumn);
        if (checked.isEmpty()) {
            vErrorLog("Error in mainModule.gSelectPatients: no column " + orderColumn + " in " + table);
            return rs;
        }
        sql += " ORDER BY [" + checked + "]";
    }
    rs->SQL(cn, sql, 0, 1, column.isEmpty() ? QVariantList() : values);
    return rs;
}

std::unique_ptr<SQLData> gSelectPatient(const QString& patientID)
{
    platform::db::Connection* cn = patientConnection();
    const QString table = resolvedPatientTable(cn);
    const QString column = table.isEmpty() || gFldPatientID.isEmpty() ? QString()
                                                                      : cn->catalogColumnName(table, gFldPatientID);
    if (cn && cn->isOpen() && column.isEmpty()) {
        vErrorLog("Error in mainModule.gSelectPatient: no patient ID column " + gFldPatientID + " in " +
                  patientTableName());
        return std::make_unique<SQLData>();
    }
    return gSelectPatients(column, "=", {patientID});
}

QString gGetPatientValue(const QString& patientID, const QString& columnName)
{
    std::unique_ptr<SQLData> rs = gSelectPatient(patientID);
    if (rs->State() != 1 || rs->Eof())
        return {};
    const SQLField f = rs->Fields(columnName);
    return f.valid && !f.Value.isNull() ? f.Value.toString() : QString();
}

const QString kSearchValueTooLong =
    "The search value is too long to be searched for.  Please enter a shorter search value.";

namespace {
// SQLite refuses a LIKE or GLOB pattern of more bytes ("LIKE or GLOB pattern too complex").
constexpr int kSqlitePatternBytes = 50000;

// True when the text has a letter beyond a-z with another case: SQLite's
// LIKE and NOCASE fold a-z only.
bool hasCasedLetterBeyondAscii(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() > 127 && (c.toLower() != c || c.toUpper() != c))
            return true;
    return false;
}

// The characters of the 16-bit range that fold to the same letter, by the
// letter they fold to: beside the cases a letter maps to, some have more than
// one small form (the final and the inner sigma, ς and σ, both of Σ) that no
// case mapping reaches from the capital.
const QHash<char16_t, QString>& foldGroups()
{
    static const QHash<char16_t, QString> groups = [] {
        QHash<char16_t, QString> g;
        for (int u = 128; u < 0x10000; ++u) {
            const QChar c = QChar(char16_t(u));
            if (c.isSurrogate())
                continue;
            const QChar folded = c.toCaseFolded();
            if (folded != c)
                g[folded.unicode()] += c;
        }
        return g;
    }();
    return groups;
}

// A letter beyond a-z in each of its cases and forms: Σ, σ and ς each give "Σσς".
QString caseForms(QChar c)
{
    QString forms(c);
    const QChar folded = c.toCaseFolded();
    for (const QChar other : {c.toLower(), c.toUpper(), c.toTitleCase(), folded})
        if (!forms.contains(other))
            forms += other;
    for (const QChar other : foldGroups().value(folded.unicode()))
        if (!forms.contains(other))
            forms += other;
    return forms;
}

// A LIKE pattern as a GLOB pattern that takes each letter in any of its
// cases ("Mü%" gives "[Mm][Üü]*").
QString caseFreeGlob(const QString& likePattern)
{
    QString out;
    for (const QChar c : likePattern) {
        if (c == '%') {
            out += '*';
        } else if (c == '_') {
            out += '?';
        } else if (c == '*' || c == '?' || c == '[') {
            out += QString("[") + c + "]";
        } else {
            const QString cases = c.unicode() > 127 ? caseForms(c) : QString(c) + c.toLower() + c.toUpper();
            QString unique;
            for (const QChar other : cases)
                if (!unique.contains(other))
                    unique += other;
            out += unique.size() > 1 ? "[" + unique + "]" : unique;
        }
    }
    return out;
}

// The small forms beyond a-z that a server's lower() leaves as they are
// although they are another form of a letter (ς beside σ), each with the
// small letter it stands for: a translate() with them makes both one.
const std::pair<QString, QString>& smallFormsToLetters()
{
    static const std::pair<QString, QString> pairs = [] {
        std::pair<QString, QString> p;
        // In the letters' order, so the statement is the same in every run.
        QList<char16_t> keys = foldGroups().keys();
        std::sort(keys.begin(), keys.end());
        for (const char16_t key : keys) {
            const QChar letter = QChar(key).toLower();
            if (letter.unicode() <= 127)
                continue;
            for (const QChar c : foldGroups().value(key))
                if (c.toLower() == c && c != letter && !p.first.contains(c)) {
                    p.first += c;
                    p.second += letter;
                }
        }
        return p;
    }();
    return pairs;
}
}  // namespace

CaseFreeMatch gCaseFreeLike(const platform::db::Connection* cn, const QString& quotedColumn,
                            const QString& likePattern)
{
    CaseFreeMatch m;
    m.condition = quotedColumn + " LIKE ?";
    m.value = likePattern;
    if (cn && cn->backend() == platform::db::Backend::PostgreSQL) {
        // citext compares what lower() gives, which keeps ς and σ apart.
        const auto& [forms, letters] = smallFormsToLetters();
        const QString lowered = likePattern.toLower();
        const bool needed = std::any_of(lowered.cbegin(), lowered.cend(), [&](QChar c) {
            return forms.contains(c) || letters.contains(c);
        });
        if (needed) {
            const QString translate = ", '" + forms + "', '" + letters + "')";
            m.condition = "translate(lower(CAST(" + quotedColumn + " AS text))" + translate +
                          " LIKE translate(lower(CAST(? AS text))" + translate;
            m.byCases = true;
        }
        return m;
    }
    if (!cn || cn->backend() != platform::db::Backend::SQLite)
        return m;
    if (hasCasedLetterBeyondAscii(likePattern)) {
        m.condition = quotedColumn + " GLOB ?";
        m.value = caseFreeGlob(likePattern);
        m.byCases = true;
    }
    m.tooLong = m.value.toString().toUtf8().size() > kSqlitePatternBytes;
    return m;
}

namespace {
int widenedYear(int twoDigits) { return twoDigits < 30 ? 2000 + twoDigits : 1900 + twoDigits; }

// Month, day and year written in digits with "/", "-" or "." between them:
// month first ("3/15/1962", "03.15.62") or year first ("1962-03-15"). With
// `timeAfter`, a blank or a "T" may end the date, and what follows (a time) is
// not read. None for any other text.
std::optional<QDate> digitsDate(const QString& text, bool timeAfter)
{
    int value[3] = {0, 0, 0}, digits[3] = {0, 0, 0}, k = 0;
    for (const QChar c : text) {
        if (c.unicode() >= '0' && c.unicode() <= '9') {
            if (++digits[k] > 4)
                return std::nullopt;
            value[k] = value[k] * 10 + (c.unicode() - '0');
        } else if ((c == u'/' || c == u'-' || c == u'.') && k < 2 && digits[k] > 0) {
            ++k;
        } else if (timeAfter && k == 2 && digits[2] > 0 && (c == u' ' || c == u'T')) {
            break;
        } else {
            return std::nullopt;
        }
    }
    if (k != 2 || digits[2] == 0)
        return std::nullopt;
    QDate d;
    if (digits[0] == 4 && digits[1] <= 2 && digits[2] <= 2)
        d = QDate(value[0], value[1], value[2]);
    else if (digits[0] <= 2 && digits[1] <= 2 && (digits[2] == 4 || digits[2] == 2))
        d = QDate(digits[2] == 2 ? widenedYear(value[2]) : value[2], value[0], value[1]);
    if (!d.isValid())
        return std::nullopt;
    return d;
}
}  // namespace

std::optional<QDate> gSearchDate(const QString& value)
{
    const QString t = value.trimmed();
    bool allDigits = !t.isEmpty();
    for (const QChar c : t)
        allDigits = allDigits && c.unicode() >= '0' && c.unicode() <= '9';
    if (allDigits && (t.size() == 8 || t.size() == 6)) {
        // Typed into the control's parts one after the other: month, day, year.
        const int year = t.mid(4).toInt();
        const QDate d(t.size() == 6 ? widenedYear(year) : year, t.left(2).toInt(), t.mid(2, 2).toInt());
        return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
    }
    return digitsDate(t, false);
}

QDate gStoredDate(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QDate();
    if (value.typeId() == QMetaType::QDate || value.typeId() == QMetaType::QDateTime)
        return records::readDateTime(value).date();
    const QString t = value.toString().trimmed();
    if (const auto d = digitsDate(t, true))
        return *d;
    // Rarer forms (month names) through the general reader, which is slower.
    if (t.isEmpty())
        return QDate();
    const auto dt = records::parseDateText(t);
    return dt ? dt->date() : QDate();
}

QVariantList gStoredFormsOfDay(platform::db::Connection* cn, const QString& table, const QString& column,
                               const QDate& day, bool* ok)
{
    QVariantList forms;
    if (ok)
        *ok = false;
    if (!cn || table.isEmpty() || column.isEmpty() || !day.isValid())
        return forms;
    // Every form of the day holds the last two digits of its year: only the
    // rows holding them are read, each text once.
    const QString year = QString("%1").arg(day.year() % 100, 2, 10, QChar('0'));
    const QString text = gExactText(cn, "[" + column + "]");
    SQLData rs;
    if (!rs.SQL(cn, "SELECT DISTINCT " + text + " AS stored FROM [" + table + "] WHERE " + text + " LIKE ?", 0, 0,
                {"%" + year + "%"}))
        return forms;
    for (; !rs.Eof(); rs.NextRow()) {
        const QVariant v = rs.Data("stored");
        if (gStoredDate(v) == day)
            forms << v;
    }
    if (ok)
        *ok = true;
    return forms;
}

QString gExactText(const platform::db::Connection* cn, const QString& quotedColumn)
{
    if (cn && cn->backend() == platform::db::Backend::PostgreSQL)
        return "CAST(" + quotedColumn + " AS text)";
    return quotedColumn;
}

WindowRead::WindowRead(platform::db::Connection* cn) : mCn(cn)
{
    if (mCn) {
        mLosses = mCn->losses();
        mBroken = mCn->brokenReads();
        mBusyBefore = mCn->busyTold();
    }
}

bool WindowRead::whole()
{
    if (!mCn)
        return !mFailed;
    const bool broke = mCn->brokenReads() != mBroken;
    if (broke && !mFailed && !mBrokenTold) {
        // The query class says rows that broke off at their end, as it says
        // a failed statement; a lost or busy server is said here too, once
        // for the user's action, for rows read without it.
        mBrokenTold = true;
        const QString why = mCn->brokenReadReason();
        vErrorLog("A read was cut short: " + why);
        bServerUnavailableTold(mCn, why);
    }
    // A statement refused as busy meanwhile, also one of a lookup that
    // reports nothing to its caller.
    if (broke || (!mBusyBefore && mCn->busyTold()))
        mFailed = true;
    if (mCn->losses() != mLosses || mCn->connectionLost()) {
        // Said once for one loss, also when no statement of the read met it
        // (the catalog's reads say nothing of their own).
        bConnectionLostTold(mCn);
        mFailed = true;
    }
    return !mFailed;
}

QString WindowRead::failedText(const QString& again)
{
    if (!mCn)
        return {};
    if (mCn->losses() != mLosses || mCn->connectionLost())
        return "The connection to the database server was lost: " + again;
    const bool busy = mCn->busyTold() ||
                      (mCn->brokenReads() != mBroken && platform::db::isServerBusy(mCn->brokenReadReason()));
    return busy ? "The database server is busy: " + again : QString();
}

namespace {
// Whether a statement's failure (as errorText gives it) is the server's
// stop at the statement limit, not a wait for another session.
bool stoppedAtLimit(const QString& why)
{
    return why.startsWith(QLatin1String("57014")) && why.contains(QLatin1String("statement timeout"));
}
}  // namespace

QString gSearchDocumentText(const QString& searchText, QString& patientFilter, QString& documentFilter,
                            QVariantList& patientFilterParams, QVariantList& documentFilterParams)
{
    platform::db::Connection* cn = mainConnection();
    const CaseFreeMatch match = gCaseFreeLike(cn, "DocText", "%" + searchText + "%");
    if (match.tooLong)
        return kSearchValueTooLong;
    WindowRead read(cn);
    const QString again = "search again in a moment.";
    // The statement reads the text of every document: it runs under a limit
    // of its own, and its failures are said here (a stop at that limit is no
    // busy server that a moment's wait would help).
    const int limit = platform::db::serverSearchSeconds();
    platform::db::Recordset rs;
    QString err = "Attempt to query while ADO Connection not open";
    bool opened = false;
    if (cn && cn->State() == 1) {
        cn->applyServerLimits(limit);
        // A link that stopped, met by the limits' own statement, is said as
        // that at once: no search (nor a try to open the session again) after it.
        if (cn->connectionLost())
            err = "The connection to the database server was lost: " + cn->lossReason();
        else
            opened = rs.open(*cn, "Select PatientID,ReferenceID From Documents Where " + match.condition,
                             {match.value}, platform::db::Recordset::Static, &err);
        cn->applyServerLimits();
    }
    if (!read.ran(opened)) {
        vErrorLog("Error in mainModule.gSearchDocumentText: " + err);
        if (cn && !cn->connectionLost() && stoppedAtLimit(err))
            return "The search through the text of every document was stopped after " + QString::number(limit) +
                   (limit == 1 ? " second" : " seconds") + ", the limit of such a search.  To narrow it, search by the patient's last name (or "
                   "another patient field) and look through that patient's documents.";
        if (!bServerUnavailableTold(cn, err))
            ui::MsgBox(err, ui::Critical, ui::applicationTitle());
        const QString failed = read.failedText(again);
        return failed.isEmpty() ? "The documents could not be searched: " + err : failed;
    }
    const long count = rs.recordCount();
    if (count > kMaxListedDocuments)
        return "There are " + QString::number(count) +
               " Documents that fit this description.  This many documents cannot be displayed.  Please enter "
               "more specific criteria.";
    QVariantList patients, documents;
    const int patientColumn = rs.indexOf("PatientID");
    const int documentColumn = rs.indexOf("ReferenceID");
    for (; !rs.eof(); rs.moveNext()) {
        patients << rs.value(patientColumn).toString();
        documents << rs.value(documentColumn).toString();
    }
    rs.close();
    if (!patients.isEmpty()) {
        QStringList marks;
        for (int i = 0; i < patients.size(); ++i)
            marks << "?";
        patientFilter = "PatientID in (" + marks.join(',') + ")";
        documentFilter = "Documents.ReferenceID in (" + marks.join(',') + ")";
        patientFilterParams = patients;
        documentFilterParams = documents;
    } else {
        patientFilter = "PatientID ='nopatientsmatchthis'";
        documentFilter = "Documents.ReferenceID='notdocumentsmatchthis'";
        patientFilterParams.clear();
        documentFilterParams.clear();
    }
    return "Success";
}

QString gGetDocTypeName(short docType)
{
    switch (docType) {
    case 1:
        return QStringLiteral("Exam");
    case 2:
        return QStringLiteral("Correspondence");
    case 3:
        return QStringLiteral("Prescription");
    default:
        return QString();
    }
}

long gGetPrintCfgForDocType(short docType)
{
    const QString name = gGetDocTypeName(docType);
    SQLData rs;
    if (!rs.SQL(mainConnection(), "select description,printCfgID from printconfig order by printCfgID ASC", 0))
        return 0;
    while (!rs.Eof()) {
        if (rs.Data("description").toString().contains(name, Qt::CaseInsensitive))
            return static_cast<long>(rs.Data("printCfgID").toLongLong());
        rs.NextRow();
    }
    return 0;
}

short gVCmdExists(const QString& command, const QString& specialty)
{
    const auto found = [&](const QString& table) {
        SQLData rs;
        bool ok;
        if (!specialty.isEmpty())
            ok = rs.SQL(mainConnection(),
                        "SELECT * FROM " + table + " WHERE VCmd=? AND (specialty=? OR specialty IS NULL)", 0, 0,
                        {command, specialty});
        else
            ok = rs.SQL(mainConnection(), "SELECT * FROM " + table + " WHERE VCmd=?", 0, 0, {command});
        return ok && !rs.Eof();
    };
    if (found("VcCmds"))
        return 1;
    if (found("cmdMacros"))
        return 2;
    return 0;
}

bool gDeleteMacro(const QString& command)
{
    SQLData rs;
    rs.SQL(mainConnection(), "Delete  from cmdMacros where VCmd=?", 1, 0, {command});
    return true;
}

bool gDeleteVCmd(const QString& command)
{
    SQLData rs;
    rs.SQL(mainConnection(), "Delete from VcCmds where VCmd=?", 1, 0, {command});
    return true;
}

namespace {
QString userSpecialty() { return gCurrentUser ? gCurrentUser->Specialty() : QString(); }

// A number as the program shows it: whole numbers without a decimal part.
QString numberText(const QVariant& v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        return v.toString();
    return QString::number(d, 'g', 7);
}
}  // namespace

QString gGetClassDisplayName(const QString& className)
{
    SQLData rs;
    if (rs.SQL(mainConnection(), "select displayName from Classes where className=? and specialty=?", 0, 0,
               {className, userSpecialty()}) &&
        !rs.Eof()) {
        const QString name = rs.Data("displayName").toString();
        if (!name.isEmpty())
            return name;
    }
    return QStringLiteral("undefined");
}

QString gGetClassSortKey(const QString& className)
{
    SQLData rs;
    if (rs.SQL(mainConnection(), "select ordinal from Classes where className=? and specialty=?", 0, 0,
               {className, userSpecialty()}) &&
        !rs.Eof()) {
        const QVariant ordinal = rs.Fields("ordinal").Value;
        if (!ordinal.isNull() && !ordinal.toString().isEmpty())
            return numberText(ordinal) + "~~~" + className;
    }
    return "0~~~" + className;
}

namespace {
// A field's row answers with its translation, or its own name when it has none.
QString translationOrName(const QString& fieldName, const QString& translation)
{
    return translation.isEmpty() ? fieldName : translation;
}
}  // namespace

QString gGetNameTranslation(const QString& fieldName)
{
    SQLData rs;
    if (!rs.SQL(mainConnection(), "select nameTranslation from DBFields where fieldName=?", 0, 0, {fieldName}) ||
        rs.Eof())
        return {};
    return translationOrName(fieldName, rs.Data("nameTranslation").toString());
}

QHash<QString, QString> gGetNameTranslations(const QStringList& fieldNames)
{
    QHash<QString, QString> out;
    QStringList parts;
    QVariantList params;
    for (const QString& f : fieldNames) {
        if (f.isEmpty() || params.contains(f))
            continue;
        parts << "SELECT " + QString::number(params.size()) + " AS k, nameTranslation FROM DBFields WHERE fieldName=?";
        params << f;
    }
    SQLData rs;
    WindowRead read(mainConnection());
    if (parts.isEmpty() || !rs.SQL(mainConnection(), parts.join(" UNION ALL "), 0, 0, params))
        return out;
    for (const QVariant& f : params)
        out.insert(f.toString(), QString());
    QSet<int> seen;
    for (; !rs.Eof(); rs.NextRow()) {
        const int k = rs.Data("k").toInt();
        if (k < 0 || k >= params.size() || seen.contains(k))
            continue;  // the first row of a field answers, as a lookup of its own would
        seen.insert(k);
        out.insert(params[k].toString(), translationOrName(params[k].toString(), rs.Data("nameTranslation").toString()));
    }
    // Rows that broke off answer nothing (a field without its row would be remembered as untranslated).
    if (!read.whole())
        return {};
    return out;
}

namespace {
struct RememberedTranslations {
    // Weak: a connection made later at the same address is another one.
    std::weak_ptr<platform::db::Connection> cn;
    QHash<QString, QString> byField;
};
RememberedTranslations& rememberedTranslations()
{
    static RememberedTranslations r;
    return r;
}
}  // namespace

QHash<QString, QString> gPatientFieldTranslations(const QStringList& fieldNames)
{
    RememberedTranslations& r = rememberedTranslations();
    const platform::db::ConnectionPtr current = gVars ? gVars->Connection() : nullptr;
    if (r.cn.lock() != current) {
        r.cn = current;
        r.byField.clear();
    }
    QStringList missing;
    for (const QString& f : fieldNames)
        if (!f.isEmpty() && !r.byField.contains(f) && !missing.contains(f))
            missing << f;
    if (!missing.isEmpty()) {
        // A failed statement leaves the fields out: they are read again next time.
        const QHash<QString, QString> read = gGetNameTranslations(missing);
        for (auto it = read.constBegin(); it != read.constEnd(); ++it)
            r.byField.insert(it.key(), it.value());
    }
    QHash<QString, QString> out;
    for (const QString& f : fieldNames) {
        const auto it = r.byField.constFind(f);
        if (it != r.byField.constEnd())
            out.insert(f, it.value());
    }
    return out;
}

void gLoadPatientFieldNames()
{
    rememberedTranslations().byField.clear();
    gFldPatientID = gGetNameTranslation("patientID");
    gFldFirstName = gGetNameTranslation("firstName");
    gFldLastName = gGetNameTranslation("lastName");
    gFldBirthDate = gGetNameTranslation("birthDate");
    gFldSex = gGetNameTranslation("sex");
    gFldSSNumber = gGetNameTranslation("SSnumber");
    gFldDateOfInjury = gGetNameTranslation("dateOfInjury");
    gFldInsuranceCarrier = gGetNameTranslation("insuranceCarrier");
    gFldClaimNumber = gGetNameTranslation("claimNumber");
}

bool gHeaderCfgExists()
{
    if (gGetValue("ProgUtils", "HeaderCfgExists", "False") == "True")
        return true;
    SQLData rs;
    if (rs.SQL(mainConnection(), "select ID from tmpltHdrCfg", 0) && !rs.Eof()) {
        rs.CloseRS();
        // The mark spares the next look; an account without Write leaves it to another.
        if (mainConnection() && mainConnection()->mayChange(platform::db::RightToWrite))
            gSetValue("ProgUtils", "HeaderCfgExists", "True");
        return true;
    }
    return false;
}

bool gDBFieldExists(const QString& fieldName)
{
    SQLData rs;
    if (!rs.SQL(mainConnection(), "select count(*) as RecordCount from DBFields where fieldName=?", 0, 0, {fieldName}) ||
        rs.Eof())
        return false;
    return rs.Data("RecordCount").toLongLong() > 0;
}

bool gSetTmpltHdrCfg(long listID, long printCfgID, bool* found)
{
    // A statement the database refuses has been reported by the query class;
    // the caller learns of it from the result.
    SQLData rs;
    const bool ran = rs.SQL(mainConnection(), "update printconfig set tmpltHdrCfg=? where printCfgID=?", 1, 0,
                            {static_cast<qlonglong>(listID), static_cast<qlonglong>(printCfgID)});
    if (found)
        *found = !ran || rs.RecordsAffected() > 0;
    return ran && rs.RecordsAffected() > 0;
}

void setNoDemoCfgPrompt(std::function<void(long selection)> showModal) { noDemoPrompt() = std::move(showModal); }

void gShowNoDemoCfgPrompt(long selection)
{
    if (noDemoPrompt())
        noDemoPrompt()(selection);
}

void gShowNoDemoCfg()
{
    if (gDemoPromptClosed)
        return;
    if (!noDemoPrompt()) {
        // The prompt comes with the print-configuration editor; until then the
        // call says so rather than pass for a prompt that was answered.
        vErrorLog("Error in mainModule.gShowNoDemoCfg: the demographics prompt is not available in this version.");
        return;
    }
    setNormalPointer();
    noDemoPrompt()(0);
}
