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

// One value of a resource-row file: "\N" is Null, "\t" "\n" "\r" "\\" escapes.
inline QVariant rowValue(const QString& text)
{
    if (text == "\\N")
        return QVariant();
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const QChar n = text[++i];
            out += n == 't' ? QChar('\t') : n == 'n' ? QChar('\n') : n == 'r' ? QChar('\r') : n;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Seed rows of a table from resources/rsc.
inline void loadRows(platform::db::Connection* cn, const QString& table)
{
    const QString path = recordstest::sourceDir() + "/resources/rsc/" + table + ".tsv";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text)) << path.toStdString();
    QTextStream in(&f);
    const QStringList names = in.readLine().split('\t');
    QStringList cols, marks;
    for (const QString& n : names) {
        cols << "[" + n + "]";
        marks << "?";
    }
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.isEmpty())
            continue;
        QVariantList values;
        for (const QString& v : line.split('\t'))
            values << rowValue(v);
        while (values.size() < names.size())
            values << QVariant();
        ASSERT_TRUE(cn->execute("INSERT INTO [" + table + "](" + cols.join(",") + ") VALUES(" + marks.join(",") + ")",
                                values))
            << cn->lastError().toStdString();
    }
}

// The patient-field definitions of a new practice.
inline void seedPatientFields(platform::db::Connection* cn)
{
    createTables(cn, {"DBFieldGroups", "DBFields"});
    loadRows(cn, "DBFieldGroups");
    loadRows(cn, "DBFields");
}

}  // namespace patientstest
