// The whole program: the main window's Tools entry opens the real customizer,
// a new insertable is saved and the customizer closed, and the main window's
// insertables menu then offers it; an existing template's items are changed
// in the template editor and saved, and the next new document from it has them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

#include "TreeMenuRoad.h"
#include "CKZVCustomizer.h"
#include "EditorTestEnv.h"
#include "ForgeTestEnv.h"
#include "clsMenu.h"
#include "CustomizerDriving.h"
#include "GeometryAtSizes.h"
#include "compose/ComposePage.h"
#include "document/CLoadedDoc.h"
#include "frmCustomizer.h"
#include "patients/PatientsTab.h"
#include "patients/PatientsTreeModel.h"
#include "settings.h"
#include "ui.h"

class CustomizerProgram : public ::testing::TestWithParam<int> {};

namespace {
using namespace forgetest;

void installLibrary(etest::EditorEnv& env)
{
    auto admin = env.inst->connectAsAdmin();
    QString why;
    ASSERT_TRUE(forgetest::installSampleLibrary(admin.get(), &why)) << why.toStdString();
}

}  // namespace

TEST_P(CustomizerProgram, NewInsertableReachesTheMainWindowsMenu)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    etest::EditorEnv env(GetParam());
    STEST_REQUIRE(env);
    ASSERT_NO_FATAL_FAILURE(installLibrary(env));
    // The practice's administrator at this workstation: only Admins change the library.
    gVars->setConnection(std::shared_ptr<platform::db::Connection>(env.inst->connectAsAdmin().release()));
    gCurrentUser->setSpecialty("FamilyPractice");
    SaveSetting("scrivmain.exe", "Startup", "THE_DATABASE", env.inst->databasePath());
    registerCustomizerCompanion();
    frmEditor* main = env.load();
    ASSERT_TRUE(main);
    ASSERT_TRUE(main->mMenuInsPop);

    // The insertables menu of the class, built (and kept) before the change.
    main->mMenuInsPop->Loadmenu(main, gVars->Connection().get(), "FamilyPractice", 0, 0, "CC", false);
    ui::setScriptedAnswers({"Reason for Visit|Knee|Knee check"});
    EXPECT_FALSE(main->mMenuInsPop->Popup(-1, -1));

    env.click("ID_Customizer");
    frmCustomizer* w = CKZVCustomizer::window(false);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->isVisible());
    EXPECT_EQ(w->cboSpecialty->currentText(), "FamilyPractice");
    ASSERT_EQ(w->cboClassIns->currentText(), "CC");
    w->optUseMode[3]->click();
    w->txtMenu[0]->setText("Reason for Visit");
    w->txtMenu[1]->setText("Knee");
    w->txtMenu[2]->setText("Knee check");
    w->txtOrdinal->setText("1");
    w->txtInsText()->setPlainText("Knee pain on the {SIDE} since (visitDate).");
    w->cmdMainButtons[0]->click();
    ASSERT_EQ(env.cell("select count(*) from Insertables where uid='ifami_usr_1' and modified<>0"), "1");
    w->cmdMainButtons[3]->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(CKZVCustomizer::window(false));

    // The closing cleared the main window's menus: the new insertable is offered.
    main->mMenuInsPop->Loadmenu(main, gVars->Connection().get(), "FamilyPractice", 0, 0, "CC", false);
    ui::setScriptedAnswers({"Reason for Visit|Knee|Knee check"});
    ASSERT_TRUE(main->mMenuInsPop->Popup(-1, -1));
    EXPECT_EQ(main->mMenuInsPop->Fields("uid").toString(), "ifami_usr_1");

    // Opened again, the customizer sets itself up anew.
    env.click("ID_Customizer");
    w = CKZVCustomizer::window(false);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->cboSpecialty->count(), 1);
    w->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete main;
}

TEST_P(CustomizerProgram, OpenedFromACompositionMenuIsReleasedWhenClosed)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    etest::EditorEnv env(GetParam());
    STEST_REQUIRE(env);
    ASSERT_NO_FATAL_FAILURE(installLibrary(env));
    gVars->setConnection(std::shared_ptr<platform::db::Connection>(env.inst->connectAsAdmin().release()));
    gCurrentUser->setSpecialty("FamilyPractice");
    SaveSetting("scrivmain.exe", "Startup", "THE_DATABASE", env.inst->databasePath());
    registerCustomizerCompanion();
    frmEditor* main = env.load();
    ASSERT_TRUE(main);
    clsMenu* menu = main->mMenuInsPop;
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->Editable);
    menu->Loadmenu(main, gVars->Connection().get(), "FamilyPractice", 0, 0, "CC", false);
    KZVMenu* k = menu->menu();
    long entry = 0;
    for (long i = 1; i <= k->itemCount() && !entry; ++i)
        if (k->parentOf(i) && !k->hasSubmenu(i) && k->captionOf(i) != "-")
            entry = i;
    ASSERT_GT(entry, 0);
    const QString caption = k->captionOf(entry);

    // The entry's "edit" (right click) opens the customizer on it, twice over:
    // each closing releases the window and the connection.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ui::setScriptedAnswers({"Edit Insertable-" + caption});
        menu->cP_RightClick(entry);
        frmCustomizer* w = CKZVCustomizer::window(false);
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->isVisible());
        EXPECT_EQ(w->txtMenu[2]->text(), caption);
        ASSERT_TRUE(scrivforge::gCustVars);
        EXPECT_TRUE(scrivforge::gCustVars->ConnectionISValid());
        w->cmdMainButtons[3]->click();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(CKZVCustomizer::window(false));
        EXPECT_FALSE(scrivforge::gCustVars && scrivforge::gCustVars->ConnectionISValid());
        EXPECT_FALSE(scrivforge::GetGlobalConnection());
    }
    delete main;
}

// An existing template of the sample library, chosen from the customizer's
// Templates menu, gets an item removed and another added in the template
// editor and is saved; twice in a session. It keeps its ID and its one menu
// entry, and the next new document from it has its new items.
TEST_P(CustomizerProgram, AnExistingTemplatesItemsEditedReachTheNextDocument)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    etest::EditorEnv env(GetParam());
    STEST_REQUIRE(env);
    ASSERT_TRUE(env.demoOk);
    ASSERT_NO_FATAL_FAILURE(installLibrary(env));
    gVars->setConnection(std::shared_ptr<platform::db::Connection>(env.inst->connectAsAdmin().release()));
    gCurrentUser->setSpecialty("FamilyPractice");
    SaveSetting("scrivmain.exe", "Startup", "THE_DATABASE", env.inst->databasePath());
    // The companion and its editors, as the program registers them.
    registerCustomizerCompanion();
    registerCustomizerEditors();
    frmEditor* main = env.load();
    ASSERT_TRUE(main);
    const QString templ = "Follow-up Visit";
    const long id = env.cell("select ID from Templates where templateName=? and specialty='FamilyPractice'", {templ})
                        .toLong();
    ASSERT_GT(id, 0);
    ASSERT_EQ(env.cell("select clsList from Templates where ID=?", {qlonglong(id)}),
              "CC,HPI,MEDS,ALLERGY,VITALS,PE,ASSESS,PLAN,FOLLOWUP");

    struct Round {
        int removeRow;       // grid row (from 0) of the item removed
        QString removed;     // its class
        QString addedName;   // the display name chosen for the added item
        QString classList;   // the class list saved
    };
    const Round rounds[] = {
        {3, "ALLERGY", "Review of Systems", "CC,HPI,MEDS,VITALS,PE,ASSESS,PLAN,FOLLOWUP,ROS"},
        {1, "HPI", "Family History", "CC,MEDS,VITALS,PE,ASSESS,PLAN,FOLLOWUP,ROS,FAMHX"},
    };
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.removed.toStdString());
        // Every box on this road is a real one: any that comes up is a fault.
        ui::clearScript();
        ui::clearTranscript();
        env.click("ID_Customizer");
        frmCustomizer* w = CKZVCustomizer::window(false);
        ASSERT_TRUE(w);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        clickOption(w->optMnuType[0]);
        {
            PopupChooser chooser({"Office Visits", "Problem Visits", templ});
            QTest::mouseClick(w->cmdMenu, Qt::LeftButton);
            settleEvents();
            ASSERT_EQ(chooser.levelsChosen(), 3);
        }
        ASSERT_EQ(w->txtMenu[2]->text(), templ);
        ASSERT_EQ(w->lblFileName->text(), QString::number(id));
        clickOption(w->optUseMode[2]);
        ASSERT_EQ(w->UseMode(), 1);
        ASSERT_EQ(w->cmdEditTemplate->text().remove('&'), "Edit Template Items...");

        QStringList before, after, boxes;
        InsideModal editor([&](QWidget* m) {
            auto* grid = m->findChild<QTableWidget*>("DataGrid1");
            auto* remove = m->findChild<QPushButton*>("cmdRemoveItem");
            auto* add = m->findChild<QPushButton*>("cmdAddItem");
            auto* save = m->findChild<QPushButton*>("cmdSave");
            auto* names = m->findChild<QComboBox*>("cboItemNames");
            if (!grid || !remove || !add || !save || !names) {
                m->close();
                return;
            }
            before = gridClasses(grid);
            clickCell(grid, round.removeRow, 2);
            QTest::mouseClick(remove, Qt::LeftButton);
            settleEvents();
            QTest::mouseClick(add, Qt::LeftButton);
            settleEvents();
            // The added item's name chosen in its row.
            clickCell(grid, grid->rowCount() - 1, 3);
            chooseInList(names, round.addedName);
            after = gridClasses(grid);
            // A refusal would be a box over the editor.
            InsideModal box([&](QWidget* b) {
                boxes << b->windowTitle() + ": " + b->findChild<QLabel*>("qt_msgbox_label")->text();
                b->close();
            });
            QTest::mouseClick(save, Qt::LeftButton);
            settleEvents();
            if (m->isVisible())
                m->close();
        });
        QTest::mouseClick(w->cmdEditTemplate, Qt::LeftButton);
        settleEvents();
        ASSERT_EQ(editor.seen(), "frmEditTemplate") << ui::transcript().join('\n').toStdString();
        EXPECT_TRUE(before.contains(round.removed));
        EXPECT_EQ(after.join(',').toStdString(), round.classList.toStdString());
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
        // Back in the customizer: the same template, with its new items.
        EXPECT_EQ(w->lblFileName->text().toStdString(), std::to_string(id));
        EXPECT_EQ(w->txtClsList->toPlainText().toStdString(), round.classList.toStdString());

        {
            QStringList saveBoxes;
            InsideModal box([&](QWidget* b) {
                auto* label = b->findChild<QLabel*>("qt_msgbox_label");
                saveBoxes << (label ? label->text() : b->objectName());
                b->close();
            });
            QTest::mouseClick(w->cmdMainButtons[0], Qt::LeftButton);
            settleEvents();
            EXPECT_TRUE(saveBoxes.isEmpty()) << saveBoxes.join('\n').toStdString();
        }
        EXPECT_EQ(env.cell("select clsList from Templates where ID=?", {qlonglong(id)}).toStdString(),
                  round.classList.toStdString());
        EXPECT_EQ(env.cell("select count(*) from Templates where level1='Office Visits' and level2='Problem Visits' "
                           "and level3=? and specialty='FamilyPractice'",
                           {templ}),
                  "1");
        EXPECT_EQ(env.cell("select count(*) from Templates where templateName=?", {templ}), "1");
        QTest::mouseClick(w->cmdMainButtons[3], Qt::LeftButton);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(CKZVCustomizer::window(false));

        // The next new document from it, for the demo patient.
        PatientsTab* p = main->patientsPage;
        ASSERT_TRUE(treemenuroad::searchAndChooseFirst(p, "Sample"));
        ASSERT_EQ(main->CurrentPatientID(), env.demo.patientID);
        ui::setScriptedAnswers({"Select Template", "Office Visits|Problem Visits|" + templ});
        QTest::mouseClick(p->cmdNewExam, Qt::LeftButton);
        settleEvents();
        ui::clearScript();
        CLoadedDoc* doc = main->currentDocument();
        ASSERT_TRUE(doc) << ui::transcript().join('\n').toStdString();
        const QString text = main->composePage->txtEditor->toPlainText();
        EXPECT_TRUE(text.contains(round.addedName)) << text.toStdString();
        EXPECT_FALSE(text.contains(env.cell("select displayName from Classes where className=?", {round.removed})))
            << text.toStdString();
        ui::setScriptedAnswers({"No"});
        ASSERT_TRUE(main->closeDocument(false));
        ui::clearScript();
    }
    delete main;
    customizerEditors() = CustomizerEditorFactories{};
}

INSTANTIATE_TEST_SUITE_P(Backends, CustomizerProgram, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param == 0 ? "SQLite" : "PostgreSQL"; });
