// The compose page driven offscreen through its widgets: the item tree, the
// value list with Ctrl choices, the typed-key rule behind a heading and a
// click in a heading line, and a change to a document another workstation holds.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "ComposeTestEnv.h"

using namespace CursorControl;

namespace {

// Sends real key and mouse events to the compose page and checks the stored text, the editor's
// display, the undo list and the lock row in the database. Each test starts from a new
// installation with one patient and a fresh follow-up document. Two kinds of position are in play:
// the stored text breaks lines with CR LF, while the editor shows a single break, so a stored
// offset must pass through the model before it can be used in the widget.
class ComposeGui : public ::testing::Test {
protected:
    // The order matters: the patient must exist before the template is written for it, and the
    // window must be exposed before a test sends it events or asks for screen positions.
    void SetUp() override
    {
        env = std::make_unique<ctest::ComposeEnv>(0);
        DTEST_REQUIRE(*env);
        ASSERT_TRUE(env->libraryOk) << env->libraryError.toStdString();
        env->addPatient("P1", "Ann", "Lee", "F", "2/3/1960");
        env->patient = "P1";
        env->window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(env->window.get()));
        ASSERT_TRUE(env->newFromTemplate("Follow-up Visit"));
    }
    QPlainTextEdit* ed() const { return env->page->txtEditor; }
    // textCursor() returns a copy, so moving it here leaves the editor's own caret alone. The
    // point is in viewport coordinates, which is why clicks go to the viewport and not to the
    // editor.
    QPoint pointOf(qint32 offset) const
    {
        QTextCursor c = ed()->textCursor();
        c.setPosition(env->compose->model().toDisplay(offset));
        return ed()->cursorRect(c).center();
    }
    std::unique_ptr<ctest::ComposeEnv> env;
};

TEST_F(ComposeGui, TypingShowsSingleBreaksAndKeepsCrLfInTheText)
{
    ed()->setFocus();
    QTest::keyClicks(ed(), "ab");
    QTest::keyClick(ed(), Qt::Key_Return);
    QTest::keyClicks(ed(), "c");
    const qint32 at = env->compose->mFirstInsertionPoint;
    // Four keys give five stored characters, because Return is stored as two. The caret therefore
    // moves by 5 while the undo list grows by 4.
    EXPECT_EQ(env->text().mid(at, 5), "ab\r\nc");
    EXPECT_EQ(ed()->toPlainText(), env->compose->model().displayText());
    EXPECT_EQ(env->compose->SelStart(), at + 5);
    // Every typed character took a snapshot; undo goes back one at a time.
    EXPECT_EQ(env->compose->undoList().level, 4);
    env->compose->ID_UNDO();
    EXPECT_EQ(env->text().mid(at, 4), "ab\r\n");
    EXPECT_EQ(ed()->toPlainText(), env->compose->model().displayText());
}

TEST_F(ComposeGui, AKeyBehindTheClassKeyMarkerOpensALine)
{
    const QString t = env->text();
    const qint32 mark = qint32(t.indexOf(kKeyMark)) + 1;  // the opening accent of the first heading
    env->compose->setSelection(mark + 2, 0);              // two characters behind it
    ed()->setFocus();
    QTest::keyClicks(ed(), "x");
    // The typed x comes back as a capital on a line of its own, so one key adds five characters: a
    // break, the letter and a second break.
    EXPECT_EQ(env->text().mid(mark + 2, 5), "\r\nX\r\n");
    // At the start of the line below a heading nothing happens.
    const qint32 at = env->compose->mFirstInsertionPoint;
    const QString before = env->text();
    QTextCursor c = ed()->textCursor();
    env->compose->setSelection(at + 4, 0);
    QTest::keyClicks(ed(), "y");
    // Growth by exactly one character shows that the y went in without any line break around it.
    EXPECT_EQ(env->text().size(), before.size() + 1);
}

TEST_F(ComposeGui, AClickInAHeadingLineGoesToTheLineBelow)
{
    const qint32 head = gBookMarks[1].HeadPos;  // the second heading's section sign
    QTest::mouseClick(ed()->viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(head + 10));
    // InStr counts from one. A break found at 50 fills offsets 49 and 50, so the line below starts
    // at offset 51, which is the result plus one.
    const qint32 e = InStr(head, env->text(), kCrLf) + 1;
    EXPECT_EQ(env->compose->SelStart(), e);
}

TEST_F(ComposeGui, TreeClickSelectsTheFieldAndCtrlClicksCombineValues)
{
    env->compose->replaceSelection("{MOTHER / FATHER / PARENTS / GUARDIAN} then {MOTHER / FATHER / PARENTS / GUARDIAN}");
    QTreeWidget* tree = env->page->TreeView1;
    QTreeWidgetItem* field = tree->topLevelItem(0)->child(0);
    ASSERT_TRUE(field);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(field).center());
    EXPECT_EQ(env->compose->model().selectedText(), "{MOTHER / FATHER / PARENTS / GUARDIAN}");
    QListWidget* l = env->page->lstDefaultValues;
    ASSERT_TRUE(l->isVisible());
    ASSERT_EQ(l->count(), 5);
    // The Ctrl modifier travels with the mouse event only. No Ctrl key press is sent, so the
    // combination stays open until the key release below.
    QTest::mouseClick(l->viewport(), Qt::LeftButton, Qt::ControlModifier, l->visualItemRect(l->item(0)).center());
    QTest::mouseClick(env->page->cmdPunc[0], Qt::LeftButton);
    QTest::mouseClick(l->viewport(), Qt::LeftButton, Qt::ControlModifier, l->visualItemRect(l->item(1)).center());
    QTest::keyRelease(ed(), Qt::Key_Control);
    // Rows 0 and 1 are joined by the word from the first punctuation button, and the release then
    // moves the selection on to the second field.
    EXPECT_TRUE(env->text().contains("her mother and her father then {MOTHER")) << env->text().toStdString();
    EXPECT_EQ(env->compose->model().selectedText(), "{MOTHER / FATHER / PARENTS / GUARDIAN}");
    // A plain click settles the second field and leaves no field.
    QTest::mouseClick(l->viewport(), Qt::LeftButton, Qt::NoModifier, l->visualItemRect(l->item(3)).center());
    EXPECT_TRUE(env->text().contains("then a parent"));
    EXPECT_TRUE(env->tools.isEnabled("ID_FinalizeDocument"));
}

TEST_F(ComposeGui, AChangeToADocumentLockedElsewhereIsRevertedUnlessTheLockIsOverridden)
{
    // Stored, the document gives up this workstation's lock; another user takes it.
    ASSERT_TRUE(env->doc->SaveDocumentToDB());
    ASSERT_FALSE(env->doc->Locked());
    const QString key = env->doc->FileName();
    ASSERT_TRUE(env->inst->connectAsAdmin()->execute("update Documents set Locked=?, LockedBy=? where ReferenceID=?",
                                                    {true, "Other.User", key}));
    const QString stored = env->text();
    const qint32 at = env->compose->mFirstInsertionPoint;
    const int level = env->compose->undoList().level;

    struct Case {
        const char* answer;
        bool kept;
    };
    // The refusal has to run first: it must leave text, undo level and lock as they were, so the
    // second case starts from the same state. After Yes the lock has changed hands.
    for (const Case c : {Case{"No", false}, Case{"Yes", true}}) {
        ui::clearTranscript();
        ui::setScriptedAnswers({c.answer});
        env->compose->setSelection(at, 0);
        ed()->setFocus();
        QTest::keyClicks(ed(), "z");
        const QStringList shown = ui::transcript();
        // The size is asserted before the first entry is read, and it also proves that one key
        // raises one box.
        ASSERT_EQ(shown.size(), 1) << c.answer;
        EXPECT_TRUE(shown[0].contains("this document is currently locked by Other.User")) << shown[0].toStdString();
        if (!c.kept) {
            // The box shows the stored text again; the document and the undo list are untouched.
            EXPECT_EQ(env->text(), stored);
            EXPECT_EQ(ed()->toPlainText(), ComposeText::displayTextOf(stored));
            EXPECT_EQ(env->doc->DocText(), stored);
            // Locked() tells whether this workstation holds the lock. It is false here although
            // the row is locked, by the other user.
            EXPECT_FALSE(env->doc->Locked());
            EXPECT_EQ(env->compose->undoList().level, level);
            EXPECT_EQ(env->cn()->scalar("select LockedBy from Documents where ReferenceID=?", {key}).toString(),
                      "Other.User");
        } else {
            EXPECT_EQ(env->text().mid(at, 1), "z");
            EXPECT_EQ(env->doc->DocText(), env->text());
            EXPECT_TRUE(env->doc->Locked());
            // The accepted key takes one snapshot on top of the level noted before the loop. The
            // refused key left none behind.
            EXPECT_EQ(env->compose->undoList().level, level + 1);
            EXPECT_EQ(env->cn()->scalar("select LockedBy from Documents where ReferenceID=?", {key}).toString(),
                      env->inst->userName());
        }
    }
    // Scripted answers are shared by the whole program, so they are cleared before another test
    // opens a box.
    ui::clearScript();
}

}  // namespace
