// The plain main window's document commands, headless: the Preview tab with
// VS1, previewing a stored document by key, saving a ".kzv" copy and opening
// it again, printing (cancelled), all through the File menu.
#include <QAbstractButton>
#include <QAction>
#include <QMessageBox>
#include <QDir>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>

#include "DocumentTestEnv.h"
#include "FileDialogUser.h"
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
    EXPECT_EQ(tabs->tabText(tabs->indexOf(vs1->parentWidget())), "Preview");
    EXPECT_EQ(documentHost(), static_cast<DocumentHost*>(gMainWindow.data()));
    ASSERT_TRUE(gStyleGroup);
    EXPECT_GT(gStyleGroup->count(), 0);

    ui::clearTranscript();
    gMainWindow->setCurrentDocumentID(demo.examKey);
    gMainWindow->ID_PREVIEW_DOCUMENT();
    EXPECT_EQ(vs1->pageCount(), 2);
    EXPECT_EQ(tabs->currentWidget(), vs1->parentWidget());
    EXPECT_TRUE(vs1->page(1).texts().join(' ').contains("Chief Complaint:"));
    EXPECT_TRUE(gMainWindow->mPreviewReady);
    EXPECT_TRUE(gMainWindow->windowTitle().contains(demo.examKey + ": Office Visit"));

    const QString kzv = env.inst->root() + "/patientDocs/" + demo.patientID + "/visit.kzv";
    ui::setScriptedAnswers({kzv});
    gMainWindow->ID_SAVE_AS();
    ASSERT_TRUE(QFile::exists(kzv)) << stest::transcriptText().toStdString();

    // Another document in the preview, then the copy opened again.
    ASSERT_TRUE(gMainWindow->closeDocument());
    gMainWindow->setCurrentDocumentID(demo.prescriptionKey);
    gMainWindow->ID_PREVIEW_DOCUMENT();
    EXPECT_EQ(vs1->pageCount(), 1);
    ui::setScriptedAnswers({kzv});
    gMainWindow->ID_OPEN_FILE();
    EXPECT_EQ(vs1->pageCount(), 2);
    EXPECT_TRUE(vs1->page(2).texts().join(' ').contains("Imaging:"));

    // A damaged copy is refused and the preview keeps what it showed.
    QFile bad(env.inst->root() + "/patientDocs/bad.kzv");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a document");
    bad.close();
    ui::clearTranscript();
    ui::setScriptedAnswers({bad.fileName()});
    gMainWindow->ID_OPEN_FILE();
    EXPECT_EQ(vs1->pageCount(), 2);
    EXPECT_TRUE(stest::transcriptText().contains("The file could not be opened"));

    // Printing cancelled in the print dialog: nothing is recorded.
    gMainWindow->setCurrentDocumentID(demo.examKey);
    gMainWindow->ID_PREVIEW_DOCUMENT();
    ui::setScriptedAnswers({"<Cancel>"});
    gMainWindow->ID_PRINT_DOCUMENT(true);
    EXPECT_FALSE(gMainWindow->currentDocument()->Printed);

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

    // An unknown key renders nothing and says so.
    ui::setScriptedAnswers({"No"});
    ASSERT_TRUE(gMainWindow->closeDocument());
    ui::clearTranscript();
    gMainWindow->setCurrentDocumentID("no-such-key");
    gMainWindow->ID_PREVIEW_DOCUMENT();
    EXPECT_TRUE(stest::transcriptText().contains("Error was reported previewing document."));
}

// Save As with the real dialog, the program started in a folder that is not
// the user's: for a patient without a folder of copies yet it opens in the
// user's documents folder, and a plain Save writes there, never into the
// working directory; once the patient has a folder of copies it opens in that
// one.
TEST(DocumentWindow, SaveAsOpensInDocumentsOrThePatientsFolderNeverTheWorkingDirectory)
{
    dtest::DocEnv env(0);
    DTEST_REQUIRE(env);
    DemoDocuments demo;
    QString error;
    ASSERT_TRUE(addDemoDocuments(demo, &error)) << error.toStdString();
    StartedAwayFromHome user;
    ASSERT_TRUE(user.ok);
    const QString& documents = user.documents;
    gMainWindow = new frmEditor();
    gMainWindow->Form_Load();
    gMainWindow->setCurrentDocumentID(demo.examKey);
    gMainWindow->ID_PREVIEW_DOCUMENT();
    const QString patientFolder = env.inst->root() + "/patientDocs/" + demo.patientID;
    QDir(patientFolder).removeRecursively();
    ui::clearScript();
    // With the real dialogs come the real boxes: this workstation's note
    // that it has no printer (the printers of the test's print server are
    // the scripted road's) is closed by its button as a user closes it.
    QTimer printerNote;
    printerNote.setInterval(50);
    QObject::connect(&printerNote, &QTimer::timeout, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box->isVisible() && box->text().startsWith("There are no recognized printers installed."))
            QTest::mouseClick(box->buttons().value(0), Qt::LeftButton);
    });
    printerNote.start();
    QString shown;
    atNextFileDialog(&shown, "visit.txt");
    gMainWindow->ID_SAVE_AS();
    EXPECT_EQ(shown, documents);
    EXPECT_TRUE(QFile::exists(QDir(documents).filePath("visit.txt")));
    // The copy's writer made the patient's folder: the next Save As opens there.
    ASSERT_TRUE(QFileInfo(patientFolder).isDir());
    atNextFileDialog(&shown, QString());
    gMainWindow->ID_SAVE_AS();
    EXPECT_EQ(shown, QFileInfo(patientFolder).absoluteFilePath());
    EXPECT_TRUE(user.workingDirectoryUntouched());
    ui::setScriptedAnswers({"No"});
    gMainWindow->closeDocument();
}
