// Gives an installation the demo patient with three documents of ours and
// the demo practice's thirty patients, written as the installation's user
// once the specialty library is installed:
//   scrivdemodocs --root <installation root> --program-dir <folder> --user <name>
// The password is read from the first line of standard input, never from the
// command line.
#include <QApplication>
#include <QCommandLineParser>
#include <QScopeGuard>
#include <QTextStream>
#include <cstdio>

#include "Globals.h"
#include "document/DemoDocuments.h"
#include "patients/DemoPatients.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"
#include "startup/mainModule.h"
#include "startup/mainModule_lookups.h"
#include "startup/modExtra1.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("scrivdemodocs");
    // Whichever way the program leaves, its connections go before the application object.
    const auto release = qScopeGuard([] { releaseProcessValues(); });
    QCommandLineParser p;
    p.addOption({"root", "installation root", "folder"});
    p.addOption({"program-dir", "program folder", "folder"});
    p.addOption({"user", "user name", "name"});
    p.process(app);
    QTextStream err(stderr);
    if (!p.isSet("root") || !p.isSet("program-dir") || !p.isSet("user")) {
        err << "usage: scrivdemodocs --root <folder> --program-dir <folder> --user <name> < password\n";
        return 2;
    }
    QTextStream in(stdin);
    const QString password = in.readLine();
    setupApplicationInfo();
    gSharedDir = p.value("root");
    gProgramDir = p.value("program-dir");
    auto cn = std::make_shared<platform::db::Connection>();
    if (!cn->open(gSharedDir + "/Database/scrivmain.mdb", gSharedDir + "/KZV1.MDW", p.value("user"), password)) {
        err << "cannot open the installation's database: " << cn->lastError() << "\n";
        return 1;
    }
    gVars = std::make_shared<CKZVVars>();
    gVars->setConnection(cn);
    gCurrentUser = std::make_shared<cUser>();
    gCurrentUser->LoadUser(p.value("user"));
    QString sourceError;
    if (!gOpenPatientSource(&sourceError)) {
        err << sourceError << "\n";
        return 1;
    }
    gLoadPatientFieldNames();
    // The user's library as the first log-on chooses it, so that the
    // documents carry the installed library's specialty.
    bool librariesNotRead = false;
    if (!gChooseLibraryForNewUser(&librariesNotRead)) {
        if (librariesNotRead) {
            err << "The specialty libraries could not be read: " << gVars->Connection()->lastError() << "\n";
            return 1;
        }
        err << "No specialty library is installed: the demo documents carry no specialty.\n";
    }
    DemoDocuments docs;
    QString error;
    if (!addDemoDocuments(docs, &error)) {
        err << "the demo documents could not be written: " << error << "\n";
        return 1;
    }
    if (!addDemoPatientRecords(&error)) {
        err << "the demo patients could not be written: " << error << "\n";
        return 1;
    }
    QTextStream(stdout) << "Demo patient " << docs.patientID << ": documents " << docs.examKey << ", "
                        << docs.letterKey << ", " << docs.prescriptionKey << "\n";
    return 0;
}
