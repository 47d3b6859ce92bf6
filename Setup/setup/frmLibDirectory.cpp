#include "frmLibDirectory.h"


#include "ui.h"

frmLibDirectory::frmLibDirectory(QWidget* parent) : QWidget(parent)
{
    setObjectName("frmLibDirectory");
    setWindowTitle("Form2");
}

QString frmLibDirectory::GetLibPath()
{
    // The list file's filter is the one offered; any file may still be chosen.
    // Asked when the list is not in the working directory: the dialog opens in
    // the folder last used or the user's documents.
    return ui::GetOpenFileName(QString(), QString(),
                               "Setup File (setup.lst)|setup.lst;Setup.LST;SETUP.LST|All Files|*", this);
}
