#pragma once
// The wizard's process state over a fresh program folder and settings of its
// own (no installation yet), or over a test installation.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

#include "DbTestEnv.h"
#include "InstallationBuilder.h"
#include "TestInstallation.h"
#include "frmDBOptions.h"
#include "frmMatchMandatory.h"
#include "frmWelcome.h"
#include "frmAvelline.h"
#include "mainModule.h"
#include "settings.h"
#include "ui.h"

namespace configtest {

inline void ensureApp()
{
    static int argc = 1;
    static char name[] = "test_scrivconfig";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
}

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        ASSERT_TRUE(mTmp.isValid());
        qputenv("SCRIVANA_MACHINE_SETTINGS", (base() + "/settings/machine.ini").toUtf8());
        qputenv("SCRIVANA_USER_SETTINGS", (base() + "/settings/user").toUtf8());
        qunsetenv("KZVProgramDir");
        ui::clearScript();
        ui::clearTranscript();
        ui::setScriptedAnswers({});
        resetState();
    }
    void TearDown() override
    {
        closeWindows();
        ui::clearScript();
        if (!mServerDb.isEmpty())
            dbtest::serverAdmin("DROP DATABASE IF EXISTS " + mServerDb);
    }
    // The wizard's windows gone and its database and instance lock let go, as when the program ends.
    static void closeWindows()
    {
        // (The administrative role leaves the practice it joined, as at the program's end.)
        vEndPracticeVisit();
        if (frmDBOptions* w = frmDBOptions::instance())
            delete w;
        if (frmWelcome* w = frmWelcome::instance())
            delete w;
        if (frmAvelline* w = frmAvelline::instance())
            delete w;
        vReleaseConnection();
        releaseSingleInstance();
    }
    static void resetState()
    {
        resetProgramEnding();
        PROGRAMDIR.clear();
        DBDIR.clear();
        gTheDatabase.clear();
        gSetupCompleted = false;
        gDBCreated = false;
        gFieldListsLoaded = false;
        gConnectionString.clear();
        vReleaseConnection();
    }
    QString base() const { return mTmp.path(); }
    QString programDir() const { return base() + "/program"; }

    // A program folder as "scrivmkinst --program-only" makes it, recorded machine-wide.
    void makeProgramFolder()
    {
        InstallationSpec spec;
        spec.programDir = programDir();
        spec.resourcesDir = testinst::TestInstallation::builtResourcesDir();
        InstallationBuilder b(spec);
        ASSERT_TRUE(b.buildProgramFolder()) << b.error().toStdString();
        ASSERT_TRUE(platform::settings::machinePut("Scrivana", "PROGRAM_DIRECTORY", programDir()));
    }

    // Machine settings naming a practice on a share that is not mounted here:
    // its mount point is there, empty; the practice's folder (missing).
    QString nameAPracticeOnAShareNotMounted()
    {
        const QString mountPoint = base() + "/share";
        EXPECT_TRUE(QDir().mkpath(mountPoint));
        const QString practice = mountPoint + "/practice";
        EXPECT_TRUE(platform::settings::machinePut("Scrivana", "THE_DATABASE", practice + "/Database/scrivmain.mdb"));
        return practice;
    }

    // Start-up and the wizard window as "Next >>" of the welcome page shows it.
    frmDBOptions* startWizard()
    {
        EXPECT_TRUE(StartUp());
        if (frmAvelline* s = frmAvelline::instance())
            s->timAbout_Timer();
        frmWelcome* w = frmWelcome::instance();
        EXPECT_NE(w, nullptr);
        if (!w)
            return nullptr;
        w->cmdNext_Click();
        return frmDBOptions::instance();
    }

    // The wizard on the field options of a new file installation, reached by
    // the create road's buttons.
    frmDBOptions* startOnFieldOptions()
    {
        frmDBOptions* w = startWizard();
        if (!w)
            return nullptr;
        w->txtDataFolder->setText(base() + "/practice");
        w->txtAdminPassword->setText("Admin-pass-42");
        w->txtAdminPassword2->setText("Admin-pass-42");
        w->cmdDBOptions->click();
        w->cmdNext->click();
        w->cmdNewDB1->click();
        EXPECT_EQ(w->currentTab(), 4);
        return w;
    }

    // The wizard on the outside source's connection frame of a new installation
    // in the data folder, the outside file holding a patients table and another.
    frmDBOptions* startOnOutsideSource(const QString& data, const QString& outside);
    // The same in the program folder made for it, the data folder "practice"
    // of the test's folder and the outside file outsideFile() in it.
    frmDBOptions* startOnOutsideSource()
    {
        makeProgramFolder();
        return startOnOutsideSource(base() + "/practice", outsideFile());
    }
    QString outsideFile() const { return base() + "/practice/outside.db"; }

    // The wizard over the test installation (its database current).
    frmDBOptions* startOverInstallation(testinst::TestInstallation& inst)
    {
        EXPECT_TRUE(inst.ok()) << inst.error().toStdString();
        if (!inst.ok())
            return nullptr;
        inst.applyToThisProcess();
        return startWizard();
    }

    QString transcriptText() const { return ui::transcript().join("\n"); }

    QTemporaryDir mTmp;
    QString mServerDb;
};

// The welcome page's new file installation into the data folder given, with
// the outside patient source chosen: the road to the outside source's page.
inline void chooseNewInstallationWithOutsideSource(frmDBOptions* w, const QString& data)
{
    w->optDBoptions[1]->setChecked(true);
    w->txtDataFolder->setText(data);
    w->txtAdminPassword->setText("Admin-pass-42");
    w->txtAdminPassword2->setText("Admin-pass-42");
    w->cmdDBOptions->click();
}

// A current installation whose stored version says 4, so that the wizard offers
// it the update run; made this process's installation.
inline void markAsVersionFour(testinst::TestInstallation& inst)
{
    ASSERT_TRUE(inst.ok()) << inst.error().toStdString();
    {
        auto cn = inst.connectAsAdmin();
        ASSERT_TRUE(CKZVDBUpdate::bSetProgUtilsValue(cn.get(), "ProgUtils", "DBVersion", "4"));
    }
    inst.applyToThisProcess();
}

// The SQLite file of an outside patient source, with the tables the statements make.
inline void makeOutsideFile(const QString& path, const QStringList& createStatements)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "outside_file");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        for (const QString& statement : createStatements)
            ASSERT_TRUE(q.exec(statement)) << statement.toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase("outside_file");
}

// Acts on the matching window once it shows. It is polled: other work may
// serve window events before the window opens. The timer lives with the test.
inline void whenMatchingShows(QTimer& poll, std::function<void(frmMatchMandatory*)> act)
{
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&poll, act] {
        frmMatchMandatory* m = frmMatchMandatory::instance();
        if (m && m->isVisible()) {
            poll.stop();
            act(m);
        }
    });
    poll.start();
}

inline frmDBOptions* ConfigTest::startOnOutsideSource(const QString& data, const QString& outside)
{
    frmDBOptions* w = startWizard();
    EXPECT_NE(w, nullptr);
    if (!w)
        return nullptr;
    QDir().mkpath(data);
    makeOutsideFile(outside, {"CREATE TABLE PracticePatients (patientID TEXT, lastName TEXT, firstName TEXT, "
                              "AccountNumber TEXT, HomePhone TEXT)",
                              "CREATE TABLE Other (x TEXT)"});
    chooseNewInstallationWithOutsideSource(w, data);
    EXPECT_EQ(w->frontWidget(), w->fraExternalDB);
    return w;
}

}  // namespace configtest
