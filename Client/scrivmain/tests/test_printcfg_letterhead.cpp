// The letterhead and footer editors, and each kind of change reaching the
// re-rendered document through the main window's commands.
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "Browser.h"
#include "PrintCfgTestEnv.h"
#include "PreviewControl.h"
#include "document/modStyle.h"
#include "editor/frmEditor.h"
#include "printcfg/UpDown.h"
#include "printcfg/frmEditFooter.h"
#include "printcfg/frmEditHeader.h"
#include "printcfg/frmPrintCfg.h"
#include "printcfg/frmSingleStyleEdit.h"
#include "printcfg/frmStyleEdit.h"

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {
// Each test below runs twice, with parameter 0 and with 1. The lock test skips anything but 1, so
// 1 is the run against a database server.
class Letterhead : public pctest::Fixture {
protected:
    // Gives an empty string when the file cannot be opened. A check that some text is absent would
    // then pass by itself, so pair it with one that expects text.
    QString page(const QString& name)
    {
        QFile f(gProgramDir + "/" + name);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Reads the row from the database and not the user object in memory, so it shows what was
    // really stored for document type 1.
    QString storedHeader() { return cell("select [Value] from UserDB where [Key]=?", {gCurrentUser->Name() + "_ExamHeader"}); }
};

TEST_P(Letterhead, DefaultLinesBlankLineNumberingAndTheUnsavedQuestion)
{
    frmEditHeader h;
    // The handler has to be registered before EditHeader is called: the form is modal, and the
    // handler acts on it while that call is still waiting.
    pctest::onModal<frmEditHeader>([&](frmEditHeader* w) {
        EXPECT_EQ(w->txtLetterhead->toPlainText(),
                  "Header Line 1\nHeader Line 2\nHeader Line 3\nHeader Line 4\nHeader Line 5");
        EXPECT_FALSE(w->cmdSave->isEnabled());
        // The preview follows the typing; a blank line keeps the numbers of the lines after it.
        w->txtLetterhead->setPlainText("Dr. A <Clinic>\n\nMain St");
        // Renders at once, so the test need not wait for the pause in typing that normally starts
        // the preview.
        w->updatePreviewNow();
        const QString html = page("docheadr.html");
        // The typed text has no "Line" in it, so these matches can come only from the numbering
        // the page adds. The three typed lines are numbered 1, 2 and 3, and the blank second one
        // is left out.
        EXPECT_TRUE(html.contains("Line 1"));
        EXPECT_FALSE(html.contains("Line 2"));
        EXPECT_TRUE(html.contains("Line 3"));
        EXPECT_TRUE(html.contains("Dr. A &lt;Clinic&gt;"));
        // Cancel keeps the form; No closes without storing.
        ui::setScriptedAnswers({"Cancel"});
        w->close();
        EXPECT_TRUE(w->isVisible());
        ui::setScriptedAnswers({"No"});
        // Cleared between the two closes, so the question found below belongs to the second close
        // and not to the cancelled one.
        ui::clearTranscript();
        w->close();
        EXPECT_TRUE(stest::transcriptText().contains("Unsaved Changes"));
    });
    bool changed = false;
    h.EditHeader(changed, 1);
    // The flag comes back true although the typed text was dropped, so it must not be read as "new
    // text was stored".
    EXPECT_TRUE(changed);
    // Either no row or the default text will do here; what must not turn up is the typed "Dr. A"
    // text.
    EXPECT_TRUE(storedHeader().isEmpty() || storedHeader().startsWith("Header Line 1"));
    EXPECT_TRUE(gLetterheadText.startsWith("Header Line 1"));  // No restored it
    // Yes stores it.
    frmEditHeader h2;
    pctest::onModal<frmEditHeader>([&](frmEditHeader* w) {
        w->txtLetterhead->setPlainText("Practice\nStreet");
        ui::setScriptedAnswers({"Yes"});
        w->close();
    });
    h2.EditHeader(changed, 1);
    // The edit box separates lines with \n, while the stored value uses \r\n.
    EXPECT_EQ(storedHeader(), "Practice\r\nStreet");
    // Save closes the form.
    frmEditHeader h3;
    pctest::onModal<frmEditHeader>([&](frmEditHeader* w) {
        w->txtLetterhead->setPlainText("Practice\nStreet\nTown");
        w->cmdSave->click();
        EXPECT_FALSE(w->isVisible());
    });
    h3.EditHeader(changed, 1);
    EXPECT_EQ(storedHeader(), "Practice\r\nStreet\r\nTown");
}

// The live preview works on a private page and sheet: typing shows new lines
// in their starting style, while the line styles and the shared style sheet
// change only by Save.
TEST_P(Letterhead, ThePreviewChangesNothingSharedUntilSave)
{
    // Writes the sheet for type 1 first, so there is a known file to compare with later.
    WriteStyleSheet(1);
    // The file object lives inside the lambda, so the sheet is closed again before an editor runs.
    const QString sharedSheet = QString::fromUtf8([] {
        QFile f(gSharedDir + "/style.css");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }());
    ASSERT_FALSE(sharedSheet.isEmpty());
    const QString lineStyles = "select count(*) from style_names where name like 'HdrLine%' and DocType=1";
    const int stylesBefore = count(lineStyles);
    // The first line number without a stored style. With five line styles stored this is
    // "HdrLine6", and the loop below prepares six lines to type.
    const QString sixth = "HdrLine" + QString::number(stylesBefore + 1);
    QStringList typedLines;
    for (int i = 1; i <= stylesBefore + 1; ++i)
        typedLines << "Typed line " + QString::number(i);
    // One way of leaving the editor. The flag "stored" says whether the text, the new line style
    // and the shared sheet should all have changed afterwards.
    struct Case {
        const char* what;
        std::function<void(frmEditHeader*)> leave;
        bool stored;
    };
    // The order matters: saving adds a line style, so a case run after "saved" would no longer
    // find the count taken in stylesBefore.
    const Case cases[] = {
        {"closed without saving",
         [](frmEditHeader* w) {
             ui::setScriptedAnswers({"No"});
             w->close();
         },
         false},
        {"saved", [](frmEditHeader* w) { w->cmdSave->click(); }, true},
    };
    for (const Case& c : cases) {
        frmEditHeader h;
        pctest::onModal<frmEditHeader>([&](frmEditHeader* w) {
            // With everything selected, the first key typed replaces the old letterhead.
            w->txtLetterhead->selectAll();
            for (int i = 0; i < typedLines.size(); ++i) {
                // Return is pressed only between lines, so the text has no trailing break and can
                // equal the joined lines compared at the end.
                if (i > 0)
                    QTest::keyClick(w->txtLetterhead, Qt::Key_Return);
                QTest::keyClicks(w->txtLetterhead, typedLines[i]);
            }
            QTest::qWait(900);  // the preview follows a pause in typing
            const QString html = page("docheadr.html");
            EXPECT_TRUE(html.contains("Typed line " + QString::number(stylesBefore + 1))) << c.what;
            // The preview page must link to the sheet in the program directory, not to the shared
            // one.
            EXPECT_TRUE(html.contains(gProgramDir.toHtmlEscaped() + "/docheadr.css")) << c.what;
            // The extra line has no stored style yet, so its starting style can be seen only in
            // the private sheet.
            EXPECT_TRUE(page("docheadr.css").contains("." + sixth + " {\r\nfont-family: Arial;")) << c.what;
            // Checked while the editor is still open, before either way of leaving it has run.
            EXPECT_EQ(count(lineStyles), stylesBefore) << c.what;
            QFile f(gSharedDir + "/style.css");
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(QString::fromUtf8(f.readAll()), sharedSheet) << c.what;
            c.leave(w);
        });
        bool changed = false;
        h.EditHeader(changed, 1);
        // Only the saved case may add a style, and exactly one: the other typed lines already had
        // theirs.
        EXPECT_EQ(count(lineStyles), c.stored ? stylesBefore + 1 : stylesBefore) << c.what;
        QFile f(gSharedDir + "/style.css");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(f.readAll()).contains("." + sixth + " {"), c.stored) << c.what;
        EXPECT_EQ(storedHeader() == typedLines.join("\r\n"), c.stored) << c.what;
    }
}

TEST_P(Letterhead, ALineStyleOpensFromItsStatusText)
{
    // Two stored lines make "Edit:2" a valid request and "Edit:9" one beyond the end.
    gCurrentUser->setHeader(1, "Practice\r\nStreet");
    ASSERT_TRUE(gCurrentUser->SaveUser());
    frmEditHeader h;
    bool styleOpened = false;
    pctest::onModal<frmEditHeader>([&](frmEditHeader* w) {
        // A line the text does not have is ignored.
        emit w->WebBrowser1->statusTextChanged("Edit:9");
        emit w->WebBrowser1->statusTextChanged("");
        // Registered just before "Edit:2", the signal that opens the style editor. The two signals
        // above are expected to open nothing.
        pctest::onModal<frmSingleStyleEdit>([&](frmSingleStyleEdit* s) {
            styleOpened = true;
            // The style name follows from the line number, 2 giving "HdrLine2", and the field is
            // locked so the name cannot be changed here.
            EXPECT_EQ(s->txtStyleName->text(), "HdrLine2");
            EXPECT_FALSE(s->txtStyleName->isEnabled());
            EXPECT_TRUE(QFile(gProgramDir + "/sngstyle.html").exists());
            s->txtDescr->setText("Second line");
            s->cmdSave->click();
        });
        emit w->WebBrowser1->statusTextChanged("Edit:2");
        w->close();  // nothing typed: no question
    });
    ui::clearTranscript();
    bool changed = false;
    h.EditHeader(changed, 1);
    EXPECT_TRUE(styleOpened);
    // The flag went in as false, so EditHeader itself set it, although no letterhead text was
    // typed.
    EXPECT_TRUE(changed);
    EXPECT_FALSE(stest::transcriptText().contains("Unsaved Changes"));
}

TEST_P(Letterhead, TheFooterEditorHandsBackWhatTheUserLeft)
{
    // lineIn goes into the editor; lineOut, textOut and changed are what the caller must get back
    // through the reference arguments.
    struct Case {
        const char* what;
        bool lineIn;
        std::function<void(frmEditFooter*)> act;
        bool lineOut;
        const char* textOut;
        bool changed;
    };
    const Case cases[] = {
        {"no change", false, [](frmEditFooter* f) { f->cmdClose->click(); }, false, "Old text", false},
        {"line ticked and unticked", false, [](frmEditFooter* f) {
             // Two clicks bring the box back to where it began, yet the row expects changed to be
             // true: the flag records that something was touched, not that the result differs.
             f->chkLine->click();
             EXPECT_TRUE(f->Line1->isVisible());
             f->chkLine->click();
             f->cmdClose->click();
         }, false, "Old text", true},
        {"typed and closed", true, [](frmEditFooter* f) {
             f->txtFooter->setPlainText("New\ntext");
             f->cmdClose->click();
         }, true, "New\r\ntext", true},
        {"style only", false, [](frmEditFooter* f) {
             pctest::onModal<frmSingleStyleEdit>([](frmSingleStyleEdit* s) {
                 EXPECT_EQ(s->txtStyleName->text(), "PageFooter");
                 s->txtDescr->setText("Footer of the page");
                 s->cmdSave->click();
             });
             f->cmdEditStyle->click();
             // Saving the style leaves the footer's own Save disabled, yet the caller is still
             // told of a change.
             EXPECT_FALSE(f->cmdSave->isEnabled());
             f->cmdClose->click();
         }, false, "Old text", true},
    };
    for (const Case& c : cases) {
        frmEditFooter f;
        bool line = c.lineIn;
        QString text = "Old text";
        // Starts as the opposite of the expected value, so a call that never sets the flag fails
        // the check.
        bool changed = !c.changed;
        pctest::onModal<frmEditFooter>([&](frmEditFooter* w) { c.act(w); });
        f.EditFooter(line, text, changed, 1);
        EXPECT_EQ(line, c.lineOut) << c.what;
        EXPECT_EQ(text, c.textOut) << c.what;
        EXPECT_EQ(changed, c.changed) << c.what;
    }
    // A type without "PageFooter".
    ASSERT_TRUE(env->cn()->execute("delete from style_names where name='PageFooter' and DocType=3"));
    frmEditFooter f;
    bool line = false;
    QString text;
    bool changed = false;
    pctest::onModal<frmEditFooter>([&](frmEditFooter* w) {
        ui::clearTranscript();
        w->cmdEditStyle->click();
        EXPECT_TRUE(stest::transcriptText().contains("Unable to load footer style for editing."));
        w->txtFooter->setPlainText("still editable");
        w->cmdSave->click();
    });
    f.EditFooter(line, text, changed, 3);
    // The missing style stops only the style editing; the footer text can still be saved and
    // handed back.
    EXPECT_EQ(text, "still editable");
    EXPECT_TRUE(env->errLogText().contains("frmEditFooter.cmdEditFooterStyle_Click(): can't find footer for editing"));
}

// The footer's style while another session holds the style names (as a
// VACUUM FULL does): the busy server is said once, with no word that the
// style cannot be loaded; once the hold has ended the style opens.
TEST_P(Letterhead, TheFooterStyleThatCannotBeReadIsSaidBusyOnceAndOpensOnceRead)
{
    if (GetParam() != 1)
        GTEST_SKIP() << "another session's hold is a server's";
    // A short lock wait makes the blocked read fail soon. It must be stored before
    // applyServerLimits, which brings it to the connection already open.
    platform::settings::machinePut("Scrivana", "ServerLockWaitSeconds", "1");
    env->cn()->applyServerLimits();
    // The hold needs a session of its own, since a session is never blocked by its own lock.
    auto admin = env->inst->connectAsAdmin();
    ASSERT_TRUE(admin && admin->isOpen());
    QStringList opened;
    frmEditFooter f;
    bool line = false;
    QString text = "Old text";
    bool changed = false;
    pctest::onModal<frmEditFooter>([&](frmEditFooter* w) {
        // PostgreSQL keeps a table lock only until the transaction ends, and ACCESS EXCLUSIVE
        // blocks even plain reads.
        ASSERT_TRUE(admin->beginTransaction());
        ASSERT_TRUE(admin->execute("LOCK TABLE style_names IN ACCESS EXCLUSIVE MODE")) << admin->lastError().toStdString();
        ui::clearTranscript();
        // No editor should open here. If one did, its event loop would fire this timer, which
        // notes the style and cancels, so the test fails instead of hanging.
        QTimer::singleShot(0, [&] {
            if (auto* s = qobject_cast<frmSingleStyleEdit*>(QApplication::activeModalWidget())) {
                opened << s->txtStyleName->text();
                s->cmdCancel->click();
            }
        });
        QTest::mouseClick(w->cmdEditStyle, Qt::LeftButton);
        // Lets the timer fire now if it has not yet done so; left pending, it could catch the
        // editor that the second click is meant to open.
        QCoreApplication::processEvents();
        const QString said = stest::transcriptText();
        EXPECT_EQ(ui::transcript().filter("The database server is busy (55P03").size(), 1) << said.toStdString();
        EXPECT_FALSE(said.contains("Unable to load footer style")) << said.toStdString();
        EXPECT_TRUE(opened.isEmpty()) << opened.join(", ").toStdString();
        // Ends the hold, so the next click can read the style.
        ASSERT_TRUE(admin->rollbackTransaction());

        ui::clearTranscript();
        pctest::onModal<frmSingleStyleEdit>([&](frmSingleStyleEdit* s) {
            opened << s->txtStyleName->text();
            s->cmdCancel->click();
        });
        QTest::mouseClick(w->cmdEditStyle, Qt::LeftButton);
        // The list is not emptied between the clicks, so this also proves that the first one
        // opened nothing.
        EXPECT_EQ(opened, QStringList({"PageFooter"}));
        EXPECT_TRUE(ui::transcript().isEmpty()) << stest::transcriptText().toStdString();
        w->cmdClose->click();
    });
    f.EditFooter(line, text, changed, 1);
}

TEST_P(Letterhead, EachKindOfChangeShowsInTheRenderedDocument)
{
    DemoDocuments demo;
    QString error;
    ASSERT_TRUE(addDemoDocuments(demo, &error)) << error.toStdString();
    // Pre-printed letterhead on every page and the footer on every page, so both show on page 1.
    ASSERT_TRUE(env->cn()->execute("update printconfig set print_ltrhd=0, ltrhd_page1only=0, pgftr_page2on=0 "
                                   "where printCfgID=1"));
    // A configuration without letterhead space, shown first, makes the margins usable.
    ASSERT_TRUE(env->cn()->execute("update printconfig set letterhead=0 where printCfgID=2"));
    // Set before the main window is created and loaded, so that the preview starts with
    // configuration 1.
    SaveSetting("scrivmain.exe", "printCfg", "defaultPrintCfg", "1");
    gMainWindow = new frmEditor();
    gMainWindow->Form_Load();
    ASSERT_TRUE(gMainWindow->PreviewDocumentByKey(demo.examKey));
    auto* vs1 = gMainWindow->findChild<preview::PreviewControl*>("VS1");
    ASSERT_TRUE(vs1);
    // Searches the text items of page 1 as it stands at each call, so it can be used again after
    // every re-rendering. Without a match it returns a default item, whose text is empty.
    const auto itemWith = [&](const QString& needle) -> preview::DisplayItem {
        for (const auto& it : vs1->page(1).items)
            if (it.kind == preview::DisplayItem::Text && it.text.contains(needle))
                return it;
        return {};
    };
    const double bodyTop = itemWith("Chief Complaint").pos.y();
    ASSERT_GT(bodyTop, 0);
    QAction* print = gMainWindow->tools().tool("ID_PrintSettings");
    QAction* styles = gMainWindow->tools().tool("ID_DocumentStyles");

    // Letterhead space and left margin.
    pctest::onModal<frmPrintCfg>([](frmPrintCfg* f) {
        EXPECT_EQ(f->cboPrintCfg->currentText(), "Exam - Standard");
        // Going to the second configuration and back shows the one without letterhead space first,
        // which is what makes the margin controls usable.
        pctest::choose(f->cboPrintCfg, 1);
        pctest::choose(f->cboPrintCfg, 0);
        for (int i = 0; i < 5; ++i)
            f->UDXLtrHd->up->click();
        f->UDXMargin[1]->up->click();
        f->cmdClose->click();
    });
    print->trigger();
    // The stored value is in inches and the page in twips, 1440 to the inch. From the starting
    // 1.25, a stored 1.75 would give 720.
    const double grown = (cell("select letterhead from printconfig where printCfgID=1").toDouble() - 1.25) * 1440.0;
    EXPECT_GT(grown, 600.0);
    // The body must move down by just the space that was added, within one twip.
    EXPECT_NEAR(itemWith("Chief Complaint").pos.y() - bodyTop, grown, 1.0);
    // 1584 twips are 1.1 inches.
    EXPECT_DOUBLE_EQ(vs1->page(1).marginLeft, 1584.0);

    // Footer text.
    bool footerShown = false;
    // Handlers nest as the windows do: the inner one is registered from within the outer, right
    // before the click that opens the footer editor.
    pctest::onModal<frmPrintCfg>([&](frmPrintCfg* f) {
        footerShown = true;
        pctest::onModal<frmEditFooter>([](frmEditFooter* e) {
            e->txtFooter->setPlainText("Footer from the editor");
            e->cmdSave->click();
        });
        EXPECT_TRUE(f->cmdEditFtr->isEnabled());
        f->cmdEditFtr->click();
        f->cmdClose->click();
    });
    print->trigger();
    EXPECT_TRUE(footerShown);
    // The database is checked before the page, so a failure shows whether storing or rendering
    // went wrong.
    EXPECT_EQ(cell("select footertext from printconfig where printCfgID=1"), "Footer from the editor") << env->errLogText().toStdString() << stest::transcriptText().toStdString();
    EXPECT_FALSE(itemWith("Footer from the editor").text.isEmpty()) << vs1->page(1).texts().join("|").toStdString();

    // A style's font, through the document styles.
    const long header = cell("select ID from style_names where name='ItemHeader' and DocType=1").toLong();
    pctest::onModal<frmStyleEdit>([header](frmStyleEdit* w) {
        // Picks the style by its ID through the page's own script, as a click in the list would.
        w->WebBrowser1->runScript("ChangeTitle('" + QString::number(header) + "');");
        pctest::onModal<frmSingleStyleEdit>([](frmSingleStyleEdit* s) {
            QFont font("DejaVu Serif");
            font.setPointSizeF(15);
            ui::setScriptedAnswers({font.toString()});
            s->cmdFont_Click();
            // Clears the scripted answers, so that none is left over for a later dialog.
            ui::setScriptedAnswers({});
            s->cmdSave->click();
        });
        w->cmdStyle[0]->click();
        w->cmdStyle[2]->click();
    });
    styles->trigger();
    // This heading is drawn in the ItemHeader style, so the new font must show on it without
    // opening the document again.
    const auto item = itemWith("Chief Complaint");
    EXPECT_EQ(item.style.family, "DejaVu Serif");
    EXPECT_DOUBLE_EQ(item.style.pointSize, 15.0);
}

INSTANTIATE_TEST_SUITE_P(Databases, Letterhead, ::testing::Values(0, 1));

}  // namespace
