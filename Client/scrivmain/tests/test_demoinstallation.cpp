// The demo installation as `run.sh --prepare` makes it (tools/prepare-demo.sh:
// the installation, the sample library by its own installer, the demo
// practice's records), then the README's first session through the real main
// program: log on, open each kind of demo document, change and save it,
// compose a new document from the library, save and preview it, exit, and log
// on again with the library, its menus and its quick-macro buttons in place;
// three new documents in one session through the real windows and menus; and
// the tree's own menu on one patient's documents while another's is open.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QAction>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include "GeometryAtSizes.h"
#include "LibrarySpecialty.h"
#include "PreviewControl.h"
#include "Recordset.h"
#include "ProgramCompanions.h"
#include "RecipientsWindowRoad.h"
#include "StartupTestEnv.h"
#include "TreeMenuRoad.h"
#include "compose/ComposePage.h"
#include "document/CLoadedDoc.h"
#include "editor/CommandRegistry.h"
#include "editor/InfoPage.h"
#include "editor/PreviewPage.h"
#include "editor/frmEditor.h"
#include "patients/PatientsTab.h"
#include "patients/PatientsTreeModel.h"
#include "records/frmEntryModule.h"
#include "ImageView.h"
#include "frmMain.h"

namespace {

// The demo made once for the suite, by the script run.sh runs.
struct Demo {
    QTemporaryDir dir;
    QString root() const { return dir.path() + "/demo"; }
    QString practice() const { return root() + "/practice"; }
    QString machineSettings() const { return root() + "/settings/machine.ini"; }
    QString userSettings() const { return root() + "/settings/user"; }
    QString user = "demo";
    QString password;
    QString output;
    int exitCode = -1;

    std::unique_ptr<platform::db::Connection> connect() const
    {
        auto cn = std::make_unique<platform::db::Connection>();
        cn->open(practice() + "/Database/scrivmain.mdb", practice() + "/KZV1.MDW", user, password);
        return cn;
    }
};

Demo* gDemo = nullptr;

// The first column of every row.
QStringList column(platform::db::Connection& cn, const QString& sql)
{
    QStringList values;
    platform::db::Recordset rs;
    QString error;
    EXPECT_TRUE(rs.open(cn, sql, {}, platform::db::Recordset::Static, &error)) << error.toStdString();
    for (; !rs.eof(); rs.moveNext())
        values << rs.value(0).toString();
    return values;
}

class DemoInstallation : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        gDemo = new Demo;
        QProcess p;
        // The settings where run.sh puts them for its demo.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SCRIVANA_MACHINE_SETTINGS", gDemo->machineSettings());
        env.insert("SCRIVANA_USER_SETTINGS", gDemo->userSettings());
        env.remove("SCRIVANA_UI_ANSWERS");
        env.remove("SCRIVANA_UI_TRANSCRIPT");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start("bash", {qEnvironmentVariable("SCRIVANA_SOURCE_DIR") + "/tools/prepare-demo.sh",
                         qEnvironmentVariable("SCRIVANA_BINARY_DIR"), gDemo->root(), gDemo->user});
        if (!p.waitForFinished(300000))
            p.kill();
        gDemo->output = QString::fromUtf8(p.readAll());
        gDemo->exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        const auto m = QRegularExpression("with the password: (\\S+)").match(gDemo->output);
        gDemo->password = m.hasMatch() ? m.captured(1) : QString();
    }
    static void TearDownTestSuite()
    {
        delete gDemo;
        gDemo = nullptr;
    }
    void SetUp() override
    {
        ASSERT_EQ(gDemo->exitCode, 0) << gDemo->output.toStdString();
        ASSERT_FALSE(gDemo->password.isEmpty()) << gDemo->output.toStdString();
        EXPECT_FALSE(gDemo->output.contains("FAILED")) << gDemo->output.toStdString();
    }
    void TearDown() override
    {
        // What main() releases at its end, also after a run that stopped halfway.
        releaseProcessValues();
        releaseSingleInstance();
        stest::resetProcessValues();
    }
};

// The demo holds only what the program could have written: keys the program
// numbers from its counters stay within them, the documents carry the
// installed library's specialty, and the patients' Sex values are those of the list.
TEST_F(DemoInstallation, RecordsAgreeWithTheProgram)
{
    auto cn = gDemo->connect();
    ASSERT_TRUE(cn->isOpen()) << cn->lastError().toStdString();
    for (const QString table : {"DocumentContacts", "DocLockAudit"}) {
        SCOPED_TRACE(table.toStdString());
        const qlonglong rows = cn->scalar("SELECT COUNT(*) FROM [" + table + "]").toLongLong();
        const qlonglong top = cn->scalar("SELECT COALESCE(MAX([ID]),0) FROM [" + table + "]").toLongLong();
        const qlonglong counter =
            cn->scalar("SELECT COALESCE(MAX([nextid]),0) FROM [nextid] WHERE [tablename]=?", {table}).toLongLong();
        EXPECT_LE(top, counter) << rows << " rows";
    }
    EXPECT_GT(cn->scalar("SELECT COUNT(*) FROM [DocumentContacts]").toLongLong(), 20);

    QStringList installed;
    for (const QString& name : column(*cn, "SELECT [LibraryName] FROM [Lib] WHERE [libtype]='template'"))
        installed << specialtyFromLibraryName(name);
    ASSERT_EQ(installed.join('|').toStdString(), "FamilyPractice");
    EXPECT_EQ(column(*cn, "SELECT DISTINCT [specialty] FROM [Documents]").join('|').toStdString(), "FamilyPractice");
    EXPECT_GT(cn->scalar("SELECT COUNT(*) FROM [Documents]").toLongLong(), 80);

    const QStringList sexes =
        listChoicesOf(cn->scalar("SELECT [displayType] FROM [DBFields] WHERE [fieldName]='Sex'").toString());
    ASSERT_EQ(sexes.join('/').toStdString(), "Male/Female");
    const QStringList given = column(*cn, "SELECT [Sex] FROM [Patients] WHERE [Sex] IS NOT NULL");
    EXPECT_EQ(given.size(), 31);
    QStringList outside;
    for (const QString& sex : given)
        if (!sexes.contains(sex))
            outside << sex;
    EXPECT_TRUE(outside.isEmpty()) << outside.join(' ').toStdString();
    // Each demo patient has the sex of the first name.
    const QStringList women = {"Ann", "Clara", "Ella", "Gina", "Ivy", "Kara", "Mia", "Priya", "Ruth", "Rosa",
                               "Tara", "Uma", "Xia", "Yara", "Maya"};
    const QStringList men = {"Ben", "Dev", "Finn", "Hank", "Jon", "Luis", "Nam", "Sean", "John", "Sam",
                             "Vic", "Will", "Zed", "Hugo"};
    platform::db::Recordset people;
    QString why;
    ASSERT_TRUE(people.open(*cn, "SELECT [firstName],[Sex] FROM [Patients] WHERE [PatientID] LIKE 'D0%'", {},
                            platform::db::Recordset::Static, &why))
        << why.toStdString();
    int demoPatients = 0;
    for (; !people.eof(); people.moveNext(), ++demoPatients) {
        const QString name = people.value(0).toString();
        ASSERT_TRUE(women.contains(name) || men.contains(name)) << name.toStdString();
        EXPECT_EQ(people.value(1).toString(), women.contains(name) ? "Female" : "Male") << name.toStdString();
    }
    EXPECT_EQ(demoPatients, 30);
    // Every attachment has its file in the attachments folder, a subject folder
    // and a category, as the attachment manager files one.
    const QString attachments =
        QSettings(gDemo->machineSettings(), QSettings::IniFormat).value("Scrivana/AttachmentsDirectory").toString();
    platform::db::Recordset filed;
    ASSERT_TRUE(filed.open(*cn, "SELECT [FileName],[AttachmentType],[Category],[Description] FROM [Attachment]",
                           {}, platform::db::Recordset::Static, &why))
        << why.toStdString();
    int files = 0;
    for (; !filed.eof(); filed.moveNext(), ++files) {
        const QString file = filed.value(0).toString();
        SCOPED_TRACE(file.toStdString());
        EXPECT_FALSE(file.isEmpty());
        EXPECT_FALSE(file.contains('/'));
        EXPECT_FALSE(QImage(QDir(attachments).filePath(file)).isNull());
        EXPECT_EQ(filed.value(1).toString(), "Lab Report");
        EXPECT_EQ(filed.value(2).toString(), "2");  // "Image"
        EXPECT_EQ(filed.value(3).toString(), "Lab results");
    }
    EXPECT_EQ(files, 2);
    // A patient deleted as Delete Patient deletes: the documents with the row.
    EXPECT_EQ(cn->scalar("SELECT COUNT(*) FROM [Documents] d JOIN [Patients] p ON p.[PatientID]=d.[PatientID] "
                         "WHERE p.[Deleted]='1' AND (d.[deleted] IS NULL OR d.[deleted]<>'1')")
                  .toLongLong(),
              0);
}

// ---- the first session through the real program ----

QAction* menuAction(frmEditor* w, const QString& menuId, const QString& caption)
{
    QMenu* menu = w->toolMenu(menuId);
    if (!menu)
        return nullptr;
    for (QAction* a : menu->actions())
        if (a->text().remove('&') == caption)
            return a;
    return nullptr;
}

// Chooses a menu entry as a user does; a fault when it is missing or off.
void choose(frmEditor* w, const QString& menuId, const QString& caption)
{
    QAction* a = menuAction(w, menuId, caption);
    ASSERT_TRUE(a) << caption.toStdString();
    ASSERT_TRUE(a->isEnabled()) << caption.toStdString() << " is off";
    a->trigger();
    settleEvents();
}

void clickNode(PatientsTab* tab, const QString& key, bool twice)
{
    PatientsTreeModel::Node* n = tab->nodeByKey(key);
    ASSERT_TRUE(n) << key.toStdString();
    const QModelIndex at = tab->model()->indexOf(n);
    tab->treeViewP->scrollTo(at);
    const QPoint p = tab->treeViewP->visualRect(at).center();
    QTest::mouseClick(tab->treeViewP->viewport(), Qt::LeftButton, {}, p);
    settleEvents();
    if (twice) {
        QTest::mouseDClick(tab->treeViewP->viewport(), Qt::LeftButton, {}, p);
        settleEvents();
    }
}

void expand(PatientsTab* tab, const QString& key)
{
    PatientsTreeModel::Node* n = tab->nodeByKey(key);
    ASSERT_TRUE(n) << key.toStdString();
    tab->treeViewP->expand(tab->model()->indexOf(n));
    settleEvents();
}

void findPatient(frmEditor* w, const QString& lastName)
{
    clickTabOf(w->tabMain, "Patients");
    PatientsTab* tab = w->patientsPage;
    tab->txtSearchVal[0]->setText(lastName);
    QTest::mouseClick(tab->cmdSearch[0], Qt::LeftButton);
    settleEvents();
}

// Lets the program run until the condition holds or it ends; whether it holds.
bool waitFor(const std::function<bool()>& condition, int ms = 60000)
{
    QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired()) {
        if (programEnding())
            return condition();
        QTest::qWait(20);
    }
    return condition();
}

// Starts the program as its main() does and logs on through the log-on form.
void startAndLogOn()
{
    stest::resetProcessValues();
    qputenv("SCRIVANA_MACHINE_SETTINGS", gDemo->machineSettings().toUtf8());
    qputenv("SCRIVANA_USER_SETTINGS", gDemo->userSettings().toUtf8());
    setupApplicationInfo();
    // Boxes are answered from the script (none: each its default) and written to the transcript.
    ui::setScriptedAnswers({});
    ui::clearTranscript();
    // The log-on form comes up offering the demo's practice and user: the
    // password typed and Log On pressed, as a user does.
    bool offered = false;
    QTimer form;
    QObject::connect(&form, &QTimer::timeout, [&] {
        if (!frmLogin::isLoaded() || !frmLogin::instance()->isVisible())
            return;
        frmLogin* f = frmLogin::instance();
        form.stop();
        offered = f->txtServerName->text() == gDemo->practice() && f->txtUsername->text() == gDemo->user;
        f->txtPassword->setText(gDemo->password);
        QTest::mouseClick(f->cmdLogin, Qt::LeftButton);
    });
    form.start(20);
    Main();
    const bool up = waitFor([] { return gMainWindow && gMainWindow->isVisible() && !frmAvelline::isLoaded(); });
    QStringList shown;
    for (QWidget* t : QApplication::topLevelWidgets())
        if (t->isVisible())
            shown << t->metaObject()->className() + QString(" ") + t->objectName() + " " + t->windowTitle();
    ASSERT_TRUE(up) << stest::transcriptText().toStdString() << "\n" << shown.join("\n").toStdString();
    EXPECT_TRUE(offered);
}

// The user's library with its Commands and Macros menus and quick-macro buttons.
void expectTheLibrary(frmEditor* w)
{
    EXPECT_EQ(gCurrentUser->Specialty().toStdString(), "FamilyPractice");
    for (const QString id : {"ID_Commands", "ID_Macros"}) {
        EXPECT_TRUE(w->tools().isEnabled(id)) << id.toStdString();
        QMenu* menu = w->toolMenu(id);
        ASSERT_TRUE(menu) << id.toStdString();
        // Its entries as opening it shows them.
        menu->popup(w->mapToGlobal(QPoint(0, 0)));
        settleEvents();
        EXPECT_FALSE(menu->actions().isEmpty()) << id.toStdString();
        menu->hide();
    }
    // Shown on the patients tab (whichever tab is up now).
    auto* frame = w->findChild<QWidget*>("fraMacros");
    ASSERT_TRUE(frame);
    EXPECT_FALSE(frame->isHidden());
    QStringList buttons;
    for (QPushButton* b : frame->findChildren<QPushButton*>(QRegularExpression("^cmdRunMacro_")))
        if (!b->isHidden())
            buttons << b->text();
    buttons.sort();
    EXPECT_EQ(buttons.join('|').toStdString(), "Cold Visit|Normal Adult Exam");
}

// Starts the program and logs on as startAndLogOn does; from then on every box
// is the real one (a test answers them with roadtest::RealBoxes).
void startWithRealBoxes()
{
    registerProgramCompanions();
    ASSERT_NO_FATAL_FAILURE(startAndLogOn());
    ui::clearScript();
}

// The program's own exit from the File menu, its boxes answered with the
// mouse (no document kept open); it must end.
void exitByTheMenu(frmEditor* w, roadtest::RealBoxes& boxes)
{
    boxes.answers = {"OK", "No"};
    ASSERT_NO_FATAL_FAILURE(choose(w, "ID_File", "Exit"));
    ASSERT_TRUE(waitFor(programEnding)) << boxes.seen.join('\n').toStdString();
}

// The key of the patient's document of this title.
QString documentKey(platform::db::Connection& cn, const QString& patientID, const QString& title)
{
    return cn.scalar("SELECT [ReferenceID] FROM [Documents] WHERE [PatientID]=? AND [TemplateName]=?",
                     {patientID, title})
        .toString();
}

TEST_F(DemoInstallation, FirstSessionToTheEndKeepsTheLibrary)
{
    std::unique_ptr<platform::db::Connection> cn = gDemo->connect();
    ASSERT_TRUE(cn->isOpen()) << cn->lastError().toStdString();
    const auto keyOf = [&](const QString& patientID, const QString& title) {
        return documentKey(*cn, patientID, title);
    };
    const auto textOf = [&](const QString& key) {
        return cn->scalar("SELECT [DocText] FROM [Documents] WHERE [ReferenceID]=?", {key}).toString();
    };
    const auto contactNode = [&](const QString& patientID, const QString& key) {
        return "referral-" + patientID + "-" +
               cn->scalar("SELECT [referralID] FROM [DocumentContacts] WHERE [documentID]=? AND [Main_Recip]<>0",
                          {key})
                   .toString();
    };

    registerProgramCompanions();
    ASSERT_NO_FATAL_FAILURE(startAndLogOn());
    frmEditor* w = gMainWindow.data();
    expectTheLibrary(w);

    // Each kind of document: found in the tree, opened, changed and saved.
    struct Opened {
        const char* what;
        QString patient;
        QString key;
        QString under;  // a node to expand first (a letter's contact), else the patient
    };
    const QString exam = keyOf("DEMO-1", "Office Visit");
    const QString letter = keyOf("DEMO-1", "Letter to Dr. Carter");
    const QString prescription = keyOf("DEMO-1", "Prescription");
    const QString referral = keyOf("D0002", "Referral Letter");
    const Opened documents[] = {
        {"exam", "Sample", exam, QString()},
        {"letter", "Sample", letter, contactNode("DEMO-1", letter)},
        {"prescription", "Sample", prescription, QString()},
        {"a demo patient's referral letter", "Baker", referral, contactNode("D0002", referral)},
    };
    for (const Opened& d : documents) {
        SCOPED_TRACE(d.what);
        ASSERT_FALSE(d.key.isEmpty());
        const QString patientID = cn->scalar("SELECT [PatientID] FROM [Documents] WHERE [ReferenceID]=?", {d.key}).toString();
        ASSERT_NO_FATAL_FAILURE(findPatient(w, d.patient));
        ASSERT_NO_FATAL_FAILURE(expand(w->patientsPage, "PatientID:" + patientID));
        if (!d.under.isEmpty())
            ASSERT_NO_FATAL_FAILURE(expand(w->patientsPage, d.under));
        // The document open before is saved: it is not finalized on the way.
        ui::clearTranscript();
        ui::setScriptedAnswers({"No"});
        ASSERT_NO_FATAL_FAILURE(clickNode(w->patientsPage, d.key, true));
        ASSERT_TRUE(w->currentDocument()) << stest::transcriptText().toStdString();
        ASSERT_EQ(w->currentDocument()->FileName().toStdString(), d.key.toStdString());
        QPlainTextEdit* editor = w->composePage->txtEditor;
        ASSERT_TRUE(editor->isVisible());
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        const QString typed = QString(" Reviewed in the demo (%1).").arg(d.what);
        QTest::keyClicks(editor, typed);
        ui::clearTranscript();
        ASSERT_NO_FATAL_FAILURE(choose(w, "ID_File", "Save"));
        ASSERT_EQ(stest::transcriptText().toStdString(), "");
        EXPECT_TRUE(textOf(d.key).contains(typed)) << textOf(d.key).toStdString();
        EXPECT_EQ(gCurrentUser->Specialty().toStdString(), "FamilyPractice");
    }

    // A new document from the library for the demo patient, saved and previewed.
    ui::setScriptedAnswers({"No"});
    ASSERT_NO_FATAL_FAILURE(choose(w, "ID_File", "Close Document"));
    ASSERT_FALSE(w->currentDocument());
    ASSERT_NO_FATAL_FAILURE(findPatient(w, "Sample"));
    ASSERT_NO_FATAL_FAILURE(clickNode(w->patientsPage, "PatientID:DEMO-1", false));
    const qlonglong before = cn->scalar("SELECT COUNT(*) FROM [Documents] WHERE [PatientID]='DEMO-1'").toLongLong();
    ui::clearTranscript();
    ui::setScriptedAnswers({"Select Template", "Office Visits|Problem Visits|Follow-up Visit"});
    QTest::mouseClick(w->patientsPage->cmdNewExam, Qt::LeftButton);
    settleEvents();
    ASSERT_TRUE(w->currentDocument()) << stest::transcriptText().toStdString();
    CLoadedDoc* fresh = w->currentDocument();
    EXPECT_EQ(fresh->PatientID.toStdString(), "DEMO-1");
    QPlainTextEdit* editor = w->composePage->txtEditor;
    editor->setFocus();
    QTest::keyClicks(editor, "Knee pain much improved.");
    ui::clearTranscript();
    ASSERT_NO_FATAL_FAILURE(choose(w, "ID_File", "Save"));
    ASSERT_EQ(stest::transcriptText().toStdString(), "");
    EXPECT_EQ(cn->scalar("SELECT COUNT(*) FROM [Documents] WHERE [PatientID]='DEMO-1'").toLongLong(), before + 1);
    EXPECT_TRUE(textOf(fresh->FileName()).contains("Knee pain much improved."));
    EXPECT_EQ(cn->scalar("SELECT [specialty] FROM [Documents] WHERE [ReferenceID]=?", {fresh->FileName()})
                  .toString()
                  .toStdString(),
              "FamilyPractice");
    ASSERT_NO_FATAL_FAILURE(clickTabOf(w->tabMain, "Preview"));
    EXPECT_GT(w->VS1()->pageCount(), 0);
    EXPECT_TRUE(w->VS1()->page(1).texts().join(' ').contains("Knee pain much improved."));
    expectTheLibrary(w);

    // The end of the session: the program's own exit, which stores the user.
    ui::clearTranscript();
    ui::setScriptedAnswers({"OK", "No"});
    ASSERT_NO_FATAL_FAILURE(choose(w, "ID_File", "Exit"));
    ASSERT_TRUE(waitFor(programEnding)) << stest::transcriptText().toStdString();
    EXPECT_EQ(programExitCode(), 0);
    EXPECT_EQ(cn->scalar("SELECT [Value] FROM [UserDB] WHERE [Key]=?", {gDemo->user + "_SPECIALTY"})
                  .toString()
                  .toStdString(),
              "FamilyPractice");
    // What main() does once the program has ended.
    releaseProcessValues();
    releaseSingleInstance();

    // The next log-on finds the library, its menus and its buttons.
    ASSERT_NO_FATAL_FAILURE(startAndLogOn());
    expectTheLibrary(gMainWindow.data());
}

// A final document as a new user meets one in the demo: opened from the
// patients tree (a double click and its menu's Preview Document) and by the
// spoken Open Document, each twice, it shows its stored text on the preview
// tab, offers no compose tab, keys reaching the compose window change nothing,
// and the Print button prints the stored text.
TEST_F(DemoInstallation, AFinalDocumentShowsAndPrintsItsStoredText)
{
    const QString cups = qEnvironmentVariable("SCRIVANA_CUPS_DIR");
    if (cups.isEmpty())
        GTEST_SKIP() << "no private CUPS scheduler (run through test.sh)";
    qputenv("CUPS_SERVER", (cups + "/cups.sock").toLocal8Bit());
    // A queue of this test alone, writing its own file.
    const QString queue = QStringLiteral("scrivfinal%1").arg(QCoreApplication::applicationPid());
    const QString out = cups + "/out/" + queue + ".pdf";
    QFile::remove(out);
    ASSERT_EQ(QProcess::execute("lpadmin", {"-h", cups + "/cups.sock", "-p", queue, "-E", "-v", "file://" + out, "-P",
                                            cups + "/conf/scrivtest.ppd"}),
              0);
    struct Removal {
        QString sock, queue;
        ~Removal() { QProcess::execute("lpadmin", {"-h", sock, "-x", queue}); }
    } removal{cups + "/cups.sock", queue};

    std::unique_ptr<platform::db::Connection> cn = gDemo->connect();
    ASSERT_TRUE(cn->isOpen()) << cn->lastError().toStdString();
    // The demo's own final document: the office visit of its second patient.
    const QString patientID = "D0002";
    const QString lastName =
        cn->scalar("SELECT [lastName] FROM [Patients] WHERE [PatientID]=?", {patientID}).toString();
    const QString key = cn->scalar("SELECT [ReferenceID] FROM [Documents] WHERE [PatientID]=? AND "
                                   "[TemplateName]='Office Visit'",
                                   {patientID})
                            .toString();
    ASSERT_FALSE(key.isEmpty());
    ASSERT_NE(cn->scalar("SELECT [finalized] FROM [printinfo] WHERE [referenceID]=?", {key}).toInt(), 0);
    const QString stored = cn->scalar("SELECT [DocText] FROM [Documents] WHERE [ReferenceID]=?", {key}).toString();
    // A word of the body to find on the page and on paper: the longest of the
    // plain lines (no heading, field, table or page break).
    QString word;
    for (const QString& line : stored.split('\n')) {
        if (line.contains(QChar(0x00A7)) || line.contains(QChar(0x00B4)) || line.contains('{') ||
            line.contains('|') || line.contains('<'))
            continue;
        for (const QString& part : line.split(QRegularExpression("[^A-Za-z]+"), Qt::SkipEmptyParts))
            if (part.size() > word.size())
                word = part;
    }
    ASSERT_GE(word.size(), 6) << stored.toStdString();

    registerProgramCompanions();
    ASSERT_NO_FATAL_FAILURE(startAndLogOn());
    frmEditor* w = gMainWindow.data();
    PatientsTab* tab = w->patientsPage;
    const auto previewText = [w] {
        QStringList t;
        for (int i = 1; i <= w->VS1()->pageCount(); ++i)
            t << w->VS1()->page(i).texts();
        return t.join(' ');
    };
    const auto treeMenu = [&](const QString& caption) {
        PatientsTreeModel::Node* n = tab->nodeByKey(key);
        ASSERT_TRUE(n);
        const QPoint at = tab->treeViewP->visualRect(tab->model()->indexOf(n)).center();
        EXPECT_TRUE(treemenuroad::chooseFromNodeMenu(tab, at, caption)) << caption.toStdString();
    };
    const struct {
        const char* name;
        std::function<void()> open;
    } roads[] = {
        {"double click", [&] { clickNode(tab, key, true); }},
        {"the tree's Preview Document", [&] { treeMenu("Preview Document"); }},
        {"spoken Open Document",
         [&] {
             clickNode(tab, key, false);
             ASSERT_TRUE(CommandRegistry::instance().run("ID_OPEN_EXAM"));
             settleEvents();
         }},
    };
    for (int round = 0; round < 2; ++round)
        for (const auto& road : roads) {
            SCOPED_TRACE(std::string(road.name) + (round ? ", again" : ""));
            ASSERT_NO_FATAL_FAILURE(findPatient(w, lastName));
            ASSERT_NO_FATAL_FAILURE(expand(tab, "PatientID:" + patientID));
            ui::clearTranscript();
            ASSERT_NO_FATAL_FAILURE(road.open());
            ASSERT_TRUE(w->currentDocument()) << stest::transcriptText().toStdString();
            EXPECT_EQ(w->currentDocument()->FileName().toStdString(), key.toStdString());
            EXPECT_EQ(w->selectedTabKey().toStdString(), "tabPreview");
            EXPECT_FALSE(w->tabMain->isTabVisible(1)) << "the compose tab is offered";
            EXPECT_TRUE(previewText().contains(word)) << word.toStdString();
            QPlainTextEdit* editor = w->composePage->txtEditor;
            editor->setFocus();
            QTest::keyClicks(editor, "Zzyzx");
            settleEvents();
            EXPECT_EQ(w->currentDocument()->DocText(), stored);
            EXPECT_FALSE(w->tools().isEnabled("ID_Save"));
            // Seen again on its tab, then printed by the preview's own button.
            ASSERT_NO_FATAL_FAILURE(clickTabOf(w->tabMain, "Info"));
            ASSERT_NO_FATAL_FAILURE(clickTabOf(w->tabMain, "Preview"));
            EXPECT_TRUE(previewText().contains(word)) << word.toStdString();
            EXPECT_FALSE(previewText().contains("Zzyzx"));
            QFile::remove(out);
            ui::setScriptedAnswers({QString("printer=%1;copies=1").arg(queue), "OK"});
            QTest::mouseClick(w->previewPage->cmdPrintThisFile, Qt::LeftButton);
            settleEvents();
            ui::setScriptedAnswers({});
            QString printed;
            ASSERT_TRUE(waitFor(
                [&] {
                    if (!QFile::exists(out))
                        return false;
                    QProcess p;
                    p.start("pdftotext", {out, "-"});
                    p.waitForFinished(30000);
                    printed = QString::fromUtf8(p.readAllStandardOutput());
                    return printed.contains(word);
                },
                60000))
                << stest::transcriptText().toStdString() << printed.toStdString();
            EXPECT_FALSE(printed.contains("Zzyzx"));
            EXPECT_EQ(cn->scalar("SELECT [DocText] FROM [Documents] WHERE [ReferenceID]=?", {key}).toString(), stored);
            // Closed without a question.
            ui::clearTranscript();
            ASSERT_NO_FATAL_FAILURE(choose(w, "ID_File", "Close Document"));
            EXPECT_FALSE(w->currentDocument());
            EXPECT_EQ(stest::transcriptText().toStdString(), "");
        }
}

// Tried as a new user would, with nothing answered by script: three new
// documents in one session through the real windows and the real menus chosen
// with the keys. A report from the Report button, saved and closed; a letter
// to the file from the tree's menu, its recipients window cancelled once,
// then made, previewed and closed unsaved; a letter to a contact from the
// Letter button, saved and closed. The program runs on after each and ends by
// its own Exit.
TEST_F(DemoInstallation, ThreeNewDocumentsInOneSessionThroughTheRealWindows)
{
    std::unique_ptr<platform::db::Connection> cn = gDemo->connect();
    ASSERT_TRUE(cn->isOpen()) << cn->lastError().toStdString();
    const auto documentsOf = [&](const QString& patientID) {
        return cn->scalar("SELECT COUNT(*) FROM [Documents] WHERE [PatientID]=?", {patientID}).toLongLong();
    };
    ASSERT_NO_FATAL_FAILURE(startWithRealBoxes());
    frmEditor* w = gMainWindow.data();
    // Every box that comes up is answered with the mouse: by the captions
    // given for a step, else by its default button.
    roadtest::RealBoxes boxes;
    PatientsTab* tab = w->patientsPage;
    const auto running = [&] {
        EXPECT_FALSE(programEnding());
        EXPECT_TRUE(gMainWindow && gMainWindow->isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(menukeys::openMenu(), nullptr);
        EXPECT_FALSE(gFrmDocTypes);
    };
    // A new document through the recipients window, left the way asked.
    const auto throughRecipients = [&](const std::function<void()>& open, roadtest::Way way,
                                       const QStringList& templatePath) {
        ASSERT_TRUE(roadtest::withRecipientsWindow(open, [&](frmDocTypes* d) { roadtest::leave(d, way, templatePath); }));
    };
    const auto saveAndClose = [&](bool save, const QString& typed) {
        ASSERT_TRUE(w->currentDocument());
        QPlainTextEdit* editor = w->composePage->txtEditor;
        ASSERT_TRUE(editor->isVisible());
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, typed);
        if (save)
            ASSERT_NO_FATAL_FAILURE(choose(w, "ID_File", "Save"));
        // Not finalized; an unsaved one not kept.
        boxes.answers = {"No", "No"};
        ASSERT_NO_FATAL_FAILURE(choose(w, "ID_File", "Close Document"));
        boxes.answers.clear();
        EXPECT_FALSE(w->currentDocument()) << boxes.seen.join('\n').toStdString();
    };
    const auto textSaved = [&](const QString& patientID, const QString& typed) {
        return cn->scalar("SELECT COUNT(*) FROM [Documents] WHERE [PatientID]=? AND [DocText] LIKE ?",
                          {patientID, "%" + typed + "%"})
            .toLongLong();
    };

    // The report.
    ASSERT_NO_FATAL_FAILURE(findPatient(w, "Sample"));
    ASSERT_NO_FATAL_FAILURE(clickNode(tab, "PatientID:DEMO-1", false));
    qlonglong before = documentsOf("DEMO-1");
    ASSERT_NO_FATAL_FAILURE(throughRecipients([&] { QTest::mouseClick(tab->cmdNewExam, Qt::LeftButton); },
                                              roadtest::Way::SelectTemplate,
                                              {"Office Visits", "Problem Visits", "Follow-up Visit"}));
    ASSERT_TRUE(w->currentDocument());
    EXPECT_EQ(w->currentDocument()->DocType, 1);
    ASSERT_NO_FATAL_FAILURE(saveAndClose(true, "First of three: the report."));
    EXPECT_EQ(documentsOf("DEMO-1"), before + 1);
    EXPECT_EQ(textSaved("DEMO-1", "First of three: the report."), 1);
    running();

    // The letter to the file from the tree's menu: cancelled once, then made and left unsaved.
    ASSERT_NO_FATAL_FAILURE(clickTabOf(w->tabMain, "Patients"));
    ASSERT_NO_FATAL_FAILURE(clickNode(tab, "PatientID:DEMO-1", false));
    const auto fromTheTreesMenu = [&] {
        QTimer::singleShot(0, [] { EXPECT_TRUE(menukeys::chooseByKeys({"New Correspondence to File"})); });
        PatientsTreeModel::Node* n = tab->nodeByKey("PatientID:DEMO-1");
        ASSERT_TRUE(n);
        const QPoint p = tab->treeViewP->visualRect(tab->model()->indexOf(n)).center();
        QTest::mouseClick(tab->treeViewP->viewport(), Qt::RightButton, {}, p);
    };
    before = documentsOf("DEMO-1");
    ASSERT_NO_FATAL_FAILURE(throughRecipients(fromTheTreesMenu, roadtest::Way::Cancel, {}));
    EXPECT_FALSE(w->currentDocument());
    running();
    ASSERT_NO_FATAL_FAILURE(throughRecipients(fromTheTreesMenu, roadtest::Way::SelectTemplate,
                                              {"Letters", "Patient Letters", "Normal Results Letter"}));
    ASSERT_TRUE(w->currentDocument());
    EXPECT_EQ(w->currentDocument()->DocType, 2);
    for (int look = 0; look < 2; ++look) {
        ASSERT_NO_FATAL_FAILURE(clickTabOf(w->tabMain, "Preview"));
        EXPECT_GT(w->VS1()->pageCount(), 0);
        ASSERT_NO_FATAL_FAILURE(clickTabOf(w->tabMain, "Compose"));
    }
    ASSERT_NO_FATAL_FAILURE(saveAndClose(false, "Second of three: never kept."));
    EXPECT_EQ(textSaved("DEMO-1", "Second of three: never kept."), 0);
    running();

    // The letter to one of the patient's contacts, from the Letter button.
    ASSERT_NO_FATAL_FAILURE(clickTabOf(w->tabMain, "Patients"));
    ASSERT_NO_FATAL_FAILURE(expand(tab, "PatientID:DEMO-1"));
    const QString contact =
        cn->scalar("SELECT MIN([number]) FROM [ReferralKey] WHERE [patientID]='DEMO-1'").toString();
    ASSERT_FALSE(contact.isEmpty());
    ASSERT_NO_FATAL_FAILURE(clickNode(tab, "referral-DEMO-1-" + contact, false));
    before = documentsOf("DEMO-1");
    ASSERT_NO_FATAL_FAILURE(throughRecipients([&] { QTest::mouseClick(tab->cmdLetter, Qt::LeftButton); },
                                              roadtest::Way::SelectTemplate,
                                              {"Letters", "Referrals", "Referral Reply"}));
    ASSERT_TRUE(w->currentDocument());
    ASSERT_NO_FATAL_FAILURE(saveAndClose(true, "Third of three: to the contact."));
    EXPECT_EQ(documentsOf("DEMO-1"), before + 1);
    EXPECT_EQ(textSaved("DEMO-1", "Third of three: to the contact."), 1);
    const QString letter = cn->scalar("SELECT [ReferenceID] FROM [Documents] WHERE [PatientID]='DEMO-1' AND "
                                      "[DocText] LIKE '%Third of three%'")
                               .toString();
    EXPECT_EQ(cn->scalar("SELECT [referralID] FROM [DocumentContacts] WHERE [documentID]=? AND [Main_Recip]<>0",
                         {letter})
                  .toString(),
              contact);
    running();

    ASSERT_NO_FATAL_FAILURE(exitByTheMenu(w, boxes));
    EXPECT_EQ(programExitCode(), 0);
}

// The referral letter of a demo patient: its key and the contact node it hangs under.
struct FiledLetter {
    QString key;
    QString contactNode;
};
FiledLetter referralLetterOf(platform::db::Connection& cn, const QString& patientID)
{
    const QString key = documentKey(cn, patientID, "Referral Letter");
    const QString contact =
        cn.scalar("SELECT [referralID] FROM [DocumentContacts] WHERE [documentID]=? AND [Main_Recip]<>0", {key})
            .toString();
    return {key, "referral-" + patientID + "-" + contact};
}

// The documents stored under a key's clones ("<key>-C1", ...).
qlonglong clonesOf(platform::db::Connection& cn, const QString& key)
{
    return cn.scalar("SELECT COUNT(*) FROM [Documents] WHERE [ReferenceID] LIKE ?", {key + "-C%"}).toLongLong();
}

// The node's own menu chosen as a user does: a right click on the node, a
// click on the entry.
void chooseOnNode(PatientsTab* tab, const QString& key, const QString& caption)
{
    PatientsTreeModel::Node* n = tab->nodeByKey(key);
    ASSERT_TRUE(n) << key.toStdString();
    const QModelIndex at = tab->model()->indexOf(n);
    tab->treeViewP->scrollTo(at);
    EXPECT_TRUE(treemenuroad::chooseFromNodeMenu(tab, tab->treeViewP->visualRect(at).center(), caption))
        << caption.toStdString() << " is not offered";
}

// With one patient's document open in the editor and a change typed in it,
// the entries of the tree's own menu chosen on another patient's documents
// work on those documents, each twice: Delete Document (confirmed in the real
// box), Clone Document (and the spoken clone), Edit Recipients (the real
// window, saved), Rename Document (typed into the tree's own editor) and
// Preview Document. The open document stays open with its change and its row
// as stored, until Preview closes it with its questions; deleted itself, it
// is closed with them. A click on a document names it in the status bar by
// its own key.
TEST_F(DemoInstallation, TheTreesMenuWorksOnTheDocumentChosenNotOnTheOneOpen)
{
    std::unique_ptr<platform::db::Connection> cn = gDemo->connect();
    ASSERT_TRUE(cn->isOpen()) << cn->lastError().toStdString();
    const auto keyOf = [&](const QString& patientID, const QString& title) {
        return documentKey(*cn, patientID, title);
    };
    const auto stored = [&](const QString& column, const QString& key) {
        return cn->scalar("SELECT [" + column + "] FROM [Documents] WHERE [ReferenceID]=?", {key}).toString().toStdString();
    };
    const auto recipients = [&](const QString& key) {
        QStringList ids;
        platform::db::Recordset rs;
        QString error;
        EXPECT_TRUE(rs.open(*cn, "SELECT [referralID] FROM [DocumentContacts] WHERE [documentID]=? ORDER BY [referralID]",
                            {key}, platform::db::Recordset::Static, &error))
            << error.toStdString();
        for (; !rs.eof(); rs.moveNext())
            ids << rs.value(0).toString();
        return ids.join('|').toStdString();
    };
    // Abbott's documents open in the editor, one a round; Baker's worked on from the tree.
    const QString abbott[] = {keyOf("D0001", "Office Visit"), keyOf("D0001", "Prescription")};
    const QString bakerVisit = keyOf("D0002", "Office Visit");
    const QString bakerDeleted[] = {keyOf("D0002", "Patient Letter"), keyOf("D0002", "Prescription")};
    const FiledLetter bakerReferral = referralLetterOf(*cn, "D0002");
    for (const QString& key : {abbott[0], abbott[1], bakerVisit, bakerDeleted[0], bakerDeleted[1], bakerReferral.key})
        ASSERT_FALSE(key.isEmpty());
    ASSERT_NE(stored("DocText", bakerReferral.key), "");

    ASSERT_NO_FATAL_FAILURE(startWithRealBoxes());
    frmEditor* w = gMainWindow.data();
    roadtest::RealBoxes boxes;
    PatientsTab* tab = w->patientsPage;
    QPlainTextEdit* editor = w->composePage->txtEditor;
    const QString typed = " Seen again, not yet saved.";
    const auto showBoth = [&] {
        ASSERT_NO_FATAL_FAILURE(clickTabOf(w->tabMain, "Patients"));
        if (!tab->nodeByKey("PatientID:D0001") || !tab->nodeByKey("PatientID:D0002"))
            ASSERT_NO_FATAL_FAILURE(findPatient(w, "*"));
        for (const QString& node : {QString("PatientID:D0001"), QString("PatientID:D0002"), bakerReferral.contactNode})
            ASSERT_NO_FATAL_FAILURE(expand(tab, node));
    };
    // Opened by a double click (what was open before neither finalized nor
    // saved), a change typed at its end, and back to the patients.
    const auto openWithAChange = [&](const QString& key) {
        ASSERT_NO_FATAL_FAILURE(showBoth());
        boxes.answers = {"No", "No"};
        ASSERT_NO_FATAL_FAILURE(clickNode(tab, key, true));
        boxes.answers.clear();
        ASSERT_TRUE(w->currentDocument()) << boxes.seen.join('\n').toStdString();
        ASSERT_EQ(w->currentDocument()->FileName().toStdString(), key.toStdString());
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, typed);
        ASSERT_NO_FATAL_FAILURE(clickTabOf(w->tabMain, "Patients"));
        boxes.seen.clear();
    };
    // A click on the node, which names it in the status bar when it chooses
    // it, then its menu's entry (or a command spoken by its name: "ID_...").
    const auto fromTheTree = [&](const QString& key, const QString& caption) {
        const bool chosen = tab->currentNode() && tab->currentNode()->key == key;
        ASSERT_NO_FATAL_FAILURE(clickNode(tab, key, false));
        PatientsTreeModel::Node* n = tab->nodeByKey(key);
        ASSERT_TRUE(n);
        if (!chosen)
            EXPECT_EQ(w->StatusBar1[0]->text().toStdString(), ("Document " + key + " " + n->text).toStdString());
        if (caption.startsWith("ID_")) {
            ASSERT_TRUE(CommandRegistry::instance().run(caption));
            settleEvents();
        } else {
            ASSERT_NO_FATAL_FAILURE(chooseOnNode(tab, key, caption));
        }
    };

    for (int round = 0; round < 2; ++round) {
        const QString open = abbott[round];
        const std::string openTitle = stored("TemplateName", open);
        const std::string openText = stored("DocText", open);
        const std::string openRecipients = recipients(open);
        ASSERT_NO_FATAL_FAILURE(openWithAChange(open));
        // Open as it was: in the editor with its change, stored as before.
        const auto openUntouched = [&] {
            ASSERT_TRUE(w->currentDocument());
            EXPECT_EQ(w->currentDocument()->FileName().toStdString(), open.toStdString());
            EXPECT_TRUE(editor->toPlainText().endsWith(typed));
            EXPECT_EQ(w->currentDocument()->DocTitle().toStdString(), openTitle);
            EXPECT_EQ(stored("DocText", open), openText);
            EXPECT_EQ(stored("TemplateName", open), openTitle);
            EXPECT_NE(stored("deleted", open), "1");
            EXPECT_EQ(recipients(open), openRecipients);
            EXPECT_EQ(clonesOf(*cn, open), 0);
        };
        const QString title = round == 0 ? "Referral to Dr. House" : "Referral, second opinion";
        const QStringList referralBefore = QString::fromStdString(recipients(bakerReferral.key)).split('|', Qt::SkipEmptyParts);
        qlonglong visitClones = 0;
        // One more copy of Baker's visit, under Baker.
        const auto cloned = [&] {
            EXPECT_EQ(cn->scalar("SELECT COUNT(*) FROM [Documents] WHERE [ReferenceID] LIKE ? AND [PatientID]='D0002'",
                                 {bakerVisit + "-C%"})
                          .toLongLong(),
                      visitClones + 1);
        };
        struct Case {
            const char* caption;  // an entry of the node's menu, or a spoken command
            QString node;
            QStringList answers;    // the real boxes' answers, in order
            QStringList questions;  // the start of each box shown
            bool openStays;
            std::function<void(frmDocTypes*)> inWindow;  // the recipients window the entry shows
            std::function<void()> during;                // what the user does once the entry has run
            std::function<void()> check;
        };
        const Case cases[] = {
            {"Delete Document", bakerDeleted[round], {"OK"},
             {"Are you sure you wish to delete the selected document"}, true, nullptr, nullptr,
             [&] {
                 EXPECT_EQ(stored("deleted", bakerDeleted[round]), "1");
                 EXPECT_FALSE(tab->nodeByKey(bakerDeleted[round]));
             }},
            {"Clone Document", bakerVisit, {}, {}, true, nullptr, nullptr, cloned},
            {"ID_CLONE_DOCUMENT", bakerVisit, {}, {}, true, nullptr, nullptr, cloned},
            {"Edit Recipients", bakerReferral.key, {}, {}, true,
             [](frmDocTypes* d) {
                 roadtest::toggle(d, "Copy to Patient");
                 roadtest::leave(d, roadtest::Way::Save);
             },
             nullptr,
             [&] {
                 QStringList after = referralBefore;
                 if (after.contains("0"))
                     after.removeAll("0");
                 else
                     after << "0";
                 std::sort(after.begin(), after.end(),
                           [](const QString& a, const QString& b) { return a.toLongLong() < b.toLongLong(); });
                 EXPECT_EQ(recipients(bakerReferral.key), after.join('|').toStdString());
                 // The info tab's own button is still the open document's.
                 ASSERT_NO_FATAL_FAILURE(clickTabOf(w->tabMain, "Info"));
                 QString caption;
                 ASSERT_TRUE(roadtest::withRecipientsWindow(
                     [&] { QTest::mouseClick(w->infoPage->cmdDocProperties, Qt::LeftButton); },
                     [](frmDocTypes* d) { roadtest::leave(d, roadtest::Way::Cancel); }, &caption));
                 EXPECT_EQ(caption.toStdString(), ("Document Recipients  (" + open + ")").toStdString());
             }},
            {"Rename Document", bakerReferral.key, {}, {}, true, nullptr,
             [&] {
                 // The tree's own editor, on the stored title, all of it selected.
                 // The window the user works in is the active one, as on a desktop.
                 QApplication::setActiveWindow(w);
                 auto* label = qobject_cast<QLineEdit*>(QApplication::focusWidget());
                 ASSERT_TRUE(label);
                 EXPECT_EQ(label->text().toStdString(), stored("TemplateName", bakerReferral.key));
                 EXPECT_EQ(label->selectedText().toStdString(), label->text().toStdString());
                 QTest::keyClicks(label, title);
                 QTest::keyClick(label, Qt::Key_Return);
                 settleEvents();
             },
             [&] {
                 EXPECT_EQ(stored("TemplateName", bakerReferral.key), title.toStdString());
                 EXPECT_TRUE(tab->nodeByKey(bakerReferral.key)->text.startsWith(title + " ("));
             }},
            {"Preview Document", bakerVisit, {"No", "No"},
             {"Current document has not been finalized", "Would you like to save your changes"}, false, nullptr,
             nullptr,
             [&] {
                 ASSERT_TRUE(w->currentDocument());
                 EXPECT_EQ(w->currentDocument()->FileName().toStdString(), bakerVisit.toStdString());
                 EXPECT_EQ(w->selectedTabKey().toStdString(), "tabPreview");
                 EXPECT_EQ(stored("DocText", open), openText);
                 EXPECT_NE(stored("deleted", open), "1");
             }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.caption) + (round ? ", again" : ""));
            ASSERT_NO_FATAL_FAILURE(showBoth());
            visitClones = clonesOf(*cn, bakerVisit);
            boxes.seen.clear();
            boxes.answers = c.answers;
            if (c.inWindow) {
                QString caption;
                ASSERT_TRUE(roadtest::withRecipientsWindow([&] { fromTheTree(c.node, c.caption); }, c.inWindow,
                                                           &caption));
                EXPECT_EQ(caption.toStdString(), ("Document Recipients  (" + c.node + ")").toStdString());
            } else {
                ASSERT_NO_FATAL_FAILURE(fromTheTree(c.node, c.caption));
            }
            if (c.during)
                ASSERT_NO_FATAL_FAILURE(c.during());
            boxes.answers.clear();
            // The preview's notice on a machine without a printer aside.
            boxes.seen.removeIf([](const QString& box) { return box.startsWith("There are no recognized printers"); });
            ASSERT_EQ(boxes.seen.size(), c.questions.size()) << boxes.seen.join('\n').toStdString();
            for (int i = 0; i < c.questions.size(); ++i)
                EXPECT_TRUE(boxes.seen[i].startsWith(c.questions[i])) << boxes.seen[i].toStdString();
            ASSERT_NO_FATAL_FAILURE(c.check());
            if (c.openStays)
                ASSERT_NO_FATAL_FAILURE(openUntouched());
        }
        // The open document's own node: its questions first, then it is deleted and closed.
        {
            SCOPED_TRACE(std::string("Delete Document on the open one") + (round ? ", again" : ""));
            ASSERT_NO_FATAL_FAILURE(openWithAChange(open));
            ASSERT_NO_FATAL_FAILURE(showBoth());
            boxes.seen.clear();
            boxes.answers = {"OK", "No", "No"};
            ASSERT_NO_FATAL_FAILURE(fromTheTree(open, "Delete Document"));
            boxes.answers.clear();
            const QStringList asked = {"Are you sure you wish to delete the selected document",
                                       "Current document has not been finalized",
                                       "Would you like to save your changes"};
            ASSERT_EQ(boxes.seen.size(), asked.size()) << boxes.seen.join('\n').toStdString();
            for (int i = 0; i < asked.size(); ++i)
                EXPECT_TRUE(boxes.seen[i].startsWith(asked[i])) << boxes.seen[i].toStdString();
            EXPECT_FALSE(w->currentDocument());
            EXPECT_EQ(stored("deleted", open), "1");
            EXPECT_EQ(stored("DocText", open), openText);
            EXPECT_FALSE(tab->nodeByKey(open));
            EXPECT_NE(stored("deleted", bakerReferral.key), "1");
            EXPECT_NE(stored("deleted", bakerVisit), "1");
        }
    }
    // Another patient deleted from the tree while a document is open: the
    // open one stays, and can still be signed on its info tab (once signed,
    // another name typed offers the Sign button again).
    {
        SCOPED_TRACE("Delete Patient");
        const QString diaz = documentKey(*cn, "D0004", "Patient Letter");
        ASSERT_FALSE(diaz.isEmpty());
        ASSERT_NO_FATAL_FAILURE(showBoth());
        ASSERT_NO_FATAL_FAILURE(expand(tab, "PatientID:D0004"));
        ASSERT_NO_FATAL_FAILURE(openWithAChange(diaz));
        const std::string diazText = stored("DocText", diaz);
        ASSERT_NO_FATAL_FAILURE(clickNode(tab, bakerReferral.key, false));
        ASSERT_NO_FATAL_FAILURE(clickNode(tab, "PatientID:D0002", false));
        boxes.answers = {"OK"};
        ASSERT_NO_FATAL_FAILURE(chooseOnNode(tab, "PatientID:D0002", "Delete Patient"));
        boxes.answers.clear();
        ASSERT_EQ(boxes.seen.size(), 1) << boxes.seen.join('\n').toStdString();
        EXPECT_TRUE(boxes.seen[0].startsWith("Are you sure you wish to delete the selected patient"));
        EXPECT_EQ(cn->scalar("SELECT [Deleted] FROM [Patients] WHERE [PatientID]='D0002'").toString().toStdString(), "1");
        EXPECT_FALSE(tab->nodeByKey("PatientID:D0002"));
        ASSERT_TRUE(w->currentDocument());
        EXPECT_EQ(w->currentDocument()->FileName().toStdString(), diaz.toStdString());
        EXPECT_TRUE(editor->toPlainText().endsWith(typed));
        EXPECT_EQ(stored("DocText", diaz), diazText);
        ASSERT_NO_FATAL_FAILURE(clickTabOf(w->tabMain, "Info"));
        QLineEdit* physician = w->infoPage->txtPhysician;
        for (const char* name : {"Dr. Abe Abel", "Dr. Ada Abel"}) {
            physician->setFocus();
            physician->selectAll();
            QTest::keyClicks(physician, name);
            ASSERT_TRUE(w->infoPage->cmdSign->isEnabled()) << name;
            QTest::mouseClick(w->infoPage->cmdSign, Qt::LeftButton);
            EXPECT_EQ(w->currentDocument()->SigningPhysician().toStdString(), name);
            EXPECT_FALSE(w->infoPage->cmdSign->isEnabled());
        }
        // Closed unsaved, not finalized.
        ASSERT_NO_FATAL_FAILURE(clickTabOf(w->tabMain, "Compose"));
        boxes.answers = {"No", "No"};
        ASSERT_NO_FATAL_FAILURE(choose(w, "ID_File", "Close Document"));
        boxes.answers.clear();
        EXPECT_FALSE(w->currentDocument());
        EXPECT_EQ(stored("DocText", diaz), diazText);
    }
    ASSERT_NO_FATAL_FAILURE(exitByTheMenu(w, boxes));
    EXPECT_EQ(programExitCode(), 0);
}

// A new report asked for by voice while Baker's referral letter stays chosen
// in the tree, made and saved: the letter's own menu then clones the letter,
// not the report open in the editor; twice.
TEST_F(DemoInstallation, TheTreesMenuWorksOnItsNodeAfterADocumentIsMadeByVoice)
{
    std::unique_ptr<platform::db::Connection> cn = gDemo->connect();
    ASSERT_TRUE(cn->isOpen()) << cn->lastError().toStdString();
    const FiledLetter letter = referralLetterOf(*cn, "D0002");
    ASSERT_FALSE(letter.key.isEmpty());
    ASSERT_NO_FATAL_FAILURE(startWithRealBoxes());
    frmEditor* w = gMainWindow.data();
    roadtest::RealBoxes boxes;
    PatientsTab* tab = w->patientsPage;
    ASSERT_NO_FATAL_FAILURE(findPatient(w, "Baker"));
    ASSERT_NO_FATAL_FAILURE(expand(tab, "PatientID:D0002"));
    ASSERT_NO_FATAL_FAILURE(expand(tab, letter.contactNode));
    ASSERT_NO_FATAL_FAILURE(clickNode(tab, letter.key, false));
    ASSERT_EQ(w->CurrentPatientID().toStdString(), "D0002");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(roadtest::withRecipientsWindow(
            [] { ASSERT_TRUE(CommandRegistry::instance().run("ID_NEW_EXAM")); },
            [](frmDocTypes* d) {
                roadtest::leave(d, roadtest::Way::SelectTemplate, {"Office Visits", "Problem Visits", "Follow-up Visit"});
            }));
        ASSERT_TRUE(w->currentDocument()) << boxes.seen.join('\n').toStdString();
        const QString report = w->currentDocument()->FileName();
        QPlainTextEdit* editor = w->composePage->txtEditor;
        editor->setFocus();
        QTest::keyClicks(editor, "Made by voice.");
        ASSERT_NO_FATAL_FAILURE(choose(w, "ID_File", "Save"));
        ASSERT_EQ(cn->scalar("SELECT COUNT(*) FROM [Documents] WHERE [ReferenceID]=?", {report}).toLongLong(), 1);
        ASSERT_NO_FATAL_FAILURE(clickTabOf(w->tabMain, "Patients"));
        ASSERT_TRUE(tab->currentNode());
        ASSERT_EQ(tab->currentNode()->key.toStdString(), letter.key.toStdString());
        const qlonglong before = clonesOf(*cn, letter.key);
        // A right click on the letter, which is chosen already.
        ASSERT_NO_FATAL_FAILURE(chooseOnNode(tab, letter.key, "Clone Document"));
        EXPECT_EQ(clonesOf(*cn, letter.key), before + 1);
        EXPECT_EQ(clonesOf(*cn, report), 0);
        ASSERT_TRUE(w->currentDocument());
        EXPECT_EQ(w->currentDocument()->FileName().toStdString(), report.toStdString());
        EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
        // Closed from its own tab, not finalized.
        ASSERT_NO_FATAL_FAILURE(clickTabOf(w->tabMain, "Compose"));
        boxes.answers = {"No"};
        ASSERT_NO_FATAL_FAILURE(choose(w, "ID_File", "Close Document"));
        boxes.answers.clear();
        EXPECT_FALSE(w->currentDocument()) << boxes.seen.join('\n').toStdString();
        boxes.seen.clear();
        ASSERT_NO_FATAL_FAILURE(clickTabOf(w->tabMain, "Patients"));
    }
    ASSERT_NO_FATAL_FAILURE(exitByTheMenu(w, boxes));
    EXPECT_EQ(programExitCode(), 0);
}

// The demo's lab reports opened from the patient's tree as a user opens one,
// by a double click on its entry, twice: the attachment manager comes up on
// the report and shows its picture; no box says its file is missing.
TEST_F(DemoInstallation, ALabReportOpensFromThePatientsTreeWithItsPicture)
{
    std::unique_ptr<platform::db::Connection> cn = gDemo->connect();
    ASSERT_TRUE(cn->isOpen()) << cn->lastError().toStdString();
    const QString report = cn->scalar("SELECT MIN(a.[AttachmentID]) FROM [Attachment] a JOIN [Encounter] e ON "
                                      "e.[EncounterID]=a.[EncounterID] WHERE e.[PatientID]='D0001'")
                               .toString();
    ASSERT_FALSE(report.isEmpty());
    ASSERT_NO_FATAL_FAILURE(startWithRealBoxes());
    frmEditor* w = gMainWindow.data();
    roadtest::RealBoxes boxes;
    PatientsTab* tab = w->patientsPage;
    ASSERT_NO_FATAL_FAILURE(findPatient(w, "Abbott"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(clickTabOf(w->tabMain, "Patients"));
        ASSERT_NO_FATAL_FAILURE(expand(tab, "PatientID:D0001"));
        ASSERT_NO_FATAL_FAILURE(clickNode(tab, "Attachment:" + report, true));
        ASSERT_TRUE(waitFor([] { return vault::frmMain::existing() && vault::frmMain::existing()->isVisible(); },
                            10000))
            << boxes.seen.join('\n').toStdString();
        vault::frmMain* m = vault::frmMain::existing();
        settleEvents();
        EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
        EXPECT_TRUE(m->imgAttThumbnail->isVisible());
        EXPECT_TRUE(m->imgAttThumbnail->hasImage());
        EXPECT_EQ(m->txtDescription->toPlainText(), "Lab results");
        m->unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settleEvents();
        boxes.seen.clear();
    }
    ASSERT_NO_FATAL_FAILURE(exitByTheMenu(w, boxes));
}

}  // namespace
