// The patient editor on a scratch database, offscreen: build and geometry per
// field order, typing rules, checks and the write, worksheet tabs and voice.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>

#include "RecordEditorsTestEnv.h"
#include "axdate.h"
#include "cPatient.h"
#include "records/EntryLineEdit.h"
#include "records/TwipGeometry.h"
#include "records/frmPatients.h"
#include "settings.h"
#include "startup/cUser.h"

using dbtest::Kind;
using recordeditors::PatientField;

class PatientEditor : public ::testing::TestWithParam<Kind> {
protected:
    std::unique_ptr<recordeditors::Env> env;
    void SetUp() override { env = std::make_unique<recordeditors::Env>(GetParam()); }
    void TearDown() override { env.reset(); }

    std::unique_ptr<frmPatients> open(const QList<PatientField>& fields)
    {
        env->patientFields(fields);
        gEditPatient = std::make_shared<cPatient>();
        return std::make_unique<frmPatients>();
    }
    // The new practice's fields, with a change of the practice's own (SQL) when given.
    std::unique_ptr<frmPatients> openStandard(bool show = true, const QString& practiceChange = QString())
    {
        env->standardPatientFields();
        // The address only reminds.
        EXPECT_TRUE(env->cn->execute("update DBFields set required=2 where fieldName='address'"));
        if (!practiceChange.isEmpty())
            EXPECT_TRUE(env->cn->execute(practiceChange));
        gEditPatient = std::make_shared<cPatient>();
        auto f = std::make_unique<frmPatients>();
        QObject::connect(f.get(), &frmPatients::OnLoad, f.get(), [p = f.get()] {
            p->patBox[p->AccountNumberBox]->setText(gEditPatient->GetNextFreeID());
        });
        f->AllSet();
        if (show) {
            f->show();
            QApplication::setActiveWindow(f.get());
        }
        return f;
    }
    static EntryLineEdit* box(frmPatients& f, const QString& name) { return f.patBox[f.field(name)->box]; }
    static void type(QWidget* w, const QString& text)
    {
        w->setFocus();
        QTest::keyClicks(w, text);
    }
    QString lastBox() const { return ui::transcript().isEmpty() ? QString() : ui::transcript().last().section('\t', 2, 2); }
    // Some boxes come from a queued call: true once <expected> is the last box
    // shown (waiting at most 5 s, for a busy machine).
    bool boxShown(const QString& expected) const
    {
        return QTest::qWaitFor([&] { return lastBox() == expected; }, 5000);
    }
};

TEST_P(PatientEditor, TextTextDateListGrid)
{
    // Captions that fit the design's caption column.
    auto f = open({{"AccountNumber", "text", 1, 50, QString(), "Account"}, {"lastName", "text", 0, 50, QString(), "Last"},
                   {"birthDate", "date", 0, 50, QString(), "Born"}, {"Sex", "list:M/F", 0, 50, QString(), "Sex"}});
    ASSERT_EQ(f->boxCount(), 3);
    ASSERT_EQ(f->dateCount(), 1);
    ASSERT_EQ(f->listCount(), 1);
    // After the placement across the 7875-twip frame: a left control ends 100
    // twips short of the middle, where the right column's caption begins.
    const int rightLeft = 5593, width = 2098;
    EXPECT_EQ(twipgeom::rect(f->patBox[0]), QRect(1740, 525, width, 315));
    EXPECT_EQ(twipgeom::rect(f->patBox[1]), QRect(rightLeft, 525, width, 315));
    EXPECT_EQ(twipgeom::rect(f->date1[0]), QRect(1740, 875, width, 315));
    EXPECT_EQ(twipgeom::rect(f->patBox[2]), QRect(rightLeft, 875, width, 315));
    EXPECT_EQ(twipgeom::rect(f->cboList[0]).topLeft(), QPoint(rightLeft, 875));
    EXPECT_EQ(f->cboList[0]->count(), 2);
    EXPECT_EQ(f->patBox[2]->property("Tag").toString(), "SEX");
    EXPECT_EQ(f->cboList[0]->property("Tag").toString(), "SEX");
    // Labels: bold when required, right column at half the frame width.
    EXPECT_TRUE(f->patLabel[0]->font().bold());
    EXPECT_FALSE(f->patLabel[1]->font().bold());
    EXPECT_EQ(twipgeom::left(f->patLabel[1]), 3937);
    EXPECT_EQ(twipgeom::top(f->patLabel[2]), 935);
    EXPECT_EQ(twipgeom::rect(f->fraFields), QRect(0, 0, 7875, 875 + 500));
    EXPECT_EQ(f->birthDateCtl(), 0);
    EXPECT_EQ(f->injuryDateCtl(), -1);
    // Few fields: the scroll bar is hidden and the frame keeps its top.
    EXPECT_TRUE(f->VScroll1->isHidden());
    QStringList order;
    for (QWidget* w : f->tabOrder().stops())
        order << w->objectName();
    EXPECT_EQ(order, (QStringList{"patBox_0", "patBox_1", "date1_0", "patBox_2", "cmdSave", "cmdClear",
                                  "cmdDatabaseHelp", "cmdCancel", "TabStrip1"}));
}

TEST_P(PatientEditor, DeletedTakesASlotReferralSourceNoneAndAbsentControlsStayAway)
{
    auto f = open({{"AccountNumber", "text"}, {"Deleted", "text"}, {"ReferralSource", "text", 0, 50, "claimNumber"},
                   {"lastName", "text"}, {"firstName", "text"}});
    ASSERT_EQ(f->boxCount(), 4);
    EXPECT_EQ(f->field("DELETED")->box, -1);
    EXPECT_TRUE(f->patBox[1]->isHidden());  // REFERRALSOURCE
    EXPECT_EQ(f->field("REFERRALSOURCE")->label, nullptr);
    // DELETED used slot 1, so LASTNAME stands at slot 2 and FIRSTNAME beside it.
    EXPECT_EQ(twipgeom::top(f->patBox[2]), 875);
    EXPECT_EQ(twipgeom::left(f->patBox[2]), 1740);
    EXPECT_EQ(twipgeom::top(f->patBox[3]), 875);
    EXPECT_GT(twipgeom::left(f->patBox[3]), 1740);
    EXPECT_EQ(twipgeom::left(f->date1[0]), -10000);
    EXPECT_EQ(twipgeom::left(f->cboList[0]), -10000);
    EXPECT_TRUE(f->date1[0]->isHidden());
    EXPECT_EQ(f->birthDateCtl(), -1);
}

// A caption wider than the design's caption column widens the column, as far
// as the half frame leaves its control the design caption's width: within
// that it shows whole, beyond it ends in "..." with the whole caption as its
// tip. The left controls stand right of the column and end before the right
// column's caption.
TEST_P(PatientEditor, ALongCaptionWidensTheCaptionColumn)
{
    const struct {
        const char* caption;
        bool whole;
    } cases[] = {{"Account Number", true}, {"Workers' Compensation Claim Number", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        auto f = open({{"AccountNumber", "text", 1}, {"lastName", "text"},
                       {"claimNumber", "text", 1, 50, QString(), c.caption}, {"firstName", "text"}});
        f->show();
        QApplication::processEvents();
        QLabel* wide = f->field("CLAIMNUMBER")->label;
        ASSERT_TRUE(wide);
        EXPECT_GT(twipgeom::width(wide), 1605);
        EXPECT_GE(wide->width(), wide->fontMetrics().horizontalAdvance(wide->text()));
        EXPECT_EQ(wide->text() == c.caption, c.whole);
        EXPECT_EQ(wide->toolTip(), c.whole ? QString() : QString(c.caption));
        EXPECT_EQ(twipgeom::width(f->patLabel[1]), twipgeom::width(wide));
        for (int k : {0, 2}) {
            EntryLineEdit* left = f->patBox[k];
            EXPECT_GE(left->x(), wide->x() + wide->width()) << k;
            EXPECT_GE(twipgeom::width(left), 1605) << k;
            EXPECT_LE(left->x() + left->width(), f->patLabel[1]->x()) << k;
        }
    }
}

TEST_P(PatientEditor, ScrollResizeAndFocus)
{
    QList<PatientField> fields{{"AccountNumber", "text"}, {"firstName", "text"}};
    for (int i = 0; i < 38; ++i)
        fields << PatientField{"claimNumber", "text"};
    auto f = open(fields);
    // At load the page still has its design height; the first layout sets up the bar.
    f->show();
    QApplication::processEvents();
    const int P = twipgeom::height(f->fraTab[0]);
    const int H = twipgeom::height(f->fraFields);
    EXPECT_EQ(H, 19 * 350 + 525 + 500);
    ASSERT_GT(H, P);
    EXPECT_FALSE(f->VScroll1->isHidden());
    EXPECT_EQ(f->VScroll1->singleStep(), 350);
    EXPECT_EQ(f->VScroll1->pageStep(), P);
    EXPECT_EQ(f->VScroll1->maximum(), H);
    f->VScroll1->setValue(H / 2);
    EXPECT_EQ(twipgeom::top(f->fraFields), -int(std::lround(double(H / 2) / H * (H - P))));
    f->VScroll1->setValue(0);
    EXPECT_EQ(twipgeom::top(f->fraFields), 0);
    // A box below the page comes one row nearer.
    QWidget* lastBox = f->patBox.last();
    EXPECT_FALSE(f->bIsFieldVisible(lastBox));
    f->vScrollFieldIntoView(lastBox);
    EXPECT_EQ(twipgeom::top(f->fraFields), -350);
    // The window snaps back to its minimum size.
    f->resize(200, 150);
    QApplication::processEvents();
    EXPECT_GE(f->width() * 15, 9120);
    EXPECT_GE(f->height() * 15, 6945);
    EXPECT_EQ(twipgeom::width(f->fraFields), twipgeom::width(f->fraTab[0]) - 1650);
    // New patient: the account box has the focus; edit mode: the first name.
    QApplication::setActiveWindow(f.get());
    f->TabStrip1->setCurrentIndex(1);
    f->TabStrip1->setCurrentIndex(0);
    EXPECT_TRUE(f->patBox[0]->hasFocus());
    f->EditMode = true;
    f->TabStrip1->setCurrentIndex(1);
    EXPECT_TRUE(f->patBox[1]->hasFocus());
}

TEST_P(PatientEditor, KeysAndFormattingPerDisplayType)
{
    auto f = openStandard();
    EntryLineEdit* sex = box(*f, "SEX");
    type(sex, "mx");
    EXPECT_EQ(sex->text(), "m");
    type(box(*f, "CITY"), "");
    EXPECT_EQ(sex->text(), "Male");
    type(sex, "F");
    EXPECT_EQ(sex->text(), "Male");
    sex->clear();
    type(sex, "F");
    QTest::keyClick(sex, Qt::Key_Backspace);
    type(sex, "m");
    box(*f, "CITY")->setFocus();
    EXPECT_EQ(sex->text(), "Male");

    EntryLineEdit* phone = box(*f, "HOMEPHONE");
    type(phone, "a5551234567");
    EXPECT_EQ(phone->text(), "(555) 123-4567");
    type(phone, "x123");
    EXPECT_EQ(phone->text(), "(555) 123-4567x123");

    EntryLineEdit* ssn = box(*f, "SSNUMBER");
    type(ssn, "123-456789");
    EXPECT_EQ(ssn->text(), "123-45-6789");

    // The "-" goes in with the sixth digit: five digits show as stored.
    EntryLineEdit* zip = box(*f, "ZIPCODE");
    type(zip, "1234a5");
    EXPECT_EQ(zip->text(), "12345");
    type(zip, "6");
    EXPECT_EQ(zip->text(), "12345-6");
    // The sixth digit deleted takes its "-" with it.
    QTest::keyClick(zip, Qt::Key_Backspace);
    EXPECT_EQ(zip->text(), "12345");
    QTest::keyClick(zip, Qt::Key_Backspace);
    EXPECT_EQ(zip->text(), "1234");
    zip->clear();
    type(zip, "123456789");
    EXPECT_EQ(zip->text(), "12345-6789");

    EntryLineEdit* city = box(*f, "CITY");
    city->clear();
    city->setFocus();
    // Ctrl+V pastes as keys type: the clipboard's control characters go.
    QApplication::clipboard()->setText("\tZ\r\n");
    QTest::keyClick(city, Qt::Key_V, Qt::ControlModifier);
    // Letters of any alphabet are taken; control characters are not.
    QKeyEvent accented(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QString::fromUtf8("é"));
    QApplication::sendEvent(city, &accented);
    for (const char16_t control : {u'\u0007', u'\u0085', u'\u007f'}) {
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(control)));
        QApplication::sendEvent(city, &key);
    }
    EXPECT_EQ(city->text(), QString::fromUtf8("Zé"));
    // Typing stops at the maximum length; text the editor writes is kept whole.
    EntryLineEdit* st = box(*f, "STATE");
    st->setTypingLimit(2);
    type(st, "NYC");
    EXPECT_EQ(st->text(), "NY");
}

// The telephone boxes follow the contact editor's rule: typed digit by digit
// or pasted with separators, the number is stored as "(217) 555-0300". Keys
// into the real boxes, focus left by Tab or a mouse click, the real Save;
// two patients in one session.
TEST_P(PatientEditor, TypedAndPastedPhonesAreStoredFormatted)
{
    struct Case {
        QString id, last, home, work;  // home typed, work pasted
        QString storedHome, storedWork;
    } cases[] = {
        {"21", "Lee", "217-555-0300", "217-555-0301", "(217) 555-0300", "(217) 555-0301"},
        {"22", "Ray", "5551234567", "(555) 123-4568", "(555) 123-4567", "(555) 123-4568"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last.toStdString());
        auto f = openStandard();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
        for (const auto& [name, text] : {std::pair<const char*, QString>{"PATIENTID", c.id}, {"LASTNAME", c.last},
                                         {"FIRSTNAME", "Ann"}, {"ADDRESS", "1 Main St"}}) {
            QTest::mouseClick(box(*f, name), Qt::LeftButton);
            QTest::keyClicks(box(*f, name), text);
        }
        EntryLineEdit* home = box(*f, "HOMEPHONE");
        EntryLineEdit* work = box(*f, "WORKPHONE");
        QTest::mouseClick(home, Qt::LeftButton);
        QTest::keyClicks(home, c.home);
        QTest::keyClick(home, Qt::Key_Tab);
        QApplication::clipboard()->setText(c.work);
        QTest::mouseClick(work, Qt::LeftButton);
        QTest::keyClick(work, Qt::Key_V, Qt::ControlModifier);
        QTest::mouseClick(box(*f, "LASTNAME"), Qt::LeftButton);
        EXPECT_EQ(home->text(), c.storedHome);
        EXPECT_EQ(work->text(), c.storedWork);
        QTest::mouseClick(f->cmdSave, Qt::LeftButton);
        ASSERT_TRUE(f->saved()) << ui::transcript().join('\n').toStdString();
        EXPECT_EQ(env->cell("select HomePhone from Patients where PatientID=?", {c.id}), c.storedHome);
        EXPECT_EQ(env->cell("select WorkPhone from Patients where PatientID=?", {c.id}), c.storedWork);
    }
}

TEST_P(PatientEditor, CompletionFromRememberedEntriesAndListHandOver)
{
    vSaveDBSaveEntries("CITY", "Springfield");
    vSaveDBSaveEntries("CITY", "Spring Lake");
    auto f = openStandard();
    EntryLineEdit* city = box(*f, "CITY");
    type(city, "Spr");
    EXPECT_EQ(city->text(), "Spring Lake");
    EXPECT_EQ(city->selectedText(), "ing Lake");
    type(city, "ingf");
    EXPECT_EQ(city->text(), "Springfield");
    city->clear();
    type(city, "Spx");
    QTest::keyClick(city, Qt::Key_Backspace);
    EXPECT_EQ(city->text(), "Sp");

}

TEST_P(PatientEditor, ListHandOverBetweenBoxAndList)
{
    auto f = open({{"AccountNumber", "text"}, {"Marital", "list:Single//Married", 0, 50, "claimNumber"},
                   {"lastName", "text"}});
    f->show();
    QApplication::setActiveWindow(f.get());
    EntryLineEdit* status = box(*f, "MARITAL");
    QComboBox* list = f->cboList[f->field("MARITAL")->list];
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(list->itemText(1), "");
    {
        SystemActionGuard system;
        status->setText("married");
    }
    // The list opens over its box with the box's value chosen, and hands its choice back.
    QTest::mouseClick(status, Qt::LeftButton);
    EXPECT_TRUE(list->hasFocus());
    EXPECT_EQ(list->currentText(), "Married");
    list->setCurrentIndex(0);
    box(*f, "LASTNAME")->setFocus();
    EXPECT_EQ(status->text(), "Single");
    // A typed value is the field's value, list opened or not.
    status->setText("Widowed");
    EXPECT_EQ(f->szGetFieldValue("MARITAL").toString(), "Widowed");
}

// Tab and Shift+Tab from a list (up at a click on its field) go to the next
// and the previous field as from a box, and what is typed then lands there:
// the State list of a practice that lists its states, and the Sex list. Real
// clicks and keys, the real Save, two patients in one session.
TEST_P(PatientEditor, TabAndShiftTabFromAListGoOnAsFromItsBox)
{
    struct Step {
        const char* list;    // the field whose list is clicked up
        const char* keys;    // typed into the list
        bool back;           // Shift+Tab, else Tab
        const char* landed;  // the field then focused, where...
        const char* typed;   // ...this is typed
    };
    const Step steps[] = {
        {"STATE", "IL", false, "ZIPCODE", "62704"},
        {"STATE", "IL", true, "CITY", "Springfield"},
        {"SEX", "m", false, "ADDRESS", "12 Oak St"},
    };
    for (const char* id : {"31", "32"}) {
        SCOPED_TRACE(id);
        // A practice that lists its states.
        auto f = openStandard(true, "update DBFields set displayType='list' where fieldName='State'");
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
        ASSERT_GE(f->field("STATE")->list, 0);
        for (const auto& [name, text] : {std::pair<const char*, QString>{"PATIENTID", id}, {"LASTNAME", "Lister"},
                                         {"FIRSTNAME", "Lee"}, {"CITY", "Chicago"}}) {
            QTest::mouseClick(box(*f, name), Qt::LeftButton);
            QTest::keyClicks(box(*f, name), text);
        }
        for (const Step& s : steps) {
            SCOPED_TRACE(std::string(s.list) + (s.back ? " Shift+Tab" : " Tab"));
            QComboBox* list = f->cboList[f->field(s.list)->list];
            QTest::mouseClick(box(*f, s.list), Qt::LeftButton);
            ASSERT_TRUE(list->hasFocus());
            QTest::keyClicks(list, s.keys);
            QTest::keyClick(list, s.back ? Qt::Key_Backtab : Qt::Key_Tab, s.back ? Qt::ShiftModifier : Qt::NoModifier);
            QWidget* now = QApplication::focusWidget();
            ASSERT_TRUE(now);
            EXPECT_EQ(now, box(*f, s.landed)) << now->objectName().toStdString();
            QTest::keyClicks(now, s.typed);
        }
        QTest::mouseClick(f->cmdSave, Qt::LeftButton);
        ASSERT_TRUE(f->saved()) << ui::transcript().join('\n').toStdString();
        const auto stored = [&](const char* column) {
            return env->cell(QString("select %1 from Patients where PatientID=?").arg(column), {id});
        };
        EXPECT_EQ(stored("State"), "IL");
        EXPECT_EQ(stored("zipCode"), "62704");
        EXPECT_EQ(stored("City"), "Springfield");
        EXPECT_EQ(stored("Sex"), "Male");
        EXPECT_EQ(stored("address"), "12 Oak St");
    }
}

TEST_P(PatientEditor, DateRangeMessages)
{
    auto f = openStandard();
    const int birth = f->birthDateCtl();
    const int injury = f->injuryDateCtl();
    ASSERT_GE(birth, 0);
    ASSERT_GE(injury, 0);
    f->date1[birth]->setAxDate("12/31/1849");
    EXPECT_FALSE(f->bCheckDateRange(birth));
    EXPECT_EQ(ui::transcript().last().section('\t', 1, 1), "Date Error");
    EXPECT_TRUE(lastBox().contains("earlier than the minumum date allowed for this field, which is 1/1/1850."));
    f->date1[birth]->setAxDate("3/4/1960");
    EXPECT_TRUE(f->bCheckDateRange(birth));
    f->date1[injury]->setAxDate("3/3/1960");
    EXPECT_FALSE(f->bCheckDateRange(injury));
    EXPECT_TRUE(lastBox().contains("which is 3/4/1960."));
    f->date1[injury]->setAxDate(QDate::currentDate().addDays(1).toString("M/d/yyyy"));
    EXPECT_FALSE(f->bCheckDateRange(injury));
    EXPECT_TRUE(lastBox().contains("later than the maximum date allowed for this field, which is " +
                                   QDate::currentDate().toString("M/d/yyyy") + "."));
    f->date1[injury]->setAxDate(QString());
    EXPECT_TRUE(f->bCheckDateRange(injury));
}

TEST_P(PatientEditor, ChecksRefuseAndTheSaveWritesTheRow)
{
    ASSERT_TRUE(env->cn->execute("insert into Patients (PatientID,AccountNumber,lastName,firstName) values "
                                 "('1','1','Doe','Jane')"));
    auto f = openStandard();
    EntryLineEdit* account = box(*f, "ACCOUNTNUMBER");
    EXPECT_EQ(account->text(), "2");
    account->clear();
    f->ID_SAVE_RECORD();
    EXPECT_EQ(lastBox(), "You must enter a Patient Account number.");
    EXPECT_TRUE(account->hasFocus());
    account->setText("1");
    f->ID_SAVE_RECORD();
    EXPECT_TRUE(lastBox().startsWith("The Account number you have entered already exists"));
    account->setText("2");
    box(*f, "LASTNAME")->setText("Doe");
    box(*f, "FIRSTNAME")->setText("Jane");
    ui::setScriptedAnswers({"Cancel"});
    f->ID_SAVE_RECORD();
    EXPECT_EQ(ui::transcript().last().section('\t', 1, 1), "Patient Already Exists");
    // OK goes on to the required fields: PATIENTID is the first empty one.
    ui::setScriptedAnswers({"OK"});
    f->ID_SAVE_RECORD();
    EXPECT_EQ(lastBox(), "Please enter the patient's PATIENTID");
    EXPECT_TRUE(box(*f, "PATIENTID")->hasFocus());
    box(*f, "PATIENTID")->setText("2");
    {
        SystemActionGuard system;
        box(*f, "ZIPCODE")->setText("12345-");
        box(*f, "CITY")->setText("Springfield");
    }
    ui::setScriptedAnswers({"OK", "No"});
    f->ID_SAVE_RECORD();
    EXPECT_EQ(lastBox(), "ADDRESS has no value entered. Continue?");
    EXPECT_TRUE(box(*f, "ADDRESS")->hasFocus());
    EXPECT_EQ(env->cell("select count(*) from Patients"), "1");
    ui::setScriptedAnswers({"OK", "Yes"});
    f->ID_SAVE_RECORD();
    EXPECT_TRUE(f->saved());
    EXPECT_EQ(env->cell("select zipCode from Patients where AccountNumber='2'"), "12345");
    EXPECT_EQ(env->cell("select City from Patients where AccountNumber='2'"), "Springfield");
    EXPECT_EQ(env->tree, QStringList{"current 2|Doe, Jane"});
    EXPECT_EQ(GetSetting("scrivmain.exe", "DBSave", "CITY0"), "Springfield");
    EXPECT_TRUE(GetSetting("scrivmain.exe", "DBSave", "ACCOUNTNUMBER0").isEmpty());
    EXPECT_TRUE(GetSetting("scrivmain.exe", "DBSave", "BIRTHDATE0").isEmpty());
}

TEST_P(PatientEditor, EditShowsStoredValuesKeepsAccountsUniqueAndRenames)
{
    ASSERT_TRUE(env->cn->execute("insert into Patients (PatientID,AccountNumber,lastName,firstName,zipCode,Sex,City) "
                                 "values ('1','A1','Doe','Jane','12345','F','Springs'),('2','A2','Roe','Rick','','','')"));
    vSaveDBSaveEntries("FIRSTNAME", "Janet");
    env->standardPatientFields();
    gEditPatient = std::make_shared<cPatient>();
    ASSERT_TRUE(gEditPatient->GetPatient("1"));
    frmPatients f;
    f.ShowFields();
    f.EditMode = true;
    EXPECT_EQ(box(f, "FIRSTNAME")->text(), "Jane");
    EXPECT_EQ(box(f, "ZIPCODE")->text(), "12345");
    EXPECT_EQ(box(f, "SEX")->text(), "F");
    EXPECT_FALSE(box(f, "PATIENTID")->isEnabled());
    // A stored list value outside the list (the one letter stored before the
    // list named the sexes in full) is kept: it is the box's text.
    f.ID_SAVE_RECORD();
    EXPECT_EQ(env->tree, QStringList{"renamePatient 1|Doe, Jane"});
    EXPECT_EQ(env->cell("select Sex from Patients where PatientID='1'"), "F");
    // Another patient's account number is refused on edit too.
    frmPatients g;
    g.ShowFields();
    g.EditMode = true;
    box(g, "ACCOUNTNUMBER")->setText("A2");
    g.ID_SAVE_RECORD();
    EXPECT_TRUE(lastBox().startsWith("The Account number you have entered already exists"));
    // Clear empties boxes and dates but leaves the lists' items.
    g.vClearFields();
    EXPECT_EQ(box(g, "LASTNAME")->text(), "");
    EXPECT_EQ(g.cboList[g.field("SEX")->list]->count(), 2);
}

TEST_P(PatientEditor, WorksheetTabs)
{
    gCurrentUser->setSpecialty("Ortho");
    env->currentPatient = "P7";
    ASSERT_TRUE(env->cn->execute("insert into Classes (ID,className,displayName,specialty) values "
                                 "(1,'hx','History','Ortho'),(2,'pe','Exam','Ortho'),(3,'rx','Meds','Cardio'),"
                                 "(4,'pl','Plan','Ortho')"));
    ASSERT_TRUE(env->cn->execute("insert into WSData (patientID,className,WSData) values ('P7','hx','old knee'),"
                                 "('P7','pe','normal'),('P7','rx','aspirin'),('P7','hx','again')"));
    auto f = open({{"AccountNumber", "text"}, {"lastName", "text"}});
    ASSERT_EQ(f->WSTabstrip->count(), 2);
    EXPECT_EQ(f->WSTabstrip->tabText(0), "History");
    EXPECT_EQ(f->WSTabstrip->tabText(1), "Exam");
    gEditPatient->GetPatient("P7");
    f->TabStrip1->setCurrentIndex(1);
    EXPECT_EQ(f->txtDetails->toPlainText(), "old knee");
    EXPECT_EQ(f->WSTabstrip->property("Tag").toString(), "");
    f->WSTabstrip->setCurrentIndex(1);
    EXPECT_EQ(f->txtDetails->toPlainText(), "normal");
    f->TabStrip1->setCurrentIndex(0);
    f->TabStrip1->setCurrentIndex(1);
    EXPECT_EQ(f->WSTabstrip->currentIndex(), 1);

    env->currentPatient = "P8";
    auto g = open({{"AccountNumber", "text"}, {"lastName", "text"}});
    EXPECT_EQ(g->WSTabstrip->count(), 0);
    EXPECT_EQ(g->txtDetails->toPlainText(), "(No data on file)");
}

// Another session holds the worksheet data (as VACUUM FULL or a long change
// does): the patient's window says the busy server once and shows no tabs and
// no "(No data on file)"; a tab chosen while it is held shows nothing in place
// of "No associated data for this item."; once the table is free, the window
// opened again, and a tab chosen again, show what is stored.
TEST_P(PatientEditor, WorksheetHeldElsewhereIsSaidBusyNeverAsNoData)
{
    if (GetParam() != Kind::PostgreSQL)
        GTEST_SKIP() << "another session's hold is a server's";
    gCurrentUser->setSpecialty("Ortho");
    env->currentPatient = "P7";
    ASSERT_TRUE(env->cn->execute("insert into Classes (ID,className,displayName,specialty) values "
                                 "(1,'hx','History','Ortho'),(2,'pe','Exam','Ortho')"));
    ASSERT_TRUE(env->cn->execute("insert into WSData (patientID,className,WSData) values ('P7','hx','old knee'),"
                                 "('P7','pe','normal')"));
    platform::settings::machinePut("Scrivana", "ServerLockWaitSeconds", "1");
    env->cn->applyServerLimits();
    platform::db::Connection holder;
    ASSERT_TRUE(holder.openServer(dbtest::serverLink(env->db->pgName), dbtest::superUser(), QString()));
    const auto hold = [&] {
        return holder.beginTransaction() && holder.execute("SET LOCAL lock_timeout = '10s'") &&
               holder.execute("LOCK TABLE wsdata IN ACCESS EXCLUSIVE MODE");
    };
    const auto busyBoxes = [] { return ui::transcript().filter("The database server is busy (55P03").size(); };
    const QList<PatientField> fields{{"AccountNumber", "text"}, {"lastName", "text"}};

    ui::clearTranscript();
    ASSERT_TRUE(hold()) << holder.lastError().toStdString();
    {
        auto f = open(fields);
        EXPECT_EQ(f->WSTabstrip->count(), 0);
        EXPECT_EQ(f->txtDetails->toPlainText(), "");
        EXPECT_EQ(busyBoxes(), 1) << ui::transcript().join('\n').toStdString();
        EXPECT_EQ(ui::transcript().size(), 1) << ui::transcript().join('\n').toStdString();
    }
    ASSERT_TRUE(holder.rollbackTransaction());

    auto g = open(fields);
    ASSERT_EQ(g->WSTabstrip->count(), 2);
    gEditPatient->GetPatient("P7");
    g->TabStrip1->setCurrentIndex(1);
    EXPECT_EQ(g->txtDetails->toPlainText(), "old knee");
    ASSERT_TRUE(hold()) << holder.lastError().toStdString();
    ui::clearTranscript();
    QTest::mouseClick(g->WSTabstrip, Qt::LeftButton, {}, g->WSTabstrip->tabRect(1).center());
    EXPECT_EQ(g->WSTabstrip->currentIndex(), 1);
    EXPECT_EQ(g->txtDetails->toPlainText(), "");
    EXPECT_EQ(ui::transcript().size(), busyBoxes()) << ui::transcript().join('\n').toStdString();
    ASSERT_TRUE(holder.rollbackTransaction());
    QTest::mouseClick(g->WSTabstrip, Qt::LeftButton, {}, g->WSTabstrip->tabRect(0).center());
    QTest::mouseClick(g->WSTabstrip, Qt::LeftButton, {}, g->WSTabstrip->tabRect(1).center());
    EXPECT_EQ(g->txtDetails->toPlainText(), "normal");
}

TEST_P(PatientEditor, VoiceCommandsDigitsListsAndMonths)
{
    auto f = openStandard();
    f->VCmdPatients_CommandRecognized(0);
    EXPECT_TRUE(boxShown("Unrecognized command.")) << lastBox().toStdString();
    // Dictated digits pass the field's own keys and formatting.
    box(*f, "HOMEPHONE")->setFocus();
    f->dgnMainDictationObject_TextRecognized("555 123 4567", 0, 0);
    EXPECT_EQ(box(*f, "HOMEPHONE")->text(), "(555) 123-4567");
    box(*f, "CITY")->setFocus();
    f->dgnMainDictationObject_TextRecognized("  Boston ", 0, 0);
    EXPECT_EQ(box(*f, "CITY")->text(), "Boston");
    f->VCmdPatients_CommandRecognized(6);
    EXPECT_EQ(box(*f, "CITY")->selectedText(), "Boston");
    // Lists.
    QTest::mouseClick(box(*f, "SEX"), Qt::LeftButton);
    f->dgnMainDictationObject_TextRecognized("female", 0, 0);
    EXPECT_EQ(f->cboList[f->field("SEX")->list]->currentText(), "Female");
    f->dgnMainDictationObject_TextRecognized("other", 0, 0);
    EXPECT_TRUE(boxShown("Value other not found in list")) << lastBox().toStdString();
    // Months by number and by name; Go Next moves on.
    axdate* d = f->date1[f->birthDateCtl()];
    d->SetElementFocus(0);
    QApplication::processEvents();
    f->dgnMainDictationObject_TextRecognized("March", 0, 0);
    EXPECT_EQ(d->month(), "3");
    f->dgnMainDictationObject_TextRecognized("13", 0, 0);
    EXPECT_TRUE(boxShown("Any numeric value entered into the month field must be greater than zero but less than twelve.")) << lastBox().toStdString();
    f->dgnMainDictationObject_TextRecognized("Smarch", 0, 0);
    EXPECT_TRUE(boxShown("value \"Smarch\" not found. You can say either a numeric or the name of a month.")) << lastBox().toStdString();
    bool unloaded = false;
    QObject::connect(f.get(), &frmPatients::OnUnload, [&] { unloaded = true; });
    f->VCmdPatients_CommandRecognized(5);
    EXPECT_TRUE(unloaded);
    EXPECT_EQ(env->cell("select count(*) from Patients"), "0");
}

INSTANTIATE_TEST_SUITE_P(Backends, PatientEditor, RECORDSDB_PARAMS);
