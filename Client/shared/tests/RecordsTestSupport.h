#pragma once
// Tables of the record classes, made from their definition-file sections (the
// records fragment, or the merged tbldata.txt) so the tests and the definition
// cannot drift apart, and seed rows from the resource-row files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <QTextStream>

#include "Connection.h"

namespace recordstest {

inline QString sourceDir()
{
    const QString env = qEnvironmentVariable("SCRIVANA_SOURCE_DIR");
    if (!env.isEmpty())
        return env;
    // Client/shared/tests/<this file> lies three folders below the top.
    return QDir::cleanPath(QFileInfo(QString::fromUtf8(__FILE__)).absolutePath() + "/../../..");
}

// Sections of a definition file: "[Table]", then lines of at least six
// comma-separated items, ended by a line with fewer.
inline QHash<QString, QList<platform::db::ColumnSpec>> readDefinition(const QString& path)
{
    QHash<QString, QList<platform::db::ColumnSpec>> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return out;
    QTextStream in(&f);
    QString table;
    bool inTable = false;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (!inTable) {
            if (line.contains('[') && line.size() >= 2) {
                table = line.mid(1, line.size() - 2);
                out[table];
                inTable = true;
            }
            continue;
        }
        const QStringList items = line.split(',');
        if (items.size() < 6) {
            inTable = false;
            continue;
        }
        platform::db::ColumnSpec c;
        c.name = items[1];
        c.maxLength = items[3].toInt();
        c.typeWord = items[4];
        c.indexed = items[5].toInt();
        out[table] << c;
    }
    return out;
}

// The table's columns as the definition file gives them.
inline QList<platform::db::ColumnSpec> tableColumns(const QString& table)
{
    for (const QString& rel : {QString("/resources/tbldata.txt")}) {
        const auto defs = readDefinition(sourceDir() + rel);
        if (defs.contains(table))
            return defs.value(table);
    }
    return {};
}

inline void createTables(platform::db::Connection* cn, const QStringList& tables)
{
    for (const QString& t : tables) {
        const auto cols = tableColumns(t);
        ASSERT_FALSE(cols.isEmpty()) << "no definition for " << t.toStdString();
        QString err;
        ASSERT_TRUE(cn->createTable(t, cols, &err)) << t.toStdString() << ": " << err.toStdString();
    }
}

// One value of a resource-row file: "\\N" is Null, "\\t" "\\n" "\\r" "\\\\" escapes.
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

// Seed rows of a table from resources/rsc: a tab-separated file with a header line of column names.
inline void loadRows(platform::db::Connection* cn, const QString& table)
{
    const QString path = sourceDir() + "/resources/rsc/" + table + ".tsv";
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

}  // namespace recordstest
