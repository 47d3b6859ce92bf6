// The database setup wizard: creates the practice database (a file or a
// PostgreSQL server), updates an older one, or connects an outside patient source.
#include <QApplication>

#include "AppInfo.h"
#include "mainModule.h"
#include "ui.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ui::setApplicationTitle("Scrivana Database Setup");
    appinfo::setFileDescription("Scrivana Database Setup");
    return Main();
}
