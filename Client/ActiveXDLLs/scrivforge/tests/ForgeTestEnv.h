/*
 * Builds a whole working set-up in the constructor of Env: an installation, a log-on, the sample
 * library and the customizer's global values. The library is written through a short-lived
 * administrator's connection, while the customizer works on the logged-on user's. The constructor
 * cannot report failure, so it leaves libraryOk and libraryError behind, and FORGE_REQUIRE must
 * follow it before the test uses anything. The destructor puts the globals back so that the next
 * test does not meet this one's connection.
 */
#pragma once
// A logged-on test installation with the sample Family Practice library (and
// a second, small library), the customizer's module state pointed at it, and
// the boxes scripted. `admin` makes the installation's user a member of the
// Admins group; the other user only browses.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QTest>

#include "LibraryDefinition.h"
#include "LibraryRows.h"
#include "Module1.h"
#include "StartupTestEnv.h"
#include "settings.h"

namespace forgetest {

// Empty when the variable is not set; the resource paths built from it then start at the root.
inline QString sourceDir() { return qEnvironmentVariable("SCRIVANA_SOURCE_DIR"); }

// Clicks an option on its circle, as a user does (a click on the blank beyond
// its caption is not the option's).
inline void clickOption(QRadioButton* option)
{
    // Half the height is used for both coordinates: an option 20 pixels high is clicked at (10,
    // 10), near its left edge, however wide its caption makes it.
    QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(option->height() / 2, option->height() / 2));
}

inline testinst::Options options(int kind, bool admin)
{
    testinst::Options o;
    o.kind = stest::instKind(kind);
    o.userIsAdmin = admin;
    return o;
}

// The sample library's rows and its Lib row, written with the administrator's connection.
inline bool installSampleLibrary(platform::db::Connection* cn, QString* error)
{
    // The table definitions are read first because reading the rows files needs them.
    QList<scrivlib::DefinitionTable> tables;
    if (!scrivlib::readDefinitionFile(sourceDir() + "/resources/tbldata.txt", tables, error))
        return false;
    // The names are fixed here and match both the tables and the .tsv files, so they go into the
    // statement as they are; column names come from the file's header and are quoted.
    for (const char* name : {"Templates", "Insertables", "Classes", "UserFields", "UserFieldValues"}) {
        scrivlib::RowsFile rows;
        if (!scrivlib::readRowsFile(sourceDir() + "/resources/library/familypractice/" + name + ".tsv", tables, rows,
                                    error))
            return false;
        QStringList cols, marks;
        for (const QString& h : rows.header) {
            cols << cn->quoteIdentifier(h);
            marks << "?";
        }
        // A header of ID and Class gives two quoted columns and "values (?,?)"; the values
        // themselves are bound row by row.
        const QString sql =
            "insert into " + QString(name) + " (" + cols.join(',') + ") values (" + marks.join(',') + ")";
        // Stops at the first row that fails and puts the table's name before the database's
        // message. No transaction is opened here, so a failure may leave the library partly
        // filled.
        for (const QVariantList& r : rows.rows)
            if (!cn->execute(sql, r)) {
                *error = QString(name) + ": " + cn->lastError();
                return false;
            }
    }
    return cn->execute("insert into Lib (ID, LibraryName, libtype) values (?,?,?)",
                       {1, "FamilyPracticeTemplates", "template"});
}

struct Env : stest::Env {
    bool libraryOk = false;
    QString libraryError;

    explicit Env(int kind, bool admin = true) : stest::Env(options(kind, admin))
    {
        // Without an installation there is nothing to log on to; libraryOk stays false and the
        // globals are left alone.
        if (!ok())
            return;
        logOnDirectly();
        {
            // The inner block ends the administrator's connection before the customizer's values
            // are set up.
            auto adminCn = inst->connectAsAdmin();
            libraryOk = installSampleLibrary(adminCn.get(), &libraryError);
        }
        // The customizer accepts the host's connection only if this setting names the same
        // database, so it must be written along with the connection below.
        SaveSetting("scrivmain.exe", "Startup", "THE_DATABASE", inst->databasePath());
        scrivforge::Module1::setHostConnection(gVars->Connection());
        scrivforge::gSharedDir = inst->root();
        scrivforge::gProgDir = inst->programDir();
        scrivforge::gUserName = inst->userName();
        scrivforge::gCustVars = std::make_unique<CScrivforgeVars>();
        scrivforge::gCustVars->setConnection(gVars->Connection());
        scrivforge::gCustVars->setSpecialty("FamilyPractice");
    }
    ~Env()
    {
        // A fresh object and not null, so code that still runs after the test finds a gCustVars,
        // but one without this test's connection.
        scrivforge::gCustVars = std::make_unique<CScrivforgeVars>();
        scrivforge::Module1::setHostConnection(nullptr);
        scrivforge::gWindowInitialized = false;
        scrivforge::gCurrentTable.clear();
        scrivforge::gUseMode = 0;
    }
    platform::db::Connection* cn() const { return gVars->Connection().get(); }
    platform::db::ConnectionPtr secondConnection() const
    {
        // The shared pointer takes over ownership from the unique one, since the customizer passes
        // connections about as shared pointers.
        return std::shared_ptr<platform::db::Connection>(inst->connectAsUser().release());
    }
    std::unique_ptr<platform::db::Connection> admin() const { return inst->connectAsAdmin(); }
    QString cell(const QString& sql, const QVariantList& params = {}) const
    {
        const QVariant v = cn()->scalar(sql, params);
        // Lets a test tell a Null from an empty text, which toString() would make alike.
        return v.isNull() ? QString("<null>") : v.toString();
    }
    // ERR.txt of the shared data folder (the customizer's error log).
    QString forgeLog() const
    {
        QFile f(QDir(inst->root()).filePath("ERR.txt"));
        // A log that was never written reads as empty text, the same as an empty file.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // A second library: its Lib row and one class with one insertable.
    void addSecondLibrary(const QString& specialty)
    {
        // Written with the administrator's connection because the environment's own user may be
        // one who only browses. The ASSERTs end this helper and not the calling test, which goes
        // on after a failure.
        auto a = admin();
        ASSERT_TRUE(a->execute("insert into Lib (ID, LibraryName, libtype) values (?,?,?)",
                               {2, specialty + "Templates", "template"}))
            << a->lastError().toStdString();
        // The className here and the Class of the insertable below must be the same text, as that
        // is what joins the two rows.
        ASSERT_TRUE(a->execute("insert into Classes (ID, className, displayName, detailName, menu, specialty, ordinal, "
                               "modified) values (?,?,?,?,?,?,?,?)",
                               {9001, "HeartExam", "Heart", "Heart exam", "Exam", specialty, 1.0, 0}))
            << a->lastError().toStdString();
        ASSERT_TRUE(a->execute("insert into Insertables (ID, Class, Class2, Class3, Class4, level1, level2, level3, "
                               "insText, specialty, uid, ordinal, modified) values (?,?,?,?,?,?,?,?,?,?,?,?,?)",
                               {90001, "HeartExam", "", "", "", "Heart", "Normal", "Regular rhythm",
                                "Regular rate and rhythm.", specialty, "icard_0001", 1.0, 0}))
            << a->lastError().toStdString();
    }
};

}  // namespace forgetest

// The base environment is tested first, since libraryOk says nothing useful without it. FAIL
// returns from the enclosing function, so the macro belongs directly in a test body or another
// void function.
#define FORGE_REQUIRE(env)                                                                     \
    do {                                                                                       \
        STEST_REQUIRE(env);                                                                    \
        if (!(env).libraryOk)                                                                  \
            FAIL() << "sample library: " << (env).libraryError.toStdString();                  \
    } while (0)
