/*
 * Checks the desktop helpers: edit commands on text boxes, the print dialog with the process-wide
 * printer, window size limits, the word processor wrapper and the help calls. Each test holds a
 * sharedtest::Env. Scripted answers take the place of the user in the dialogs, one answer for each
 * dialog in order, and ui::transcript() records what was shown or opened. The process printer and
 * the clipboard outlive a single test, so the fixtures reset them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "CWord.h"
#include "SharedTestSupport.h"
#include "cTextBox.h"
#include "help.h"
#include "modFormSubclass.h"
#include "modHelp.h"
#include "modPrinter.h"
#include "wordproc.h"

// ---- text box edit commands ----

class TextBox : public ::testing::Test {
protected:
    sharedtest::Env env;
    QPlainTextEdit edit;
    // Starts without a widget; a test has to call setTextBox before the commands have any effect.
    cTextBox box;
    void SetUp() override
    {
        edit.setObjectName("txtEditor");
        edit.resize(400, 200);
        edit.show();
        // The clipboard is shared by the whole process, so text left by an earlier test would make
        // CanPaste true.
        QApplication::clipboard()->clear();
    }
    // Selects the characters from "from" up to, but not including, "to". Equal values only place
    // the caret and leave no selection.
    void select(int from, int to)
    {
        QTextCursor c = edit.textCursor();
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        edit.setTextCursor(c);
    }
};

TEST_F(TextBox, WithoutABoxNothingHappens)
{
    EXPECT_FALSE(box.CanCut());
    EXPECT_FALSE(box.CanCopy());
    EXPECT_FALSE(box.CanPaste());
    EXPECT_FALSE(box.CanUndo());
    box.Cut();
    box.Copy();
    box.Paste();
    box.Undo();
    QString t = "x";
    // The commands must tolerate a missing box without crashing; here the calls themselves are the
    // check.
    box.ReplaceSelection(t, -1);
    box.Delete();
    EXPECT_EQ(box.TextWidth(), 0);
}

TEST_F(TextBox, CutCopyPasteFollowTheSelectionAndTheLock)
{
    box.setTextBox(&edit);
    edit.setPlainText("Patient denies pain.");
    EXPECT_FALSE(box.CanCut());
    EXPECT_FALSE(box.CanCopy());
    // "Patient " fills positions 0 to 7, so the word runs from 8 to 13 and the end position is 14.
    select(8, 14);  // "denies"
    EXPECT_TRUE(box.CanCut());
    EXPECT_TRUE(box.CanCopy());

    edit.setReadOnly(true);  // locked: copy yes, cut no
    EXPECT_FALSE(box.CanCut());
    EXPECT_TRUE(box.CanCopy());
    box.Copy();
    EXPECT_EQ(QApplication::clipboard()->text(), "denies");
    EXPECT_TRUE(box.CanPaste());

    edit.setReadOnly(false);
    box.Cut();
    // Only the word was cut, so the blanks on both sides of it remain.
    EXPECT_EQ(edit.toPlainText(), "Patient  pain.");
    // An empty selection at the start makes the paste insert there instead of replacing text.
    select(0, 0);
    box.Paste();
    EXPECT_EQ(edit.toPlainText(), "deniesPatient  pain.");
    EXPECT_TRUE(box.CanUndo());
    box.Undo();
    EXPECT_EQ(edit.toPlainText(), "Patient  pain.");
}

TEST_F(TextBox, PasteNeedsTextOnTheClipboard)
{
    box.setTextBox(&edit);
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    QApplication::clipboard()->setImage(img);
    EXPECT_FALSE(box.CanPaste());
    // The clipboard takes ownership in setMimeData, so the object must not be deleted here.
    auto* html = new QMimeData;
    html->setHtml("<b>bold</b>");  // no plain text among the formats
    QApplication::clipboard()->setMimeData(html);
    EXPECT_FALSE(box.CanPaste());
    QApplication::clipboard()->setText("plain");
    EXPECT_TRUE(box.CanPaste());
}

TEST_F(TextBox, TypingCanBeUndone)
{
    box.setTextBox(&edit);
    EXPECT_FALSE(box.CanUndo());
    edit.setFocus();
    QTest::keyClicks(&edit, "BP 120/80");
    EXPECT_TRUE(box.CanUndo());
    // How many undo steps the typing makes is up to Qt, so the loop runs until nothing is left to
    // undo.
    while (box.CanUndo())
        box.Undo();
    EXPECT_EQ(edit.toPlainText(), "");
}

TEST_F(TextBox, ReplaceSelectionOnlyWithASelection)
{
    box.setTextBox(&edit);
    edit.setPlainText("left eye");
    // A caret without a selection: the replacement must not be inserted at that point.
    select(3, 3);
    QString text = "right";
    box.ReplaceSelection(text, -1);
    EXPECT_EQ(edit.toPlainText(), "left eye");

    select(0, 4);
    // A second argument other than 0 keeps the replacement on the undo stack.
    box.ReplaceSelection(text, -1);  // undoable
    EXPECT_EQ(edit.toPlainText(), "right eye");
    ASSERT_TRUE(box.CanUndo());
    box.Undo();
    EXPECT_EQ(edit.toPlainText(), "left eye");

    select(0, 4);
    // With 0 the undo history is gone afterwards, so the old text cannot be brought back.
    box.ReplaceSelection(text, 0);  // final
    EXPECT_EQ(edit.toPlainText(), "right eye");
    EXPECT_FALSE(box.CanUndo());

    // Positions 5 to 9 of "right eye" are " eye". Delete leaves no undo step either.
    select(5, 9);
    box.Delete();
    EXPECT_EQ(edit.toPlainText(), "right");
    EXPECT_FALSE(box.CanUndo());
}

TEST_F(TextBox, LineEditsWorkTheSameWay)
{
    QLineEdit line;
    line.show();
    box.setTextBox(&line);
    line.setText("Smith");
    // QLineEdit takes a start and a length here, unlike the select() helper with its two
    // positions: 0 and 2 mark "Sm", and "Bl" in its place gives "Blith".
    line.setSelection(0, 2);
    EXPECT_TRUE(box.CanCut());
    line.setReadOnly(true);
    EXPECT_FALSE(box.CanCut());
    EXPECT_TRUE(box.CanCopy());
    line.setReadOnly(false);
    QString text = "Bl";
    box.ReplaceSelection(text, 0);
    EXPECT_EQ(line.text(), "Blith");
    EXPECT_FALSE(box.CanUndo());
    line.setSelection(0, 2);
    QString sm = "Sm";
    // "true" converts to 1, which is not 0, so this replacement can be undone, as with -1 above.
    box.ReplaceSelection(sm, true);
    EXPECT_EQ(line.text(), "Smith");
    EXPECT_TRUE(box.CanUndo());
    EXPECT_GT(box.TextWidth(), 0);
}

TEST_F(TextBox, TextWidthFollowsTheBox)
{
    box.setTextBox(&edit);
    const long wide = box.TextWidth();
    EXPECT_GT(wide, 0);
    EXPECT_LE(wide, edit.width());
    edit.resize(250, 200);
    // The box shrank from 400 to 250 pixels, and the text width must drop by the same 150: what
    // the frame and margins take does not depend on the size.
    EXPECT_EQ(box.TextWidth(), wide - 150);
    // A box that is gone is not used.
    {
        // The widget is destroyed at the end of this block while box still refers to it. The calls
        // after it must find no box instead of following a dangling pointer.
        QPlainTextEdit gone;
        box.setTextBox(&gone);
    }
    EXPECT_EQ(box.TextWidth(), 0);
    EXPECT_FALSE(box.CanCopy());
}

// ---- print dialog and the process's printer ----

class PrintDialog : public ::testing::Test {
protected:
    sharedtest::Env env;
    const long flags = PD_NOSELECTION | PD_DISABLEPRINTTOFILE | PD_HIDEPRINTTOFILE;
    void SetUp() override
    {
        // The printers are set before the reset, so that the process printer starts as the first
        // in the list, "Laser 1".
        ui::setScriptedPrinters({"Laser 1", "Laser 2"});
        resetProcessPrinter();
    }
    void TearDown() override
    {
        // Both settings are process-wide; without this step later tests would still see the two
        // made-up printers.
        ui::setScriptedPrinters({});
        resetProcessPrinter();
    }
};

TEST_F(PrintDialog, CancelLeavesEverythingAsItWas)
{
    ui::setScriptedAnswers({"<Cancel>"});
    // Read before the dialog as well, so that the check after it shows a real lack of change.
    EXPECT_EQ(gPrinter().DeviceName, "Laser 1");
    int first = 1, last = 5, copies = 1;
    EXPECT_FALSE(bShowPrintDialog(nullptr, first, last, copies, flags));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 5);
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(gPrinter().DeviceName, "Laser 1");
    ASSERT_EQ(ui::transcript().size(), 1);
    // The entry holds the values offered, then the buttons, then the answer, separated by tabs.
    EXPECT_EQ(ui::transcript()[0],
              "Print\tPrint\tprinter=Laser 1;from=1;to=5;copies=1;duplex=0;orientation=portrait\tOK|Cancel\t<Cancel>");
}

TEST_F(PrintDialog, TheChoiceIsWrittenBackAndCarriedToTheProcessPrinter)
{
    // The answer names only what the user changes. The printer is left out and so stays "Laser 1".
    ui::setScriptedAnswers({"from=2;to=3;copies=2;orientation=landscape;duplex=2"});
    int first = 1, last = 5, copies = 1;
    ASSERT_TRUE(bShowPrintDialog(nullptr, first, last, copies, flags));
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 3);
    EXPECT_EQ(copies, 2);
    EXPECT_EQ(gPrinter().DeviceName, "Laser 1");
    EXPECT_EQ(gPrinter().Copies, 2);
    EXPECT_EQ(gPrinter().Orientation, 2);
    EXPECT_EQ(gPrinter().Duplex, 2);

    QPrinter printer;
    // Copies and orientation reach Qt's own printer object only through this call; orientation 2
    // means landscape.
    applyProcessPrinter(printer);
    EXPECT_EQ(printer.copyCount(), 2);
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);

    // Pages outside the range offered are kept inside it; "OK" takes what is offered.
    ui::setScriptedAnswers({"from=0;to=99", "OK"});
    // Out-of-range pages are clamped: 0 becomes 1 and 99 becomes 5.
    first = 1, last = 5, copies = 1;
    ASSERT_TRUE(bShowPrintDialog(nullptr, first, last, copies, flags));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 5);
    first = 2, last = 4, copies = 3;
    ASSERT_TRUE(bShowPrintDialog(nullptr, first, last, copies, flags));
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 4);
    EXPECT_EQ(copies, 3);
}

TEST_F(PrintDialog, AnotherPrinterBecomesTheProcessPrinter)
{
    // The first two answers differ from "Laser 2" only in case and must both find it.
    ui::setScriptedAnswers({"printer=laser 2", "printer=LASER 2", "printer=Gone Away"});
    int first = 1, last = 1, copies = 1;
    ASSERT_TRUE(bShowPrintDialog(nullptr, first, last, copies, flags));
    EXPECT_EQ(gPrinter().DeviceName, "Laser 2");  // the system's spelling
    ASSERT_TRUE(bShowPrintDialog(nullptr, first, last, copies, flags));
    EXPECT_EQ(gPrinter().DeviceName, "Laser 2");
    // A name the system does not know keeps the printer there is.
    ASSERT_TRUE(bShowPrintDialog(nullptr, first, last, copies, flags));
    EXPECT_EQ(gPrinter().DeviceName, "Laser 2");
    // The transcript keeps the name as it was answered although it was not accepted, and fills in
    // the values the answer left out.
    EXPECT_TRUE(ui::transcript()[2].endsWith("\tprinter=Gone Away;from=1;to=1;copies=1;duplex=0;orientation=portrait"));
}

TEST_F(PrintDialog, TheRealDialogCanBeCancelled)
{
    // With no script the real dialog opens, and bShowPrintDialog does not return until it is
    // closed.
    ui::clearScript();
    // The user presses Cancel as soon as the dialog is up.
    QTimer closer;
    // The timer fires inside the dialog's own event loop. It repeats because the dialog may not be
    // up at the first tick; until then the cast gives null and nothing happens.
    QObject::connect(&closer, &QTimer::timeout, [&closer] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            d->reject();
            closer.stop();
        }
    });
    closer.start(20);
    int first = 1, last = 3, copies = 2;
    EXPECT_FALSE(bShowPrintDialog(nullptr, first, last, copies, flags));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 3);
    EXPECT_EQ(copies, 2);
    ASSERT_EQ(ui::transcript().size(), 1);
    EXPECT_TRUE(ui::transcript()[0].endsWith("\t<Cancel>"));
}

// ---- window size limits ----

TEST(FormSubclass, TheWindowStaysWithinItsLimits)
{
    sharedtest::Env env;
    QWidget main;
    main.resize(900, 700);
    main.show();
    QScreen* s = main.screen();
    // The limits are passed in twips, 1440 to the inch. At 96 dots per inch that is 15 twips per
    // pixel, so the minimum of 10260 by 7000 becomes 684 by 467 pixels.
    const double tx = 1440.0 / s->logicalDotsPerInchX();
    const double ty = 1440.0 / s->logicalDotsPerInchY();
    const QSize screen = s->geometry().size();
    vSubclassForm(&main, 10260, 7000, std::lround(screen.width() * tx), std::lround(screen.height() * ty));
    const QSize minimum(qRound(10260 / tx), qRound(7000 / ty));

    main.resize(100, 100);  // dragging the border below the minimum stops there
    EXPECT_EQ(main.size(), minimum);
    main.resize(screen.width() + 500, screen.height() + 500);
    EXPECT_EQ(main.size(), screen);

    // Another window's release leaves this one alone.
    QWidget other;
    // This window was never given limits, so releasing it must not drop those held for main.
    vUnsubclassForm(&other);
    main.resize(100, 100);
    EXPECT_EQ(main.size(), minimum);

    vUnsubclassForm(&main);
    main.resize(100, 100);
    // 100 by 100 is below the old minimum, so reaching it shows that the limits are gone.
    EXPECT_EQ(main.size(), QSize(100, 100));
    vUnsubclassForm(&main);  // nothing kept: nothing happens
}

TEST(FormSubclass, OneWindowAtATime)
{
    sharedtest::Env env;
    QWidget first, second;
    // A minimum of its own, so the test can tell restored limits from cleared ones.
    first.setMinimumSize(10, 10);
    vSubclassForm(&first, 6000, 6000, 30000, 30000);
    // Only one window is held at a time: limiting the second one releases the first.
    vSubclassForm(&second, 3000, 3000, 30000, 30000);
    EXPECT_EQ(first.minimumSize(), QSize(10, 10));  // the first has its own limits back
    // 3000 twips are 200 pixels at 96 dots per inch; the loose bound leaves room for other screen
    // resolutions.
    EXPECT_GT(second.minimumSize().width(), 100);
    vUnsubclassForm(&second);
    // The second window had no minimum before, so it goes back to zero.
    EXPECT_EQ(second.minimumSize(), QSize(0, 0));
}

// ---- the word processor ----

TEST(Word, OpenedDocumentsAreShownWhenTheApplicationIsVisible)
{
    sharedtest::Env env;
    wordproc::RtfWriter w;
    w.addParagraph("Follow-up in two weeks.");
    const QString path = env.dir.path() + "/P1-07032024-5.doc";
    ASSERT_TRUE(w.save(path));
    {
        // The inner block destroys the wrapper before the checks, which shows that the opened file
        // is still there and readable afterwards.
        CWord word;
        ASSERT_NE(word.App(), nullptr);
        EXPECT_FALSE(word.Visible());
        ASSERT_NE(word.App()->documents().Open(path), nullptr);
        // The document was opened while the application was hidden; making it visible is what
        // shows it.
        word.setVisible(true);
        EXPECT_TRUE(word.Visible());
    }  // released: the document stays with the desktop's word processor
    ASSERT_EQ(ui::transcript().size(), 1);
    EXPECT_EQ(ui::transcript()[0], "Open\tP1-07032024-5.doc\t" + path + "\t\t");
    QString text;
    ASSERT_TRUE(wordproc::readPlainText(path, text));
    // Reading back as plain text ends the paragraph with a newline.
    EXPECT_EQ(text, "Follow-up in two weeks.\n");
}

TEST(Word, CloseAllAndQuit)
{
    sharedtest::Env env;
    CWord word;
    for (const char* name : {"a.doc", "b.doc", "c.doc"}) {
        wordproc::RtfWriter w;
        w.addParagraph(name);
        ASSERT_TRUE(w.save(env.dir.path() + "/" + name));
        ASSERT_NE(word.App()->documents().Open(env.dir.path() + "/" + name), nullptr);
    }
    word.CloseAllAndQuit();
    // The application object can still be queried after quitting; it has no documents left.
    EXPECT_EQ(word.App()->documents().Count(), 0);
    EXPECT_TRUE(word.App()->hasQuit());
    // An application that has quit cannot be shown again, so the wrapper stays invisible.
    word.setVisible(true);
    EXPECT_FALSE(word.Visible());
    // The application was never visible, so none of the three documents was handed to the desktop.
    EXPECT_TRUE(ui::transcript().isEmpty());
    // Sharing one application between two wrappers.
    CWord other;
    // The second wrapper answers for the application it is given, which has not quit, although the
    // first wrapper's has.
    other.setApp(std::make_shared<wordproc::Application>());
    EXPECT_FALSE(other.App()->hasQuit());
}

// ---- help ----

TEST(HelpProcedures, IndexAndContentsAreRecorded)
{
    sharedtest::Env env;
    help::setHelpFolder(qEnvironmentVariable("SCRIVANA_SOURCE_DIR") + "/resources/help");
    vShowHelpIndex();
    vShowHelpContents();
    vShowHelp(12);
    vCloseHelp();
    const QStringList t = ui::transcript();
    // Four calls but three entries: closing the help is not recorded.
    ASSERT_EQ(t.size(), 3);
    // Index and contents open the same page, so only the numbers -1 and -2 tell them apart. An
    // ordinary topic is recorded under its own number, here 12.
    EXPECT_TRUE(t[0].startsWith("Help\t") && t[0].contains("\t-1 contents.html\t")) << t[0].toStdString();
    EXPECT_TRUE(t[1].startsWith("Help\t") && t[1].contains("\t-2 contents.html\t")) << t[1].toStdString();
    EXPECT_TRUE(t[2].startsWith("Help\t") && t[2].contains("\t12 ")) << t[2].toStdString();
}
