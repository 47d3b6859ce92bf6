// Build step: makes rsc.mdb from the resource rows and copies the definition file.
//   rscbuild --tbldata FILE --rscdefs FILE --rows DIR --out DIR
#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <cstdio>

#include "ResourceBuild.h"

// Turns the command line into one call that builds rsc.mdb, then puts the definition file beside
// it, stopping at the first failure.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto arg = [&](const QString& name) {
        const int i = args.indexOf(name);
        // The first occurrence counts; a missing option, or one that ends the line, gives an empty
        // string.
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
    };
    const QString tbldata = arg("--tbldata"), rscdefs = arg("--rscdefs"), rows = arg("--rows"), out = arg("--out");
    // --rscdefs may be absent and is then passed on empty.
    if (tbldata.isEmpty() || rows.isEmpty() || out.isEmpty()) {
        std::fprintf(stderr, "usage: rscbuild --tbldata FILE [--rscdefs FILE] --rows DIR --out DIR\n");
        return 2;
    }
    QString error;
    if (!rscbuild::buildResourceDatabase(tbldata, rscdefs, rows, out + "/rsc.mdb", &error)) {
        std::fprintf(stderr, "rscbuild: %s\n", qPrintable(error));
        return 1;
    }
    // QFile::copy never overwrites, so a copy left by an earlier run would make it fail.
    QFile::remove(out + "/tbldata.txt");
    if (!QFile::copy(tbldata, out + "/tbldata.txt")) {
        std::fprintf(stderr, "rscbuild: cannot copy %s\n", qPrintable(tbldata));
        return 1;
    }
    return 0;
}
