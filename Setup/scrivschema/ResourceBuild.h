#pragma once
// Builds the resource database rsc.mdb from the resource rows kept as text
// (one tab-separated file per table, see resources/rsc/README.md).
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace rscbuild {

// One row file: the column names of its first line and its rows, values as text
// (a null QString for "\N").
struct RowFile {
    QStringList columns;
    QList<QStringList> rows;
};
bool readRowFile(const QString& path, RowFile& out, QString* error);

// Makes `outPath` (replacing it) from the row files of `rowsDir`; each table is
// made from its section in `rscDefsPath`, else in `definitionPath`.
bool buildResourceDatabase(const QString& definitionPath, const QString& rscDefsPath, const QString& rowsDir,
                           const QString& outPath, QString* error);

}  // namespace rscbuild
