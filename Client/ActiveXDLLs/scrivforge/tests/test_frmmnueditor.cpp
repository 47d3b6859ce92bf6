// The menu-text editor: the level lists, preselection, OK and Cancel.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "CKZVInsertable.h"
#include "FakeCustomizerWindow.h"
#include "ForgedTestEnv.h"
#include "frmMnuEditor.h"
#include "settings.h"

namespace {

// Checks how the menu-text editor lists a library's stored levels, passes edits straight into the
// element it was given, and settles them on OK or Cancel. The first two tests call prepare() and
// the click handlers directly, with no window shown; the third opens the window modally through
// Startup() while a second connection holds the table. A fake customizer window records what OK
// hands back. gCurrentTable is global, so each test sets it before the editor reads anything.
TEST(MenuEditor, ListsKeepFirstAppearanceOrderAndCaseAndPreselect)
{
    FORGED_ENV(env, 0);
    auto* cn = env.cn.get();
    ASSERT_TRUE(cn->execute("delete from Insertables"));
    const char* rows[][4] = {{"B", "x", "1", "1"}, {"A", "y", "2", "2"}, {"B", "z", "3", "3"}, {"Exam", "x", "4", "4"},
                             {"exam", "w", "5", "5"}};
    int id = 1;
    // The braced list is evaluated left to right, so ID takes id before uid raises it: the first
    // row gets ID 1 and uid u1. The repeated B and x, and Exam beside exam, give the expected
    // lists below: one B, one x, both spellings.
    for (auto& r : rows)
        ASSERT_TRUE(cn->execute("insert into Insertables (ID, level1, level2, level3, specialty, ordinal, uid) values "
                                "(?, ?, ?, ?, 'FamilyPractice', ?, ?)",
                                {id, r[0], r[1], r[2], QString(r[3]).toDouble(), "u" + QString::number(id++)}));
    forgedtest::FakeCustomizerWindow w;
    scrivforge::gCurrentTable = "Insertables";
    // Each list shows the element's level, listed or not, empty included; OK
    // without a change hands back what was shown.
    const QStringList cases[] = {{"A", "not listed", "3"}, {"", "", ""}};
    for (const QStringList& levels : cases) {
        CKZVInsertable ins;
        ins.setMnuLevel1(levels[0]);
        ins.setMnuLevel2(levels[1]);
        ins.setLevel3(levels[2]);
        frmMnuEditor m;
        m.prepare(&ins, "FamilyPractice", "Insertables");
        EXPECT_EQ(m.levelList(0), (QStringList{"B", "A", "Exam", "exam"}));
        EXPECT_EQ(m.levelList(1), (QStringList{"x", "y", "z", "w"}));
        const QStringList shown{m.cboMenu[0]->currentText(), m.cboMenu[1]->currentText(), m.cboMenu[2]->currentText()};
        EXPECT_EQ(shown, levels);
        EXPECT_EQ(ins.mnuLevel2(), levels[1]) << "preselection writes nothing";
        m.cmdOK_Click();
        EXPECT_EQ(w.handedLevels, levels);
    }
    // The OK presses in the loop have already reached the fake, so its counters start again here
    // and the 1s below stand for a single OK.
    w.setElementCalls = w.loadElementCalls = 0;
    CKZVInsertable ins;
    ins.setMnuLevel1("A");
    frmMnuEditor m;
    m.prepare(&ins, "FamilyPractice", "Insertables");

    m.cboMenu[0]->setEditText("New heading");
    // The edit reaches the element at once, before OK; that is why Cancel has to put the old
    // levels back.
    EXPECT_EQ(ins.mnuLevel1(), "New heading");
    m.cmdOK_Click();
    EXPECT_EQ(w.setElementCalls, 1);
    EXPECT_EQ(w.loadElementCalls, 1);
    EXPECT_EQ(w.handedLevels.value(0), "New heading");
}

TEST(MenuEditor, CancelRestoresTheElementsLevels)
{
    FORGED_ENV(env, 0);
    forgedtest::FakeCustomizerWindow w;
    CKZVTemplate t;
    t.setMnuLevel1("One");
    t.setMnuLevel2("Two");
    t.setMnuLevel3("Three");
    scrivforge::gCurrentTable = "Templates";
    frmMnuEditor m;
    m.prepare(&t, "FamilyPractice", "Templates");
    m.cboMenu[2]->setEditText("Changed");
    EXPECT_EQ(t.mnuLevel3(), "Changed");
    m.cmdCancel_Click();
    EXPECT_EQ(t.mnuLevel1(), "One");
    EXPECT_EQ(t.mnuLevel3(), "Three");
    EXPECT_EQ(w.setElementCalls, 0);
}

// Opened while another session holds the library's elements (as a VACUUM
// FULL does): one box says the server busy, where the lists stood empty with
// no word before; opened again once the hold has ended, the lists show what
// is stored.
TEST(MenuEditor, ListsThatCannotBeReadAreSaidBusyAndReadAtTheNextOpening)
{
    FORGED_ENV(env, 1);
    // The holder is driven from this same thread and lets go after open() returns, so without a
    // limit on the lock wait the read would block for good.
    platform::settings::machinePut("Scrivana", "ServerLockWaitSeconds", "1");
    env.cn->applyServerLimits();
    auto holder = env.inst->connectAsAdmin();
    ASSERT_TRUE(holder && holder->isOpen());
    forgedtest::FakeCustomizerWindow w;
    scrivforge::gCurrentTable = "Insertables";
    CKZVInsertable ins;
    frmMnuEditor m;
    // The window as the customizer opens it (modal), closed with Cancel once up.
    const auto open = [&](QStringList& first) {
        // Queued first because Startup() does not return until the window closes; the timer fires
        // inside its event loop.
        QTimer::singleShot(0, &m, [&] {
            first = m.levelList(0);
            QTest::mouseClick(m.cmdCancel, Qt::LeftButton);
        });
        m.Startup(env.cn, &ins, "FamilyPractice", "Insertables");
    };
    QStringList first{"not opened"};
    ASSERT_TRUE(holder->beginTransaction());
    ASSERT_TRUE(holder->execute("LOCK TABLE insertables IN ACCESS EXCLUSIVE MODE"));
    ui::clearTranscript();
    open(first);
    const QString said = ui::transcript().join("\n");
    EXPECT_EQ(ui::transcript().filter("The database server is busy (55P03").size(), 1) << said.toStdString();
    EXPECT_EQ(ui::transcript().size(), 1) << said.toStdString();
    EXPECT_TRUE(first.isEmpty());
    ASSERT_TRUE(holder->rollbackTransaction());

    ui::clearTranscript();
    // The same editor object is opened again, so the lists left empty by the first opening must be
    // read anew.
    open(first);
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
    const QString stored =
        env.scalar("select level1 from Insertables where specialty = 'FamilyPractice' order by ordinal limit 1")
            .toString();
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_TRUE(first.contains(stored)) << first.join("|").toStdString();
}

}  // namespace
