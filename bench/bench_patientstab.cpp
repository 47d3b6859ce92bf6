// The patients tab over a large practice: 100,000 patients and 1,000,000
// documents in a test installation (SQLite; PostgreSQL with --postgresql and
// the test server's variables, see tools/pgserver.sh), loaded once in one
// transaction with many rows per statement.
//   search: a last-name prefix with thousands of matches through WriteTreeview
//     into the shown tree, against the same statements run and read directly
//     through SQLData, each search and its statements as a pair. Aims: median
//     under 10 ms; at most 1.2 times the statements and the tree's paint
//     events (the floor set by the tree's two paints), the median of the pairs.
//   expand: a patient with 1,000 documents (contacts with letters, every
//     document type, NIPs and attachments) expanded in the shown tree.
//     Aim: under 50 ms.
// Medians of repeated runs; prints the figures and the ratio.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

#include "BenchPractice.h"
#include "BenchResult.h"
#include "Globals.h"
#include "SQLData.h"
#include "TestInstallation.h"
#include "editor/frmEditor.h"
#include "patients/PatientsTab.h"
#include "patients/PatientsTreeModel.h"

namespace {

constexpr int kPatients = 100000;
constexpr int kDocuments = 1000000;
constexpr int kBigDocuments = 1000;  // of the one large patient
const char* const kBigID = "BIG1";

const char* const kSyllables[] = {"Al", "Ber", "Car", "Dun", "El", "Fer", "Gar", "Har", "Ing", "Jo",
                                  "Kel", "Lan", "Mor", "Nor", "Ol", "Par", "Quin", "Ros", "Smi", "Tor",
                                  "Ul", "Van", "Wil", "Xa", "Yor", "Zim"};
const char* const kEndings[] = {"son", "ley", "ton", "man", "ez", "ski", "th", "ner", "well", "ford"};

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
    BulkInsert(platform::db::Connection& cn, const QString& head, int columns)
        : cn(cn), head(head), columns(columns)
    {
    }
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

QString lastNameOf(QRandomGenerator& rng)
{
    return QString(kSyllables[rng.bounded(26)]) + kSyllables[rng.bounded(26)] + kEndings[rng.bounded(10)];
}

bool loadPractice(platform::db::Connection& cn)
{
    QElapsedTimer t;
    t.start();
    QRandomGenerator rng(42);
    if (!cn.beginTransaction())
        return false;
    BulkInsert patients(cn, "INSERT INTO [Patients]([PatientID],[AccountNumber],[Deleted],[lastName],[firstName])", 5);
    BulkInsert docs(cn, "INSERT INTO [Documents]([ReferenceID],[PatientID],[DocText],[TemplateName],[doctype],"
                        "[examdate],[deleted])", 7);
    BulkInsert prints(cn, "INSERT INTO [printinfo]([referenceID],[finalized])", 2);
    // Every letter has its main recipient: the patient (contact 0) or a contact.
    BulkInsert recipients(cn, "INSERT INTO [DocumentContacts]([ID],[documentID],[Main_Recip],[referralID],[patientID])",
                          5);
    qlonglong recipientID = cn.scalar("SELECT COALESCE(MAX([ID]),0) FROM [DocumentContacts]").toLongLong();
    bool ok = patients.add({kBigID, "900000", QVariant(), "Bigfile", "Barbara"});
    // 99,999 further patients (one in fifty deleted) share the other documents.
    const int others = kPatients - 1;
    const qint64 shared = kDocuments - kBigDocuments;
    for (int i = 1; ok && i <= others; ++i) {
        const QString id = QString::number(i);
        ok = patients.add({id, QString::number(100000 + i), i % 50 == 0 ? QVariant("1") : QVariant(),
                           lastNameOf(rng), "Pat" + id});
        const int n = int(shared * i / others - shared * (i - 1) / others);  // 9 or 10, a million in all
        for (int d = 0; ok && d < n; ++d) {
            const QString key = id + "-" + QString::number(d);
            ok = docs.add({key, id, "text", "Visit " + QString::number(d), 1 + d % 3, "3/4/2026", QVariant()});
            if (ok && 1 + d % 3 == 2)
                ok = recipients.add({++recipientID, key, -1, 0, id});
            if (ok && d % 2 == 0)
                ok = prints.add({key, -1});
        }
    }
    // The large patient: every type, some deleted, letters to contacts, NIPs and attachments.
    for (int d = 0; ok && d < kBigDocuments; ++d) {
        const QString key = QString(kBigID) + "-" + QString::number(d);
        ok = docs.add({key, kBigID, "text", "Big visit " + QString::number(d), 1 + d % 3,
                       QString("%1/%2/2025").arg(1 + d % 12).arg(1 + d % 28), d % 40 == 39 ? QVariant("1") : QVariant()});
        if (ok && d % 3 != 0)
            ok = prints.add({key, d % 2 ? -1 : 0});
        // Half of the letters go to one of the ten contacts.
        const int r = (d - 1) % 60;
        if (ok && 1 + d % 3 == 2)
            ok = recipients.add({++recipientID, key, -1, r < 30 ? 700000 + r / 3 : 0, kBigID});
    }
    ok = ok && patients.flush() && docs.flush() && prints.flush() && recipients.flush();
    for (int c = 0; ok && c < 10; ++c) {
        ok = cn.execute("INSERT INTO [Referrals]([number],[firstName],[lastName]) VALUES(?,?,?)",
                        {700000 + c, "Con", "Tact" + QString::number(c)}) &&
             cn.execute("INSERT INTO [ReferralKey]([rfKeyID],[number],[patientID]) VALUES(?,?,?)",
                        {700000 + c, 700000 + c, kBigID});
    }
    for (int e = 0; ok && e < 60; ++e) {
        const int method = e < 30 ? 1 : 5;
        ok = cn.execute("INSERT INTO [Encounter]([EncounterID],[EncounterMethodID],[PatientID],[EncounterDate],"
                        "[Description]) VALUES(?,?,?,?,?)",
                        {800000 + e, method, kBigID, QDateTime(QDate(2025, 1 + e % 12, 1 + e % 28), QTime(9, 0)),
                         method == 1 ? "Intake" : "Attachments"});
        if (ok && method == 5)
            ok = cn.execute("INSERT INTO [Attachment]([AttachmentID],[EncounterID],[Description],[Deleted],"
                            "[OriginDate]) VALUES(?,?,?,'False',?)",
                            {800000 + e, 800000 + e, "Scan " + QString::number(e),
                             QString("%1/%2/2025").arg(1 + e % 12).arg(1 + e % 28)});
    }
    if (!ok || !cn.commitTransaction()) {
        cn.rollbackTransaction();
        return false;
    }
    std::printf("practice: %d patients, %d documents loaded in %.1f s\n", kPatients, kDocuments,
                t.elapsed() / 1000.0);
    return true;
}

// Time spent in the paint events of the tree's parts while counting.
class PaintClock : public QObject {
public:
    explicit PaintClock(QTreeView* view)
    {
        for (QWidget* part : {static_cast<QWidget*>(view), view->viewport(),
                              static_cast<QWidget*>(view->verticalScrollBar())})
            part->installEventFilter(this);
        bar = view->verticalScrollBar();
    }
    bool counting = false;
    int paints = 0;
    double totalMs = 0, barMs = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!counting || event->type() != QEvent::Paint || inside)
            return false;
        // The paint itself, timed: the event is delivered here and not again.
        inside = true;
        QElapsedTimer t;
        t.start();
        QCoreApplication::sendEvent(watched, event);
        const double ms = t.nsecsElapsed() / 1e6;
        inside = false;
        ++paints;
        totalMs += ms;
        if (watched == bar)
            barMs += ms;
        return true;
    }

private:
    QObject* bar = nullptr;
    bool inside = false;
};

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    testinst::Options options;
    if (QApplication::arguments().contains("--postgresql")) {
        if (qEnvironmentVariable("SCRIVANA_PG_HOST").isEmpty()) {
            std::fprintf(stderr, "--postgresql needs the test server (SCRIVANA_PG_HOST ...)\n");
            return 1;
        }
        options.kind = testinst::Kind::PostgreSQL;
    }
    testinst::TestInstallation inst(options);
    DemoDocuments demo;
    if (!benchpractice::logOn(inst, demo))
        return 1;
    const platform::db::ConnectionPtr cn = gVars->Connection();
    std::printf("backend: %s\n", options.kind == testinst::Kind::PostgreSQL ? "PostgreSQL" : "SQLite");
    if (!loadPractice(*cn)) {
        std::fflush(nullptr);
        std::_Exit(1);
    }
    // A practice's tables carry their statistics (PostgreSQL's autovacuum
    // gathers them within a minute of a bulk load); the planner reads them to
    // choose its indexes, so they are gathered before anything is timed. The
    // tables belong to the installation's administrators.
    if (options.kind == testinst::Kind::PostgreSQL) {
        auto admin = inst.connectAsAdmin();
        for (const char* table : {"Patients", "Documents", "printinfo", "DocumentContacts", "ReferralKey", "Referrals",
                                  "Encounter", "Attachment"})
            if (!admin || !admin->execute(QString("ANALYZE [") + table + "]")) {
                std::fprintf(stderr, "ANALYZE %s: %s\n", table, admin ? qPrintable(admin->lastError()) : "");
                std::fflush(nullptr);
                std::_Exit(1);
            }
    }

    gMainWindow = new frmEditor();
    gMainWindow->Form_Load();
    // Shown first and sized then, as the program shows it (and then maximizes
    // it): the window lays out its pages only while it is visible, and the
    // tree is timed at the size a user sees it.
    gMainWindow->show();
    gMainWindow->resize(1280, 900);
    frmEditor* w = gMainWindow.data();
    PatientsTab* tab = w->patientsPage;
    settle();

    // Last-name prefixes of about 3,800 (two letters) and 150 matches (five letters).
    const QStringList prefixes = {"Smi", "Gar", "Wil", "Ros", "Kel", "Tor", "AlBer", "JoTor"};
    auto search = [&](const QString& prefix) {
        tab->txtSearchVal[0]->setText(prefix);
        w->WriteTreeview();
        QCoreApplication::processEvents();
    };
    for (const QString& p : prefixes)  // warm-up
        search(p);
    const int treeHeight = tab->treeViewP->viewport()->height();
    // The same statements through SQLData: the first 251 live rows in order,
    // and the count that runs when a 251st exists.
    const QString table = cn->catalogTableName("Patients");
    auto col = [&](const char* name) { return "[" + cn->catalogColumnName(table, name) + "]"; };
    const QString last = col("lastName"), del = col("deleted");
    const QString from = " FROM [" + table + "] WHERE (" + last + " LIKE ? AND " + last + " >= ? AND " + last +
                         " < ?) AND (" + del + " IS NULL OR " + del + " = '' OR " + del + " = 'False')";
    const QString select = "SELECT " + col("PatientID") + ", " + col("firstName") + ", " + last + ", " +
                           col("AccountNumber") + from + " ORDER BY " + last + ", " + col("firstName") + ", " +
                           col("PatientID") + " LIMIT 251";
    auto direct = [&](const QString& prefix) {
        QString next = prefix;
        next.back() = QChar(next.back().unicode() + 1);
        const QVariantList params{prefix + "%", prefix, next};
        SQLData rs;
        if (!rs.SQL(cn, select, 0, 0, params)) {
            std::fprintf(stderr, "the direct statement failed\n");
            return;
        }
        int n = 0;
        for (; !rs.Eof(); rs.NextRow(), ++n) {
            const QString name = rs.Data(cn->catalogColumnName(table, "lastName")).toString() + ", " +
                                 rs.Data(cn->catalogColumnName(table, "firstName")).toString();
            if (name.isEmpty() || rs.Data(cn->catalogColumnName(table, "PatientID")).toString().isEmpty())
                std::fprintf(stderr, "an empty row\n");
        }
        if (n > 250) {
            SQLData c;
            c.SQL(cn, "SELECT COUNT(*) AS n" + from, 0, 0, params);
            if (c.Eof() || c.Data("n").toLongLong() <= 250)
                std::fprintf(stderr, "the count is wrong\n");
        }
    };
    // The search and its statements run in pairs, the first of each pair
    // alternating, so that a slow spell of a shared machine falls on both
    // sides; the statements so also run, as in the search, just after the
    // tree was painted. The aims are checked on the median of the pairs.
    std::vector<double> tabMs, callMs, directMs, paintEach, pairRatios;
    QElapsedTimer t;
    int shown = 0;
    PaintClock clock(tab->treeViewP);
    double searchCpuTotal = 0, directCpuTotal = 0;
    for (int r = 0; r < 5; ++r)
        for (int i = 0; i < prefixes.size(); ++i) {
            const QString& p = prefixes[i];
            double tabOne = 0, directOne = 0, paintOne = 0;
            for (int side = 0; side < 2; ++side) {
                if ((side == 0) == ((r * prefixes.size() + i) % 2 == 0)) {
                    // The value is typed, and shown in its box, before the
                    // search starts (as a user types it before pressing Enter).
                    tab->txtSearchVal[0]->setText(p);
                    settle();
                    const double paintedBefore = clock.totalMs;
                    clock.counting = true;
                    const std::clock_t cpu = std::clock();
                    t.start();
                    w->WriteTreeview();
                    callMs.push_back(t.nsecsElapsed() / 1e6);
                    // The events the search left: the tree's layout and paint.
                    QCoreApplication::processEvents();
                    tabOne = t.nsecsElapsed() / 1e6;
                    searchCpuTotal += double(std::clock() - cpu);
                    clock.counting = false;
                    paintOne = clock.totalMs - paintedBefore;
                    shown = std::max(shown, tab->model()->rootCount());
                } else {
                    settle();
                    const std::clock_t cpu = std::clock();
                    t.start();
                    direct(p);
                    directOne = t.nsecsElapsed() / 1e6;
                    directCpuTotal += double(std::clock() - cpu);
                }
            }
            tabMs.push_back(tabOne);
            directMs.push_back(directOne);
            paintEach.push_back(paintOne);
            pairRatios.push_back(tabOne / (directOne + paintOne));
        }
    const double searchCpuMs = searchCpuTotal * 1000.0 / CLOCKS_PER_SEC / tabMs.size();
    const double directCpuMs = directCpuTotal * 1000.0 / CLOCKS_PER_SEC / directMs.size();
    const double tabMedian = median(tabMs), directMedian = median(directMs);
    std::printf("search through WriteTreeview (%d nodes at most): %.2f ms (median of %zu; aim under 10)\n", shown,
                tabMedian, tabMs.size());
    std::printf("  of which the call itself %.2f ms (with the \"Searching...\" paint), the rest the shown tree's "
                "layout and paint (%d px high)\n",
                median(callMs), treeHeight);
    std::printf("  the tree's paint events (frame, rows, scroll bar): %.1f per search, %.2f ms per search, of which the "
                "scroll bar %.2f ms\n",
                double(clock.paints) / tabMs.size(), clock.totalMs / tabMs.size(), clock.barMs / tabMs.size());
    std::printf("the same statements through SQLData: %.2f ms; ratio %.2f\n", directMedian, tabMedian / directMedian);
    // What no change to the tab's own code can remove: the statements and the
    // tree's paint events, which the search's steps ask for twice (the
    // "Searching..." node, then the result).
    const double paintMs = clock.totalMs / tabMs.size();
    std::printf("  the statements and the tree's paint events alone: %.2f ms, ratio %.2f\n", directMedian + paintMs,
                (directMedian + paintMs) / directMedian);
    const double pairRatio = median(pairRatios);
    std::printf("search / (its statements + the tree's paint events), median of %zu pairs: %.2f (of the medians %.2f)\n",
                pairRatios.size(), pairRatio, tabMedian / (directMedian + paintMs));
    std::printf("processor time (user+sys, all threads) per search: %.2f ms through WriteTreeview, %.2f ms through "
                "SQLData; ratio %.2f\n",
                searchCpuMs, directCpuMs, searchCpuMs / directCpuMs);
    const std::string backend = options.kind == testinst::Kind::PostgreSQL ? "PostgreSQL: " : "SQLite: ";
    if (options.kind == testinst::Kind::SQLite)
        benchresult::under(backend + "last-name search into the shown tree (median)", tabMedian, 10, "ms");
    else
        benchresult::reported(backend + "last-name search into the shown tree (median)", tabMedian, "ms");
    benchresult::reported(backend + "search / its statements through SQLData", benchresult::ratio(tabMedian, directMedian),
                          "x");
    benchresult::atMost(backend + "search / (its statements + the tree's two paints)",
                        pairRatio, 1.2, "x");

    // Expanding the large patient: a fresh collapsed node each time.
    std::vector<double> expandMs;
    int children = 0;
    for (int r = 0; r < 11; ++r) {
        search("Bigfile");
        settle();
        PatientsTreeModel::Node* p = tab->nodeByKey(QString("PatientID:") + kBigID);
        if (!p) {
            std::fprintf(stderr, "the large patient was not found\n");
            return 1;
        }
        t.start();
        tab->treeViewP->expand(tab->model()->indexOf(p));
        QCoreApplication::processEvents();
        expandMs.push_back(t.nsecsElapsed() / 1e6);
        children = p->childCount();
    }
    std::printf("expanding a patient with %d documents (%d child nodes): %.2f ms (median of %zu)\n", kBigDocuments,
                children, median(expandMs), expandMs.size());
    if (options.kind == testinst::Kind::SQLite)
        benchresult::under(backend + "expanding a patient with 1,000 documents (median)", median(expandMs), 50, "ms");
    else
        benchresult::reported(backend + "expanding a patient with 1,000 documents (median)", median(expandMs), "ms");
    delete gMainWindow.data();
    std::fflush(nullptr);
    std::_Exit(0);
}
