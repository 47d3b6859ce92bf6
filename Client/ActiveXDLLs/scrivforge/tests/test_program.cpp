// The whole program: the main window's Tools entry opens the real customizer,
// a new insertable is saved and the customizer closed, and the main window's
// insertables menu then offers it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "CKZVCustomizer.h"
#include "EditorTestEnv.h"
#include "ForgeTestEnv.h"
#include "clsMenu.h"
#include "frmCustomizer.h"
#include "settings.h"
#include "ui.h"

class CustomizerProgram : public ::testing::TestWithParam<int> {};

TEST_P(CustomizerProgram, NewInsertableReachesTheMainWindowsMenu)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    etest::EditorEnv env(GetParam());
    STEST_REQUIRE(env);
    {
        auto admin = env.inst->connectAsAdmin();
        QString why;
        ASSERT_TRUE(forgetest::installSampleLibrary(admin.get(), &why)) << why.toStdString();
    }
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
    {
        auto admin = env.inst->connectAsAdmin();
        QString why;
        ASSERT_TRUE(forgetest::installSampleLibrary(admin.get(), &why)) << why.toStdString();
    }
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

INSTANTIATE_TEST_SUITE_P(Backends, CustomizerProgram, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param == 0 ? "SQLite" : "PostgreSQL"; });
