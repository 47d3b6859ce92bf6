// The plain main window's document commands, headless: the Preview tab with
// VS1, previewing a stored document by key, saving a ".kzv" copy and opening
// it again, printing (cancelled), all through the File menu.
#include <QAbstractButton>
#include <QAction>
#include <QMessageBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>

#include "DocumentTestEnv.h"
#include "EditorTestEnv.h"
#include "FileDialogUser.h"
#include "GeometryAtSizes.h"
#include "KzvFile.h"
#include "PreviewControl.h"
#include "compose/ComposePage.h"
#include "editor/frmEditor.h"
#include "SQLData.h"
#include "startup/CKZVVars.h"

namespace {
// With the real dialogs come the real boxes: this workstation's note that it
// has no printer (the printers of the test's print server are the scripted
// road's) is closed by its button as a user closes it, while this lives; so
// is any other box of the program's, whose text is kept in `others` (the
// boxes of a file dialog are left to the test).
class BoxCloser {
public:
    BoxCloser()
    {
        mPoll.setInterval(50);
        QObject::connect(&mPoll, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || qobject_cast<QFileDialog*>(box->parentWidget()))
                return;
            if (!box->text().startsWith("There are no recognized printers installed."))
                others << box->text();
            QTest::mouseClick(box->buttons().value(0), Qt::LeftButton);
        });
        mPoll.start();
    }
    QStringList others;

private:
    QTimer mPoll;
};
}  // namespace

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
    const BoxCloser printerNote;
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

// File > Save As through the real menu and the real dialog, as a user saves a
// copy: the name and the type the dialog offers write the copy under the
// document's key (a key with a dot of its patient's ID too); a name typed
// without a suffix takes the suffix of the type chosen in the dialog, for
// each type. The copy read back is the document in that type. Twice in one
// session: the second time each file is there already, and the dialog's
// question to replace it is answered Yes.
TEST(DocumentWindow, SaveAsWritesTheTypeChosenWithTheNameOffered)
{
    etest::EditorEnv env(0);
    DTEST_REQUIRE(env);
    ASSERT_TRUE(env.demoOk);
    const DemoDocuments& demo = env.demo;
    env.addPatient("J.DOE", "Jane", "Doe", "F");
    const QString dotted = dtest::storeDocument("J.DOE", 1, "Visit", "Chief Complaint: knee pain", 0);
    ASSERT_FALSE(dotted.isEmpty());
    StartedAwayFromHome user;
    ASSERT_TRUE(user.ok);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(env.load()));
    ui::clearScript();
    BoxCloser boxes;
    // The document opened, and the user's first change, with which its tools come.
    const auto open = [&](const QString& key) {
        if (gMainWindow->currentDocument()) {
            ui::setScriptedAnswers({"No"});
            ASSERT_TRUE(gMainWindow->closeDocument());
            ui::clearScript();
        }
        env.open(key);
        ASSERT_TRUE(gMainWindow->currentDocument());
        QApplication::setActiveWindow(gMainWindow.data());
        gMainWindow->composePage->txtEditor->setFocus();
        QTest::keyClicks(gMainWindow->composePage->txtEditor, "x");
        settleEvents();
    };
    struct Case {
        bool dottedKey;     // the document of the patient "J.DOE", else the demo's exam
        const char* type;   // chosen in the dialog; empty: the one offered
        const char* name;   // typed; empty: the one offered
        const char* file;   // written into the patient's folder; empty: the document's key and ".txt"
        const char* begins; // the file in its type
    };
    const Case cases[] = {
        {false, "", "", "", "Patient Name:"},
        {false, "Word Documents (*.doc)", "copy", "copy.doc", "{\\rtf"},
        {false, "KZV Files (*.kzv)", "copy", "copy.kzv", preview::KzvFile::magic()},
        {false, "Web Files (*.html)", "copy", "copy.html", "<"},
        {false, "Text Files (*.txt)", "copy", "copy.txt", "Patient Name:"},
        {true, "", "", "", "Patient Name:"},
    };
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.type) + " " + c.name + (c.dottedKey ? " J.DOE" : "") + " round " +
                         std::to_string(round));
            const QString key = c.dottedKey ? dotted : demo.examKey;
            if (!gMainWindow->currentDocument() || gMainWindow->currentDocument()->FileName() != key)
                ASSERT_NO_FATAL_FAILURE(open(key));
            const QString folder = env.inst->root() + "/patientDocs/" + (c.dottedKey ? "J.DOE" : demo.patientID);
            ASSERT_TRUE(QDir().mkpath(folder));
            const QString file = QDir(folder).filePath(*c.file ? QString(c.file) : key + ".txt");
            if (round == 0)
                ASSERT_FALSE(QFile::exists(file));
            else
                ASSERT_TRUE(QFile::resize(file, 0));
            QString shown;
            atNextSaveDialog(&shown, c.type, c.name);
            // The second time the dialog asks before it replaces the file.
            std::unique_ptr<ModalAnswer> replace(round == 1 && !c.dottedKey ? new ModalAnswer("Yes") : nullptr);
            ui::clearTranscript();
            ASSERT_TRUE(chooseFromMenuBar(gMainWindow->menuBar(), "File", "Save As..."));
            settleEvents();
            EXPECT_EQ(shown, QFileInfo(folder).absoluteFilePath());
            if (replace)
                EXPECT_TRUE(replace->answered());
            EXPECT_TRUE(boxes.others.isEmpty()) << boxes.others.join('\n').toStdString();
            boxes.others.clear();
            QFile written(file);
            ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << file.toStdString();
            const QByteArray content = written.readAll();
            EXPECT_TRUE(content.startsWith(c.begins)) << content.left(80).toStdString();
            // What the copy holds is the document.
            QString text = QString::fromUtf8(content);
            preview::KzvDocument kzv;
            if (file.endsWith(".kzv") && preview::KzvFile::load(file, kzv, nullptr))
                for (const preview::Page& page : kzv.pages)
                    text += page.texts().join('\n');
            EXPECT_TRUE(text.contains("Chief Complaint")) << file.toStdString();
        }
    }
    EXPECT_TRUE(user.workingDirectoryUntouched());
    ui::setScriptedAnswers({"No"});
    gMainWindow->closeDocument();
}
