// The contact editor and the contact picker on a scratch database, offscreen.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include "GeometryCheck.h"
#include "RecordEditorsTestEnv.h"
#include "records/EntryLineEdit.h"
#include "records/TwipGeometry.h"
#include "records/frmRefMgr.h"
#include "records/frmSelectReferral.h"

using dbtest::Kind;

class ContactEditor : public ::testing::TestWithParam<Kind> {
protected:
    std::unique_ptr<recordeditors::Env> env;
    void SetUp() override { env = std::make_unique<recordeditors::Env>(GetParam()); }
    void TearDown() override { env.reset(); }

    // A new contact as the add command opens it.
    std::unique_ptr<frmRefMgr> newContact(const QString& patient = "P1")
    {
        auto f = std::make_unique<frmRefMgr>();
        QObject::connect(f.get(), &frmRefMgr::OnLoad, f.get(), [p = f.get(), patient] {
            p->setPatientID(patient);
            p->setPatientName("Doe, Jane");
        });
        f->AllSet();
        f->LoadMediaChecks();
        f->show();
        QApplication::setActiveWindow(f.get());
        return f;
    }
    static void type(QWidget* w, const QString& text)
    {
        w->setFocus();
        QTest::keyClicks(w, text);
    }
};

TEST_P(ContactEditor, BuildPlacesRowsTypeAndStateLists)
{
    frmRefMgr f;
    ASSERT_EQ(f.refBox.size(), 14);
    const int tops[14] = {270, 620, 620, 620, 970, 1320, 1670, 2020, 2370, 2720, 3070, 3420, 3770, 4120};
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(twipgeom::top(f.refBox[i]), tops[i]) << i;
    // The reference number is 500 twips wide, or as wide as the largest
    // number a contact can have needs in the font in use; the type list
    // stands 100 twips right of it.
    const int numberW = twipgeom::width(f.refBox[0]);
    EXPECT_GE(numberW, 500);
    {
        // The largest number shows whole in it.
        f.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
        const QString kept = f.refBox[0]->text();
        f.refBox[0]->setText("2147483647");
        const QStringList faults = geometryFaults(&f).filter("refBox_0 ");
        EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
        f.refBox[0]->setText(kept);
        f.hide();
    }
    // The field column widens from its design 2415 twips until the type list
    // shows its longest type in the font in use, and the first name box (720
    // twips in the design) a first name of ordinary length; the name row's
    // last field and every full-width field take the extra, the last name
    // less what the first name took, which is never more than the extra.
    const int extra = twipgeom::width(f.cboRefTypes) + numberW + 100 - 2415;
    const int grow = twipgeom::width(f.refBox[1]) - 720;
    EXPECT_GE(grow, 0);
    EXPECT_GE(extra, grow);
    EXPECT_GE(f.cboRefTypes->width(), f.cboRefTypes->sizeHint().width());
    EXPECT_EQ(twipgeom::rect(f.refBox[0]), QRect(1920, 270, numberW, 285));
    EXPECT_EQ(twipgeom::rect(f.refBox[1]), QRect(1920, 620, 720 + grow, 285));
    EXPECT_EQ(twipgeom::rect(f.refBox[2]), QRect(2715 + grow, 620, 330, 285));
    EXPECT_EQ(twipgeom::rect(f.refBox[3]), QRect(3120 + grow, 620, 1215 + extra - grow, 285));
    EXPECT_EQ(twipgeom::width(f.refBox[4]), 2415 + extra);
    EXPECT_EQ(twipgeom::left(f.Frame1), 4455 + extra);
    // The labels end where the design's label did, as wide as the widest caption.
    for (int i : {0, 1, 4, 13}) {
        EXPECT_EQ(twipgeom::left(f.refLabel[i]) + twipgeom::width(f.refLabel[i]), 1350 + 480) << i;
        EXPECT_GE(f.refLabel[i]->width(), f.refLabel[i]->fontMetrics().horizontalAdvance(f.refLabel[i]->text())) << i;
    }
    EXPECT_EQ(f.refLabel[1]->text(), "Name");
    EXPECT_EQ(f.refLabel[0]->text(), "Reference");
    EXPECT_EQ(f.refLabel[13]->text(), "Salutation");
    EXPECT_EQ(twipgeom::top(f.refLabel[13]), 4150);
    EXPECT_TRUE(f.refLabel[2]->isHidden());
    EXPECT_TRUE(f.refLabel[3]->isHidden());
    // The contact frame ends 1600 below the second-last field's top, and
    // lower by as much as the media frame had to move down from its design
    // top 150 to stand below the contact frame's title.
    const int drop = twipgeom::top(f.Frame1) - 150;
    EXPECT_GE(drop, 0);
    EXPECT_GE(f.Frame1->y(), f.fraRefDatabase->contentsRect().top());
    EXPECT_EQ(twipgeom::height(f.fraRefDatabase), 5370 + drop);
    EXPECT_EQ(twipgeom::top(f.lblStatus), 4800 + drop);
    EXPECT_EQ(twipgeom::left(f.cboRefTypes), 1920 + numberW + 100);
    EXPECT_EQ(twipgeom::rect(f.cboRefStates).topLeft(), QPoint(1920, 2365));
    EXPECT_EQ(twipgeom::width(f.cboRefStates), 2415 + extra);
    EXPECT_EQ(f.refBox[1]->text(), "First    ");
    EXPECT_EQ(f.refBox[3]->text(), "Last    ");
    EXPECT_EQ(f.refBox[7]->text(), "");
    EXPECT_EQ(giStateField, 8);
    EXPECT_EQ(giPhoneField, 10);
    EXPECT_EQ(giFaxField, 11);
    EXPECT_EQ(f.cboRefTypes->count(), 6);
    EXPECT_EQ(f.cboRefTypes->currentIndex(), 0);
    EXPECT_FALSE(gbTypingAssist);
}

TEST_P(ContactEditor, MediaBoxesDefaultsAndStoredRoundTrip)
{
    auto f = newContact();
    ASSERT_EQ(f->chkMedia.size(), 3);
    EXPECT_EQ(twipgeom::top(f->chkMedia[0]), 375);
    EXPECT_EQ(twipgeom::top(f->chkMedia[1]), 690);
    EXPECT_EQ(twipgeom::top(f->chkMedia[2]), 1005);
    EXPECT_TRUE(f->chkMedia[0]->isChecked());
    EXPECT_FALSE(f->chkMedia[1]->isChecked());
    EXPECT_EQ(f->refBox[0]->text(), "1");
    EXPECT_FALSE(f->refBox[0]->isEnabled());
    EXPECT_EQ(f->lblStatus->text(), "Doe, Jane P1");
    f->chkMedia[2]->setChecked(true);
    EXPECT_EQ(f->szGetMediaPref(), "13");
    type(f->refBox[3], QString());
    f->refBox[3]->setText("Lee");
    f->cboRefTypes->setCurrentIndex(1);
    ASSERT_TRUE(f->ID_SAVE_REFERRAL()) << ui::transcript().join("\n").toStdString();
    EXPECT_EQ(env->cell("select mediapref from Referrals where number=1"), "13");
    EXPECT_EQ(env->cell("select ContactTypeID from Referrals where number=1"), "2");
    EXPECT_EQ(env->cell("select firstName from Referrals where number=1"), "");
    EXPECT_EQ(env->links(), "1:1:P1");
    EXPECT_EQ(env->tree, QStringList{"addReferral P1|1"});

    // Loading it again ticks nothing until its media are shown.
    frmRefMgr g;
    g.setReferralID(1);
    g.LoadMediaChecks();
    EXPECT_FALSE(g.chkMedia[0]->isChecked());
    g.ShowFields();
    EXPECT_TRUE(g.chkMedia[0]->isChecked());
    EXPECT_FALSE(g.chkMedia[1]->isChecked());
    EXPECT_TRUE(g.chkMedia[2]->isChecked());
    EXPECT_EQ(g.refBox[3]->text(), "Lee");
    EXPECT_EQ(g.cboRefTypes->currentIndex(), 1);
    EXPECT_FALSE(g.refBox[0]->isEnabled());
}

TEST_P(ContactEditor, RefusalsWriteNothing)
{
    auto f = newContact();
    // The untouched last-name prompt counts as empty.
    EXPECT_FALSE(f->ID_SAVE_REFERRAL());
    EXPECT_EQ(ui::transcript().last().section('\t', 2, 2), "Please enter the referral's Last Name");
    EXPECT_EQ(f->refBox[3]->text(), "");
    EXPECT_TRUE(f->refBox[3]->hasFocus());
    f->refBox[3]->setText("Lee");
    f->refBox[12]->setText("not an address");
    EXPECT_FALSE(f->ID_SAVE_REFERRAL());
    EXPECT_EQ(ui::transcript().last().section('\t', 2, 2), "This email address is not formatted properly.");
    EXPECT_TRUE(f->refBox[12]->hasFocus());
    f->refBox[12]->setText("   ");
    f->chkMedia[0]->setChecked(false);
    EXPECT_FALSE(f->ID_SAVE_REFERRAL());
    EXPECT_TRUE(ui::transcript().last().contains("Please select at least one form of medium"));
    // A medium that cannot be stored is refused before any write.
    f->chkMedia[0]->setChecked(true);
    f->chkMedia[1]->setProperty("Tag", "0");
    f->chkMedia[1]->setChecked(true);
    EXPECT_FALSE(f->ID_SAVE_REFERRAL());
    EXPECT_TRUE(ui::transcript().last().contains("Error saving record: 6 The preferred media cannot be stored"));
    EXPECT_EQ(env->cell("select count(*) from Referrals"), "0");
    EXPECT_EQ(env->cell("select count(*) from ReferralKey"), "0");
    EXPECT_TRUE(env->tree.isEmpty());
}

TEST_P(ContactEditor, EditUpdatesTheLoadedNumberAndRenamesItsNodes)
{
    env->contact(5, "Ann", "Lee");
    frmRefMgr f;
    f.setReferralID(5);
    f.LoadMediaChecks();
    f.ShowFields();
    EXPECT_TRUE(f.editMode());
    EXPECT_FALSE(f.refBox[0]->isEnabled());
    f.refBox[3]->setText("Leeds");
    ASSERT_TRUE(f.ID_SAVE_REFERRAL());
    EXPECT_EQ(env->cell("select lastName from Referrals where number=5"), "Leeds");
    EXPECT_EQ(env->tree, QStringList{"renameReferral 5|Ann Leeds"});
    // Deleted meanwhile: one box, a log line, False, nothing made again.
    ASSERT_TRUE(env->cn->execute("delete from Referrals"));
    ui::clearTranscript();
    EXPECT_FALSE(f.ID_SAVE_REFERRAL());
    ASSERT_EQ(ui::transcript().size(), 1);
    EXPECT_TRUE(ui::transcript()[0].section('\t', 2, 2).startsWith(
        "Another workstation has deleted this contact since you opened this window."))
        << ui::transcript()[0].toStdString();
    EXPECT_TRUE(env->errLog().contains("Error in frmRefMgr.ID_SAVE_REFERRAL: No data found for Referral number 5"));
    EXPECT_EQ(env->cell("select count(*) from Referrals"), "0");
    // A number no contact has.
    frmRefMgr g;
    g.setReferralID(77);
    EXPECT_FALSE(g.editMode());
    EXPECT_EQ(ui::transcript().last().section('\t', 2, 2), "Error: No data found for Referral number 77");
}

TEST_P(ContactEditor, TwoWorkstationsAddingAtOnceGetTwoNumbers)
{
    auto a = newContact();
    auto b = newContact("P2");
    EXPECT_EQ(a->refBox[0]->text(), "1");
    EXPECT_EQ(b->refBox[0]->text(), "1");
    a->refBox[3]->setText("Lee");
    b->refBox[3]->setText("Ray");
    ASSERT_TRUE(a->ID_SAVE_REFERRAL());
    ASSERT_TRUE(b->ID_SAVE_REFERRAL());
    // The second takes the next number for row, link and node, and shows it.
    EXPECT_EQ(b->refBox[0]->text(), "2");
    EXPECT_EQ(env->cell("select lastName from Referrals where number=2"), "Ray");
    EXPECT_EQ(env->links(), "1:1:P1 2:2:P2");
    EXPECT_EQ(env->tree, (QStringList{"addReferral P1|1", "addReferral P2|2"}));
}

TEST_P(ContactEditor, CompletionFromTheContactsOnFile)
{
    env->contact(1, "A", "Smythe", 1, "address 1", "#2 Main");
    env->contact(2, "B", "Smith", 1, "address 1", "12 Oak Street");
    env->contact(3, "C", "Adams", 1, "salutation", "Dr.");
    auto f = newContact();
    EntryLineEdit* last = f->refBox[3];
    last->clear();
    type(last, "Sm");
    EXPECT_EQ(last->text(), "Smith");
    EXPECT_EQ(last->selectedText(), "ith");
    last->clear();
    type(last, "sm");
    EXPECT_EQ(last->text(), "sm");
    type(f->refBox[5], "#2");
    EXPECT_EQ(f->refBox[5]->text(), "12 Oak Street");
    type(f->refBox[13], "Dr");
    EXPECT_EQ(f->refBox[13]->text(), "Dr.");
    // After Backspace nothing completes until the next character.
    last->clear();
    type(last, "Sx");
    QTest::keyClick(last, Qt::Key_Backspace);
    EXPECT_EQ(last->text(), "S");
    QTest::keyClick(last, Qt::Key_Left);
    EXPECT_FALSE(gbTypingAssist);
}

TEST_P(ContactEditor, PhoneAndFaxFormatWhileTyping)
{
    auto f = newContact();
    type(f->refBox[giPhoneField], "5");
    EXPECT_EQ(f->refBox[giPhoneField]->text(), "(5");
    type(f->refBox[giPhoneField], "55");
    EXPECT_EQ(f->refBox[giPhoneField]->text(), "(555) ");
    type(f->refBox[giPhoneField], "1234567");
    EXPECT_EQ(f->refBox[giPhoneField]->text(), "(555) 123-4567");
    // Letters are no telephone number: left as typed.
    type(f->refBox[giFaxField], "a12");
    EXPECT_EQ(f->refBox[giFaxField]->text(), "a12");
}

// Numbers typed with their own separators, or digit by digit, are stored as
// "(217) 555-0300": keys into the real boxes, focus left by Tab or a mouse
// click, the real Save; two contacts in one session.
TEST_P(ContactEditor, TypedPhoneAndFaxAreStoredInOneForm)
{
    struct Case {
        QString last, phone, fax;      // as typed
        QString storedPhone, storedFax;
    } cases[] = {
        {"Lee", "217-555-0300", "5551234567", "(217) 555-0300", "(555) 123-4567"},
        {"Ray", "(217) 555-0301", "217 555 0302", "(217) 555-0301", "(217) 555-0302"},
    };
    long number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last.toStdString());
        auto f = newContact();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
        number = f->refBox[0]->text().toLong();
        QTest::mouseClick(f->refBox[3], Qt::LeftButton);
        QTest::keyClicks(f->refBox[3], c.last);
        QTest::mouseClick(f->refBox[giPhoneField], Qt::LeftButton);
        QTest::keyClicks(f->refBox[giPhoneField], c.phone);
        QTest::keyClick(f->refBox[giPhoneField], Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), f->refBox[giFaxField]);
        QTest::keyClicks(f->refBox[giFaxField], c.fax);
        QTest::mouseClick(f->refBox[3], Qt::LeftButton);
        EXPECT_EQ(f->refBox[giPhoneField]->text(), c.storedPhone);
        EXPECT_EQ(f->refBox[giFaxField]->text(), c.storedFax);
        QTest::mouseClick(f->cmdSave, Qt::LeftButton);
        EXPECT_FALSE(f->isVisible()) << ui::transcript().join('\n').toStdString();
        EXPECT_EQ(env->cell("select lastName from Referrals where number=?", {qlonglong(number)}), c.last);
        EXPECT_EQ(env->cell("select phone from Referrals where number=?", {qlonglong(number)}), c.storedPhone);
        EXPECT_EQ(env->cell("select fax from Referrals where number=?", {qlonglong(number)}), c.storedFax);
    }
    EXPECT_EQ(env->cell("select count(*) from Referrals"), "2");
}

TEST_P(ContactEditor, StateListStandsInForTheStateFieldAndTabOrder)
{
    auto f = newContact();
    f->setTabIndex();
    QStringList order;
    for (QWidget* w : f->tabOrder().stops())
        order << w->objectName();
    EXPECT_EQ(order.first(), "refBox_1");
    EXPECT_EQ(order.mid(order.size() - 2), (QStringList{"cmdSave", "cmdClose"}));
    EXPECT_FALSE(order.contains("refBox_0"));
    EXPECT_FALSE(order.contains("cmdHelp"));
    EXPECT_FALSE(order.contains("chkMedia_0"));
    f->refBox[giStateField]->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(f->cboRefStates->isVisible());
    EXPECT_TRUE(f->cboRefStates->hasFocus());
    EXPECT_TRUE(f->stateListActive());
    const int ny = f->cboRefStates->findText("NY");
    ASSERT_GE(ny, 0);
    f->cboRefStates->setCurrentIndex(ny);
    f->refBox[giStateField + 1]->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(f->refBox[giStateField]->text(), "NY");
    EXPECT_FALSE(f->cboRefStates->isVisible());
    EXPECT_FALSE(f->stateListActive());
}

// The State the list shows is the one stored, whatever saves: keys typed
// into the real list, then Alt+S (the Save button's own key) with the focus
// still in it, or Enter first; two contacts each in one session.
TEST_P(ContactEditor, TheStateTheListShowsIsStoredWhateverKeySaves)
{
    struct Case {
        const char* last;
        const char* keys;
        const char* state;
        bool enterFirst;
    } cases[] = {{"Alt", "NY", "NY", false}, {"Enter", "IL", "IL", true}};
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.last) + " round " + std::to_string(round));
            auto f = newContact();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
            const long number = f->refBox[0]->text().toLong();
            QTest::mouseClick(f->refBox[3], Qt::LeftButton);
            QTest::keyClicks(f->refBox[3], QString(c.last) + QString::number(round));
            QTest::mouseClick(f->refBox[giStateField], Qt::LeftButton);
            ASSERT_TRUE(f->cboRefStates->hasFocus());
            QTest::keyClicks(f->cboRefStates, c.keys);
            EXPECT_EQ(f->cboRefStates->currentText().toStdString(), c.state);
            if (c.enterFirst)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
            EXPECT_TRUE(QTest::qWaitFor([&f] { return !f->isVisible(); })) << ui::transcript().join('\n').toStdString();
            EXPECT_EQ(env->cell("select state from Referrals where number=?", {qlonglong(number)}).toStdString(),
                      c.state);
        }
    }
}

TEST_P(ContactEditor, VoiceCommandsAndDictatedListValues)
{
    auto f = newContact();
    // The editor's messages come from its message timer, after the event that raised them.
    const auto lastShown = [] {
        return ui::transcript().isEmpty() ? QString() : ui::transcript().last().section('\t', 2, 2);
    };
    const auto waitShown = [&](const QString& text) {
        for (int i = 0; i < 100 && lastShown() != text; ++i)
            QTest::qWait(50);
        return lastShown();
    };
    f->VCmdReferrals_CommandRecognized(7);
    EXPECT_TRUE(ui::transcript().isEmpty());
    EXPECT_EQ(waitShown("Unrecognized command."), "Unrecognized command.");
    // A spoken type matches without regard to case; a state by its name.
    f->cboRefTypes->setFocus();
    QApplication::processEvents();
    f->dgnMainDictationObject_TextRecognized(" primary care ", 0, 0);
    EXPECT_EQ(f->cboRefTypes->currentText(), "Primary Care");
    f->refBox[giStateField]->setFocus();
    QApplication::processEvents();
    f->dgnMainDictationObject_TextRecognized("New York", 0, 0);
    EXPECT_EQ(f->cboRefStates->currentText(), "NY");
    f->dgnMainDictationObject_TextRecognized("Atlantis", 0, 0);
    EXPECT_EQ(waitShown("Value Atlantis not found in list"), "Value Atlantis not found in list");
    // Select Field and plain dictation into a text field.
    f->refBox[7]->setFocus();
    QApplication::processEvents();
    f->dgnMainDictationObject_TextRecognized("  Springfield ", 0, 0);
    EXPECT_EQ(f->refBox[7]->text(), "Springfield");
    f->VCmdReferrals_CommandRecognized(6);
    EXPECT_EQ(f->refBox[7]->selectedText(), "Springfield");
    bool unloaded = false;
    QObject::connect(f.get(), &frmRefMgr::OnUnload, [&] { unloaded = true; });
    f->VCmdReferrals_CommandRecognized(4);
    EXPECT_TRUE(unloaded);
    EXPECT_EQ(env->cell("select count(*) from Referrals"), "0");
}

INSTANTIATE_TEST_SUITE_P(Backends, ContactEditor, RECORDSDB_PARAMS);

class ContactPicker : public ::testing::TestWithParam<Kind> {
protected:
    std::unique_ptr<recordeditors::Env> env;
    void SetUp() override
    {
        env = std::make_unique<recordeditors::Env>(GetParam());
        env->contact(1, "Ann", "Lee");
        env->contact(2, "Bo", "Adams", QVariant());
        env->contact(3, "Cy", "Zorn", 3);
        env->link(1, 3, "P1");
        env->link(2, 1, "P2");
    }
    void TearDown() override { env.reset(); }
    static QStringList rows(frmSelectReferral& f)
    {
        QStringList out;
        for (int r = 0; r < f.mContacts->rowCount(); ++r)
            out << f.mContacts->item(r, 0)->text() + ":" + f.mContacts->item(r, 1)->text() + ":" +
                       f.mContacts->item(r, 3)->text();
        return out;
    }
};

TEST_P(ContactPicker, ListsUnlinkedContactsAndLinksByDoubleClickOrEnter)
{
    frmSelectReferral f;
    EXPECT_EQ(rows(f), (QStringList{"2:Adams:", "1:Lee:Referring Physician"}));
    EXPECT_TRUE(f.ugContacts->isColumnHidden(0));
    EXPECT_EQ(f.ugContacts->columnWidth(1), 1850 / 15);
    // Without an active row nothing happens.
    f.ugContacts_DblClick();
    EXPECT_EQ(env->cell("select count(*) from ReferralKey"), "2");
    f.show();
    f.ugContacts->setFocus();
    f.ugContacts->setCurrentIndex(f.mContacts->index(1, 1));
    QTest::keyClick(f.ugContacts, Qt::Key_Return);
    EXPECT_EQ(env->links(), "1:3:P1 2:1:P2 3:1:P1");
    EXPECT_EQ(env->tree, QStringList{"addReferral P1|1"});
    EXPECT_FALSE(f.isVisible());

    frmSelectReferral g;
    EXPECT_EQ(rows(g), QStringList{"2:Adams:"});
    g.show();
    g.ugContacts->setCurrentIndex(g.mContacts->index(0, 1));
    const QRect cell = g.ugContacts->visualRect(g.mContacts->index(0, 1));
    QTest::mouseClick(g.ugContacts->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(g.ugContacts->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(env->cell("select count(*) from ReferralKey where patientID='P1'"), "3");
}

// A contact another workstation deleted since the list was read: its double
// click links nothing, says so in one box, and the list drops it; the window
// stays for another choice.
TEST_P(ContactPicker, AContactDeletedSinceTheListWasReadIsNeverLinked)
{
    frmSelectReferral f;
    ASSERT_EQ(rows(f), (QStringList{"2:Adams:", "1:Lee:Referring Physician"}));
    ASSERT_TRUE(env->cn->execute("delete from Referrals where number=2"));
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    ui::clearTranscript();
    const QRect cell = f.ugContacts->visualRect(f.mContacts->index(0, 1));
    QTest::mouseClick(f.ugContacts->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(f.ugContacts->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(ui::transcript().size(), 1);
    EXPECT_TRUE(ui::transcript()[0].section('\t', 2, 2).startsWith(
        "Another workstation has deleted this contact since you opened this window."))
        << ui::transcript()[0].toStdString();
    EXPECT_EQ(env->links(), "1:3:P1 2:1:P2");
    EXPECT_TRUE(env->tree.isEmpty());
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(rows(f), QStringList{"1:Lee:Referring Physician"});
}

TEST_P(ContactPicker, DeleteAsksOnceAndNewOpensTheEditor)
{
    {
        frmSelectReferral f;
        f.vDeleteContact();  // no active row
        EXPECT_TRUE(ui::transcript().isEmpty());
        f.ugContacts->setCurrentIndex(f.mContacts->index(0, 1));
        ui::setScriptedAnswers({"No"});
        f.vDeleteContact();
        EXPECT_TRUE(env->tree.isEmpty());
        // The question's own answer (Enter) deletes nothing either.
        ui::setScriptedAnswers({});
        f.vDeleteContact();
        EXPECT_TRUE(ui::transcript().last().endsWith("\tNo")) << ui::transcript().last().toStdString();
        EXPECT_TRUE(env->tree.isEmpty());
        ui::setScriptedAnswers({"Delete", "Yes"});
        f.showContactMenu();
        EXPECT_EQ(env->tree, (QStringList{"currentReferral 0-0-2", "deleteReferral"}));
        EXPECT_TRUE(ui::transcript().last().contains("Delete confirmation"));
    }
    env->tree.clear();
    frmSelectReferral g;
    g.show();
    QTest::mouseClick(g.cmdNewReferral, Qt::LeftButton);
    EXPECT_EQ(env->tree, QStringList{"newContact"});
    EXPECT_FALSE(g.isVisible());
    // The window keeps its minimum width.
    g.resize(100, 300);
    QApplication::processEvents();
    EXPECT_GE(g.width() * 15, 6000);
}

INSTANTIATE_TEST_SUITE_P(Backends, ContactPicker, RECORDSDB_PARAMS);
