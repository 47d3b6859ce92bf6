// The user manager: accounts, groups, per-user settings, connected users,
// backup and compaction, and the practice's providers.
#include <QApplication>

#include "AppInfo.h"
#include "UsrMgrModule.h"
#include "ui.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ui::setApplicationTitle("Scrivana User Manager");
    appinfo::setFileDescription("Scrivana User Manager");
    return Main();
}
