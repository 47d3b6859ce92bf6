/*
 * Turns parenthesised names into values in three steps. resolve() collects the names with their
 * 1-based positions, ResolveSystemFieldArrays looks them up in sysFldID and computes a value for
 * each one found, and only then are the values put into the text. Both loops run from the last
 * field to the first. A lookup that reports an error gives the whole text back unchanged, while
 * one that fails without an error leaves a marker or an empty value in place of the field. The
 * lookups read connection, patientID and document, so the caller sets these before resolve().
 */
#include "compose/SystemFields.h"

#include "Connection.h"
#include "Globals.h"
#include "Recordset.h"
#include "cNIP.h"
#include "compose/CursorControl.h"
#include "document/CLoadedDoc.h"
#include "modLogs.h"
#include "startup/mainModule_lookups.h"
#include "ui.h"

namespace {
// Adapter from the NIPFieldSource interface to a cNIP that it owns; each source the default
// factory makes therefore has its own cNIP object.
class CNIPSource : public NIPFieldSource {
public:
    void LoadStructure(platform::db::Connection* cn) override { nip.LoadStructure(cn); }
    void Load(long e, const QString& p, bool c) override { nip.Load(e, p, c); }
    int GroupCount() const override { return nip.GroupCount(); }
    QString TableName(int g) const override { return nip.TableName(g); }
    int FieldCount(int g) const override { return nip.FieldCount(g); }
    QString fieldName(int g, int f) const override { return nip.fieldName(g, f); }
    QVariant value(int g, int f) const override { return nip.value(g, f); }
    // Needs both halves, because values without their structure, or the reverse, cannot tell an
    // empty field from one that was not read.
    bool readWhole() const override { return nip.structureLoaded() && nip.valuesRead(); }
    cNIP nip;
};

// Built from code points, so the encoding of the source file cannot change it.
const QString kPairSep = QString(QChar(0x00A5)) + QChar(0x00A9);

struct SysRow {
    QString tableName, fieldName, encounterCode;
    bool found = false;
};

// First value of the first row; *ok false when the statement failed.
QVariant firstValue(platform::db::Connection* cn, const QString& sql, const QVariantList& params, bool* ok,
                    bool* hadRow, QString* error)
{
    platform::db::Recordset rs;
    *hadRow = false;
    // A null connection counts as a failed statement but leaves *error untouched, so callers must
    // test *ok and not the error text.
    if (!cn || !rs.open(*cn, sql, params, platform::db::Recordset::ForwardOnly, error)) {
        *ok = false;
        return {};
    }
    *ok = true;
    // No row still leaves *ok true; *hadRow lets the caller tell this from a row that holds NULL.
    if (rs.eof())
        return {};
    *hadRow = true;
    return rs.value(0);
}
}  // namespace

// Returned by reference so that a caller can assign another factory. The static is set up on the
// first call, and an assignment holds for every later field.
std::function<std::unique_ptr<NIPFieldSource>()>& nipFieldSourceFactory()
{
    static std::function<std::unique_ptr<NIPFieldSource>()> f = [] { return std::make_unique<CNIPSource>(); };
    return f;
}

QString SystemFieldResolver::pairText(qint32 open, qint32 close)
{
    return QString::number(open) + kPairSep + QString::number(close);
}

// Scans left to right and pairs each "(" with the first ")" after it, so nesting is not
// recognised: "(a (b)" gives the single name "a (b". An unclosed "(" ends the scan, but the fields
// found before it stay in the lists. names and pairs grow together and share their indexes.
void SystemFieldResolver::findFields(const QString& text, QStringList& names, QList<QPair<qint32, qint32>>& pairs,
                                     bool* unclosed)
{
    *unclosed = false;
    qint32 open = CursorControl::InStr(1, text, "(");
    while (open > 0) {
        const qint32 close = CursorControl::InStr(open, text, ")");
        if (close == 0) {
            *unclosed = true;
            break;
        }
        // The 1-based position of "(" is also the 0-based index of the character after it. In "Hi
        // (age)." open is 4 and close is 8, so mid(4, 3) gives "age".
        names << text.mid(open, close - open - 1);
        pairs << qMakePair(open, close);
        open = CursorControl::InStr(close, text, "(");
    }
}

QString SystemFieldResolver::resolve(const QString& text)
{
    QStringList names;
    QList<QPair<qint32, qint32>> pairs;
    bool unclosed = false;
    findFields(text, names, pairs, &unclosed);
    // Only logged; the complete fields before the open parenthesis are still resolved.
    if (unclosed)
        vErrorLog("frmEditor.ResolveSystemFields: text has an open, but no close parenthesis - neverending system "
                  "field: " +
                  text);
    if (names.isEmpty())
        return text;
    return ResolveSystemFieldArrays(names, pairs, text);
}

// Names are matched with regard to case, since "He_She" and "he_she" ask for different forms. A
// missing document or an unlisted name gives an empty string.
QString SystemFieldResolver::szPatientPronounField(const QString& name, const CLoadedDoc* doc)
{
    if (!doc)
        return QString();
    if (name == "He_She")
        return doc->Capital_He_She;
    if (name == "His_Her")
        return doc->Capital_His_Her;
    if (name == "he_she")
        return doc->He_She;
    if (name == "him_her")
        return doc->Him_Her;
    if (name == "his_her")
        return doc->His_Her;
    if (name == "himself_herself")
        return doc->Himself_Herself;
    // Any value other than exactly "male" or "female" gives no title.
    if (name == "Mr_Ms")
        return doc->Male_Female == "male" ? "Mr." : doc->Male_Female == "female" ? "Mrs." : QString();
    if (name == "sex")
        return doc->Male_Female;
    if (name == "age")
        return QString::number(doc->PatientAge());
    if (name == "fullName")
        return doc->patientName;
    if (name == "firstName")
        return doc->FirstName;
    if (name == "lastName")
        return doc->LastName;
    if (name == "dateOfInjury")
        return doc->Injury_Date;
    if (name == "examDate")
        return doc->ExamDate();
    return QString();
}

// Sorts by date descending and takes the first row. Without a connection the result is -1 and
// *failed stays false; *failed means that a connection was there but the query or the reading of
// its rows broke.
long SystemFieldResolver::szLatestEncounter(const QString& pid, bool* failed) const
{
    platform::db::Recordset rs;
    QString error;
    const bool opened =
        connection && rs.open(*connection, "Select EncounterID From Encounter Where PatientID=? Order By EncounterDate DESC",
                              {pid}, platform::db::Recordset::ForwardOnly, &error);
    // An end of data on a broken recordset is a failed read and not a patient without encounters,
    // so both flags are tested together.
    if (failed)
        *failed = connection && (!opened || (rs.eof() && rs.broken()));
    if (!opened || rs.eof())
        return -1;
    return long(rs.value(0).toLongLong());
}

QString SystemFieldResolver::szRecentEncounterField(const QString& fieldName, const QString& tableName,
                                                    const QString& encounterCode) const
{
    // A value that could not be read is no empty value: said as the fields
    // that cannot be resolved are.
    const QString unread = "*Unable to resolve system field*";
    bool latestFailed = false;
    // Only "RECENT1", in any case, looks up an encounter; other codes load with 0. A patient
    // without encounters loads with -1, because that is not a failure.
    const long encounter = encounterCode.toUpper() == "RECENT1" ? szLatestEncounter(patientID, &latestFailed) : 0;
    if (latestFailed)
        return unread;
    auto& factory = nipFieldSourceFactory();
    if (!factory)
        return QString();
    std::unique_ptr<NIPFieldSource> nip = factory();
    if (!nip)
        return QString();
    // The structure is loaded before the values, and readWhole() is asked only after both.
    nip->LoadStructure(connection);
    nip->Load(encounter, patientID, false);
    if (!nip->readWhole())
        return unread;
    for (int g = 1; g <= nip->GroupCount(); ++g) {
        if (nip->TableName(g) != tableName)
            continue;
        for (int f = 1; f <= nip->FieldCount(g); ++f)
            if (nip->fieldName(g, f) == fieldName)
                return nip->value(g, f).toString();
        // The first group with the table's name decides; later groups are not searched when it
        // lacks the field.
        return QString();
    }
    return QString();
}

// Reads one column of the patient's row. An untranslated name or an unknown column gives the
// marker text without setting *error, so the other fields are still resolved. A missing row sets
// *error, which makes the caller give up the whole text.
QString SystemFieldResolver::patientValue(const QString& fieldName, QString* error) const
{
    const QString column = gGetNameTranslation(fieldName);
    // The separate patient connection goes first when there is one; the main connection stands in
    // otherwise.
    platform::db::Connection* pcn = gPatientConnection ? gPatientConnection.get() : connection;
    const QString table = gPatientTable.isEmpty() ? QString("Patients") : gPatientTable;
    if (column.isEmpty() || !pcn || pcn->catalogColumnName(table, column).isEmpty() ||
        pcn->catalogColumnName(table, gFldPatientID).isEmpty())
        return "*Unable to resolve system field*";
    bool ok = false, hadRow = false;
    // Column and table names cannot be bound as parameters, so they are taken from the catalog in
    // its own spelling and quoted; only the patient ID is bound.
    const QVariant v = firstValue(pcn,
                                  "Select " + pcn->quoteIdentifier(pcn->catalogColumnName(table, column)) + " From " +
                                      pcn->quoteIdentifier(pcn->catalogTableName(table)) + " Where " +
                                      pcn->quoteIdentifier(pcn->catalogColumnName(table, gFldPatientID)) + "=?",
                                  {patientID}, &ok, &hadRow, error);
    if (!ok)
        return "*Unable to resolve system field*";
    if (!hadRow) {
        *error = "the patient's row was not found";
        return QString();
    }
    return v.isNull() ? QString() : v.toString();
}

// Reads one column of a contact. An unknown column sets *error and so stops the whole replacement,
// whereas a missing connection or a patient without a linked contact just gives an empty value.
QString SystemFieldResolver::referralValue(const QString& fieldName, QString* error) const
{
    if (!connection)
        return QString();
    const QString column = connection->catalogColumnName("Referrals", fieldName);
    if (column.isEmpty()) {
        *error = "Referrals has no column " + fieldName;
        return QString();
    }
    const QString col = connection->quoteIdentifier(column);
    bool ok = false, hadRow = false;
    QVariant v;
    // The document's main recipient when it is a contact; else the patient's first linked contact.
    long contact = 0;
    if (document)
        if (const QList<CRecipient>* rs = document->Recipients())
            for (const CRecipient& r : *rs)
                if (r.MainRecipient() && r.RecType() == 1)
                    contact = r.ID().toString().toLong();
    if (contact > 0)
        v = firstValue(connection, "select " + col + " from Referrals where Number=?", {qlonglong(contact)}, &ok,
                       &hadRow, error);
    else
        v = firstValue(connection,
                       "select Referrals." + col +
                           " from Referrals INNER JOIN ReferralKey ON ReferralKey.number=Referrals.Number where "
                           "ReferralKey.PatientID=? order by ReferralKey.rfKeyID",
                       {patientID}, &ok, &hadRow, error);
    if (!ok)
        return QString();
    // Callers take any text in *error as a failure, so it is emptied once the statement has
    // succeeded.
    error->clear();
    return v.isNull() ? QString() : v.toString();
}

// Expects names and pairs of equal length, and at least one name, which resolve() ensures. All
// values are computed before the text is touched, so a failure at any field can return the text as
// it came in.
QString SystemFieldResolver::ResolveSystemFieldArrays(const QStringList& names,
                                                      const QList<QPair<qint32, qint32>>& pairs, const QString& text)
{
    platform::db::Recordset rs;
    QString error;
    QList<SysRow> defs;
    QHash<QString, SysRow> table;
    int failed = -1;
    if (connection && rs.open(*connection, "select fldText,tableName,fieldName,EncounterCode from sysFldID", {},
                              platform::db::Recordset::Static, &error)) {
        while (!rs.eof()) {
            // Names compare as the database compares text: without regard to case.
            const QString key = rs.value(0).toString().toCaseFolded();
            if (!table.contains(key))  // the first row of a name counts
                table.insert(key, SysRow{rs.value(1).toString(), rs.value(2).toString(), rs.value(3).toString(), true});
            rs.moveNext();
        }
    } else {
        // No single field is to blame when sysFldID cannot be read, so the message names the last
        // one, where the loop below would have begun.
        failed = int(names.size()) - 1;
    }
    QStringList values;
    for (int i = 0; i < names.size(); ++i)
        values << QString();
    if (failed < 0) {
        for (int i = int(names.size()) - 1; i >= 0; --i) {
            const SysRow r = table.value(names[i].toCaseFolded());
            // Not a system field; the replacement loop makes the same test and leaves the
            // parentheses standing.
            if (!r.found)
                continue;
            const QString kind = r.tableName.toUpper();
            QString why;
            // Tested before the table kind, so an "alg" row is computed whatever its table name.
            // The name is passed as written in the text: the lookup ignores case, but its spelling
            // selects the capital or small pronoun.
            if (r.fieldName == "alg")
                values[i] = szPatientPronounField(names[i], document);
            else if (kind == "SYSTEM" || kind == "LITERAL")
                values[i] = r.fieldName;
            else if (kind == "PATIENTS")
                values[i] = patientValue(r.fieldName, &why);
            else if (kind == "REFERRALS")
                values[i] = referralValue(r.fieldName, &why);
            else if (kind == "PROVIDER")
                values[i] = document && document->Provider ? document->Provider->Field(r.fieldName)
                                                           : QString();
            else if (kind.startsWith("NIP"))
                values[i] = szRecentEncounterField(r.fieldName, r.tableName, r.encounterCode);
            // The text in why is the only failure signal here. A field of an unrecognised kind
            // sets none and is replaced by an empty value.
            if (!why.isEmpty()) {
                error = why;
                failed = i;
                break;
            }
        }
    }
    if (failed >= 0) {
        // The library text as it came in; no patient value goes to the log or the box.
        const QString msg = "Error in ResolveSystemFieldArrays:3265:" + error + ". pFieldText=" + names[failed] +
                            ", pCoordStr=" + pairText(pairs[failed].first, pairs[failed].second) +
                            ", Instext=" + text + " on line 40";
        vErrorLog(msg);
        ui::MsgBox(msg, ui::OKOnly);
        return text;
    }
    QString t = text;
    // Working backwards keeps the positions of the fields still to come valid, since each
    // replacement shifts only the text after it.
    for (int i = int(names.size()) - 1; i >= 0; --i) {
        if (!table.value(names[i].toCaseFolded()).found)
            continue;
        // An empty value takes the line break after it along, unless that break ends the text. In
        // "(x)\r\nNext" close is 3 and the size 9 exceeds 5, so "Next" remains; "(x)\r\n" keeps
        // its break.
        const qint32 open = pairs[i].first, close = pairs[i].second;
        if (values[i].isEmpty() && t.mid(close, 2) == "\r\n" && t.size() > close + 2)
            t = t.left(open - 1) + t.mid(close + 2);
        else
            t = t.left(open - 1) + values[i] + t.mid(close);
    }
    return t;
}
