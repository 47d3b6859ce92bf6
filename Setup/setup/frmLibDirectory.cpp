#include "frmLibDirectory.h"

#include <QDir>

#include "ui.h"

frmLibDirectory::frmLibDirectory(QWidget* parent) : QWidget(parent)
{
    setObjectName("frmLibDirectory");
    setWindowTitle("Form2");
}

QString frmLibDirectory::GetLibPath()
{
    // The list file's filter is the one offered; any file may still be chosen.
    return ui::GetOpenFileName(QString(), QDir::currentPath(),
                               "Setup File (setup.lst)|setup.lst;Setup.LST;SETUP.LST|All Files|*", this);
}
