/*
 * Builds joined rows by hand and checks the dialog that shows a practice's record above the
 * library's and asks which one to keep. fillFor lays out a row without asking anything;
 * AskUserToOverwrite also shows the window and waits, returning 1 for the new record, 0 for the
 * present one, 2 for both and -1 for an error. The free function askUserToOverwrite can take its
 * answers from a script instead. Script and transcript are shared by the whole process, so the
 * fixture clears both before each test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "frmConfirm.h"
#include "ui.h"

namespace {

void ensureApp()
{
    // QApplication keeps references to argc and argv for as long as it lives, so they are static.
    // The static pointer is set on the first call alone and the object is not deleted, so it
    // serves the remaining tests; an application that already exists is left in use.
    static int argc = 1;
    static char name[] = "test_frmconfirm";
    static char* argv[] = {name, nullptr};
    static QApplication* app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
    (void)app;
}

// Apart from the modified flag the two sides differ in level3 alone, and a caller can remove that
// difference by passing Chest pain.
JoinedRow templatesRow(const QVariant& modified, const QString& libraryLevel3 = "Chest pain, new")
{
    JoinedRow r;
    r.table = "Templates";
    // Names and values are paired by position, ten of each. clsList stands at index 6, which a
    // later test overwrites by that number.
    r.practiceColumns = {"ID", "doctype", "level1", "level2", "level3", "templateName", "clsList", "specialty",
                         "ordinal", "modified"};
    r.practiceValues = {7, 1, "Exams", "Adult", "Chest pain", "Chest", "CC,HPI", "FamilyPractice", 3.0, modified};
    r.libraryColumns = r.practiceColumns;
    r.libraryValues = {7, 1, "Exams", "Adult", libraryLevel3, "Chest", "CC,HPI", "FamilyPractice", 3.0, false};
    return r;
}

// Differs from the library in insText and the flag. The practice's text holds a CR LF, so that the
// handling of line ends can be checked.
JoinedRow insertablesRow()
{
    JoinedRow r;
    r.table = "Insertables";
    r.practiceColumns = {"ID", "Class", "Class2", "Class3", "Class4", "level1", "level2", "level3", "insText",
                         "specialty", "uid", "ordinal", "modified"};
    r.practiceValues = {1, "HPI", "", "", "", "History", "Pain", "Chest pain", "Mine.\r\nLong text.", "FP", "I-100",
                        3.0, true};
    r.libraryColumns = r.practiceColumns;
    r.libraryValues = {1, "HPI", "", "", "", "History", "Pain", "Chest pain", "The library's text.", "FP", "I-100",
                       3.0, false};
    return r;
}

class ConflictDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Widgets need an application object, so it has to exist before a test makes its dialog.
        ensureApp();
        ui::clearScript();
        ui::clearTranscript();
    }
};

TEST_F(ConflictDialog, TemplatesRowShowsSixRowsWithTheDifferenceHighlighted)
{
    frmConfirm dlg;
    QString err;
    ASSERT_TRUE(dlg.fillFor("Templates", templatesRow(QVariant()), err)) << err.toStdString();
    EXPECT_EQ(dlg.windowTitle(), "Verifying new data from the table 'Templates'");
    // Slots run through the practice's frame first and then the library's. With six rows, slot i
    // and slot 6 + i show the same column, so level3 is found at 2 and 8.
    EXPECT_EQ(dlg.valueControlCount(), 12);
    // Counted by object name, because the value controls are QLabels too.
    EXPECT_EQ(dlg.findChildren<QLabel*>(QRegularExpression("^lblItemLabel_\\d+$")).size(), 12);
    const QStringList captions{"Level 1:", "Level 2:", "Level 3:", "Template Name:", "Class List:", "Ordinal:"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(dlg.lblItemLabel.at(i)->text(), captions.at(i));
        EXPECT_EQ(dlg.lblItemLabel.at(i)->parentWidget(), dlg.fraCurrentDB);
        EXPECT_EQ(dlg.lblItemLabel.at(6 + i)->parentWidget(), dlg.fraNewLibrary);
        // Only level3 differs: highlighted in both frames, the others in button colours.
        EXPECT_EQ(dlg.isHighlighted(i), i == 2) << i;
        EXPECT_EQ(dlg.isHighlighted(6 + i), i == 2) << i;
    }
    EXPECT_EQ(dlg.valueText(2), "Chest pain");
    EXPECT_EQ(dlg.valueText(8), "Chest pain, new");
    // The ordinal 3.0 is shown without decimals.
    EXPECT_EQ(dlg.valueText(5), "3");
    // Colours are compared with the application's palette and not with fixed values, so the check
    // does not depend on the desktop's theme.
    EXPECT_EQ(dlg.valueControl(2)->palette().color(QPalette::Window),
              QApplication::palette().color(QPalette::Highlight));
    EXPECT_EQ(dlg.valueControl(3)->palette().color(QPalette::Window),
              QApplication::palette().color(QPalette::Button));
    // The library's frame lies directly below the practice's.
    EXPECT_EQ(dlg.fraNewLibrary->y(), dlg.fraCurrentDB->y() + dlg.fraCurrentDB->height());
}

TEST_F(ConflictDialog, FrameCaptionAndMiddleButtonFollowTheModifiedFlag)
{
    struct Case {
        QVariant modified;
        const char* frame;
        const char* button;
    };
    // The flag may come as a boolean, as -1 or as null. True and -1 both count as customized; null
    // counts like False, as an original record.
    for (const Case& c : {Case{true, "Current Database - You customized this record", "&Keep My Changes"},
                          Case{-1, "Current Database - You customized this record", "&Keep My Changes"},
                          Case{false, "Current Database - This is the original record", "&Keep Original Data"},
                          Case{QVariant(), "Current Database - This is the original record", "&Keep Original Data"}}) {
        frmConfirm dlg;
        QString err;
        ASSERT_TRUE(dlg.fillFor("Templates", templatesRow(c.modified), err));
        EXPECT_EQ(dlg.fraCurrentDB->title(), c.frame);
        EXPECT_EQ(dlg.cmdAnswer[1]->text(), c.button);
        EXPECT_EQ(dlg.fraNewLibrary->title(), "New Library");
    }
}

TEST_F(ConflictDialog, InsertableTextFillsTheRestOfItsFrame)
{
    frmConfirm dlg;
    QString err;
    ASSERT_TRUE(dlg.fillFor("Insertables", insertablesRow(), err)) << err.toStdString();
    dlg.show();
    // Lets the events of showing and laying out the window run before positions are read.
    QTest::qWait(10);
    // Eight rows per frame, so the text boxes are the last slot of each: 7 and 15.
    ASSERT_EQ(dlg.valueControlCount(), 16);
    // Seven labels and one text box in each frame.
    for (int slot : {7, 15}) {
        auto* box = qobject_cast<QPlainTextEdit*>(dlg.valueControl(slot));
        ASSERT_TRUE(box) << slot;
        EXPECT_TRUE(box->isReadOnly());
        const QWidget* frame = box->parentWidget();
        // The box ends 50 twips above the lower edge of its frame; tw turns twips into the pixels
        // that Qt's positions use.
        EXPECT_EQ(box->y() + box->height(), frame->height() - frmConfirm::tw(50)) << slot;
    }
    // The CR LF of the record comes back as a single line feed, so this text is not byte for byte
    // the stored one.
    EXPECT_EQ(dlg.valueText(7), "Mine.\nLong text.");
    EXPECT_EQ(dlg.valueText(15), "The library's text.");
    for (int slot = 0; slot < 7; ++slot)
        EXPECT_TRUE(qobject_cast<QLabel*>(dlg.valueControl(slot))) << slot;
    EXPECT_EQ(dlg.lblItemLabel.at(7)->text(), "Insertable Text:");
}

TEST_F(ConflictDialog, TheWindowKeepsItsSmallestSizeAndTheFramesShareItsHeight)
{
    frmConfirm dlg;
    QString err;
    ASSERT_TRUE(dlg.fillFor("Templates", templatesRow(true), err));
    dlg.show();
    // Asks for less than the dialog allows; the window has to stop at its minimum size.
    dlg.resize(50, 50);
    QTest::qWait(10);
    // Never below 2000 by 4000 twips, and never so small that the buttons'
    // row or a row of either frame is cut off.
    EXPECT_EQ(dlg.size(), dlg.minimumSize());
    EXPECT_GE(dlg.width(), frmConfirm::tw(2000));
    EXPECT_GE(dlg.height(), frmConfirm::tw(4000));
    EXPECT_LT(dlg.cmdAnswer[2]->geometry().right(), dlg.width());
    for (QGroupBox* frame : {dlg.fraCurrentDB, dlg.fraNewLibrary})
        for (QLabel* caption : frame->findChildren<QLabel*>(QRegularExpression("^lblItemLabel_\\d+$")))
            EXPECT_LE(caption->geometry().bottom(), frame->height()) << caption->objectName().toStdString();
    // This size has to lie above the minimum, since the sums below use 700 and 900 as the window's
    // real width and height.
    dlg.resize(700, 900);
    QTest::qWait(10);
    EXPECT_EQ(dlg.fraCurrentDB->height(), dlg.fraNewLibrary->height());
    EXPECT_EQ(dlg.fraNewLibrary->y(), dlg.fraCurrentDB->y() + dlg.fraCurrentDB->height());
    EXPECT_EQ(dlg.fraCurrentDB->width(), 700 - frmConfirm::tw(300));
    // The frames share what is left under the first frame's top, less 400 twips. Halving an odd
    // number of pixels loses one, hence the tolerance of 1.
    EXPECT_NEAR(2 * dlg.fraCurrentDB->height(), 900 - dlg.fraCurrentDB->y() - frmConfirm::tw(400), 1);
}

TEST_F(ConflictDialog, AtItsShownSizeEveryValueShowsWholeBelowItsFrameTitle)
{
    const QString classes = "CC,HPI,PMH,MEDS,ALLERGY,SOCHX,FAMHX,ROS,VITALS,PE,ASSESS,PREVENT,PLAN,EDUC,FOLLOWUP";
    JoinedRow row = templatesRow(true);
    // Both sides get the same long text, so it is the length that is tested here and not a
    // difference.
    row.practiceValues[6] = classes;
    row.libraryValues[6] = classes;
    frmConfirm dlg;
    QString err;
    ASSERT_TRUE(dlg.fillFor("Templates", row, err)) << err.toStdString();
    dlg.show();
    // The labels' texts depend on the width they are given, so the window must really be on the
    // screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    for (int slot = 0; slot < dlg.valueControlCount(); ++slot) {
        auto* value = qobject_cast<QLabel*>(dlg.valueControl(slot));
        ASSERT_TRUE(value) << slot;
        // A label may hold a shortened text, while valueText gives the whole value; when the two
        // are equal, nothing was cut.
        EXPECT_EQ(value->text(), dlg.valueText(slot)) << slot;
        EXPECT_TRUE(value->alignment() & Qt::AlignTop) << slot;
    }
    EXPECT_EQ(dlg.valueText(4), classes);
    // The first row lies below the title the frame draws.
    for (QGroupBox* frame : {dlg.fraCurrentDB, dlg.fraNewLibrary}) {
        // Caption numbers run on through the second frame, whose first caption is therefore number
        // 6.
        QLabel* first = frame->findChild<QLabel*>(frame == dlg.fraCurrentDB ? "lblItemLabel_0" : "lblItemLabel_6");
        ASSERT_TRUE(first);
        EXPECT_GE(first->y(), frame->fontMetrics().height()) << frame->objectName().toStdString();
    }
    // Narrowed, a long value shows its start and an ellipsis, the whole value its tip.
    dlg.resize(dlg.minimumWidth(), dlg.height());
    QTest::qWait(10);
    auto* shortened = qobject_cast<QLabel*>(dlg.valueControl(4));
    EXPECT_TRUE(shortened->text().endsWith(QChar(0x2026))) << shortened->text().toStdString();
    EXPECT_EQ(shortened->toolTip(), classes);
    EXPECT_EQ(dlg.valueText(4), classes);
}

TEST_F(ConflictDialog, ButtonsGiveTheirAnswersAndClosingKeepsThePracticesRow)
{
    struct Case {
        int button;  // -1 closes the window
        bool tick;
        short answer;
        bool sameForAll;
    };
    // The tick counts only together with a button: closing the window with the box ticked gives 0
    // and leaves the choice for all rows False.
    for (const Case& c : {Case{0, true, 1, true}, Case{1, false, 0, false}, Case{2, true, 2, true},
                          Case{2, false, 2, false}, Case{-1, true, 0, false}}) {
        frmConfirm dlg;
        // AskUserToOverwrite returns only after an answer, so the click is queued beforehand; the
        // zero timer fires once the dialog's event loop runs.
        QTimer::singleShot(0, &dlg, [&] {
            dlg.chkAlways->setChecked(c.tick);
            if (c.button < 0)
                dlg.close();
            else
                QTest::mouseClick(dlg.cmdAnswer[c.button], Qt::LeftButton);
        });
        QString err;
        bool same = false;
        EXPECT_EQ(dlg.AskUserToOverwrite("Templates", templatesRow(true), err, same), c.answer) << c.button;
        EXPECT_EQ(same, c.sameForAll) << c.button;
        EXPECT_TRUE(err.isEmpty());
    }
    // Each dialog shown is in the transcript with the answer given.
    QStringList answers;
    // Transcript lines are separated by tabs. Field 4 holds the answer, with ;all added when a
    // button was pressed with the box ticked.
    for (const QString& line : ui::transcript())
        answers << line.split('\t').value(4);
    EXPECT_EQ(answers, (QStringList{"Use New Record;all", "Keep My Changes", "Keep Both;all", "Keep Both", "<Close>"}));
}

TEST_F(ConflictDialog, ARowTheDialogCannotShowGivesAnErrorAndLeavesTheFlag)
{
    // modified is the last column, so taking the last name and the last value removes it and
    // leaves the other pairs in step.
    JoinedRow noModified = templatesRow(true);
    noModified.practiceColumns.removeLast();
    noModified.practiceValues.removeLast();
    JoinedRow otherTable = templatesRow(true);
    // The row itself is complete; the table name alone makes the dialog fail.
    otherTable.table = "VcCmds";
    struct Case {
        QString table;
        JoinedRow row;
        const char* error;
    };
    for (const Case& c : {Case{"Templates", noModified,
                               "Error in frmConfirm.AskUserToOverwrite: 3265:Item cannot be found in the collection "
                               "corresponding to the requested name or ordinal."},
                          Case{"VcCmds", otherTable, "Error in frmConfirm.AskUserToOverwrite: 9:Subscript out of range"}}) {
        frmConfirm dlg;
        QString err;
        // Starts True, so that a failing call that cleared the flag would be noticed.
        bool same = true;
        EXPECT_EQ(dlg.AskUserToOverwrite(c.table, c.row, err, same), -1);
        EXPECT_EQ(err, c.error);
        EXPECT_TRUE(same);
    }
}

TEST_F(ConflictDialog, ScriptedAnswersAndTranscript)
{
    // Answers are used up in order, one for each dialog. Case does not matter, and Keep My Changes
    // also stands for the middle button when that reads Keep Original Data, as in the second call.
    // Maybe fits no button and counts as closing the window.
    ui::setScriptedAnswers({"Keep Both;all", "keep my changes", "Maybe"});
    QString err;
    bool same = false;
    EXPECT_EQ(askUserToOverwrite("Templates", templatesRow(true), err, same), 2);
    EXPECT_TRUE(same);
    // Set True beforehand to show that an answer without ;all clears it.
    same = true;
    EXPECT_EQ(askUserToOverwrite("Templates", templatesRow(false), err, same), 0);
    EXPECT_FALSE(same);
    EXPECT_EQ(askUserToOverwrite("Templates", templatesRow(true), err, same), 0);
    const QStringList t = ui::transcript();
    ASSERT_EQ(t.size(), 3);
    const QStringList first = t.at(0).split('\t');
    EXPECT_EQ(first.at(1), "Verifying new data from the table 'Templates'");
    // Field 2 holds the rows shown. Line breaks are written as a backslash and an n, which keeps a
    // dialog on one transcript line, and a star marks a value that differs.
    EXPECT_TRUE(first.at(2).contains("* Level 3: Chest pain\\n"));
    EXPECT_TRUE(first.at(2).contains("\\nTemplate Name: Chest\\n"));
    EXPECT_EQ(first.at(3), "Use New Record|Keep My Changes|Keep Both");
    EXPECT_EQ(first.at(4), "Keep Both;all");
    EXPECT_EQ(t.at(1).split('\t').at(4), "Keep Original Data");
    EXPECT_EQ(t.at(2).split('\t').at(4), "<Close>");
}

}  // namespace
