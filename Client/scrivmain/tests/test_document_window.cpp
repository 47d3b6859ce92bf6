// The plain main window's document commands, headless: the Preview tab with
// VS1, previewing a stored document by key, saving a ".kzv" copy and opening
// it again, printing (cancelled), all through the File menu.
#include <QAction>
#include <QFile>
#include <QTabWidget>

#include "DocumentTestEnv.h"
#include "PreviewControl.h"
#include "editor/frmEditor.h"
#include "SQLData.h"
#include "startup/CKZVVars.h"

TEST(DocumentWindow, PreviewByKeySaveAsKzvOpenItAgainAndPrint)
{
    dtest::DocEnv env(0);
    DTEST_REQUIRE(env);
    DemoDocuments demo;
    QString error;
    ASSERT_TRUE(addDemoDocuments(demo, &error)) << error.toStdString();
    gMainWindow = new frmEditor();
    gMainWindow->Form_Load();
    ASSERT_TRUE(gMainWindow);
    auto* vs1 = gMainWindow->findChild<preview::PreviewControl*>("VS1");
    ASSERT_TRUE(vs1);
    auto* tabs = gMainWindow->findChild<QTabWidget*>("tabMain");
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->tabText(tabs->indexOf(vs1)), "Preview");
    EXPECT_EQ(documentHost(), static_cast<DocumentHost*>(gMainWindow.data()));
    ASSERT_TRUE(gStyleGroup);
    EXPECT_GT(gStyleGroup->count(), 0);

    ui::clearTranscript();
    ui::setScriptedAnswers({demo.examKey});
    gMainWindow->findChild<QAction*>("mnuFilePreview")->trigger();
    EXPECT_EQ(vs1->pageCount(), 2);
    EXPECT_EQ(tabs->currentWidget(), vs1);
    EXPECT_TRUE(vs1->page(1).texts().join(' ').contains("Chief Complaint:"));
    EXPECT_TRUE(gMainWindow->bDocumentOpen);
    EXPECT_TRUE(gMainWindow->windowTitle().contains("Office Visit (11/2/2026)"));

    const QString kzv = env.inst->root() + "/copies/visit.kzv";
    ui::setScriptedAnswers({kzv});
    gMainWindow->findChild<QAction*>("mnuFileSaveAs")->trigger();
    ASSERT_TRUE(QFile::exists(kzv)) << stest::transcriptText().toStdString();

    // Another document in the preview, then the copy opened again.
    ASSERT_TRUE(gMainWindow->PreviewDocumentByKey(demo.prescriptionKey));
    EXPECT_EQ(vs1->pageCount(), 1);
    ui::setScriptedAnswers({kzv});
    gMainWindow->findChild<QAction*>("mnuFileOpen")->trigger();
    EXPECT_EQ(vs1->pageCount(), 2);
    EXPECT_TRUE(vs1->page(2).texts().join(' ').contains("Imaging:"));

    // A damaged copy is refused and the preview keeps what it showed.
    QFile bad(env.inst->root() + "/copies/bad.kzv");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a document");
    bad.close();
    ui::clearTranscript();
    ui::setScriptedAnswers({bad.fileName()});
    gMainWindow->findChild<QAction*>("mnuFileOpen")->trigger();
    EXPECT_EQ(vs1->pageCount(), 2);
    EXPECT_TRUE(stest::transcriptText().contains("The file could not be opened"));

    // Printing cancelled in the print dialog: the control's error goes to the error log.
    ui::setScriptedAnswers({"<Cancel>"});
    gMainWindow->findChild<QAction*>("mnuFilePrint")->trigger();
    EXPECT_FALSE(gMainWindow->currentDocument()->Printed);
    EXPECT_TRUE(env.errLogText().contains("VSView error from frmEditor: User cancelled the operation"))
        << env.errLogText().toStdString();

    // A recorded print marks that document's row and no other.
    EXPECT_TRUE(gMainWindow->LogPrint(demo.examKey));
    SQLData q;
    ASSERT_TRUE(q.SQL(gVars->Connection(), "select referenceID, docprinted from printinfo", 0));
    int marked = 0;
    for (; !q.Eof(); q.NextRow())
        if (q.Data("docprinted").toInt() != 0) {
            ++marked;
            EXPECT_EQ(q.Data("referenceID").toString(), demo.examKey);
        }
    EXPECT_EQ(marked, 1);
    q.CloseRS();

    // An unknown key loads nothing and says so.
    ui::clearTranscript();
    ui::setScriptedAnswers({"no-such-key"});
    gMainWindow->findChild<QAction*>("mnuFilePreview")->trigger();
    EXPECT_TRUE(stest::transcriptText().contains("The document \"no-such-key\" could not be loaded."));
}
