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
#include <QTreeView>
#include <functional>
#include <memory>

#include "Connection.h"
#include "EditorTestEnv.h"
#include "PatientsTabTestEnv.h"
#include "Globals.h"
#include "RealInput.h"
#include "TypedText.h"
#include "modLogs.h"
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
