/*
 * Finds names in the library tables that lead nowhere: braced user fields and listed classes
 * without a definition, and user fields that nothing refers to. A check gathers the known or used
 * names into a set, then walks its rows and passes what fails the lookup to the finding callback.
 * Names are matched through key(), so a definition counts only within its own specialty. Rows are
 * opened through opened() and a finished loop is confirmed by readWhole(); both keep the reason of
 * a failure in mFailure. A stop request also ends a check with false, but leaves no reason.
 */
#include "LibraryValidator.h"

#include <QHash>

#include "Connection.h"
#include "Recordset.h"

using platform::db::Recordset;

namespace {
// Specialty and name as one key; both compare without regard to case, as the
// database and composition compare them.
QString key(const QString& specialty, const QString& name)
{
    // The separator keeps the two parts apart: without it "ab" with "c" and "a" with "bc" would
    // give the same key.
    return specialty.toCaseFolded() + QChar(0x1f) + name.toCaseFolded();
}

QString text(const Recordset& rs, int i)
{
    const QVariant v = rs.value(i);
    return v.isNull() ? QString() : v.toString();
}

QString menuPath(const QString& l1, const QString& l2, const QString& l3)
{
    return l1 + " / " + l2 + " / " + l3;
}
}  // namespace

// Works as a cursor over text. From "a {X} b {Y" the first call gives "X" and leaves " b {Y"; the
// second gives "Y" with unclosed set and leaves nothing. Every call shortens or empties text, so a
// caller's loop until it is empty must end.
void LibraryValidator::FindField(QString& text, QString& name, bool* unclosed)
{
    if (unclosed)
        *unclosed = false;
    const int open = text.indexOf('{');
    if (open < 0) {
        text.clear();
        name.clear();
        return;
    }
    const int close = text.indexOf('}', open + 1);
    if (close < 0) {
        // An unclosed brace is reported by itself, not as the previous name again.
        if (unclosed)
            *unclosed = true;
        // The remainder goes out as name so that scanText can quote its beginning; it has to be
        // taken before text is cleared.
        name = text.mid(open + 1);
        text.clear();
        return;
    }
    name = text.mid(open + 1, close - open - 1);
    text = text.mid(close + 1);
}

// Doubled commas give empty names, which the caller skips: "A,,B" yields "A", "" and "B". Spaces
// are kept, so "A, B" yields " B" as its second name.
QString LibraryValidator::FindClassField(QString& list)
{
    const int comma = list.indexOf(',');
    if (comma < 0) {
        const QString all = list;
        list.clear();
        return all;
    }
    const QString first = list.left(comma);
    list = list.mid(comma + 1);
    return first;
}

QString LibraryValidator::missingHeader(const QString& specialty)
{
    return "#################### " + specialty + " ####################";
}

QString LibraryValidator::unusedHeader(const QString& specialty)
{
    return "############ UNUSED # " + specialty + " ####################";
}

bool LibraryValidator::opened(Recordset& rs, const QString& sql)
{
    QString error;
    if (mCn && rs.open(*mCn, sql, {}, Recordset::ForwardOnly, &error))
        return true;
    // The reason is chosen by what is known: no connection at all, then the statement's own error,
    // then the connection's last one.
    mFailure = !mCn ? QString("no connection to the database") : !error.isEmpty() ? error : mCn->lastError();
    return false;
}

bool LibraryValidator::readWhole(const Recordset& rs)
{
    // A loop that runs until eof() cannot by itself tell the end of the rows from a read that
    // broke off, so every finished loop asks here.
    if (!rs.broken())
        return true;
    mFailure = rs.brokenError();
    return false;
}

bool LibraryValidator::loadUserFieldKeys()
{
    // The set is read once per validator and shared by the insertable and value checks; fields
    // added afterwards are not seen by the same object.
    if (mFieldKeysLoaded)
        return true;
    mFieldKeys.clear();
    Recordset rs;
    if (!opened(rs, "SELECT UFText, specialty FROM UserFields"))
        return false;
    for (; !rs.eof(); rs.moveNext())
        mFieldKeys.insert(key(text(rs, 1), text(rs, 0)));
    // A partial set would make existing fields look missing, so it is dropped and the flag stays
    // unset; the next check reads again.
    if (!readWhole(rs)) {
        mFieldKeys.clear();
        return false;
    }
    mFieldKeysLoaded = true;
    return true;
}

// Walks one text's braced names; false when a stop request came.
bool LibraryValidator::scanText(const QString& source, const QString& specialty, const QString& place,
                                QString& lastHeader)
{
    QString rest = source;
    while (!rest.isEmpty()) {
        QString name;
        bool unclosed = false;
        FindField(rest, name, &unclosed);
        if (unclosed) {
            // A null lastHeader means no header has been given yet; without that test a first
            // specialty that is empty would compare equal and get none. The caller keeps
            // lastHeader across rows ordered by specialty, so the findings of a specialty stand
            // under one header.
            if (lastHeader.isNull() || lastHeader.compare(specialty, Qt::CaseInsensitive) != 0) {
                report(missingHeader(specialty), QString());
                lastHeader = specialty;
            }
            report("{" + name.left(40), "unclosed \"{\" in " + place);
            // Nothing is left to read after an unclosed brace. It counts as a finding and not as a
            // failure, so the check goes on with the next row.
            break;
        }
        // Empty names come from "{}" and from a remainder without braces; in the second case rest
        // is empty too and the loop ends.
        if (name.isEmpty())
            continue;
        showStatus(name);
        if (!mFieldKeys.contains(key(specialty, name))) {
            if (lastHeader.isNull() || lastHeader.compare(specialty, Qt::CaseInsensitive) != 0) {
                report(missingHeader(specialty), QString());
                lastHeader = specialty;
            }
            report(name, place);
        }
    }
    return !stop();
}

bool LibraryValidator::checkInsertables()
{
    if (!loadUserFieldKeys())
        return false;
    Recordset rs;
    if (!opened(rs, "select Instext, specialty, uid, level1, level2, level3 from Insertables order by specialty, "
                    "instext"))
        return false;
    QString lastHeader;
    for (; !rs.eof(); rs.moveNext()) {
        if (stop())
            return false;
        const QString specialty = text(rs, 1);
        const QString place = "Insertables: uid " + text(rs, 2) + ", " +
                              menuPath(text(rs, 3), text(rs, 4), text(rs, 5)) + "; specialty " + specialty;
        if (!scanText(text(rs, 0), specialty, place, lastHeader))
            return false;
    }
    return readWhole(rs);
}

bool LibraryValidator::checkClasses()
{
    // All class keys are collected before the templates are read, so each listed name costs one
    // lookup instead of a query. No header lines are written here; the specialty stands in the
    // place of each finding.
    QSet<QString> classes;
    {
        Recordset rs;
        if (!opened(rs, "SELECT className, specialty FROM Classes"))
            return false;
        for (; !rs.eof(); rs.moveNext())
            classes.insert(key(text(rs, 1), text(rs, 0)));
        if (!readWhole(rs))
            return false;
    }
    Recordset rs;
    if (!opened(rs, "SELECT clsList, specialty, templateName FROM Templates order by specialty, templateName"))
        return false;
    for (; !rs.eof(); rs.moveNext()) {
        if (stop())
            return false;
        const QString specialty = text(rs, 1);
        QString list = text(rs, 0);
        while (!list.isEmpty()) {
            const QString name = FindClassField(list);
            if (name.isEmpty())
                continue;
            showStatus(name);
            // A class counts only in its template's own specialty.
            if (!classes.contains(key(specialty, name)))
                report(name, "Templates: template " + text(rs, 2) + "; specialty " + specialty);
        }
    }
    return readWhole(rs);
}

bool LibraryValidator::checkValueFields()
{
    if (!loadUserFieldKeys())
        return false;
    Recordset rs;
    // Only values containing "{" can hold a reference, so the database leaves out the others. A
    // value with an unclosed brace still passes the filter and is reported by scanText.
    if (!opened(rs, "select UFValue, specialty, UFText from UserFieldValues where UFValue like '%{%' "
                    "order by specialty, UFValue"))
        return false;
    QString lastHeader;
    for (; !rs.eof(); rs.moveNext()) {
        if (stop())
            return false;
        const QString specialty = text(rs, 1);
        const QString place = "UserFieldValues: a value of {" + text(rs, 2) + "}; specialty " + specialty;
        if (!scanText(text(rs, 0), specialty, place, lastHeader))
            return false;
    }
    return readWhole(rs);
}

bool LibraryValidator::checkUnusedFields()
{
    // Every braced name used by a value or an insertable, by specialty, read once.
    QSet<QString> used;
    // Both sources go into one set, so a single use in either is enough. The key carries the
    // specialty of the row that uses the name: a use in another specialty does not save a field
    // from being reported.
    for (const char* sql : {"SELECT UFValue, specialty FROM UserFieldValues WHERE UFValue LIKE '%{%'",
                            "SELECT insText, specialty FROM Insertables WHERE insText LIKE '%{%'"}) {
        // A name not read as used would be reported unused: no read, no check.
        Recordset rs;
        if (!opened(rs, sql))
            return false;
        for (; !rs.eof(); rs.moveNext()) {
            const QString specialty = text(rs, 1);
            QString rest = text(rs, 0);
            while (!rest.isEmpty()) {
                QString name;
                bool unclosed = false;
                FindField(rest, name, &unclosed);
                // With an unclosed brace name holds the whole remainder of the text, which is no
                // field name and must not count as a use.
                if (!unclosed && !name.isEmpty())
                    used.insert(key(specialty, name));
            }
        }
        // The read is tested before the stop request, so that a broken read leaves its reason even
        // when both happen.
        if (!readWhole(rs) || stop())
            return false;
    }
    Recordset rs;
    if (!opened(rs, "SELECT UFText, specialty FROM UserFields ORDER BY specialty, UFText"))
        return false;
    QString lastHeader;
    for (; !rs.eof(); rs.moveNext()) {
        if (stop())
            return false;
        const QString uf = text(rs, 0);
        const QString specialty = text(rs, 1);
        showStatus(uf);
        if (used.contains(key(specialty, uf)))
            continue;
        if (lastHeader.isNull() || lastHeader.compare(specialty, Qt::CaseInsensitive) != 0) {
            report(unusedHeader(specialty), QString());
            lastHeader = specialty;
        }
        report(uf, "UserFields: not used by any value or insertable; specialty " + specialty);
    }
    return readWhole(rs);
}

bool LibraryValidator::checkUserFieldValues()
{
    // When part A is stopped or fails, part B is not started.
    if (!checkValueFields())
        return false;
    return checkUnusedFields();
}
