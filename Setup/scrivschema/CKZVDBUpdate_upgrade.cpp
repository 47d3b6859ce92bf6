// The upgrade driver and its version steps. Each step (and the version-2
// corrections) is one transaction: a failed step is rolled back and the driver
// stops, so a database never carries half a step or a version it did not reach.
// Every step is written to be run again without harm: rows and columns are
// added only when missing.
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QLocale>
#include <QSet>
#include <functional>

#include "CKZVDBUpdate.h"
#include "DeliveryKey.h"
#include "LibrarySpecialty.h"
#include "Recordset.h"
#include "StepSql.h"

using platform::db::ColumnInfo;
using platform::db::ColumnSpec;
using platform::db::Connection;
using platform::db::Recordset;
using schemastep::StepFailed;
using schemastep::StepSql;

namespace {
// The same number goes into each of the driver's error messages whatever went wrong, so only the
// text after it tells one failure from another.
constexpr long kUpgradeDbError = -2147467259;

// Null and empty text look the same after this, so callers that must tell them apart test isNull
// first.
QString text(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }
// Used for column names, which may differ in case between the code and the catalogue.
bool sameText(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }
QVariant field(const Recordset& rs, const QString& name) { return rs.value(rs.indexOf(name)); }

// A date written month/day/year or day/month/year, whatever this machine's locale.
bool isOldDate(const QString& s)
{
    // Only whether some format fits matters, not which date it gives: 13/2/1999 fails as month/day
    // but passes as day/month. The whole text must match, so a date with a time after it is
    // refused.
    const QLocale c = QLocale::c();
    for (const char* f : {"M/d/yyyy", "d/M/yyyy", "M/d/yy", "d/M/yy", "M-d-yyyy", "d-M-yyyy", "d.M.yyyy",
                          "yyyy-MM-dd"})
        if (c.toDate(s.trimmed(), QString::fromLatin1(f)).isValid())
            return true;
    return false;
}
}  // namespace

// Runs one step inside its own transaction on the target. A body reports failure by throwing
// StepFailed; returning normally, even early, commits whatever it has done so far.
bool CKZVDBUpdate::runUpgradeStep(const QString& name, const std::function<void()>& body)
{
    Connection* cn = mTarget.get();
    if (!cn->beginTransaction()) {
        emit SystemException("Error in " + name + ":" + QString::number(kUpgradeDbError) + ":" + cn->lastError());
        return false;
    }
    try {
        body();
    } catch (const StepFailed& e) {
        cn->rollbackTransaction();
        // The catalogue read during the step may describe what was rolled back.
        cn->forgetCatalog();
        emit SystemException("Error in " + name + ":" + QString::number(kUpgradeDbError) + ":" + e.description);
        return false;
    }
    if (!cn->commitTransaction()) {
        emit SystemException("Error in " + name + ":" + QString::number(kUpgradeDbError) + ":" + cn->lastError());
        return false;
    }
    // The hook runs only after the commit, so it sees finished work and cannot undo the step.
    if (upgradeStepHook())
        upgradeStepHook()(name);
    return true;
}

// One hook shared by all objects of the class, returned by reference so that a caller can assign
// it. It starts empty, which is why it is tested before it is called.
std::function<void(const QString&)>& CKZVDBUpdate::upgradeStepHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

// Decides from the starting version which steps are due, runs them in order and writes the new
// version last. Each step commits on its own, so after a failure the earlier ones stay in place
// while the version is still unwritten; a later run may go through them again.
bool CKZVDBUpdate::UpdateDatabaseStructure()
{
    const double version = GetDBVer(mSource.get());
    const long whole = wholeVersion(version);
    // This is the version before the upgrade; it is not raised here as the steps complete.
    mCurrentDBVersion = whole;
    // The whole number cannot tell the three small steps between 3 and 4 apart, so these compare
    // the finer units.
    const qint64 units = versionUnits(version);
    // The conditions are worked out once, before any step runs. With whole 3 and units 300001, the
    // steps run are 300002, 300003, 4, 5 and the delivery record. The order matters: step 4
    // unpacks the choice lists from a column that step 5 drops if it is still there. The last
    // entry has no version test because it checks the tables itself.
    struct Step {
        bool runs;
        const char* name;
        void (CKZVDBUpdate::*body)();
    } steps[] = {
        {whole < 2, "UpdateToVersion2", &CKZVDBUpdate::UpdateToVersion2},
        {whole < 3, "UpdateToVersion3", &CKZVDBUpdate::UpdateToVersion3},
        {units < 300001, "UpdateToVersion300001", &CKZVDBUpdate::UpdateToVersion300001},
        {units < 300002, "UpdateToVersion300002", &CKZVDBUpdate::UpdateToVersion300002},
        {units < 300003, "UpdateToVersion300003", &CKZVDBUpdate::UpdateToVersion300003},
        {whole < 4, "UpdateToVersion4", &CKZVDBUpdate::UpdateToVersion4},
        {whole < 5, "UpdateToVersion5", &CKZVDBUpdate::UpdateToVersion5},
        {true, "UpdateDeliveryRecord", &CKZVDBUpdate::UpdateDeliveryRecord},
    };
    for (const Step& s : steps)
        if (s.runs && !runUpgradeStep(s.name, [&] { (this->*s.body)(); }))
            return false;
    // The version written is the one known for this program, not the number of the last step. A
    // negative result means none is known; the steps stay committed, but the update is reported as
    // failed.
    const double allowed = GetDBVerFromExeVer(mResource.get(), GetKZVExeVer());
    if (allowed < 0) {
        emit SystemException("Error in UpdateDatabaseStructure:" + QString::number(kUpgradeDbError) +
                             ":no database version is known for this program; DBVersion not written.");
        return false;
    }
    if (!bSetProgUtilsValue(mTarget.get(), "ProgUtils", "DBVersion", versionText(allowed))) {
        emit SystemException("Error in UpdateDatabaseStructure:" + QString::number(kUpgradeDbError) + ":" +
                             mTarget->lastError());
        return false;
    }
    return true;
}

void CKZVDBUpdate::UpdateToVersion2()
{
    StepSql q(mTarget.get());
    q.exec("DELETE FROM sysFldID WHERE fldText='male_female'");
    // Inserted only when missing, so a second run does not add the command twice.
    if (q.scalar("SELECT Count(*) FROM VcCmds WHERE procName='ID_CLOSE_NOTFINAL'").toLongLong() == 0)
        q.exec("INSERT INTO VcCmds(referenceID,procName,Vcmd,description,sysArea,cmdType,fileinfo) "
               "VALUES (?,'ID_CLOSE_NOTFINAL','Close Document Do Not Finalize','Close Document Without "
               "Finalizing','frmEditor','system','n/a')",
               {q.nextId("VcCmds", "referenceID")});
    q.exec("UPDATE DBFields SET displayType='list:' WHERE fieldName='state'");
    q.exec("UPDATE DBFields SET fieldName='left_right' WHERE fieldName='left-right'");
    // The patient column goes with its definition, or its values would be lost.
    if (q.hasColumn("Patients", "left-right") && !q.hasColumn("Patients", "left_right"))
        q.renameColumn("Patients", "left-right", "left_right");
}

// Derives a macro's specialty from the commands it lists, separated by slashes. Each part is
// looked up among the commands that are not system ones, and the last one with a specialty wins:
// if the first gives A, the second nothing and the third B, the result is B. With no match at all
// it is "All".
QString CKZVDBUpdate::szVoiceCommandSpecialty(const QString& list)
{
    QString found;
    for (const QString& part : list.split('/')) {
        bool ok = false;
        // This asks the connection directly and not through StepSql, so a failed query counts as
        // no match and does not end the step.
        const QVariant v = mTarget->scalar("SELECT Specialty FROM VcCmds WHERE Vcmd=? AND cmdType<>'system'", {part},
                                           &ok);
        if (ok && !text(v).isEmpty())
            found = text(v);
    }
    return found.isEmpty() ? QStringLiteral("All") : found;
}

// Adds the deletion status and account number to the patients, then gives specialties to
// documents, templates, insertables and macros. With exactly one named template library everything
// gets that library's specialty; otherwise each is derived row by row from related tables.
void CKZVDBUpdate::UpdateToVersion3()
{
    StepSql q(mTarget.get());
    const char* insertField = "INSERT INTO DBFields(ID,Code,fieldName,fieldCaption,maxLength,datatype,displayType,"
                              "indexed,required,ordinal) VALUES (?,?,?,?,?,?,?,?,?,?)";
    if (!q.hasColumn("Patients", "Deleted"))
        q.addColumn("Patients", {"Deleted", "dbText", 15, 0});
    // Column and definition are tested separately, since a database may have one without the
    // other.
    if (q.scalar("SELECT Count(*) FROM DBFields WHERE fieldName='deleted'").toLongLong() == 0)
        q.exec(insertField, {q.nextId("DBFields", "ID"), -1, "deleted", "Patient Deletion Status", 15, "dbText",
                             "specialformat", 3, 0, 9999});
    // The test guards all three statements together, because the shift of the ordinals must happen
    // only once; repeating it would open a gap at 1.
    if (q.scalar("SELECT Count(*) FROM DBFields WHERE fieldName='AccountNumber'").toLongLong() == 0) {
        q.exec("UPDATE DBFields SET code=-1, ordinal=0 WHERE fieldName='PatientID'");
        // Makes room at 1: ordinals 1, 2, 3 become 2, 3, 4. PatientID was set to 0 just before and
        // so stays put, while a deletion status row added above at 9999 moves to 10000.
        q.exec("UPDATE DBFields SET ordinal=ordinal+1 WHERE ordinal>=1");
        q.exec(insertField, {q.nextId("DBFields", "ID"), 0, "AccountNumber", "Account Number", 20, "dbText", "text",
                             1, 1, 1});
    }
    if (!q.hasColumn("Patients", "AccountNumber"))
        q.addColumn("Patients", {"AccountNumber", "dbText", 20, 0});
    // Only blank account numbers are filled, so numbers already entered survive another run.
    q.exec("UPDATE Patients SET AccountNumber=PatientID WHERE AccountNumber IS NULL OR AccountNumber=''");

    const qlonglong templateLibraries =
        q.scalar("SELECT Count(Libraryname) FROM Lib WHERE libtype='template'").toLongLong();
    if (templateLibraries == 1) {
        const QString library = text(q.scalar("SELECT Libraryname FROM Lib WHERE libtype='template'"));
        // A name that gives no specialty is used whole.
        const QString named = specialtyFromLibraryName(library);
        const QString specialty = named.isEmpty() ? library : named;
        q.exec("UPDATE Documents SET Specialty=?", {specialty});
        q.exec("UPDATE cmdMacros SET Specialty=?", {specialty});
        q.exec("UPDATE VcCmds SET Specialty=? WHERE cmdType='insert' OR cmdType='template'", {specialty});
        // Everything has its specialty by now, so the row-by-row derivation below must not run and
        // overwrite it.
        return;
    }
    // A document's template name may carry a suffix in brackets, which is cut to find the
    // template: "Exam (3/4/2001)" looks for "Exam". Any bracketed text is cut here, not just a
    // date, and the document itself is unchanged. If documents of one template differ in
    // specialty, the last row read decides.
    for (const QVariantList& r : q.rows("SELECT TemplateName, Specialty FROM Documents")) {
        QString base = text(r[0]);
        const int open = base.indexOf('(');
        if (open >= 0 && base.indexOf(')', open + 1) > open)
            base = base.left(open).trimmed();
        q.exec("UPDATE Templates SET Specialty=? WHERE templateName=?", {r[1], base});
    }
    // Runs after the documents, so where both name the same template the command's specialty is
    // the one that stays.
    for (const QVariantList& r :
         q.rows("SELECT fileinfo, cmdType, Specialty FROM VcCmds WHERE cmdType='insert' OR cmdType='template'")) {
        // The part before the first slash is the target: a uid for an insert, a template name for
        // a template. Without a slash the whole text is used.
        const QString target = text(r[0]).section('/', 0, 0);
        // The comparison is exact: "Insert" is selected above but names neither.
        if (text(r[1]) == "insert")
            q.exec("UPDATE Insertables SET Specialty=? WHERE uid=?", {r[2], target});
        else if (text(r[1]) == "template")
            q.exec("UPDATE Templates SET Specialty=? WHERE TemplateName=?", {r[2], target});
    }
    for (const QVariantList& r : q.rows("SELECT referenceID, proclist FROM cmdMacros")) {
        if (r[1].isNull())
            continue;  // nothing to derive from; the macro is left as it is
        q.exec("UPDATE cmdMacros SET Specialty=? WHERE referenceID=?", {szVoiceCommandSpecialty(text(r[1])), r[0]});
    }
}

// Widens claimNumber to 50 by way of a second column: add, copy, drop, rename. On another run the
// size is already 50 and the column is left alone.
void CKZVDBUpdate::UpdateToVersion300001()
{
    StepSql q(mTarget.get());
    // The definition is changed even when the patient table has no such column.
    q.exec("UPDATE DBFields SET maxLength=50 WHERE fieldName='claimNumber'");
    if (!q.hasColumn("Patients", "claimNumber"))
        return;
    const QString t = mTarget->catalogTableName("Patients");
    for (const ColumnInfo& c : mTarget->columnInfo(t)) {
        // Unbounded (size 0) or already wide enough: nothing to widen.
        if (!sameText(c.name, "claimNumber") || c.size == 0 || c.size >= 50)
            continue;
        // A column of that name may hold someone's data, which the copy below would overwrite, so
        // the step stops instead.
        if (q.hasColumn("Patients", "temp"))
            throw StepFailed{"Table Patients already has a column temp."};
        q.addColumn("Patients", {"temp", "dbText", 50, 0});
        // The copy must come before the drop, and the drop before the rename, which needs the old
        // name to be free.
        q.exec("UPDATE Patients SET temp=claimNumber");
        q.dropColumn("Patients", "claimNumber");
        q.renameColumn("Patients", "temp", "claimNumber");
        break;
    }
}

// Removes a date in brackets from the end of document template names. "Exam (3/4/2001)" has 15
// characters with the bracket at 5, so the 8 characters from 6 are tested as a date and "Exam" is
// kept. Names without such a date are not written at all.
void CKZVDBUpdate::UpdateToVersion300002()
{
    StepSql q(mTarget.get());
    for (const QVariantList& r : q.rows("SELECT ReferenceID, TemplateName FROM Documents")) {
        if (r[1].isNull())
            continue;
        const QString s = text(r[1]).trimmed();
        if (s.size() <= 3 || !s.endsWith(')'))
            continue;
        // The first bracket counts, so "Exam (new) (3/4/2001)" is tested as "new) (3/4/2001", is
        // no date and keeps its full name.
        const int open = s.indexOf('(');
        // Skips empty brackets, where nothing lies between the two signs.
        if (open < 0 || open + 2 >= s.size())
            continue;
        if (!isOldDate(s.mid(open + 1, s.size() - open - 2)))
            continue;
        const QString name = s.left(open).trimmed();
        if (name.isEmpty())
            continue;  // a name is never emptied
        q.exec("UPDATE Documents SET TemplateName=? WHERE ReferenceID=?", {name, r[0]});
    }
}

// Renames the field in its definition and in the patient table within one step, so the two stay
// matched. If both columns exist, neither is touched.
void CKZVDBUpdate::UpdateToVersion300003()
{
    StepSql q(mTarget.get());
    q.exec("UPDATE DBFields SET fieldName='LMP', fieldCaption='Last Mens.' WHERE fieldName='Imp'");
    if (q.hasColumn("Patients", "Imp") && !q.hasColumn("Patients", "LMP"))
        q.renameColumn("Patients", "Imp", "LMP");
}

void CKZVDBUpdate::UpdateToVersion4()
{
    StepSql q(mTarget.get());
    emit SendMessage("Updating database to newer version...");
    q.exec("UPDATE PrintConfig SET description='Exam - Standard' WHERE description='Exam Note - Standard'");
    if (q.scalar("SELECT Count(*) FROM PrintConfig WHERE printCfgID=3").toLongLong() == 0)
        q.exec("INSERT INTO PrintConfig(printCfgID,description,letterhead,print_ltrhd,ltrhd_page1only,print_pgftr,"
               "footertext,pgftr_page2on,papertype,rtmargin,lfmargin,tpmargin,btmargin,numcopies,envtype,"
               "tmplthdrcfg) VALUES (3,'Prescription - Standard',2,-1,-1,0,?,0,1,720,720,2160,2160,1,1,0)",
               {QString("This document created using Scrivana.")});

    // One letterhead per document type instead of one per user.
    for (const QVariantList& r : q.rows("SELECT [Key], [Value] FROM UserDB")) {
        const QString key = text(r[0]);
        // From "user1_DocumentHeader" come "user1_CorrespondenceHeader" and
        // "user1_PrescriptionHeader" as copies, while the old row itself is renamed to
        // "user1_ExamHeader". Headers that already exist are kept, and if the exam one does, the
        // old row stays under its old key.
        if (!key.endsWith("_DocumentHeader"))
            continue;
        const int underscore = key.indexOf('_');
        // A key that starts with the underscore names no user.
        if (underscore < 1)
            continue;
        const QString user = key.left(underscore);
        for (const char* kind : {"_CorrespondenceHeader", "_PrescriptionHeader"})
            if (q.scalar("SELECT Count(*) FROM UserDB WHERE [Key]=?", {user + kind}).toLongLong() == 0)
                q.exec("INSERT INTO UserDB([Key],[Value]) VALUES(?,?)", {user + kind, r[1]});
        if (q.scalar("SELECT Count(*) FROM UserDB WHERE [Key]=?", {user + "_ExamHeader"}).toLongLong() == 0)
            q.exec("UPDATE UserDB SET [Key]=? WHERE [Key]=?", {user + "_ExamHeader", key});
    }

    // Styles: the old ones are the exam styles; the other types get copies where they lack a style of that name.
    q.exec("UPDATE style_names SET DocType=1 WHERE DocType IS NULL OR DocType=0");
    // Both counters are read once and then counted up here, so each copied style and attribute
    // gets its own number without another query.
    qlonglong nextStyle = q.nextId("style_names", "ID");
    qlonglong nextAttr = q.nextId("style_attr", "ID");
    // Read after the update above, so styles that had no document type are among those copied.
    const QList<QVariantList> examStyles = q.rows("SELECT ID, Name, Type, Description FROM style_names "
                                                  "WHERE DocType=1 ORDER BY ID");
    for (int docType : {2, 3}) {
        for (const QVariantList& s : examStyles) {
            // Besides making the copy repeatable, this lets only the first of several exam styles
            // with the same name through for each type.
            if (q.scalar("SELECT Count(*) FROM style_names WHERE DocType=? AND Name=?", {docType, s[1]})
                    .toLongLong() > 0)
                continue;
            const qlonglong id = nextStyle++;
            q.exec("INSERT INTO style_names(ID,Name,Type,Description,UserID,DocType) VALUES(?,?,?,?,'system',?)",
                   {id, s[1], s[2], s[3], docType});
            // The attributes belong to the style by its number, so they are copied under the new
            // one, in their old order.
            for (const QVariantList& a :
                 q.rows("SELECT attr_name, attr_value FROM style_attr WHERE styleid=? ORDER BY ID", {s[0]}))
                q.exec("INSERT INTO style_attr(ID,StyleID,Attr_Name,Attr_Value) VALUES(?,?,?,?)",
                       {nextAttr++, id, a[0], a[1]});
        }
    }

    // Packed choice lists become one row per choice; the packed column goes last.
    if (!q.hasColumn("UserFields", "UFValList")) {
        emit SendMessage("Database update complete.");
        return;
    }
    const QList<QVariantList> fields = q.rows("SELECT UFText, UFValList, specialty FROM UserFields");
    emit ProgressBarMax(long(fields.size()));
    qlonglong next = q.nextId("UserFieldValues", "ID");
    QElapsedTimer pump;
    pump.start();
    for (const QVariantList& f : fields) {
        QString list = text(f[1]);
        if (list.left(5).toUpper() == "LIST:")
            list = list.mid(5);
        // A field that already has values for this text and specialty is left alone, which also
        // means that a second row with the same pair adds nothing.
        if (!list.isEmpty() &&
            q.scalar("SELECT Count(*) FROM UserFieldValues WHERE UFText=? AND Specialty=?", {text(f[0]), text(f[2])})
                    .toLongLong() == 0) {
            // "LIST:¥None/Mild/Severe" gives three rows with ordinals 0, 1 and 2, where None has
            // DefaultValue -1 and the others 0. Empty pieces are kept, so "a//b" also gives three
            // rows.
            const QStringList pieces = list.split('/');
            for (int i = 0; i < pieces.size(); ++i) {
                QString piece = pieces[i];
                const bool isDefault = piece.startsWith(QChar(0x00A5));
                if (isDefault)
                    piece = piece.mid(1);
                q.exec("INSERT INTO UserFieldValues(ID,UFVID,UFValue,DefaultValue,UFtext,Specialty,SubSpecialty,"
                       "modified,ordinal) VALUES(?,?,?,?,?,?,'',0,?)",
                       {next, QString::number(next), piece, isDefault ? -1 : 0, text(f[0]), text(f[2]), i});
                ++next;
            }
        }
        // Counted for each field, even one without a list, to match the maximum announced above.
        emit OnProgress();
        // Pending events are handled at most about every 100 ms to keep the program responsive.
        // Their handlers run while the step's transaction is still open.
        if (pump.elapsed() >= 100) {
            if (QCoreApplication::instance())
                QCoreApplication::processEvents();
            pump.restart();
        }
    }
    q.dropColumn("UserFields", "UFValList");
    emit SendMessage("Database update complete.");
}

void CKZVDBUpdate::UpdateToVersion5()
{
    StepSql q(mTarget.get());
    emit SendMessage("Updating database to newer version...");
    if (q.scalar("SELECT Count(*) FROM sysFldID WHERE fldText='Mr_Ms'").toLongLong() == 0)
        q.exec("INSERT INTO sysFldID(fldText,fieldName,tableName) VALUES('Mr_Ms','alg','System')");
    // This includes the deletion status definition, which step 3 adds with indexed 3.
    q.exec("UPDATE DBFields SET indexed=0 WHERE indexed=3");
    const QVariant patients = q.scalar("SELECT DBFieldGroupID FROM DBFieldGroups WHERE GroupName='Patients'");
    // A missing Patients group is reported but does not fail the step: the copying of definitions
    // is skipped and the columns are still handled below.
    if (patients.isNull()) {
        emit SystemException("UpdateToVersion5: Not able to find the Patients group in the DBFieldGroups table");
    } else {
        // Definitions without a group are taken to be patient fields.
        q.exec("UPDATE DBFields SET DBFieldGroupID=? WHERE DBFieldGroupID IS NULL", {patients});
        // A Null maximum (no rows) counts as 0.
        qlonglong next = q.nextId("DBFields", "ID");
        // The target's own columns decide what is copied, so a column that only the resource
        // database has never reaches the INSERT.
        const QStringList columns = mTarget->columns(mTarget->catalogTableName("DBFields"));
        Recordset rs;
        QString err;
        if (!rs.open(*mResource,
                     "SELECT DBFields.*, DBFieldGroups.GroupName AS scriv_group FROM DBFields INNER JOIN "
                     "DBFieldGroups ON DBFields.DBFieldGroupID=DBFieldGroups.DBFieldGroupID WHERE "
                     "DBFieldGroups.GroupName<>'Patients'",
                     {}, Recordset::Static, &err))
            throw StepFailed{err};
        for (; !rs.eof(); rs.moveNext()) {
            // Groups are matched by name: the numbers of two databases need not agree.
            const QVariant group =
                q.scalar("SELECT DBFieldGroupID FROM DBFieldGroups WHERE GroupName=?", {field(rs, "scriv_group")});
            // A group the target does not have is passed over together with its fields.
            if (group.isNull())
                continue;
            if (q.scalar("SELECT Count(*) FROM DBFields WHERE DBFieldGroupID=? AND fieldName=?",
                         {group, field(rs, "fieldName")})
                    .toLongLong() > 0)
                continue;
            // Names, marks and values grow together and must stay in step. The row's own number
            // comes first and is taken from the target's count, since the resource's number may
            // already be in use here.
            QStringList names{"[ID]"};
            QStringList marks{"?"};
            QVariantList values{next};
            for (const QString& c : columns) {
                if (c == "nameTranslation" || sameText(c, "ID") || rs.indexOf(c) < 0)
                    continue;
                names << mTarget->quoteIdentifier(c);
                marks << "?";
                // The group number is replaced by the target's; the other values are taken over as
                // they are.
                values << (sameText(c, "DBFieldGroupID") ? group : field(rs, c));
            }
            q.exec("INSERT INTO DBFields(" + names.join(",") + ") VALUES(" + marks.join(",") + ")", values);
            ++next;
        }
    }
    // Comes after the copying, so that the definitions just added are covered too.
    if (!AddMissingFieldColumns(false))
        throw StepFailed{"The columns of the field definitions could not be added."};
    // When step 4 has run, the column is already gone; this finds it only in a database that
    // started at version 4.
    if (q.hasColumn("UserFields", "UFValList"))
        q.dropColumn("UserFields", "UfValList");
}

// Gives a key to each delivery row that lacks one, then creates the index on it. The index is also
// the sign that the work is done, so later runs return at once.
void CKZVDBUpdate::UpdateDeliveryRecord()
{
    StepSql q(mTarget.get());
    if (!q.hasColumn("DocumentDeliveries", "DeliveryKey") || q.hasIndexOn("DocumentDeliveries", "DeliveryKey", true))
        return;
    // The rows recorded before the key: the first delivery of an item takes
    // the item's key, so that the item is never claimed again; a later one
    // (an item delivered twice before the key) keeps its row under the key
    // and its own number, so that no delivery drops out of the record.
    QSet<QString> taken;
    const QList<QVariantList> rows =
        q.rows("SELECT ID, ReferenceID, ReferralID, Media, DeliveryKey FROM DocumentDeliveries ORDER BY ID");
    // Existing keys are gathered first, so that a row without a key cannot take one that a later
    // row already holds. They are kept in lower case because keys differing only in case count as
    // the same.
    for (const QVariantList& r : rows)
        if (!text(r[4]).isEmpty())
            taken.insert(text(r[4]).toLower());
    for (const QVariantList& r : rows) {
        if (!text(r[4]).isEmpty())
            continue;
        QString key = deliverykey::itemKey(text(r[1]), text(r[2]), text(r[3]));
        // If rows 4 and 9 are the same item with key K, row 4 gets K and row 9 gets K#9. Reading
        // in ID order is what makes the lowest number the first delivery.
        if (taken.contains(key.toLower()))
            key += "#" + text(r[0]);
        taken.insert(key.toLower());
        q.exec("UPDATE DocumentDeliveries SET DeliveryKey=? WHERE ID=?", {key, r[0]});
    }
    // The state column may be missing; where it exists, rows without a state are recorded as
    // delivered.
    if (q.hasColumn("DocumentDeliveries", "DeliveryState"))
        q.exec("UPDATE DocumentDeliveries SET DeliveryState=? WHERE DeliveryState IS NULL OR DeliveryState=''",
               {QString::fromLatin1(deliverykey::kDelivered)});
    // Comes last because the rows need their keys first. If it fails, the keys written above are
    // rolled back with it.
    q.createIndex("DocumentDeliveries", "DeliveryKey", true);
}
