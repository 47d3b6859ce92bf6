#pragma once
// A field group of the NIP panel, made and deleted as the panel does: its row
// in DBFieldGroups, a field of it in DBFields and its values table, one row
// an encounter.
#include <QString>
#include <QVariant>

#include "Connection.h"

namespace testinst {

// Adds the group "Exam data" whose values table is `table`, with `rows`
// encounters' values in it; false with the engine's words in *error.
inline bool addNipGroup(platform::db::Connection& cn, const QString& table, int rows, QString* error)
{
    bool ok = false;
    const qlonglong group = cn.scalar("SELECT Max([DBFieldGroupID]) FROM [DBFieldGroups]", {}, &ok).toLongLong() + 1;
    const qlonglong field = ok ? cn.scalar("SELECT Max([ID]) FROM [DBFields]", {}, &ok).toLongLong() + 1 : 0;
    bool made = ok && cn.createTable(table, {{"EncounterID", "dbLong", 0, 2}, {"Pressure", "dbText", 50, 0}}, error) &&
                cn.execute("INSERT INTO [DBFieldGroups]([DBFieldGroupID],[GroupName],[TableName],[Ordinal]) "
                           "VALUES(?,'Exam data',?,1)",
                           {group, table}) &&
                cn.execute("INSERT INTO [DBFields]([ID],[Code],[fieldName],[fieldCaption],[DBFieldGroupID],[dataType],"
                           "[maxLength],[displayType],[indexed],[required],[ordinal]) "
                           "VALUES(?,1,'Pressure','Pressure',?,'dbText',50,'text',0,0,1)",
                           {field, group});
    for (int i = 1; made && i <= rows; ++i)
        made = cn.execute("INSERT INTO " + cn.quoteIdentifier(table) + "([EncounterID],[Pressure]) VALUES(?,?)",
                          {i, QString::number(110 + i) + "/80"});
    if (!made && error && error->isEmpty())
        *error = cn.lastError();
    return made;
}

// Deletes the group whose values table is `table` with its fields and its table.
inline bool deleteNipGroup(platform::db::Connection& cn, const QString& table)
{
    const QVariant group = cn.scalar("SELECT [DBFieldGroupID] FROM [DBFieldGroups] WHERE [TableName]=?", {table});
    return group.isValid() && !group.isNull() &&
           cn.execute("DELETE FROM [DBFields] WHERE [DBFieldGroupID]=?", {group}) &&
           cn.execute("DELETE FROM [DBFieldGroups] WHERE [DBFieldGroupID]=?", {group}) && cn.dropTable(table);
}

}  // namespace testinst
