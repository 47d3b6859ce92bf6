/*
 * Reads a whole query result into memory, all rows or none, and prepares search text for LIKE.
 */
#include "modEditorRows.h"

#include "CScrivforgeVars.h"
#include "Connection.h"
#include "Module1.h"
#include "Recordset.h"
#include "SQLData.h"

using namespace scrivforge;

bool selectRows(platform::db::Connection* cn, const QString& sql, const QVariantList& params, EditorRows& rows,
                QString* error)
{
    // Cleared before the first test, so a failure never leaves the caller with the rows of an
    // earlier query.
    rows.clear();
    if (!cn || !cn->isOpen()) {
        if (error)
            *error = "No connection to the library.";
        return false;
    }
    platform::db::Recordset rs;
    QString why;
    if (!rs.open(*cn, sql, params, platform::db::Recordset::ForwardOnly, &why)) {
        if (error)
            *error = why;
        bServerUnavailableTold(cn, why);
        return false;
    }
    const int n = rs.fieldCount();
    for (; !rs.eof(); rs.moveNext()) {
        QVariantList row;
        row.reserve(n);
        for (int i = 0; i < n; ++i) {
            const QVariant v = rs.value(i);
            row << (v.isNull() ? QVariant(QString()) : v);
        }
        rows << row;
    }
    if (rs.broken()) {
        // Rows that broke off are not what is stored: none of them is an answer.
        rows.clear();
        if (error)
            *error = rs.brokenError();
        bServerUnavailableTold(cn, rs.brokenError());
        return false;
    }
    return true;
}

platform::db::Connection* editorConnection()
{
    // The pointer is borrowed: whoever holds the shared connection keeps it alive, so it should
    // not be kept beyond the action at hand.
    return gCustVars && gCustVars->Connection() ? gCustVars->Connection().get() : nullptr;
}

QString likeContains(const QString& text)
{
    QString t = text;
    // "!" is doubled first; done later, it would also double the marks put before "%" and "_".
    // "50%_!" becomes "%50!%!_!!%".
    t.replace("!", "!!").replace("%", "!%").replace("_", "!_");
    return "%" + t + "%";
}
