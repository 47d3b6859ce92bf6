/*
 * Reads and writes the command and macro tables over the connection the caller passes. The key
 * helpers scan a table for its largest number, and insertWithNewKey calls such a helper inside its
 * transaction, so that reading the key and inserting the row belong together. The text-use checks
 * tell who holds a text, and writeWithOverwrite runs the deletes and the new write as one unit.
 * Both writers join a transaction already open on the connection and leave its end to the caller.
 */
#include "voice/CommandTables.h"

#include <QSqlQuery>

#include "Connection.h"
#include "SQLData.h"
#include "ui.h"

namespace commandtables {

namespace {
// Goes through the keys row by row, so 3 and 7 give 8. The maximum starts from 1, which makes an
// empty table give 2, and -1 comes back when the table could not be read; how tells these cases
// apart.
long maxKeyPlusOne(platform::db::Connection* cn, const QString& table, KeyRead* how)
{
    if (!cn || !cn->isOpen()) {
        if (how)
            *how = KeyRead::Unreadable;
        return -1;
    }
    QSqlQuery q(cn->database());
    if (!platform::db::runStatement(q, cn->translate("select referenceID from " + table), {})) {
        if (how)
            *how = KeyRead::Unreadable;
        return -1;
    }
    long m = 1;
    bool any = false;
    while (q.next()) {
        any = true;
        m = qMax<long>(m, long(q.value(0).toLongLong()));
    }
    if (how)
        *how = any ? KeyRead::Rows : KeyRead::Empty;
    return m + 1;
}
}  // namespace

// An unreadable table gives the same 2 as an empty one, so a caller that must not insert after a
// failed read has to look at how.
long nextVCmdReferenceID(platform::db::Connection* cn, KeyRead* how)
{
    KeyRead h;
    const long k = maxKeyPlusOne(cn, "VcCmds", &h);
    if (how)
        *how = h;
    return h == KeyRead::Unreadable ? 2 : k;
}

long nextMacroReferenceID(platform::db::Connection* cn, KeyRead* how)
{
    KeyRead h;
    const long k = maxKeyPlusOne(cn, "cmdMacros", &h);
    if (how)
        *how = h;
    if (h == KeyRead::Unreadable)
        return 2;
    return h == KeyRead::Empty ? 1 : k;
}

// "ID_MACRO_12" splits into three parts and gives 12. A third part that is no number gives 0, as
// does a name of fewer parts, so such names do not raise the maximum in nextMacroName.
int macroNameNumber(const QString& procName)
{
    const QStringList parts = procName.split('_');
    if (parts.size() < 3)
        return 0;
    bool ok = false;
    const double v = parts.at(2).trimmed().toDouble(&ok);
    return ok ? int(v) : 0;
}

QString nextMacroName(platform::db::Connection* cn, bool* readable)
{
    if (readable)
        *readable = false;
    if (!cn || !cn->isOpen())
        return QString();
    QSqlQuery q(cn->database());
    if (!platform::db::runStatement(q, cn->translate("select procName from cmdMacros order by VCmd"), {}))
        return QString();
    if (readable)
        *readable = true;
    // The maximum is taken from the numbers, whatever order the rows come in: ID_MACRO_9 and
    // ID_MACRO_10 give ID_MACRO_11.
    int m = 0;
    while (q.next())
        m = qMax(m, macroNameNumber(q.value(0).toString()));
    return "ID_MACRO_" + QString::number(qint16(m + 1));
}

// valuesAfterKey must hold one value fewer than columns, as the key is put in front of it. After a
// retry that succeeded, error may still hold an earlier attempt's message, so the return value
// decides.
bool insertWithNewKey(platform::db::Connection* cn, const QString& table, const QStringList& columns,
                      const QVariantList& valuesAfterKey, const std::function<long(bool* ok)>& nextKey, long* key,
                      QString* error)
{
    if (!cn || !cn->isOpen()) {
        if (error)
            *error = "The database is not open.";
        return false;
    }
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks << "?";
    const QString sql = "Insert into " + table + " (" + columns.join(',') + ") values (" + marks.join(',') + ")";
    const bool own = !cn->inTransaction();
    // nextKey runs again on each pass, so a key stored by another workstation meanwhile is counted
    // in the next one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (own && !cn->beginTransaction()) {
            if (error)
                *error = cn->lastError();
            return false;
        }
        bool ok = true;
        const long k = nextKey(&ok);
        if (!ok) {
            if (own)
                cn->rollbackTransaction();
            if (error)
                *error = "The table " + table + " cannot be read.";
            return false;
        }
        QVariantList values{qlonglong(k)};
        values << valuesAfterKey;
        // In a transaction of its own a failed commit counts as a failed attempt too, and key is
        // set only after both have succeeded.
        if (cn->execute(sql, values) && (!own || cn->commitTransaction())) {
            if (key)
                *key = k;
            return true;
        }
        if (error)
            *error = cn->lastError();
        // A change the account may not make is refused as often as it is tried.
        const bool refused = cn->refusedRight() != 0;
        if (own)
            cn->rollbackTransaction();
        if (!own || refused)
            return false;  // the caller's transaction decides
    }
    return false;
}

QString templateProcName(const QString& templateName) { return "ID_TMPLT_" + templateName; }
// Drops the nine characters of "ID_TMPLT_", so "ID_TMPLT_Letter" gives "Letter/Templates/tmplt";
// the name has to be one built by templateProcName.
QString templateFileInfo(const QString& procName) { return procName.mid(9) + "/Templates" + "/tmplt"; }
QString insertProcName(const QString& uid) { return "ID_INSERT_" + uid.toUpper(); }
QString insertFileInfo(const QString& uid, const QString& classKey)
{
    return uid + "/Insertables" + "/" + classKey;
}

bool hasStepSeparator(const QString& text) { return text.contains('/'); }

QString stepSeparatorMessage(const QString& what, const QString& text)
{
    return "The " + what + " \"" + text +
           "\" contains \"/\", which separates the steps of a macro and the parts of a command's file "
           "information. Please leave it out.";
}

namespace {
// The sql must select the column specialty. One row with a Null there is enough for EveryLibrary,
// whatever the other rows hold.
TextUse textUse(platform::db::Connection* cn, const QString& sql, const QVariantList& params)
{
    SQLData rs;
    // A read that failed is said by the query class: the text is not free then.
    if (!rs.SQL(cn, sql, 0, 0, params) || rs.ReadFailed())
        return TextUse::Unreadable;
    if (rs.Eof())
        return rs.ReadFailed() ? TextUse::Unreadable : TextUse::Free;
    bool forAll = false;
    for (; !rs.Eof(); rs.NextRow())
        forAll = forAll || rs.Fields("specialty").Value.isNull();
    // A read that broke off may have missed a Null row, so what was found until then is not used.
    if (rs.ReadFailed())
        return TextUse::Unreadable;
    rs.CloseRS();
    return forAll ? TextUse::EveryLibrary : TextUse::Library;
}
}  // namespace

TextUse vcmdTextUse(platform::db::Connection* cn, const QString& text, const QString& specialty,
                    long excludeReferenceID)
{
    return textUse(cn,
                   "SELECT specialty FROM VcCmds WHERE VCmd=? AND (specialty=? OR specialty IS NULL) AND "
                   "referenceID<>?",
                   {text, specialty, qlonglong(excludeReferenceID)});
}

TextUse macroTextUse(platform::db::Connection* cn, const QString& text, const QString& specialty,
                     long excludeReferenceID)
{
    const TextUse use = textUse(cn,
                                "SELECT specialty FROM cmdMacros WHERE VCmd=? AND (specialty=? OR specialty IS NULL) "
                                "AND referenceID<>?",
                                {text, specialty, qlonglong(excludeReferenceID)});
    // A macro of every library is reported as Library, so callers do not get EveryLibrary from
    // here.
    return use == TextUse::EveryLibrary ? TextUse::Library : use;
}

// write has to work on cn itself, or its row would lie outside the transaction that holds the
// deletes.
bool writeWithOverwrite(platform::db::Connection* cn, const Overwrite& o,
                        const std::function<bool(QString* error)>& write, QString* error)
{
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!cn || !cn->isOpen())
        return fail("The database is not open.");
    const bool own = !cn->inTransaction();
    if (own && !cn->beginTransaction())
        return fail(cn->lastError());
    const auto undo = [&](const QString& why) {
        if (own)
            cn->rollbackTransaction();
        return fail(why);
    };
    // SQLite's transaction holds the database's write lock from its start.
    if (cn->backend() == platform::db::Backend::PostgreSQL &&
        !cn->execute("LOCK TABLE [VcCmds], [cmdMacros] IN EXCLUSIVE MODE"))
        return undo(cn->lastError());
    // The comparison specialty=? does not match Null, so a command of every library stays even
    // when its text is the same.
    if (o.commands && !cn->execute("Delete from VcCmds where VCmd=? and specialty=? and referenceID<>?",
                                   {o.text, o.specialty, qlonglong(o.keepCommand)}))
        return undo(cn->lastError());
    if (o.macros && !cn->execute("Delete from cmdMacros where VCmd=? and specialty=? and referenceID<>?",
                                 {o.text, o.specialty, qlonglong(o.keepMacro)}))
        return undo(cn->lastError());
    QString why;
    if (!write(&why))
        return undo(why.isEmpty() ? cn->lastError() : why);
    if (own && !cn->commitTransaction()) {
        why = cn->lastError();
        // The failed commit may already have ended the transaction, so the rollback runs only
        // while one is open.
        if (cn->inTransaction())
            cn->rollbackTransaction();
        return fail(why);
    }
    return true;
}

// This only shows the box; the caller has to stop the save itself.
void refuseEveryLibraryText(const QString& text, const QString& advice)
{
    ui::MsgBox("The Command Text \"" + text + "\" belongs to a command of every library; it cannot be overwritten. " +
                   advice,
               ui::OKOnly | ui::Exclamation, "Command already exists");
}

}  // namespace commandtables
