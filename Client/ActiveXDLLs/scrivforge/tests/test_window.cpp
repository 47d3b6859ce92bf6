// The customizer window and its COM entry, offscreen, with scripted boxes and
// menus and editor doubles.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QTextCursor>

#include "TableHold.h"
#include "ButtonSpacing.h"
#include "CKZVCustomizer.h"
#include "CKZVElementStore.h"
#include "ForgeTestEnv.h"
#include "GeometryAtSizes.h"
#include "RecordSupport.h"
#include "frmCustomizer.h"
#include "settings.h"
#include "startup/mainModuleProcs.h"
#include "ui.h"

using namespace scrivforge;

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {

struct FakeUserFieldEditor : UserFieldEditor {
    QString answer;
    QStringList* calls;
    FakeUserFieldEditor(QString a, QStringList* c) : answer(std::move(a)), calls(c) {}
    void setLoadingField(bool loading) override { *calls << QString("loading:%1").arg(loading); }
    void setValues(const QString& UFText, const QString& Specialty) override
    {
        *calls << "setValues:" + UFText + ":" + Specialty;
    }
    QString display() override
    {
        *calls << "display";
        return answer;
    }
};

struct FakeSystemFieldEditor : SystemFieldEditor {
    QStringList* calls;
    explicit FakeSystemFieldEditor(QStringList* c) : calls(c) {}
    void setValues(const QString& Specialty, const QString& fieldName) override
    {
        *calls << "sys:" + Specialty + ":" + fieldName;
    }
    void showModal() override
    {
        // The editor's use command: the marker replaces the selection.
        customizerWindow()->txtInsText()->textCursor().insertText("(Age)");
        *calls << "sys:shown";
    }
};

class Customizer : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override
    {
        customizerEditors() = CustomizerEditorFactories{};
        if (CKZVCustomizer::window(false)) {
            CKZVCustomizer c;
            c.ShutDown();
        }
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::setScriptedAnswers({});
    }
};

QString transcript() { return ui::transcript().join("\n"); }

void release(QWidget* w, int key)
{
    QKeyEvent e(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}


// Controls of a frame with a title that lie on its title or its border line
// rather than inside it (the style's contents rectangle of the frame).
QStringList framedFaults(QWidget* window)
{
    QStringList faults;
    for (QGroupBox* g : window->findChildren<QGroupBox*>()) {
        if (!g->isVisible() || g->title().isEmpty())
            continue;
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.lineWidth = 1;
        opt.textAlignment = g->alignment();
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect inside = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxContents, g);
        for (QWidget* c : g->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (c->isVisible() && !inside.contains(c->geometry()))
                faults << QString("%1/%2 (%3,%4 %5x%6) not inside the frame's contents (%7,%8 %9x%10)")
                              .arg(g->objectName(), c->objectName())
                              .arg(c->x())
                              .arg(c->y())
                              .arg(c->width())
                              .arg(c->height())
                              .arg(inside.x())
                              .arg(inside.y())
                              .arg(inside.width())
                              .arg(inside.height());
    }
    return faults;
}

// Push buttons whose caption runs into their frame: the caption needs the
// margin the style sizes a button with inside the button's frame, or it
// reads as cut at the frame's line.
QStringList crampedCaptions(QWidget* window)
{
    QStringList faults;
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
        if (!b->isVisible() || b->text().isEmpty() || b->window() != window)
            continue;
        const QStyle* style = b->style();
        const int need = b->fontMetrics().size(Qt::TextShowMnemonic, b->text()).width() +
                         style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) +
                         2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
        if (b->width() < need)
            faults << QString("cramped: %1 \"%2\" needs %3, has %4").arg(b->objectName(), b->text()).arg(need).arg(b->width());
    }
    return faults;
}

using forgetest::clickOption;

// The window passes the geometry check as the program opens it (fresh, and
// from a stored placement larger than the smallest size), at that size and at
// its smallest, in each state a user reaches by clicking: templates and
// insertables, each browsed empty and with an element chosen from the element
// menu, edited, copied and created new.
TEST_P(Customizer, EveryStateIsSoundAtItsSizes)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    struct Placement {
        const char* name;
        int widthTwips, heightTwips;  // 0: nothing stored
    };
    const Placement placements[] = {{"fresh", 0, 0}, {"stored", 11700, 8550}};
    for (const Placement& p : placements) {
        SCOPED_TRACE(p.name);
        forgetest::Env env(GetParam());
        FORGE_REQUIRE(env);
        if (p.widthTwips) {
            SaveSetting("scrivforge.dll", "frmCustomizer", "chld1Left", "150");
            SaveSetting("scrivforge.dll", "frmCustomizer", "chld1Top", "150");
            SaveSetting("scrivforge.dll", "frmCustomizer", "chld1Width", QString::number(p.widthTwips));
            SaveSetting("scrivforge.dll", "frmCustomizer", "chld1Height", QString::number(p.heightTwips));
        }
        CKZVCustomizer c;
        c.Show("FamilyPractice");
        frmCustomizer* w = CKZVCustomizer::window(false);
        ASSERT_TRUE(w);
        QApplication::processEvents();
        if (p.widthTwips)
            EXPECT_EQ(w->width(), twipsToPixels(p.widthTwips));
        {
            SCOPED_TRACE("insertables, as it opens");
            expectGeometrySoundAtItsSizes(w);
            EXPECT_EQ(framedFaults(w).join('\n').toStdString(), "");
            EXPECT_EQ((crampedCaptions(w) + touchingButtons(w)).join('\n').toStdString(), "");
        }
        struct Kind {
            QRadioButton* option;
            const char* choice;  // a path of the element menu
        };
        for (const Kind& k : {Kind{w->optMnuType[0], "Office Visits|Adult|Annual Physical Exam"},
                              Kind{w->optMnuType[1], "Reason for Visit|Preventive|Annual physical"}}) {
            const std::string kind = k.option->text().remove('&').toStdString();
            clickOption(k.option);
            ASSERT_TRUE(k.option->isChecked());
            {
                SCOPED_TRACE(kind + ", browsed");
                expectGeometrySoundAtItsSizes(w);
                EXPECT_EQ(framedFaults(w).join('\n').toStdString(), "");
                EXPECT_EQ((crampedCaptions(w) + touchingButtons(w)).join('\n').toStdString(), "");
            }
            ui::setScriptedAnswers({k.choice});
            QTest::mouseClick(w->cmdMenu, Qt::LeftButton);
            ui::setScriptedAnswers({});
            ASSERT_FALSE(w->lblFileName->text().isEmpty()) << kind;
            {
                SCOPED_TRACE(kind + ", chosen");
                expectGeometrySoundAtItsSizes(w);
            }
            for (QRadioButton* mode : {w->optUseMode[2], w->optUseMode[1], w->optUseMode[3]}) {
                const std::string state = kind + ", " + mode->text().remove('&').toStdString();
                clickOption(mode);
                ASSERT_EQ(w->UseMode(), 1) << state;
                EXPECT_FALSE(w->lblFileName->text().isEmpty()) << state;
                {
                    SCOPED_TRACE(state);
                    expectGeometrySoundAtItsSizes(w);
                }
                // Back to Browse, dropping what the state started.
                ui::setScriptedAnswers({"Yes"});
                clickOption(w->optUseMode[0]);
                ui::setScriptedAnswers({});
                ASSERT_EQ(w->UseMode(), 2) << state;
            }
        }
        c.ShutDown();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_P(Customizer, SetUpListsEveryLibraryAndLocksTheEditorPerUseMode)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    forgetest::Env env(GetParam());
    FORGE_REQUIRE(env);
    env.addSecondLibrary("Cardiology");
    ASSERT_TRUE(env.admin()->execute("insert into Lib (ID, LibraryName, libtype) values (3, 'Ob/GynTemplates', 'template')"));
    // A name without the "Templates" ending names no specialty.
    ASSERT_TRUE(env.admin()->execute("insert into Lib (ID, LibraryName, libtype) values (4, 'Odd', 'template')"));
    CKZVCustomizer c;
    c.Show("Cardiology");
    frmCustomizer* w = CKZVCustomizer::window(false);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "KZV Customizer");
    QStringList specialties;
    for (int i = 0; i < w->cboSpecialty->count(); ++i)
        specialties << w->cboSpecialty->itemText(i);
    EXPECT_EQ(specialties, (QStringList{"FamilyPractice", "Cardiology", "Ob/Gyn"}));
    EXPECT_EQ(w->cboSpecialty->currentText(), "Cardiology");
    EXPECT_EQ(gCustVars->Specialty(), "Cardiology");
    EXPECT_EQ(gCurrentTable, "Insertables");
    EXPECT_EQ(w->cboClassIns->currentText(), "HeartExam");
    EXPECT_EQ(w->cmdMenu->text(), "HeartExam");
    EXPECT_EQ(w->UseMode(), 2);
    // Browse: the editor locked, writing off, navigation on.
    struct State {
        const char* mode;
        bool insTextLocked, save, specialty, types, menu, help, exit;
    };
    auto state = [&] {
        return State{"", w->txtInsText()->isReadOnly(), w->cmdMainButtons[0]->isEnabled(),
                     w->cboSpecialty->isEnabled(), w->optMnuType[0]->isEnabled(), w->cmdMenu->isEnabled(),
                     w->cmdMainButtons[2]->isEnabled(), w->cmdMainButtons[3]->isEnabled()};
    };
    auto expect = [&](const State& want) {
        const State got = state();
        EXPECT_EQ(got.insTextLocked, want.insTextLocked) << want.mode;
        EXPECT_EQ(got.save, want.save) << want.mode;
        EXPECT_EQ(got.specialty, want.specialty) << want.mode;
        EXPECT_EQ(got.types, want.types) << want.mode;
        EXPECT_EQ(got.menu, want.menu) << want.mode;
        EXPECT_TRUE(got.help && got.exit) << want.mode;
    };
    expect({"browse", true, false, true, true, true, true, true});
    // Edit with nothing loaded: the message, and browse again.
    ui::clearTranscript();
    EXPECT_FALSE(w->optUseMode[2]->isEnabled());
    w->optUseMode[2]->setChecked(true);
    w->optUseMode_Click(2);
    EXPECT_TRUE(transcript().contains("You are attempting to Edit an item, but nothing is loaded in the editor."));
    EXPECT_EQ(w->UseMode(), 2);
    EXPECT_TRUE(w->optUseMode[0]->isChecked());
    // The element menu: a choice loads the insertable.
    ui::setScriptedAnswers({"Heart|Normal|Regular rhythm"});
    w->cmdMenu->click();
    EXPECT_EQ(w->lblFileName->text(), "icard_0001");
    EXPECT_EQ(w->txtInsText()->toPlainText(), "Regular rate and rhythm.");
    EXPECT_TRUE(w->optUseMode[2]->isEnabled());
    // Cancel keeps it; the edit mode unlocks it.
    ui::setScriptedAnswers({"<Cancel>"});
    w->cmdMenu->click();
    EXPECT_EQ(w->lblFileName->text(), "icard_0001");
    w->optUseMode[2]->click();
    EXPECT_EQ(w->UseMode(), 1);
    expect({"edit", false, true, false, false, false, true, true});
    // Browse with a typed change asks; No stays in the write state.
    w->txtMenu[2]->setText("Regular rhythm, no murmur");
    ui::setScriptedAnswers({"No"});
    ui::clearTranscript();
    w->optUseMode[0]->click();
    EXPECT_TRUE(transcript().contains("The element in the editor has changes that are not saved. Discard them?"));
    EXPECT_EQ(w->UseMode(), 1);
    // The option of the state kept is shown selected again.
    EXPECT_TRUE(w->optUseMode[2]->isChecked());
    EXPECT_FALSE(w->optUseMode[0]->isChecked());
    ui::setScriptedAnswers({"Yes"});
    w->optUseMode[0]->click();
    EXPECT_EQ(w->UseMode(), 2);
    EXPECT_EQ(w->txtMenu[2]->text(), "Regular rhythm");
    // Create New with a typed text, Browse answered No: Create New stays
    // selected, and clicking it again asks before it clears the kept text.
    w->optUseMode[3]->click();
    w->txtMenu[2]->setText("Kept entry");
    for (QRadioButton* next : {w->optUseMode[0], w->optUseMode[3]}) {
        ui::setScriptedAnswers({"No"});
        ui::clearTranscript();
        next->click();
        EXPECT_TRUE(transcript().contains("Discard them?")) << next->text().toStdString();
        EXPECT_TRUE(w->optUseMode[3]->isChecked());
        EXPECT_FALSE(w->optUseMode[0]->isChecked());
        EXPECT_EQ(w->UseMode(), 1);
        EXPECT_EQ(w->txtMenu[2]->text(), "Kept entry");
    }
    ui::setScriptedAnswers({"Yes"});
    w->optUseMode[0]->click();
    EXPECT_EQ(w->UseMode(), 2);
    ui::setScriptedAnswers({"Heart|Normal|Regular rhythm"});
    w->cmdMenu->click();
    // Create New, then the other type chosen from code: the question; Cancel keeps insertables.
    w->optUseMode[3]->click();
    EXPECT_EQ(w->UseMode(), 1);
    // Started from a loaded insertable: the first free from icard_usr_2.
    EXPECT_EQ(w->lblFileName->text(), "icard_usr_2");
    expect({"new", false, true, false, false, false, true, true});
    ui::setScriptedAnswers({"Cancel"});
    ui::clearTranscript();
    w->optMnuType[0]->setChecked(true);
    w->optMnuType_Click(0);
    EXPECT_TRUE(transcript().contains("By changing the type of object being edited, you will discard any un-saved "
                                      "changes.  Do you want to continue?"));
    EXPECT_TRUE(w->optMnuType[1]->isChecked());
    EXPECT_EQ(gCurrentTable, "Insertables");
    // Templates: the class choice is hidden and the menu is the templates'.
    w->optUseMode[0]->click();
    w->optMnuType[0]->click();
    EXPECT_EQ(gCurrentTable, "Templates");
    EXPECT_EQ(w->cmdMenu->text(), "Templates");
    EXPECT_FALSE(w->cboItems->isEnabled());
}

// The libraries and the class lists that could not be read (another session
// holds their table, as a VACUUM FULL does) are said as the busy server, once
// for the user's action and never followed by a box of the window's own, and
// claim nothing: no specialty chosen, no "No Insertables Found". Shown again,
// and the specialty chosen again in its list once the hold has ended, the
// window reads them again and lists what is stored.
TEST_P(Customizer, ListsThatCannotBeReadAreSaidBusyOnceAndReadAgain)
{
    if (GetParam() != 1)
        GTEST_SKIP() << "another session's hold is a server's";
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    forgetest::Env env(GetParam());
    FORGE_REQUIRE(env);
    env.addSecondLibrary("Cardiology");
    testinst::TableHold hold(*env.inst, env.cn());
    const auto busyBoxes = [] { return ui::transcript().filter("The database server is busy (55P03").size(); };

    ASSERT_TRUE(hold.hold("lib"));
    ui::clearTranscript();
    CKZVCustomizer c;
    c.Show("Cardiology");
    frmCustomizer* w = CKZVCustomizer::window(false);
    ASSERT_TRUE(w);
    EXPECT_EQ(busyBoxes(), 1) << transcript().toStdString();
    EXPECT_FALSE(transcript().contains("Invalid procedure call")) << transcript().toStdString();
    EXPECT_EQ(w->cboSpecialty->count(), 0);
    ASSERT_TRUE(hold.release());

    // Shown again with the classes held: the libraries now, no class group.
    ASSERT_TRUE(hold.hold("classes"));
    QTest::mouseClick(w->lblFileName, Qt::LeftButton);  // the user's next action
    ui::clearTranscript();
    c.Show("Cardiology");
    EXPECT_EQ(busyBoxes(), 1) << transcript().toStdString();
    EXPECT_FALSE(transcript().contains("Unable to open")) << transcript().toStdString();
    EXPECT_EQ(w->cboSpecialty->count(), 2);
    EXPECT_EQ(w->cboSpecialty->currentText(), "Cardiology");
    EXPECT_EQ(w->cboItems->count(), 0);
    EXPECT_FALSE(w->cboItems->isEnabled());
    EXPECT_NE(w->cmdMenu->text(), "No Insertables Found");
    EXPECT_FALSE(w->cmdMenu->isEnabled());
    ASSERT_TRUE(hold.release());

    // The specialty chosen again with the keys, the other and back.
    ui::clearTranscript();
    w->cboSpecialty->setFocus();
    QTest::keyClick(w->cboSpecialty, Qt::Key_Up);
    EXPECT_EQ(w->cboSpecialty->currentText(), "FamilyPractice");
    QTest::keyClick(w->cboSpecialty, Qt::Key_Down);
    EXPECT_EQ(w->cboSpecialty->currentText(), "Cardiology");
    EXPECT_TRUE(ui::transcript().isEmpty()) << transcript().toStdString();
    EXPECT_EQ(w->cboItems->currentText(), "Exam");
    EXPECT_TRUE(w->cboItems->isEnabled());
    EXPECT_EQ(w->cboClassIns->currentText(), "HeartExam");
    EXPECT_EQ(w->cmdMenu->text(), "HeartExam");
    EXPECT_TRUE(w->cmdMenu->isEnabled());
}

// The template "Acute Visit" (ID 2) opened for editing in the customizer on
// this desk; another desk, loaded before, renames it to "Acute Sick Visit"
// and saves (its voice command moves to the new name). This desk then types
// a new Sequence Identifier and saves: the rename stays, the sequence is
// stored, and the voice command still names the stored template. Both desks
// then rename it: this desk's save is refused by the field's name, nothing
// is written, and what was typed stays.
TEST_P(Customizer, ATemplateSavedOnTwoDesksKeepsBothChangesAndItsVoiceCommand)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    forgetest::Env env(GetParam());
    FORGE_REQUIRE(env);
    auto other = env.admin();
    ASSERT_TRUE(other->execute("insert into VcCmds (referenceID, procName, VCmd, description, sysArea, cmdType, "
                               "fileInfo, specialty) values (9102, 'ID_TMPLT_Acute Visit', 'Get Acute Visit', "
                               "'Load Acute Visit', 'frmEditor', 'template', 'Acute Visit/Templates/tmplt', "
                               "'FamilyPractice')"))
        << other->lastError().toStdString();
    CKZVCustomizer host;
    ASSERT_EQ(host.Edit(CKZVCustomizer::Template, 2, "").Code, CKZVCustomizer::ObjectChanged);
    frmCustomizer* w = CKZVCustomizer::window(false);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->txtTemplateName->text(), "Acute Visit");
    ASSERT_EQ(w->UseMode(), 1);
    const auto storedRow = [&] {
        const auto col = [&](const QString& c) { return other->scalar("select " + c + " from Templates where ID=2"); };
        CKZVElementStore::TemplateRow r;
        r.ID = 2;
        r.level1 = col("level1").toString();
        r.level2 = col("level2").toString();
        r.level3 = col("level3").toString();
        r.templateName = col("templateName").toString();
        r.clsList = col("clsList").toString();
        r.docType = short(col("doctype").toInt());
        r.ordinal = col("ordinal").toFloat();
        return r;
    };
    // The other desk's save, as its window makes it.
    const auto otherDeskRenames = [&](const QString& name) {
        const CKZVElementStore::TemplateRow loaded = storedRow();
        CKZVElementStore::TemplateRow row = loaded;
        row.templateName = name;
        const auto out = CKZVElementStore::saveTemplate(other.get(), "FamilyPractice", row, false, &loaded);
        ASSERT_TRUE(out.ok) << out.error.toStdString();
    };
    const auto commandFindsItsTemplate = [&] {
        const QString info = env.cell("select fileInfo from VcCmds where referenceID=9102");
        return env.cell("select count(*) from Templates where specialty='FamilyPractice' and templateName=?",
                        {info.section('/', 0, 0)}) == "1";
    };
    const auto retype = [](QLineEdit* box, const QString& text) {
        QTest::mouseClick(box, Qt::LeftButton);
        box->selectAll();  // the sequence box takes digits and the point only
        QTest::keyClicks(box, text);
    };
    ASSERT_NO_FATAL_FAILURE(otherDeskRenames("Acute Sick Visit"));
    EXPECT_EQ(env.cell("select fileInfo from VcCmds where referenceID=9102"), "Acute Sick Visit/Templates/tmplt");

    retype(w->txtOrdinal, "7.25");
    ui::clearTranscript();
    QTest::mouseClick(w->cmdMainButtons[0], Qt::LeftButton);
    EXPECT_TRUE(ui::transcript().isEmpty()) << transcript().toStdString();
    EXPECT_EQ(env.cell("select templateName from Templates where ID=2"), "Acute Sick Visit");
    EXPECT_NEAR(env.cell("select ordinal from Templates where ID=2").toDouble(), 7.25, 1e-6);
    EXPECT_EQ(env.cell("select fileInfo from VcCmds where referenceID=9102"), "Acute Sick Visit/Templates/tmplt");
    EXPECT_TRUE(commandFindsItsTemplate());
    // The window shows the template as stored now.
    EXPECT_EQ(w->txtTemplateName->text(), "Acute Sick Visit");
    EXPECT_NEAR(w->txtOrdinal->text().toDouble(), 7.25, 1e-6);

    // The same field on both desks.
    clickOption(w->optUseMode[2]);  // Edit
    ASSERT_EQ(w->UseMode(), 1);
    ASSERT_NO_FATAL_FAILURE(otherDeskRenames("Acute Visit Brief"));
    retype(w->txtTemplateName, "Acute Visit Long");
    ui::clearTranscript();
    QTest::mouseClick(w->cmdMainButtons[0], Qt::LeftButton);
    ASSERT_EQ(ui::transcript().size(), 1) << transcript().toStdString();
    EXPECT_TRUE(transcript().contains("Another workstation has changed these fields of this template"))
        << transcript().toStdString();
    EXPECT_TRUE(transcript().contains("Template Name")) << transcript().toStdString();
    EXPECT_EQ(env.cell("select templateName from Templates where ID=2"), "Acute Visit Brief");
    EXPECT_EQ(env.cell("select fileInfo from VcCmds where referenceID=9102"), "Acute Visit Brief/Templates/tmplt");
    EXPECT_TRUE(commandFindsItsTemplate());
    EXPECT_EQ(w->txtTemplateName->text(), "Acute Visit Long");
    EXPECT_EQ(w->UseMode(), 1) << "the entries stay, to be saved again";
}

// The insertable of ID 3 opened for editing on this desk; another desk,
// loaded before, changes its text and saves. This desk changes its third
// menu level and saves: both are kept. Both then change the text: this
// desk's save is refused by the field's name and writes nothing.
TEST_P(Customizer, AnInsertableSavedOnTwoDesksKeepsBothChanges)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    forgetest::Env env(GetParam());
    FORGE_REQUIRE(env);
    auto other = env.admin();
    CKZVCustomizer host;
    ASSERT_EQ(host.Edit(CKZVCustomizer::Insertable, 3, "").Code, CKZVCustomizer::ObjectChanged);
    frmCustomizer* w = CKZVCustomizer::window(false);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->UseMode(), 1);
    const QString uid = other->scalar("select uid from Insertables where ID=3").toString();
    const QString level3 = other->scalar("select level3 from Insertables where ID=3").toString();
    const auto otherDeskWritesText = [&](const QString& text) {
        const auto col = [&](const QString& c) {
            return other->scalar("select " + c + " from Insertables where ID=3").toString();
        };
        CKZVElementStore::InsertableRow loaded;
        loaded.level1 = col("level1");
        loaded.level2 = col("level2");
        loaded.level3 = col("level3");
        loaded.insText = col("insText");
        loaded.uid = uid;
        loaded.Class = col("Class");
        loaded.Class2 = col("Class2");
        loaded.Class3 = col("Class3");
        loaded.Class4 = col("Class4");
        loaded.ordinal = col("ordinal");
        CKZVElementStore::InsertableRow row = loaded;
        row.insText = text;
        const auto out = CKZVElementStore::saveInsertable(other.get(), "FamilyPractice", row, false, &loaded);
        ASSERT_TRUE(out.ok) << out.error.toStdString();
    };
    ASSERT_NO_FATAL_FAILURE(otherDeskWritesText("Written at the other desk."));
    QTest::mouseClick(w->txtMenu[2], Qt::LeftButton);
    w->txtMenu[2]->selectAll();
    QTest::keyClicks(w->txtMenu[2], level3 + " (short)");
    ui::clearTranscript();
    QTest::mouseClick(w->cmdMainButtons[0], Qt::LeftButton);
    EXPECT_TRUE(ui::transcript().isEmpty()) << transcript().toStdString();
    EXPECT_EQ(env.cell("select level3 from Insertables where ID=3"), level3 + " (short)");
    EXPECT_EQ(env.cell("select insText from Insertables where ID=3"), "Written at the other desk.");
    // The window shows the insertable as stored now.
    EXPECT_EQ(w->txtInsText()->toPlainText(), "Written at the other desk.");
    EXPECT_EQ(w->txtMenu[2]->text(), level3 + " (short)");

    clickOption(w->optUseMode[2]);  // Edit
    ASSERT_EQ(w->UseMode(), 1);
    ASSERT_NO_FATAL_FAILURE(otherDeskWritesText("Written again at the other desk."));
    w->txtInsText()->setFocus();
    w->txtInsText()->selectAll();
    QTest::keyClicks(w->txtInsText(), "Typed here");
    ui::clearTranscript();
    QTest::mouseClick(w->cmdMainButtons[0], Qt::LeftButton);
    ASSERT_EQ(ui::transcript().size(), 1) << transcript().toStdString();
    EXPECT_TRUE(transcript().contains("Another workstation has changed these fields of this insertable"))
        << transcript().toStdString();
    EXPECT_TRUE(transcript().contains("Insertable Text")) << transcript().toStdString();
    EXPECT_EQ(env.cell("select insText from Insertables where ID=3"), "Written again at the other desk.");
    EXPECT_EQ(w->txtInsText()->toPlainText(), "Typed here");
}

// The customizer opened while the libraries are held: the busy server once,
// no "No Insertables Found", and the Library list read again when the user
// turns to it once the hold has ended, on the library asked for.
TEST_P(Customizer, LibrariesThatCannotBeReadAreReadWhenTheUserTurnsToTheList)
{
    if (GetParam() != 1)
        GTEST_SKIP() << "another session's hold is a server's";
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    forgetest::Env env(GetParam());
    FORGE_REQUIRE(env);
    env.addSecondLibrary("Cardiology");
    testinst::TableHold hold(*env.inst, env.cn());
    ASSERT_TRUE(hold.hold("lib"));
    ui::clearTranscript();
    CKZVCustomizer c;
    c.Show("Cardiology");
    frmCustomizer* w = CKZVCustomizer::window(false);
    ASSERT_TRUE(w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_EQ(ui::transcript().filter("The database server is busy (55P03").size(), 1) << transcript().toStdString();
    EXPECT_FALSE(transcript().contains("No Insertables Found")) << transcript().toStdString();
    EXPECT_NE(w->cmdMenu->text(), "No Insertables Found");
    EXPECT_EQ(w->cboSpecialty->count(), 0);
    ASSERT_TRUE(hold.release());

    ui::clearTranscript();
    QTest::mouseClick(w->cboSpecialty, Qt::LeftButton);
    w->cboSpecialty->hidePopup();
    EXPECT_TRUE(ui::transcript().isEmpty()) << transcript().toStdString();
    EXPECT_EQ(w->cboSpecialty->count(), 2);
    EXPECT_EQ(w->cboSpecialty->currentText(), "Cardiology");
    EXPECT_EQ(w->cboItems->currentText(), "Exam");
    EXPECT_EQ(w->cmdMenu->text(), "HeartExam");
    EXPECT_TRUE(w->cmdMenu->isEnabled());
}

TEST_P(Customizer, OtherUsersOnlyBrowse)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    forgetest::Env env(GetParam(), false);
    FORGE_REQUIRE(env);
    CKZVCustomizer c;
    c.Show("FamilyPractice");
    frmCustomizer* w = CKZVCustomizer::window(false);
    ASSERT_TRUE(w);
    ui::setScriptedAnswers({"Reason for Visit|Preventive|Annual physical"});
    w->cmdMenu->click();
    EXPECT_EQ(w->lblFileName->text(), "FP-CC-001");
    for (int i : {1, 2, 3}) {
        EXPECT_FALSE(w->optUseMode[i]->isEnabled()) << i;
        EXPECT_EQ(w->optUseMode[i]->toolTip(), kNeedsAdminText);
    }
    EXPECT_FALSE(w->cmdMainButtons[0]->isEnabled());
    EXPECT_FALSE(w->cmdMainButtons[1]->isEnabled());
    // The COM entry opens it for browsing only.
    const auto r = c.Edit(CKZVCustomizer::Insertable, 2, "FamilyPractice");
    EXPECT_EQ(r.Code, CKZVCustomizer::ObjectChanged);
    EXPECT_EQ(w->UseMode(), 2);
    EXPECT_EQ(w->lblFileName->text(), "FP-CC-002");
    // Help: the menu's topics and the Help button.
    ui::setScriptedAnswers({"OK"});
    ui::clearTranscript();
    for (QAction* a : w->mnuHelpItems)
        a->trigger();
    w->cmdMainButtons[2]->click();
    for (const char* page : {"33 customizer-overview.html", "34 customizer-components.html",
                             "35 customizer-templates.html", "36 customizer-insertables.html", "contents.html",
                             "18 customizer-window.html"})
        EXPECT_TRUE(transcript().contains(page)) << page << "\n" << transcript().toStdString();
}

TEST_P(Customizer, SavesNewAndEditedInsertablesAndRefusesDuplicatePaths)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    forgetest::Env env(GetParam());
    FORGE_REQUIRE(env);
    CKZVCustomizer c;
    c.Show("FamilyPractice");
    frmCustomizer* w = CKZVCustomizer::window(false);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->cboClassIns->currentText(), "CC");
    // Nothing loaded: nothing to save.
    ui::clearTranscript();
    w->cmdMainButtons[0]->setEnabled(true);
    w->cmdMainButtons[0]->click();
    EXPECT_TRUE(transcript().contains("No saveable file loaded."));
    w->optUseMode[3]->click();
    EXPECT_EQ(w->lblFileName->text(), "ifami_usr_1");
    w->txtMenu[0]->setText("Reason for Visit");
    w->txtMenu[1]->setText("Preventive");
    w->txtMenu[2]->setText("Annual physical");  // the path of FP-CC-001
    w->txtOrdinal->setText("2.5");
    w->txtInsText()->setPlainText("Patient's {SIDE} knee.\nSeen by (fullName).");
    ui::clearTranscript();
    w->cmdMainButtons[0]->click();
    EXPECT_TRUE(transcript().contains("A menu entry already exists in the chosen category with the same three menu items."));
    EXPECT_EQ(env.cell("select count(*) from Insertables where uid='ifami_usr_1'"), "0");
    w->txtMenu[2]->setText("Knee check");
    w->txtOrdinal->setText("");
    ui::clearTranscript();
    w->cmdMainButtons[0]->click();
    EXPECT_TRUE(transcript().contains("Please make sure there are entries for each item before attempting to save the element."));
    w->txtOrdinal->setText("2.5");
    w->cmdMainButtons[0]->click();
    EXPECT_EQ(env.cell("select insText from Insertables where uid='ifami_usr_1' and specialty='FamilyPractice'"),
              "Patient's {SIDE} knee.\r\nSeen by (fullName).");
    EXPECT_EQ(env.cell("select Class from Insertables where uid='ifami_usr_1'"), "CC");
    EXPECT_EQ(env.cell("select level3 from Insertables where uid='ifami_usr_1'"), "Knee check");
    EXPECT_NEAR(env.cell("select ordinal from Insertables where uid='ifami_usr_1'").toDouble(), 2.5, 1e-9);
    EXPECT_TRUE(records::readFlag(env.cn()->scalar("select modified from Insertables where uid='ifami_usr_1'")));
    // Classes left unset are empty text, as the library's own rows hold them, on the new row and an edited one.
    const auto otherClassesEmpty = [&](const char* uid) {
        return env.cell("select count(*) from Insertables where uid=? and Class2='' and Class3='' and Class4=''",
                        {QString(uid)});
    };
    EXPECT_EQ(otherClassesEmpty("ifami_usr_1"), "1");
    EXPECT_EQ(w->UseMode(), 2);
    EXPECT_EQ(w->lblFileName->text(), "ifami_usr_1");
    EXPECT_TRUE(w->txtInsText()->isReadOnly());
    // Create Copy takes the next free uid; Edit of the copy onto another's path is refused.
    w->optUseMode[1]->click();
    EXPECT_EQ(w->lblFileName->text(), "ifami_usr_2");
    w->txtMenu[2]->setText("Knee check again");
    w->cmdMainButtons[0]->click();
    EXPECT_EQ(env.cell("select insText from Insertables where uid='ifami_usr_2'"),
              "Patient's {SIDE} knee.\r\nSeen by (fullName).");
    w->optUseMode[2]->click();
    w->txtMenu[2]->setText("Knee check");
    ui::clearTranscript();
    w->cmdMainButtons[0]->click();
    EXPECT_TRUE(transcript().contains("A menu entry already exists"));
    EXPECT_EQ(env.cell("select level3 from Insertables where uid='ifami_usr_2'"), "Knee check again");
    // The edited element alone keeps its own path.
    w->txtMenu[2]->setText("Knee check again");
    w->txtInsText()->setPlainText("It's the other knee.");
    w->cmdMainButtons[0]->click();
    EXPECT_EQ(env.cell("select insText from Insertables where uid='ifami_usr_2'"), "It's the other knee.");
    EXPECT_EQ(otherClassesEmpty("ifami_usr_2"), "1");
    // Delete: the question's own answer (Enter) and Cancel keep the row, OK removes it.
    ui::setScriptedAnswers({});
    ui::clearTranscript();
    w->cmdMainButtons[1]->setEnabled(true);
    w->cmdMainButtons[1]->click();
    EXPECT_TRUE(ui::transcript().last().endsWith("\tCancel")) << ui::transcript().last().toStdString();
    EXPECT_EQ(env.cell("select count(*) from Insertables where uid='ifami_usr_2'"), "1");
    ui::setScriptedAnswers({"Cancel"});
    ui::clearTranscript();
    w->cmdMainButtons[1]->click();
    EXPECT_TRUE(transcript().contains("FamilyPracticeInsertable: ifami_usr_2"));
    EXPECT_EQ(env.cell("select count(*) from Insertables where uid='ifami_usr_2'"), "1");
    ui::setScriptedAnswers({"OK"});
    w->cmdMainButtons[1]->click();
    EXPECT_EQ(env.cell("select count(*) from Insertables where uid='ifami_usr_2'"), "0");
    EXPECT_EQ(w->lblFileName->text(), "");
}

TEST_P(Customizer, MarkerAtTheCaretAndFieldButtons)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    forgetest::Env env(GetParam());
    FORGE_REQUIRE(env);
    CKZVCustomizer c;
    c.Show("FamilyPractice");
    frmCustomizer* w = CKZVCustomizer::window(false);
    ASSERT_TRUE(w);
    w->optUseMode[3]->click();
    QPlainTextEdit* box = w->txtInsText();
    struct Case {
        QString text;
        int caret;
        int selStart, selLength;  // -1: nothing selected
        QString userButton, systemButton;
    };
    const QList<Case> cases = {
        {"a{bc}d", 3, 1, 4, "Edit User Field", "Add System Fie&ld"},
        {"(Age) text", 2, 0, 5, "Add User Field", "Edit System Fie&ld"},
        {"{x} and more", 2, 0, 3, "Edit User Field", "Add System Fie&ld"},
        {"a{bc}d", 0, -1, 0, "Add User Field", "Add System Fie&ld"},
        {"a{bc}d", 5, -1, 0, "Add User Field", "Add System Fie&ld"},
        {"a{bc}d", 1, -1, 0, "Add User Field", "Add System Fie&ld"},
        {"{a (b c) d}", 5, 0, 11, "Edit User Field", "Add System Fie&ld"},
        {"{a b {c}", 2, -1, 0, "Add User Field", "Add System Fie&ld"},
        {"line\r\n{x}", 6, 5, 3, "Edit User Field", "Add System Fie&ld"},
    };
    for (const Case& k : cases) {
        box->setPlainText(QString(k.text).replace("\r\n", "\n"));
        QTextCursor cur = box->textCursor();
        cur.setPosition(k.caret);
        box->setTextCursor(cur);
        release(box, Qt::Key_Left);
        const QTextCursor now = box->textCursor();
        if (k.selStart < 0) {
            EXPECT_FALSE(now.hasSelection()) << k.text.toStdString();
        } else {
            EXPECT_EQ(now.selectionStart(), k.selStart) << k.text.toStdString();
            EXPECT_EQ(now.selectionEnd() - now.selectionStart(), k.selLength) << k.text.toStdString();
        }
        EXPECT_EQ(w->cmdFlds[1]->text(), k.userButton) << k.text.toStdString();
        EXPECT_EQ(w->cmdFlds[0]->text(), k.systemButton) << k.text.toStdString();
    }
    // A stored CR LF shows as one break and a typed one is stored as CR LF.
    EXPECT_EQ(w->CurInsertable()->insText(), "line\r\n{x}");

    // Field buttons: an empty factory says so and changes nothing.
    box->setPlainText("Pain in the ");
    box->moveCursor(QTextCursor::End);
    ui::clearTranscript();
    w->cmdFlds[1]->click();
    EXPECT_TRUE(transcript().contains("The user field editor is not available yet."));
    EXPECT_EQ(box->toPlainText(), "Pain in the ");
    QStringList calls;
    customizerEditors().userFieldEditor = [&](QWidget*) {
        return std::make_unique<FakeUserFieldEditor>("SIDE", &calls);
    };
    customizerEditors().systemFieldEditor = [&](QWidget*) { return std::make_unique<FakeSystemFieldEditor>(&calls); };
    w->cmdFlds[1]->click();
    EXPECT_EQ(box->toPlainText(), "Pain in the {SIDE}");
    EXPECT_EQ(box->textCursor().selectedText(), "{SIDE}");
    EXPECT_EQ(calls, (QStringList{"loading:1", "setValues::FamilyPractice", "display", "loading:0"}));
    // With the marker selected the editor opens on it and replaces it.
    calls.clear();
    customizerEditors().userFieldEditor = [&](QWidget*) {
        return std::make_unique<FakeUserFieldEditor>("SIDE OF BODY", &calls);
    };
    w->cmdFlds[1]->click();
    EXPECT_EQ(calls.at(1), "setValues:SIDE:FamilyPractice");
    EXPECT_EQ(box->toPlainText(), "Pain in the {SIDE OF BODY}");
    EXPECT_EQ(w->CurInsertable()->insText(), "Pain in the {SIDE OF BODY}");
    // The system field button opens its editor on the bare name.
    QTextCursor sel = box->textCursor();
    sel.setPosition(0);
    sel.setPosition(4, QTextCursor::KeepAnchor);
    box->setTextCursor(sel);
    calls.clear();
    w->cmdFlds[0]->setEnabled(true);
    w->cmdFlds[0]->click();
    EXPECT_EQ(calls, (QStringList{"sys:FamilyPractice:Pain", "sys:shown"}));
    EXPECT_EQ(box->toPlainText(), "(Age) in the {SIDE OF BODY}");
}

TEST_P(Customizer, ComEntryEditsDeletesAndShutsDown)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    forgetest::Env env(GetParam());
    FORGE_REQUIRE(env);
    CKZVCustomizer c;
    c.setUserName("drtest");
    // Shutting down before anything was shown is harmless, and twice.
    EXPECT_FALSE(c.ShutDown());
    EXPECT_FALSE(c.ShutDown());
    CKZVCustomizer host;
    host.setUserName("drtest");
    host.setSharedDir(env.inst->root());
    QSignalSpy events(&host, &CKZVCustomizer::SystemException);
    EXPECT_FALSE(host.ServerOK());
    ASSERT_EQ(events.count(), 1);
    EXPECT_EQ(events.at(0).at(0).toString(), "Server OK");

    struct EditCase {
        CKZVCustomizer::KZVObjectType kind;
        long id;
        CKZVCustomizer::KZVCustEditResultCodeType code;
        QString value;  // empty: no value
        QString logged;
    };
    const QList<EditCase> edits = {
        {CKZVCustomizer::Insertable, 3, CKZVCustomizer::ObjectChanged, "", ""},
        {CKZVCustomizer::Insertable, 99999, CKZVCustomizer::ErrorOccurred,
         "Error in scrivforge.dll-CKZVCustomizer.EditInsertable: No records found for ID 99999", "EditInsertable"},
        {CKZVCustomizer::Template, 2, CKZVCustomizer::ObjectChanged, "", ""},
        {CKZVCustomizer::Template, 99999, CKZVCustomizer::ErrorOccurred,
         "Error in scrivforge.dll-CKZVCustomizer.EditTemplate: No records found for ID 99999", "EditTemplate"},
        {CKZVCustomizer::UserField, 99999, CKZVCustomizer::ErrorOccurred,
         "Error in scrivforge.dll-CKZVCustomizer.EditUserField: No records found for ID 99999", "EditUserField"},
        {CKZVCustomizer::UserField, 1, CKZVCustomizer::ErrorOccurred, "The user field editor is not available yet.", ""},
        {CKZVCustomizer::Class, 1, CKZVCustomizer::ErrorOccurred, "", ""},
    };
    for (const EditCase& e : edits) {
        const QString logBefore = env.forgeLog();
        const auto r = host.Edit(e.kind, e.id, "Cardiology");
        EXPECT_EQ(r.Code, e.code) << e.id << " " << int(e.kind);
        EXPECT_EQ(r.Value.toString(), e.value) << e.id << " " << int(e.kind);
        const QString added = env.forgeLog().mid(logBefore.size());
        if (e.logged.isEmpty()) {
            EXPECT_TRUE(added.isEmpty()) << added.toStdString();
        } else {
            EXPECT_TRUE(added.startsWith("User drtest ")) << added.toStdString();
            EXPECT_TRUE(added.trimmed().endsWith(e.value)) << added.toStdString();
        }
    }
    frmCustomizer* w = CKZVCustomizer::window(false);
    ASSERT_TRUE(w);
    // The template of ID 2, opened for editing in its own specialty.
    ASSERT_TRUE(host.Edit(CKZVCustomizer::Template, 2, "Other").Code == CKZVCustomizer::ObjectChanged);
    EXPECT_EQ(w->txtTemplateName->text(), "Acute Visit");
    EXPECT_EQ(w->UseMode(), 1);
    EXPECT_TRUE(w->isVisible());
    // A missing insertable leaves the window hidden.
    host.Edit(CKZVCustomizer::Insertable, 99999, "");
    EXPECT_FALSE(w->isVisible());
    // The user field editor's answer.
    QStringList calls;
    customizerEditors().userFieldEditor = [&](QWidget*) {
        return std::make_unique<FakeUserFieldEditor>("MOTHER / FATHER", &calls);
    };
    auto r = host.Edit(CKZVCustomizer::UserField, 1, "");
    EXPECT_EQ(r.Code, CKZVCustomizer::ObjectChanged);
    EXPECT_EQ(r.Value.toString(), "MOTHER / FATHER");
    EXPECT_EQ(calls.at(1), "setValues:MOTHER / FATHER / PARENTS / GUARDIAN:FamilyPractice");
    customizerEditors().userFieldEditor = [&](QWidget*) { return std::make_unique<FakeUserFieldEditor>("", &calls); };
    r = host.Edit(CKZVCustomizer::UserField, 1, "");
    EXPECT_EQ(r.Code, CKZVCustomizer::Cancelled);
    EXPECT_FALSE(r.Value.isValid());

    // Delete asks; its own answer (Enter) and No keep, Yes deletes in the row's own specialty; other kinds are refused.
    ui::setScriptedAnswers({});
    ui::clearTranscript();
    host.Delete(CKZVCustomizer::Template, 3, "");
    EXPECT_TRUE(ui::transcript().last().endsWith("\tNo")) << ui::transcript().last().toStdString();
    EXPECT_EQ(env.cell("select count(*) from Templates where ID=3"), "1");
    ui::setScriptedAnswers({"No", "Yes", "Yes"});
    ui::clearTranscript();
    host.Delete(CKZVCustomizer::Template, 3, "");
    EXPECT_EQ(env.cell("select count(*) from Templates where ID=3"), "1");
    host.Delete(CKZVCustomizer::Template, 3, "");
    EXPECT_EQ(env.cell("select count(*) from Templates where ID=3"), "0");
    host.Delete(CKZVCustomizer::UserField, 1, "");
    EXPECT_EQ(env.cell("select count(*) from UserFields where ID=1"), "1");
    EXPECT_TRUE(transcript().contains("Are you sure you want to delete this Template?"));
    EXPECT_TRUE(transcript().contains("Deleting a UserField is not available here."));

    // Closing: "unload" once, ShutDown inside it, then again.
    events.clear();
    QObject::connect(&host, &CKZVCustomizer::SystemException, &host, [&host](const QString& t) {
        if (t == "unload")
            host.ShutDown();
    });
    ui::setScriptedAnswers({"Yes"});
    w->cmdMainButtons[3]->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(events.count(), 1);
    EXPECT_EQ(events.at(0).at(0).toString(), "unload");
    EXPECT_FALSE(CKZVCustomizer::window(false));
    EXPECT_FALSE(gCustVars->ConnectionISValid());
    EXPECT_FALSE(host.ShutDown());
    EXPECT_TRUE(gVars->Connection()->isOpen());  // the host's connection is only released
}

TEST_P(Customizer, PlacementAndSizeRules)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    forgetest::Env env(GetParam());
    FORGE_REQUIRE(env);
    SaveSetting("scrivforge.dll", "frmCustomizer", "chld1Width", "5000");
    SaveSetting("scrivforge.dll", "frmCustomizer", "chld1Height", "9000");
    SaveSetting("scrivforge.dll", "frmCustomizer", "chld1Left", "-300");
    SaveSetting("scrivforge.dll", "frmCustomizer", "chld1Top", "100000");
    CKZVCustomizer c;
    c.Show("FamilyPractice");
    frmCustomizer* w = CKZVCustomizer::window(false);
    ASSERT_TRUE(w);
    const int tol = int(twipsPerPixel()) + 1;
    EXPECT_NEAR(pixelsToTwips(w->width()), 10560, tol);
    EXPECT_NEAR(pixelsToTwips(w->height()), 9000, tol);
    struct Size {
        int w, h, wantW, wantH;
    };
    for (const Size s : {Size{9000, 9000, 10560, 9000}, Size{12000, 7000, 12000, 7380}}) {
        w->resize(twipsToPixels(s.w), twipsToPixels(s.h));
        QApplication::processEvents();
        EXPECT_NEAR(pixelsToTwips(w->width()), s.wantW, tol) << s.w;
        EXPECT_NEAR(pixelsToTwips(w->height()), s.wantH, tol) << s.h;
    }
    w->resize(twipsToPixels(12000), twipsToPixels(9000));
    QApplication::processEvents();
    EXPECT_NEAR(pixelsToTwips(w->fraZorder[0]->width()), 11800, 2 * tol);
    EXPECT_NEAR(pixelsToTwips(w->fraZorder[1]->height()), 4375, 2 * tol);
    EXPECT_NEAR(pixelsToTwips(w->txtInsText()->width()), 11525, 3 * tol);
    EXPECT_NEAR(pixelsToTwips(w->cmdValidator->y()), 8000, 2 * tol);
    // Closing keeps the placement as 16-bit twips.
    w->move(twipsToPixels(600), twipsToPixels(450));
    c.ShutDown();
    EXPECT_NEAR(GetSetting("scrivforge.dll", "frmCustomizer", "chld1Width").toInt(), 12000, tol);
    EXPECT_NEAR(GetSetting("scrivforge.dll", "frmCustomizer", "chld1Left").toInt(), 600, tol);
    EXPECT_EQ(clampTwips(70000), 32767);
    EXPECT_EQ(clampTwips(-70000), -32768);
}

INSTANTIATE_TEST_SUITE_P(Backends, Customizer, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param == 0 ? "SQLite" : "PostgreSQL"; });

}  // namespace
