/*
 * Checks that patients in an outside ODBC table arrive correctly in a newly generated database,
 * and that a failed import stores none of them. Most tests drive CKZVDBUpdate in this process
 * through ImportJob: a PatientImportSpec is applied, GenerateDB runs, its signals are collected as
 * strings, and the finished database is opened and queried. The tool tests start scrivmkinst as a
 * separate process, feed it passwords on standard input and judge it by exit code, output and
 * files left behind. The outside table lives on a PostgreSQL server, so even the runs that make a
 * SQLite database are skipped without one. Settings and file databases go into temporary folders,
 * while server databases and roles need dropping by name.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <atomic>
#include <thread>

#include "CKZVDBUpdate.h"
#include "DbTestEnv.h"
#include "OutsideConnection.h"
#include "PatientImportSpec.h"
#include "ServerRelay.h"
#include "ServerRoles.h"
#include "TestInstallation.h"
#include "settings.h"

using dbtest::Kind;
using platform::db::Connection;

namespace {

// A new database generated with the import of an outside patient table, on
// either backend, with its events recorded.
struct ImportJob {
    Kind kind;
    // Declared before the updater, so it is destroyed after it: the folder is removed once the
    // updater that was given paths in it is gone.
    QTemporaryDir dir;
    // Stays empty for SQLite; the destructor takes a non-empty name as the sign that there is
    // something to drop on the server.
    QString pgName;
    CKZVDBUpdate u;
    // Signals in order of arrival, told apart by prefix: "X:" for an exception, "M:" for a
    // message, "Max:" with the new progress maximum, "P" for one progress step and "Finish" at the
    // end. Tests rely on both the order and the exact text.
    QStringList events;

    explicit ImportJob(Kind k) : kind(k)
    {
        QObject::connect(&u, &CKZVDBUpdate::SystemException, [this](const QString& s) { events << "X:" + s; });
        QObject::connect(&u, &CKZVDBUpdate::SendMessage, [this](const QString& s) { events << "M:" + s; });
        QObject::connect(&u, &CKZVDBUpdate::ProgressBarMax, [this](long n) { events << "Max:" + QString::number(n); });
        QObject::connect(&u, &CKZVDBUpdate::OnProgress, [this] { events << "P"; });
        QObject::connect(&u, &CKZVDBUpdate::OnFinishUpdate, [this] { events << "Finish"; });
        // An environment variable holds for the whole process, so each new job points the machine
        // settings at its own folder. A test that writes such a setting must do so after making
        // its job.
        qputenv("SCRIVANA_MACHINE_SETTINGS", (dir.path() + "/machine.ini").toUtf8());
        u.setNewInstallation(true);
        u.setDBDIR(dir.path() + "/root");
        u.setProgramDir(dir.path() + "/program");
        u.setResultDB(dir.path() + "/root/Database/scrivmain.mdb");
        u.setLogFileName(dir.path() + "/dblog.txt");
        u.setVersionNumber("5.03");
        u.setAdminPassword("KVT7390");
        u.setDBDefinitionFile(qEnvironmentVariable("SCRIVANA_SOURCE_DIR") + "/resources/tbldata.txt");
        u.setResourceDB(testinst::TestInstallation::builtResourcesDir() + "/rsc.mdb");
        u.setIncludedRSCTables({"DBFields", "DBFieldGroups"});
        u.getListItems();
        // These calls come after the general set-up because they replace part of it: the
        // administrator password set above gives way to an empty one for the server's superuser.
        // Twelve hexadecimal digits of a UUID keep database names of different runs apart.
        if (kind == Kind::PostgreSQL) {
            pgName = "scriv_i_" + QUuid::createUuid().toString(QUuid::Id128).left(12);
            u.setServerLink(dbtest::serverLink(pgName));
            u.setAdminUser(dbtest::superUser());
            u.setAdminPassword(QString());
        }
    }
    // Roles belong to the whole server and outlive a database, so they are dropped separately, and
    // after it, since PostgreSQL refuses to drop a role that objects still depend on. FORCE ends
    // sessions that are still connected, which would otherwise block the drop.
    ~ImportJob()
    {
        if (!pgName.isEmpty()) {
            dbtest::serverAdmin("DROP DATABASE IF EXISTS " + pgName + " WITH (FORCE)");
            dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::groupRole(pgName, "Admins"));
            dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::groupRole(pgName, "Users"));
        }
    }
    // Returns true when no exception has been recorded since the job was made. If the spec is
    // refused, its error is logged as an "X:" event like a signalled one and GenerateDB does not
    // run, so callers can look in exceptions() for either kind of failure.
    bool import(const dbtest::OutsideSource& out, const QString& table, const QList<QPair<QString, QString>>& map)
    {
        PatientImportSpec spec;
        spec.connection = out.connectionText();
        spec.table = table;
        spec.map = map;
        QString error;
        if (!applyPatientImport(u, spec, &error)) {
            events << "X:" + error;
            return false;
        }
        u.GenerateDB();
        return exceptions().isEmpty();
    }
    // Opens the result as an administrator: the workgroup's Admin for a file, the superuser for a
    // server. A failed open is not reported here, so callers check isOpen(). Tests declare the
    // connection after the job, which closes it before the job's destructor drops the database.
    std::unique_ptr<Connection> open()
    {
        auto cn = std::make_unique<Connection>();
        if (kind == Kind::SQLite)
            cn->open(u.ResultDB(), dir.path() + "/root/KZV1.MDW", "Admin", "KVT7390");
        else
            cn->openServer(dbtest::serverLink(pgName), dbtest::superUser(), QString());
        return cn;
    }
    QStringList exceptions() const { return events.filter(QRegularExpression("^X:")); }
};

// Each pair is the patient field, then the outside column that fills it. PATNO feeds two fields,
// and "First Name" contains a space, so the import has to cope with shared columns and with names
// that need quoting.
const QList<QPair<QString, QString>> kFullMap = {
    {"patientID", "PATNO"}, {"AccountNumber", "PATNO"}, {"lastName", "LASTNAME"}, {"firstName", "First Name"},
    {"birthDate", "DOB"},   {"Sex", "SEX"},             {"HomePhone", "Phone"}};

// The column name is joined into the SQL because an identifier cannot be a bound parameter; the ID
// is bound. A null and an empty text compare equal after toString(), so a test that must tell them
// apart reads the QVariant itself.
QString text(Connection& cn, const QString& column, const QString& id)
{
    return cn.scalar("SELECT [" + column + "] FROM Patients WHERE PatientID=?", {id}).toString();
}

// Every file below a folder holds no trace of the text.
QStringList filesHolding(const QString& folder, const QString& secret)
{
    // Gathers the paths of files whose bytes contain the text as UTF-8, hidden files and
    // subfolders included. An empty result is what the tests expect, and otherwise the failure
    // message names the files concerned.
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(secret.toUtf8()))
            found << f.fileName();
    }
    return found;
}

}  // namespace

// The parameter is the backend of the database being made, not of the outside source. The suite is
// instantiated further down with SQLite and PostgreSQL, so each TEST_P here runs once for each.
class PatientImport : public ::testing::TestWithParam<Kind> {};

TEST_P(PatientImport, RowsArriveMappedWithNullsAndDatesAndTranslationsAreCleared)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    if (!dbtest::OutsideSource::available())
        GTEST_SKIP() << "no PostgreSQL server or ODBC driver for this run";
    dbtest::OutsideSource out;
    ASSERT_TRUE(out.ready);
    ASSERT_TRUE(out.addPatientTable("PatientRecords", 35));
    ImportJob job(GetParam());
    // The table's name in another letter case still finds it in the outside catalog.
    ASSERT_TRUE(job.import(out, "patientrecords", kFullMap)) << job.exceptions().join('\n').toStdString();
    auto cn = job.open();
    ASSERT_TRUE(cn->isOpen());
    EXPECT_EQ(cn->scalar("SELECT COUNT(*) FROM Patients").toInt(), 35);
    // The apostrophe in the name would break an insert that pasted values into its SQL text
    // without escaping them.
    EXPECT_EQ(text(*cn, "lastName", "P00007"), "O'Name7");
    EXPECT_EQ(text(*cn, "AccountNumber", "P00007"), "P00007");
    EXPECT_EQ(text(*cn, "firstName", "P00004"), "Given4");
    // A date goes into the text column as the day alone, in the date control's form.
    EXPECT_EQ(text(*cn, "birthDate", "P00001"), "1/2/1950");
    EXPECT_EQ(text(*cn, "Sex", "P00002"), "M");
    EXPECT_EQ(text(*cn, "HomePhone", "P00004"), "555-4");
    // Nulls arrive as empty text in the text columns.
    for (const auto& [column, id] : QList<QPair<QString, QString>>{
             {"firstName", "P00005"}, {"birthDate", "P00007"}, {"HomePhone", "P00003"}}) {
        // Separates a query that failed from one that returned a null; without it, the null check
        // below could not say which had happened.
        bool ok = false;
        const QVariant v = cn->scalar("SELECT [" + column + "] FROM Patients WHERE PatientID=?", {id}, &ok);
        ASSERT_TRUE(ok);
        EXPECT_FALSE(v.isNull()) << column.toStdString();
        EXPECT_EQ(v.toString(), "") << column.toStdString();
    }
    // The new table has the program's own names: no patient field is translated any more.
    EXPECT_EQ(cn->scalar("SELECT COUNT(*) FROM DBFields WHERE nameTranslation<>''").toInt(), 0);
    // Seven rows, as many as the map has pairs: clearing the translations empties a column and
    // must not remove the field rows themselves.
    EXPECT_EQ(cn->scalar("SELECT COUNT(*) FROM DBFields").toInt(), 7);
    // Progress: the import's own maximum comes before its events, one per row and one for the clean-up.
    const int lastMax = int(job.events.lastIndexOf(QRegularExpression("Max:\\d+")));
    ASSERT_GE(lastMax, 0);
    EXPECT_EQ(job.events[lastMax], "Max:36");
    EXPECT_EQ(job.events.mid(lastMax).count("P"), 36);
    EXPECT_EQ(job.events.last(), "Finish");
    EXPECT_TRUE(job.u.GenerateDBSucceeded());
}

TEST_P(PatientImport, MissingTableOrColumnImportsNothing)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    if (!dbtest::OutsideSource::available())
        GTEST_SKIP() << "no PostgreSQL server or ODBC driver for this run";
    dbtest::OutsideSource out;
    ASSERT_TRUE(out.ready);
    ASSERT_TRUE(out.addPatientTable("PATIENTS", 5));
    // Each case breaks one thing and leaves the rest valid, so the expected text can only be met
    // by that fault. The hostile name would close the quoted identifier and start a second
    // statement if its quotes were not handled. "Patient" is the beginning of the real name
    // "PATIENTS" and must not match it.
    struct Case {
        const char* what;
        QString table;
        QList<QPair<QString, QString>> map;
        QString named;  // what the message names
    } cases[] = {
        // firstName is read from a column of its own name, which the outside table lacks.
        {"unmapped mandatory field", "PATIENTS", {{"patientID", "PATNO"}, {"AccountNumber", "PATNO"}, {"lastName", "LASTNAME"}},
         "firstName"},
        {"mapped column missing", "PATIENTS", QList<QPair<QString, QString>>(kFullMap) << qMakePair(QString("City"), QString("TOWN")),
         "TOWN"},
        {"hostile table name", "PATIENTS\"; DROP TABLE \"PATIENTS", kFullMap, "unable to open table"},
        {"no such table", "Patient", kFullMap, "unable to open table Patient in DSN=" + out.dsn + ";UID=" + out.role +
                                                ": the data source has no table of that name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh job for each case gives it an empty event list and a database of its own, so
        // nothing carries over from the case before.
        ImportJob job(GetParam());
        EXPECT_FALSE(job.import(out, c.table, c.map));
        const QStringList x = job.exceptions();
        // Two exceptions are expected in this order: the specific reason, then the general
        // statement that the import failed. The size is asserted first because the lines below
        // index both entries.
        ASSERT_EQ(x.size(), 2) << x.join('\n').toStdString();
        EXPECT_TRUE(x[0].contains(c.named)) << x[0].toStdString();
        EXPECT_EQ(x[1], "X:Errors were reported importing Patient Data to new database.");
        // The database is still made, without patients and with the translations kept for the program.
        EXPECT_TRUE(job.events.contains("Finish"));
        // ...but the caller is told that the database is not what was asked for.
        EXPECT_FALSE(job.u.GenerateDBSucceeded());
        auto cn = job.open();
        ASSERT_TRUE(cn->isOpen());
        EXPECT_EQ(cn->scalar("SELECT COUNT(*) FROM Patients").toInt(), 0);
    }
    // The outside table is untouched by the hostile name.
    bool ok = false;
    // Goes to the outside source directly, past the import code, to see that its five rows are
    // still there. The ok flag proves that the query ran, so a dropped table cannot pass
    // unnoticed.
    Connection check;
    ASSERT_TRUE(check.openOdbc("DSN=" + out.dsn, out.role, out.password)) << check.lastError().toStdString();
    EXPECT_EQ(check.scalar("SELECT COUNT(*) FROM \"PATIENTS\"", {}, &ok).toInt(), 5);
    EXPECT_TRUE(ok);
}

TEST_P(PatientImport, ARowThatCannotBeStoredUndoesTheWholeImport)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    if (!dbtest::OutsideSource::available())
        GTEST_SKIP() << "no PostgreSQL server or ODBC driver for this run";
    // Both cases fail at row 4 of 6, after three rows that could be stored. Finding no patients
    // afterwards therefore shows that the earlier rows were undone, not merely that the import
    // stopped.
    struct Case {
        const char* what;
        QString change;
        QList<QPair<QString, QString>> map;
        QString says;
        bool fileOnly;  // server text columns have no length to exceed
    } cases[] = {
        // Row 4 (in the outside key's order) repeats row 2's patient ID.
        {"repeated key", "UPDATE \"PATIENTS\" SET \"LASTNAME\"='Same' WHERE \"PATNO\" IN ('P00002','P00004')",
         {{"patientID", "LASTNAME"}, {"AccountNumber", "PATNO"}, {"lastName", "LASTNAME"}, {"firstName", "First Name"}},
         "row 4 could not be stored in Patients", false},
        // Row 4's last name is longer than the Patients column allows.
        {"too long", "ALTER TABLE \"PATIENTS\" ALTER COLUMN \"LASTNAME\" TYPE varchar(60); "
                     "UPDATE \"PATIENTS\" SET \"LASTNAME\"='Same' || repeat('y', 56) WHERE \"PATNO\"='P00004'",
         kFullMap, "row 4, column lastName", true},
    };
    for (const Case& c : cases) {
        if (c.fileOnly && GetParam() != Kind::SQLite)
            continue;
        SCOPED_TRACE(c.what);
        // Made inside the loop because each case alters the outside table, and the next one must
        // start from unaltered rows.
        dbtest::OutsideSource out;
        ASSERT_TRUE(out.ready);
        ASSERT_TRUE(out.addPatientTable("PATIENTS", 6));
        ASSERT_TRUE(out.run(c.change));
        ImportJob job(GetParam());
        EXPECT_FALSE(job.import(out, "PATIENTS", c.map));
        const QStringList x = job.exceptions();
        ASSERT_EQ(x.size(), 2) << x.join('\n').toStdString();
        // Position and column, never the value.
        EXPECT_TRUE(x[0].contains(c.says)) << x[0].toStdString();
        EXPECT_FALSE(x[0].contains("Same")) << x[0].toStdString();
        auto cn = job.open();
        ASSERT_TRUE(cn->isOpen());
        EXPECT_EQ(cn->scalar("SELECT COUNT(*) FROM Patients").toInt(), 0);
        // Translations are cleared only as part of a successful import, so after a failed one some
        // must remain.
        EXPECT_GT(cn->scalar("SELECT COUNT(*) FROM DBFields WHERE nameTranslation<>''").toInt(), 0);
    }
}

TEST_P(PatientImport, AnEmptyOutsideTableIsNoError)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    if (!dbtest::OutsideSource::available())
        GTEST_SKIP() << "no PostgreSQL server or ODBC driver for this run";
    dbtest::OutsideSource out;
    ASSERT_TRUE(out.ready);
    ASSERT_TRUE(out.addPatientTable("PATIENTS", 0));
    ImportJob job(GetParam());
    EXPECT_TRUE(job.import(out, "PATIENTS", kFullMap)) << job.exceptions().join('\n').toStdString();
    // No rows is reported as a message, not an exception, which is why import() returns true. The
    // translations are still cleared, as they are after an import with rows.
    EXPECT_TRUE(job.events.contains(
        "M:From CKZVDBUpdate.ImportPatientDataToNewDB: no data to import from external database."));
    auto cn = job.open();
    ASSERT_TRUE(cn->isOpen());
    EXPECT_EQ(cn->scalar("SELECT COUNT(*) FROM Patients").toInt(), 0);
    EXPECT_EQ(cn->scalar("SELECT COUNT(*) FROM DBFields WHERE nameTranslation<>''").toInt(), 0);
}

// A practice's whole patient list: keys past five digits, every row read
// through the driver in one pass and stored.
TEST(PatientImportLarge, AHundredThousandPatientsArriveWhole)
{
    if (!dbtest::OutsideSource::available())
        GTEST_SKIP() << "no PostgreSQL server or ODBC driver for this run";
    dbtest::OutsideSource out;
    ASSERT_TRUE(out.ready);
    ASSERT_TRUE(out.addPatientTable("PATIENTS", 100000));
    ImportJob job(Kind::SQLite);
    ASSERT_TRUE(job.import(out, "PATIENTS", kFullMap)) << job.exceptions().join('\n').toStdString();
    auto cn = job.open();
    ASSERT_TRUE(cn->isOpen());
    EXPECT_EQ(cn->scalar("SELECT COUNT(*) FROM Patients").toInt(), 100000);
    // P100000 has one digit more than the usual keys and begins with P10000. Looking up both shows
    // that the longer key was neither cut short nor confused with the shorter one.
    EXPECT_EQ(text(*cn, "lastName", "P100000"), "O'Name100000");
    EXPECT_EQ(text(*cn, "lastName", "P10000"), "O'Name10000");
    // The expected dates fit one day per row counted from 1 January 1950: row 1 gives 1/2/1950,
    // and 99999 days gives 16 October 2223. The month comes first, without leading zeros.
    EXPECT_EQ(text(*cn, "birthDate", "P99999"), "10/16/2223");
}

// The outside source's link stops once its last row has arrived (the driver
// has read the whole result): the import waits for the source's end of the
// statement no longer than the answer limit, says so, and keeps the rows.
TEST(PatientImportStall, ALinkThatStopsAfterTheLastRowIsSaidWithinTheLimit)
{
    if (!dbtest::OutsideSource::available())
        GTEST_SKIP() << "no PostgreSQL server or ODBC driver for this run";
    constexpr int kRows = 20;
    constexpr int kAnswerSeconds = 2;
    dbtest::OutsideSource out;
    ASSERT_TRUE(out.ready);
    ASSERT_TRUE(out.addPatientTable("PATIENTS", kRows));
    dbtest::ServerRelay relay;
    ASSERT_TRUE(relay.ok());
    const QString dsn = out.addDataSourceAt(relay.host(), relay.port());
    ASSERT_FALSE(dsn.isEmpty());
    ImportJob job(Kind::SQLite);
    // Has to follow the making of the job, whose constructor chooses the machine settings file.
    // Two seconds keeps the test short, and the expected message below quotes the same figure.
    platform::settings::machinePut("Scrivana", "ServerAnswerSeconds", QString::number(kAnswerSeconds));
    // The link stops at the last row's progress; a rescue drops it long
    // after the limit, so that a wait without one fails instead of hanging.
    bool importing = false;
    int rows = 0;
    QElapsedTimer stopped;
    std::atomic<bool> done{false}, rescued{false};
    // The import is recognised by its maximum, 20 rows + 1 = 21, so progress steps from the
    // earlier generation work are not counted as rows.
    QObject::connect(&job.u, &CKZVDBUpdate::ProgressBarMax, [&](long n) { importing = n == kRows + 1; });
    // The lambda has no receiver object, so it runs directly inside the signal. The link is
    // therefore stalled before the import goes on from row 20 to the end of the statement.
    QObject::connect(&job.u, &CKZVDBUpdate::OnProgress, [&] {
        if (importing && ++rows == kRows) {
            relay.setMode(dbtest::ServerRelay::Mode::Stall);
            stopped.start();
        }
    });
    // Waits up to 1200 × 100 ms, about two minutes, and looks at the flag at each step so that a
    // normal run ends it quickly. If time runs out, it records the rescue before dropping the
    // link.
    std::thread rescue([&] {
        for (int i = 0; i < 1200 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!done) {
            rescued = true;
            relay.setMode(dbtest::ServerRelay::Mode::Drop);
        }
    });
    PatientImportSpec spec;
    // The spec is filled by hand instead of through import(), because the connection has to name
    // the data source that leads through the relay.
    spec.connection = "DSN=" + dsn + ";UID=" + out.role + ";PWD=" + out.password;
    spec.table = "PATIENTS";
    spec.map = kFullMap;
    QString error;
    const bool applied = applyPatientImport(job.u, spec, &error);
    if (applied)
        job.u.GenerateDB();
    // The thread is released and joined before the first ASSERT that follows. A failed ASSERT
    // returns from the test, and destroying a std::thread that is still joinable ends the whole
    // process.
    done = true;
    rescue.join();
    ASSERT_TRUE(applied) << error.toStdString();
    // The timer is valid only if it was started, which proves that row 20 was reached and the link
    // really was stalled.
    ASSERT_TRUE(stopped.isValid()) << job.events.join('\n').toStdString();
    EXPECT_FALSE(rescued) << "the import waited until the link was dropped";
    // The bound is (2 + 3) × 1000 + 20000 = 25000 ms: generous for a slow machine, yet far below
    // the two minutes of the rescue.
    EXPECT_LT(stopped.elapsed(), (kAnswerSeconds + 3) * 1000 + 20000);
    EXPECT_TRUE(job.exceptions().isEmpty()) << job.exceptions().join('\n').toStdString();
    const QStringList said = job.events.filter("were read. The connection to the source was lost as the statement "
                                               "ended: it did not answer within 2 seconds");
    EXPECT_EQ(said.size(), 1) << job.events.join('\n').toStdString();
    EXPECT_FALSE(job.events.join('\n').contains(out.password));
    auto cn = job.open();
    ASSERT_TRUE(cn->isOpen());
    EXPECT_EQ(cn->scalar("SELECT COUNT(*) FROM Patients").toInt(), kRows);
}

INSTANTIATE_TEST_SUITE_P(Backends, PatientImport, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return dbtest::kindName(info.param); });

// The password serves the connection only: the text is stored without it, a
// kept connection finds it in the machine setting, no message shows it.
TEST(PatientImportPassword, StoredNowhereShownNowhere)
{
    if (!dbtest::OutsideSource::available())
        GTEST_SKIP() << "no PostgreSQL server or ODBC driver for this run";
    dbtest::OutsideSource out;
    ASSERT_TRUE(out.ready);
    ASSERT_TRUE(out.addPatientTable("PATIENTS", 3));
    {
        ImportJob job(Kind::SQLite);
        ASSERT_TRUE(job.import(out, "PATIENTS", kFullMap)) << job.exceptions().join('\n').toStdString();
        EXPECT_TRUE(job.events.filter(out.password).isEmpty());
        // Searches the job's whole folder, machine settings and log included, because a one-time
        // import has no reason to keep the password.
        EXPECT_EQ(filesHolding(job.dir.path(), out.password), QStringList());
    }
    {
        // A wrong table: the message names the connection text without the password.
        ImportJob job(Kind::SQLite);
        EXPECT_FALSE(job.import(out, "NOPE", kFullMap));
        ASSERT_FALSE(job.exceptions().isEmpty());
        EXPECT_TRUE(job.exceptions()[0].contains("DSN=" + out.dsn + ";UID=" + out.role)) << job.exceptions()[0].toStdString();
        EXPECT_TRUE(job.events.filter(out.password).isEmpty());
    }
    {
        // A kept outside connection: the database stores the text without the password.
        ImportJob job(Kind::SQLite);
        // Sets the updater directly instead of applying an import spec, since here the outside
        // table stays connected and its rows are not copied into a new patient table.
        job.u.setFinalFields(job.u.MandatoryFields());
        job.u.setNewPatientDBOnly(false);
        job.u.setConnectToOutsideDB(true);
        job.u.setExternalDBSelected(true);
        job.u.setExternalDBConnectionString(out.connectionText());
        job.u.setExternalDBTableName("PATIENTS");
        job.u.GenerateDB();
        ASSERT_TRUE(job.exceptions().isEmpty()) << job.exceptions().join('\n').toStdString();
        auto cn = job.open();
        EXPECT_EQ(cn->scalar("SELECT [Value] FROM ProgUtils WHERE [Key]='EXTERNAL_DB_CONNSTR'").toString(),
                  "DSN=" + out.dsn + ";UID=" + out.role);
        QString kept;
        ASSERT_TRUE(platform::settings::machineGet("Scrivana", "EXTERNAL_DB_PASSWORD", kept));
        EXPECT_EQ(kept, out.password);
        // Only the installation root is searched this time: the machine settings file lies beside
        // it and holds the password on purpose, as the check above confirms.
        EXPECT_EQ(filesHolding(job.dir.path() + "/root", out.password), QStringList());
    }
}

// The installation maker offers the import until the setup wizard does.
TEST(PatientImportTool, NewInstallationImportsItsPatients)
{
    if (!dbtest::OutsideSource::available())
        GTEST_SKIP() << "no PostgreSQL server or ODBC driver for this run";
    dbtest::OutsideSource out;
    ASSERT_TRUE(out.ready);
    ASSERT_TRUE(out.addPatientTable("Pat List", 12));
    QTemporaryDir dir;
    // Every password asked, one line each on standard input: the account's, the
    // administrator's, the outside source's; none on the command line.
    QStringList args{"--root", dir.path() + "/root", "--program-dir", dir.path() + "/program",
                     "--machine-settings", dir.path() + "/machine.ini", "--user-settings", dir.path() + "/user",
                     "--user", "drtest", "--ask-admin-password", "--resources",
                     testinst::TestInstallation::builtResourcesDir(), "--import-odbc",
                     stripConnectionPassword(out.connectionText()), "--ask-odbc-password", "--import-table",
                     "Pat List"};
    for (const auto& [field, column] : kFullMap)
        args << "--map" << field + "=" + column;
    // Guards the test itself: if the password had slipped into the arguments, the later checks on
    // output and files would prove little.
    ASSERT_FALSE(args.join(' ').contains(out.password));
    QProcess p;
    p.start(qEnvironmentVariable("SCRIVANA_BINARY_DIR") + "/bin/scrivmkinst", args);
    ASSERT_TRUE(p.waitForStarted());
    // The lines must stand in the order in which the tool reads them. The Admin login further
    // down, with the second line as its password, would fail if the order were wrong.
    p.write(("Test-pass-1\nAdm1n-pass\n" + out.password + "\n").toUtf8());
    // Closing the channel signals the end of input, so a tool that asked for one more line would
    // get an end of file instead of waiting for the time limit.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(300000));
    const QString output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    ASSERT_EQ(p.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains(out.password));
    EXPECT_FALSE(output.contains("warning")) << output.toStdString();
    Connection cn;
    ASSERT_TRUE(cn.open(dir.path() + "/root/Database/scrivmain.mdb", dir.path() + "/root/KZV1.MDW", "Admin",
                        "Adm1n-pass"))
        << cn.lastError().toStdString();
    EXPECT_EQ(cn.scalar("SELECT COUNT(*) FROM Patients").toInt(), 12);
    EXPECT_EQ(cn.scalar("SELECT lastName FROM Patients WHERE PatientID='P00011'").toString(), "O'Name11");
    EXPECT_EQ(filesHolding(dir.path(), out.password), QStringList());

    // Wrong use is refused with a reason.
    struct Bad {
        // Added to a command that is otherwise complete, so the refusal comes from these
        // arguments. Two cases use the same arguments on purpose: one looks for the reason of the
        // refusal, the other for the password warning in the same output.
        QStringList extra;
        QString says;
    } bad[] = {
        {{"--import-odbc", out.connectionText()}, "go together"},
        {{"--import-odbc", out.connectionText(), "--import-table", "PATIENTS", "--map", "Shoe=SIZE"},
         "there is no patient field Shoe"},
        // The source's password in the text, the old way: taken, with a warning that names the safe way.
        {{"--import-odbc", out.connectionText(), "--import-table", "PATIENTS", "--map", "Shoe=SIZE"},
         "warning: a PWD= in --import-odbc puts a password on the command line"},
        {{"--import-odbc", out.connectionText(), "--import-table", "PATIENTS", "--map", "lastName"}, "FIELD=COLUMN"},
    };
    for (const Bad& b : bad) {
        QTemporaryDir other;
        QProcess q;
        q.start(qEnvironmentVariable("SCRIVANA_BINARY_DIR") + "/bin/scrivmkinst",
                QStringList{"--root", other.path() + "/root", "--program-dir", other.path() + "/program",
                            "--machine-settings", other.path() + "/machine.ini", "--user-settings",
                            other.path() + "/user", "--user", "drtest", "--resources",
                            testinst::TestInstallation::builtResourcesDir()}
                    << b.extra);
        ASSERT_TRUE(q.waitForStarted());
        // One line is enough, because these commands ask for neither the administrator's nor the
        // source's password.
        q.write("Test-pass-1\n");
        q.closeWriteChannel();
        ASSERT_TRUE(q.waitForFinished(300000));
        const QString said = QString::fromUtf8(q.readAllStandardOutput() + q.readAllStandardError());
        // Refused by the tool itself, not ended by a crash.
        EXPECT_EQ(q.exitStatus(), QProcess::NormalExit) << said.toStdString();
        EXPECT_NE(q.exitCode(), 0) << said.toStdString();
        EXPECT_TRUE(said.contains(b.says)) << said.toStdString();
    }
}

// An import that fails takes the installation it was making with it (the
// database, its workgroup, on a server the server database), so that the same
// command succeeds once the outside data are mended.
TEST(PatientImportTool, AFailedImportLeavesNothingAndTheRerunSucceeds)
{
    if (!dbtest::OutsideSource::available())
        GTEST_SKIP() << "no PostgreSQL server or ODBC driver for this run";
    for (const bool server : {false, true}) {
        SCOPED_TRACE(server ? "server installation" : "file installation");
        dbtest::OutsideSource out;
        ASSERT_TRUE(out.ready);
        ASSERT_TRUE(out.addPatientTable("PATIENTS", 6));
        // Rows 2 and 4 share the last name that the map makes their patient ID.
        ASSERT_TRUE(out.run("UPDATE \"PATIENTS\" SET \"LASTNAME\"='Same' WHERE \"PATNO\" IN ('P00002','P00004')"));
        QTemporaryDir dir;
        const QString root = dir.path() + "/root";
        // The suffix goes into the user name as well as the database name, because server roles
        // are shared by all databases and a fixed name could clash with another run.
        const QString id = QUuid::createUuid().toString(QUuid::Id128).left(10);
        const QString database = "scriv_fi_" + id;
        const QString user = "drtest_" + id;
        QStringList args{"--root", root, "--program-dir", dir.path() + "/program", "--machine-settings",
                         dir.path() + "/machine.ini", "--user-settings", dir.path() + "/user", "--user", user,
                         "--resources", testinst::TestInstallation::builtResourcesDir(), "--import-odbc",
                         stripConnectionPassword(out.connectionText()), "--ask-odbc-password", "--import-table",
                         "PATIENTS",
                         "--map", "patientID=LASTNAME", "--map", "AccountNumber=PATNO", "--map", "lastName=LASTNAME",
                         "--map", "firstName=First Name"};
        if (server) {
            // A server installation needs a superuser to create its database. The login is placed
            // in the machine settings before the tool starts, as no argument here supplies it.
            QFile ini(dir.path() + "/machine.ini");
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write(("[Scrivana]\nAdminUser=" + dbtest::superUser() + "\nAdminPassword=\n").toUtf8());
            ini.close();
            args << "--server"
                 << qEnvironmentVariable("SCRIVANA_PG_HOST") + ":" + qEnvironmentVariable("SCRIVANA_PG_PORT", "5432") +
                        "/" + database;
        }
        // Connects to the "postgres" database because a connection cannot be made to one that may
        // not exist, then looks up the name in the server's catalog.
        auto serverHasDatabase = [&database] {
            Connection cn;
            return cn.openServer(dbtest::serverLink("postgres"), dbtest::superUser(), QString()) &&
                   cn.scalar("SELECT COUNT(*) FROM pg_database WHERE datname=?", {database}).toInt() == 1;
        };
        // Runs the tool with the same arguments on each call, which is the point of the test. A
        // crash gives -1, so it cannot be taken for the success code 0, and both output streams
        // are returned together for the messages.
        auto run = [&args, &out](QString* said) {
            QProcess p;
            p.start(qEnvironmentVariable("SCRIVANA_BINARY_DIR") + "/bin/scrivmkinst", args);
            // The account's password, then the outside source's, on standard input.
            p.waitForStarted();
            p.write(("Test-pass-1\n" + out.password + "\n").toUtf8());
            p.closeWriteChannel();
            p.waitForFinished(300000);
            *said = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
            return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        };
        QString said;
        EXPECT_NE(run(&said), 0) << said.toStdString();
        EXPECT_TRUE(said.contains("could not be stored in Patients")) << said.toStdString();
        // The workgroup file and the database folder are checked by name, since leftovers of
        // either could get in the way of the second run.
        EXPECT_FALSE(QFileInfo::exists(root + "/KZV1.MDW"));
        EXPECT_FALSE(QFileInfo::exists(root + "/Database"));
        if (server)
            EXPECT_FALSE(serverHasDatabase());

        // Only row 4 changes: row 2 keeps "Same" and row 4 becomes "Other", so the last names used
        // as patient IDs are unique again.
        ASSERT_TRUE(out.run("UPDATE \"PATIENTS\" SET \"LASTNAME\"='Other' WHERE \"PATNO\"='P00004'"));
        ASSERT_EQ(run(&said), 0) << said.toStdString();
        Connection cn;
        // Logs in as the account the tool created, not as Admin, and by the same file path for
        // both kinds of installation.
        ASSERT_TRUE(cn.open(root + "/Database/scrivmain.mdb", root + "/KZV1.MDW", user, "Test-pass-1"))
            << cn.lastError().toStdString();
        EXPECT_EQ(cn.scalar("SELECT COUNT(*) FROM Patients").toInt(), 6);
        // Closed explicitly so that this test holds no session of its own when the database is
        // dropped. The account's role goes last, after the database whose objects or rights may
        // depend on it.
        cn.close();
        if (server) {
            dbtest::serverAdmin("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
            dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::groupRole(database, "Admins"));
            dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::groupRole(database, "Users"));
            dbtest::serverAdmin("DROP ROLE IF EXISTS " + user);
        }
    }
}
