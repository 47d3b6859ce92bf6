// Document Delivery's opening over a practice of 80,000 patients and 250,000
// documents (SQLite; the PostgreSQL server with --postgresql and the test
// server's variables, see tools/pgserver.sh), about 2,000 of them finalized
// and not yet printed, loaded once in one transaction with many rows per
// statement.
//   opening: the window as the main window's command opens it (made, given
//     the current patient, none here, and displayed with "not printed" and
//     "finalized" ticked) until its list of patients is shown;
//   its own query: the selection those ticks make, read through the query
//     class as the window reads it.
// The two run in pairs, the first of each pair alternating. Aims: the opening
// at most 1.5 times its own query and under 1 s (medians of the pairs).
#include <QApplication>
#include <QElapsedTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchPractice.h"
#include "BenchResult.h"
#include "Globals.h"
#include "TestInstallation.h"
#include "delivery/BatchSelection.h"
#include "delivery/DeliveryCompanion.h"
#include "delivery/frmBatchPrint.h"

namespace {

constexpr int kPatients = 80000;
constexpr int kDocuments = 250000;
constexpr int kContacts = 200;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Rows written many to a statement; false (with the reason on stderr) when one fails.
class BulkInsert {
public:
    BulkInsert(platform::db::Connection& cn, const QString& head, int columns) : cn(cn), head(head), columns(columns) {}
    bool add(const QVariantList& row)
    {
        params += row;
        if (++rows == kRowsPerStatement)
            return flush();
        return true;
    }
    bool flush()
    {
        if (rows == 0)
            return true;
        const QString one = "(" + QStringList(columns, "?").join(',') + ")";
        const bool ok = cn.execute(head + " VALUES " + QStringList(rows, one).join(','), params);
        if (!ok)
            std::fprintf(stderr, "%s: %s\n", qPrintable(head), qPrintable(cn.lastError()));
        params.clear();
        rows = 0;
        return ok;
    }

private:
    static constexpr int kRowsPerStatement = 200;
    platform::db::Connection& cn;
    QString head;
    int columns;
    int rows = 0;
    QVariantList params;
};

// Every document has its print information; one in 120 is finalized and not
// yet printed (about 2,000), one in 240 more not printed and not finalized.
// One in three is a letter: its main recipient the patient, and about half of
// the letters (of the due ones too) also go to a contact with media.
bool loadPractice(platform::db::Connection& cn, int* due)
{
    QElapsedTimer t;
    t.start();
    if (!cn.beginTransaction())
        return false;
    BulkInsert patients(cn, "INSERT INTO [Patients]([PatientID],[AccountNumber],[Deleted],[lastName],[firstName])", 5);
    BulkInsert docs(cn, "INSERT INTO [Documents]([ReferenceID],[PatientID],[DocText],[TemplateName],[doctype],"
                        "[examdate],[deleted])", 7);
    BulkInsert prints(cn, "INSERT INTO [printinfo]([referenceID],[docprinted],[finalized],[docdate])", 4);
    BulkInsert recipients(cn, "INSERT INTO [DocumentContacts]([ID],[documentID],[Main_Recip],[referralID],[patientID])",
                          5);
    qlonglong recipientID = cn.scalar("SELECT COALESCE(MAX([ID]),0) FROM [DocumentContacts]").toLongLong();
    bool ok = true;
    for (int c = 0; ok && c < kContacts; ++c)
        ok = cn.execute("INSERT INTO [Referrals]([number],[firstName],[lastName],[ContactTypeID],[mediapref]) "
                        "VALUES(?,?,?,?,?)",
                        {700000 + c, "Con", "Tact" + QString::number(c), 1, 1 + c % 3});
    *due = 0;
    int d = 0;
    for (int i = 1; ok && i <= kPatients; ++i) {
        const QString id = "P" + QString::number(i);
        ok = patients.add({id, QString::number(100000 + i), i % 50 == 0 ? QVariant("1") : QVariant(),
                           "Last" + QString::number(i % 997), "Pat" + QString::number(i)});
        const int n = int(qint64(kDocuments) * i / kPatients - qint64(kDocuments) * (i - 1) / kPatients);
        for (int k = 0; ok && k < n; ++k, ++d) {
            const QString key = id + "-" + QString::number(k);
            const int type = 1 + d % 3;
            ok = docs.add({key, id, "text", "Visit " + QString::number(k), type, "3/4/2026", QVariant()});
            const bool unprinted = d % 120 == 7 || d % 240 == 11;
            const bool finalized = d % 240 != 11;
            if (ok)
                ok = prints.add({key, unprinted ? 0 : -1, finalized ? -1 : 0, "3/4/2026"});
            if (unprinted && finalized && i % 50 != 0)
                ++*due;
            if (ok && type == 2) {
                ok = recipients.add({++recipientID, key, -1, 0, id});
                if (ok && (d / 120) % 2 == 0)
                    ok = recipients.add({++recipientID, key, 0, 700000 + d % kContacts, id});
            }
        }
    }
    ok = ok && patients.flush() && docs.flush() && prints.flush() && recipients.flush();
    if (!ok || !cn.commitTransaction()) {
        cn.rollbackTransaction();
        return false;
    }
    std::printf("practice: %d patients, %d documents (%d finalized and not printed) loaded in %.1f s\n", kPatients, d,
                *due, t.elapsed() / 1000.0);
    return true;
}

// The window as the main window's command opens it, until its list is shown.
frmBatchPrint* openWindow()
{
    openDocumentDelivery(nullptr);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<frmBatchPrint*>(w); f && f->isVisible())
            return f;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    testinst::Options options;
    const bool server = QApplication::arguments().contains("--postgresql");
    if (server) {
        if (qEnvironmentVariable("SCRIVANA_PG_HOST").isEmpty()) {
            std::fprintf(stderr, "--postgresql needs the test server (SCRIVANA_PG_HOST ...)\n");
            return 1;
        }
        options.kind = testinst::Kind::PostgreSQL;
    }
    const char* backend = server ? "PostgreSQL" : "SQLite";
    testinst::TestInstallation inst(options);
    DemoDocuments demo;
    if (!benchpractice::logOn(inst, demo))
        return 1;
    const platform::db::ConnectionPtr cn = gVars->Connection();
    std::printf("backend: %s\n", backend);
    int due = 0;
    if (!loadPractice(*cn, &due)) {
        std::fflush(nullptr);
        std::_Exit(1);
    }
    // The planner's statistics, as the server's autovacuum gathers them after a bulk load.
    if (server) {
        auto admin = inst.connectAsAdmin();
        for (const char* table : {"Patients", "Documents", "printinfo", "DocumentContacts", "Referrals"})
            if (!admin || !admin->execute(QString("ANALYZE [") + table + "]")) {
                std::fprintf(stderr, "ANALYZE %s: %s\n", table, admin ? qPrintable(admin->lastError()) : "");
                std::fflush(nullptr);
                std::_Exit(1);
            }
    } else {
        cn->execute("ANALYZE");
    }
    registerDeliveryFormCompanion();
    SelectionOptions ticks;
    ticks.notPrinted = true;
    ticks.finalized = true;
    const SelectionQuery query = szBuildSelectionSQL(ticks);
    int listed = 0, rows = 0;
    auto opening = [&] {
        QElapsedTimer t;
        t.start();
        frmBatchPrint* f = openWindow();
        settle();
        const double ms = t.nsecsElapsed() / 1e6;
        if (!f || !f->chkUnPrinted->isChecked() || !f->chkOnlyFinalized->isChecked()) {
            std::fprintf(stderr, "the window did not open with its ticks\n");
            return 0.0;
        }
        listed = f->tvBatch->topLevelItemCount();
        f->close();
        settle();
        return ms;
    };
    auto ownQuery = [&] {
        QElapsedTimer t;
        t.start();
        bool failed = false;
        rows = int(runSelection(query, &failed).size());
        const double ms = t.nsecsElapsed() / 1e6;
        if (failed)
            std::fprintf(stderr, "the selection failed\n");
        return failed ? 0.0 : ms;
    };
    opening();  // warm-up: the first window's making and the server's caches
    ownQuery();
    std::vector<double> open, query1, ratios;
    for (int r = 0; r < 7; ++r) {
        double o = 0, q = 0;
        if (r % 2 == 0) {
            o = opening();
            q = ownQuery();
        } else {
            q = ownQuery();
            o = opening();
        }
        open.push_back(o);
        query1.push_back(q);
        ratios.push_back(q > 0 ? o / q : 0);
        std::printf("pair %d: opening %.1f ms, its own query %.1f ms\n", r + 1, o, q);
    }
    std::printf("%s: %d patients listed from %d rows of the selection (%d letters due)\n", backend, listed, rows, due);
    const std::string on = std::string(" (") + backend + ")";
    benchresult::reported("delivery window's own query" + on, median(query1), "ms", 1);
    benchresult::under("delivery window's opening" + on, median(open), 1000, "ms", 1);
    benchresult::atMost("delivery window's opening / its own query" + on, median(ratios), 1.5, "x");
    std::fflush(nullptr);
    std::_Exit(0);
}
