#pragma once
// Tables of the patient record and the patient lookups, made from their
// definition-file sections (the patients fragment while it is being merged,
// else tbldata.txt), and the patient-field rows of a new practice.
#include <gtest/gtest.h>

#include <QFile>
#include <QTextStream>

#include "Connection.h"
#include "RecordsTestSupport.h"

namespace patientstest {

// Tables are made from the definition file, as for the other records.
using recordstest::createTables;
using recordstest::tableColumns;

using recordstest::loadRows;

// The patient-field definitions of a new practice.
inline void seedPatientFields(platform::db::Connection* cn)
{
    createTables(cn, {"DBFieldGroups", "DBFields"});
    loadRows(cn, "DBFieldGroups");
    loadRows(cn, "DBFields");
}

}  // namespace patientstest
