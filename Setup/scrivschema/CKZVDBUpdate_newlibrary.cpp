// Generation of a new, empty specialty library database (NewLibrary).
//
// A library travels as a plain database file of its own, so it gets only the
// tables of its definition file: no workgroup, no resource rows, no patient
// fields, no program settings. Above all the practice's KZV1.MDW is never
// touched, whatever DBDIR holds.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "CKZVDBUpdate.h"

using platform::db::Connection;

bool CKZVDBUpdate::GenerateNewLibrary()
{
    if (!mDefinition || mDefinition->isEmpty()) {
        emit SystemException("Error: the library definition file holds no tables: " + mDBDefinitionFile);
        return false;
    }
    emit SendMessage("Creating library database file at (" + mResultDB + ")");
    auto cn = std::make_unique<Connection>();
    if (!cn->openFile(mResultDB, true)) {
        emit SystemException("Could not create " + mResultDB + ": " + cn->lastError());
        return false;
    }
    mTarget = std::move(cn);
    emit ProgressBarMax(long(mDefinition->size()));
    bool ok = mTarget->beginTransaction();
    for (const tableStructure& table : *mDefinition) {
        if (ok && CreateTable(table.tablename, table)) {
            emit SendMessage("Table " + table.tablename + " created successfully.");
        } else {
            emit SystemException("Table " + table.tablename + " not created successfully.");
            ok = false;
        }
        emit OnProgress();
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    }
    if (ok && !mTarget->commitTransaction()) {
        emit SystemException("Error creating library tables: " + mTarget->lastError());
        ok = false;
    }
    if (!ok) {
        // Half a library is no library: nothing is left behind.
        mTarget->rollbackTransaction();
        mTarget.reset();
        QFile::remove(mResultDB);
    }
    return ok;
}
