// The NIP panel, offscreen, over a practice installation whose NIP structure is
// made through the NIP class; boxes answered through the ui script.
#include <gtest/gtest.h>

#include "TableHold.h"
#include "QtPrinters.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QRegularExpression>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QDropEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTabBar>
#include <QTest>
#include <QUuid>
#include <cmath>

#include "AccountStore.h"
#include "ChangeRights.h"
#include "DateTyping.h"
#include "Encounter.h"
#include "GeometryCheck.h"
#include "ModalSteps.h"
#include "NipListModel.h"
#include "NipPanelFixture.h"
#include "NipTestSupport.h"
#include "PasteRoad.h"
#include "QtWarnings.h"
#include "RealInput.h"
#include "RecordSupport.h"
#include "Twips.h"
#include "axdate.h"
#include "cNIP.h"
#include "settings.h"
#include "frmCtlHost.h"
#include "frmNipHost.h"
#include "ucNIPPanel.h"

using NipPanelSheet = NipPanelTest;
using NipPanelSave = NipPanelTest;

// Build ------------------------------------------------------------------------

TEST_P(NipPanelSheet, ControlsCarryTagsAndIndexesThatARebuildKeeps)
{
    makeStructure();
    makePanel();
    cNIP* n = panel->nip();
    const int v = g("Vitals"), pl = g("Problem List");
    ASSERT_EQ(panel->atNips->count(), 3);
    EXPECT_EQ(panel->atNips->tabText(v - 1), "Vitals");
    EXPECT_EQ(panel->atNips->tabText(g("Empty") - 1), "Empty");

    struct Expect {
        int group;
        const char* field;
        const char* family;
        int index;
        int label;
    };
    const Expect table[] = {
        {v, "Pulse", "txtNip", 0, 0},       {v, "Pulse_Comments", "txtNip", 1, -1},
        {v, "Position", "cboNip", 0, 1},    {v, "Level", "cboNip", 1, 2},
        {v, "Rhythm", "gridNip", 0, 3},     {v, "Symptoms", "gridNip", 1, 4},
        {pl, "Problems", "gridNip", 2, 5},  {pl, "Problems_Comments", "gridNip", 2, -1},
    };
    const auto verify = [&] {
        for (const Expect& e : table) {
            SCOPED_TRACE(e.field);
            const int fi = f(e.group, e.field);
            EXPECT_EQ(n->ControlIndex(e.group, fi), e.index);
            EXPECT_EQ(n->ControlIndexLabel(e.group, fi), e.label);
            QWidget* c = n->FieldControl(e.group, fi);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->objectName(), QString("%1_%2").arg(e.family).arg(e.index));
            const int base = e.label == -1 && QString(e.family) == "gridNip" ? f(e.group, "Problems") : fi;
            EXPECT_EQ(c->property("Tag").toString(), QString("%1::%2").arg(e.group).arg(base));
            EXPECT_EQ(c->parentWidget(), panel->scrollNip[e.group]);
        }
    };
    verify();
    // The partner joined its base's grid: the base label is hidden, the grid has both columns.
    EXPECT_TRUE(panel->lblNip[5]->isHidden());
    NipListModel* problems = rows("Problem List", "Problems");
    EXPECT_EQ(problems->keys(), QStringList({"Index", "Problems", "Problems_Comments"}));
    EXPECT_EQ(problems->header(1), "Problems");
    EXPECT_EQ(problems->header(2), "Comments");
    const int pf = f(pl, "Problems");
    ASSERT_EQ(n->FieldButtons(pl, pf).size(), 2);
    EXPECT_EQ(n->FieldButtons(pl, f(pl, "Problems_Comments")).size(), 0);
    EXPECT_EQ(panel->cmdNip[0]->property("Tag").toString(), QString("%1::%2::1").arg(pl).arg(pf));
    EXPECT_EQ(panel->cmdNip[1]->property("Tag").toString(), QString("%1::%2::2").arg(pl).arg(pf));
    EXPECT_FALSE(panel->cmdNip[1]->isEnabled());

    panel->Initialize(p->cn.get());
    n = panel->nip();
    verify();
    EXPECT_EQ(panel->lblNip.size(), 6u);
    EXPECT_EQ(panel->gridNip.size(), 3u);
}

TEST_P(NipPanelSheet, RowsAreStackedByTheirTallestControl)
{
    makeStructure();
    makePanel();
    const int v = g("Vitals");
    const auto top = [&](const char* name) { return ucNIPPanel::twipRect(control("Vitals", name)).top(); };
    const int comboHeight = twips::fromPixels(combo("Position")->sizeHint().height());
    EXPECT_EQ(top("Pulse"), 30);
    EXPECT_EQ(top("Pulse_Comments"), 30);
    EXPECT_EQ(ucNIPPanel::twipRect(control("Vitals", "Pulse")).height(), 285);
    const int row2 = 30 + 285 + 50;
    EXPECT_EQ(top("Position"), row2);
    const int row3 = row2 + qMax(285, comboHeight) + 50;
    EXPECT_EQ(top("Level"), row3);
    const int row4 = row3 + qMax(285, comboHeight) + 50;
    EXPECT_EQ(top("Rhythm"), row4);
    EXPECT_EQ(ucNIPPanel::twipRect(control("Vitals", "Rhythm")).height(), 1140);
    EXPECT_EQ(top("Symptoms"), row4 + 1140 + 50);
    // The label is centred on its row.
    const QRect label = ucNIPPanel::twipRect(panel->lblNip[3]);
    EXPECT_EQ(label.top(), row4 + (1140 - label.height()) / 2);
    EXPECT_EQ(panel->lblNip[3]->property("Tag").toString(), QString("%1::%2").arg(v).arg(f(v, "Rhythm")));

    // In "Problem List" the edit-content grid of its one row takes what the
    // tab panel leaves beside the page's margins (30 above, 100 below) and its
    // buttons (50 below it, 255 high, with 500 from the grid to the row's end),
    // so that the page fits the panel.
    QCoreApplication::processEvents();
    panel->Initialize(p->cn.get());
    const int pl = g("Problem List");
    const QRect grid = ucNIPPanel::twipRect(control("Problem List", "Problems"));
    const int panelHeight = twips::fromPixels(panel->atpNips[pl]->height());
    EXPECT_EQ(grid.top(), 30);
    EXPECT_EQ(grid.height(), panelHeight - 30 - 255 - 500 - 100);
    EXPECT_EQ(ucNIPPanel::twipRect(panel->cmdNip[0]).top(), grid.top() + grid.height() + 50);
    EXPECT_EQ(ucNIPPanel::twipRect(panel->cmdNip[1]).height(), 255);
    EXPECT_LE(panel->scrollNip[pl]->height(), panel->atpNips[pl]->height());
}

TEST_P(NipPanelSheet, UnknownTypesAreReportedInOneBoxAndTheLog)
{
    makeStructure({"Vitals"});
    cNIP probe;
    probe.LoadStructure(p->cn.get());
    const QString table = probe.TableName(1);
    const long groupId = probe.GroupID(1, 1);
    p->field(5001, groupId, "Odd", "TEXTBOX", 50, 0, table);
    p->field(5002, groupId, "Odder", "SLIDER", 51, 0, table);
    makePanel();
    const QStringList shown = ui::transcript();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains("The following problems occurred when loading the NIP controls:\\n\\n"
                                  "Odd has unrecognized display type:TEXTBOX\\nOdder has unrecognized display "
                                  "type:SLIDER\\n"))
        << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains("scrivcontrols"));
    EXPECT_TRUE(p->logHas("ucNipPanel.CreateNipControls: Could not understand Nip field DisplayType'Odd' Display "
                          "Type: 'TEXTBOX'"));
    EXPECT_TRUE(p->logHas("DisplayType'Odder' Display Type: 'SLIDER'"));
    // Their labels stay; no input control.
    const int odd = f(1, "Odd");
    EXPECT_GE(panel->nip()->ControlIndexLabel(1, odd), 0);
    EXPECT_EQ(panel->nip()->FieldControl(1, odd), nullptr);
}

TEST_P(NipPanelSheet, NoGroupsAndRemovedGroupsLeaveNothingBehind)
{
    makePanel();
    EXPECT_EQ(panel->atNips->count(), 0);
    EXPECT_TRUE(ui::transcript().isEmpty());

    makeStructure();
    panel->Initialize(p->cn.get());
    ASSERT_EQ(panel->atNips->count(), 3);
    const int v = g("Vitals");
    cNIP n;
    n.LoadStructure(p->cn.get());
    ASSERT_TRUE(n.DeleteField(v, fieldIndex(n, v, "Symptoms")));
    cNIP n2;
    n2.LoadStructure(p->cn.get());
    ASSERT_TRUE(n2.DeleteGroup(groupIndex(n2, "Problem List")));
    panel->Initialize(p->cn.get());
    EXPECT_EQ(panel->atNips->count(), 2);
    EXPECT_EQ(panel->gridNip.size(), 1u);
    EXPECT_EQ(panel->cmdNip.size(), 0u);
    EXPECT_EQ(panel->lblNip.size(), 4u);
    for (QWidget* w : panel->findChildren<QWidget*>()) {
        int gi, fi, b;
        panel->vParseTag(w->property("Tag").toString(), gi, fi, b, -1);
        if (gi < 0)
            continue;
        EXPECT_LE(gi, panel->nip()->GroupCount()) << w->objectName().toStdString();
        EXPECT_LE(fi, panel->nip()->FieldCount(gi)) << w->objectName().toStdString();
    }
}

TEST_P(NipPanelSheet, TagParserPicksTheFieldOfAColumn)
{
    makeStructure({"Vitals"});
    makePanel();
    const int pulse = f(1, "Pulse"), notes = f(1, "Pulse_Comments");
    struct Case {
        QString tag;
        int column, g, f, button;
    };
    const Case cases[] = {
        {"", -1, -1, -1, -1},
        {"7", -1, -1, -1, -1},
        {"1::3", -1, 1, 3, -1},
        {"2::4::2", -1, 2, 4, 2},
        {QString("1::%1").arg(pulse), 2, 1, notes, -1},
        {QString("1::%1").arg(notes), 1, 1, pulse, -1},
        {QString("1::%1").arg(pulse), 0, 1, pulse, -1},
    };
    for (const Case& c : cases) {
        int gi, fi, b;
        panel->vParseTag(c.tag, gi, fi, b, c.column);
        EXPECT_EQ(std::make_tuple(gi, fi, b), std::make_tuple(c.g, c.f, c.button)) << c.tag.toStdString();
    }
}

// Layout -----------------------------------------------------------------------

TEST_P(NipPanelSheet, LaidOutWholeAtTheSizeItIsShownAfterAHiddenStart)
{
    makeStructure();
    // As the main window holds it: made hidden at a child's default size and
    // given its structure before its pane gives it a place.
    panel = std::make_unique<ucNIPPanel>();
    panel->resize(100, 30);
    panel->Initialize(p->cn.get());
    panel->resize(600, 560);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    const int v = g("Vitals");
    QWidget* pulse = control("Vitals", "Pulse");
    QWidget* notes = control("Vitals", "Pulse_Comments");
    EXPECT_GT(notes->width(), 0);
    EXPECT_LE(std::abs(notes->width() - pulse->width()), 1);  // equal in twips, each rounded to pixels
    EXPECT_EQ(notes->x(), pulse->x() + pulse->width());
    EXPECT_LE(notes->x() + notes->width(), panel->scrollAreas[v]->viewport()->width());
    QTabBar* bar = panel->atNips->tabBar();
    for (int i = 0; i < bar->count(); ++i) {
        SCOPED_TRACE(bar->tabText(i).toStdString());
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
        ASSERT_EQ(panel->atNips->currentIndex(), i);
        // The title band carries the close button.
        expectGeometrySound(panel.get(), {"lblMainTitle", "txtWholeDate"});
    }
}

TEST_P(NipPanelSheet, LayoutSplitsTheSheetIntoColumnsAndComesBackUnchanged)
{
    makeStructure();
    makePanel();
    const int v = g("Vitals");
    const auto snapshot = [&] {
        QList<QRect> out;
        for (QWidget* w : panel->findChildren<QWidget*>())
            if (w->property("Tag").isValid())
                out << ucNIPPanel::twipRect(w);
        return out;
    };
    const int avail = twips::fromPixels(panel->scrollAreas[v]->viewport()->width());
    int widest = 0;
    for (int i = 0; i <= 4; ++i)
        widest = qMax(widest, ucNIPPanel::twipRect(panel->lblNip[i]).width() + 100);
    const int col = static_cast<int>(std::nearbyint((avail - widest - 200) / 2.0));  // halves to even
    const QRect pulse = ucNIPPanel::twipRect(control("Vitals", "Pulse"));
    const QRect notes = ucNIPPanel::twipRect(control("Vitals", "Pulse_Comments"));
    const QRect position = ucNIPPanel::twipRect(control("Vitals", "Position"));
    EXPECT_EQ(pulse.left(), widest);
    EXPECT_EQ(pulse.width(), col);
    EXPECT_EQ(notes.left(), widest + col);
    EXPECT_EQ(position.width(), col);  // as wide as a column-1 control of a row with a partner
    for (int i = 0; i <= 4; ++i) {
        const QRect l = ucNIPPanel::twipRect(panel->lblNip[i]);
        EXPECT_EQ(l.left() + l.width(), widest - 100) << i;
    }
    // A single-choice grid's text column; the edit-content grid's last column; its buttons.
    QTableView* rhythm = qobject_cast<QTableView*>(control("Vitals", "Rhythm"));
    NipListModel* rs = rows("Vitals", "Rhythm");
    EXPECT_EQ(rhythm->columnWidth(rs->column("Rhythm")),
              twips::toPixels(col - twips::fromPixels(rhythm->columnWidth(rs->column("Checked"))) - 300));
    const int pl = g("Problem List");
    const QRect grid = ucNIPPanel::twipRect(control("Problem List", "Problems"));
    EXPECT_EQ(grid.left(), 0);  // its only label is hidden
    // A hidden tab is laid out as wide as the shown one, less the vertical
    // scroll bar its own height will bring.
    const bool taller = panel->scrollNip[pl]->height() > panel->scrollAreas[v]->viewport()->height();
    const int bar = taller ? twips::fromPixels(panel->scrollAreas[pl]->verticalScrollBar()->sizeHint().width()) : 0;
    EXPECT_EQ(grid.width(), avail - 200 - bar);
    QTableView* pg = qobject_cast<QTableView*>(control("Problem List", "Problems"));
    EXPECT_NEAR(pg->columnWidth(2), twips::toPixels(grid.width() - twips::fromPixels(pg->columnWidth(1)) - 350), 1);
    EXPECT_EQ(ucNIPPanel::twipRect(panel->cmdNip[0]).left(), grid.left() + grid.width() / 4);
    EXPECT_EQ(ucNIPPanel::twipRect(panel->cmdNip[1]).left(), grid.left() + grid.width() / 2);
    // Header: title across, close button at the right, Customize left of Save.
    EXPECT_EQ(ucNIPPanel::twipRect(panel->lblMainTitle).width(), twips::fromPixels(600));
    EXPECT_EQ(ucNIPPanel::twipRect(panel->cmdCloseNip).left(), twips::fromPixels(600) - 250 - 5);
    EXPECT_EQ(ucNIPPanel::twipRect(panel->atNips), QRect(0, 1300, twips::fromPixels(600), twips::fromPixels(560) - 1300));

    const QList<QRect> before = snapshot();
    panel->resize(420, 560);
    QCoreApplication::processEvents();
    EXPECT_NE(snapshot(), before);
    panel->resize(600, 560);
    QCoreApplication::processEvents();
    EXPECT_EQ(snapshot(), before);
}

// Values -----------------------------------------------------------------------

TEST_P(NipPanelSave, EachDisplayTypeIsShownAndCollected)
{
    makeStructure();
    p->encounter(70, "P1", "2026-11-02T09:00:00");
    makePanel();
    cNIP* n = panel->nip();
    const QString vt = n->TableName(g("Vitals")), pt = n->TableName(g("Problem List"));
    p->exec("INSERT INTO " + vt + "([EncounterID],[Pulse],[Pulse_Comments],[Position],[Level],[Rhythm],[Symptoms]) "
            "VALUES(70,'72','steady','standing','Unlisted','Irregular','Rash|Cough|Old')");
    p->exec("INSERT INTO " + pt + "([EncounterID],[Problems],[Problems_Comments]) VALUES(70,'Back|Knee','sore|x|extra')");
    ASSERT_TRUE(panel->LoadNipInfo(70, "P1"));
    EXPECT_FALSE(panel->dataChanged());
    EXPECT_EQ(text("Vitals", "Pulse")->text(), "72");
    EXPECT_EQ(text("Vitals", "Pulse")->maxLength(), 50);
    EXPECT_EQ(text("Vitals", "Pulse_Comments")->text(), "steady");
    // Combo: letter case ignored, the choice's spelling shown; a foreign value added to a restricted one.
    EXPECT_TRUE(combo("Position")->isEditable());
    EXPECT_EQ(combo("Position")->currentText(), "Standing");
    EXPECT_FALSE(combo("Level")->isEditable());
    EXPECT_EQ(combo("Level")->count(), 3);
    EXPECT_EQ(combo("Level")->currentText(), "Unlisted");
    NipListModel* rhythm = rows("Vitals", "Rhythm");
    EXPECT_EQ(column(rhythm, "Index"), QStringList({"1", "2", "3"}));
    EXPECT_EQ(checkedTexts(rhythm, "Rhythm"), QStringList({"Irregular"}));
    NipListModel* symptoms = rows("Vitals", "Symptoms");
    EXPECT_EQ(checkedTexts(symptoms, "Symptoms"), QStringList({"Cough", "Rash", "Old"}));
    NipListModel* problems = rows("Problem List", "Problems");
    EXPECT_EQ(column(problems, "Problems"), QStringList({"Back", "Knee", ""}));
    EXPECT_EQ(column(problems, "Problems_Comments"), QStringList({"sore", "x", "extra"}));

    // Option buttons: checking Paced unchecks Irregular; an edit marks the NIP.
    check(rhythm, 2, true);
    EXPECT_EQ(checkedTexts(rhythm, "Rhythm"), QStringList({"Paced"}));
    EXPECT_TRUE(panel->dataChanged());
    check(symptoms, 2, false);  // Rash off; Old stays
    combo("Position")->setEditText("Lying");
    combo("Level")->setCurrentIndex(1);
    text("Vitals", "Pulse")->setText("80");
    chooseProvider(901);
    // Only the check box column of a choice grid can be edited.
    EXPECT_FALSE(rhythm->flags(rhythm->index(0, rhythm->column("Rhythm"))) & Qt::ItemIsEditable);
    EXPECT_TRUE(problems->flags(problems->index(0, 1)) & Qt::ItemIsEditable);
    panel->vClickNipButton(0);
    EXPECT_EQ(p->cell(vt, "Pulse", 70), "80");
    EXPECT_EQ(p->cell(vt, "Position", 70), "Lying");
    EXPECT_EQ(p->cell(vt, "Level", 70), "High");
    EXPECT_EQ(p->cell(vt, "Rhythm", 70), "Paced");
    EXPECT_EQ(p->cell(vt, "Symptoms", 70), "Cough|Old");
    EXPECT_EQ(p->cell(pt, "Problems", 70), "Back|Knee|");
    EXPECT_EQ(p->cell(pt, "Problems_Comments", 70), "sore|x|extra");
    // Nothing checked saves an empty value.
    ASSERT_TRUE(panel->LoadNipInfo(70, "P1"));
    check(rows("Vitals", "Rhythm"), 2, false);
    chooseProvider(901);
    panel->vClickNipButton(0);
    EXPECT_EQ(p->cell(vt, "Rhythm", 70), "");
}

// A stored NIP loaded while another session holds what it shows (its
// group's table, the providers; as a VACUUM FULL does): one box says the
// server busy, no value and no provider list stands for the NIP's, Save is
// not offered; loaded again once the hold has ended, it shows what is stored.
TEST_P(NipPanelSave, ANipThatCannotBeReadIsSaidBusyAndShownAtTheNextLoad)
{
    if (GetParam() != Kind::PostgreSQL)
        GTEST_SKIP() << "another session's hold is a server's";
    makeStructure({"Vitals"});
    p->encounter(70, "P1", "2026-11-02T09:00:00");
    testinst::TableHold hold(*p->inst, p->cn.get());
    makePanel();
    const QString vt = panel->nip()->TableName(g("Vitals"));
    p->exec("INSERT INTO " + vt + "([EncounterID],[Pulse]) VALUES(70,'72')");
    p->exec("UPDATE Encounter SET ProviderID=901 WHERE EncounterID=70");
    const auto said = [] { return ui::transcript().join("\n").toStdString(); };
    for (const QString& table : {vt, QString("Provider")}) {
        SCOPED_TRACE(table.toStdString());
        ASSERT_TRUE(hold.hold(table));
        // The user's action that loads it.
        QTest::mouseClick(panel->lblMainTitle, Qt::LeftButton);
        ui::clearTranscript();
        EXPECT_FALSE(panel->LoadNipInfo(70, "P1"));
        EXPECT_EQ(ui::transcript().filter("The database server is busy (55P03").size(), 1) << said();
        EXPECT_EQ(ui::transcript().size(), 1) << said();
        EXPECT_EQ(text("Vitals", "Pulse")->text(), "");
        EXPECT_EQ(panel->pvcEncounterInfo->count(), 0);
        EXPECT_FALSE(panel->cmdNipButton[0]->isEnabled());
        ASSERT_TRUE(hold.release());

        ui::clearTranscript();
        ASSERT_TRUE(panel->LoadNipInfo(70, "P1"));
        EXPECT_TRUE(ui::transcript().isEmpty()) << said();
        EXPECT_EQ(text("Vitals", "Pulse")->text(), "72");
        EXPECT_EQ(panel->pvcEncounterInfo->currentData().toLongLong(), 901);
        EXPECT_TRUE(panel->cmdNipButton[0]->isEnabled());
    }
}

// The panel set up while another session holds the NIP's structure (its
// groups' table): one box says the server busy and no sheet stands for the
// practice's; the next load once the hold has ended reads the structure
// again, makes its sheets and shows the stored values.
TEST_P(NipPanelSave, AStructureThatCannotBeReadIsReadAgainAtTheNextLoad)
{
    if (GetParam() != Kind::PostgreSQL)
        GTEST_SKIP() << "another session's hold is a server's";
    makeStructure({"Vitals"});
    p->encounter(70, "P1", "2026-11-02T09:00:00");
    testinst::TableHold hold(*p->inst, p->cn.get());
    ASSERT_TRUE(hold.hold("dbfieldgroups"));
    const auto said = [] { return ui::transcript().join("\n").toStdString(); };
    ui::clearTranscript();
    makePanel();
    EXPECT_EQ(ui::transcript().filter("The database server is busy (55P03").size(), 1) << said();
    EXPECT_EQ(ui::transcript().size(), 1) << said();
    EXPECT_EQ(panel->nip()->GroupCount(), 0);
    EXPECT_FALSE(panel->nip()->structureLoaded());
    ASSERT_TRUE(hold.release());

    // The user's action that loads it.
    QTest::mouseClick(panel->lblMainTitle, Qt::LeftButton);
    ui::clearTranscript();
    ASSERT_TRUE(panel->LoadNipInfo(70, "P1")) << said();
    EXPECT_TRUE(ui::transcript().isEmpty()) << said();
    ASSERT_EQ(panel->atNips->count(), 1);
    EXPECT_EQ(panel->atNips->tabText(0), "Vitals");
    p->exec("INSERT INTO " + panel->nip()->TableName(g("Vitals")) + "([EncounterID],[Pulse]) VALUES(70,'72')");
    ASSERT_TRUE(panel->LoadNipInfo(70, "P1")) << said();
    EXPECT_EQ(text("Vitals", "Pulse")->text(), "72");
}

TEST_P(NipPanelSave, AddAsksPerColumnAndRemoveTakesTheCurrentRow)
{
    makeStructure({"Problem List"});
    makePanel();
    ASSERT_TRUE(panel->CreateNip("P1"));
    NipListModel* rs = rows("Problem List", "Problems");
    ui::clearTranscript();
    ui::setScriptedAnswers({"Migraine", "weekly", "Knee", "<Cancel>", "a|b"});
    panel->vClickNip(0);
    ASSERT_EQ(rs->rowCount(), 1);
    EXPECT_EQ(rs->value(0, "Problems").toString(), "Migraine");
    EXPECT_EQ(rs->value(0, "Problems_Comments").toString(), "weekly");
    const QStringList shown = ui::transcript();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].contains("Please enter the content for Problems:"));
    EXPECT_TRUE(shown[1].contains("Please enter the content for Comments:"));
    EXPECT_TRUE(panel->dataChanged());
    panel->vClickNip(0);  // the second box cancelled
    EXPECT_EQ(rs->rowCount(), 1);
    panel->vClickNip(0);  // "a|b" refused
    EXPECT_EQ(rs->rowCount(), 1);
    EXPECT_TRUE(ui::transcript().last().contains("A value cannot contain the character |."));

    QTableView* grid = panel->gridNip[panel->nip()->ControlIndex(1, 1)];
    panel->vClickNip(1);  // nothing current: nothing removed
    EXPECT_EQ(rs->rowCount(), 1);
    grid->setCurrentIndex(rs->index(0, 1));
    EXPECT_TRUE(panel->cmdNip[1]->isEnabled());
    panel->vClickNip(1);
    EXPECT_EQ(rs->rowCount(), 0);
    EXPECT_FALSE(panel->cmdNip[1]->isEnabled());
}

// Host contract ----------------------------------------------------------------

TEST_P(NipPanelSave, BeforeInitializeNothingIsShown)
{
    makeStructure({"Vitals"});
    makePanel(false);
    EXPECT_FALSE(panel->CreateNip("P1"));
    EXPECT_FALSE(panel->LoadNipInfo(1, "P1"));
    EXPECT_TRUE(ui::transcript().isEmpty());
    EXPECT_FALSE(panel->cmdNipButton[0]->isEnabled());
}

TEST_P(NipPanelSave, DiscardQuestionsGuardUnsavedWork)
{
    makeStructure({"Vitals"});
    makePanel();
    const long stored = storedNip("70");
    ASSERT_GT(stored, 0);
    struct Case {
        bool newNip;
        bool load;
        const char* question;
    };
    const Case cases[] = {
        {true, true, "Are you sure you want to load a nip and discard the one you were creating?"},
        {true, false, "Are you sure you want to create a new nip and discard the one you were creating?"},
        {false, true, "Are you sure you want to load a nip and discard the changes you are making?"},
        {false, false, "Are you sure you want to create a new nip and discard the changes you are making?"},
    };
    for (const Case& c : cases) {
        for (const char* answer : {"No", "Yes"}) {
            SCOPED_TRACE(std::string(c.question) + " " + answer);
            ASSERT_TRUE(c.newNip ? panel->CreateNip("P1") : panel->LoadNipInfo(stored, "P1"));
            text("Vitals", "Pulse")->setText("99");
            ui::clearTranscript();
            ui::setScriptedAnswers({answer});
            const bool shown = c.load ? panel->LoadNipInfo(stored, "P1") : panel->CreateNip("P1");
            ASSERT_EQ(ui::transcript().size(), 1);
            EXPECT_TRUE(ui::transcript()[0].contains(c.question));
            if (QString(answer) == "No") {
                EXPECT_FALSE(shown);
                EXPECT_EQ(text("Vitals", "Pulse")->text(), "99");
                EXPECT_TRUE(panel->dataChanged());
                EXPECT_EQ(panel->isNewNip(), c.newNip);
            } else {
                EXPECT_TRUE(shown);
                EXPECT_FALSE(panel->dataChanged());
                EXPECT_EQ(text("Vitals", "Pulse")->text(), c.load ? "70" : "");
            }
            panel->vCancelNip();
        }
    }
    // Cancel asks, No keeps the panel open.
    ASSERT_TRUE(panel->LoadNipInfo(stored, "P1"));
    text("Vitals", "Pulse")->setText("1");
    QSignalSpy closed(panel.get(), &ucNIPPanel::CloseNipPanel);
    ui::clearTranscript();
    ui::setScriptedAnswers({"No", "Yes"});
    panel->vClickNipButton(1);
    EXPECT_EQ(closed.count(), 0);
    EXPECT_TRUE(ui::transcript()[0].contains("Are you sure you want to cancel the changes made to this Nip?"));
    panel->vClickNipButton(1);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(panel->dataChanged());

    // A new encounter date alone is a change as well: Cancel asks before dropping it.
    ASSERT_TRUE(panel->LoadNipInfo(stored, "P1"));
    EXPECT_FALSE(panel->dataChanged());
    panel->pvdateEncounter->setAxDate(QDate::currentDate().addDays(-1).toString("M/d/yyyy"));
    EXPECT_TRUE(panel->dataChanged());
    ui::clearTranscript();
    ui::setScriptedAnswers({"No"});
    panel->vClickNipButton(1);
    EXPECT_EQ(closed.count(), 1);
    ASSERT_EQ(ui::transcript().size(), 1);
    EXPECT_TRUE(ui::transcript()[0].contains("Are you sure you want to cancel the changes made to this Nip?"));
}

TEST_P(NipPanelSave, ANewNipSavesItsEncounterThenItsValues)
{
    makeStructure({"Vitals"});
    makePanel();
    ASSERT_TRUE(panel->CreateNip("P7"));
    EXPECT_EQ(panel->txtEncounterInfo->text(), "");
    EXPECT_EQ(panel->pvdateEncounter->axDate(), QDate::currentDate().toString("M/d/yyyy"));
    EXPECT_EQ(panel->pvcEncounterInfo->currentIndex(), -1);
    EXPECT_EQ(panel->pvcEncounterInfo->itemText(panel->pvcEncounterInfo->findData(qlonglong(902))), "RN Carl Dunn ");
    panel->txtEncounterInfo->setText("Morning round");
    panel->pvdateEncounter->setAxDate("10/5/2026");
    text("Vitals", "Pulse")->setText("64");
    QSignalSpy created(panel.get(), &ucNIPPanel::CreatedNip);
    QSignalSpy renamed(panel.get(), &ucNIPPanel::RenamedNip);
    QSignalSpy closed(panel.get(), &ucNIPPanel::CloseNipPanel);

    // No provider: the box, nothing written, still marked.
    ui::clearTranscript();
    panel->vClickNipButton(0);
    EXPECT_TRUE(ui::transcript().join("\n").contains("Please select a provider for this encounter."));
    EXPECT_EQ(p->cn->scalar("SELECT COUNT(*) FROM Encounter WHERE [PatientID]='P7'").toInt(), 0);
    EXPECT_TRUE(panel->dataChanged());
    EXPECT_EQ(created.count(), 0);

    chooseProvider(901);
    panel->setAllowClosePanel(false);
    panel->vClickNipButton(0);
    ASSERT_EQ(created.count(), 1);
    const long id = created.first().first().toLongLong();
    EXPECT_EQ(renamed.count(), 0);
    EXPECT_EQ(closed.count(), 0);  // may not close
    EXPECT_EQ(p->cn->scalar("SELECT [EncounterMethodID] FROM Encounter WHERE [EncounterID]=?", {qlonglong(id)}).toInt(), 1);
    EXPECT_EQ(p->cn->scalar("SELECT [ProviderID] FROM Encounter WHERE [EncounterID]=?", {qlonglong(id)}).toInt(), 901);
    EXPECT_EQ(p->cn->scalar("SELECT [Description] FROM Encounter WHERE [EncounterID]=?", {qlonglong(id)}).toString(),
              "Morning round");
    EXPECT_EQ(p->cell(panel->nip()->TableName(1), "Pulse", id), "64");
    EXPECT_FALSE(panel->isNewNip());
    // A second Save raises no second CreatedNip; Cancel does nothing while closing is not allowed.
    text("Vitals", "Pulse")->setText("66");
    panel->vClickNipButton(0);
    EXPECT_EQ(created.count(), 1);
    EXPECT_EQ(p->cell(panel->nip()->TableName(1), "Pulse", id), "66");
    panel->vClickNipButton(1);
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(p->cn->scalar("SELECT COUNT(*) FROM Encounter WHERE [PatientID]='P7'").toInt(), 1);
}

TEST_P(NipPanelSave, RenamedNipOnlyForAChangedStoredNip)
{
    makeStructure({"Vitals"});
    makePanel();
    const long id = storedNip("70");
    QSignalSpy renamed(panel.get(), &ucNIPPanel::RenamedNip);
    struct Case {
        QString description;
        QDate date;
        bool expectRename;
    };
    const QDate today = QDate::currentDate();
    const Case cases[] = {
        {"", today, false},
        {"Evening", today, true},
        {"Evening", today.addDays(-3), true},
        {"Evening", today.addDays(-3), false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(panel->LoadNipInfo(id, "P1"));
        panel->txtEncounterInfo->setText(c.description);
        panel->pvdateEncounter->setAxDate(c.date.toString("M/d/yyyy"));
        renamed.clear();
        panel->vClickNipButton(0);
        ASSERT_EQ(renamed.count(), c.expectRename ? 1 : 0) << c.description.toStdString();
        if (c.expectRename) {
            EXPECT_EQ(renamed.first()[0].toLongLong(), id);
            EXPECT_EQ(renamed.first()[1].toString(), c.description);
            EXPECT_EQ(renamed.first()[2].toDateTime().date(), c.date);
        }
    }
    EXPECT_EQ(p->cn->scalar("SELECT [Description] FROM Encounter WHERE [EncounterID]=?", {qlonglong(id)}).toString(),
              "Evening");
}

// The encounter's date typed as people type it, through the real date control
// of the pane: clicked on a part's digits or the middle, or entered by Tab
// from the description or Shift+Tab from the provider; typed whole (from the
// month, from the day), a day and a year from the day, Ctrl+A; left by a
// click on the description or by the Save button, clicked. A date that is no
// date (a day the month lacks, a day-first date, a day beyond 31), or none,
// is said in the real box and keeps the user in the date; typed on at once
// from the day or the year, it is said at the separator that shows it a
// whole date and the keys after are not taken. Nothing is stored until the
// date typed then is whole. What is stored is read back. Twice in one session.
TEST_P(NipPanelSave, DatesTypedIntoTheEncounterAreStoredOrSaid)
{
    makeStructure({"Vitals"});
    makePanel();
    const long id = storedNip("70");
    ui::clearScript();  // the real message boxes
    struct Case {
        const char* road;   // into the date, typed (" | ": the window is active again after a box)
        const char* leave;  // "save" (the button), "click" (the description) then Save
        const char* said;   // what the first try is told, "" nothing
        const char* fix;    // typed after being told, then Save
        QDate stored;
    };
    const Case cases[] = {
        {"click0 t:10/19/2025", "save", "", "", QDate(2025, 10, 19)},
        {"click1 t:10/19/2025", "click", "", "", QDate(2025, 10, 19)},
        {"click2 t:4/2/25", "save", "", "", QDate(2025, 4, 2)},
        {"clickmid t:04/02/2025", "save", "", "", QDate(2025, 4, 2)},
        {"click1 t:5/2025", "save", "", "", QDate(2025, 3, 5)},
        {"click2 ctrla t:1/7/2026", "click", "", "", QDate(2026, 1, 7)},
        {"fromdescription t:11/2/2025", "save", "", "", QDate(2025, 11, 2)},
        {"fromprovider t:2024", "click", "", "", QDate(2024, 3, 14)},
        {"click0 t:2/31/2026", "save", "Invalid date format. Please re-enter.", "t:28", QDate(2026, 2, 28)},
        {"click0 t:13/ | t:45/ | t:2026", "click", "Invalid date format. Please re-enter.", "ctrla t:12/4/2025",
         QDate(2025, 12, 4)},
        {"click1 ctrla bs", "click", "Please enter a date for this encounter.", "t:6/30/2025", QDate(2025, 6, 30)},
        // Whole dates that are no date, typed on at once where a click put
        // the user: refused at the separator, the rest not taken.
        {"click1 ahead:10/45/+2026", "save", "Invalid date format. Please re-enter.", "t:4/2026",
         QDate(2026, 10, 4)},
        {"click1 ahead:13/5/+2026", "save", "Invalid date format. Please re-enter.", "t:5/13/2026",
         QDate(2026, 5, 13)},
        {"click2 ahead:13/+5/2026", "click", "Invalid date format. Please re-enter.", "t:5/13/2026",
         QDate(2026, 5, 13)},
    };
    const auto storedDate = [&] {
        return records::readDateTime(
                   p->cn->scalar("SELECT [EncounterDate] FROM Encounter WHERE [EncounterID]=?", {qlonglong(id)}))
            .date();
    };
    // The date the pane shows once it was left.
    const auto shownDate = [&] {
        const auto shown = records::parseDateText(panel->pvdateEncounter->txtWholeDate->text());
        return shown ? shown->date() : QDate();
    };
    const auto activate = [&] {
        // The window manager's part once a box has gone.
        panel->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    };
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.road) + " " + c.leave + " round " + std::to_string(round));
            p->exec("UPDATE Encounter SET [EncounterDate]=? WHERE [EncounterID]=?",
                    {QDateTime(QDate(2026, 3, 14), QTime(0, 0)), qlonglong(id)});
            ASSERT_TRUE(panel->LoadNipInfo(id, "P1"));
            panel->setAllowClosePanel(false);  // stays open after Save
            ASSERT_NO_FATAL_FAILURE(activate());
            axdate* date = panel->pvdateEncounter;
            EXPECT_EQ(date->txtWholeDate->text(), "3/14/2026");
            ModalAnswer boxes("OK", true);
            const auto save = [&] {
                if (QString(c.leave) == "click") {
                    QTest::mouseClick(panel->txtEncounterInfo, Qt::LeftButton);
                    ASSERT_NO_FATAL_FAILURE(activate());
                }
                QTest::mouseClick(panel->cmdNipButton[0], Qt::LeftButton);
                ASSERT_NO_FATAL_FAILURE(activate());
            };
            for (const QString& steps : QString(c.road).split(" | ")) {
                for (const QString& step : steps.split(' ')) {
                    if (step == "fromdescription") {
                        QTest::mouseClick(panel->txtEncounterInfo, Qt::LeftButton);
                        QTest::keyClick(panel->txtEncounterInfo, Qt::Key_Tab);
                        EXPECT_EQ(QApplication::focusWidget(), date->txtDate_0);
                    } else if (step == "fromprovider") {
                        QTest::mouseClick(panel->lblEncounterInfo[2], Qt::LeftButton);
                        ASSERT_TRUE(panel->pvcEncounterInfo->hasFocus());
                        QTest::keyClick(panel->pvcEncounterInfo, Qt::Key_Backtab, Qt::ShiftModifier);
                        EXPECT_EQ(QApplication::focusWidget(), date->txtDate_2);
                    } else if (step.startsWith("ahead:")) {
                        // Typed on at once: a box stops it where the "+" stands.
                        const QString keys = step.mid(6);
                        EXPECT_EQ(datetyping::typeKeysUntilABox(QString(keys).remove('+'),
                                                                [&] { return boxes.texts().size(); }),
                                  keys.section('+', 0, 0));
                    } else {
                        datetyping::dateRoad(date, step);
                    }
                }
                ASSERT_NO_FATAL_FAILURE(activate());
            }
            ASSERT_NO_FATAL_FAILURE(save());
            if (!*c.said) {
                EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(" | ").toStdString();
                EXPECT_EQ(storedDate(), c.stored);
                EXPECT_EQ(shownDate(), c.stored);
                EXPECT_FALSE(panel->dataChanged());
                continue;
            }
            ASSERT_FALSE(boxes.texts().isEmpty());
            EXPECT_EQ(boxes.texts(), QStringList(boxes.texts().size(), c.said))
                << boxes.texts().join(" | ").toStdString();
            EXPECT_EQ(storedDate(), QDate(2026, 3, 14));
            EXPECT_TRUE(panel->dataChanged());
            EXPECT_TRUE(date->isAncestorOf(QApplication::focusWidget()));
            const int told = boxes.texts().size();
            datetyping::dateRoad(date, c.fix);
            QTest::mouseClick(panel->cmdNipButton[0], Qt::LeftButton);
            ASSERT_NO_FATAL_FAILURE(activate());
            EXPECT_EQ(boxes.texts().size(), told) << boxes.texts().join(" | ").toStdString();
            EXPECT_EQ(storedDate(), c.stored);
            EXPECT_EQ(shownDate(), c.stored);
            EXPECT_FALSE(panel->dataChanged());
        }
    }
}

// A whole date pasted from the real clipboard with Ctrl+V into the
// encounter's date held as 3/14/2026, into the part a click on its digits put
// the user in: a date is the date Save stores (after Tab, or at once); one
// that is no date (a day beyond 31, a year alone) is refused in the real box
// and the held date stays, shown and stored. What is stored is read back.
// Twice in one session.
TEST_P(NipPanelSave, ADatePastedIntoTheEncounterIsStoredOrRefused)
{
    makeStructure({"Vitals"});
    makePanel();
    const long id = storedNip("70");
    ui::clearScript();  // the real message boxes
    struct Case {
        const char* click;
        const char* pasted;
        bool tab;  // Tab before Save
        QDate stored;
        bool refused;
    } const cases[] = {
        {"click0", "03/05/2025", true, QDate(2025, 3, 5), false},
        {"click1", "10/19/2025", false, QDate(2025, 10, 19), false},
        {"click2", "\t4-2-2025\r\n", true, QDate(2025, 4, 2), false},
        {"click0", "10/45/2025", false, QDate(2026, 3, 14), true},
        {"click1", "2025", true, QDate(2026, 3, 14), true},
    };
    const auto activate = [&] {
        // The window manager's part once a box has gone.
        panel->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    };
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.click) + " " + c.pasted + " round " + std::to_string(round));
            p->exec("UPDATE Encounter SET [EncounterDate]=? WHERE [EncounterID]=?",
                    {QDateTime(QDate(2026, 3, 14), QTime(0, 0)), qlonglong(id)});
            ASSERT_TRUE(panel->LoadNipInfo(id, "P1"));
            panel->setAllowClosePanel(false);  // stays open after Save
            ASSERT_NO_FATAL_FAILURE(activate());
            axdate* date = panel->pvdateEncounter;
            ModalAnswer boxes("OK", true);
            datetyping::dateRoad(date, c.click);
            QGuiApplication::clipboard()->setText(c.pasted);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
            ASSERT_NO_FATAL_FAILURE(activate());
            EXPECT_EQ(boxes.texts(), c.refused ? QStringList{axdate::kInvalidDate} : QStringList());
            if (c.tab)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::mouseClick(panel->cmdNipButton[0], Qt::LeftButton);
            ASSERT_NO_FATAL_FAILURE(activate());
            EXPECT_EQ(boxes.texts(), c.refused ? QStringList{axdate::kInvalidDate} : QStringList())
                << boxes.texts().join(" | ").toStdString();
            EXPECT_EQ(records::readDateTime(p->cn->scalar("SELECT [EncounterDate] FROM Encounter WHERE "
                                                          "[EncounterID]=?",
                                                          {qlonglong(id)}))
                          .date(),
                      c.stored);
            const auto shown = records::parseDateText(date->txtWholeDate->text());
            EXPECT_EQ(shown ? shown->date() : QDate(), c.stored);
            EXPECT_FALSE(panel->dataChanged());
        }
    }
}

// A date left half typed by the panel's ways out, Cancel and the close
// button, clicked: nothing is said of the date, the question about the
// changes comes, nothing is stored, and the NIP loaded next shows its own
// date, whole, and takes a date typed into it. Each way twice.
TEST_P(NipPanelSave, AHalfTypedDateLeftByCancelIsDroppedUnsaid)
{
    makeStructure({"Vitals"});
    makePanel();
    const long id = storedNip("70");
    ui::clearScript();  // the real message boxes
    const auto storedDate = [&] {
        return records::readDateTime(
                   p->cn->scalar("SELECT [EncounterDate] FROM Encounter WHERE [EncounterID]=?", {qlonglong(id)}))
            .date();
    };
    const auto activate = [&] {
        panel->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    };
    axdate* date = panel->pvdateEncounter;
    for (QPushButton* out : {panel->cmdNipButton[1], panel->cmdCloseNip, panel->cmdNipButton[1], panel->cmdCloseNip}) {
        SCOPED_TRACE(out->objectName().toStdString());
        p->exec("UPDATE Encounter SET [EncounterDate]=? WHERE [EncounterID]=?",
                {QDateTime(QDate(2026, 3, 14), QTime(0, 0)), qlonglong(id)});
        ASSERT_TRUE(panel->LoadNipInfo(id, "P1"));
        ASSERT_NO_FATAL_FAILURE(activate());
        QSignalSpy closed(panel.get(), &ucNIPPanel::CloseNipPanel);
        {
            ModalAnswer yes("Yes", true);
            ModalAnswer ok("OK", true);
            datetyping::dateRoad(date, "click0 t:2/31");
            QTest::mouseClick(out, Qt::LeftButton);
            ASSERT_NO_FATAL_FAILURE(activate());
            EXPECT_TRUE(ok.texts().isEmpty()) << ok.texts().join(" | ").toStdString();
            EXPECT_EQ(yes.texts(), QStringList{"Are you sure you want to cancel the changes made to this Nip?"});
        }
        EXPECT_EQ(closed.count(), 1);
        EXPECT_EQ(storedDate(), QDate(2026, 3, 14));

        ASSERT_TRUE(panel->LoadNipInfo(id, "P1"));
        ASSERT_NO_FATAL_FAILURE(activate());
        EXPECT_TRUE(date->txtWholeDate->isVisible());
        EXPECT_EQ(date->txtWholeDate->text(), "3/14/2026");
        ModalAnswer ok("OK", true);
        datetyping::dateRoad(date, "click1 t:5/2025");
        QTest::mouseClick(panel->cmdNipButton[0], Qt::LeftButton);
        ASSERT_NO_FATAL_FAILURE(activate());
        EXPECT_TRUE(ok.texts().isEmpty()) << ok.texts().join(" | ").toStdString();
        EXPECT_EQ(storedDate(), QDate(2025, 3, 5));
    }
}

// What is pasted into the panel's boxes keeps to what keys type there: the
// control characters of a pasted value (a spreadsheet cell's tab and line
// break, Esc, Del) never reach a box, and a text stops at the field's size.
// The Pulse, its notes (each 50), the encounter's description (255) and the
// editable Position list (50), each pasted by Ctrl+V, Shift+Insert, the
// box's own menu or a drop; what Save stores is read back. Twice in one
// session, each box taking another way the second time.
TEST_P(NipPanelSave, PastedValuesKeepToWhatKeysType)
{
    using pasteroad::Way;
    makeStructure({"Vitals"});
    makePanel();
    const long id = storedNip("70");
    const QString vt = panel->nip()->TableName(g("Vitals"));
    const QString controls = QString::fromUtf8("\t\r\n\x1b\x7f\u0085");
    const Way ways[] = {Way::CtrlV, Way::Menu, Way::ShiftInsert, Way::Drop};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(panel->LoadNipInfo(id, "P1"));
        panel->setAllowClosePanel(false);  // stays open after Save
        panel->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
        ui::setScriptedAnswers({});
        ui::clearTranscript();
        const QString notes = QString("uneven ").repeated(3000);
        const QString description = QString("Ward round" + controls).repeated(100);
        struct Paste {
            QLineEdit* box;
            QString text;
            QString kept;
        } const pastes[] = {
            {text("Vitals", "Pulse"), "7" + controls + QString::number(2 + round) + controls,
             "7" + QString::number(2 + round)},
            {text("Vitals", "Pulse_Comments"), notes, notes.left(50)},
            {panel->txtEncounterInfo, description, QString("Ward round").repeated(26).left(255)},
            {combo("Position")->lineEdit(), controls + "Lying" + controls, "Lying"},
        };
        for (int i = 0; i < 4; ++i) {
            const Way way = ways[(i + round) % 4];
            SCOPED_TRACE(pastes[i].box->objectName().toStdString() + " by " + pasteroad::nameOf(way));
            pastes[i].box->clear();
            ASSERT_TRUE(pasteroad::paste(pastes[i].box, pastes[i].text, way));
            EXPECT_EQ(pastes[i].box->text(), pastes[i].kept);
        }
        QTest::mouseClick(panel->cmdNipButton[0], Qt::LeftButton);
        EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
        EXPECT_EQ(p->cell(vt, "Pulse", id), pastes[0].kept);
        EXPECT_EQ(p->cell(vt, "Pulse_Comments", id), pastes[1].kept);
        EXPECT_EQ(p->cn->scalar("SELECT [Description] FROM Encounter WHERE [EncounterID]=?", {qlonglong(id)})
                      .toString(),
                  pastes[2].kept);
        EXPECT_EQ(p->cell(vt, "Position", id), "Lying");
    }
}

// A value pasted into a cell of a grid whose content the user edits keeps to
// what keys type there: a cell's editor (a click on it, F2) takes a
// spreadsheet cell's tab and line break, Esc and Del from no way of pasting
// (Ctrl+V, Shift+Insert, the box's own menu, a drop); Enter keeps what it
// shows, and Save stores it. Twice in one session, each cell taking another
// way the second time.
TEST_P(NipPanelSave, AValuePastedIntoAGridCellIsTyped)
{
    using pasteroad::Way;
    makeStructure();
    p->encounter(70, "P1", "2026-11-02T09:00:00");
    makePanel();
    const QString pt = panel->nip()->TableName(g("Problem List"));
    p->exec("INSERT INTO " + pt + "([EncounterID],[Problems]) VALUES(70,'Back|Knee')");
    const QString controls = QString::fromUtf8("\t\r\n\x1b\x7f\u0085");
    const Way ways[] = {Way::CtrlV, Way::Menu, Way::ShiftInsert, Way::Drop};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_NO_FATAL_FAILURE(loadForEditing(70));
        panel->atNips->setCurrentIndex(g("Problem List") - 1);
        ui::setScriptedAnswers({});
        auto* grid = qobject_cast<QTableView*>(control("Problem List", "Problems"));
        ASSERT_TRUE(grid);
        NipListModel* rs = rows("Problem List", "Problems");
        const QString kept[] = {"Neck pain " + QString::number(round), "Hip " + QString::number(round)};
        for (int row = 0; row < 2; ++row) {
            const Way way = ways[row + 2 * round];
            SCOPED_TRACE(std::string("row ") + std::to_string(row) + " by " + pasteroad::nameOf(way));
            const QModelIndex cell = rs->index(row, rs->column("Problems"));
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
            QTest::keyClick(grid, Qt::Key_F2);
            auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            ASSERT_TRUE(editor);
            ASSERT_TRUE(grid->isAncestorOf(editor));
            editor->clear();
            const QString words = kept[row];
            ASSERT_TRUE(pasteroad::paste(editor, controls + words.left(4) + controls + words.mid(4) + controls, way));
            EXPECT_EQ(editor->text(), kept[row]);
            QTest::keyClick(editor, Qt::Key_Return);
            // The view takes the editor's text once the key's events have run.
            (void)QTest::qWaitFor([&] { return !grid->isAncestorOf(QApplication::focusWidget()) ||
                                               QApplication::focusWidget() == grid; });
            EXPECT_EQ(rs->value(row, "Problems").toString(), kept[row]);
        }
        QTest::mouseClick(panel->cmdNipButton[0], Qt::LeftButton);
        EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
        EXPECT_EQ(p->cell(pt, "Problems", 70), kept[0] + "|" + kept[1]);
    }
}

// A value with "|" typed into a cell of a grid whose content the user edits
// (a click on the cell, F2, the keys) is refused at its commit, by Return, by
// a click on another cell or by a click on Save: the cell keeps what it had,
// and the one box that says so comes up once the cell's editor has closed
// and the click is over, answered by a click or by Esc. The click on Save is
// a user's: its button comes up a moment after it went down (while a box
// shown at the press would be up); Save then stores what the grid shows. A
// value typed next is taken. Twice in one session.
TEST_P(NipPanelSave, AValueRefusedInAGridCellIsToldOnceItsEditorHasClosed)
{
    makeStructure({"Problem List"});
    p->encounter(70, "P1", "2026-11-02T09:00:00");
    makePanel();
    const QString pt = panel->nip()->TableName(g("Problem List"));
    p->exec("INSERT INTO " + pt + "([EncounterID],[Problems]) VALUES(70,'Back|Knee')");
    const QString refusal = "A value cannot contain the character |.";
    const QtWarnings warnings;
    enum Commit { Return, ClickOnAnotherCell, ClickOnSave };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_NO_FATAL_FAILURE(loadForEditing(70));
        // The real boxes.
        ui::clearScript();
        auto* grid = qobject_cast<QTableView*>(control("Problem List", "Problems"));
        ASSERT_TRUE(grid);
        NipListModel* rs = rows("Problem List", "Problems");
        const int problems = rs->column("Problems");
        QPushButton* save = panel->cmdNipButton[0];
        const auto typeInto = [&](int row, const QString& keys) -> QPointer<QLineEdit> {
            // (The window system gives the panel back its keyboard once a box has gone.)
            panel->activateWindow();
            if (!QTest::qWaitForWindowActive(panel.get()))
                return nullptr;
            const auto editing = [&] {
                auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget());
                return e && grid->isAncestorOf(e) ? e : nullptr;
            };
            // A click on the cell of the current row opens its editor once
            // no double click came; on another row it chooses the row, and F2 opens it.
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(rs->index(row, problems)).center());
            if (!QTest::qWaitFor(editing, QApplication::doubleClickInterval() + 200))
                QTest::keyClick(grid, Qt::Key_F2);
            QLineEdit* editor = editing();
            if (!editor)
                return nullptr;
            editor->selectAll();
            QTest::keyClicks(editor, keys);
            return editor;
        };
        // The view deletes its editor once it has closed it.
        const auto commit = [&](const QPointer<QLineEdit>& editor) {
            QTest::keyClick(editor.data(), Qt::Key_Return);
            (void)QTest::qWaitFor([&] { return !editor || !editor->isVisible(); });
        };
        const QString hip = "Hip " + QString::number(round);
        const struct {
            const char* what;
            int row;
            Commit commit;
            bool escape;
        } ways[] = {
            {"Return, a click on OK", round, Return, false},
            {"a click on another cell, Esc", 1 - round, ClickOnAnotherCell, true},
            {"a click on Save, a click on OK", 0, ClickOnSave, false},
        };
        for (const auto& way : ways) {
            SCOPED_TRACE(way.what);
            if (way.commit == ClickOnSave) {
                // Something for Save to store: the other row's value.
                const QPointer<QLineEdit> other = typeInto(1, hip);
                ASSERT_TRUE(other);
                commit(other);
                ASSERT_EQ(rs->value(1, "Problems").toString(), hip);
            }
            const QString before = rs->value(way.row, "Problems").toString();
            const QPointer<QLineEdit> editor = typeInto(way.row, "Neck|pain");
            ASSERT_TRUE(editor);
            ModalSteps steps;
            bool stayed = false, released = false;
            const QPoint onSave = save->mapTo(panel.get(), save->rect().center());
            // The button of the click on Save comes up now if it has not yet:
            // a box up meanwhile keeps it from the panel, as the window system does.
            const auto release = [&] {
                if (way.commit != ClickOnSave || std::exchange(released, true))
                    return;
                QTest::mouseRelease(panel->windowHandle(), Qt::LeftButton, {}, onSave);
            };
            if (way.escape)
                steps.thenEscape(&stayed);
            else
                steps.then([&](QWidget* box) {
                    release();
                    EXPECT_TRUE(ModalSteps::click(box, "OK"));
                });
            if (way.commit == Return)
                QTest::keyClick(editor, Qt::Key_Return);
            else if (way.commit == ClickOnAnotherCell)
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                                  grid->visualRect(rs->index(1 - way.row, problems)).center());
            else
                QTest::mousePress(panel->windowHandle(), Qt::LeftButton, {}, onSave);
            release();
            EXPECT_TRUE(QTest::qWaitFor([&] { return steps.pending() == 0 && !QApplication::activeModalWidget(); }));
            QTest::qWait(100);
            EXPECT_FALSE(editor && editor->isVisible());
            EXPECT_FALSE(stayed);
            ASSERT_EQ(steps.boxes.size(), 1) << steps.boxes.join('\n').toStdString();
            EXPECT_TRUE(steps.boxes[0].endsWith(refusal)) << steps.boxes[0].toStdString();
            EXPECT_EQ(steps.extra, QStringList());
            EXPECT_EQ(rs->value(way.row, "Problems").toString(), before);
            EXPECT_EQ(grid->model()->index(way.row, problems).data().toString(), before);
            if (way.commit == ClickOnSave) {
                // The click was made: Save stored what the grid shows, and its button is up.
                EXPECT_FALSE(save->isDown());
                EXPECT_EQ(p->cell(pt, "Problems", 70), before + "|" + hip);
            }
        }
        EXPECT_EQ(ui::transcript().size(), 3) << ui::transcript().join("\n").toStdString();
        const QString neck = "Neck " + QString::number(round);
        const QPointer<QLineEdit> editor = typeInto(0, neck);
        ASSERT_TRUE(editor);
        commit(editor);
        EXPECT_EQ(rs->value(0, "Problems").toString(), neck);
        QTest::mouseClick(save, Qt::LeftButton);
        EXPECT_EQ(ui::transcript().size(), 3) << ui::transcript().join("\n").toStdString();
        EXPECT_EQ(p->cell(pt, "Problems", 70), neck + "|" + hip);
    }
    EXPECT_EQ(QtWarnings::aboutEditors(), QStringList());
}

// The Add button of a list the user edits asks in the real input box, once
// for the value and once for its comment; what is pasted there keeps to what
// keys type: a spreadsheet cell's tab and line break, Esc and Del never become
// part of a list value, by any way of pasting (Ctrl+V, Shift+Insert, the box's
// own menu, a drop). Save stores what the grid shows. Twice in one session,
// each box taking another way the second time.
TEST_P(NipPanelSave, AValuePastedIntoTheAddBoxIsTyped)
{
    using pasteroad::Way;
    makeStructure({"Problem List"});
    p->encounter(70, "P1", "2026-11-02T09:00:00");
    makePanel();
    const QString pt = panel->nip()->TableName(g("Problem List"));
    const QString controls = QString::fromUtf8("\t\r\n\x1b\x7f\u0085");
    const Way ways[] = {Way::CtrlV, Way::Menu, Way::ShiftInsert, Way::Drop};
    QStringList problems, comments;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_NO_FATAL_FAILURE(loadForEditing(70));
        ui::clearScript();
        const int pg = g("Problem List");
        const QList<QPointer<QWidget>> buttons = panel->nip()->FieldButtons(pg, f(pg, "Problems"));
        ASSERT_EQ(buttons.size(), 2);
        auto* add = qobject_cast<QPushButton*>(buttons[0].data());
        ASSERT_TRUE(add && add->text() == "Add");
        const QString typed[] = {"Knee pain " + QString::number(round), "since May " + QString::number(round)};
        QStringList prompts;
        ModalSteps steps;
        for (int box = 0; box < 2; ++box)
            steps.then([&, box](QWidget* window) {
                const Way way = ways[(box + 2 * round) % 4];
                SCOPED_TRACE(std::string("box ") + std::to_string(box) + " by " + pasteroad::nameOf(way));
                auto* label = window->findChild<QLabel*>();
                auto* edit = window->findChild<QLineEdit*>();
                ASSERT_TRUE(label && edit);
                prompts << label->text();
                const QString& words = typed[box];
                ASSERT_TRUE(
                    pasteroad::paste(edit, controls + words.left(5) + controls + words.mid(5) + controls, way));
                EXPECT_EQ(edit->text(), words);
                EXPECT_TRUE(ModalSteps::click(window, "OK"));
            });
        QTest::mouseClick(add, Qt::LeftButton);
        EXPECT_EQ(steps.pending(), 0);
        EXPECT_TRUE(steps.extra.isEmpty()) << steps.extra.join(", ").toStdString();
        EXPECT_EQ(prompts, QStringList({"Please enter the content for Problems:", "Please enter the content for Comments:"}));
        problems << typed[0];
        comments << typed[1];
        NipListModel* rs = rows("Problem List", "Problems");
        EXPECT_EQ(column(rs, "Problems"), problems);
        EXPECT_EQ(column(rs, "Problems_Comments"), comments);
        QTest::mouseClick(panel->cmdNipButton[0], Qt::LeftButton);
        EXPECT_EQ(ui::transcript().filter(QRegularExpression("^MsgBox")), QStringList())
            << ui::transcript().join("\n").toStdString();
        EXPECT_EQ(p->cell(pt, "Problems", 70), problems.join('|'));
        EXPECT_EQ(p->cell(pt, "Problems_Comments", 70), comments.join('|'));
    }
}

TEST_P(NipPanelSave, FailuresKeepTheWorkAndTheMark)
{
    makeStructure({"Vitals"});
    makePanel();
    // An encounter the class refuses (no patient): its box, nothing written.
    ASSERT_TRUE(panel->CreateNip(""));
    chooseProvider(901);
    text("Vitals", "Pulse")->setText("50");
    QSignalSpy created(panel.get(), &ucNIPPanel::CreatedNip);
    QSignalSpy closed(panel.get(), &ucNIPPanel::CloseNipPanel);
    ui::clearTranscript();
    panel->vClickNipButton(0);
    EXPECT_TRUE(ui::transcript().join("\n").contains("Unable to save this encounter"));
    EXPECT_TRUE(panel->dataChanged());
    EXPECT_EQ(created.count() + closed.count(), 0);

    // Values that cannot be written: the encounter row stays with its number for the next Save.
    const QString table = panel->nip()->TableName(1);
    ASSERT_TRUE(p->cn->dropColumn(table, "Pulse_Comments"));
    ui::setScriptedAnswers({});
    ASSERT_TRUE(panel->CreateNip("P2"));
    chooseProvider(901);
    text("Vitals", "Pulse")->setText("51");
    text("Vitals", "Pulse_Comments")->setText("lost?");
    ui::clearTranscript();
    panel->vClickNipButton(0);
    EXPECT_TRUE(ui::transcript().join("\n").contains("Unable to save this Nip.  Your changes are still in the panel."));
    EXPECT_TRUE(panel->dataChanged());
    EXPECT_TRUE(panel->isNewNip());
    EXPECT_EQ(created.count() + closed.count(), 0);
    EXPECT_EQ(text("Vitals", "Pulse_Comments")->text(), "lost?");
    const long id = panel->encounter()->EncounterID();
    EXPECT_GT(id, 0);
    ASSERT_TRUE(p->cn->addColumn(table, {"Pulse_Comments", "dbText", 50, 0}));
    panel->vClickNipButton(0);
    EXPECT_EQ(p->cn->scalar("SELECT COUNT(*) FROM Encounter WHERE [PatientID]='P2'").toInt(), 1);
    EXPECT_EQ(created.count(), 1);
}

// A Save the server refuses, clicked twice as a user clicks it: a wait for
// another session that holds the NIP's table or its encounter (on a server),
// and a database an upgrade archived under the session (either backend).
// Each click says the refusal once, as what it was (the busy server in the
// words of a document's save; the archive with the practice's database now),
// never "Unable to save" alone; the value typed stays in the panel, marked
// changed, and nothing is written.
TEST_P(NipPanelSave, ASaveTheServerRefusesSaysItsReasonOnce)
{
    makeStructure({"Vitals"});
    makePanel();
    const long id = storedNip("70");
    ASSERT_GT(id, 0);
    const QString vt = panel->nip()->TableName(g("Vitals"));
    const auto said = [] { return ui::transcript().join("\n").toStdString(); };
    const struct {
        const char* what;
        QString held;      // the table another session holds; none for the archive
        bool description;  // the encounter's description changed too
        QString box;
    } cases[] = {
        {"the values' table held", vt, false, "The database server is busy (55P03"},
        {"the encounter held", "Encounter", true, "The database server is busy (55P03"},
        {"archived", "", false, ", this NIP cannot be changed or saved: an upgrade has archived the database you are "
                                "working in."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.held.isEmpty() && GetParam() != Kind::PostgreSQL)
            continue;
        ASSERT_NO_FATAL_FAILURE(loadForEditing(id));
        QLineEdit* pulse = text("Vitals", "Pulse");
        QTest::mouseClick(pulse, Qt::LeftButton);
        QTest::keyClick(pulse, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(pulse, "88");
        if (c.description) {
            QTest::mouseClick(panel->txtEncounterInfo, Qt::LeftButton);
            QTest::keyClicks(panel->txtEncounterInfo, " again");
        }
        // Held, or archived, once the NIP is shown.
        std::unique_ptr<testinst::TableHold> hold;
        if (!c.held.isEmpty()) {
            hold = std::make_unique<testinst::TableHold>(*p->inst, p->cn.get());
            ASSERT_TRUE(hold->hold(c.held));
        } else {
            p->exec("INSERT INTO ProgUtils([Key],[Value]) VALUES('ARCHIVED_FOR','scrivmain_next')");
        }
        for (int click = 1; click <= 2; ++click) {
            SCOPED_TRACE(click);
            ui::clearTranscript();
            QTest::mouseClick(panel->cmdNipButton[0], Qt::LeftButton);
            ASSERT_EQ(ui::transcript().size(), 1) << said();
            const QString box = ui::transcript().first();
            EXPECT_TRUE(box.contains(c.box)) << said();
            if (c.held.isEmpty())
                EXPECT_TRUE(box.contains("log on again to the practice's database (now scrivmain_next)")) << said();
            else
                EXPECT_TRUE(box.contains("the NIP could not be saved; nothing was written")) << said();
            EXPECT_TRUE(box.contains("Your changes are still in the panel")) << said();
            EXPECT_FALSE(box.contains("Unable to save")) << said();
            EXPECT_EQ(pulse->text(), "88");
            EXPECT_TRUE(panel->dataChanged());
        }
        if (hold)
            ASSERT_TRUE(hold->release());
        else
            p->exec("DELETE FROM ProgUtils WHERE [Key]='ARCHIVED_FOR'");
        EXPECT_EQ(p->cell(vt, "Pulse", id), "70");
    }
}

TEST_P(NipPanelSave, AFailedLoadShowsNoNip)
{
    makeStructure({"Vitals"});
    makePanel();
    const long id = storedNip("70");
    ASSERT_TRUE(panel->LoadNipInfo(id, "P1"));
    EXPECT_EQ(text("Vitals", "Pulse")->text(), "70");
    EXPECT_FALSE(panel->LoadNipInfo(id + 1000, "P1"));
    EXPECT_TRUE(p->logHas("Error in ucNipPanel.LoadNipInfo_Internal: "));
    EXPECT_EQ(text("Vitals", "Pulse")->text(), "");
    EXPECT_FALSE(panel->cmdNipButton[0]->isEnabled());
    EXPECT_FALSE(panel->SaveNipInfo());
    EXPECT_EQ(p->cell(panel->nip()->TableName(1), "Pulse", id), "70");
}

TEST_P(NipPanelSave, PropertiesAndButtonsFollowTheHost)
{
    makeStructure({"Vitals"});
    makePanel();
    PropertyBag bag;
    panel->WriteProperties(bag);
    EXPECT_TRUE(bag.keys().isEmpty());
    panel->setAllowClosePanel(false);
    panel->WriteProperties(bag);
    EXPECT_EQ(bag.ReadProperty("AllowClosePanel"), "False");
    EXPECT_TRUE(panel->propertiesChanged());
    EXPECT_FALSE(panel->cmdNipButton[1]->isVisible());
    EXPECT_FALSE(panel->cmdCloseNip->isVisible());
    ucNIPPanel other;
    other.ReadProperties(bag);
    EXPECT_FALSE(other.AllowClosePanel());
    EXPECT_FALSE(other.CustomizeOnly());

    // Design mode: the buttons do nothing.
    panel->setAllowClosePanel(true);
    ASSERT_TRUE(panel->CreateNip("P1"));
    QSignalSpy closed(panel.get(), &ucNIPPanel::CloseNipPanel);
    panel->setUserMode(false);
    panel->cmdNipButton[1]->click();
    EXPECT_EQ(closed.count(), 0);
    panel->setUserMode(true);
    panel->cmdCloseNip->click();
    EXPECT_EQ(closed.count(), 1);
    // A label click gives the focus to its field; the encounter labels to theirs.
    panel->activateWindow();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(panel->lblEncounterInfo[2], &press);
    EXPECT_EQ(panel->activePane(), "paneEncounter");
    QCoreApplication::sendEvent(panel->lblNip[0], &press);
    EXPECT_EQ(panel->activePane(), "paneContent");
}

TEST_P(NipPanelSave, OnlyAdminsMayCustomize)
{
    auto other = std::make_unique<Practice>(GetParam(), false);
    ASSERT_TRUE(other->ok());
    panel = std::make_unique<ucNIPPanel>();
    panel->Initialize(other->cn.get());
    EXPECT_FALSE(panel->cmdNipButton[2]->isEnabled());
    ui::clearTranscript();
    panel->CustomizeNip();
    EXPECT_TRUE(ui::transcript().join("\n").contains("Only members of the Admins group can customize the NIP."));
    EXPECT_EQ(panel->panelMode(), ucNIPPanel::Normal);
}

INSTANTIATE_TEST_SUITE_P(SQLite, NipPanelSheet, ::testing::Values(Kind::SQLite),
                         [](const auto& info) { return dbtest::kindName(info.param); });
INSTANTIATE_TEST_SUITE_P(Backends, NipPanelSave, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return dbtest::kindName(info.param); });

// Drag and drop ---------------------------------------------------------------------

TEST_P(NipPanelSheet, RowsMoveAndCopyBetweenEditContentGrids)
{
    makeStructure({"Vitals", "Problem List", "Plans"});
    makePanel();
    ASSERT_TRUE(panel->CreateNip("P1"));
    const auto gridOf = [&](const QString& group, const QString& name) {
        const int gi = g(group);
        return static_cast<int>(panel->nip()->ControlIndex(gi, f(gi, name)));
    };
    const int problems = gridOf("Problem List", "Problems"), plan = gridOf("Plans", "Plan"),
              notes = gridOf("Plans", "Notes"), rhythm = gridOf("Vitals", "Rhythm");
    NipListModel* src = panel->listRecordset(problems);
    for (const char* v : {"Back", "Knee"}) {
        const int r = src->addRow();
        src->setValue(r, "Index", r + 1);
        src->setValue(r, "Problems", v);
        src->setValue(r, "Problems_Comments", QString(v) + " note");
    }
    QTableView* srcGrid = panel->gridNip[problems];
    const auto dropOn = [&](int target, const QMimeData* data, Qt::KeyboardModifiers mods) {
        QTableView* grid = panel->gridNip[target];
        // Rows are dropped on a grid the user sees.
        int gi, fi, b;
        panel->vParseTag(grid->property("Tag").toString(), gi, fi, b, -1);
        panel->atNips->setCurrentIndex(gi - 1);
        QDropEvent e(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, mods);
        panel->gridDragEvent(target, &e);
        return e.isAccepted() ? e.dropAction() : Qt::IgnoreAction;
    };

    // Move: appended to the target with value and comment, removed from the source.
    srcGrid->setCurrentIndex(src->index(0, 1));
    std::unique_ptr<QMimeData> data(panel->vDragStart(problems));
    ASSERT_TRUE(data);
    EXPECT_EQ(QString::fromUtf8(data->data(ucNIPPanel::kRowMimeType)), QString("%1||1||Back||Back note").arg(problems));
    EXPECT_EQ(dropOn(plan, data.get(), Qt::NoModifier), Qt::MoveAction);
    panel->vDragCompleted(problems, Qt::MoveAction);
    NipListModel* dst = panel->listRecordset(plan);
    ASSERT_EQ(dst->rowCount(), 1);
    EXPECT_EQ(dst->value(0, "Plan").toString(), "Back");
    EXPECT_EQ(dst->value(0, "Plan_Comments").toString(), "Back note");
    EXPECT_EQ(column(src, "Problems"), QStringList({"Knee"}));
    EXPECT_TRUE(panel->dataChanged());

    // Copy with Shift: the source keeps its row; a grid without a partner takes the value only.
    srcGrid->setCurrentIndex(src->index(0, 1));
    data.reset(panel->vDragStart(problems));
    EXPECT_EQ(dropOn(notes, data.get(), Qt::ShiftModifier), Qt::CopyAction);
    panel->vDragCompleted(problems, Qt::CopyAction);
    EXPECT_EQ(column(panel->listRecordset(notes), "Notes"), QStringList({"Knee"}));
    EXPECT_EQ(column(src, "Problems"), QStringList({"Knee"}));

    // The private type from another panel or window names a grid of that one: refused.
    for (const QByteArray& panelId : {QByteArray(), QUuid::createUuid().toByteArray()}) {
        QMimeData other;
        other.setData(ucNIPPanel::kRowMimeType, data->data(ucNIPPanel::kRowMimeType));
        if (!panelId.isEmpty())
            other.setData(ucNIPPanel::kPanelMimeType, panelId);
        EXPECT_EQ(dropOn(plan, &other, Qt::NoModifier), Qt::IgnoreAction);
        EXPECT_EQ(dst->rowCount(), 1);
    }

    // Refused: its own grid, the headers, foreign text, choice grids.
    EXPECT_EQ(dropOn(problems, data.get(), Qt::NoModifier), Qt::IgnoreAction);
    EXPECT_EQ(src->rowCount(), 1);
    EXPECT_EQ(panel->vDragOver(plan, data.get(), QPoint(5, 1), false), Qt::IgnoreAction);
    EXPECT_EQ(panel->vDragOver(plan, data.get(), QPoint(5, panel->gridNip[plan]->horizontalHeader()->height() + 2),
                               true),
              Qt::CopyAction);
    QMimeData foreign;
    foreign.setText(QString("%1||1||Fake||x").arg(problems));
    EXPECT_EQ(dropOn(plan, &foreign, Qt::NoModifier), Qt::IgnoreAction);
    EXPECT_EQ(dst->rowCount(), 1);
    EXPECT_EQ(dropOn(rhythm, data.get(), Qt::NoModifier), Qt::IgnoreAction);
    panel->gridNip[rhythm]->setCurrentIndex(panel->listRecordset(rhythm)->index(0, 2));
    EXPECT_EQ(panel->vDragStart(rhythm), nullptr);
}

// The host program's NIP page -------------------------------------------------------

// A Read-only account logged on to the host's NIP page is held to its
// permissions as in the main program: the road of a user (the log-on button,
// the patient number typed, New NIP, a value typed, Save) ends in the
// refusal's one box, and nothing is stored, neither the encounter nor the value.
class NipHostRights : public ::testing::TestWithParam<Kind> {};

TEST_P(NipHostRights, AReadOnlyAccountSavesNothing)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    Practice p(GetParam(), false);
    ASSERT_TRUE(p.ok());
    p.execAdmin("INSERT INTO Provider([ProviderID],[ProviderType],[Scope],[FirstName],[LastName],[Password]) "
                "VALUES(901,'DR',1,'Ann','Baker','x')");
    {
        cNIP n;
        n.LoadStructure(p.adminCn.get());
        ASSERT_TRUE(n.CreateGroup("Vitals"));
        cNIP m;
        m.LoadStructure(p.adminCn.get());
        int f = 0;
        ASSERT_TRUE(m.CreateField(m.GroupCount(), f, "Pulse", "Pulse", 10, "TEXT", 0, {}, "") && m.SaveStructure());
    }
    const QString values = [&] {
        cNIP n;
        n.LoadStructure(p.adminCn.get());
        return n.TableName(n.GroupCount());
    }();
    const QString user = p.inst->userName();
    p.execAdmin("INSERT INTO UserDB([Key],[Value]) VALUES(?,?)",
                {platform::db::changeRightsKey(user), QString::number(platform::db::RightToRead)});
    if (GetParam() == Kind::PostgreSQL) {
        auto store = platform::db::AccountStore::forConnection(*p.adminCn);
        ASSERT_TRUE(store && store->setChangeRights(user, platform::db::RightToRead));
    }
    const auto encounters = [&] {
        return p.adminCn->scalar("SELECT COUNT(*) FROM Encounter WHERE [PatientID]='P1'").toInt() +
               p.adminCn->scalar("SELECT COUNT(*) FROM " + values).toInt();
    };
    frmCtlHost host;
    host.show();
    QTest::mouseClick(host.cmdNipPage, Qt::LeftButton);
    frmNipHost& h = *host.nipPage;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&h));
    ui::setScriptedAnswers({user, p.inst->password()});
    QTest::mouseClick(h.cmdLogOn, Qt::LeftButton);
    ASSERT_TRUE(h.cmdNewNip->isEnabled()) << ui::transcript().join("\n").toStdString();
    QTest::mouseClick(h.txtPatient, Qt::LeftButton);
    QTest::keyClicks(h.txtPatient, "P1");
    QTest::mouseClick(h.cmdNewNip, Qt::LeftButton);
    ucNIPPanel* panel = h.ucNIPPanel1;
    ASSERT_TRUE(panel->isVisible());
    panel->pvcEncounterInfo->setCurrentIndex(panel->pvcEncounterInfo->findData(qlonglong(901)));
    auto* pulse = qobject_cast<QLineEdit*>(panel->nip()->FieldControl(panel->nip()->GroupCount(), 1));
    ASSERT_NE(pulse, nullptr);
    QTest::mouseClick(pulse, Qt::LeftButton);
    QTest::keyClicks(pulse, "77");
    ui::clearTranscript();
    QTest::mouseClick(panel->cmdNipButton[0], Qt::LeftButton);
    const QString said = ui::transcript().join("\n");
    EXPECT_TRUE(said.contains(platform::db::changeRefusalText(platform::db::RightToWrite))) << said.toStdString();
    EXPECT_EQ(ui::transcript().size(), 1) << said.toStdString();
    EXPECT_EQ(encounters(), 0);
    EXPECT_EQ(h.lstNips->count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, NipHostRights, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return dbtest::kindName(info.param); });

TEST(NipHostPage, LogsOnAndCreatesListsAndOpensNips)
{
    Practice p(Kind::SQLite, true);
    ASSERT_TRUE(p.ok());
    p.exec("INSERT INTO Provider([ProviderID],[ProviderType],[Scope],[FirstName],[LastName],[Password]) "
           "VALUES(901,'DR',1,'Ann','Baker','x')");
    {
        cNIP n;
        n.LoadStructure(p.cn.get());
        ASSERT_TRUE(n.CreateGroup("Vitals"));
        cNIP m;
        m.LoadStructure(p.cn.get());
        int f = 0;
        ASSERT_TRUE(m.CreateField(1, f, "Pulse", "Pulse", 10, "TEXT", 0, {}, "") && m.SaveStructure());
    }
    frmCtlHost host;
    host.cmdNipPage->click();
    frmNipHost& h = *host.nipPage;
    ASSERT_TRUE(h.isVisible());
    ui::setScriptedAnswers({"drtest", "wrong"});
    EXPECT_FALSE(h.logOn());
    EXPECT_FALSE(h.cmdNewNip->isEnabled());
    ui::setScriptedAnswers({p.inst->userName(), "Test-pass-1"});
    ASSERT_TRUE(h.logOn()) << ui::transcript().join("\n").toStdString();
    // The password is asked masked: it never reaches the transcript.
    EXPECT_FALSE(ui::transcript().join("\n").contains("Test-pass-1"));
    EXPECT_TRUE(ui::transcript().join("\n").contains("<hidden>"));
    ASSERT_TRUE(h.cmdNewNip->isEnabled());
    h.txtPatient->setText("P1");
    h.cmdNewNip->click();
    ucNIPPanel* panel = h.ucNIPPanel1;
    ASSERT_TRUE(panel->isVisible());
    panel->pvcEncounterInfo->setCurrentIndex(panel->pvcEncounterInfo->findData(qlonglong(901)));
    panel->txtEncounterInfo->setText("First");
    qobject_cast<QLineEdit*>(panel->nip()->FieldControl(1, 1))->setText("77");
    panel->cmdNipButton[0]->click();
    EXPECT_FALSE(panel->isVisible());
    ASSERT_EQ(h.lstNips->count(), 1);
    EXPECT_TRUE(h.lstNips->item(0)->text().endsWith("First"));
    QStringList events;
    for (int i = 0; i < h.lstNipEvents->count(); ++i)
        events << h.lstNipEvents->item(i)->text();
    EXPECT_TRUE(events.filter(QRegularExpression("^CreatedNip \\d+$")).size() == 1) << events.join("|").toStdString();
    EXPECT_EQ(events.last(), "CloseNipPanel");
    h.openNip(0);
    ASSERT_TRUE(panel->isVisible());
    // The page with its panel open, as laid out; the panel's title band carries its close button.
    expectGeometrySound(&h, {"lblMainTitle", "txtWholeDate"});
    EXPECT_EQ(qobject_cast<QLineEdit*>(panel->nip()->FieldControl(1, 1))->text(), "77");
    h.chkAllowClose->setChecked(false);
    EXPECT_FALSE(panel->AllowClosePanel());
    EXPECT_FALSE(panel->cmdCloseNip->isVisible());
    // "Customize only" shows the panel in customize mode at once.
    h.chkCustomizeOnly->setChecked(true);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->panelMode(), ucNIPPanel::Customize);
    EXPECT_FALSE(panel->cmdNipButton[0]->isVisible());
}
