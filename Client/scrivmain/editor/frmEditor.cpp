#include "editor/frmEditor.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>

#include "Globals.h"
#include "modHelp.h"
#include "modLogs.h"
#include "startup/cUser.h"
#include "startup/CKZVVars.h"
#include "startup/frmAvelline.h"
#include "startup/frmDBAdmin.h"
#include "startup/frmPropertyPage.h"
#include "startup/frmLogin.h"
#include "startup/mainModuleProcs.h"
#include "startup/mainModule_lookups.h"
#include "ui.h"

bool gMainWindowReady = false;
QString gSpeechStartupMessage;

frmEditor::frmEditor(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("frmEditor");
    setWindowTitle("Scrivana");
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1024, 720);

    mnuFile = menuBar()->addMenu("&File");
    mnuFile->setObjectName("mnuFile");
    mnuFileExit = mnuFile->addAction("E&xit");
    mnuFileExit->setObjectName("mnuFileExit");
    connect(mnuFileExit, &QAction::triggered, this, &QWidget::close);

    mnuTools = menuBar()->addMenu("&Tools");
    mnuTools->setObjectName("mnuTools");
    mnuToolsPreferences = mnuTools->addAction("&Preferences...");
    mnuToolsPreferences->setObjectName("mnuToolsPreferences");
    connect(mnuToolsPreferences, &QAction::triggered, this, &frmEditor::ID_PROPERTIES);
    mnuToolsPatientFields = mnuTools->addAction("Patient &Fields...");
    mnuToolsPatientFields->setObjectName("mnuToolsPatientFields");
    connect(mnuToolsPatientFields, &QAction::triggered, this, &frmEditor::ID_PATIENT_FIELDS);

    mnuHelp = menuBar()->addMenu("&Help");
    mnuHelp->setObjectName("mnuHelp");
    mnuHelpAbout = mnuHelp->addAction("&About Scrivana...");
    mnuHelpAbout->setObjectName("mnuHelpAbout");
    connect(mnuHelpAbout, &QAction::triggered, this, &frmEditor::ID_ABOUT_BOX);

    statusBar()->setObjectName("StatusBar1");
    setCentralWidget(new QLabel(this));
}

bool frmEditor::logOnStep()
{
    statusBar()->showMessage("Logging on...");
    if (!gVars || !gVars->IsValidConnection() || !gVars->Connection() || gVars->Connection()->State() != 1 ||
        !gCurrentUser)
        return false;
    statusBar()->showMessage("Logged on as " + gCurrentUser->Name() + ".");
    return true;
}

void frmEditor::Form_Load()
{
    ++gMainWindowLoadCount;
    if (!logOnStep()) {
        statusBar()->showMessage("Logon failed.");
        gMainWindow = nullptr;
        mExiting = true;  // no exit question for this unload
        close();
        frmAvelline* splash = frmAvelline::instance();  // loaded, not shown
        splash->StartMode = 1;
        splash->setTimAboutInterval(1500);
        setNormalPointer();
        return;
    }
    vLogAdd("frmEditor::Form_Load", "Logged on as " + gCurrentUser->Name() + ".", 4);
    // The patient source and the patient columns, before anything reads patients.
    QString patientSourceError;
    if (!gOpenPatientSource(&patientSourceError))
        ui::MsgBox(patientSourceError, ui::Critical);
    gLoadPatientFieldNames();
    gMainWindowReady = true;
}

void frmEditor::ShowToolbarButtons(const QString& tabName, const QString& text)
{
    // The toolbar comes with the editor's tabs.
    Q_UNUSED(tabName);
    Q_UNUSED(text);
}

void frmEditor::ChangeUser()
{
    if (gCurrentUser)
        statusBar()->showMessage("Logged on as " + gCurrentUser->Name() + ".");
}

void frmEditor::ChangedSpecialty()
{
    // The command and macro menus come with the editor's commands.
}

void frmEditor::vLogInAgain()
{
    if (bDocumentOpen) {
        ui::MsgBox("In order to log out, you must first close the currently open document.", ui::OKOnly);
        return;
    }
    frmLogin::instance()->exec();
}

void frmEditor::ID_ABOUT_BOX()
{
    frmAvelline* about = frmAvelline::instance();
    about->StartMode = 3;
    about->lblLoader->setText("About Scrivana");
    about->setTimAboutInterval(1500);
    about->exec();
}

void frmEditor::ID_PROPERTIES()
{
    setHourglass();
    frmPropertyPage dlg(this);
    dlg.TabStrip1->setCurrentIndex(0);
    setNormalPointer();
    dlg.exec();
}

void frmEditor::ID_PATIENT_FIELDS()
{
    frmDBAdmin dlg(this);
    dlg.exec();
}

void frmEditor::closeEvent(QCloseEvent* event)
{
    if (mExiting) {
        QMainWindow::closeEvent(event);
        return;
    }
    if (ui::MsgBox("Are you sure you want to exit the program?", ui::YesNo + ui::Question) != ui::Yes) {
        event->ignore();
        return;
    }
    mExiting = true;
    gSaveWindowPlacement(this, "frmeditor");
    frmAvelline* splash = frmAvelline::instance();
    splash->StartMode = 4;
    splash->setTimAboutInterval(500);
    splash->lblLoader->setText("Shutting Down");
    splash->show();
    vCloseHelp();
    QMainWindow::closeEvent(event);
}
