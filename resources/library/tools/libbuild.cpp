// Builds a specialty library's delivery folder at build time:
//   scriv_libbuild --tables <definition sections> --rows <library source folder> --out <delivery folder>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "LibraryBuilder.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString tables, rows, out;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--tables")
            tables = args[i + 1];
        else if (args[i] == "--rows")
            rows = args[i + 1];
        else if (args[i] == "--out")
            out = args[i + 1];
    }
    if (tables.isEmpty() || rows.isEmpty() || out.isEmpty()) {
        std::fprintf(stderr, "usage: scriv_libbuild --tables <file> --rows <folder> --out <folder>\n");
        return 2;
    }
    QString error;
    if (!scrivlib::buildLibraryDelivery(tables, rows, out, &error)) {
        std::fprintf(stderr, "scriv_libbuild: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
