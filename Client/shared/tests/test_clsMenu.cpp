// The library menus: the level tree read from the rows (order, levels,
// separators, filters, the entry's key), the pick by captions, the cache
// (kept per menu until cleared, read again after), and the real menu with its
// right-click offer over an owner window that goes.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "DbTestEnv.h"
#include "MenuKeys.h"
#include "SharedTestSupport.h"
#include "clsMenu.h"
#include "settings.h"

using dbtest::Kind;

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {
struct Row {
    int id;
    QString level1, level2, level3;
    double ordinal;
    QString cls = "CC";
    QString cls2 = "";
    QString specialty = "FP";
    int doctype = 1;
};

// caption#key{children}, siblings joined by ","
QString render(const KZVMenu& m, long parent = 0)
{
    QStringList out;
    for (long i = 1; i <= m.itemCount(); ++i) {
        if (m.parentOf(i) != parent)
            continue;
        QString s = m.captionOf(i) + "#" + m.keyOf(i);
        if (m.hasSubmenu(i))
            s += "{" + render(m, i) + "}";
        out << s;
    }
    return out.join(',');
}

struct TreeCase {
    const char* name;
    QVector<Row> rows;
    long menuType;
    int docType;
    QString cls;
    QString tree;
    QString pick;  // captions from the top; empty: nothing to pick
    int pickedID;
};

const QVector<TreeCase>& treeCases()
{
    static const QVector<TreeCase> cases = {
        {"HeadingsByLowestOrdinalKeyedByLowestID",
         {{1, "B", "b1", "x", 5}, {2, "A", "a1", "y", 1}, {3, "B", "b1", "z", 2}, {4, "A", "a2", "w", 3}},
         clsMenu::Insertables, -1, "CC", "A#2{a1#2{y#2},a2#4{w#4}},B#1{b1#1{z#3,x#1}}", "B|b1|x", 1},
        {"SeparatorsAndHeadingsLeftEmpty",
         {{10, "H", "-", "q", 1}, {11, "-", "s", "t", 2}, {12, "G", "g", "-", 3}, {13, "G", "g", "k", 4},
          {14, "G", "-", "gone", 5}},
         clsMenu::Insertables, -1, "CC", "H#10,-#11,G#12{g#12{k#13}}", "G|g|k", 13},
        {"SameCaptionsUnderOtherHeadingsStayApart",
         {{20, "A", "x", "1", 1}, {21, "B", "x", "2", 2}, {22, "A", "x", "1", 3}, {23, "A", "y", "3", 0.5}},
         clsMenu::Insertables, -1, "CC", "A#20{y#23{3#23},x#20{1#20,1#22}},B#21{x#21{2#21}}", "B|x|2", 21},
        {"ClassOnAnyOfTheFourAndOwnSpecialtyOnly",
         {{30, "A", "a", "mine", 1, "CC"},
          {31, "A", "a", "second class", 2, "HPI", "CC"},
          {32, "A", "a", "other class", 3, "HPI"},
          {33, "A", "a", "other library", 4, "CC", "", "Ob/Gyn"}},
         clsMenu::Insertables, -1, "CC", "A#30{a#30{mine#30,second class#31}}", "A|a|second class", 31},
        {"NoClassTakesEveryInsertableOfTheLibrary",
         {{40, "A", "a", "one", 1, "CC"}, {41, "A", "a", "two", 2, "HPI"}},
         clsMenu::Insertables, -1, "", "A#40{a#40{one#40,two#41}}", "A|a|two", 41},
        {"TemplatesOfOneDocumentType",
         {{50, "Visits", "Short", "Acute", 2, "", "", "FP", 1},
          {51, "Letters", "Referral", "Ortho", 1, "", "", "FP", 2},
          {52, "Visits", "Long", "Annual", 1, "", "", "FP", 1}},
         clsMenu::Templates, 1, "", "Visits#50{Long#52{Annual#52},Short#50{Acute#50}}", "Visits|Short|Acute", 50},
        {"TemplatesOfEveryDocumentType",
         {{50, "Visits", "Short", "Acute", 2, "", "", "FP", 1}, {51, "Letters", "Referral", "Ortho", 1, "", "", "FP", 2}},
         clsMenu::Templates, -1, "", "Letters#51{Referral#51{Ortho#51}},Visits#50{Short#50{Acute#50}}",
         "Letters|Referral|Ortho", 51},
        {"EmptyLibrary", {}, clsMenu::Insertables, -1, "CC", "", "", 0},
    };
    return cases;
}

class LibraryMenu : public ::testing::TestWithParam<Kind> {
protected:
    sharedtest::Env env;
    std::unique_ptr<dbtest::ScratchDb> db;
    void SetUp() override
    {
        SCRIV_SKIP_WITHOUT_SERVER(GetParam());
        db = std::make_unique<dbtest::ScratchDb>(GetParam());
        ASSERT_EQ(db->cn->State(), 1);
    }
    void createTables()
    {
        for (const QString t : {"Insertables", "Templates"}) {
            db->cn->execute("drop table if exists " + t);
            ASSERT_TRUE(db->cn->createTable(t, {{"ID", "dbLong", 0, 2},
                                               {"Class", "dbText", 50, 0},
                                               {"Class2", "dbText", 50, 0},
                                               {"Class3", "dbText", 50, 0},
                                               {"Class4", "dbText", 50, 0},
                                               {"doctype", "dbInteger", 0, 0},
                                               {"level1", "dbText", 100, 0},
                                               {"level2", "dbText", 100, 0},
                                               {"level3", "dbText", 100, 0},
                                               {"specialty", "dbText", 50, 0},
                                               {"ordinal", "dbDouble", 0, 0}}));
        }
    }
    void insert(const QString& table, const Row& r)
    {
        ASSERT_TRUE(db->cn->execute("insert into " + table +
                                        " (ID,Class,Class2,Class3,Class4,doctype,level1,level2,level3,specialty,ordinal) "
                                        "values (?,?,?,?,?,?,?,?,?,?,?)",
                                    {r.id, r.cls, r.cls2, "", "", r.doctype, r.level1, r.level2, r.level3, r.specialty,
                                     r.ordinal}));
    }
};

TEST_P(LibraryMenu, TreeFromTheRows)
{
    for (const TreeCase& c : treeCases()) {
        SCOPED_TRACE(c.name);
        createTables();
        const QString table = c.menuType == clsMenu::Templates ? "Templates" : "Insertables";
        for (const Row& r : c.rows)
            insert(table, r);
        clsMenu m;
        QStringList added;
        QObject::connect(&m, &clsMenu::AddedMenuItem, [&](long, const QString& caption) { added << caption; });
        m.Loadmenu(nullptr, db->cn.get(), "FP", c.menuType, c.docType, c.cls, false);
        EXPECT_TRUE(m.MenuLoaded);
        EXPECT_EQ(m.queriesRun(), 1);
        EXPECT_EQ(render(*m.menu()), c.tree);
        // Every entry is announced once, in the menu's numbering.
        QStringList captions;
        for (long i = 1; i <= m.menu()->itemCount(); ++i)
            captions << m.menu()->captionOf(i);
        EXPECT_EQ(added, captions);
        if (c.pick.isEmpty()) {
            ui::setScriptedAnswers({});
            EXPECT_FALSE(m.Popup(0, 0));  // says there is nothing, chooses nothing
        } else {
            ui::setScriptedAnswers({c.pick});
            ASSERT_TRUE(m.Popup(0, 0));
            EXPECT_EQ(m.Fields("ID").toInt(), c.pickedID);
            EXPECT_EQ(m.Fields("level3").toString(), c.pick.section('|', 2));
        }
        ui::clearScript();
    }
}

TEST_P(LibraryMenu, KeptPerMenuUntilClearedThenReadAgain)
{
    createTables();
    insert("Insertables", {1, "A", "a", "one", 1});
    insert("Insertables", {2, "A", "a", "hpi", 2, "HPI"});
    clsMenu m;
    int cleared = 0;
    QObject::connect(&m, &clsMenu::ClearedMenu, [&] { ++cleared; });
    m.Loadmenu(nullptr, db->cn.get(), "FP", clsMenu::Insertables, -1, "CC", false);
    EXPECT_EQ(render(*m.menu()), "A#1{a#1{one#1}}");
    insert("Insertables", {3, "A", "a", "new", 0.5});
    // Shown again: the kept tree, no read.
    m.Loadmenu(nullptr, db->cn.get(), "FP", clsMenu::Insertables, -1, "CC", false);
    EXPECT_EQ(m.queriesRun(), 1);
    EXPECT_EQ(render(*m.menu()), "A#1{a#1{one#1}}");
    // Another class is another menu, kept beside the first.
    m.Loadmenu(nullptr, db->cn.get(), "FP", clsMenu::Insertables, -1, "HPI", false);
    EXPECT_EQ(render(*m.menu()), "A#2{a#2{hpi#2}}");
    m.Loadmenu(nullptr, db->cn.get(), "FP", clsMenu::Insertables, -1, "CC", false);
    EXPECT_EQ(m.queriesRun(), 2);
    EXPECT_EQ(render(*m.menu()), "A#1{a#1{one#1}}");
    EXPECT_EQ(cleared, 2);
    // Cleared (a save in the customizer): the rows are read again.
    m.ClearCache();
    m.Loadmenu(nullptr, db->cn.get(), "FP", clsMenu::Insertables, -1, "CC", false);
    EXPECT_EQ(m.queriesRun(), 3);
    EXPECT_EQ(render(*m.menu()), "A#1{a#1{new#3,one#1}}");
    ui::setScriptedAnswers({"A|a|new"});
    ASSERT_TRUE(m.Popup(0, 0));
    EXPECT_EQ(m.Fields("ID").toInt(), 3);
    ui::clearScript();
}

TEST_P(LibraryMenu, AFailedReadLeavesNothingKept)
{
    // No tables: the read fails, is logged, and is tried again next time.
    clsMenu m;
    m.Loadmenu(nullptr, db->cn.get(), "FP", clsMenu::Insertables, -1, "CC", false);
    EXPECT_EQ(m.menu()->itemCount(), 0);
    EXPECT_TRUE(env.errLog().contains("clsMenu.pLoadData Error: 3146:"));
    createTables();
    insert("Insertables", {1, "A", "a", "one", 1});
    m.Loadmenu(nullptr, db->cn.get(), "FP", clsMenu::Insertables, -1, "CC", false);
    EXPECT_EQ(m.queriesRun(), 2);
    EXPECT_EQ(render(*m.menu()), "A#1{a#1{one#1}}");
}

// A menu whose rows could not be read (another session holds the table, as
// a VACUUM FULL does) is no library without templates: it pops up after the
// hold with what is stored, read again then, and while the table is held it
// says the busy server, once, and nothing of an empty library. The real menu
// is chosen with the keys.
TEST_P(LibraryMenu, ARowsReadThatFailedIsReadAgainNeverSaidAsNone)
{
    if (GetParam() != Kind::PostgreSQL)
        GTEST_SKIP() << "another session's hold is a server's";
    createTables();
    insert("Templates", {50, "Visits", "Short", "Acute", 2, "", "", "FP", 1});
    platform::settings::machinePut("Scrivana", "ServerLockWaitSeconds", "1");
    db->cn->applyServerLimits();
    platform::db::Connection holder;
    ASSERT_TRUE(holder.openServer(dbtest::serverLink(db->pgName), dbtest::superUser(), QString()));
    ASSERT_TRUE(holder.beginTransaction());
    ASSERT_TRUE(holder.execute("LOCK TABLE templates IN ACCESS EXCLUSIVE MODE"));
    // The boxes answered by the scripted layer; the menu, later, the real one.
    ui::setScriptedAnswers({});
    ui::clearTranscript();
    auto* owner = new QDialog;
    owner->setAttribute(Qt::WA_DeleteOnClose);
    owner->show();
    clsMenu m;
    m.Loadmenu(owner, db->cn.get(), "FP", clsMenu::Templates, 1, QString(), false);
    EXPECT_EQ(m.menu()->itemCount(), 0);
    // Popped up while still held: read again, said busy, nothing chosen.
    EXPECT_FALSE(m.Popup(10, 10));
    const QString said = ui::transcript().join('\n');
    EXPECT_EQ(ui::transcript().filter("The database server is busy (55P03").size(), 1) << said.toStdString();
    EXPECT_FALSE(said.contains("does not have any")) << said.toStdString();
    EXPECT_EQ(menukeys::openMenu(), nullptr);
    ASSERT_TRUE(holder.rollbackTransaction());
    ui::clearTranscript();
    ui::clearScript();
    bool chosen = false;
    QTimer::singleShot(0, [&] {
        chosen = menukeys::chooseByKeys({"Visits", "Short", "Acute"});
        // Any box in the menu's place is closed: the test fails, not hangs.
        if (!chosen)
            if (QWidget* box = QApplication::activeModalWidget())
                box->close();
    });
    ASSERT_TRUE(m.Popup(10, 10));
    EXPECT_TRUE(chosen);
    EXPECT_EQ(m.Fields("ID").toInt(), 50);
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join('\n').toStdString();
    owner->close();
}

// The real menu over a dialog that deletes itself on close, as the recipients
// window does: a template chosen with the keys; then a right click on another
// entry and its offer chosen with the keys; the dialog closed and gone; all of
// it again over the next dialog; the menus freed once at the end.
TEST_P(LibraryMenu, TheRealMenuAndItsEditOfferOutliveTheirOwnerWindow)
{
    createTables();
    insert("Templates", {50, "Visits", "Short", "Acute", 2, "", "", "FP", 1});
    insert("Templates", {52, "Visits", "Long", "Annual", 1, "", "", "FP", 1});
    ui::clearScript();
    auto m = std::make_unique<clsMenu>();
    QStringList edited;
    QObject::connect(m.get(), &clsMenu::EditMenuItem, [&](const QString& key) { edited << key; });
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        auto* owner = new QDialog;
        owner->setAttribute(Qt::WA_DeleteOnClose);
        owner->show();
        const QPointer<QDialog> ownerAlive(owner);
        m->Loadmenu(owner, db->cn.get(), "FP", clsMenu::Templates, 1, QString(), false);
        bool chosen = false;
        QTimer::singleShot(0, [&] { chosen = menukeys::chooseByKeys({"Visits", "Short", "Acute"}); });
        ASSERT_TRUE(m->Popup(10, 10));
        EXPECT_TRUE(chosen);
        EXPECT_EQ(m->Fields("ID").toInt(), 50);

        QString offer;
        QTimer::singleShot(0, [&] {
            QAction* entry = menukeys::highlightByKeys({"Visits", "Long", "Annual"});
            QMenu* level = menukeys::openMenu();
            if (entry && level) {
                // The offer opens over the menu while the click is handled.
                QTimer::singleShot(0, [&] {
                    offer = menukeys::captionsOf(menukeys::waitForOpenMenu()).join('|');
                    menukeys::chooseByKeys({offer});
                });
                QTest::mouseClick(level, Qt::RightButton, {}, level->actionGeometry(entry).center());
            }
            // A right click chooses nothing: the menu is left with Esc.
            menukeys::cancelByKeys();
        });
        EXPECT_FALSE(m->Popup(10, 10));
        EXPECT_EQ(offer, "Edit Template-Annual");
        EXPECT_EQ(menukeys::openMenu(), nullptr);

        owner->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(ownerAlive);
    }
    EXPECT_EQ(edited, (QStringList{"52", "52"}));
    m.reset();
}

INSTANTIATE_TEST_SUITE_P(Backends, LibraryMenu, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return dbtest::kindName(info.param); });

}  // namespace
