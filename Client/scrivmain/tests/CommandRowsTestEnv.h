/*
 * Inserts single rows into VcCmds and cmdMacros over the connection a test hands in, with values
 * bound as parameters. A refused insert is a fatal gtest failure carrying the database's error
 * text, but it ends only the helper, so the calling test runs on.
 */
#pragma once
// Rows of the voice-command and macro tables, as a library's installer writes them.
#include <gtest/gtest.h>

#include <QVariant>

#include "Connection.h"

namespace voicetest {

inline void addCommand(platform::db::Connection* cn, long id, const QString& procName, const QString& vcmd,
                       const QString& cmdType, const QString& fileInfo, const QVariant& specialty,
                       const QString& sysArea = "frmEditor")
{
    ASSERT_TRUE(cn->execute("INSERT INTO VcCmds(referenceID,procName,VCmd,description,sysArea,cmdType,fileInfo,"
                            "specialty) VALUES(?,?,?,?,?,?,?,?)",
                            {qlonglong(id), procName, vcmd, "about " + vcmd, sysArea, cmdType, fileInfo, specialty}))
        << cn->lastError().toStdString();
}

// An empty description is replaced: "sign off" gets "does sign off", so a blank one can't be
// stored this way.
inline void addMacro(platform::db::Connection* cn, long id, const QString& procName, const QString& vcmd,
                     const QString& procList, const QVariant& show, const QString& specialty,
                     const QString& description = QString())
{
    // A null `show` stays NULL in ShowInPatientsTab; otherwise true is stored as -1 and false as
    // 0.
    ASSERT_TRUE(cn->execute("INSERT INTO cmdMacros(referenceID,procName,VCmd,description,sysArea,cmdType,procList,"
                            "ShowInPatientsTab,specialty) VALUES(?,?,?,?,?,?,?,?,?)",
                            {qlonglong(id), procName, vcmd, description.isEmpty() ? "does " + vcmd : description,
                             "frmEditor", "macro", procList,
                             show.isNull() ? show : QVariant(show.toBool() ? -1 : 0), specialty}))
        << cn->lastError().toStdString();
}

}  // namespace voicetest
