// Patient import over ODBC: 100,000 outside patients (a PostgreSQL table in an
// outside system's naming, read through the PostgreSQL ODBC driver with a
// test-local DSN) into a new SQLite practice database, against exporting the
// same rows with `psql \copy` and loading them with `sqlite3 .import`.
// The aim: the import at most 3 times the two tools together. The import's
// time is a generation with the import less the same generation without it.
//
// Needs the test server's variables (SCRIVANA_PG_HOST, SCRIVANA_PG_PORT,
// SCRIVANA_PG_USER; see tools/pgserver.sh and test.sh) and odbc-postgresql.
//   bench_import [--rows N]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

#include "BenchResult.h"
#include "CKZVDBUpdate.h"
#include "DbTestEnv.h"
#include "PatientImportSpec.h"
#include "TestInstallation.h"
#include "BuildPaths.h"

namespace {

// Measures the import as the difference between two generations and compares it with the
// command-line tools moving the same columns. generate runs once without and once with the import,
// each time into a new folder, and returns a negative number on failure. run starts psql and then
// sqlite3, whose times are added. main needs the outside table in place before either route
// starts, and it turns the final comparison into the exit code. Each pair here names the practice
// field first and the outside column second; PATNO fills two fields, so the psql query selects it
// twice.
const QList<QPair<QString, QString>> kMap = {{"patientID", "PATNO"}, {"AccountNumber", "PATNO"},
                                             {"lastName", "LASTNAME"}, {"firstName", "First Name"},
                                             {"birthDate", "DOB"},     {"Sex", "SEX"},
                                             {"HomePhone", "Phone"}};

// Seconds of one new-database generation, with or without the import.
double generate(const dbtest::OutsideSource& out, bool withImport, QString* failure)
{
    QTemporaryDir dir;
    // Points the machine settings into this run's folder before the updater is made, so the two
    // generations do not share a settings file.
    qputenv("SCRIVANA_MACHINE_SETTINGS", (dir.path() + "/machine.ini").toUtf8());
    CKZVDBUpdate u;
    QStringList failures;
    // Messages are collected during the whole run; a single one makes the result -1, however long
    // the generation took.
    QObject::connect(&u, &CKZVDBUpdate::SystemException, [&](const QString& m) { failures << m; });
    u.setNewInstallation(true);
    u.setNewPatientDBOnly(true);
    u.setDBDIR(dir.path() + "/root");
    u.setProgramDir(dir.path() + "/program");
    u.setResultDB(dir.path() + "/root/Database/scrivmain.mdb");
    u.setLogFileName(dir.path() + "/dblog.txt");
    u.setVersionNumber("5.03");
    u.setAdminPassword("bench-admin");
    // The environment variable, when set, takes the place of the source folder fixed at build
    // time.
    u.setDBDefinitionFile(qEnvironmentVariable("SCRIVANA_SOURCE_DIR", SCRIV_SOURCE_DIR) + "/resources/tbldata.txt");
    u.setResourceDB(testinst::TestInstallation::builtResourcesDir() + "/rsc.mdb");
    u.setIncludedRSCTables({"DBFields", "DBFieldGroups"});
    u.getListItems();
    PatientImportSpec spec;
    spec.connection = out.connectionText();
    spec.table = "PATIENTS";
    spec.map = kMap;
    QString err;
    // The spec is applied in the run without the import too, so both runs have the same
    // preparation and differ in the flag set below.
    if (!applyPatientImport(u, spec, &err)) {
        *failure = err;
        return -1;
    }
    u.setImportToNewPatientDB(withImport);
    // Started after the setup, so the time covers GenerateDB alone.
    QElapsedTimer t;
    t.start();
    u.GenerateDB();
    const double s = t.elapsed() / 1000.0;
    *failure = failures.join("; ");
    return failures.isEmpty() ? s : -1;
}

bool run(const QString& program, const QStringList& args, QString* output)
{
    QProcess p;
    p.start(program, args);
    // -1 waits without a limit; the default of 30 seconds could cut off a large export.
    p.waitForFinished(-1);
    *output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    // A crash and a nonzero exit code both count as failure; the caller prints the collected
    // output.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    long rows = 100000;
    const QStringList args = app.arguments().mid(1);
    // --rows takes the argument after it and steps past it. At the end of the list value() gives
    // an empty string, which toLong() turns into 0.
    for (int i = 0; i < args.size(); ++i)
        if (args[i] == "--rows")
            rows = args.value(++i).toLong();
    const std::string measure = "import over ODBC / psql \\copy and sqlite3 .import";
    // The measure is also recorded as failed, so the results show that it was not taken.
    if (!dbtest::OutsideSource::available()) {
        std::fprintf(stderr, "needs the test server (SCRIVANA_PG_HOST ...) and odbc-postgresql\n");
        benchresult::failed(measure, "at most 3.00 x", "no PostgreSQL test server or ODBC driver");
        return 1;
    }
    dbtest::OutsideSource out;
    if (!out.ready || !out.addPatientTable("PATIENTS", rows)) {
        std::fprintf(stderr, "cannot make the outside table\n");
        return 1;
    }
    QString failure;
    const double without = generate(out, false, &failure);
    // Skipped when the first generation failed, which keeps that failure's text and lets the one
    // test below cover both runs.
    const double with = without < 0 ? -1 : generate(out, true, &failure);
    if (with < 0) {
        std::fprintf(stderr, "generation failed: %s\n", qPrintable(failure));
        return 1;
    }
    // For example, 12 s with the import and 5 s without give 7 s. On few rows noise can bring this
    // to zero or below, which is why the rate printed below checks for it.
    const double import = with - without;

    // The same rows out with psql and in with sqlite3.
    QTemporaryDir dir;
    const QString csv = dir.path() + "/patients.csv";
    QString said;
    QElapsedTimer t;
    t.start();
    // \copy writes the file on the client's side, so psql puts it in this process's temporary
    // folder. The quotes keep the case of the column names and the space in First Name.
    if (!run("psql", {"-h", qEnvironmentVariable("SCRIVANA_PG_HOST"), "-p", qEnvironmentVariable("SCRIVANA_PG_PORT", "5432"),
                      "-U", dbtest::superUser(), "-d", out.database, "-q", "-c",
                      "\\copy (SELECT \"PATNO\", \"PATNO\", \"LASTNAME\", \"First Name\", \"DOB\", \"SEX\", \"Phone\" "
                      "FROM \"PATIENTS\") TO '" + csv + "' WITH CSV"},
             &said)) {
        std::fprintf(stderr, "psql failed: %s\n", qPrintable(said));
        return 1;
    }
    const double exported = t.elapsed() / 1000.0;
    t.restart();
    const QString db = dir.path() + "/tools.db";
    // sqlite3 carries out its arguments in order. The table must exist before .import, which would
    // otherwise take the first patient as column names, since the file has no heading line; csv
    // mode must also be set first.
    if (!run("sqlite3", {db, "CREATE TABLE Patients (PatientID TEXT PRIMARY KEY, AccountNumber TEXT, lastName TEXT, "
                             "firstName TEXT, birthDate TEXT, Sex TEXT, HomePhone TEXT);",
                         ".mode csv", ".import " + csv + " Patients"},
             &said)) {
        std::fprintf(stderr, "sqlite3 failed: %s\n", qPrintable(said));
        return 1;
    }
    const double imported = t.elapsed() / 1000.0;
    // Both parts include starting the program, and the sqlite3 part also includes making the
    // table.
    const double tools = exported + imported;
    std::printf("%ld outside patients over ODBC\n", rows);
    std::printf("  generation without import  %8.2f s\n  generation with import     %8.2f s\n", without, with);
    std::printf("  import                     %8.2f s  (%.0f rows/s)\n", import, import > 0 ? rows / import : 0.0);
    std::printf("  psql \\copy out             %8.2f s\n  sqlite3 .import            %8.2f s\n", exported, imported);
    // Exit code 2 means that the measurement ran but missed the aim; 1 is kept for runs that could
    // not be completed.
    return benchresult::atMost(QString("%1 patients: import over ODBC / psql \\copy and sqlite3 .import")
                                   .arg(rows)
                                   .toStdString(),
                               benchresult::ratio(import, tools), 3, "x")
               ? 0
               : 2;
}
