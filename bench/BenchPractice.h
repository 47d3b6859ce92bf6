#pragma once
// The practice a main-program benchmark works in: a test installation whose
// user is logged on in this process, with the patient source, field names,
// style group and the demo documents in place. No box waits for an answer.
#include <QFontDatabase>
#include <cstdio>
#include <memory>

#include "Globals.h"
#include "TestInstallation.h"
#include "document/CLoadedDoc.h"
#include "document/CStyleGroup.h"
#include "document/DemoDocuments.h"
#include "modLogs.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"
#include "startup/mainModule.h"
#include "startup/mainModule_lookups.h"
#include "ui.h"

namespace benchpractice {

// False (with the reason on stderr) when the installation or the demo documents fail.
inline bool logOn(testinst::TestInstallation& inst, DemoDocuments& demo)
{
    if (!inst.ok()) {
        std::fprintf(stderr, "test installation: %s\n", qPrintable(inst.error()));
        return false;
    }
    inst.applyToThisProcess();
    setupApplicationInfo();
    QString reason;
    bLogInit("Scrivana", "RA", reason);
    ui::setScriptedAnswers({});
    auto cn = std::shared_ptr<platform::db::Connection>(inst.connectAsUser().release());
    gVars = std::make_shared<CKZVVars>();
    gVars->setConnection(cn);
    gCurrentUser = std::make_shared<cUser>();
    gCurrentUser->LoadUser(inst.userName());
    // The stored default editor font may not be installed here.
    if (!bFontExists(gCurrentUser->EditorFontName(), "Screen"))
        gCurrentUser->setEditorFontName(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    gProgramDir = inst.programDir();
    gSharedDir = inst.root();
    gOpenPatientSource();
    gLoadPatientFieldNames();
    gNewStyleGroup();
    QString error;
    if (!addDemoDocuments(demo, &error)) {
        std::fprintf(stderr, "demo documents: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

// Stores an exam of the demo patient with the demo text of `pages` pages and
// gives its key; empty (with a line on stderr) when the save fails.
inline QString storeDemoExam(const DemoDocuments& demo, const QString& title, int pages)
{
    CLoadedDoc d;
    d.NewDocument = true;
    d.PatientID = demo.patientID;
    d.DocType = 1;
    d.PrintCfg = 1;
    d.DateAdded = "3/4/2025";
    d.CreateNewDocID("7");
    d.setDocTitle(title);
    d.setExamDate("3/4/2025");
    d.AddDocContact(true, 0);
    d.setDocText(demoExamText(pages));
    if (!d.SaveDocumentToDB()) {
        std::fprintf(stderr, "the document \"%s\" could not be saved\n", qPrintable(title));
        return QString();
    }
    return d.FileName();
}

}  // namespace benchpractice
