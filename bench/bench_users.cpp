// The user manager: the Provider Info tab over 10,000 providers (opened and
// moved to the last row) against reading the same rows through the query
// class (target: at most 1.5 times as long), and the user and group lists
// for 1,000 accounts on the workgroup file and on a server (target: under 100 ms).
#include <QApplication>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include "BenchTimes.h"

#include "SQLData.h"
#include "ServerRoles.h"
#include "TestInstallation.h"
#include "UsrMgrModule.h"
#include "frmAdmin.h"

namespace {
// Made by the first benchmark that asks and kept until the process ends. QApplication holds on to
// argc and argv by reference, so they are static too and outlive this call.
QApplication* app()
{
    static int argc = 1;
    static char name[] = "bench_users";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return a;
}

// Points the program's globals at a temporary installation and opens its database. The globals
// must be set before OpenKZVDatabaseQuietly. Each benchmark calls vCloseDatabase() while its
// Practice is still in scope, so the database is closed before the installation object goes.
struct Practice {
    std::unique_ptr<testinst::TestInstallation> inst;
    explicit Practice(testinst::Kind kind, bool providers)
    {
        testinst::Options o;
        o.kind = kind;
        o.userIsAdmin = true;
        inst = std::make_unique<testinst::TestInstallation>(o);
        if (!inst->ok())
            return;
        inst->applyToThisProcess();
        gProgramDir = inst->programDir();
        gTheDatabase = inst->databasePath();
        gWorkgroupFile = inst->workgroupPath();
        gUserName = inst->userName();
        gPassword = inst->password();
        OpenKZVDatabaseQuietly(nullptr);
        if (providers) {
            // One transaction for the 10,000 inserts; committing each row by itself would make the
            // preparation very slow.
            gConnection->beginTransaction();
            for (int i = 1; i <= 10000; ++i)
                gConnection->execute("INSERT INTO Provider (ProviderID, LastName, FirstName, City, Phone, Scope) "
                                     "VALUES (?, ?, ?, ?, ?, 1)",
                                     {i, "Last" + QString::number(i), "First", "Springfield", "(555) 123-4567"});
            gConnection->commitTransaction();
        }
    }
};

void ProviderTabOpenedAndMovedToTheLast(benchmark::State& state)
{
    app();
    Practice p(testinst::Kind::SQLite, true);
    OpenAdminForm();
    frmAdmin* w = adminForm();
    for (auto _ : state) {
        // The form is opened once, outside the loop; an iteration covers showing the tab, moving
        // to the last provider and leaving the tab again.
        w->selectTab(w->iTabProviderInfo);
        w->scrollProvider->setValue(w->providerCount());
        benchmark::DoNotOptimize(w->providerPosition());
        // Leaves the tab so that the next iteration's selectTab() is a real change of tab again.
        // This switch is in the measured time as well.
        w->selectTab(w->iTabDatabase);
    }
    delete w;
    vCloseDatabase();
}
BENCHMARK(ProviderTabOpenedAndMovedToTheLast)->Unit(benchmark::kMillisecond);

// The yardstick for the provider tab: the statement is run anew in each iteration and 27 columns
// are read by name, which makes 270,000 Data() calls for the 10,000 rows added.
void ProviderRowsThroughTheQueryClass(benchmark::State& state)
{
    app();
    Practice p(testinst::Kind::SQLite, true);
    const QStringList columns = {"ProviderID", "ProviderType", "FirstName", "LastName", "MiddleName", "Suffix",
                                 "Address1", "Address2", "Address3", "City", "State", "ZipCode", "Phone",
                                 "Cellular", "FAX", "Pager", "Modem", "Email", "LicenseNo", "LicenseState",
                                 "LicenseExpiration", "MCDIN", "UPIN", "NHLID", "DEAID", "TAXID", "Scope"};
    for (auto _ : state) {
        SQLData q;
        q.SQL(gConnection.get(), "SELECT " + columns.join(", ") + " FROM Provider", 0, 0);
        QVariant last;
        for (; !q.Eof(); q.NextRow())
            for (const QString& c : columns)
                last = q.Data(c);
        // Only the last value read is kept; it is enough to give the loop a result that is used.
        benchmark::DoNotOptimize(last);
    }
    vCloseDatabase();
}
BENCHMARK(ProviderRowsThroughTheQueryClass)->Unit(benchmark::kMillisecond);

void UserListsOf1000Accounts(benchmark::State& state)
{
    app();
    const bool server = state.range(0) == 1;
    // Checked before the Practice is built, since that would already need the server.
    // SkipWithError does not leave the function, hence the return.
    if (server && qEnvironmentVariable("SCRIVANA_PG_HOST").isEmpty()) {
        state.SkipWithError("no PostgreSQL server (SCRIVANA_PG_HOST)");
        return;
    }
    Practice p(server ? testinst::Kind::PostgreSQL : testinst::Kind::SQLite, false);
    QStringList made;
    if (server) {
        const QString users = serverroles::quoteExact(serverroles::groupRole(gConnection->serverLink().database, "Users"));
        // Roles belong to the whole server, not to one database, so six random hex digits keep the
        // names apart from those of another run, as in bench_3fa9c1_0.
        const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(6);
        auto admin = p.inst->connectAsAdmin();
        for (int i = 0; i < 1000; ++i) {
            const QString name = "bench_" + tag + "_" + QString::number(i);
            admin->execute("CREATE ROLE " + serverroles::quoteExact(name) + " LOGIN IN ROLE " + users);
            made << name;
        }
    } else {
        // Accounts written straight into the file: hashing 1,000 passwords is not what is measured.
        {
            // A connection name of its own leaves Qt's default connection and the program's open
            // database alone.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench_wg");
            db.setDatabaseName(gWorkgroupFile);
            db.open();
            QSqlQuery q(db);
            // One transaction for the 2,000 inserts, for speed.
            q.exec("BEGIN");
            for (int i = 0; i < 1000; ++i) {
                q.exec(QString("INSERT INTO wg_accounts(name, hash) VALUES('user%1', 'x')").arg(i));
                q.exec(QString("INSERT INTO wg_members(account, grp) VALUES('user%1', 'Users')").arg(i));
            }
            q.exec("COMMIT");
            db.close();
        }
        // Qt wants no QSqlDatabase or QSqlQuery object left on a connection when it is removed,
        // which is why db and q live in the inner block that has just ended.
        QSqlDatabase::removeDatabase("bench_wg");
    }
    OpenAdminForm();
    frmAdmin* w = adminForm();
    // Only the filling of the lists is timed; the accounts and the form were made before the loop.
    for (auto _ : state)
        benchmark::DoNotOptimize(w->LoadSecurityUsersAndGroups());
    delete w;
    if (server) {
        // The roles would outlive the test database, so each one made above is dropped by name.
        auto admin = p.inst->connectAsAdmin();
        for (const QString& r : made)
            admin->execute("DROP ROLE " + serverroles::quoteExact(r));
    }
    vCloseDatabase();
}
// Argument 0 is the workgroup file and 1 the server; main() looks the times up under these
// numbers.
BENCHMARK(UserListsOf1000Accounts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchresult::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names given to the reporter must stay equal to the benchmark functions' names, with the
    // argument after the slash where there is one.
    benchresult::atMost("Provider Info over 10,000 providers / the rows through SQLData",
                        benchresult::ratio(reporter.ms("ProviderTabOpenedAndMovedToTheLast"),
                                           reporter.ms("ProviderRowsThroughTheQueryClass")),
                        1.5, "x");
    benchresult::under("user and group lists, 1,000 accounts, workgroup file", reporter.ms("UserListsOf1000Accounts/0"),
                       100, "ms", 1);
    benchresult::under("user and group lists, 1,000 accounts, server", reporter.ms("UserListsOf1000Accounts/1"), 100,
                       "ms", 1);
    benchmark::Shutdown();
    return 0;
}
