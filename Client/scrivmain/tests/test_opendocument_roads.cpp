// Stored documents opened as a user opens them, through the real windows: a
// document found by a Document Text search and double-clicked in the tree
// shows the words it was found by, selected, and its tools at once; the keys
// typed afterwards at its end and in its middle go where the caret is, and
// Save stores that. A final document opens to its preview with the same
// tools, and File > Save As keeps it in a file. Each twice in one session, on
// both backends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include "FileDialogUser.h"
#include "PatientsTabTestEnv.h"
#include "RealInput.h"
#include "RecipientsWindowRoad.h"
#include "TypedText.h"
#include "compose/ComposePage.h"
#include "compose/ComposeText.h"
#include "document/CLoadedDoc.h"
#include "editor/EditorToolbar.h"
#include "editor/InfoPage.h"
#include "editor/ToolRegistry.h"
#include "editor/WindowLayout.h"
#include "editor/frmEditor.h"
#include "startup/cUser.h"

namespace {

using namespace Qt::StringLiterals;

const QString CRLF = "\r\n";
QString heading(const QString& name, const QString& key)
{
    return QChar(0x00A7) + (" " + name + ":   ") + QChar(0x00B4) + key + QChar(0x00B4) + ".";
}

class OpenDocumentRoads : public patientstest::PatientsTabTest {
protected:
    void SetUp() override
    {
        PatientsTabTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        patient("O1", "Opener", "Olive");
        gCurrentUser->setSaveCopyType(0);
        gCurrentUser->setAlwaysPromptForSaveOptions("False");
        QApplication::setActiveWindow(w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        // The real boxes and dialogs: nothing answered by script.
        ui::clearScript();
        boxes = std::make_unique<roadtest::RealBoxes>();
    }
    void TearDown() override
    {
        boxes.reset();
        PatientsTabTest::TearDown();
    }
    QString store(long type, const QString& text)
    {
        const QString key = dtest::storeDocument("O1", type, type == 1 ? "Knee visit" : "Letter", text, 0);
        EXPECT_FALSE(key.isEmpty());
        return key;
    }
    QString stored(const QString& key)
    {
        return cn()->scalar("select DocText from Documents where ReferenceID=?", {key}).toString();
    }
    void clickTab(const QString& key)
    {
        QTabBar* bar = w->tabMain->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(WindowLayout::tabIndex(key)).center());
        settleEvents();
    }
    // The Document Text search typed and clicked; the patient found chosen and
    // opened with the Right key; the document double-clicked.
    void searchAndOpen(const QString& word, const QString& key)
    {
        QApplication::setActiveWindow(w);
        clickTab("tabPatients");
        ASSERT_TRUE(chooseFromComboBox(tab->cboFields[0], "Document Text"));
        QTest::mouseClick(tab->txtSearchVal[0], Qt::LeftButton);
        QTest::keyClick(tab->txtSearchVal[0], Qt::Key_A, Qt::ControlModifier);
        typedtext::typeText(word);
        ASSERT_EQ(tab->txtSearchVal[0]->text(), word);
        QTest::mouseClick(tab->cmdSearch[0], Qt::LeftButton);
        settleEvents();
        ASSERT_TRUE(rootTexts().contains("Opener, Olive")) << rootTexts().join(" | ").toStdString();
        ASSERT_NO_FATAL_FAILURE(openFromTree(key));
    }
    void openFromTree(const QString& key)
    {
        clickTab("tabPatients");
        clickNode("PatientID:O1");
        QTest::keyClick(tab->treeViewP, Qt::Key_Right);
        settleEvents();
        ASSERT_TRUE(tab->nodeByKey(key)) << childKeys("PatientID:O1").join(' ').toStdString();
        clickNode(key, true);
        ASSERT_TRUE(w->currentDocument());
        ASSERT_EQ(w->currentDocument()->FileName(), key);
    }
    // The tools of an open document, whatever the road.
    void expectDocumentTools(long type, bool final)
    {
        ToolRegistry& t = w->tools();
        EXPECT_TRUE(t.isEnabled("ID_SaveAs...") && t.tool("ID_SaveAs...")->isVisible());
        EXPECT_FALSE(t.isEnabled("ID_Pagewright"));
        EXPECT_TRUE(t.isEnabled("ID_CloseDocument"));
        EXPECT_EQ(t.isEnabled("ID_FinalizeDocument"), !final);
        EXPECT_EQ(t.caption("ID_DateLabel"), type == 1 ? "Visit Date:" : "Doc. Date:");
        EXPECT_TRUE(w->infoPage->cmdDocProperties->isEnabled());
        EXPECT_EQ(w->tabMain->isTabVisible(1), !final);
    }
    // File > Close Document, the finalize question answered No.
    void closeWithoutFinalizing()
    {
        boxes->answers = {"No", "No"};
        ASSERT_TRUE(chooseFromMenuBar(w->menuBar(), "File", "Close Document"));
        settleEvents();
        ASSERT_FALSE(w->currentDocument()) << boxes->seen.join('\n').toStdString();
    }
    // Every message box that comes up, answered and written down.
    std::unique_ptr<roadtest::RealBoxes> boxes;
};

// "fracture" and then a Greek name searched; each document opened from the
// tree shows the word selected and its tools before any key. A click below
// the text, Ctrl+End and keys add at the end; a click at the start of a line
// and keys add there; the found words are kept, on the screen and stored.
TEST_P(OpenDocumentRoads, TheFoundWordsAreShownAtOpeningAndKeptByTheKeys)
{
    const struct {
        QString word;
        long type;
        QString line;    // the line holding the word
        QString atEnd;   // typed at the end
        QString inside;  // typed at the start of the line
    } rounds[] = {
        {"fracture", 1, "No fracture is seen.", " QQ done.", "Knee: "},
        {u"Καραγιάννης"_s, 2, u"Seen by Dr. Καραγιάννης today."_s, u" Note A."_s, u"Ναι "_s},
    };
    for (const auto& r : rounds) {
        SCOPED_TRACE(r.word.toStdString());
        const QString text = heading("Findings", "FI") + CRLF + r.line + CRLF + heading("Plan", "PL") + CRLF + "Rest.";
        const QString key = store(r.type, text);
        ASSERT_NO_FATAL_FAILURE(searchAndOpen(r.word, key));
        QPlainTextEdit* ed = w->composePage->txtEditor;
        EXPECT_EQ(w->selectedTabKey(), "tabCompose");
        // Before any key: the word found, selected, where the keyboard is.
        EXPECT_EQ(ed->textCursor().selectedText(), r.word);
        EXPECT_EQ(QApplication::focusWidget(), ed);
        expectDocumentTools(r.type, false);

        // Below the text, then Ctrl+End, then the keys.
        QTest::mouseClick(ed->viewport(), Qt::LeftButton, {}, QPoint(40, ed->viewport()->height() - 8));
        QTest::keyClick(ed, Qt::Key_End, Qt::ControlModifier);
        typedtext::typeText(r.atEnd);
        settleEvents();
        // At the start of the word's line, then the keys.
        QTextCursor at(ed->document());
        at.setPosition(int(ed->toPlainText().indexOf(r.line)));
        QTest::mouseClick(ed->viewport(), Qt::LeftButton, {}, ed->cursorRect(at).center() + QPoint(1, 0));
        typedtext::typeText(r.inside);
        settleEvents();
        const QString expected =
            heading("Findings", "FI") + CRLF + r.inside + r.line + CRLF + heading("Plan", "PL") + CRLF + "Rest." + r.atEnd;
        EXPECT_EQ(ComposeText::fromDisplayText(ed->toPlainText()).toStdString(), expected.toStdString());
        // The tools stay as the opening set them.
        expectDocumentTools(r.type, false);

        ASSERT_TRUE(chooseFromMenuBar(w->menuBar(), "File", "Save"));
        settleEvents();
        EXPECT_EQ(stored(key).toStdString(), expected.toStdString());
        ASSERT_NO_FATAL_FAILURE(closeWithoutFinalizing());
        EXPECT_FALSE(w->tools().isEnabled("ID_SaveAs..."));
        EXPECT_TRUE(w->tools().isEnabled("ID_Pagewright"));
    }
}

// A final letter opens to its preview with its tools: Save As on the File
// menu keeps it in a file of the patient's folder, and Edit Recipients opens
// its recipients; opened and kept twice, closed between.
TEST_P(OpenDocumentRoads, AFinalDocumentOpensWithSaveAsAndItsRecipients)
{
    const QString text = heading("Letter", "LE") + CRLF + "Dear colleague, the knee is well." + CRLF;
    const QString key = store(2, text);
    ASSERT_TRUE(cn()->execute("update printinfo set finalized=? where referenceID=?", {-1, key}));
    const QString folder = env->inst->root() + "/patientDocs/O1";
    ASSERT_TRUE(QDir().mkpath(folder));
    search("Opener");
    for (const QString name : {"kept1.txt", "kept2.txt"}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_NO_FATAL_FAILURE(openFromTree(key));
        EXPECT_EQ(w->selectedTabKey(), "tabPreview");
        expectDocumentTools(2, true);
        // The preview's own tools: the letter's date, kept as it is.
        EXPECT_EQ(w->toolbar()->visitDate()->text(), "3/4/2025");
        EXPECT_TRUE(w->toolbar()->visitDate()->isReadOnly());
        EXPECT_FALSE(w->tools().isEnabled("ID_Items"));

        QString shownIn;
        atNextSaveDialog(&shownIn, QString(), name);
        ASSERT_TRUE(chooseFromMenuBar(w->menuBar(), "File", "Save As..."));
        settleEvents();
        EXPECT_EQ(shownIn, folder);
        QFile kept(folder + "/" + name);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << kept.fileName().toStdString();
        EXPECT_TRUE(QString::fromUtf8(kept.readAll()).contains("Dear colleague, the knee is well."));

        clickTab("tabInfo");
        EXPECT_FALSE(w->tools().isEnabled("ID_Pagewright"));
        QString caption;
        ASSERT_TRUE(roadtest::withRecipientsWindow(
            [&] { QTest::mouseClick(w->infoPage->cmdDocProperties, Qt::LeftButton); },
            [](frmDocTypes* d) { roadtest::leave(d, roadtest::Way::Cancel); }, &caption));
        EXPECT_EQ(caption.toStdString(), ("Document Recipients  (" + key + ")").toStdString());

        // Closed as File > Close closes it: a final document asks nothing.
        boxes->seen.clear();
        ASSERT_TRUE(chooseFromMenuBar(w->menuBar(), "File", "Close Document"));
        settleEvents();
        EXPECT_TRUE(boxes->seen.isEmpty()) << boxes->seen.join('\n').toStdString();
        ASSERT_FALSE(w->currentDocument());
        EXPECT_FALSE(w->tools().isEnabled("ID_SaveAs..."));
        EXPECT_TRUE(w->tools().isEnabled("ID_Pagewright"));
        EXPECT_EQ(w->tools().caption("ID_DateLabel"), "Current Date:");
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, OpenDocumentRoads, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param ? "PostgreSQL" : "SQLite"; });

}  // namespace
