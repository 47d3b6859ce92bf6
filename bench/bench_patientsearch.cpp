// Patient search by last-name prefix over 100,000 patients: the time of one
// search through the program's own patient query, with the index that the
// definition file gives the name column and without it. Then a search by
// birth date over the same patients, whose dates are written in four forms
// ("3/5/1962", "03/05/1962", "1962-03-05", "3/5/62"): a day typed in one form
// finding it in all of them, through the patients tab's own steps (the stored
// forms of the day read, then the patient query); on SQLite, and on the
// PostgreSQL server when the test server's variables are set (tools/pgserver.sh).
#include "BenchTimes.h"

#include <QApplication>
#include <QDate>
#include <QLocale>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "Globals.h"
#include "Connection.h"
#include "DefinitionFile.h"
#include "SQLData.h"
#include "startup/mainModule_lookups.h"
#include "ui.h"
#include "BuildPaths.h"
#include "TestInstallation.h"

namespace {
constexpr int kPatients = 100000;

const char* const kSyllables[] = {"Al", "Ber", "Car", "Dun", "El", "Fer", "Gar", "Har", "Ing", "Jo",
                                  "Kel", "Lan", "Mor", "Nor", "Ol", "Par", "Quin", "Ros", "Smi", "Tor",
                                  "Ul", "Van", "Wil", "Xa", "Yor", "Zim"};
const char* const kEndings[] = {"son", "ley", "ton", "man", "ez", "ski", "th", "ner", "well", "ford"};

// Patient i's birth date, 1931 to 2009, in the form i gives it.
QDate birthDay(int i) { return QDate(1931, 1, 1).addDays((i * 7919L) % 28800); }
QString birthText(int i)
{
    static const char* const forms[] = {"M/d/yyyy", "MM/dd/yyyy", "yyyy-MM-dd", "M/d/yy"};
    return QLocale::c().toString(birthDay(i), forms[i % 4]);
}

QList<platform::db::ColumnSpec> patientColumns(bool withNameIndex)
{
    QList<platform::db::ColumnSpec> out;
    const TableCollection defs = ReadDefinitionFile(SCRIV_SOURCE_TBLDATA);
    if (!defs)
        qFatal("definition file unreadable");
    for (const auto& t : *defs) {
        if (t.tablename != "Patients")
            continue;
        for (const auto& f : *t.Fields) {
            platform::db::ColumnSpec c{f.FieldName, f.dataType, f.maxLength, f.indexed};
            if (!withNameIndex && c.name == "lastName")
                c.indexed = 0;
            out << c;
        }
    }
    if (out.isEmpty())
        qFatal("no Patients table in the definition file");
    return out;
}

struct PatientDb {
    QTemporaryDir dir;
    std::shared_ptr<platform::db::Connection> connection = std::make_shared<platform::db::Connection>();
    platform::db::Connection& cn = *connection;
    explicit PatientDb(bool withNameIndex)
    {
        if (!cn.openFile(dir.path() + "/patients.db", true) ||
            !cn.createTable("Patients", patientColumns(withNameIndex)))
            qFatal("cannot make the patient table");
        QRandomGenerator rng(42);
        if (!cn.beginTransaction())
            qFatal("cannot begin the load");
        for (int i = 1; i <= kPatients; ++i) {
            const QString last = QString(kSyllables[rng.bounded(26)]) + kSyllables[rng.bounded(26)] +
                                 kEndings[rng.bounded(10)];
            cn.execute("INSERT INTO Patients([PatientID],[AccountNumber],[Deleted],[lastName],[firstName],"
                       "[birthDate]) VALUES(?,?,?,?,?,?)",
                       {QString::number(i), QString::number(100000 + i), "0", last, "Pat" + QString::number(i),
                        birthText(i)});
        }
        cn.commitTransaction();
    }
};

void searchBench(benchmark::State& state, bool withNameIndex)
{
    static PatientDb indexed(true);
    static PatientDb plain(false);
    PatientDb& db = withNameIndex ? indexed : plain;
    // The patients come from their own database, as with an outside source.
    gOutsideDB = true;
    gPatientConnection = db.connection;
    gPatientTable = "Patients";
    static const QStringList prefixes = {"smi", "Gar", "JoTor", "Wil", "AlBer", "Zim", "Ros", "kel"};
    long rows = 0;
    int n = 0;
    for (auto _ : state) {
        auto rs = gSelectPatients("lastName", "LIKE", {prefixes[n++ % prefixes.size()] + "%"}, "lastName");
        if (rs->State() != 1) {
            state.SkipWithError("the search failed");
            break;
        }
        while (!rs->Eof()) {
            benchmark::DoNotOptimize(rs->Data("lastName"));
            rs->NextRow();
            ++rows;
        }
    }
    state.counters["rows/search"] = benchmark::Counter(double(rows) / state.iterations());
}

// The same patients in a test installation on the PostgreSQL server, loaded
// many rows to a statement; null without the server.
struct ServerPatients {
    std::unique_ptr<testinst::TestInstallation> inst;
    std::shared_ptr<platform::db::Connection> connection;
    ServerPatients()
    {
        if (qEnvironmentVariable("SCRIVANA_PG_HOST").isEmpty())
            return;
        testinst::Options o;
        o.kind = testinst::Kind::PostgreSQL;
        inst = std::make_unique<testinst::TestInstallation>(o);
        if (!inst->ok())
            qFatal("test installation: %s", qPrintable(inst->error()));
        connection.reset(inst->connectAsUser().release());
        QRandomGenerator rng(42);
        platform::db::Connection& cn = *connection;
        if (!cn.beginTransaction())
            qFatal("cannot begin the load");
        const QString one = "(?,?,?,?,?,?)";
        QVariantList params;
        int rows = 0;
        for (int i = 1; i <= kPatients; ++i) {
            const QString last = QString(kSyllables[rng.bounded(26)]) + kSyllables[rng.bounded(26)] +
                                 kEndings[rng.bounded(10)];
            params << QString::number(i) << QString::number(100000 + i) << QString() << last
                   << "Pat" + QString::number(i) << birthText(i);
            if (++rows == 200 || i == kPatients) {
                if (!cn.execute("INSERT INTO [Patients]([PatientID],[AccountNumber],[Deleted],[lastName],[firstName],"
                                "[birthDate]) VALUES " + QStringList(rows, one).join(','),
                                params))
                    qFatal("cannot load the patients: %s", qPrintable(cn.lastError()));
                params.clear();
                rows = 0;
            }
        }
        if (!cn.commitTransaction())
            qFatal("cannot load the patients: %s", qPrintable(cn.lastError()));
        auto admin = inst->connectAsAdmin();
        if (!admin || !admin->execute("ANALYZE [Patients]"))
            qFatal("cannot analyze the patients");
    }
};

// One day looked for per search, typed in a form of its own: the stored forms
// of the day read (each holds a quarter of the day's patients), then the
// patients holding any of them, read whole. Two passes over the table (the
// date column has no index), against the one of the name search without its index.
void dateBench(benchmark::State& state, const std::shared_ptr<platform::db::Connection>& connection)
{
    platform::db::Connection& cn = *connection;
    const QString table = cn.catalogTableName("Patients");
    const QString column = cn.catalogColumnName(table, "birthDate");
    static const char* const typed[] = {"M/d/yyyy", "MMddyyyy", "MM/dd/yy", "yyyy-MM-dd"};
    long rows = 0;
    int n = 0;
    for (auto _ : state) {
        const int patient = 1 + (n * 3571) % kPatients;
        const QString value = QLocale::c().toString(birthDay(patient), typed[n++ % 4]);
        const auto day = gSearchDate(value);
        bool ok = false;
        const QVariantList forms = day ? gStoredFormsOfDay(&cn, table, column, *day, &ok) : QVariantList();
        if (!ok || forms.isEmpty()) {
            const std::string why = "no stored form of " + value.toStdString();
            state.SkipWithError(why.c_str());
            break;
        }
        // The patients tab's statement: the day's stored forms compared
        // exactly, the rows in the order of the field searched.
        SQLData rs;
        if (!rs.SQL(&cn,
                    "SELECT [PatientID], [firstName], [lastName], [AccountNumber] FROM [" + table + "] WHERE " +
                        gExactText(&cn, "[" + column + "]") + " IN (" + QStringList(forms.size(), "?").join(',') +
                        ") ORDER BY [" + column + "], [lastName], [PatientID] LIMIT 251",
                    0, 0, forms) ||
            rs.Eof()) {
            state.SkipWithError("the search failed");
            break;
        }
        for (; !rs.Eof(); rs.NextRow(), ++rows)
            benchmark::DoNotOptimize(rs.Data("lastName"));
    }
    state.counters["rows/search"] = benchmark::Counter(double(rows) / state.iterations());
}

void BM_DateSearch(benchmark::State& state)
{
    static PatientDb db(true);
    dateBench(state, db.connection);
}

void BM_DateSearchOnServer(benchmark::State& state)
{
    static ServerPatients server;
    if (!server.connection) {
        state.SkipWithError("no PostgreSQL server for this run");
        for (auto _ : state) {
        }
        return;
    }
    dateBench(state, server.connection);
}

void BM_SearchWithNameIndex(benchmark::State& state) { searchBench(state, true); }
void BM_SearchWithoutNameIndex(benchmark::State& state) { searchBench(state, false); }

BENCHMARK(BM_SearchWithNameIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchWithoutNameIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DateSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DateSearchOnServer)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::setScriptedAnswers({});  // a failing statement is reported, never waits for a click
    benchmark::Initialize(&argc, argv);
    benchresult::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchresult::reported("last-name prefix search, 100,000 patients, with the name index",
                          reporter.ms("BM_SearchWithNameIndex"), "ms");
    benchresult::reported("the same without the name index", reporter.ms("BM_SearchWithoutNameIndex"), "ms");
    benchresult::reported("birth-date search, 100,000 patients, dates in four forms", reporter.ms("BM_DateSearch"),
                          "ms");
    benchresult::reported("the same on the PostgreSQL server", reporter.ms("BM_DateSearchOnServer"), "ms");
    benchmark::Shutdown();
    gPatientConnection.reset();
    for (const QString& line : ui::transcript())
        fprintf(stderr, "%s\n", qPrintable(line));
    return 0;
}
