// The patients tab: the tree's vocabulary, the search, the expansion, the
// selection, the context menu and the deletes, on both backends.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QComboBox>
#include <QApplication>
#include <QClipboard>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "Connection.h"
#include "InstallationBuilder.h"
#include "StartupTestEnv.h"
#include "startup/modExtra1.h"
#include "EditorTestEnv.h"
#include "PatientsTabTestEnv.h"
#include "Globals.h"
#include "RealInput.h"
#include "TypedText.h"
#include "mainModule_text.h"
#include "modLogs.h"
#include "delivery/DeliveryCompanion.h"
#include "delivery/frmBatchPrint.h"
#include "patients/BandedScrollBarStyle.h"
#include "patients/DeleteCommands.h"
#include "patients/PatientSearch.h"
#include "patients/PatientSubtree.h"
#include "patients/PatientsSide.h"
#include "patients/PatientsTab.h"
#include "patients/PatientsTree.h"
#include "patients/TreeMenu.h"
#include "startup/mainModule_lookups.h"
#include "ui.h"

using etest::EditorEnv;
using patientstest::PatientsTabTest;

namespace {

TEST_P(PatientsTabTest, AddNodeFollowsItsRules)
{
    PatientsTree* t = w->patientsTree();
    tab->model()->clear();
    // A lone message gives way to the first real node.
    EXPECT_TRUE(w->AddNodeToTreeView(w->CreateInfoTreeviewStruc(-1, "No patients on file where x", "")));
    EXPECT_TRUE(w->AddNodeToTreeView(w->CreatePatientTreeviewStruc("7", "Lee, Ann", "A7")));
    EXPECT_EQ(rootTexts(), QStringList{"Lee, Ann"});
    EXPECT_TRUE(tab->nodeByKey("PatientID:7")->bold);
    EXPECT_EQ(tab->nodeByKey("PatientID:7")->tag, "A7");
    // Duplicate key and missing relative change nothing.
    EXPECT_FALSE(w->AddNodeToTreeView(w->CreatePatientTreeviewStruc("7", "Other", "")));
    EXPECT_FALSE(w->AddNodeToTreeView(w->CreateDocumentTreeviewStruc("99", "K1", "doc", 5)));
    EXPECT_EQ(tab->model()->nodeCount(), 1);
    EXPECT_TRUE(w->AddNodeToTreeView(w->CreatePatientTreeviewStruc("8", "Lee, Deletion", "")));
    EXPECT_FALSE(tab->nodeByKey("PatientID:8")->bold);
    // Kinds 0 and 2 of the info builder give a keyless root node.
    const CTreeviewStruc empty = w->CreateInfoTreeviewStruc(2, "x", "7");
    EXPECT_TRUE(empty.key.isEmpty() && empty.Text.isEmpty() && empty.image == 0);
    // The current patient's name selects it again.
    w->setCurrentPatientName("Lee, Zed");
    EXPECT_TRUE(w->AddNodeToTreeView(w->CreatePatientTreeviewStruc("9", "Lee, Zed", "A9")));
    EXPECT_EQ(w->mSelectedNodeIndex, "PatientID:9");
    EXPECT_EQ(w->CurrentPatientID(), "9");
    (void)t;
}

TEST_P(PatientsTabTest, CurrentRecordLets)
{
    struct Case {
        QString given, stored;
    } ids[] = {{"PatientID:00123", "00123"}, {"00123", "00123"}, {"A-17", "A-17"}};
    for (const Case& c : ids) {
        w->setCurrentPatientID(c.given);
        EXPECT_EQ(w->CurrentPatientID(), c.stored) << c.given.toStdString();
    }
    w->setCurrentPatientID("");
    EXPECT_EQ(w->CurrentPatientID(), "A-17");
    struct RCase {
        QString given, stored;
    } refs[] = {{"referral-17-4", "4"}, {"referral-A-1-12", "12"}, {"only-two", "12"}, {"0-0-7", "7"}};
    for (const RCase& c : refs) {
        w->setCurrentReferralID(c.given);
        EXPECT_EQ(w->CurrentReferralID(), c.stored) << c.given.toStdString();
    }
    w->setCurrentDocumentID("a~~~b~~~K5");
    EXPECT_EQ(w->CurrentDocumentID(), "K5");
    EXPECT_EQ(w->StatusBar1[1]->text(), "Document ID K5");
    w->setCurrentDocumentID("");
    EXPECT_EQ(w->StatusBar1[1]->text(), "No document currently selected");
}

TEST_P(PatientsTabTest, SearchFiltersAndMessages)
{
    patient("S1", "Smith", "John");
    patient("S2", "Smith", "Adam");
    patient("S3", "Smithers", "Bo");
    patient("S4", "O'Brien", "Sean");
    patient("S5", "Kim", "Smi");
    patient("S6", "Smythe", "Gone", "1");
    patient("S7", "Smyth", "Olden", "False");  // the mark older demo installations wrote: live
    struct Case {
        QString value;
        QStringList shown;
    } cases[] = {
        {"smi", {"Smith, Adam", "Smith, John", "Smithers, Bo"}},
        {"*mit", {"Smith, Adam", "Smith, John", "Smithers, Bo"}},
        {"O'Br", {"O'Brien, Sean"}},
        {"sm*e", {"Smithers, Bo"}},
        {"smy", {"Smyth, Olden"}},
    };
    for (const Case& c : cases) {
        search(c.value);
        QStringList got = rootTexts();
        // Only the test's patients count (the demo patient is not named so).
        got.removeIf([&](const QString& t) { return !c.shown.contains(t); });
        EXPECT_EQ(got, c.shown) << c.value.toStdString();
        for (const QString& t : rootTexts())
            EXPECT_NE(t, "Smythe, Gone");
    }
    search("");
    EXPECT_EQ(rootTexts(), QStringList{"Please use the search criteria at the bottom of this window to find patients"});
    search("zzz");
    EXPECT_EQ(rootTexts(), QStringList{"No patients on file where lastName like zzz*"});
    EXPECT_FALSE(tab->treeViewP->isEnabled());
    search("smythe");
    EXPECT_EQ(rootTexts(), QStringList{"No patients on file where lastName like smythe*"});
    // Each patient comes collapsed with its placeholder, shown as "...".
    search("smith");
    EXPECT_EQ(childKeys("PatientID:S1"), QStringList{"DummyChild-S1"});
    for (const char* id : {"PatientID:S1", "PatientID:S2", "PatientID:S3"}) {
        const QModelIndex patientRow = tab->model()->indexOf(tab->nodeByKey(id));
        ASSERT_TRUE(patientRow.isValid()) << id;
        EXPECT_EQ(tab->model()->index(0, 0, patientRow).data().toString(), "...") << id;
    }
}

// The Document Text search ignores case in every alphabet, as the name
// search does: documents holding words in Latin letters beyond a-z, Greek and
// Cyrillic are found by the word typed in another case, through the real
// search bar (the field chosen in its list, the value typed, Search clicked).
// A value too long for the database's pattern matcher (SQLite's) is said to
// be too long, in the document and the name search, never as a database
// that cannot be opened; the server searches it.
TEST_P(PatientsTabTest, DocumentTextIsFoundInAnyCaseOfAnyAlphabet)
{
    using namespace Qt::StringLiterals;
    const struct {
        const char* id;
        const char* last;
        QString text;
    } held[] = {
        {"G1", "Mueller", u"Seen today by Dr. MÜLLER."_s},
        {"G2", "Zacharioy", u"Η κυρία ζαχαρίου ήρθε."_s},
        {"G3", "Upper", u"ΖΑΧΑΡΊΟΥ: family history"_s},
        {"G4", "Ivanov", u"Направлен к ИВАНОВУ"_s},
    };
    for (const auto& h : held) {
        patient(h.id, h.last, "Doc");
        ASSERT_TRUE(cn()->execute("INSERT INTO [Documents]([ReferenceID],[PatientID],[DocText],[doctype]) "
                                  "VALUES(?,?,?,1)",
                                  {QString(h.id) + "-1", h.id, h.text}));
    }
    QApplication::setActiveWindow(w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    ASSERT_TRUE(chooseFromComboBox(tab->cboFields[0], "Document Text"));
    const struct {
        QString typed;
        QStringList found;
    } cases[] = {
        {u"müller"_s, {"Mueller, Doc"}},
        {u"MüLLer"_s, {"Mueller, Doc"}},
        {u"ζαχαρίου"_s, {"Upper, Doc", "Zacharioy, Doc"}},
        {u"ΖΑΧΑΡΊΟΥ"_s, {"Upper, Doc", "Zacharioy, Doc"}},
        {u"ивановУ"_s, {"Ivanov, Doc"}},
        {u"ß"_s, {}},
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.typed.toStdString());
            QTest::mouseClick(tab->txtSearchVal[0], Qt::LeftButton);
            QTest::keyClick(tab->txtSearchVal[0], Qt::Key_A, Qt::ControlModifier);
            typedtext::typeText(c.typed);
            QTest::mouseClick(tab->cmdSearch[0], Qt::LeftButton);
            settleEvents();
            const QString got = rootTexts().join(" | ");
            if (c.found.isEmpty())
                EXPECT_TRUE(got.startsWith("No patients on file")) << got.toStdString();
            else
                EXPECT_EQ(got.toStdString(), c.found.join(" | ").toStdString());
        }
    }

    // As long as the search box takes, in letters of two bytes each: more
    // than SQLite's pattern matcher takes.
    const QString tooLong(tab->txtSearchVal[0]->maxLength(), u'ü');
    const bool limited = cn()->backend() == platform::db::Backend::SQLite;
    for (const char* field : {"Document Text", "Last Name"}) {
        SCOPED_TRACE(field);
        ASSERT_TRUE(chooseFromComboBox(tab->cboFields[0], field));
        QApplication::clipboard()->setText(tooLong);
        QTest::mouseClick(tab->txtSearchVal[0], Qt::LeftButton);
        QTest::keyClick(tab->txtSearchVal[0], Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(tab->txtSearchVal[0], Qt::Key_V, Qt::ControlModifier);
        ASSERT_EQ(tab->txtSearchVal[0]->text(), tooLong);
        QTest::mouseClick(tab->cmdSearch[0], Qt::LeftButton);
        settleEvents();
        const QStringList got = rootTexts();
        ASSERT_EQ(got.size(), 1);
        // (The node's first characters: a node naming the value is as long as the value.)
        EXPECT_NE(got[0].left(120).toStdString(), "Error opening patient database.");
        if (limited)
            EXPECT_EQ(got[0].left(120).toStdString(), kSearchValueTooLong.toStdString());
        else
            EXPECT_TRUE(got[0].startsWith("No patients on file")) << got[0].left(80).toStdString();
    }
}

// Greek has two small sigmas for its one capital: a word's last letter is ς,
// any other σ. A name or a word typed in capitals (ending in Σ), or typed
// small with either sigma where the other stands, is found in the name search
// and in the Document Text search, through the real search bar, twice.
TEST_P(PatientsTabTest, BothSmallSigmasMatchTheCapitalAndEachOther)
{
    using namespace Qt::StringLiterals;
    patient("K1", u"Καραγιάννης"_s, u"Νίκος"_s);
    patient("K2", u"Σταυρόπουλος"_s, u"Άννα"_s);
    ASSERT_TRUE(cn()->execute("INSERT INTO [Documents]([ReferenceID],[PatientID],[DocText],[doctype]) "
                              "VALUES(?,?,?,1)",
                              {"K1-1", "K1", u"Ο ασθενής Καραγιάννης ήρθε σήμερα."_s}));
    QApplication::setActiveWindow(w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    const struct {
        const char* field;
        QString typed;
        QStringList found;
    } cases[] = {
        {"Last Name", u"ΚΑΡΑΓΙΆΝΝΗΣ"_s, {u"Καραγιάννης, Νίκος"_s}},
        {"Last Name", u"καραγιάννησ"_s, {u"Καραγιάννης, Νίκος"_s}},
        {"Last Name", u"ΣΤΑΥΡΌΠΟΥΛΟΣ"_s, {u"Σταυρόπουλος, Άννα"_s}},
        {"Last Name", u"ςταυρ"_s, {u"Σταυρόπουλος, Άννα"_s}},
        {"Document Text", u"ΚΑΡΑΓΙΆΝΝΗΣ ΉΡΘΕ"_s, {u"Καραγιάννης, Νίκος"_s}},
        {"Document Text", u"ΑΣΘΕΝΉΣ"_s, {u"Καραγιάννης, Νίκος"_s}},
        {"Document Text", u"ςήμερα"_s, {u"Καραγιάννης, Νίκος"_s}},
        {"Document Text", u"ΚΑΡΑΓΙΆΝΝΗΣΣ"_s, {}},
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.field) + " " + c.typed.toStdString() + " round " + std::to_string(round));
            ASSERT_TRUE(chooseFromComboBox(tab->cboFields[0], c.field));
            QTest::mouseClick(tab->txtSearchVal[0], Qt::LeftButton);
            QTest::keyClick(tab->txtSearchVal[0], Qt::Key_A, Qt::ControlModifier);
            typedtext::typeText(c.typed);
            ASSERT_EQ(tab->txtSearchVal[0]->text(), c.typed);
            QTest::mouseClick(tab->cmdSearch[0], Qt::LeftButton);
            settleEvents();
            const QString got = rootTexts().join(" | ");
            if (c.found.isEmpty())
                EXPECT_TRUE(got.startsWith("No patients on file")) << got.toStdString();
            else
                EXPECT_EQ(got.toStdString(), c.found.join(" | ").toStdString());
        }
    }
}

TEST_P(PatientsTabTest, AtMost250LiveMatchesWithANoteOnTheRest)
{
    ASSERT_TRUE(cn()->beginTransaction());
    for (int i = 0; i < 260; ++i)
        ASSERT_TRUE(cn()->execute("INSERT INTO [Patients]([PatientID],[lastName],[firstName],[Deleted]) VALUES(?,?,?,?)",
                                  {QString("M%1").arg(i, 3, 10, QChar('0')), "Many", QString::number(i),
                                   i < 7 ? QVariant("1") : QVariant()}));
    ASSERT_TRUE(cn()->commitTransaction());
    // 253 live: 250 shown, the note counts the 3 others.
    search("Many");
    ASSERT_EQ(tab->model()->rootCount(), 251);
    EXPECT_EQ(rootTexts().last(), "3 more patients exist but cannot be displayed at one time. ");
    ASSERT_TRUE(cn()->execute("UPDATE [Patients] SET [Deleted]='1' WHERE [PatientID] IN ('M250','M251','M252')"));
    search("Man");
    EXPECT_EQ(tab->model()->rootCount(), 250);
    ASSERT_TRUE(cn()->execute("UPDATE [Patients] SET [Deleted]=NULL WHERE [PatientID]='M250'"));
    search("Many");
    ASSERT_EQ(tab->model()->rootCount(), 251);
    EXPECT_EQ(rootTexts().last(), "1 more patients exist but cannot be displayed at one time. ");
}

TEST_P(PatientsTabTest, SearchesLeaveTheScrollBarToTheNewRows)
{
    ASSERT_TRUE(cn()->beginTransaction());
    for (int i = 0; i < 80; ++i)
        ASSERT_TRUE(cn()->execute("INSERT INTO [Patients]([PatientID],[lastName],[firstName]) VALUES(?,?,?)",
                                  {QString("R%1").arg(i), "Rowan", QString::number(i)}));
    ASSERT_TRUE(cn()->commitTransaction());
    patient("L1", "Lonely", "Lou");
    // Sized while shown, so the window lays out its pages (the tree far shorter than 80 rows).
    w->resize(1000, 700);
    search("Rowan");
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QTreeView* view = tab->treeViewP;
    QScrollBar* bar = view->verticalScrollBar();
    struct HideCount : QObject {
        int n = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            n += e->type() == QEvent::Hide;
            return false;
        }
    } hides;
    bar->installEventFilter(&hides);
    struct Step {
        QString value;
        bool barShown;
        int hides;  // times the bar was hidden since the search began
    } steps[] = {
        {"Rowa", true, 0},    // as many rows: the bar is not hidden and shown again
        {"Lonely", false, 1}, // one row: the bar goes
        {"Rowan", true, 0},
        {"", false, 1},       // the prompt alone
        {"zzz", false, 0},    // no patient: the message alone
    };
    for (const Step& s : steps) {
        hides.n = 0;
        search(s.value);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->isVisible(), s.barShown) << s.value.toStdString();
        EXPECT_EQ(hides.n, s.hides) << s.value.toStdString();
        EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded) << s.value.toStdString();
    }
    bar->removeEventFilter(&hides);
}

TEST_P(PatientsTabTest, ExpansionOrderAndFlags)
{
    patient("E1", "Expand", "Eve");
    ASSERT_TRUE(cn()->execute("INSERT INTO [Referrals]([number],[firstName],[lastName]) VALUES(901,'Zoe','Zed')"));
    ASSERT_TRUE(cn()->execute("INSERT INTO [Referrals]([number],[firstName],[lastName]) VALUES(902,'Al','Able')"));
    ASSERT_TRUE(cn()->execute("INSERT INTO [ReferralKey]([rfKeyID],[number],[patientID]) VALUES(9901,901,'E1')"));
    ASSERT_TRUE(cn()->execute("INSERT INTO [ReferralKey]([rfKeyID],[number],[patientID]) VALUES(9902,902,'E1')"));
    document("E1-1", "E1", 1, -1);
    document("E1-2", "E1", 1, QVariant());       // no printinfo row at all: not final
    document("E1-3", "E1", 2, 0);
    document("E1-4", "E1", 2, -1);               // a letter to contact 901
    document("E1-5", "E1", 3, -1, "1");          // deleted
    document("E1-6", "E1", 3, 0);
    ASSERT_TRUE(cn()->execute("INSERT INTO [DocumentContacts]([ID],[documentID],[Main_Recip],[referralID],[patientID])"
                              " VALUES(9901,'E1-4',-1,901,'E1')"));
    search("Expand");
    PatientsTreeModel::Node* p = tab->nodeByKey("PatientID:E1");
    ASSERT_TRUE(p);
    tab->treeViewP->expand(tab->model()->indexOf(p));
    EXPECT_EQ(childKeys("PatientID:E1"),
              (QStringList{"referral-E1-902", "referral-E1-901", "E1-2", "E1-1", "E1-3", "E1-6"}));
    EXPECT_EQ(childKeys("referral-E1-901"), QStringList{"E1-4"});
    EXPECT_EQ(tab->nodeByKey("E1-4")->image, 3);
    EXPECT_EQ(tab->nodeByKey("E1-1")->image, 5);
    EXPECT_EQ(tab->nodeByKey("E1-2")->image, 6);
    EXPECT_EQ(tab->nodeByKey("E1-3")->image, 4);
    EXPECT_EQ(tab->nodeByKey("E1-6")->image, 8);
    EXPECT_EQ(tab->nodeByKey("E1-1")->text, "TE1-1 (3/4/2026)");
    // A second expansion adds nothing.
    tab->treeViewP->collapse(tab->model()->indexOf(p));
    tab->treeViewP->expand(tab->model()->indexOf(p));
    EXPECT_EQ(childKeys("PatientID:E1").size(), 6);
}

// A patient's documents from two years, whose keys carry the day they were
// made month first ("Y1-12202026-Note" is of 20 December 2026): in the
// patients tree, the patient found by a search typed into the search box and
// opened by the Right key, and in the Document Delivery window opened from
// the Settings menu, its patient opened the same way, they come newest first
// across the years; the letters under their contact too, and a document whose
// key carries no day after the others. Each twice in one session.
TEST_P(PatientsTabTest, DocumentsComeNewestFirstAcrossYears)
{
    patient("Y1", "Yearsley", "Yul");
    ASSERT_TRUE(cn()->execute("INSERT INTO [Referrals]([number],[firstName],[lastName],[mediapref]) "
                              "VALUES(951,'Cleo','Contact',1)"));
    ASSERT_TRUE(cn()->execute("INSERT INTO [ReferralKey]([rfKeyID],[number],[patientID]) VALUES(9951,951,'Y1')"));
    const struct {
        const char* key;
        int type;
        const char* day;
    } docs[] = {
        {"Y1-03102026-Note", 1, "3/10/2026"},   {"Y1-12202026-Note", 1, "12/20/2026"},
        {"Y1-01052027-Note", 1, "1/5/2027"},    {"Y1-legacy", 1, "6/1/2020"},
        {"Y1-11302026-Letter", 2, "11/30/2026"}, {"Y1-02012027-Letter", 2, "2/1/2027"},
    };
    int n = 0;
    for (const auto& d : docs) {
        ASSERT_TRUE(cn()->execute("INSERT INTO [Documents]([ReferenceID],[PatientID],[DocText],[TemplateName],"
                                  "[doctype],[examdate]) VALUES(?,?,?,?,?,?)",
                                  {d.key, "Y1", "text", QString(d.key).section('-', 2, 2), d.type, d.day}));
        ASSERT_TRUE(cn()->execute("INSERT INTO [printinfo]([referenceID],[finalized],[docprinted],[docdate]) "
                                  "VALUES(?,?,?,?)",
                                  {d.key, -1, 0, d.day}));
        if (d.type == 2)
            ASSERT_TRUE(cn()->execute("INSERT INTO [DocumentContacts]([ID],[documentID],[Main_Recip],[referralID],"
                                      "[patientID]) VALUES(?,?,-1,951,'Y1')",
                                      {9950 + ++n, d.key}));
    }
    const QStringList exams{"Y1-01052027-Note", "Y1-12202026-Note", "Y1-03102026-Note", "Y1-legacy"};
    const QStringList letters{"Y1-02012027-Letter", "Y1-11302026-Letter"};
    QApplication::setActiveWindow(w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("tree, round " + std::to_string(round));
        QTest::mouseClick(tab->txtSearchVal[0], Qt::LeftButton);
        QTest::keyClick(tab->txtSearchVal[0], Qt::Key_A, Qt::ControlModifier);
        typedtext::typeText("Yearsley");
        QTest::keyClick(tab->txtSearchVal[0], Qt::Key_Return);
        settleEvents();
        clickNode("PatientID:Y1");
        QTest::keyClick(tab->treeViewP, Qt::Key_Right);
        settleEvents();
        EXPECT_EQ(childKeys("PatientID:Y1"), QStringList{"referral-Y1-951"} + exams);
        EXPECT_EQ(childKeys("referral-Y1-951"), letters);
    }

    registerDeliveryFormCompanion();
    const QStringList delivered{"Y1-02012027-Letter", "Y1-01052027-Note", "Y1-12202026-Note",
                                "Y1-11302026-Letter", "Y1-03102026-Note", "Y1-legacy"};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("delivery, round " + std::to_string(round));
        QApplication::setActiveWindow(w);
        ASSERT_TRUE(chooseFromMenuBar(w->menuBar(), "Settings", "Document Delivery"));
        settleEvents();
        frmBatchPrint* f = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<frmBatchPrint*>(top); b && b->isVisible())
                f = b;
        ASSERT_TRUE(f);
        QTreeWidgetItem* node = f->nodeByKey("PatientID=Y1");
        ASSERT_TRUE(node);
        f->tvBatch->scrollToItem(node);
        QTest::mouseClick(f->tvBatch->viewport(), Qt::LeftButton, {}, f->tvBatch->visualItemRect(node).center());
        QTest::keyClick(f->tvBatch, Qt::Key_Right);
        settleEvents();
        QStringList got;
        for (int i = 0; i < node->childCount(); ++i)
            got << f->nodeKey(node->child(i)).mid(QString("DocumentID=").size());
        EXPECT_EQ(got, delivered);
        f->close();
        settleEvents();
    }
}

// Patients brought in by the import of a new practice (the schema library's,
// as the setup wizard and the installation maker run it) from an outside
// table over ODBC: a date column arrives in the date control's form, a text
// column as the outside system wrote it. The main window of that practice
// finds each by a date typed into its search bar in other forms, on the Date
// of Birth and the Date of Injury, twice.
TEST(PatientsImported, ImportedDatesAreFoundByADateTypedInAnyForm)
{
    if (!dbtest::OutsideSource::available())
        GTEST_SKIP() << "no PostgreSQL server or ODBC driver for this run";
    dbtest::OutsideSource out;
    ASSERT_TRUE(out.ready);
    ASSERT_TRUE(out.run("CREATE TABLE \"PATIENTS\" (\"PATNO\" varchar(20) PRIMARY KEY, \"LASTNAME\" varchar(50), "
                        "\"FIRST\" varchar(50), \"DOB\" date, \"INJURED\" varchar(10))"));
    ASSERT_TRUE(out.run("INSERT INTO \"PATIENTS\" VALUES ('P1','Dated','Ann',DATE '1970-07-04','07/04/2020'), "
                        "('P2','Texted','Bo',DATE '1962-03-15','2020-07-04'), "
                        "('P3','Other','Cy',DATE '1970-07-05','7/5/20')"));
    QTemporaryDir dir;
    InstallationSpec spec;
    spec.root = dir.path() + "/root";
    spec.programDir = dir.path() + "/program";
    spec.machineSettingsFile = dir.path() + "/machine.ini";
    spec.userSettingsDir = dir.path() + "/user";
    spec.resourcesDir = testinst::TestInstallation::builtResourcesDir();
    spec.userName = "drtest";
    spec.password = "Test-pass-1";
    spec.patientImport.connection = out.connectionText();
    spec.patientImport.table = "PATIENTS";
    spec.patientImport.map = {{"patientID", "PATNO"}, {"AccountNumber", "PATNO"}, {"lastName", "LASTNAME"},
                              {"firstName", "FIRST"},   {"birthDate", "DOB"},       {"dateOfInjury", "INJURED"}};
    InstallationBuilder practice(spec);
    ASSERT_TRUE(practice.build()) << practice.error().toStdString();

    qputenv("SCRIVANA_MACHINE_SETTINGS", spec.machineSettingsFile.toUtf8());
    qputenv("SCRIVANA_USER_SETTINGS", spec.userSettingsDir.toUtf8());
    setupApplicationInfo();
    stest::resetProcessValues();
    QString reason;
    bLogInit("Scrivana", "RA", reason);
    ASSERT_FALSE(bGetDefaults());
    auto cn = std::make_shared<platform::db::Connection>();
    ASSERT_TRUE(cn->open(practice.databasePath(), practice.workgroupPath(), spec.userName, spec.password))
        << cn->lastError().toStdString();
    EXPECT_EQ(cn->scalar("SELECT birthDate FROM Patients WHERE PatientID='P1'").toString(), "7/4/1970");
    EXPECT_EQ(cn->scalar("SELECT dateOfInjury FROM Patients WHERE PatientID='P2'").toString(), "2020-07-04");
    stest::logOnWith(cn, spec.userName);
    gCurrentUser->setSpecialty("Cardiology");
    LoadMainWindow();
    ASSERT_TRUE(gMainWindow);
    frmEditor* w = gMainWindow.data();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    QApplication::setActiveWindow(w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    PatientsTab* tab = w->patientsPage;
    const struct {
        const char* field;
        const char* typed;
        const char* found;
    } cases[] = {
        {"Date of Birth", "07/04/1970", "Dated, Ann"},      {"Date of Birth", "7-4-70", "Dated, Ann"},
        {"Date of Birth", "03151962", "Texted, Bo"},        {"Date of Injury", "7/4/2020", "Dated, Ann | Texted, Bo"},
        {"Date of Injury", "07/05/2020", "Other, Cy"},
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.field) + " " + c.typed + " round " + std::to_string(round));
            ASSERT_TRUE(chooseFromComboBox(tab->cboFields[0], c.field));
            QTest::mouseClick(tab->txtSearchVal[0], Qt::LeftButton);
            QTest::keyClick(tab->txtSearchVal[0], Qt::Key_A, Qt::ControlModifier);
            typedtext::typeText(c.typed);
            QTest::mouseClick(tab->cmdSearch[0], Qt::LeftButton);
            settleEvents();
            QStringList got;
            for (int i = 0; i < tab->model()->rootCount(); ++i)
                got << tab->model()->rootNode(i)->text;
            EXPECT_EQ(got.join(" | ").toStdString(), c.found);
        }
    }
    delete gMainWindow.data();
    stest::resetProcessValues();
    vLogClose();
}

// A letter hangs under a contact only when that contact, linked to the
// patient, is its main recipient; the rest stay under the patient.
TEST_P(PatientsTabTest, ContactLettersGoByTheirMainRecipient)
{
    patient("L1", "Letters", "Lou");
    for (int n : {901, 902, 903})
        ASSERT_TRUE(cn()->execute("INSERT INTO [Referrals]([number],[firstName],[lastName]) VALUES(?,?,?)",
                                  {n, "C", "Contact" + QString::number(n)}));
    for (int n : {901, 902})  // 903 is not linked to this patient
        ASSERT_TRUE(cn()->execute("INSERT INTO [ReferralKey]([rfKeyID],[number],[patientID]) VALUES(?,?,'L1')",
                                  {9000 + n, n}));
    struct Letter {
        const char* key;
        int referral;  // the main recipient (0: the patient)
        int copy;      // a further, not main, recipient (0: none)
        QVariant finalized, deleted;
    } const letters[] = {
        {"L1-1", 901, 0, -1, {}},
        {"L1-2", 901, 0, 0, "1"},   // deleted
        {"L1-3", 0, 901, 0, {}},    // the contact only has a copy
        {"L1-4", 903, 0, 0, {}},    // to a contact of someone else
        {"L1-5", 902, 0, 0, {}},
        {"L1-6", 902, 901, {}, {}},
    };
    int id = 9100;
    for (const Letter& l : letters) {
        document(l.key, "L1", 2, l.finalized, l.deleted);
        ASSERT_TRUE(cn()->execute("INSERT INTO [DocumentContacts]([ID],[documentID],[Main_Recip],[referralID],"
                                  "[patientID]) VALUES(?,?,-1,?,'L1')",
                                  {++id, l.key, l.referral}));
        if (l.copy)
            ASSERT_TRUE(cn()->execute("INSERT INTO [DocumentContacts]([ID],[documentID],[Main_Recip],[referralID],"
                                      "[patientID]) VALUES(?,?,0,?,'L1')",
                                      {++id, l.key, l.copy}));
    }
    search("Letters");
    PatientsTreeModel::Node* p = tab->nodeByKey("PatientID:L1");
    ASSERT_TRUE(p);
    tab->treeViewP->expand(tab->model()->indexOf(p));
    EXPECT_EQ(childKeys("PatientID:L1"), (QStringList{"referral-L1-901", "referral-L1-902", "L1-4", "L1-3"}));
    EXPECT_EQ(childKeys("referral-L1-901"), QStringList{"L1-1"});
    EXPECT_EQ(childKeys("referral-L1-902"), (QStringList{"L1-6", "L1-5"}));
    EXPECT_EQ(tab->nodeByKey("L1-1")->image, 3);
    EXPECT_EQ(tab->nodeByKey("L1-5")->image, 4);
    EXPECT_EQ(tab->nodeByKey("L1-6")->image, 4);
}

TEST_P(PatientsTabTest, SelectionSetsTheRecordAndTheButtons)
{
    patient("N1", "Node", "Nina");
    document("N1-1", "N1", 1, -1);
    search("Node");
    PatientsTreeModel::Node* p = tab->nodeByKey("PatientID:N1");
    ASSERT_TRUE(p);
    tab->setCurrentNode(p);
    EXPECT_EQ(w->CurrentPatientID(), "N1");
    EXPECT_EQ(w->StatusBar1[0]->text(), "Patient AN1 Node, Nina");
    EXPECT_EQ(w->StatusBar1[2]->text(), "AN1: Node, Nina");
    for (QPushButton* b : {tab->cmdRefMgr, tab->cmdNewExam, tab->cmdLetter, tab->cmdPrescription, tab->cmdNewAttachment})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_EQ(tab->cmdNewExam->toolTip(), "Create a new Report for Node, Nina");
    EXPECT_FALSE(env->on("ID_Print"));
    tab->treeViewP->expand(tab->model()->indexOf(p));
    tab->setCurrentNode(tab->nodeByKey("N1-1"));
    EXPECT_EQ(w->CurrentDocumentID(), "N1-1");
    EXPECT_TRUE(env->on("ID_Print"));
    EXPECT_FALSE(tab->cmdNewExam->isEnabled());
    EXPECT_EQ(w->StatusBar1[0]->text(), "Document N1-1 TN1-1 (3/4/2026)");
}

// The tree's tall scroll bar, painted twice by every search, is drawn in
// short bands (so that no fill is split over Qt's thread pool), and the
// bands make up exactly the picture the style draws of the whole bar.
TEST(PatientsTreeScrollBar, DrawnInShortBandsWithTheStylesOwnPixels)
{
    // Notes the height of every surface the bar is drawn on.
    struct Recording : QProxyStyle {
        using QProxyStyle::QProxyStyle;
        mutable std::vector<int> heights;
        void drawComplexControl(ComplexControl c, const QStyleOptionComplex* o, QPainter* p,
                                const QWidget* w) const override
        {
            if (c == CC_ScrollBar)
                heights.push_back(p->device()->height());
            QProxyStyle::drawComplexControl(c, o, p, w);
        }
    };
    const QString styleName = QApplication::style()->name();
    PatientsTreeView view;
    PatientsTreeModel model;
    view.setModel(&model);
    for (int i = 0; i < 300; ++i)
        model.addNode(nullptr, QString("K%1").arg(i), QString("Row, %1").arg(i), 1, QString(), true);
    view.resize(400, 800);
    view.show();
    QCoreApplication::processEvents();
    QScrollBar* bar = view.verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    ASSERT_GT(bar->height(), 3 * BandedScrollBarStyle::kBandRows);
    EXPECT_TRUE(qobject_cast<BandedScrollBarStyle*>(bar->style())) << "the tree's bar is drawn in bands";

    auto picture = [&](QStyle* style) {
        bar->setStyle(style);
        QImage img(bar->size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(QColor(250, 0, 250));
        bar->render(&img);
        return img;
    };
    auto* recording = new Recording(QStyleFactory::create(styleName));
    BandedScrollBarStyle banded(nullptr, recording);
    std::unique_ptr<QStyle> whole(QStyleFactory::create(styleName));
    ASSERT_TRUE(whole);
    struct State {
        const char* name;
        std::function<void()> set;
    } const states[] = {
        {"at the top", [&] { bar->setValue(0); }},
        {"in the middle", [&] { bar->setValue(bar->maximum() / 2); }},
        {"at the end", [&] { bar->setValue(bar->maximum()); }},
        {"disabled (a search runs)", [&] { view.setEnabled(false); }},
        {"nothing to scroll", [&] { bar->setRange(0, 0); }},
        {"enabled again", [&] { view.setEnabled(true); }},
        {"shorter than a band", [&] { bar->resize(bar->width(), BandedScrollBarStyle::kBandRows - 10); }},
    };
    for (const State& s : states) {
        s.set();
        recording->heights.clear();
        const QImage inBands = picture(&banded);
        const QImage asOne = picture(whole.get());
        EXPECT_EQ(inBands, asOne) << s.name;
        const int bands = (bar->height() + BandedScrollBarStyle::kBandRows - 1) / BandedScrollBarStyle::kBandRows;
        EXPECT_EQ(int(recording->heights.size()), bands) << s.name;
        for (int h : recording->heights)
            EXPECT_LE(h, BandedScrollBarStyle::kBandRows) << s.name;
    }
    bar->setStyle(nullptr);
}

// The dates of the nodes: "M/d/yyyy", with the time when there is one; a text
// that is no date is shown as stored.
TEST(PatientsNodeDates, StoredFormsAndValues)
{
    struct Case {
        QVariant stored;
        const char* shown;
    } const cases[] = {
        {"3/4/2026", "3/4/2026"},
        {"03/04/2026", "3/4/2026"},
        {" 12/31/1999 ", "12/31/1999"},
        {"2/30/2025", "2/30/2025"},  // no such day
        {"13/1/2025", "13/1/2025"},  // no such month
        {"3/4/26", "3/4/2026"},
        {"3/4/2026 9:05:00 PM", "3/4/2026 9:05:00 PM"},
        {"2026-03-04", "3/4/2026"},
        {"3//2026", "3//2026"},
        {"soon", "soon"},
        {QDateTime(QDate(2025, 1, 2), QTime(0, 0)), "1/2/2025"},
        {QDateTime(QDate(2025, 1, 2), QTime(14, 30)), "1/2/2025 2:30:00 PM"},
        {QVariant(), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PatientSubtree::dateText(c.stored), c.shown) << c.stored.toString().toStdString();
}

// A date field's search value names a day when it is a whole date as the
// date control takes it typed or pasted; a stored value, in whatever form a
// row holds it. Anything else names none (and is searched as text).
TEST(PatientsDateSearch, ValuesAndStoredTextsReadAsDays)
{
    const QDate day(1962, 3, 15);
    struct Typed {
        const char* value;
        QDate day;
    } const typed[] = {
        {"3/15/1962", day},   {"03/15/1962", day},  {" 3-15-62 ", day},     {"03.15.1962", day},
        {"03151962", day},    {"031562", day},      {"1962-03-15", day},    {"1/2/29", QDate(2029, 1, 2)},
        {"1/2/30", QDate(1930, 1, 2)},
        {"2/30/1962", {}},    {"3/15", {}},         {"1962", {}},           {"*1962", {}},
        {"3/15/1962*", {}},   {"15/3/1962", {}},    {"3/15/196", {}},       {"3/15/1962 9:00", {}},
        {"3151962", {}},      {"13151962", {}},     {"March 15, 1962", {}}, {"", {}},
    };
    for (const Typed& t : typed) {
        const auto got = gSearchDate(t.value);
        EXPECT_EQ(got.value_or(QDate()), t.day) << t.value;
    }
    struct Stored {
        QVariant value;
        QDate day;
    } const stored[] = {
        {"3/15/1962", day},        {"03/15/1962", day},           {"3/15/62", day},
        {"1962-03-15", day},       {"1962-03-15T00:00:00", day},  {"3/15/1962 12:00:00 AM", day},
        {"March 15, 1962", day},   {QDate(1962, 3, 15), day},     {QDateTime(day, QTime(8, 0)), day},
        {"3/15", {}},              {"soon", {}},                  {"", {}},
        {QVariant(), {}},
    };
    for (const Stored& t : stored)
        EXPECT_EQ(gStoredDate(t.value), t.day) << t.value.toString().toStdString();
}

// The day a document key carries after its patient's ID (which may hold
// "-" and digits itself); none for keys of another form.
TEST(PatientsDocumentKeys, TheDayOfAKey)
{
    struct Case {
        const char* key;
        const char* patient;
        QDate day;
    } const cases[] = {
        {"10001-12202026-Office Note", "10001", QDate(2026, 12, 20)},
        {"10001-01052027-Note-C1", "10001", QDate(2027, 1, 5)},
        {"10001-01052027", "10001", QDate(2027, 1, 5)},
        {"O'B-2-03102026-Exam", "O'B-2", QDate(2026, 3, 10)},
        {"o'b-2-03102026-Exam", "O'B-2", QDate(2026, 3, 10)},
        {"12-34-05062026-7", "12-34", QDate(2026, 5, 6)},
        {"10001-02302026-Note", "10001", {}},
        {"10001-1220202-Note", "10001", {}},
        {"10001-122020266", "10001", {}},
        {"10001-legacy", "10001", {}},
        {"E1-1", "E1", {}},
        {"20001-12202026-Note", "10001", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gDateOfDocumentKey(c.key, c.patient), c.day) << c.key;
}

TEST(PatientsTreeMenu, CaptionsByNodeKind)
{
    EXPECT_EQ(TreeMenu::vBuildTreeContextMenu(1).size(), 8);
    EXPECT_EQ(TreeMenu::vBuildTreeContextMenu(2),
              (QStringList{"New Correspondence to Contact", "Remove Contact", "Properties"}));
    EXPECT_EQ(TreeMenu::vBuildTreeContextMenu(5).value(0), "Preview Document");
    EXPECT_EQ(TreeMenu::vBuildTreeContextMenu(6).value(0), "Edit Document");
    EXPECT_EQ(TreeMenu::vBuildTreeContextMenu(6).size(), 6);
    EXPECT_EQ(TreeMenu::vBuildTreeContextMenu(10).value(2), "Rename Attachment");
    for (int k : {0, 9, 11, -1})
        EXPECT_EQ(TreeMenu::vBuildTreeContextMenu(k), QStringList{TreeMenu::kNoMenu});
}

TEST_P(PatientsTabTest, DeleteDocumentAsksAndLeavesThePlaceholder)
{
    patient("X1", "Xdel", "Xa");
    document("X1-1", "X1", 1, 0);
    search("Xdel");
    PatientsTreeModel::Node* p = tab->nodeByKey("PatientID:X1");
    tab->treeViewP->expand(tab->model()->indexOf(p));
    tab->setCurrentNode(tab->nodeByKey("X1-1"));
    ui::setScriptedAnswers({"Cancel"});
    w->runTreeCommand("Delete Document");
    EXPECT_TRUE(tab->nodeByKey("X1-1"));
    ui::setScriptedAnswers({"OK"});
    w->runTreeCommand("Delete Document");
    EXPECT_FALSE(tab->nodeByKey("X1-1"));
    EXPECT_EQ(childKeys("PatientID:X1"), QStringList{"No documents on file.:PatientID:X1"});
    EXPECT_EQ(cn()->scalar("SELECT [deleted] FROM [Documents] WHERE [ReferenceID]='X1-1'").toString(), "1");
}

TEST_P(PatientsTabTest, EditorsMissingSayItAndChangeNothing)
{
    w->setCurrentPatientID("Q1");
    w->ID_ADD_PATIENT();
    w->ID_EDIT_REFERRAL();
    const QString t = ui::transcript().join("\n");
    EXPECT_FALSE(t.contains("patient editor")) << t.toStdString();
    QFile err(appinfo::errorLogPath());
    ASSERT_TRUE(err.open(QIODevice::ReadOnly));
    EXPECT_TRUE(err.readAll().contains("the companion patientEditor was not registered at start."));
    EXPECT_TRUE(t.contains("Please select a contact first.")) << t.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, PatientsTabTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "SQLite" : "PostgreSQL"; });

}  // namespace
