// The record editors reached from the patients tab's commands in the main
// window of a test installation: a new patient, a new contact and a linked
// existing contact end up in the tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGlyphRun>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextLayout>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>

#include "AppInfo.h"
#include "DocumentTestEnv.h"
#include "PreviewControl.h"
#include "document/VSViewModule.h"
#include "EditorTestEnv.h"
#include "DateTyping.h"
#include "GeometryCheck.h"
#include "PasteRoad.h"
#include "RealInput.h"
#include "RecordWindowRoad.h"
#include "TypedText.h"
#include "settings.h"
#include "ui.h"
#include "patients/PatientsTab.h"
#include "patients/PatientsTree.h"
#include "patients/RecordEditors.h"
#include "records/EntryLineEdit.h"
#include "records/RecordEditorForms.h"
#include "records/frmEntryModule.h"
#include "records/RecordHost.h"
#include "records/frmPatients.h"
#include "records/frmRefMgr.h"
#include "records/frmSelectReferral.h"
#include "startup/fieldStructure.h"

namespace {
// The letters of a text item of a preview page that the font it is drawn in,
// with the fallbacks the painter takes, has no glyph for: drawn, each would
// be the font's empty box (glyph 0).
QString lettersWithoutGlyph(const preview::DisplayItem& item)
{
    QString missing;
    for (const char32_t code : item.text.toUcs4()) {
        if (QChar::isSpace(code))
            continue;
        QTextLayout layout(QString::fromUcs4(&code, 1), item.style.font());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        bool drawn = false;
        for (const QGlyphRun& run : layout.glyphRuns())
            for (const quint32 glyph : run.glyphIndexes())
                drawn = drawn || glyph != 0;
        if (!drawn)
            missing += QString::fromUcs4(&code, 1);
    }
    return missing;
}

// Runs `fill` on the modal form of type T once it is shown (waiting for it
// at most 10 s: the command may let events run before it shows the form);
// closes it if the fill left it open, so a failing save cannot hang the test.
template <typename T>
void whenShown(const std::function<void(T*)>& fill, bool* seen)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, fill, seen, tries = 0]() mutable {
        auto* form = qobject_cast<T*>(QApplication::activeModalWidget());
        if ((!form || !form->isVisible()) && ++tries < 1000)
            return;
        poll->stop();
        poll->deleteLater();
        if (!form || !form->isVisible())
            return;
        *seen = true;
        fill(form);
        if (form->isVisible())
            form->reject();
    });
    poll->start();
}
}  // namespace

class RecordEditorsInTheTree : public ::testing::TestWithParam<int> {
protected:
    std::unique_ptr<etest::EditorEnv> env;
    void SetUp() override
    {
        env = std::make_unique<etest::EditorEnv>(GetParam());
        DTEST_REQUIRE(*env);
        // Start-up builds the contact field list.
        gReadIngREFERRAL_FIELDS_CLCTN();
        env->load();
        registerRecordEditors();
    }
    // Patient Properties for the patient of that ID, or for a new patient by
    // the tab's button.
    static void openPatientEditor(const QString& id = QString())
    {
        if (id.isEmpty()) {
            QTest::mouseClick(gMainWindow->patientsPage->cmdAddPatient, Qt::LeftButton);
            return;
        }
        gMainWindow->setCurrentPatientID(id);
        gMainWindow->ID_EDIT_PATIENT();
    }
    void TearDown() override
    {
        recordEditors() = RecordEditorFactories{};
        recordHost() = RecordHost{};
        env.reset();
    }
};

TEST_P(RecordEditorsInTheTree, NewPatientThenNewAndLinkedContacts)
{
    ASSERT_TRUE(env->cn()->execute("delete from ReferralKey"));
    ASSERT_TRUE(env->cn()->execute("delete from Referrals"));
    bool seen = false;
    whenShown<frmPatients>(
        [](frmPatients* f) {
            f->patBox[f->field("PATIENTID")->box]->setText("P900");
            f->patBox[f->field("LASTNAME")->box]->setText("Quill");
            f->patBox[f->field("FIRSTNAME")->box]->setText("Ada");
            f->cmdSave->click();
        },
        &seen);
    gMainWindow->ID_ADD_PATIENT();
    ASSERT_TRUE(seen);
    // The record stores the ID the box held; the saved patient becomes the current one.
    const QString id = gMainWindow->CurrentPatientID();
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(env->cell("select lastName from Patients where PatientID=?", {id}), "Quill");
    EXPECT_EQ(gMainWindow->CurrentPatientName(), "Quill, Ada");
    EXPECT_TRUE(gMainWindow->patientsTree()->nodeKeyExists("PatientID:" + id));

    // No contact on file: the contact editor opens for a new one.
    seen = false;
    whenShown<frmRefMgr>(
        [id](frmRefMgr* f) {
            EXPECT_EQ(f->PatientID(), id);
            f->refBox[3]->setText("Lee");
            f->cmdSave->click();
        },
        &seen);
    gMainWindow->ID_ADD_CONTACT();
    ASSERT_TRUE(seen);
    const QString number = env->cell("select number from Referrals where lastName='Lee'");
    EXPECT_EQ(env->cell("select count(*) from ReferralKey where patientID=? and number=?", {id, number}), "1")
        << ui::transcript().join("\n").toStdString();
    EXPECT_TRUE(gMainWindow->patientsTree()->nodeKeyExists("referral-" + id + "-" + number));

    // Another contact on file, not linked: the picker links it.
    ASSERT_TRUE(env->cn()->execute("insert into Referrals (number,firstName,lastName,ContactTypeID,mediapref) "
                                   "values (500,'Bo','Ray',1,1)"));
    seen = false;
    whenShown<frmSelectReferral>(
        [](frmSelectReferral* f) {
            ASSERT_EQ(f->mContacts->rowCount(), 1);
            f->ugContacts->setCurrentIndex(f->mContacts->index(0, 1));
            f->ugContacts_DblClick();
        },
        &seen);
    gMainWindow->ID_ADD_CONTACT();
    ASSERT_TRUE(seen);
    EXPECT_EQ(env->cell("select count(*) from ReferralKey where patientID=? and number=500", {id}), "1");
    EXPECT_TRUE(gMainWindow->patientsTree()->nodeKeyExists("referral-" + id + "-500"));
}

// A patient's row lost while her letter, her intake encounter and her link
// to her obstetrician stay (damage, or a restore gone wrong): the next patient
// registered with the Add Patient button is proposed and given a number
// beyond every patient number a table of the practice holds, never hers, and
// his node in the tree, opened to its last level, shows none of her records.
TEST_P(RecordEditorsInTheTree, ANewPatientIsNeverGivenTheNumberALostPatientLeftHerRecordsUnder)
{
    ASSERT_TRUE(env->cn()->execute("insert into Patients (PatientID,AccountNumber,lastName,firstName,Sex) values "
                                   "('900','900','Stay','Here','M'),('901','901','Gone','Rowena','F')"));
    const QString letter = dtest::storeDocument("901", 3, "Pregnancy letter", "She is expecting in May.", 0);
    ASSERT_FALSE(letter.isEmpty());
    ASSERT_TRUE(env->cn()->execute("insert into Encounter (EncounterID,EncounterMethodID,PatientID,Description) "
                                   "values (77,5,'901','Intake')"));
    ASSERT_TRUE(env->cn()->execute("insert into Referrals (number,firstName,lastName,ContactTypeID,mediapref) "
                                   "values (600,'Obi','Stetric',1,1)"));
    ASSERT_TRUE(env->cn()->execute("insert into ReferralKey (rfKeyID,number,patientID) values (60,600,'901')"));
    ASSERT_TRUE(env->cn()->execute("delete from Patients where PatientID='901'"));

    QString shown;
    ASSERT_TRUE(recordroad::whileUp([] { recordroad::addPatient(gMainWindow); }, [&](QDialog* d) {
        shown = static_cast<QLineEdit*>(recordroad::fieldControl(d, "PATIENTID"))->text();
        ASSERT_TRUE(recordroad::enterField(d, "LASTNAME", "Newman"));
        ASSERT_TRUE(recordroad::enterField(d, "FIRSTNAME", "Ned"));
        recordroad::clickButton(d, "save");
        EXPECT_FALSE(d->isVisible()) << ui::transcript().join("\n").toStdString();
    }));
    EXPECT_EQ(shown, "902");
    EXPECT_EQ(gMainWindow->CurrentPatientID(), "902");
    EXPECT_EQ(env->cell("select lastName from Patients where PatientID='902'"), "Newman");

    // His node, found by his name and opened level by level as a user opens it.
    ASSERT_TRUE(recordroad::findPatient(gMainWindow, "Newman"));
    PatientsTab* tab = gMainWindow->patientsPage;
    PatientsTreeModel::Node* him = tab->model()->rootNode(0);
    ASSERT_TRUE(him);
    EXPECT_EQ(him->text, "Newman, Ned");
    QStringList under;
    for (int level = 0; level < 4; ++level) {
        under.clear();
        std::function<void(PatientsTreeModel::Node*)> open = [&](PatientsTreeModel::Node* n) {
            tab->treeViewP->expand(tab->model()->indexOf(n));
            settleEvents();
            for (int i = 0; i < n->childCount(); ++i) {
                under << n->child(i)->key + " " + n->child(i)->text;
                open(n->child(i));
            }
        };
        open(him);
    }
    const QString shownUnder = under.join("\n");
    for (const QString& hers : {letter, QString("Pregnancy"), QString("Intake"), QString("Stetric"), QString("901")})
        EXPECT_FALSE(shownUnder.contains(hers)) << hers.toStdString() << " under the new patient:\n"
                                                << shownUnder.toStdString();
}

// The new-patient editor shows the patient ID it proposes; the patient is
// stored under the ID the box holds at the save, kept or typed over.
TEST_P(RecordEditorsInTheTree, NewPatientIsStoredUnderTheIdItsBoxShows)
{
    ASSERT_TRUE(env->cn()->execute("insert into Patients (PatientID,AccountNumber,lastName,firstName) "
                                   "values ('901','901','Old','Row')"));
    struct Case {
        const char* typed;  // null: the proposal is kept
        const char* stored;
        const char* last;
    };
    const Case cases[] = {{nullptr, "902", "Keep"}, {"MY-42", "MY-42", "Typed"}};
    for (const Case& c : cases) {
        bool seen = false;
        QString shown;
        whenShown<frmPatients>(
            [&](frmPatients* f) {
                EntryLineEdit* id = f->patBox[f->field("PATIENTID")->box];
                shown = id->text();
                if (c.typed) {
                    id->setFocus();
                    QTest::keyClick(id, Qt::Key_End);
                    while (!id->text().isEmpty())
                        QTest::keyClick(id, Qt::Key_Backspace);
                    QTest::keyClicks(id, c.typed);
                }
                QTest::keyClicks(f->patBox[f->field("LASTNAME")->box], c.last);
                QTest::keyClicks(f->patBox[f->field("FIRSTNAME")->box], "Ann");
                QTest::mouseClick(f->cmdSave, Qt::LeftButton);
            },
            &seen);
        gMainWindow->ID_ADD_PATIENT();
        ASSERT_TRUE(seen) << c.last;
        EXPECT_EQ(shown, "902") << c.last;
        EXPECT_EQ(env->cell("select lastName from Patients where PatientID=?", {c.stored}), c.last)
            << ui::transcript().join("\n").toStdString();
        EXPECT_EQ(gMainWindow->CurrentPatientID(), c.stored);
        EXPECT_TRUE(gMainWindow->patientsTree()->nodeKeyExists(QString("PatientID:") + c.stored)) << c.last;
        ASSERT_TRUE(env->cn()->execute("delete from Patients where PatientID<>'901'"));
    }
}

// A Patient ID typed in the new-patient editor that a patient has already
// (a deleted one too, and in any case, as the database compares) is refused
// before the insert with a message naming it: the editor stays open on that
// box with everything typed, and a free ID is then stored. The proposal is
// selected whenever the box takes the focus, by Tab or by a click, so what
// the user types replaces it.
TEST_P(RecordEditorsInTheTree, ATakenPatientIdIsRefusedAndTheEditorStaysOnIt)
{
    ASSERT_TRUE(env->cn()->execute("insert into Patients (PatientID,AccountNumber,lastName,firstName,Deleted) values "
                                   "('901','901','Old','Row',NULL),('MY-42','A42','Case','Kay',NULL),"
                                   "('D-7','A7','Gone','Dee','1')"));
    const auto patients = [&] { return env->cell("select count(*) from Patients"); };
    struct Case {
        const char* typed;
        const char* freeID;  // typed after the refusal
    } const cases[] = {{"901", "903"}, {"my-42", "MY-43"}, {"d-7", "D-8"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const QString before = patients();
        ui::clearTranscript();
        bool seen = false;
        whenShown<frmPatients>(
            [&](frmPatients* f) {
                f->activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(f));
                EntryLineEdit* id = f->patBox[f->field("PATIENTID")->box];
                EntryLineEdit* last = f->patBox[f->field("LASTNAME")->box];
                const QString proposal = id->text();
                ASSERT_FALSE(proposal.isEmpty());
                // Back from the next box with Shift+Tab, then by a click into
                // the middle of the box: the proposal is selected whole.
                last->setFocus();
                QTest::keyClick(last, Qt::Key_Backtab);
                ASSERT_TRUE(id->hasFocus());
                EXPECT_EQ(id->selectedText(), proposal);
                last->setFocus();
                QTest::mouseClick(id, Qt::LeftButton, {}, id->rect().center());
                ASSERT_TRUE(id->hasFocus());
                EXPECT_EQ(id->selectedText(), proposal);
                QTest::keyClicks(id, c.typed);
                EXPECT_EQ(id->text(), c.typed);
                QTest::keyClicks(last, "Newman");
                QTest::keyClicks(f->patBox[f->field("FIRSTNAME")->box], "Nia");
                QTest::mouseClick(f->cmdSave, Qt::LeftButton);
                // Refused, said plainly, and the editor waits on the box.
                const QString shown = ui::transcript().join("\n");
                EXPECT_TRUE(shown.contains(QString("The Patient ID ") + c.typed + " already exists")) << shown.toStdString();
                EXPECT_FALSE(shown.contains("UNIQUE")) << shown.toStdString();
                EXPECT_FALSE(shown.contains("restart")) << shown.toStdString();
                EXPECT_TRUE(f->isVisible());
                EXPECT_TRUE(id->hasFocus());
                EXPECT_EQ(id->selectedText(), c.typed);
                EXPECT_EQ(last->text(), "Newman");
                EXPECT_EQ(patients(), before);
                // A free ID is stored.
                QTest::keyClicks(id, c.freeID);
                QTest::mouseClick(f->cmdSave, Qt::LeftButton);
                EXPECT_FALSE(f->isVisible()) << ui::transcript().join("\n").toStdString();
            },
            &seen);
        QTest::mouseClick(gMainWindow->patientsPage->cmdAddPatient, Qt::LeftButton);
        ASSERT_TRUE(seen);
        EXPECT_EQ(env->cell("select lastName from Patients where PatientID=?", {c.freeID}), "Newman");
        EXPECT_EQ(gMainWindow->CurrentPatientID(), c.freeID);
        ASSERT_TRUE(env->cn()->execute("delete from Patients where lastName='Newman'"));
    }
    QFile err(appinfo::errorLogPath());
    if (err.open(QIODevice::ReadOnly))
        EXPECT_FALSE(err.readAll().contains("UNIQUE"));
}

// The sex the editor makes of a typed letter is one of the shipped list's
// entries: stored as shown, and selected in the list when the patient is
// opened again.
TEST_P(RecordEditorsInTheTree, ASexTypedIsStoredAndTheListShowsItOnReopening)
{
    ASSERT_TRUE(env->cn()->execute("insert into Patients (PatientID,AccountNumber,lastName,firstName) "
                                   "values ('S1','S1','Sample','Sam')"));
    gMainWindow->setCurrentPatientID("S1");
    for (const char* letter : {"f", "m"}) {
        const QString full = QString(letter) == "f" ? "Female" : "Male";
        bool seen = false;
        whenShown<frmPatients>(
            [&](frmPatients* f) {
                EntryLineEdit* sex = f->patBox[f->field("SEX")->box];
                f->activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(f));
                sex->setFocus();
                while (!sex->text().isEmpty())
                    QTest::keyClick(sex, Qt::Key_Backspace);
                QTest::keyClicks(sex, letter);
                f->patBox[f->field("CITY")->box]->setFocus();
                EXPECT_EQ(sex->text(), full);
                QTest::mouseClick(f->cmdSave, Qt::LeftButton);
            },
            &seen);
        gMainWindow->ID_EDIT_PATIENT();
        ASSERT_TRUE(seen);
        EXPECT_EQ(env->cell("select Sex from Patients where PatientID='S1'"), full)
            << ui::transcript().join("\n").toStdString();
        seen = false;
        QString box, list;
        whenShown<frmPatients>(
            [&](frmPatients* f) {
                box = f->patBox[f->field("SEX")->box]->text();
                list = f->cboList[f->field("SEX")->list]->currentText();
                QTest::mouseClick(f->cmdCancel, Qt::LeftButton);
            },
            &seen);
        gMainWindow->ID_EDIT_PATIENT();
        ASSERT_TRUE(seen);
        EXPECT_EQ(box, full);
        EXPECT_EQ(list, full);
    }
}

namespace {
// The practice uses the Date of Injury too (a definition row, which only the
// administrator may write on a server): it stands between the Home Phone and
// the Account Number.
void addDateOfInjuryField()
{
    const auto admin = stest::adminConnection();
    ASSERT_TRUE(admin->execute(
        "insert into DBFields (ID,Code,fieldName,fieldCaption,DBFieldGroupID,dataType,maxLength,displayType,indexed,"
        "required,ordinal,InitialValueRuleID) select 9017,1,'dateOfInjury','Date of Injury',DBFieldGroupID,dataType,"
        "maxLength,displayType,indexed,required,16,InitialValueRuleID from DBFields where fieldName='birthDate'"))
        << admin->lastError().toStdString();
}

// A date field of Patient Properties with the fields a user comes from: Tab
// from `before` enters it; from `after`, Shift+Tab `backtabs` times (through
// the Sex list's box for the Date of Birth).
struct DateField {
    const char* name;
    const char* column;
    const char* before;
    const char* after;
    int backtabs;
};
const DateField kBirth{"BIRTHDATE", "birthDate", "FIRSTNAME", "ADDRESS", 2};
const DateField kInjury{"DATEOFINJURY", "dateOfInjury", "HOMEPHONE", "ACCOUNTNUMBER", 1};

// The date control of a field, entered as a user enters it: "tab" from the
// field before or "backtab" from the field after, else a date road's first
// step (a click on a part's digits, on the middle of the box, past the text);
// the road's further steps follow ("ctrla").
void enterDate(frmPatients* f, const DateField& field, const QString& road)
{
    axdate* d = f->date1[f->field(field.name)->date];
    const QString how = road.section(' ', 0, 0);
    const QString then = road.section(' ', 1);
    if (how == "tab") {
        EntryLineEdit* before = f->patBox[f->field(field.before)->box];
        QTest::mouseClick(before, Qt::LeftButton);
        ASSERT_TRUE(before->hasFocus());
        QTest::keyClick(before, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), d->txtDate_0);
    } else if (how == "backtab") {
        EntryLineEdit* after = f->patBox[f->field(field.after)->box];
        QTest::mouseClick(after, Qt::LeftButton);
        ASSERT_TRUE(after->hasFocus());
        for (int n = 0; n < field.backtabs; ++n)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), d->txtDate_2);
    } else {
        datetyping::dateRoad(d, how);
    }
    ASSERT_TRUE(d->isAncestorOf(QApplication::focusWidget()));
    if (!then.isEmpty())
        datetyping::dateRoad(d, then);
}
}  // namespace

// The Sex chosen in its list by a typed letter (the list comes up at a click
// on the field), then Tab: the focus goes on to the Address, where the
// address typed next is stored, and the Date of Birth is left as it was;
// Shift+Tab goes back into the Date of Birth. A new patient and an existing
// one, each road twice in the session.
TEST_P(RecordEditorsInTheTree, TabFromTheSexListGoesToTheNextFieldAndTheTypingLandsThere)
{
    ASSERT_TRUE(env->cn()->execute("insert into Patients (PatientID,AccountNumber,lastName,firstName,birthDate,Sex) "
                                   "values ('L1','L1','Listed','Lou','2/3/1960','Female')"));
    struct Case {
        bool existing;
        const char* letter;
        bool back;  // Shift+Tab
        const char* sex;
        const char* address;  // stored; typed after Tab
    };
    const Case cases[] = {
        {false, "m", false, "Male", "12 Oak St"},
        {true, "M", false, "Male", "12 Oak St"},
        {true, "f", true, "Female", "1 Elm Rd"},
    };
    int n = 0;
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            const QString last = QString("Tabbed%1").arg(++n);
            SCOPED_TRACE(last.toStdString());
            ui::clearTranscript();
            ASSERT_TRUE(env->cn()->execute("update Patients set Sex='Female', address='1 Elm Rd' where PatientID='L1'"));
            bool seen = false;
            QString landed, birthShown;
            whenShown<frmPatients>(
                [&](frmPatients* f) {
                    f->activateWindow();
                    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
                    if (!c.existing) {
                        QTest::keyClicks(f->patBox[f->field("LASTNAME")->box], last);
                        QTest::keyClicks(f->patBox[f->field("FIRSTNAME")->box], "Tab");
                        QTest::keyClicks(f->patBox[f->field("ADDRESS")->box], "1 Elm Rd");
                    }
                    EntryLineEdit* sex = f->patBox[f->field("SEX")->box];
                    QComboBox* list = f->cboList[f->field("SEX")->list];
                    axdate* birth = f->date1[f->birthDateCtl()];
                    QTest::mouseClick(sex, Qt::LeftButton);
                    ASSERT_TRUE(list->hasFocus());
                    datetyping::typeKeys(c.letter);
                    QTest::keyClick(QApplication::focusWidget(), c.back ? Qt::Key_Backtab : Qt::Key_Tab,
                                    c.back ? Qt::ShiftModifier : Qt::NoModifier);
                    QWidget* now = QApplication::focusWidget();
                    landed = now == f->patBox[f->field("ADDRESS")->box] ? "address"
                             : birth->isAncestorOf(now)                ? "birth"
                                                                       : (now ? now->objectName() : "nothing");
                    if (!c.back)
                        datetyping::typeKeys(c.address);
                    birthShown = birth->txtWholeDate->text();
                    QTest::mouseClick(f->cmdSave, Qt::LeftButton);
                    EXPECT_FALSE(f->isVisible()) << ui::transcript().join("\n").toStdString();
                },
                &seen);
            openPatientEditor(c.existing ? "L1" : QString());
            ASSERT_TRUE(seen);
            EXPECT_EQ(landed, c.back ? "birth" : "address");
            const QString where = c.existing ? "PatientID='L1'" : "lastName='" + last + "'";
            const QString birth = c.existing ? "2/3/1960" : "";
            EXPECT_EQ(birthShown, birth);
            EXPECT_EQ(env->cell("select Sex from Patients where " + where), c.sex)
                << ui::transcript().join("\n").toStdString();
            EXPECT_EQ(env->cell("select address from Patients where " + where), c.address);
            EXPECT_EQ(env->cell("select birthDate from Patients where " + where), birth);
        }
    }
}

// A list field's choice is what is stored, whatever key saves: the field
// clicked (its list comes up), a letter or two typed (the list shows the
// entry they begin), then Save by its keys (Alt+S) with the focus still in
// the list, or Enter from the list and then Alt+S, or a click on Save. The
// Sex and the State of a new patient and of an existing one whose values the
// choice replaces; each road twice in the session.
TEST_P(RecordEditorsInTheTree, AListsShownChoiceIsStoredWhateverKeySaves)
{
    ASSERT_TRUE(env->cn()->execute("insert into Patients (PatientID,AccountNumber,lastName,firstName,Sex,State) "
                                   "values ('C1','C1','Chosen','Cy','Male','TX')"));
    // A practice that lists its states (a definition row: the administrator's to write).
    ASSERT_TRUE(stest::adminConnection()->execute("update DBFields set displayType='list' where fieldName='State'"));
    struct Case {
        bool existing;
        const char* sexKeys;
        const char* sex;
        const char* stateKeys;
        const char* state;
        const char* save;  // "alt+s", "enter" (Enter from the list, then Alt+S), "click"
    };
    const Case cases[] = {
        {false, "F", "Female", "NY", "NY", "alt+s"},
        {true, "f", "Female", "IL", "IL", "alt+s"},
        {false, "m", "Male", "OH", "OH", "enter"},
        {true, "F", "Female", "CA", "CA", "enter"},
        {true, "f", "Female", "WA", "WA", "click"},
    };
    int n = 0;
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            const QString last = QString("Chooser%1").arg(++n);
            SCOPED_TRACE(last.toStdString() + " " + c.save + (c.existing ? " existing" : " new"));
            ui::clearTranscript();
            ASSERT_TRUE(env->cn()->execute("update Patients set Sex='Male', State='TX' where PatientID='C1'"));
            bool seen = false;
            QString shownSex, shownState;
            whenShown<frmPatients>(
                [&](frmPatients* f) {
                    f->activateWindow();
                    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
                    if (!c.existing) {
                        QTest::mouseClick(f->patBox[f->field("LASTNAME")->box], Qt::LeftButton);
                        datetyping::typeKeys(last);
                        QTest::mouseClick(f->patBox[f->field("FIRSTNAME")->box], Qt::LeftButton);
                        datetyping::typeKeys("Cy");
                    }
                    // The State first, then the Sex: the save comes from the Sex's list.
                    for (const auto& [name, keys] : {std::pair{"STATE", c.stateKeys}, std::pair{"SEX", c.sexKeys}}) {
                        ASSERT_GE(f->field(name)->list, 0) << name;
                        EntryLineEdit* box = f->patBox[f->field(name)->box];
                        QComboBox* list = f->cboList[f->field(name)->list];
                        QTest::mouseClick(box, Qt::LeftButton);
                        ASSERT_TRUE(list->hasFocus()) << name;
                        datetyping::typeKeys(keys);
                        (QString(name) == "SEX" ? shownSex : shownState) = list->currentText();
                    }
                    const QString save = c.save;
                    if (save == "enter") {
                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                        ASSERT_TRUE(f->isVisible());
                    }
                    if (save == "click")
                        QTest::mouseClick(f->cmdSave, Qt::LeftButton);
                    else
                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
                    EXPECT_TRUE(QTest::qWaitFor([f] { return !f->isVisible(); }))
                        << ui::transcript().join("\n").toStdString();
                },
                &seen);
            openPatientEditor(c.existing ? "C1" : QString());
            ASSERT_TRUE(seen);
            EXPECT_EQ(shownSex.toStdString(), c.sex);
            EXPECT_EQ(shownState.toStdString(), c.state);
            const QString where = c.existing ? "PatientID='C1'" : "lastName='" + last + "'";
            EXPECT_EQ(env->cell("select Sex from Patients where " + where).toStdString(), c.sex)
                << ui::transcript().join("\n").toStdString();
            EXPECT_EQ(env->cell("select State from Patients where " + where).toStdString(), c.state);
        }
    }
}

// A zip typed into a new patient's Zip box shows as it is stored: five
// digits as five, nine with the "-" after the fifth. Keys into the box, the
// box left by Tab or a click, the real Save; each twice in the session.
TEST_P(RecordEditorsInTheTree, AZipShowsAsItIsStored)
{
    struct Case {
        const char* typed;
        bool leaveByTab;
        const char* zip;  // shown and stored
    };
    const Case cases[] = {{"62704", true, "62704"},
                          {"62704", false, "62704"},
                          {"627041234", true, "62704-1234"},
                          // A sixth digit typed and deleted takes its "-" with it.
                          {"627041\b", true, "62704"},
                          {"627041\b", false, "62704"}};
    int n = 0;
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            const QString last = QString("Zipped%1").arg(++n);
            SCOPED_TRACE(last.toStdString());
            bool seen = false;
            QString shown;
            whenShown<frmPatients>(
                [&](frmPatients* f) {
                    f->activateWindow();
                    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
                    QTest::keyClicks(f->patBox[f->field("LASTNAME")->box], last);
                    QTest::keyClicks(f->patBox[f->field("FIRSTNAME")->box], "Zia");
                    EntryLineEdit* zip = f->patBox[f->field("ZIPCODE")->box];
                    EntryLineEdit* city = f->patBox[f->field("CITY")->box];
                    QTest::mouseClick(zip, Qt::LeftButton);
                    datetyping::typeKeys(c.typed);
                    if (c.leaveByTab)
                        QTest::keyClick(zip, Qt::Key_Tab);
                    else
                        QTest::mouseClick(city, Qt::LeftButton);
                    EXPECT_FALSE(zip->hasFocus());
                    shown = zip->text();
                    QTest::mouseClick(f->cmdSave, Qt::LeftButton);
                    EXPECT_FALSE(f->isVisible()) << ui::transcript().join("\n").toStdString();
                },
                &seen);
            openPatientEditor();
            ASSERT_TRUE(seen);
            EXPECT_EQ(shown, c.zip);
            EXPECT_EQ(env->cell("select zipCode from Patients where lastName=?", {last}), c.zip);
        }
    }
}

// Names in any alphabet typed with real keys into a new patient's boxes:
// stored as typed, read back in Patient Properties, found by the patients
// tab's search typed in another case, and printed as typed on a
// prescription (its preview, where every letter has its glyph in the font
// drawn with, and its text export). Control characters, typed or pasted
// with Ctrl+V, and the Ctrl+C and Ctrl+X codes type nothing. A contact's
// boxes take such names too.
TEST_P(RecordEditorsInTheTree, NamesInAnyAlphabetAreStoredFoundAndPrintedAsTyped)
{
    using namespace Qt::StringLiterals;
    struct Case {
        QString last;
        QString first;
        QString city;
        QString search;  // typed into the search box
    };
    const Case cases[] = {
        {u"Müller-Ångström"_s, u"Zoë"_s, u"Zürich"_s, u"MÜLLER-å"_s},
        {u"Παπαδοπούλου"_s, u"Ελένη"_s, u"Αθήνα"_s, u"παπαδ"_s},
        {u"Иванова"_s, u"Мария"_s, u"Москва"_s, u"ИВАН"_s},
        {u"王"_s, u"小明"_s, u"北京"_s, u"王"_s},
        {u"山田"_s, u"はなこ"_s, u"トウキョウ"_s, u"山田"_s},
        {u"Nguyễn"_s, u"Thị"_s, u"Hà Nội"_s, u"NGUYỄN"_s},
        // A combining mark typed as a key of its own; a character beyond 16 bits.
        {u"Jose\u0301"_s, u"Rene\u0301e"_s, u"𠮷野"_s, u"JOSE\u0301"_s},
    };
    auto* vs1 = gMainWindow->findChild<preview::PreviewControl*>("VS1");
    ASSERT_TRUE(vs1);
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE((c.last + " " + QString::number(round)).toStdString());
            ui::clearTranscript();
            const QString last = round == 0 ? c.last : c.last + u"ß"_s;
            QString typedLast;
            const bool up = recordroad::whileUp([] { recordroad::addPatient(gMainWindow); }, [&](QDialog* d) {
                ASSERT_TRUE(recordroad::enterField(d, "LASTNAME", last));
                // Control characters and the clipboard's keys type nothing.
                QApplication::clipboard()->setText(u"\t\r\n\x1b\x7f"_s);
                QWidget* box = QApplication::focusWidget();
                for (const Qt::Key k : {Qt::Key_V, Qt::Key_C, Qt::Key_X})
                    QTest::keyClick(box, k, Qt::ControlModifier);
                for (const char16_t control : {u'\u0007', u'\u001b', u'\u0085', u'\u007f'})
                    QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(QChar(control)), Qt::NoModifier);
                typedLast = static_cast<QLineEdit*>(box)->text();
                ASSERT_TRUE(recordroad::enterField(d, "FIRSTNAME", c.first));
                ASSERT_TRUE(recordroad::enterField(d, "CITY", c.city));
                recordroad::clickButton(d, "save");
                EXPECT_FALSE(d->isVisible()) << ui::transcript().join("\n").toStdString();
            });
            ASSERT_TRUE(up);
            EXPECT_EQ(typedLast, last);
            const QString id = gMainWindow->CurrentPatientID();
            ASSERT_FALSE(id.isEmpty());
            EXPECT_EQ(env->cell("select lastName from Patients where PatientID=?", {id}), last);
            EXPECT_EQ(env->cell("select firstName from Patients where PatientID=?", {id}), c.first);
            EXPECT_EQ(env->cell("select City from Patients where PatientID=?", {id}), c.city);

            // Read back in its window.
            QString shownLast, shownCity;
            ASSERT_TRUE(recordroad::whileUp([&] { openPatientEditor(id); }, [&](QDialog* d) {
                shownLast = static_cast<QLineEdit*>(recordroad::fieldControl(d, "LASTNAME"))->text();
                shownCity = static_cast<QLineEdit*>(recordroad::fieldControl(d, "CITY"))->text();
                recordroad::clickButton(d, "cancel");
            }));
            EXPECT_EQ(shownLast, last);
            EXPECT_EQ(shownCity, c.city);

            // Found by the search typed in another case, and by the name as typed.
            for (const QString& search : {c.search, last}) {
                ASSERT_TRUE(recordroad::findPatient(gMainWindow, search)) << search.toStdString();
                PatientsTab* tab = gMainWindow->patientsPage;
                QStringList found;
                for (int i = 0; i < tab->model()->rootCount(); ++i)
                    found << tab->model()->rootNode(i)->text;
                EXPECT_TRUE(found.contains(last + ", " + c.first)) << found.join(" | ").toStdString();
            }

            // Printed as typed: the prescription's preview and its text export.
            const QString rx = dtest::storeDocument(id, 3, "Rx", "Amoxicillin 500 mg", 0);
            ASSERT_FALSE(rx.isEmpty());
            gMainWindow->setCurrentDocumentID(rx);
            gMainWindow->ID_PREVIEW_DOCUMENT();
            ASSERT_GT(vs1->pageCount(), 0);
            const QString page = vs1->page(1).texts().join(' ');
            EXPECT_TRUE(page.contains(c.first + " " + last) || page.contains(last + ", " + c.first))
                << page.toStdString();
            EXPECT_TRUE(page.contains(c.city)) << page.toStdString();
            // Letters, not empty boxes: the font each is drawn in has its glyph.
            for (const preview::DisplayItem& item : vs1->page(1).items)
                if (item.kind == preview::DisplayItem::Text &&
                    (item.text.contains(last) || item.text.contains(c.first) || item.text.contains(c.city)))
                    EXPECT_EQ(lettersWithoutGlyph(item).toStdString(), "") << item.text.toStdString();
            ASSERT_TRUE(gMainWindow->currentDocument());
            QString txt;
            ASSERT_TRUE(SaveAsTextFile(txt, gMainWindow->currentDocument()));
            // The export's patient file beside the text names the patient.
            QFile f(QFileInfo(txt).dir().filePath(id + ".txt"));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
            const QString text = QString::fromUtf8(f.readAll());
            EXPECT_TRUE(text.startsWith("Patient Name: " + last + ", " + c.first + "\r\n")) << text.toStdString();
            ui::setScriptedAnswers({"No"});
            gMainWindow->closeDocument();
            ui::setScriptedAnswers({});
        }
    }

    // A contact's boxes take them too.
    ASSERT_TRUE(env->cn()->execute("INSERT INTO Referrals (number,firstName,lastName,ContactTypeID,mediapref) "
                                   "VALUES (710,'Cy','Carver',1,1)"));
    const QString id = env->cell("select PatientID from Patients where lastName=?", {cases[0].last});
    ASSERT_TRUE(env->cn()->execute("INSERT INTO ReferralKey (rfKeyID,number,patientID) VALUES (710,710,?)", {id}));
    ASSERT_TRUE(recordroad::whileUp([&] { recordroad::openContactProperties(gMainWindow, cases[0].last, "Carver"); },
                                    [&](QDialog* d) {
                                        ASSERT_TRUE(recordroad::enterField(d, "lastName", u"Ødegård"_s));
                                        ASSERT_TRUE(recordroad::enterField(d, "firstName", u"Søren"_s));
                                        ASSERT_TRUE(recordroad::enterField(d, "city", u"Tromsø"_s));
                                        recordroad::clickButton(d, "save");
                                        EXPECT_FALSE(d->isVisible()) << ui::transcript().join("\n").toStdString();
                                    }));
    EXPECT_EQ(env->cell("select lastName from Referrals where number=710"), u"Ødegård"_s);
    EXPECT_EQ(env->cell("select firstName from Referrals where number=710"), u"Søren"_s);
    EXPECT_EQ(env->cell("select city from Referrals where number=710"), u"Tromsø"_s);
}

// The contact editor's lists take Tab and Shift+Tab as its boxes do: from
// the State list (up at a click on the State box, or when Tab reaches it)
// Tab goes on to the Zip and Shift+Tab back to the City, and from the type
// list beside the number Tab goes on to the First Name; what is typed next
// lands there. The state is typed into the list as soon as it is up. Each
// road twice in the session, read back from the stored contact.
TEST_P(RecordEditorsInTheTree, TabFromTheContactListsGoesToTheNextFieldAndTheTypingLandsThere)
{
    ASSERT_TRUE(env->cn()->execute("delete from ReferralKey"));
    ASSERT_TRUE(env->cn()->execute("delete from Referrals"));
    ASSERT_TRUE(env->cn()->execute("insert into Patients (PatientID,AccountNumber,lastName,firstName) "
                                   "values ('C1','C1','Contacted','Cy')"));
    gMainWindow->setCurrentPatientID("C1");
    struct Case {
        const char* last;
        const char* road;  // "state" clicked, "city" then Tab into the state, "type" list clicked
        const char* state;
        const char* city;
        const char* zip;
        const char* first;
        const char* type;  // the contact type chosen in the type list; null leaves the one offered
    };
    const Case cases[] = {
        {"Ames", "state", "NJ", "Trenton", "08540", "", nullptr},
        {"Bell", "city", "PA", "Camden", "", "", nullptr},
        {"Cole", "type", "", "", "", "Gregory", "Attorney"},
    };
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            const QString last = QString(c.last) + QString::number(round);
            SCOPED_TRACE(last.toStdString());
            ui::clearTranscript();
            bool seen = false;
            QString landed;
            QString typeOffered;
            QStringList firstClipped;
            whenShown<frmRefMgr>(
                [&](frmRefMgr* f) {
                    f->activateWindow();
                    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
                    EntryLineEdit* lastName = f->refBox[3];
                    EntryLineEdit* city = f->refBox[7];
                    EntryLineEdit* state = f->refBox[giStateField];
                    EntryLineEdit* zip = f->refBox[giStateField + 1];
                    typeOffered = f->cboRefTypes->currentText();
                    QTest::mouseClick(lastName, Qt::LeftButton);
                    datetyping::typeKeys(last);
                    const auto name = [&](QWidget* w) {
                        return w == zip ? "zip" : w == city ? "city" : w == f->refBox[1] ? "first" : w ? w->objectName() : "nothing";
                    };
                    if (QString(c.road) == "state") {
                        QTest::mouseClick(city, Qt::LeftButton);
                        datetyping::typeKeys(c.city);
                        QTest::mouseClick(state, Qt::LeftButton);
                        datetyping::typeKeys(c.state);
                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                        landed = name(QApplication::focusWidget());
                        datetyping::typeKeys(c.zip);
                    } else if (QString(c.road) == "city") {
                        QTest::mouseClick(city, Qt::LeftButton);
                        datetyping::typeKeys("Trenton");
                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                        EXPECT_EQ(QApplication::focusWidget(), f->cboRefStates);
                        datetyping::typeKeys(c.state);
                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
                        landed = name(QApplication::focusWidget());
                        datetyping::typeKeys(c.city);
                    } else {
                        QComboBox* types = f->cboRefTypes;
                        ASSERT_TRUE(chooseFromComboBox(types, c.type));
                        ASSERT_TRUE(types->hasFocus());
                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                        landed = name(QApplication::focusWidget());
                        datetyping::typeKeys(c.first);
                        // The first name shows whole in its box.
                        firstClipped = geometryFaults(f).filter("refBox_1 ");
                    }
                    QTest::mouseClick(f->cmdSave, Qt::LeftButton);
                    EXPECT_FALSE(f->isVisible()) << ui::transcript().join("\n").toStdString();
                },
                &seen);
            gMainWindow->ID_ADD_CONTACT();
            ASSERT_TRUE(seen) << ui::transcript().join("\n").toStdString();
            EXPECT_EQ(landed, QString(c.road) == "state" ? "zip" : QString(c.road) == "city" ? "city" : "first");
            EXPECT_TRUE(firstClipped.isEmpty()) << firstClipped.join('\n').toStdString();
            const QString where = "lastName='" + last + "'";
            EXPECT_EQ(env->cell("select state from Referrals where " + where), c.state)
                << ui::transcript().join("\n").toStdString();
            EXPECT_EQ(env->cell("select city from Referrals where " + where), c.city);
            EXPECT_EQ(env->cell("select zip from Referrals where " + where), c.zip);
            EXPECT_EQ(env->cell("select firstName from Referrals where " + where), c.first);
            EXPECT_EQ(env->cell("select t.type from Referrals r join ContactTypes t on t.ContactTypeID=r.ContactTypeID "
                                "where r." + where),
                      c.type ? QString(c.type) : typeOffered);
        }
    }
}

// A Date of Birth and a Date of Injury typed into Patient Properties as a
// user types them (clicks into the date, the date as written or parts typed
// over), the box left by a click elsewhere or by Tab, then the real Save:
// the date stays on screen and is stored, for a new patient and an existing
// one, each road twice.
TEST_P(RecordEditorsInTheTree, TypedDatesOfBirthAndInjuryAreShownAndStored)
{
    ASSERT_TRUE(env->cn()->execute("insert into Patients (PatientID,AccountNumber,lastName,firstName,birthDate) "
                                   "values ('E1','E1','Stored','Stan','2/3/1960')"));
    addDateOfInjuryField();
    struct Case {
        bool existing;
        const char* birthRoad;
        const char* injuryRoad;  // null: left alone
        bool leaveByTab;
        const char* birth;
        const char* injury;
    };
    const Case cases[] = {
        {false, "click0 t:03/14/1980", nullptr, false, "3/14/1980", ""},
        {false, "click0 t:3/14/1980", "click0 t:6/1/2020", true, "3/14/1980", "6/1/2020"},
        {true, "click2 t:1961", nullptr, false, "2/3/1961", ""},
        {true, "click2 end bs bs bs bs t:1975", nullptr, true, "2/3/1975", ""},
        {true, "click0 click0 ctrla t:12 t:24 t:1970", "click0 t:1/2/2003", false, "12/24/1970", "1/2/2003"},
    };
    int n = 0;
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            const QString last = QString("Typed%1").arg(++n);
            SCOPED_TRACE(std::string(c.birthRoad) + " round " + std::to_string(round));
            ui::clearTranscript();
            ASSERT_TRUE(env->cn()->execute("update Patients set birthDate='2/3/1960', dateOfInjury=NULL "
                                           "where PatientID='E1'"));
            bool seen = false;
            QString shownBirth, shownInjury;
            whenShown<frmPatients>(
                [&](frmPatients* f) {
                    f->activateWindow();
                    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
                    EntryLineEdit* city = f->patBox[f->field("CITY")->box];
                    if (!c.existing) {
                        QTest::keyClicks(f->patBox[f->field("LASTNAME")->box], last);
                        QTest::keyClicks(f->patBox[f->field("FIRSTNAME")->box], "Tia");
                    }
                    ASSERT_GE(f->birthDateCtl(), 0);
                    ASSERT_GE(f->injuryDateCtl(), 0);
                    const auto enter = [&](int ctl, const char* road) {
                        axdate* d = f->date1[ctl];
                        datetyping::dateRoad(d, road);
                        if (c.leaveByTab) {
                            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                        } else {
                            QTest::mouseClick(city, Qt::LeftButton);
                            EXPECT_TRUE(city->hasFocus());
                        }
                        EXPECT_FALSE(d->isAncestorOf(QApplication::focusWidget()));
                        EXPECT_TRUE(d->txtWholeDate->isVisible());
                        return d->txtWholeDate->text();
                    };
                    shownBirth = enter(f->birthDateCtl(), c.birthRoad);
                    if (c.injuryRoad)
                        shownInjury = enter(f->injuryDateCtl(), c.injuryRoad);
                    QTest::mouseClick(f->cmdSave, Qt::LeftButton);
                    EXPECT_FALSE(f->isVisible()) << ui::transcript().join("\n").toStdString();
                },
                &seen);
            openPatientEditor(c.existing ? "E1" : QString());
            ASSERT_TRUE(seen);
            EXPECT_EQ(shownBirth, c.birth);
            const QString where = c.existing ? "PatientID='E1'" : "lastName='" + last + "'";
            EXPECT_EQ(env->cell("select birthDate from Patients where " + where), c.birth)
                << ui::transcript().join("\n").toStdString();
            if (c.injuryRoad) {
                EXPECT_EQ(shownInjury, c.injury);
                EXPECT_EQ(env->cell("select dateOfInjury from Patients where " + where), c.injury);
            }
        }
    }
}

// A Save by its keys (Alt+S) while a Date of Birth is still being typed, the
// focus in the date: a date half typed stores neither the date from before
// nor an empty one, and a whole one later than today gets the range check it
// gets when the date is left. The user is told, the editor stays on the date,
// and the date finished then is stored. Each twice, on the same patient.
TEST_P(RecordEditorsInTheTree, ASaveWhileTheDateIsHalfTypedStoresNoOtherDate)
{
    ASSERT_TRUE(env->cn()->execute("insert into Patients (PatientID,AccountNumber,lastName,firstName,birthDate) "
                                   "values ('H1','H1','Half','Hal','2/3/1960')"));
    struct Case {
        const char* road;
        QString said;
        const char* finish;
        const char* stored;
    } const cases[] = {
        {"click2 end bs bs bs bs t:196", axdate::kInvalidDate, "t:1", "2/3/1961"},
        {"click2 end bs bs bs bs t:196", axdate::kInvalidDate, "t:2", "2/3/1962"},
        {"click0 t:10/19/2099", "later than the maximum date allowed", "ctrla t:10/19/1985", "10/19/1985"},
        {"click0 t:10/19/2099", "later than the maximum date allowed", "ctrla t:11/2/1975", "11/2/1975"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.road) + " then " + c.finish);
        ui::clearTranscript();
        bool seen = false;
        whenShown<frmPatients>(
            [&](frmPatients* f) {
                f->activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(f));
                axdate* d = f->date1[f->birthDateCtl()];
                datetyping::dateRoad(d, c.road);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
                EXPECT_TRUE(QTest::qWaitFor([&] { return ui::transcript().join("\n").contains(c.said); }));
                ASSERT_TRUE(f->isVisible());
                EXPECT_TRUE(d->isAncestorOf(QApplication::focusWidget()));
                EXPECT_EQ(env->cell("select birthDate from Patients where PatientID='H1'").toStdString(), "2/3/1960");
                datetyping::dateRoad(d, c.finish);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
                EXPECT_TRUE(QTest::qWaitFor([f] { return !f->isVisible(); }));
            },
            &seen);
        openPatientEditor("H1");
        ASSERT_TRUE(seen);
        EXPECT_EQ(env->cell("select birthDate from Patients where PatientID='H1'").toStdString(), c.stored)
            << ui::transcript().join("\n").toStdString();
        ASSERT_TRUE(env->cn()->execute("update Patients set birthDate='2/3/1960' where PatientID='H1'"));
    }
}

// A Date of Birth left half typed by a click elsewhere: the real "Date Error"
// box says so, the focus comes back to the year, selected, and the year typed
// then is the one stored. Twice in one session.
TEST_P(RecordEditorsInTheTree, AHalfTypedYearIsSaidAndTheYearTypedThenIsStored)
{
    for (const char* last : {"Halfway", "Halfway2"}) {
        SCOPED_TRACE(last);
        ui::clearScript();  // the real message boxes
        ui::clearTranscript();
        bool seen = false;
        QString said;
        whenShown<frmPatients>(
            [&](frmPatients* f) {
                f->activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(f));
                QTest::keyClicks(f->patBox[f->field("LASTNAME")->box], last);
                QTest::keyClicks(f->patBox[f->field("FIRSTNAME")->box], "Hope");
                axdate* d = f->date1[f->birthDateCtl()];
                datetyping::dateRoad(d, "click0 t:3/14/198");
                auto* poll = new QTimer;
                poll->setInterval(10);
                QObject::connect(poll, &QTimer::timeout, [poll, &said] {
                    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                    if (!box)
                        return;
                    poll->stop();
                    poll->deleteLater();
                    said = box->windowTitle() + "|" + box->text();
                    QTest::mouseClick(box->buttons().value(0), Qt::LeftButton);
                });
                poll->start();
                QTest::mouseClick(f->patBox[f->field("CITY")->box], Qt::LeftButton);
                EXPECT_EQ(said, "Date Error|" + axdate::kInvalidDate);
                // The form is active again once the box has gone (the window
                // manager's part, done here as it does).
                f->activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(f));
                ASSERT_TRUE(d->txtDate_2->hasFocus());
                EXPECT_EQ(d->txtDate_2->selectedText(), "198");
                datetyping::typeKeys("1981");
                QTest::mouseClick(f->patBox[f->field("CITY")->box], Qt::LeftButton);
                EXPECT_EQ(d->txtWholeDate->text(), "3/14/1981");
                QTest::mouseClick(f->cmdSave, Qt::LeftButton);
                EXPECT_FALSE(f->isVisible());
            },
            &seen);
        QTest::mouseClick(gMainWindow->patientsPage->cmdAddPatient, Qt::LeftButton);
        ASSERT_TRUE(seen);
        EXPECT_EQ(env->cell("select birthDate from Patients where lastName=?", {QString(last)}), "3/14/1981")
            << ui::transcript().join("\n").toStdString();
    }
}

// Dates typed into Patient Properties as people type them, through the real
// date control of the editor the patients tab opens: entered by a click on a
// part's digits (the whole date is drawn left-aligned over the part boxes),
// on the middle of an empty box or past the text, by Tab from the field
// before, Shift+Tab from the field after, or Ctrl+A; typed whole, with and
// without leading zeros, with two-digit years, or part by part, or a day and
// a year from the day's digits; emptied whole by Ctrl+A and Backspace or
// Delete; left by Tab, a click on another field or Save. The date stored is
// the one typed, over a date held and into an empty one, in the control's
// one form however it was typed (03/14/1980 as 3/14/1980), and nothing is said.
// The table runs twice in one session.
TEST_P(RecordEditorsInTheTree, DatesTypedAsPeopleTypeThemAreTheDatesStored)
{
    ASSERT_TRUE(env->cn()->execute("insert into Patients (PatientID,AccountNumber,lastName,firstName) "
                                   "values ('E1','E1','Stored','Stan')"));
    addDateOfInjuryField();
    struct Case {
        const DateField* field;
        const char* held;   // stored before, "" none; null: a new patient
        const char* enter;  // see enterDate
        const char* keys;   // typed, "\t" the Tab key
        const char* leave;  // "tab", "click" on another field, "save"
        const char* stored;
    };
    const Case cases[] = {
        // Whole dates typed over the held one, from the month or wherever
        // the user was put.
        {&kBirth, "03/14/1980", "click0", "10/19/1985", "tab", "10/19/1985"},
        {&kBirth, "04/15/1980", "click0", "04/20/1985", "click", "4/20/1985"},
        {&kBirth, "03/14/1980", "click0", "11/2/1975", "save", "11/2/1975"},
        {&kBirth, "03/14/1980", "click0", "10/19/85", "tab", "10/19/1985"},
        {&kBirth, "03/14/1980", "clickpast", "12/1/2001", "click", "12/1/2001"},
        {&kBirth, "03/14/1980", "tab", "10/19/1985", "save", "10/19/1985"},
        {&kBirth, "03/14/1980", "click2 ctrla", "10/19/1985", "tab", "10/19/1985"},
        {&kBirth, "3/14/1980", "tab ctrla", "4/20/85", "click", "4/20/1985"},
        {&kBirth, "03/14/1980", "click2", "10/19/1985", "tab", "10/19/1985"},
        {&kBirth, "4/15/1980", "backtab", "3/05/1979", "click", "3/5/1979"},
        // A part chosen by its digits or by Shift+Tab, typed over.
        {&kBirth, "4/19/1920", "click2", "1985", "save", "4/19/1985"},
        {&kBirth, "03/14/1980", "click1", "19", "click", "3/19/1980"},
        {&kBirth, "10/5/1985", "backtab", "1986", "click", "10/5/1986"},
        {&kBirth, "3/14/1980", "click0", "12" "25" "2005", "tab", "12/25/2005"},
        {&kBirth, "3/14/1980", "tab", "6\t7\t1990", "click", "6/7/1990"},
        // From the day's digits, a day, the separator that moves on and a
        // year: that day and year.
        {&kBirth, "03/14/1980", "click1", "5/1980", "click", "3/5/1980"},
        {&kBirth, "03/14/1980", "click1", "05/1980", "save", "3/5/1980"},
        // Ctrl+A then Backspace or Delete: the whole date emptied.
        {&kBirth, "03/14/1980", "click2 ctrla bs", "", "click", ""},
        {&kBirth, "3/14/1980", "tab ctrla del", "", "save", ""},
        // Into an empty date, clicked anywhere or tabbed into.
        {&kBirth, "", "clickmid", "03/14/1980", "tab", "3/14/1980"},
        {&kBirth, "", "clickpast", "3/14/1980", "save", "3/14/1980"},
        {&kBirth, "", "click2", "3/14/80", "click", "3/14/1980"},
        {&kBirth, "", "tab", "10/19/85", "tab", "10/19/1985"},
        {&kBirth, nullptr, "clickmid", "03/14/1980", "save", "3/14/1980"},
        {&kBirth, nullptr, "tab", "11/2/1975", "tab", "11/2/1975"},
        // The Date of Injury, fewer roads.
        {&kInjury, "2/3/2010", "click0", "10/19/2015", "tab", "10/19/2015"},
        {&kInjury, "04/15/2011", "click2", "2014", "save", "4/15/2014"},
        {&kInjury, "4/15/2011", "backtab", "2013", "click", "4/15/2013"},
        {&kInjury, "", "tab", "03/14/2012", "click", "3/14/2012"},
        {&kInjury, "", "clickmid", "11/2/19", "save", "11/2/2019"},
        {&kInjury, "4/15/2011", "click2 ctrla", "04/20/2015", "tab", "4/20/2015"},
        {&kInjury, "4/15/2011", "click1", "5/2013", "click", "4/5/2013"},
        {&kInjury, "4/15/2011", "click0 ctrla bs", "", "click", ""},
    };
    int n = 0;
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.field->name) + " " + (c.held ? c.held : "new") + ", " + c.enter + ", " + c.keys +
                         ", " + c.leave + ", round " + std::to_string(round));
            ui::clearTranscript();
            ASSERT_TRUE(env->cn()->execute("update Patients set birthDate='2/3/1960', dateOfInjury=NULL "
                                           "where PatientID='E1'"));
            if (c.held)
                ASSERT_TRUE(env->cn()->execute(QString("update Patients set %1=? where PatientID='E1'")
                                                   .arg(c.field->column),
                                               {c.held[0] ? QVariant(c.held) : QVariant()}));
            const QString last = QString("Typed%1").arg(++n);
            bool seen = false;
            whenShown<frmPatients>(
                [&](frmPatients* f) {
                    f->activateWindow();
                    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
                    if (!c.held) {
                        QTest::keyClicks(f->patBox[f->field("LASTNAME")->box], last);
                        QTest::keyClicks(f->patBox[f->field("FIRSTNAME")->box], "Tia");
                    }
                    axdate* d = f->date1[f->field(c.field->name)->date];
                    enterDate(f, *c.field, c.enter);
                    datetyping::typeKeys(c.keys);
                    const QString leave = c.leave;
                    if (leave == "tab") {
                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                    } else if (leave == "click") {
                        EntryLineEdit* city = f->patBox[f->field("CITY")->box];
                        QTest::mouseClick(city, Qt::LeftButton);
                        EXPECT_TRUE(city->hasFocus());
                    }
                    if (leave != "save") {
                        EXPECT_FALSE(d->isAncestorOf(QApplication::focusWidget()));
                        EXPECT_TRUE(d->txtWholeDate->isVisible());
                        EXPECT_EQ(d->txtWholeDate->text().toStdString(), c.stored);
                    }
                    QTest::mouseClick(f->cmdSave, Qt::LeftButton);
                    EXPECT_FALSE(f->isVisible()) << ui::transcript().join("\n").toStdString();
                },
                &seen);
            openPatientEditor(c.held ? "E1" : QString());
            ASSERT_TRUE(seen);
            const QString where = c.held ? "PatientID='E1'" : "lastName='" + last + "'";
            EXPECT_EQ(env->cell(QString("select %1 from Patients where ").arg(c.field->column) + where).toStdString(),
                      c.stored)
                << ui::transcript().join("\n").toStdString();
            EXPECT_FALSE(ui::transcript().join("\n").contains("Date Error")) << ui::transcript().join("\n").toStdString();
        }
    }
}

// A date is one date however it is written. Dates typed into Patient
// Properties with real keys (digits alone, with leading zeros) and pasted with
// Ctrl+V are stored in the date control's one form; the practice's older rows
// hold days as earlier versions and imports wrote them ("03/15/1962",
// "1970-07-04", "7/4/20"). A whole date typed into the patients tab's search
// bar in yet another form, the field chosen in its list, finds every patient
// holding that day, on the Date of Birth, the Date of Injury and a date field
// the practice added; the rows are left as they are. A value with a wildcard,
// or a part of a date, is matched as text as before. The searches run twice
// in one session.
TEST_P(RecordEditorsInTheTree, ADateTypedInAnyFormFindsTheDayInAnyFormStored)
{
    addDateOfInjuryField();
    {
        const auto admin = stest::adminConnection();
        QString why;
        ASSERT_TRUE(admin->addColumn("Patients", {"dateOfSurgery", "dbText", 10, 0}, &why)) << why.toStdString();
        ASSERT_TRUE(admin->execute(
            "insert into DBFields (ID,Code,fieldName,fieldCaption,DBFieldGroupID,dataType,maxLength,displayType,"
            "indexed,required,ordinal,InitialValueRuleID) select 9018,1,'dateOfSurgery','Date of Surgery',"
            "DBFieldGroupID,dataType,maxLength,displayType,indexed,required,30,InitialValueRuleID from DBFields "
            "where fieldName='birthDate'"))
            << admin->lastError().toStdString();
    }
    const struct {
        const char* id;
        const char* last;
        const char* birth;
        const char* injury;
        const char* surgery;
    } held[] = {
        {"D1", "Zeroes", "03/15/1962", "07/04/2020", "2021-01-05"},
        {"D2", "Imported", "1970-07-04", "2020-07-04", "1/5/2021"},
        {"D3", "Demo", "4/12/1961", "7/4/20", "01/05/21"},
        {"D4", "Nextday", "3/16/1962", "7/5/2020", "1/6/2021"},
    };
    for (const auto& h : held)
        ASSERT_TRUE(env->cn()->execute("insert into Patients (PatientID,AccountNumber,lastName,firstName,birthDate,"
                                       "dateOfInjury,dateOfSurgery) values (?,?,?,'Held',?,?,?)",
                                       {h.id, h.id, h.last, h.birth, h.injury, h.surgery}))
            << env->cn()->lastError().toStdString();

    // Typed and pasted into a new patient's dates, as a user enters them.
    const struct {
        const char* last;
        bool paste;
        const char* birth;
        const char* injury;
        const char* storedBirth;
        const char* storedInjury;
    } entered[] = {
        {"Typed", false, "03151962", "07/04/2020", "3/15/1962", "7/4/2020"},
        {"Pasted", true, "07/04/1970", "7-4-2020", "7/4/1970", "7/4/2020"},
    };
    for (const auto& e : entered) {
        SCOPED_TRACE(e.last);
        const bool up = recordroad::whileUp([] { recordroad::addPatient(gMainWindow); }, [&](QDialog* d) {
            auto* f = qobject_cast<frmPatients*>(d);
            ASSERT_TRUE(f);
            ASSERT_TRUE(recordroad::enterField(d, "LASTNAME", e.last));
            ASSERT_TRUE(recordroad::enterField(d, "FIRSTNAME", "Entered"));
            for (const auto& [name, text] : {std::pair{kBirth.name, e.birth}, std::pair{kInjury.name, e.injury}}) {
                axdate* date = f->date1[f->field(name)->date];
                if (e.paste) {
                    datetyping::clickDatePart(date, 0);
                    ASSERT_TRUE(pasteroad::paste(date->txtDate_0, text, pasteroad::Way::CtrlV));
                } else {
                    ASSERT_TRUE(recordroad::enterField(d, name, text));
                }
                QTest::mouseClick(f->patBox[f->field("CITY")->box], Qt::LeftButton);
            }
            recordroad::clickButton(d, "save");
            EXPECT_FALSE(d->isVisible()) << ui::transcript().join("\n").toStdString();
        });
        ASSERT_TRUE(up);
        EXPECT_EQ(env->cell("select birthDate from Patients where lastName=?", {QString(e.last)}), e.storedBirth);
        EXPECT_EQ(env->cell("select dateOfInjury from Patients where lastName=?", {QString(e.last)}), e.storedInjury);
    }

    // The search bar, its lists read again as the next log-on's window reads them.
    frmEditor* w = gMainWindow.data();
    PatientsTab* tab = w->patientsPage;
    w->LoadCboFields();
    QApplication::setActiveWindow(w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    const auto found = [&] {
        QStringList names;
        for (int i = 0; i < tab->model()->rootCount(); ++i)
            names << tab->model()->rootNode(i)->text.section(',', 0, 0);
        return names.join(' ');
    };
    const struct {
        const char* field;
        const char* typed;
        const char* found;  // last names in the tree's order (by the text stored, then the name); "none": no patients on file
    } searches[] = {
        {"Date of Birth", "3/15/1962", "Zeroes Typed"},
        {"Date of Birth", "03151962", "Zeroes Typed"},
        {"Date of Birth", "03/15/62", "Zeroes Typed"},
        {"Date of Birth", "07/04/1970", "Imported Pasted"},
        {"Date of Birth", "7-4-1970", "Imported Pasted"},
        {"Date of Birth", "1970-07-04", "Imported Pasted"},
        {"Date of Birth", "04/12/61", "Demo Sample"},
        {"Date of Birth", "4/13/1961", "none"},
        // A wildcard, a part of a date or no such day: the text as stored.
        {"Date of Birth", "*1962", "Zeroes Typed Nextday"},
        {"Date of Birth", "3/1", "Typed Nextday"},
        {"Date of Birth", "03/1", "Zeroes"},
        {"Date of Birth", "2/30/1962", "none"},
        {"Date of Injury", "7/4/2020", "Zeroes Imported Demo Pasted Typed"},
        {"Date of Injury", "07042020", "Zeroes Imported Demo Pasted Typed"},
        {"Date of Injury", "7/5/20", "Nextday"},
        {"Date of Surgery", "01/05/2021", "Demo Imported Zeroes"},
        {"Date of Surgery", "1.5.21", "Demo Imported Zeroes"},
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : searches) {
            SCOPED_TRACE(std::string(c.field) + " " + c.typed + " round " + std::to_string(round));
            ASSERT_TRUE(chooseFromComboBox(tab->cboFields[0], c.field));
            QTest::mouseClick(tab->txtSearchVal[0], Qt::LeftButton);
            QTest::keyClick(tab->txtSearchVal[0], Qt::Key_A, Qt::ControlModifier);
            typedtext::typeText(c.typed);
            QTest::keyClick(tab->txtSearchVal[0], Qt::Key_Return);
            settleEvents();
            if (QString(c.found) == "none")
                EXPECT_TRUE(tab->model()->rootNode(0)->text.startsWith("No patients on file where"))
                    << found().toStdString();
            else
                EXPECT_EQ(found().toStdString(), c.found);
        }
    }
    // The rows keep the forms they were written in.
    for (const auto& h : held)
        EXPECT_EQ(env->cell("select birthDate from Patients where PatientID=?", {QString(h.id)}), h.birth);
}

// A window left with a date half typed (or typed beyond the allowed range):
// Cancel and Esc close Patient Properties at once, with no date message, and
// store nothing, for the Date of Birth and the Date of Injury, an existing
// patient and a new one. A user who stays in the window is still told: a
// click on another field or Save says the date is not whole, with the real
// message box, and keeps the focus in the date. Twice in one session.
TEST_P(RecordEditorsInTheTree, CancelAndEscCloseTheEditorWithAHalfTypedDate)
{
    ASSERT_TRUE(env->cn()->execute("insert into Patients (PatientID,AccountNumber,lastName,firstName,birthDate,"
                                   "dateOfInjury) values ('C1','C1','Kept','Kim','3/14/1980','4/15/2011')"));
    addDateOfInjuryField();
    struct Case {
        const DateField* field;
        bool existing;
        const char* road;   // into the date, then typed
        bool staysFirst;    // a click on another field and Save come first
        const char* close;  // "cancel" (the button, clicked), "esc"
    };
    const Case cases[] = {
        {&kBirth, true, "click2 t:198", true, "cancel"},
        {&kBirth, true, "click0 t:13", false, "esc"},
        {&kBirth, true, "click0 t:10/19/2099", false, "cancel"},
        {&kBirth, true, "click0 t:10/19/2099", false, "esc"},
        {&kBirth, false, "clickmid t:3/14/", true, "esc"},
        {&kInjury, true, "click1 t:0", true, "esc"},
        {&kInjury, true, "click0 t:2/31", false, "cancel"},
        // A whole date typed and left for the next field (Sex, a list's box;
        // Address, a text box): Esc there closes the window just the same.
        {&kBirth, true, "click0 t:10/19/1985 tab", false, "esc"},
        {&kInjury, true, "click0 t:10/19/2015 tab", false, "esc"},
    };
    const QString patients = env->cell("select count(*) from Patients");
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.field->name) + " " + c.road + " " + c.close + " round " + std::to_string(round));
            ui::clearScript();  // the real message boxes
            ui::clearTranscript();
            bool seen = false, closed = false;
            whenShown<frmPatients>(
                [&](frmPatients* f) {
                    f->activateWindow();
                    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
                    ModalAnswer boxes("OK", true);
                    if (!c.existing) {
                        QTest::keyClicks(f->patBox[f->field("LASTNAME")->box], "Unsaved");
                        QTest::keyClicks(f->patBox[f->field("FIRSTNAME")->box], "Una");
                    }
                    axdate* d = f->date1[f->field(c.field->name)->date];
                    datetyping::dateRoad(d, c.road);
                    if (c.staysFirst) {
                        QTest::mouseClick(f->patBox[f->field("CITY")->box], Qt::LeftButton);
                        EXPECT_EQ(boxes.texts(), QStringList{axdate::kInvalidDate})
                            << boxes.texts().join(" | ").toStdString();
                        f->activateWindow();  // the window manager's part once the box has gone
                        ASSERT_TRUE(QTest::qWaitForWindowActive(f));
                        EXPECT_TRUE(d->isAncestorOf(QApplication::focusWidget()));
                        QTest::mouseClick(f->cmdSave, Qt::LeftButton);
                        f->activateWindow();
                        ASSERT_TRUE(QTest::qWaitForWindowActive(f));
                        EXPECT_TRUE(f->isVisible());
                        EXPECT_TRUE(d->isAncestorOf(QApplication::focusWidget()));
                        EXPECT_GT(boxes.texts().size(), 1);
                        EXPECT_EQ(boxes.texts(), QStringList(boxes.texts().size(), axdate::kInvalidDate))
                            << boxes.texts().join(" | ").toStdString();
                    }
                    const QStringList said = boxes.texts();
                    if (QString(c.close) == "cancel")
                        QTest::mouseClick(f->cmdCancel, Qt::LeftButton);
                    else
                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                    closed = !f->isVisible();
                    // Nothing said on the way out.
                    EXPECT_EQ(boxes.texts(), said) << boxes.texts().join(" | ").toStdString();
                },
                &seen);
            openPatientEditor(c.existing ? "C1" : QString());
            ASSERT_TRUE(seen);
            EXPECT_TRUE(closed);
            EXPECT_EQ(env->cell("select birthDate from Patients where PatientID='C1'").toStdString(), "3/14/1980");
            EXPECT_EQ(env->cell("select dateOfInjury from Patients where PatientID='C1'").toStdString(), "4/15/2011");
            EXPECT_EQ(env->cell("select count(*) from Patients"), patients);
        }
    }
}

// Esc typed into a box of the contact editor closes it, the contact typed
// unsaved, as in Patient Properties. Twice in one session.
TEST_P(RecordEditorsInTheTree, EscClosesTheContactEditorUnsaved)
{
    ASSERT_TRUE(env->cn()->execute("delete from ReferralKey"));
    ASSERT_TRUE(env->cn()->execute("delete from Referrals"));
    ASSERT_TRUE(env->cn()->execute("insert into Patients (PatientID,AccountNumber,lastName,firstName) "
                                   "values ('R1','R1','Rows','Rae')"));
    gMainWindow->setCurrentPatientID("R1");
    for (int round = 0; round < 2; ++round) {
        bool seen = false, closed = false;
        whenShown<frmRefMgr>(
            [&](frmRefMgr* f) {
                f->activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(f));
                QTest::mouseClick(f->refBox[3], Qt::LeftButton);
                ASSERT_TRUE(f->refBox[3]->hasFocus());
                QTest::keyClicks(f->refBox[3], "Escaped");
                QTest::keyClick(f->refBox[3], Qt::Key_Escape);
                closed = !f->isVisible();
            },
            &seen);
        gMainWindow->ID_ADD_CONTACT();
        ASSERT_TRUE(seen);
        EXPECT_TRUE(closed) << "round " << round;
        EXPECT_EQ(env->cell("select count(*) from Referrals").toStdString(), "0");
    }
}

// A whole date the date control cannot take, typed on at once as a fast
// typist types it where a click put the user (10/45/2026 after a click on
// the day, 13/5/2026 day first after a click on the day, 13/5/2026 after a
// click on the year), into a Date of Birth held as 3/14/1980: the real "Date
// Error" box says "Invalid date format. Please re-enter." at the separator
// that shows a whole date, and no box ever names a date (none typed). The
// keys typed on are not taken, the part that is no month or day keeps the
// focus, a Save is refused the same way and stores nothing, and the date
// typed then is stored. Twice in one session.
TEST_P(RecordEditorsInTheTree, AWholeDateThatIsNoDateIsRefusedWhereItIsTyped)
{
    ASSERT_TRUE(env->cn()->execute("insert into Patients (PatientID,AccountNumber,lastName,firstName,birthDate) "
                                   "values ('W1','W1','Whole','Wes','3/14/1980')"));
    struct Case {
        const char* click;
        const char* keys;
        const char* taken;  // up to the separator refused
        QStringList parts;  // then
        int focus;
        const char* fix;
        const char* stored;
    } const cases[] = {
        {"click1", "10/45/2026", "10/45/", {"10", "45", "1980"}, 1, "4/1981", "10/4/1981"},
        {"click1", "13/5/2026", "13/5/", {"13", "5", "1980"}, 0, "5/13/1982", "5/13/1982"},
        {"click2", "13/5/2026", "13/", {"13", "14", "1980"}, 0, "5/13/1983", "5/13/1983"},
    };
    ui::clearScript();  // the real message boxes
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.click) + " " + c.keys + " round " + std::to_string(round));
            ASSERT_TRUE(env->cn()->execute("update Patients set birthDate='3/14/1980' where PatientID='W1'"));
            bool seen = false;
            ModalAnswer boxes("OK", true);
            whenShown<frmPatients>(
                [&](frmPatients* f) {
                    f->activateWindow();
                    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
                    axdate* d = f->date1[f->birthDateCtl()];
                    datetyping::dateRoad(d, c.click);
                    EXPECT_EQ(datetyping::typeKeysUntilABox(c.keys, [&] { return boxes.texts().size(); }),
                              c.taken);
                    EXPECT_EQ(boxes.texts(), QStringList{axdate::kInvalidDate});
                    // The window manager's part once the box has gone.
                    f->activateWindow();
                    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
                    QLineEdit* parts[] = {d->txtDate_0, d->txtDate_1, d->txtDate_2};
                    EXPECT_EQ((QStringList{parts[0]->text(), parts[1]->text(), parts[2]->text()}), c.parts);
                    EXPECT_EQ(QApplication::focusWidget(), parts[c.focus]);
                    EXPECT_EQ(parts[c.focus]->selectedText(), c.parts[c.focus]);
                    QTest::mouseClick(f->cmdSave, Qt::LeftButton);
                    f->activateWindow();
                    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
                    ASSERT_TRUE(f->isVisible());
                    EXPECT_EQ(env->cell("select birthDate from Patients where PatientID='W1'"), "3/14/1980");
                    EXPECT_EQ(QApplication::focusWidget(), parts[c.focus]);
                    datetyping::typeKeys(c.fix);
                    QTest::mouseClick(f->cmdSave, Qt::LeftButton);
                    EXPECT_FALSE(f->isVisible());
                },
                &seen);
            openPatientEditor("W1");
            ASSERT_TRUE(seen);
            EXPECT_EQ(boxes.texts(), QStringList(boxes.texts().size(), axdate::kInvalidDate))
                << boxes.texts().join(" | ").toStdString();
            EXPECT_EQ(env->cell("select birthDate from Patients where PatientID='W1'"), c.stored);
        }
    }
}

// A whole date pasted from the real clipboard with Ctrl+V into the Date of
// Birth held as 3/14/1980, into the part a click on its digits put the user
// in: a date (blanks and a line break around it, "-" between) is the date
// stored after Tab and Save (clicked, or Alt+S), in the control's one form
// (03/05/1975 as 3/5/1975); one that is no date (day
// first, a day beyond 31, a part alone) is refused in the real "Date Error"
// box and the held date stays, shown and stored. Twice in one session.
TEST_P(RecordEditorsInTheTree, AWholeDatePastedIsTheDateStoredOrRefused)
{
    ASSERT_TRUE(env->cn()->execute("insert into Patients (PatientID,AccountNumber,lastName,firstName,birthDate) "
                                   "values ('V1','V1','Pasted','Pat','3/14/1980')"));
    struct Case {
        const char* click;
        const char* pasted;
        const char* stored;           // 3/14/1980: refused
        const char* parts = nullptr;  // as the part boxes show it, when not as stored
    } const cases[] = {
        {"click0", "10/19/1985", "10/19/1985"},
        {"click1", "03/05/1975", "3/5/1975", "03/05/1975"},
        {"click2", " 6-30-1979\n", "6/30/1979"},
        {"click0", "19/10/1985", "3/14/1980"},
        {"click1", "10/45/1985", "3/14/1980"},
        {"click2", "1985", "3/14/1980"},
    };
    ui::clearScript();  // the real message boxes
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.click) + " " + c.pasted + " round " + std::to_string(round));
            ASSERT_TRUE(env->cn()->execute("update Patients set birthDate='3/14/1980' where PatientID='V1'"));
            const bool refused = QString(c.stored) == "3/14/1980";
            bool seen = false;
            ModalAnswer boxes("OK", true);
            whenShown<frmPatients>(
                [&](frmPatients* f) {
                    f->activateWindow();
                    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
                    axdate* d = f->date1[f->birthDateCtl()];
                    datetyping::dateRoad(d, c.click);
                    QGuiApplication::clipboard()->setText(c.pasted);
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
                    // The window manager's part once a box has gone.
                    f->activateWindow();
                    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
                    EXPECT_EQ(boxes.texts(), refused ? QStringList{axdate::kInvalidDate} : QStringList());
                    QLineEdit* parts[] = {d->txtDate_0, d->txtDate_1, d->txtDate_2};
                    const QString shown = parts[0]->text() + "/" + parts[1]->text() + "/" + parts[2]->text();
                    EXPECT_EQ(shown.toStdString(), refused ? "3/14/1980" : std::string(c.parts ? c.parts : c.stored));
                    if (!refused) {
                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                        EXPECT_FALSE(d->isAncestorOf(QApplication::focusWidget()));
                    }
                    if (round == 0)
                        QTest::mouseClick(f->cmdSave, Qt::LeftButton);
                    else
                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
                    EXPECT_TRUE(QTest::qWaitFor([f] { return !f->isVisible(); }));
                },
                &seen);
            openPatientEditor("V1");
            ASSERT_TRUE(seen);
            EXPECT_EQ(boxes.texts(), refused ? QStringList{axdate::kInvalidDate} : QStringList())
                << boxes.texts().join(" | ").toStdString();
            EXPECT_EQ(env->cell("select birthDate from Patients where PatientID='V1'").toStdString(), c.stored);
        }
    }
}

// What is pasted into the record windows keeps to what keys type there: a
// spreadsheet cell's tab and line break, Esc and Del never reach a box, a
// phone number pasted with them is stored in its form, and a text longer
// than its field is cut at the field's size. Pasted by Ctrl+V, Shift+Insert,
// the box's own menu (a right click, Paste chosen by its caption) and a drop
// into a new patient's Home Phone, Last Name (50), First Name and City and
// into a contact's Phone and Address 1 (45); what is stored is read back.
// Twice in one session, each box taking another way the second time.
TEST_P(RecordEditorsInTheTree, PastedValuesKeepToWhatKeysTypeInTheBoxes)
{
    using pasteroad::Way;
    ASSERT_TRUE(env->cn()->execute("delete from ReferralKey"));
    ASSERT_TRUE(env->cn()->execute("delete from Referrals"));
    const QString controls = QString::fromUtf8("\t\r\n\x1b\x7f\u0085");
    struct Paste {
        const char* field;
        QString text;
        QString shown;  // and stored
    };
    const QString longLast[] = {QString("Quartermaine").repeated(3000), QString("Underhill").repeated(4000)};
    const QString longAddress[] = {QString("12 Long Row ").repeated(3000), QString("7 Hill Lane ").repeated(3000)};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const Way ways[] = {Way::CtrlV, Way::Menu, Way::ShiftInsert, Way::Drop};
        const auto way = [&](int i) { return ways[(i + round) % 4]; };
        const QString last = longLast[round].left(50);
        const Paste patient[] = {
            {"HOMEPHONE", "217-555-030" + QString::number(round) + controls, "(217) 555-030" + QString::number(round)},
            {"LASTNAME", longLast[round], last},
            {"FIRSTNAME", "Ann" + controls + "e", "Anne"},
            {"CITY", controls + "Spring" + controls + "field" + controls, "Springfield"},
        };
        ui::clearTranscript();
        const bool up = recordroad::whileUp([] { recordroad::addPatient(gMainWindow); }, [&](QDialog* d) {
            for (int i = 0; i < 4; ++i) {
                SCOPED_TRACE(std::string(patient[i].field) + " by " + pasteroad::nameOf(way(i)));
                auto* box = qobject_cast<QLineEdit*>(recordroad::fieldControl(d, patient[i].field));
                ASSERT_TRUE(box);
                ASSERT_TRUE(pasteroad::paste(box, patient[i].text, way(i)));
                EXPECT_EQ(box->text(), patient[i].shown);
            }
            recordroad::clickButton(d, "save");
            EXPECT_FALSE(d->isVisible()) << ui::transcript().join("\n").toStdString();
        });
        ASSERT_TRUE(up);
        const QString id = gMainWindow->CurrentPatientID();
        ASSERT_FALSE(id.isEmpty());
        for (const auto& [column, value] :
             {std::pair<const char*, QString>{"HomePhone", patient[0].shown}, {"lastName", last},
              {"firstName", "Anne"}, {"City", "Springfield"}})
            EXPECT_EQ(env->cell(QString("select %1 from Patients where PatientID=?").arg(column), {id}), value)
                << column;

        const long number = 720 + round;
        ASSERT_TRUE(env->cn()->execute("INSERT INTO Referrals (number,firstName,lastName,ContactTypeID,mediapref) "
                                       "VALUES (?,'Cy','Carver',1,1)",
                                       {qlonglong(number)}));
        ASSERT_TRUE(env->cn()->execute("INSERT INTO ReferralKey (rfKeyID,number,patientID) VALUES (?,?,?)",
                                       {qlonglong(number), qlonglong(number), id}));
        const Paste contact[] = {
            {"phone", controls + "555-867-5309" + controls, "(555) 867-5309"},
            {"address 1", longAddress[round], longAddress[round].left(45)},
        };
        ASSERT_TRUE(recordroad::whileUp(
            [&] { recordroad::openContactProperties(gMainWindow, last, "Carver"); }, [&](QDialog* d) {
                for (int i = 0; i < 2; ++i) {
                    SCOPED_TRACE(std::string(contact[i].field) + " by " + pasteroad::nameOf(way(i + 1)));
                    auto* box = qobject_cast<QLineEdit*>(recordroad::fieldControl(d, contact[i].field));
                    ASSERT_TRUE(box);
                    box->clear();
                    ASSERT_TRUE(pasteroad::paste(box, contact[i].text, way(i + 1)));
                    EXPECT_EQ(box->text(), contact[i].shown);
                }
                recordroad::clickButton(d, "save");
                EXPECT_FALSE(d->isVisible()) << ui::transcript().join("\n").toStdString();
            }));
        EXPECT_EQ(env->cell("select phone from Referrals where number=?", {qlonglong(number)}), contact[0].shown);
        EXPECT_EQ(env->cell("select [address 1] from Referrals where number=?", {qlonglong(number)}),
                  contact[1].shown);
    }
}

// Another session holds the contacts (as VACUUM FULL or a long change does):
// Edit Contact says the busy server once and shows no form (none empty under
// the contact's number, with no second box that the table could not be
// opened), and Add Contact neither offers a new contact's form as though
// none were on file nor an empty list; once the table is free, each shows
// what is stored.
TEST_P(RecordEditorsInTheTree, ContactsHeldElsewhereAreSaidBusyAndNoFormShowsThemEmpty)
{
    if (GetParam() != 1)
        GTEST_SKIP() << "another session's hold is a server's";
    platform::db::Connection* cn = env->cn();
    ASSERT_TRUE(cn->execute("delete from ReferralKey"));
    ASSERT_TRUE(cn->execute("delete from Referrals"));
    ASSERT_TRUE(cn->execute("insert into Patients (PatientID,AccountNumber,lastName,firstName) "
                            "values ('R1','R1','Rows','Rae')"));
    ASSERT_TRUE(cn->execute("insert into Referrals (number,firstName,lastName,ContactTypeID,mediapref) "
                            "values (600,'Cy','Vale',1,1), (601,'Di','Wren',1,1)"));
    ASSERT_TRUE(cn->execute("insert into ReferralKey (rfKeyID,number,patientID) values (1,600,'R1')"));
    platform::settings::machinePut("Scrivana", "ServerLockWaitSeconds", "1");
    cn->applyServerLimits();
    auto admin = env->inst->connectAsAdmin();
    ASSERT_TRUE(admin);

    // The contact's node under the patient, clicked as the user does.
    ASSERT_TRUE(recordroad::findPatient(gMainWindow, "Rows"));
    PatientsTab* tab = gMainWindow->patientsPage;
    gMainWindow->setCurrentPatientID("R1");
    tab->treeViewP->expand(tab->model()->indexOf(tab->nodeByKey("PatientID:R1")));
    settleEvents();
    const auto clickContact = [tab] {
        PatientsTreeModel::Node* contact = tab->nodeByKey("referral-R1-600");
        ASSERT_TRUE(contact);
        const QModelIndex at = tab->model()->indexOf(contact);
        tab->treeViewP->scrollTo(at);
        QTest::mouseClick(tab->treeViewP->viewport(), Qt::LeftButton, {}, tab->treeViewP->visualRect(at).center());
        settleEvents();
    };
    clickContact();

    // Every form the commands show: what it shows, then closed.
    QStringList forms;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&forms] {
        QWidget* m = QApplication::activeModalWidget();
        if (auto* e = qobject_cast<frmRefMgr*>(m); e && e->isVisible()) {
            forms << "editor " + e->refBox[1]->text() + " " + e->refBox[3]->text();
            e->reject();
        } else if (auto* p = qobject_cast<frmSelectReferral*>(m); p && p->isVisible()) {
            QStringList rows;
            for (int r = 0; r < p->mContacts->rowCount(); ++r)
                rows << p->mContacts->item(r, 1)->text();
            forms << "picker " + rows.join(",");
            p->reject();
        }
    });
    watch.start();
    const auto busyBoxes = [] { return ui::transcript().filter("The database server is busy (55P03").size(); };

    // The contacts held, then only their types (which the editor's type
    // list and the picker's list read).
    for (const QString table : {"referrals", "contacttypes"}) {
        SCOPED_TRACE(table.toStdString());
        clickContact();  // the user's next action
        ui::clearTranscript();
        ASSERT_TRUE(admin->beginTransaction());
        ASSERT_TRUE(admin->execute("LOCK TABLE " + table + " IN ACCESS EXCLUSIVE MODE"));
        gMainWindow->ID_EDIT_REFERRAL();
        EXPECT_EQ(forms, QStringList());
        EXPECT_EQ(busyBoxes(), 1) << stest::transcriptText().toStdString();
        EXPECT_EQ(ui::transcript().size(), 1) << stest::transcriptText().toStdString();
        ui::clearTranscript();
        gMainWindow->ID_ADD_CONTACT();
        EXPECT_EQ(forms, QStringList());
        EXPECT_EQ(ui::transcript().size(), busyBoxes()) << stest::transcriptText().toStdString();
        if (table == "referrals") {
            // Deleting the contact: said busy, never "not on file".
            clickContact();
            ui::clearTranscript();
            gMainWindow->ID_DELETE_REFERRAL_COMPLETELY();
            EXPECT_EQ(busyBoxes(), 1) << stest::transcriptText().toStdString();
            EXPECT_EQ(ui::transcript().size(), 1) << stest::transcriptText().toStdString();
        }
        ASSERT_TRUE(admin->rollbackTransaction());
    }

    ui::clearTranscript();
    gMainWindow->ID_EDIT_REFERRAL();
    gMainWindow->ID_ADD_CONTACT();
    watch.stop();
    EXPECT_EQ(forms, (QStringList{"editor Cy Vale", "picker Wren"}));
    EXPECT_TRUE(ui::transcript().isEmpty()) << stest::transcriptText().toStdString();
    EXPECT_EQ(env->cell("select count(*) from Referrals"), "2");
}

INSTANTIATE_TEST_SUITE_P(Backends, RecordEditorsInTheTree, ::testing::Values(0, 1));
