// The main window's shell: tool states over load, open, tabs, preview and
// close; the router against a recording registry; the Commands menu; the
// layout file per user; closing and finalizing; saving, opening, previewing;
// the exit; the companions through test doubles.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenu>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <QScopeGuard>
#include <QTreeWidget>

#include "ComposeTestEnv.h"
#include "EditorTestEnv.h"
#include "ModalSteps.h"
#include "RealInput.h"
#include "RecipientsWindowRoad.h"
#include "SQLData.h"
#include "ShareMount.h"
#include "editor/CommandRouter.h"
#include "editor/CompanionHost.h"
#include "editor/DocumentLifecycle.h"
#include "editor/EditorToolbar.h"
#include "editor/InfoPage.h"
#include "patients/PatientsTab.h"
#include "editor/PreviewPage.h"
#include "editor/PreviewPrint.h"
#include "editor/WindowLayout.h"
#include "modLogs.h"
#include "modPrinter.h"
#include "settings.h"
#include "startup/mainModule.h"

using etest::EditorEnv;

// The lock file QSettings makes beside a file it writes is gone again when the
// write ends: while a test watches, every file this process makes is noted
// with the mode it has on disk the moment it is made, read from its descriptor.
namespace madefiles {
std::mutex guard;
bool watching = false;
QList<QPair<QString, mode_t>> made;
}  // namespace madefiles

extern "C" int open64(const char* path, int flags, ...)
{
    using Open = int (*)(const char*, int, ...);
    static const auto real = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "open64"));
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    const int fd = real(path, flags, mode);
    if (fd >= 0 && (flags & O_CREAT)) {
        const std::lock_guard lock(madefiles::guard);
        struct stat st {};
        if (madefiles::watching && ::fstat(fd, &st) == 0)
            madefiles::made.append({QFileInfo(QFile::decodeName(path)).absoluteFilePath(), st.st_mode & 0777});
    }
    return fd;
}

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {
QString transcript() { return stest::transcriptText(); }

void typeInto(QPlainTextEdit* ed, const QString& text)
{
    QTextCursor c = ed->textCursor();
    c.movePosition(QTextCursor::End);
    c.insertText(text);
    ed->setTextCursor(c);
}

// The captions of a menu as the user finds them: opening it and every
// submenu in turn (a menu makes its entries when it opens).
QStringList shownCaptions(QMenu* m)
{
    m->popup(QPoint(10, 10));
    const QList<QAction*> entries = m->actions();
    m->hide();
    QStringList out;
    for (QAction* a : entries)
        out << (a->menu() ? shownCaptions(a->menu()) : QStringList{a->text()});
    return out;
}

// Closing, saving and printing write the database: run on SQLite (0) and PostgreSQL (1).
class EditorShellDb : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { STEST_SKIP_WITHOUT_SERVER(GetParam()); }
};

TEST(EditorShell, ToolStatesFollowLoadOpenTabsPreviewAndClose)
{
    EditorEnv env;
    DTEST_REQUIRE(env);
    ASSERT_TRUE(env.demoOk);
    frmEditor* w = env.load();
    QToolBar* doc = w->toolbar()->strip("DocumentToolbar");
    struct Row {
        const char* step;
        const char* tool;
        bool enabled;
    };
    auto check = [&](const char* step, std::initializer_list<Row> rows) {
        for (const Row& r : rows)
            if (QString(r.step) == step)
                EXPECT_EQ(env.on(r.tool), r.enabled) << step << " " << r.tool;
    };
    const std::initializer_list<Row> table = {
        {"load", "ID_Save", false},          {"load", "ID_Print", false},       {"load", "ID_Undo", false},
        {"load", "ID_Insertables", false},   {"load", "ID_SaveAs...", false},   {"load", "ID_CloseDocument", false},
        {"load", "ID_FinalizeDocument", false}, {"load", "ID_Refresh", true},  {"load", "ID_Pagewright", true},
        {"load", "ID_Items", false},         {"load", "ID_InsertPicture", false},
        {"open", "ID_Print", true},          {"open", "ID_InsertPicture", true}, {"open", "ID_CloseDocument", true},
        {"open", "ID_Pagewright", false},    {"open", "ID_Refresh", false},     {"open", "ID_Items", true},
        {"open", "ID_Save", false},
        {"info", "ID_InsertPicture", false}, {"info", "ID_Items", false},       {"info", "ID_CloseDocument", true},
        {"preview", "ID_Undo", false},       {"preview", "ID_Redo", false},     {"preview", "ID_Print", true},
        {"edit", "ID_Save", true},
        {"save", "ID_Save", false},
        {"close", "ID_SaveAs...", false},    {"close", "ID_CloseDocument", false}, {"close", "ID_Print", false},
        {"close", "ID_Pagewright", true},
    };
    check("load", table);
    EXPECT_FALSE(doc->isVisible());
    EXPECT_EQ(w->tools().caption("ID_DateLabel"), "Current Date:");
    EXPECT_TRUE(w->toolbar()->visitDate()->isReadOnly());
    EXPECT_FALSE(w->tabMain->isTabVisible(1));
    EXPECT_FALSE(w->tabMain->isTabVisible(2));
    EXPECT_EQ(w->windowTitle(), "Scrivana");

    env.open(env.demo.examKey);
    EXPECT_EQ(w->selectedTabKey(), "tabCompose");
    check("open", table);
    EXPECT_TRUE(doc->isVisible());
    EXPECT_EQ(w->tools().caption("ID_DateLabel"), "Visit Date:");
    EXPECT_EQ(w->toolbar()->visitDate()->text(), "11/2/2026");
    EXPECT_TRUE(w->windowTitle().startsWith("Scrivana  -  [" + env.demo.examKey + ": "));

    env.click("ID_Info");
    EXPECT_EQ(w->selectedTabKey(), "tabInfo");
    check("info", table);
    EXPECT_EQ(w->infoPage->txtDocFileName->text(), env.demo.examKey);

    env.click("ID_Preview");
    check("preview", table);
    EXPECT_GT(w->VS1()->pageCount(), 0);

    env.click("ID_Compose");
    typeInto(w->composePage->txtEditor, " more");
    check("edit", table);
    gCurrentUser->setSaveCopyType(0);
    env.click("ID_Save");
    check("save", table);

    ui::setScriptedAnswers({"No"});  // not finalized now
    env.click("ID_CloseDocument");
    check("close", table);
    EXPECT_EQ(w->selectedTabKey(), "tabPatients");
    EXPECT_FALSE(w->tabMain->isTabVisible(1));
    EXPECT_FALSE(w->mDocumentLoaded);
    EXPECT_EQ(w->windowTitle(), "Scrivana");
}

TEST(EditorShell, PatientsTabPrintFollowsTheSelectedNode)
{
    EditorEnv env;
    DTEST_REQUIRE(env);
    ASSERT_TRUE(env.demoOk);
    frmEditor* w = env.load();
    w->patientsPage->txtSearchVal[0]->setText("*");
    w->WriteTreeview();
    PatientsTab* tab = w->patientsPage;
    ASSERT_GT(tab->model()->rootCount(), 0);
    EXPECT_FALSE(env.on("ID_Print"));
    PatientsTreeModel::Node* patient = tab->nodeByKey("PatientID:" + env.demo.patientID);
    ASSERT_TRUE(patient);
    tab->treeViewP->expand(tab->model()->indexOf(patient));
    // Documents print from the tree whether final or not; the patient node does not.
    struct Case {
        QString key;
        bool print;
    } cases[] = {{env.demo.examKey, true}, {env.demo.letterKey, true}, {env.demo.prescriptionKey, true}};
    for (const Case& c : cases) {
        PatientsTreeModel::Node* n = tab->nodeByKey(c.key);
        ASSERT_TRUE(n) << c.key.toStdString();
        tab->setCurrentNode(n);
        EXPECT_EQ(env.on("ID_Print"), c.print) << c.key.toStdString();
        EXPECT_EQ(w->CurrentDocumentID(), c.key);
        EXPECT_EQ(w->CurrentPatientID(), env.demo.patientID);
    }
    tab->setCurrentNode(patient);
    EXPECT_FALSE(env.on("ID_Print"));
}

TEST(EditorShell, RouterRunsEveryDesignedToolThroughTheRegistry)
{
    EditorEnv env;
    DTEST_REQUIRE(env);
    frmEditor* w = env.load();
    QStringList ran;
    CommandRegistry& reg = CommandRegistry::instance();
    // The window registers the procedure of every tool it routes by name.
    for (const CommandRouter::Route& r : CommandRouter::routes())
        if (r.action && r.action[0] != '@')
            EXPECT_TRUE(reg.contains(r.action)) << r.action;
    for (const CommandRouter::Route& r : CommandRouter::routes()) {
        if (r.action && r.action[0] != '@') {
            const QString name = r.action;
            reg.add(name, [&ran, name] { ran << name; });
        }
    }
    for (const CommandRouter::Route& r : CommandRouter::routes()) {
        ran.clear();
        ASSERT_TRUE(w->tools().tool(r.id)) << r.id;
        // The window's own actions (exit, log-on, the editors) are driven elsewhere.
        if (r.action && r.action[0] == '@')
            continue;
        w->ActiveToolBars1_ToolClick(r.id);
        if (r.action)
            EXPECT_EQ(ran, QStringList{r.action}) << r.id;
        else
            EXPECT_TRUE(ran.isEmpty()) << r.id;
    }
    // A name nobody registered is a programming error: logged, no box, nothing runs.
    reg.remove("ID_UNDO");
    ui::clearTranscript();
    w->ActiveToolBars1_ToolClick("ID_Undo");
    EXPECT_TRUE(ui::transcript().isEmpty()) << transcript().toStdString();
    EXPECT_TRUE(env.errLogText().contains("no procedure \"ID_UNDO\" is registered")) << env.errLogText().toStdString();
    // Unknown IDs and the Items group submenus run nothing.
    ui::clearTranscript();
    ran.clear();
    w->ActiveToolBars1_ToolClick("ID_Nothing");
    w->ActiveToolBars1_ToolClick("ID_Items_Exam");
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_TRUE(ui::transcript().isEmpty());
    // The run-time families.
    QList<QPair<long, int>> armed;
    editorShellHooks().armCommandTimer = [&armed](long id, int ms) { armed << qMakePair(id, ms); };
    QString classKey;
    editorShellHooks().vInsertClassItem = [&classKey](const QString& k) { classKey = k; };
    w->ActiveToolBars1_ToolClick("ID_Commands_17");
    w->ActiveToolBars1_ToolClick("ID_Commands_21");
    EXPECT_EQ(armed, (QList<QPair<long, int>>{{17, 15}, {21, 15}}));
    w->ActiveToolBars1_ToolClick("ID_ItemsMenu_HPI");
    EXPECT_EQ(classKey, "HPI");
    // The tab tools select their tab; a hidden tab is ignored.
    w->ActiveToolBars1_ToolClick("ID_Compose");
    EXPECT_EQ(w->selectedTabKey(), "tabPatients");
}

TEST(EditorShell, WebPagesOpenOnlyAnHttpsSiteFromTheSettings)
{
    EditorEnv env;
    DTEST_REQUIRE(env);
    frmEditor* w = env.load();
    ui::clearTranscript();
    w->ActiveToolBars1_ToolClick("ID_Web_FAQ");
    EXPECT_TRUE(transcript().contains("\"MembersWebSite\"")) << transcript().toStdString();
    ASSERT_TRUE(platform::settings::machinePut("Scrivana", "PublicWebSite", "http://example.org"));
    ui::clearTranscript();
    w->ActiveToolBars1_ToolClick("ID_Web_Ordering");
    EXPECT_TRUE(transcript().contains("\"PublicWebSite\"")) << transcript().toStdString();
}

TEST(EditorShell, CommandsMenuBuiltAddedRenamedRemoved)
{
    EditorEnv env;
    DTEST_REQUIRE(env);
    gCurrentUser->setSpecialty("Cardiology");
    const QString lib = gCurrentUser->Specialty();
    auto admin = stest::adminConnection();
    long id = 9000;
    for (const auto& [vcmd, type, sp] : std::initializer_list<std::tuple<const char*, const char*, QString>>{
             {"zeta note", "template", lib}, {"alpha note", "insert", lib}, {"system thing", "system", lib},
             {"other lib", "template", QString("OtherLib")}})
        ASSERT_TRUE(admin->execute("insert into VcCmds (referenceID, procName, VCmd, cmdType, specialty) "
                                   "values (?,?,?,?,?)",
                                   {qlonglong(++id), "", vcmd, type, sp}))
            << admin->lastError().toStdString();
    frmEditor* w = env.load();
    QMenu* m = w->toolMenu("ID_Commands");
    auto captions = [m] { return shownCaptions(m); };
    const QStringList before = captions();
    ASSERT_FALSE(before.isEmpty()) << lib.toStdString() << " "
                                   << env.cell("select count(*) from VcCmds where specialty=?", {lib}).toStdString();
    EXPECT_TRUE(before.contains("alpha note"));
    EXPECT_TRUE(before.contains("zeta note"));
    EXPECT_FALSE(before.contains("system thing"));
    EXPECT_FALSE(before.contains("other lib"));
    EXPECT_LT(before.indexOf("alpha note"), before.indexOf("zeta note"));
    w->AddMenuCommandItem("elsewhere", 77, "OtherLib");
    EXPECT_EQ(captions(), before);
    // A command added in the session takes its alphabetical place.
    w->AddMenuCommandItem("New one", 78, lib);
    QStringList added = captions();
    EXPECT_GT(added.indexOf("New one"), added.indexOf("alpha note"));
    EXPECT_LT(added.indexOf("New one"), added.indexOf("zeta note"));
    added.removeAll("New one");
    EXPECT_EQ(added, before);
    ASSERT_TRUE(w->tools().tool("ID_Commands_78"));
    w->RenameMenuCommandItem(78, "renamed");
    EXPECT_EQ(w->tools().caption("ID_Commands_78"), "renamed");
    w->RemoveMenuCommandItem("renamed");
    EXPECT_FALSE(w->tools().tool("ID_Commands_78"));
    // A rebuild over items of the same IDs.
    w->vLoadCommandsMenu();
    EXPECT_EQ(captions(), before);
    // Removing every item disables the menu.
    for (const QString& c : before)
        w->RemoveMenuCommandItem(c);
    EXPECT_FALSE(env.on("ID_Commands"));
}

TEST(EditorShell, ALongCommandsMenuShowsRangesMadeWhenItOpens)
{
    EditorEnv env;
    DTEST_REQUIRE(env);
    gCurrentUser->setSpecialty("Cardiology");
    auto admin = stest::adminConnection();
    const int count = 95;  // more than two pages
    ASSERT_GT(count, 2 * CommandRouter::kCommandsPage);
    QStringList all;
    for (int i = 1; i <= count; ++i) {
        all << QString("cmd %1").arg(i, 3, 10, QChar('0'));
        ASSERT_TRUE(admin->execute("insert into VcCmds (referenceID, procName, VCmd, cmdType, specialty) "
                                   "values (?,?,?,?,?)",
                                   {qlonglong(7000 + i), "", all.last(), i % 2 ? "template" : "insert",
                                    gCurrentUser->Specialty()}))
            << admin->lastError().toStdString();
    }
    frmEditor* w = env.load();
    QMenu* m = w->toolMenu("ID_Commands");
    ASSERT_TRUE(m);
    EXPECT_TRUE(env.on("ID_Commands"));
    // Not opened yet, an item's tool is still there for whoever looks it up;
    // its pick arms the command timer.
    QList<long> armed;
    const auto composeTimer = editorShellHooks().armCommandTimer;
    editorShellHooks().armCommandTimer = [&armed](long id, int) { armed << id; };
    QAction* fiftieth = w->tools().tool("ID_Commands_7050");
    ASSERT_TRUE(fiftieth);
    EXPECT_EQ(fiftieth->text(), "cmd 050");
    fiftieth->trigger();
    EXPECT_EQ(armed, QList<long>{7050});
    EXPECT_FALSE(w->tools().tool("ID_Commands_07050"));
    EXPECT_FALSE(w->tools().tool("ID_Commands_99999"));

    // Opened: ranges of at most a page each, the commands in order inside.
    EXPECT_EQ(shownCaptions(m), all);
    QStringList ranges;
    for (QAction* a : m->actions()) {
        ASSERT_TRUE(a->menu());
        ranges << a->text();
    }
    // 95 commands: ten ranges of ten, the last of five.
    QStringList tens;
    for (int i = 1; i <= count; i += 10)
        tens << QString("cmd %1 - cmd %2").arg(i, 3, 10, QChar('0')).arg(qMin(i + 9, count), 3, 10, QChar('0'));
    EXPECT_EQ(ranges, tens);
    EXPECT_TRUE(m->actions()[4]->menu()->actions().contains(fiftieth));

    // Added, renamed and removed while the menu was closed: the next opening
    // shows it, an added one in its alphabetical range.
    w->AddMenuCommandItem("Cmd 004a", 8001, gCurrentUser->Specialty());
    QStringList withNew = all;
    withNew.insert(4, "Cmd 004a");
    EXPECT_EQ(shownCaptions(m), withNew);
    EXPECT_EQ(m->actions().first()->text(), "cmd 001 - cmd 009");
    w->RemoveMenuCommandItem("Cmd 004a");
    w->AddMenuCommandItem("zz added", 8000, gCurrentUser->Specialty());
    EXPECT_EQ(shownCaptions(m), all + QStringList{"zz added"});
    EXPECT_EQ(m->actions().last()->text(), "cmd 091 - zz added");
    w->RenameMenuCommandItem(8000, "zz renamed");
    EXPECT_EQ(w->tools().caption("ID_Commands_8000"), "zz renamed");
    EXPECT_EQ(shownCaptions(m).last(), "zz renamed");
    // A removed item leaves the shown menu at once, and its tool goes.
    QMenu* fifth = m->actions()[4]->menu();
    EXPECT_TRUE(fifth->actions().contains(fiftieth));
    w->RemoveMenuCommandItem("cmd 050");
    EXPECT_FALSE(fifth->actions().contains(fiftieth));
    EXPECT_FALSE(w->tools().tool("ID_Commands_7050"));
    QStringList expected = all + QStringList{"zz renamed"};
    expected.removeAll("cmd 050");
    EXPECT_EQ(shownCaptions(m), expected);
    // Down to a page: the items stand in the menu itself.
    while (expected.size() > CommandRouter::kCommandsPage) {
        w->RemoveMenuCommandItem(expected.last());
        expected.removeLast();
    }
    EXPECT_EQ(shownCaptions(m), expected);
    for (QAction* a : m->actions())
        EXPECT_FALSE(a->menu()) << a->text().toStdString();
    // A rebuild reads the table again.
    w->vLoadCommandsMenu();
    EXPECT_EQ(shownCaptions(m), all);
    editorShellHooks().armCommandTimer = composeTimer;
}

TEST(EditorShell, LayoutKeptPerUserDesignedForANewOneAndACorruptFile)
{
    EditorEnv env;
    DTEST_REQUIRE(env);
    frmEditor* w = env.load();
    const QString file = w->layoutFilePath();
    ASSERT_FALSE(file.isEmpty());
    EXPECT_TRUE(file.endsWith("/MainForm" + gCurrentUser->Name() + "Layout.atb"));
    QToolBar* general = w->toolbar()->strip("General");
    general->removeAction(w->tools().tool("ID_Refresh"));
    {
        // Written private whatever the user's mask, as the other settings
        // are: the file, and every file of its name made on the way (the lock
        // file the write holds while it lasts, the file written in its place).
        const mode_t oldMask = ::umask(0022);
        const auto restoreMask = qScopeGuard([oldMask] {
            ::umask(oldMask);
            const std::lock_guard lock(madefiles::guard);
            madefiles::watching = false;
        });
        {
            const std::lock_guard lock(madefiles::guard);
            madefiles::made.clear();
            madefiles::watching = true;
        }
        w->close();  // no document: no question
    }
    ASSERT_TRUE(QFile::exists(file));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(QFile::exists(file + ".lock"));
    bool lockMade = false;
    for (const auto& [path, mode] : madefiles::made) {
        if (!path.startsWith(QFileInfo(file).absoluteFilePath()))
            continue;
        lockMade = lockMade || path == QFileInfo(file).absoluteFilePath() + ".lock";
        EXPECT_EQ(mode & 077, 0u) << path.toStdString() << " made " << std::oct << mode;
    }
    EXPECT_TRUE(lockMade);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    frmAvelline::unload();
    gMainWindowLoadCount = 0;

    w = env.load();
    EXPECT_FALSE(w->toolbar()->strip("General")->actions().contains(w->tools().tool("ID_Refresh")));
    EXPECT_TRUE(w->toolbar()->strip("General")->actions().contains(w->tools().tool("ID_Website")));
    delete w;

    // Another user has no file: the designed layout.
    EXPECT_EQ(EditorToolbar::layoutFile("someone else"),
              QDir(platform::settings::userSettingsDir()).filePath("MainFormsomeone elseLayout.atb"));
    EXPECT_TRUE(EditorToolbar::layoutFile("../x").isEmpty());
    EXPECT_TRUE(EditorToolbar::layoutFile("a/b").isEmpty());

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("\x01\x02 not a layout");
    f.close();
    w = env.load();
    EXPECT_TRUE(w->toolbar()->strip("General")->actions().contains(w->tools().tool("ID_Refresh")));
    EXPECT_TRUE(env.errLogText().contains("Error in frmEditor.InitToolbar: 321:The toolbar layout file " + file +
                                          " could not be read; the designed layout is used. on line 0"))
        << env.errLogText().toStdString();
    // The tools of no document all the same.
    for (const char* id : {"ID_Save", "ID_Print", "ID_Undo", "ID_Redo", "ID_Insertables"})
        EXPECT_FALSE(w->tools().isEnabled(id)) << id;
}

TEST_P(EditorShellDb, ClosingAsksByStateArgumentAndAnswers)
{
    struct Case {
        const char* name;
        bool change;
        bool unresolved;
        int finalize;  // -1 absent, 0 false, 1 true
        QStringList answers;
        QStringList asked;  // first words of the questions
        bool open;
        bool final;
        bool savedText;
    };
    const Case cases[] = {
        {"unchanged, ask, No", false, false, -1, {"No"}, {"Current document"}, false, false, false},
        {"unchanged, ask, Cancel", false, false, -1, {"Cancel"}, {"Current document"}, true, false, false},
        {"changed, close, Yes", true, false, 0, {"Yes"}, {"Would you like to save your"}, false, false, true},
        {"changed, close, No", true, false, 0, {"No"}, {"Would you like to save your"}, false, false, false},
        {"changed, close, Cancel", true, false, 0, {"Cancel"}, {"Would you like to save your"}, true, false, false},
        {"changed, finalize, Yes", true, false, 1, {"Yes"}, {"Are you sure"}, false, true, true},
        {"changed, finalize, No", true, false, 1, {"No"}, {"Are you sure"}, true, false, false},
        {"changed, ask, Yes Yes", true, false, -1, {"Yes", "Yes"}, {"Current document", "Are you sure"}, false, true,
         true},
        {"help then No", false, false, -1, {"Help", "No"}, {"Current document", "Current document"}, false, false,
         false},
        {"unresolved, finalize", true, true, 1, {}, {"This document cannot be finalized"}, true, false, false},
        {"unresolved, ask", true, true, -1, {"No"}, {"Would you like to save your"}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorEnv env(GetParam());
        DTEST_REQUIRE(env);
        ASSERT_TRUE(env.demoOk);
        frmEditor* w = env.load();
        env.open(env.demo.examKey);
        ASSERT_TRUE(w->mDocumentLoaded);
        const QString stored = env.cell("select DocText from Documents where ReferenceID=?", {env.demo.examKey});
        if (c.change)
            typeInto(w->composePage->txtEditor, c.unresolved ? " {left/right}" : " added");
        ui::clearTranscript();
        ui::setScriptedAnswers(c.answers);
        const bool closed = c.finalize < 0 ? w->closeDocument() : w->closeDocument(c.finalize == 1);
        const QStringList lines = ui::transcript();
        QStringList asked;
        for (const QString& l : lines)
            if (l.startsWith("MsgBox"))
                asked << l.section('\t', 2, 2);
        ASSERT_EQ(asked.size(), c.asked.size()) << transcript().toStdString();
        for (int i = 0; i < asked.size(); ++i)
            EXPECT_TRUE(asked[i].startsWith(c.asked[i])) << asked[i].toStdString();
        EXPECT_EQ(closed, !c.open);
        EXPECT_EQ(w->mDocumentLoaded, c.open);
        EXPECT_EQ(env.cell("select finalized from printinfo where referenceID=?", {env.demo.examKey}).toInt() != 0,
                  c.final);
        const QString now = env.cell("select DocText from Documents where ReferenceID=?", {env.demo.examKey});
        EXPECT_EQ(now != stored, c.savedText);
        if (c.final) {
            EXPECT_EQ(w->selectedTabKey(), "tabPatients");
        }
    }
}

// A document written from a template and one opened from the database are
// both the window's open document: undo works on them, a save writes them and
// closing asks before anything is dropped.
TEST_P(EditorShellDb, NewAndOpenedDocumentsAreOpenForUndoSaveAndClose)
{
    EditorEnv env(GetParam());
    DTEST_REQUIRE(env);
    ASSERT_TRUE(env.demoOk);
    auto admin = env.inst->connectAsAdmin();
    QString why;
    ASSERT_TRUE(ctest::installSampleLibrary(admin.get(), &why)) << why.toStdString();
    gCurrentUser->setSpecialty("FamilyPractice");
    env.addPatient("P78", "Ann", "Lee", "F");
    frmEditor* w = env.load();
    w->setCurrentPatientID("P78");
    w->ID_LOADFILE_VCMD("Follow-up Visit", "Templates", "tmplt");
    ASSERT_NE(w->currentDocument(), nullptr);
    EXPECT_TRUE(w->mDocumentLoaded) << "a new document is open";
    QPlainTextEdit* ed = w->composePage->txtEditor;
    const QString written = ed->toPlainText();
    typeInto(ed, " added");
    CommandRegistry::instance().run("ID_UNDO");
    EXPECT_EQ(ed->toPlainText(), written);
    CommandRegistry::instance().run("ID_REDO");
    EXPECT_TRUE(ed->toPlainText().endsWith(" added"));
    ui::clearTranscript();
    w->ID_SAVE_DOCUMENT();
    EXPECT_EQ(env.cell("select count(*) from Documents where PatientID=?", {"P78"}), "1") << transcript().toStdString();
    typeInto(ed, " more");
    ui::setScriptedAnswers({"Cancel"});
    EXPECT_FALSE(w->closeDocument(false)) << "closing a changed new document asks first";
    EXPECT_TRUE(transcript().contains("Would you like to save your")) << transcript().toStdString();

    // An opened document: its typing is undone as well.
    ui::setScriptedAnswers({"No"});
    ASSERT_TRUE(w->closeDocument(false));
    env.open(env.demo.examKey);
    const QString stored = ed->toPlainText();
    typeInto(ed, " typed");
    CommandRegistry::instance().run("ID_UNDO");
    EXPECT_EQ(ed->toPlainText(), stored);
}

// Esc on each closing question, in the real boxes of roads through the File
// menu, answers Cancel or No and leaves the document open, unfinalized and
// unsaved: Finalize Document's question, Exit's question and then the Close
// Document question (Yes, No, Cancel and Help), and Close Document's save
// question for a changed document. Twice.
TEST(EditorShell, EscOnAClosingQuestionKeepsTheDocumentAsItIs)
{
    EditorEnv env;
    DTEST_REQUIRE(env);
    ASSERT_TRUE(env.demoOk);
    frmEditor* w = env.load();
    env.open(env.demo.examKey);
    ASSERT_TRUE(w->mDocumentLoaded);
    QApplication::setActiveWindow(w);
    const QString stored = env.cell("select DocText from Documents where ReferenceID=?", {env.demo.examKey});
    ui::clearScript();
    const struct {
        const char* entry;
        QStringList answers;
        QStringList asked;  // what each box said, as RealBoxes writes it down
    } roads[] = {
        {"Finalize Document", {"<Esc>"}, {"Are you sure you want to finalize this document? -> Esc (No)"}},
        {"Exit",
         {"OK", "<Esc>"},
         {"Are you sure you want to exit the program? -> OK",
          "Current document has not been finalized in the system. -> Esc (Cancel)"}},
        {"Close Document", {"<Esc>"}, {"Would you like to save your changes before closing this document? -> Esc (Cancel)"}},
    };
    for (int round = 0; round < 2; ++round) {
        typeInto(w->composePage->txtEditor, " typed");
        for (const auto& r : roads) {
            SCOPED_TRACE(QString("%1, round %2").arg(r.entry).arg(round).toStdString());
            roadtest::RealBoxes boxes(r.answers);
            ASSERT_TRUE(chooseFromMenuBar(w->menuBar(), "File", r.entry));
            settleEvents();
            ASSERT_EQ(boxes.seen.size(), r.asked.size()) << boxes.seen.join("\n").toStdString();
            for (int i = 0; i < r.asked.size(); ++i) {
                const QString question = r.asked[i].section(" -> ", 0, 0);
                EXPECT_TRUE(boxes.seen[i].startsWith(question)) << boxes.seen[i].toStdString();
                EXPECT_TRUE(boxes.seen[i].endsWith(" -> " + r.asked[i].section(" -> ", 1))) << boxes.seen[i].toStdString();
            }
            EXPECT_TRUE(w->mDocumentLoaded);
            EXPECT_TRUE(w->isVisible());
            EXPECT_EQ(env.cell("select finalized from printinfo where referenceID=?", {env.demo.examKey}).toInt(), 0);
            EXPECT_TRUE(env.cell("select DocText from Documents where ReferenceID=?", {env.demo.examKey}) == stored);
        }
    }
    EXPECT_TRUE(w->composePage->txtEditor->toPlainText().endsWith(" typed typed"));
}

TEST_P(EditorShellDb, FinalizeSaveFailureKeepsTheDocumentOpenUnfinalized)
{
    EditorEnv env(GetParam());
    DTEST_REQUIRE(env);
    ASSERT_TRUE(env.demoOk);
    frmEditor* w = env.load();
    env.open(env.demo.examKey);
    typeInto(w->composePage->txtEditor, " added");
    // The database goes away: the save that finalizing needs fails.
    auto other = env.secondConnection();
    gVars->Connection()->close();
    ui::clearTranscript();
    ui::setScriptedAnswers({"Yes"});
    EXPECT_FALSE(w->closeDocument(true));
    EXPECT_TRUE(w->mDocumentLoaded);
    // One box says why: the document's own.
    EXPECT_TRUE(stest::transcriptText().contains("The document could not be saved: there is no database connection."))
        << stest::transcriptText().toStdString();
    EXPECT_FALSE(stest::transcriptText().contains("Error while saving file")) << stest::transcriptText().toStdString();
    EXPECT_EQ(other->scalar("select finalized from printinfo where referenceID=?", {env.demo.examKey}).toInt(), 0);
    EXPECT_FALSE(other->scalar("select DocText from Documents where ReferenceID=?", {env.demo.examKey})
                     .toString()
                     .contains("added"));
}

TEST(EditorShell, OpeningPlacesTheCaretNormalisesAndFinalIsViewOnly)
{
    EditorEnv env;
    DTEST_REQUIRE(env);
    env.addPatient("P77", "Ann", "Lee", "F");
    const QString sec = QString(QChar(0x00A7));
    const QString text = "Letterhead\r\n" + sec + " HPI\r\nbody " + sec + " end\tone " + sec + " end\ttwo";
    const QString key = env.saveNewDocument("P77", text);
    ASSERT_FALSE(key.isEmpty());
    frmEditor* w = env.load();
    env.open(key);
    QPlainTextEdit* ed = w->composePage->txtEditor;
    const QString shown = ed->toPlainText();
    EXPECT_TRUE(shown.contains(sec + " end:\tone")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(sec + " end\ttwo"));
    EXPECT_EQ(ed->textCursor().position(), shown.indexOf("body"));
    EXPECT_EQ(w->StatusBar1[1]->text(), key);

    // A document that cannot be loaded opens nothing.
    ui::setScriptedAnswers({"No"});
    ASSERT_TRUE(w->closeDocument(false));
    w->setCurrentDocumentID("no-such-key");
    w->ID_OPEN_EXAM();
    EXPECT_FALSE(w->mDocumentLoaded);

    // A final document: the preview tab, compose hidden and read-only.
    ASSERT_TRUE(env.cn()->execute("update printinfo set finalized=? where referenceID=?", {true, key}));
    env.open(key);
    EXPECT_TRUE(w->mDocumentLoaded);
    EXPECT_FALSE(w->tabMain->isTabVisible(1));
    EXPECT_EQ(w->selectedTabKey(), "tabPreview");
    EXPECT_TRUE(ed->isReadOnly());
    // Its visit date is shown as kept, and typing changes neither.
    QLineEdit* visitDate = w->toolbar()->visitDate();
    const QString kept = w->currentDocument()->ExamDate();
    EXPECT_EQ(visitDate->text(), kept);
    EXPECT_TRUE(visitDate->isReadOnly());
    QTest::mouseClick(visitDate, Qt::LeftButton);
    QTest::keyClick(visitDate, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(visitDate, "1/2/2030");
    EXPECT_EQ(visitDate->text(), kept);
    EXPECT_EQ(w->currentDocument()->ExamDate(), kept);
}

// A standard document is stored like every document text, with CR LF line
// ends, from the first item heading on: the letterhead before it stays out.
TEST(EditorShell, StandardDocumentKeepsTheStoredLineEnds)
{
    EditorEnv env;
    DTEST_REQUIRE(env);
    env.addPatient("P78", "Ann", "Lee", "F");
    const QString sec = QString(QChar(0x00A7));
    const QString body = sec + " HPI:   " + QChar(0x00B4) + "HPI" + QChar(0x00B4) + ".\r\nKnee pain.\r\n\r\n" + sec +
                         " Plan:   " + QChar(0x00B4) + "PL" + QChar(0x00B4) + ".\r\nRest.";
    const QString key = env.saveNewDocument("P78", "Letterhead line\r\n" + body);
    ASSERT_FALSE(key.isEmpty());
    frmEditor* w = env.load();
    env.open(key);
    ASSERT_TRUE(w->mDocumentLoaded);
    ui::setScriptedAnswers({"Knee"});
    ASSERT_TRUE(CommandRegistry::instance().run("ID_SAVE_AS_STANDARD_DOC"));
    const QString stored = env.cell("select docText from StandardDocs where docName=?", {"Knee"});
    EXPECT_EQ(stored.toStdString(), body.toStdString());
    EXPECT_EQ(stored.count('\n'), stored.count("\r\n")) << "a bare line feed";
}

TEST(EditorShell, VisitDateTakesOnlyAWholeDate)
{
    EditorEnv env;
    DTEST_REQUIRE(env);
    ASSERT_TRUE(env.demoOk);
    frmEditor* w = env.load();
    env.open(env.demo.examKey);
    QLineEdit* box = w->toolbar()->visitDate();
    for (const char* bad : {"1/2/30", "13/40/2030", "soon"}) {
        emit box->textEdited(bad);
        EXPECT_EQ(w->currentDocument()->ExamDate(), "11/2/2026") << bad;
    }
    emit box->textEdited("1/2/2030");
    EXPECT_EQ(w->currentDocument()->ExamDate(), "1/2/2030");
}

TEST_P(EditorShellDb, SavingWritesTheCopyTypeIntoThePatientsFolder)
{
    struct Case {
        int type;
        const char* ext;
    } cases[] = {{0, nullptr}, {1, ".txt"}, {2, ".doc"}, {3, ".kzv"}, {4, ".html"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EditorEnv env(GetParam());
        DTEST_REQUIRE(env);
        ASSERT_TRUE(env.demoOk);
        frmEditor* w = env.load();
        env.open(env.demo.examKey);
        gCurrentUser->setSaveCopyType(c.type);
        typeInto(w->composePage->txtEditor, " more");
        env.click("ID_Save");
        const QString folder = gSharedDir + "/patientDocs/" + env.demo.patientID;
        const QStringList files = QDir(folder).entryList({"*.txt", "*.doc", "*.kzv", "*.html"}, QDir::Files);
        if (!c.ext) {
            EXPECT_TRUE(files.isEmpty()) << files.join(' ').toStdString();
        } else {
            EXPECT_TRUE(files.contains(env.demo.examKey + c.ext)) << files.join(' ').toStdString();
        }
        EXPECT_FALSE(env.on("ID_Save"));
        EXPECT_TRUE(env.cell("select DocText from Documents where ReferenceID=?", {env.demo.examKey}).contains("more"));
    }
}

// A copy that cannot be written (a folder stands where its file goes), of
// each type: the save goes first, and one box, when the database already
// holds the text, says that the copy could not be written, why, and that the
// document is saved; the copy type is not recorded. Through the real File
// menu and boxes: Save twice, then Close Document answered Yes.
TEST_P(EditorShellDb, ACopyThatCannotBeWrittenIsSaidInOneBoxAfterTheSave)
{
    const struct {
        int type;
        const char* ext;
        const char* name;
    } cases[] = {{1, ".txt", "Text file"}, {2, ".doc", "Word Document"}, {3, ".kzv", "KZV File"}, {4, ".html", "HTML"}};
    // The workstation's printer, which laying a copy out asks for.
    ui::setScriptedPrinters({"Office Laser"});
    const auto noPrinters = qScopeGuard([] { ui::setScriptedPrinters({}); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditorEnv env(GetParam());
        DTEST_REQUIRE(env);
        ASSERT_TRUE(env.demoOk);
        frmEditor* w = env.load();
        const QString key = env.demo.examKey;
        env.open(key);
        ui::clearScript();
        gCurrentUser->setSaveCopyType(c.type);
        const QString blocked = gSharedDir + "/patientDocs/" + env.demo.patientID + "/" + key + c.ext;
        ASSERT_TRUE(QDir().mkpath(blocked));
        const QString savedAs = w->infoPage->txtDocSavedAs->text();
        const QString savedAsCode = w->currentDocument()->SavedAs;
        auto other = env.secondConnection();
        const auto stored = [&] {
            return other->scalar("select DocText from Documents where ReferenceID=?", {key}).toString();
        };
        // The real boxes as they come up: their words and the text the
        // database held then; the save question answered Yes, others OK.
        QStringList seen, storedThen;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            seen << box->text();
            storedThen << stored();
            QAbstractButton* button = box->defaultButton();
            for (QAbstractButton* b : box->buttons())
                if (b->text().remove('&') == "Yes")
                    button = b;
            QTest::mouseClick(button, Qt::LeftButton);
        });
        poll.start();
        const QString copyFailed = QString("The ") + c.name +
                                   " copy could not be written; the document is still saved to the database.\r\n\r\n";
        for (int round = 1; round <= 3; ++round) {
            SCOPED_TRACE(round);
            const QString typed = " Round " + QString::number(round) + ".";
            QApplication::setActiveWindow(w);
            w->composePage->txtEditor->setFocus();
            w->composePage->txtEditor->moveCursor(QTextCursor::End);
            QTest::keyClicks(w->composePage->txtEditor, typed);
            seen.clear();
            storedThen.clear();
            const bool closing = round == 3;
            ASSERT_TRUE(chooseFromMenuBar(w->menuBar(), "File", closing ? "Close Document" : "Save"));
            settleEvents();
            ASSERT_EQ(seen.size(), closing ? 2 : 1) << seen.join('\n').toStdString();
            if (closing)
                EXPECT_EQ(seen[0], "Would you like to save your changes before closing this document?");
            const QString box = seen.last();
            EXPECT_TRUE(box.startsWith(copyFailed)) << box.toStdString();
            EXPECT_GT(box.size(), copyFailed.size() + 3) << box.toStdString();
            EXPECT_TRUE(storedThen.last().contains(typed)) << storedThen.last().toStdString();
            EXPECT_FALSE(env.on("ID_Save"));
            EXPECT_TRUE(QFileInfo(blocked).isDir());
            EXPECT_EQ(w->mDocumentLoaded, !closing);
            if (!closing) {
                EXPECT_EQ(w->infoPage->txtDocSavedAs->text(), savedAs);
                EXPECT_EQ(w->currentDocument()->SavedAs, savedAsCode);
            }
        }
        poll.stop();
        EXPECT_TRUE(stored().contains(" Round 1. Round 2. Round 3.")) << stored().toStdString();
    }
}

TEST_P(EditorShellDb, SaveOptionsFormAsksOnEverySaveAndCancelKeepsTheChoice)
{
    EditorEnv env(GetParam());
    DTEST_REQUIRE(env);
    ASSERT_TRUE(env.demoOk);
    frmEditor* w = env.load();
    ui::setScriptedAnswers({"1+"});
    env.click("ID_SaveOptions");
    EXPECT_EQ(gCurrentUser->SaveCopyType(), 1);
    EXPECT_EQ(gCurrentUser->AlwaysPromptForSaveOptions(), "True");
    env.open(env.demo.examKey);
    typeInto(w->composePage->txtEditor, " x");
    ui::clearTranscript();
    ui::setScriptedAnswers({"Cancel"});
    env.click("ID_Save");
    EXPECT_TRUE(transcript().contains("Save Options")) << transcript().toStdString();
    EXPECT_EQ(gCurrentUser->SaveCopyType(), 1);
    EXPECT_TRUE(QFile::exists(gSharedDir + "/patientDocs/" + env.demo.patientID + "/" + env.demo.examKey + ".txt"));
}

TEST(EditorShell, OpenFileByExtension)
{
    EditorEnv env;
    DTEST_REQUIRE(env);
    ASSERT_TRUE(env.demoOk);
    frmEditor* w = env.load();
    const QString dir = gSharedDir + "/patientDocs/" + env.demo.patientID;
    QDir().mkpath(dir);
    for (const char* name : {"/a.txt", "/b.DOC"}) {
        QFile f(dir + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    ui::clearTranscript();
    ui::setScriptedAnswers({dir + "/a.txt"});
    env.click("ID_FileOpen");
    EXPECT_TRUE(transcript().contains("Open\ta.txt")) << transcript().toStdString();
    ui::clearTranscript();
    ui::setScriptedAnswers({dir + "/b.DOC"});
    env.click("ID_FileOpen");
    EXPECT_TRUE(transcript().contains("Open\tb.DOC")) << transcript().toStdString();

    // A bad ".kzv" is refused before the open document is given up.
    env.open(env.demo.examKey);
    QFile bad(dir + "/bad.kzv");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a document");
    bad.close();
    ui::clearTranscript();
    ui::setScriptedAnswers({bad.fileName()});
    env.click("ID_FileOpen");
    EXPECT_TRUE(transcript().contains("The file could not be opened")) << transcript().toStdString();
    EXPECT_TRUE(w->mDocumentLoaded);

    // A good one: the document closes (nothing changed: No to finalizing) and the file is shown.
    QString kzv = dir + "/good";
    ASSERT_TRUE(SaveAsBMP(kzv, w->currentDocument()));
    ui::setScriptedAnswers({kzv, "No"});
    env.click("ID_FileOpen");
    EXPECT_FALSE(w->mDocumentLoaded);
    EXPECT_EQ(w->selectedTabKey(), "tabPreview");
    EXPECT_FALSE(w->tabMain->isTabVisible(1));
    EXPECT_GT(w->VS1()->pageCount(), 0);
}

TEST(EditorShell, PreviewRendersOncePagesAndPrinterQuestion)
{
    EditorEnv env;
    DTEST_REQUIRE(env);
    ASSERT_TRUE(env.demoOk);
    frmEditor* w = env.load();
    env.open(env.demo.examKey);
    const int before = w->previewPrint()->renderCount();
    w->ID_PREVIEW_DOCUMENT();
    w->ID_PREVIEW_DOCUMENT();
    EXPECT_EQ(w->previewPrint()->renderCount(), before + 1);
    PreviewPage* pv = w->previewPage;
    ASSERT_EQ(w->VS1()->pageCount(), 2);
    EXPECT_EQ(pv->lblPageXofY->text(), "Page 1 of 2");
    EXPECT_FALSE(pv->cmdPreviewPage[0]->isEnabled());
    EXPECT_TRUE(pv->cmdPreviewPage[3]->isEnabled());
    pv->cmdPreviewPage[3]->click();
    EXPECT_EQ(pv->lblPageXofY->text(), "Page 2 of 2");
    EXPECT_TRUE(pv->cmdPreviewPage[1]->isEnabled());
    EXPECT_FALSE(pv->cmdPreviewPage[2]->isEnabled());
    pv->cmdPreviewPage[1]->click();
    EXPECT_EQ(w->VS1()->previewPage(), 1);

    // Another printer than the preview's: asked first; Cancel prints and records nothing.
    ui::setScriptedPrinters({"Laser 1", "Laser 2"});
    w->VS1()->setPrinterName("Laser 1");
    ui::clearTranscript();
    ui::setScriptedAnswers({"printer=Laser 2", "Cancel"});
    env.click("ID_Print");
    EXPECT_TRUE(transcript().contains("You have asked to change where this document will print.")) << transcript().toStdString();
    EXPECT_FALSE(w->infoPage->chkDocPrinted->isChecked());
    EXPECT_EQ(env.cell("select docprinted from printinfo where referenceID=?", {env.demo.examKey}).toInt(), 0);
    ui::setScriptedPrinters({});
}

TEST(EditorShell, ExitKeepsZoomTreeWidthAndAsksOnlyWithADocument)
{
    EditorEnv env;
    DTEST_REQUIRE(env);
    ASSERT_TRUE(env.demoOk);
    frmEditor* w = env.load();
    env.open(env.demo.examKey);
    // Typed into the compose page, whose widgets the compose controller
    // watches until the closed window takes them down.
    env.click("ID_Compose");
    w->composePage->txtEditor->setFocus();
    QTest::keyClicks(w->composePage->txtEditor, "Seen today. ");
    w->previewPage->Slider1->setValue(140);
    gCurrentUser->setTreeviewWidth(999);
    gCurrentUser->setMainPanelWidth(4321);
    ui::clearTranscript();
    ui::setScriptedAnswers({"Cancel"});
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->mDocumentLoaded);
    EXPECT_FALSE(w->mExiting);
    EXPECT_TRUE(transcript().contains("Are you sure you want to exit the program?"));

    ui::setScriptedAnswers({"OK", "No"});
    const QString user = gCurrentUser->Name();
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    cUser u;
    u.LoadUser(user);
    EXPECT_EQ(u.TreeviewWidth(), 2500);
    EXPECT_EQ(u.VSViewZoomFactor(), "140");
    EXPECT_EQ(u.MainPanelWidth(), 4321) << "no NIP pane: not written";
}

// Ended from outside: a bare termination signal gives up the document's lock
// and keeps the window's placement without asking; a log-out that may ask
// runs the exit's questions, and its Cancel keeps everything as it was.
TEST(EditorShell, EndedFromOutsideReleasesTheLockAndKeepsThePlacement)
{
    EditorEnv env;
    DTEST_REQUIRE(env);
    ASSERT_TRUE(env.demoOk);
    frmEditor* w = env.load();
    env.open(env.demo.examKey);
    typeInto(w->composePage->txtEditor, " changed");
    const QString key = env.demo.examKey;
    ASSERT_NE(env.cell("select Locked from Documents where ReferenceID=?", {key}).toInt(), 0) << "the change took the lock";

    // A log-out that may ask: the exit's question, and Cancel stops it.
    ui::clearTranscript();
    ui::setScriptedAnswers({"Cancel"});
    EXPECT_FALSE(w->commitSessionData(true));
    EXPECT_TRUE(transcript().contains("Are you sure you want to exit the program?")) << transcript().toStdString();
    EXPECT_TRUE(w->mDocumentLoaded);
    EXPECT_FALSE(w->mExiting);

    // A termination signal: nothing is asked, the lock goes, the placement stays.
    DeleteSetting("scrivmain.exe", "frmeditor");
    QFile::remove(EditorToolbar::layoutFile(gCurrentUser->Name()));
    ui::clearTranscript();
    installTerminationHandler();
    ::raise(SIGTERM);
    ASSERT_TRUE(QTest::qWaitFor([] { return programEnding(); }, 5000));
    resetProgramEnding();
    EXPECT_TRUE(ui::transcript().isEmpty()) << transcript().toStdString();
    EXPECT_EQ(env.cell("select Locked from Documents where ReferenceID=?", {key}).toInt(), 0);
    EXPECT_NE(GetSetting("scrivmain.exe", "frmeditor", "chld1WindowState", "<none>"), "<none>");
    EXPECT_TRUE(QFile::exists(EditorToolbar::layoutFile(gCurrentUser->Name())));
}

// The desktop session ending under the window without a chance to ask: the
// session manager's request to keep the data that allows no question, and
// the application's loop ended from outside, past the window. Each
// keeps the text typed since the last save as a signal does: a file beside
// the patient's copies holds it, the lock goes, and the next start is told
// where it is, once.
class SessionEnd : public ::testing::TestWithParam<int> {};

TEST_P(SessionEnd, ASessionsEndThatCannotAskKeepsTheTypedText)
{
    EditorEnv env;
    DTEST_REQUIRE(env);
    ASSERT_TRUE(env.demoOk);
    frmEditor* w = env.load();
    env.open(env.demo.examKey);
    const QString key = env.demo.examKey;
    typeInto(w->composePage->txtEditor, " typed before the session ended");
    ASSERT_NE(env.cell("select Locked from Documents where ReferenceID=?", {key}).toInt(), 0);
    const QString folder = gSharedDir + "/patientDocs/" + w->currentDocument()->PatientID;
    ui::clearTranscript();

    installTerminationHandler();
    if (GetParam() == 0) {
        EXPECT_TRUE(w->commitSessionData(false));
    } else {
        // Ended as a loop is ended from outside: no window is asked to close.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
    EXPECT_TRUE(transcript().isEmpty()) << transcript().toStdString();
    const QStringList kept = QDir(folder).entryList({key + "-unsaved-*.txt"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1) << kept.join(' ').toStdString();
    QFile copy(folder + "/" + kept[0]);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(copy.readAll()).contains("typed before the session ended"));
    EXPECT_EQ(env.cell("select Locked from Documents where ReferenceID=?", {key}).toInt(), 0);
    // The next start says it once.
    w->lifecycle()->vTellTextKeptAtEnd();
    w->lifecycle()->vTellTextKeptAtEnd();
    EXPECT_EQ(transcript().count("Unsaved text kept"), 1) << transcript().toStdString();
    EXPECT_TRUE(transcript().contains("the session ended")) << transcript().toStdString();
    EXPECT_TRUE(transcript().contains(folder + "/" + kept[0])) << transcript().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Roads, SessionEnd, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "NoQuestionAllowed" : "LoopEnded"; });

// The practice folder gone from under the session (its share no longer
// mounted) when the session ends without a question: the text goes to the
// user's own folder, nothing into the empty folder, and the next start says
// where and why.
TEST(SessionEndAway, WithThePracticeFolderAwayTheTextGoesToTheUsersOwnFolder)
{
    EditorEnv env;
    DTEST_REQUIRE(env);
    ASSERT_TRUE(env.demoOk);
    QTemporaryDir ws;
    const QString at = ws.path() + "/mnt/practice";
    sharemount::Share share(env.inst->root(), at);
    gSharedDir = at;
    frmEditor* w = env.load();
    const QString key = env.demo.examKey;
    env.open(key);
    typeInto(w->composePage->txtEditor, " typed before the share went");
    share.takeAway();
    ui::clearTranscript();
    EXPECT_TRUE(w->commitSessionData(false));
    w->lifecycle()->vTellTextKeptAtEnd();
    const QString told = transcript();
    const QRegularExpression kept(QRegularExpression::escape(platform::settings::userCopiesFolder() + "/" + key +
                                                             "-unsaved-") +
                                  "\\d{8}-\\d{6}-\\d+\\.txt");
    const QRegularExpressionMatch m = kept.match(told);
    ASSERT_TRUE(m.hasMatch()) << told.toStdString();
    QFile copy(m.captured(0));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(copy.readAll()).contains("typed before the share went"));
    EXPECT_TRUE(told.contains("because the practice folder " + at + " was not reachable")) << told.toStdString();
    EXPECT_EQ(share.inEmptyFolder(), QStringList());
}

namespace {
class FakeCustomizer : public CustomizerCompanion {
public:
    using CustomizerCompanion::CustomizerCompanion;
    QStringList calls;
    void setProgDir(const QString& d) override { calls << "ProgDir " + d; }
    void setSharedDir(const QString& d) override { calls << "SharedDir " + d; }
    void setUserName(const QString& n) override { calls << "UserName " + n; }
    void Show(const QString& s) override { calls << "Show " + s; }
    KZVCustEditResultType Edit(KZVObjectType, long, const QString&) override { return {}; }
    void ShutDown() override { calls << "ShutDown"; }
    void ServerOK() override { emit SystemException("Server OK"); }
};
class FakeWizard : public WizardCompanion {
public:
    using WizardCompanion::WizardCompanion;
    QString user;
    void setUserName(const QString& n) override { user = n; }
};
class FakeDelivery : public DeliveryFormCompanion {
public:
    QWidget w;
    QString patient;
    int shown = 0;
    QWidget* widget() override { return &w; }
    void setCurrentPatientID(const QString& id) override { patient = id; }
    void display() override { ++shown; }
};
}  // namespace

TEST(EditorShell, CompanionsThroughTheirFactories)
{
    EditorEnv env;
    DTEST_REQUIRE(env);
    ASSERT_TRUE(env.demoOk);
    frmEditor* w = env.load();
    // Empty factories.
    ui::clearTranscript();
    for (const char* id : {"ID_Customizer", "ID_Pagewright", "ID_DocumentDelivery", "ID_PrintSettings",
                           "ID_DocumentStyles"})
        env.click(id);
    // An empty slot is a programming error: logged, never a box for the user.
    EXPECT_TRUE(ui::transcript().isEmpty()) << transcript().toStdString();
    for (const char* slot : {"customizer", "wizard", "deliveryForm", "printCfg", "editStyles"})
        EXPECT_TRUE(env.errLogText().contains(QString("the companion ") + slot + " was not registered at start."))
            << slot;

    int customizers = 0, wizards = 0, deliveries = 0;
    QPointer<FakeCustomizer> cz;
    QPointer<FakeWizard> wz;
    std::vector<FakeDelivery*> forms;
    companionFactories().customizer = [&](QObject* p) {
        ++customizers;
        cz = new FakeCustomizer(p);
        return cz.data();
    };
    companionFactories().wizard = [&](QObject* p) {
        ++wizards;
        wz = new FakeWizard(p);
        return wz.data();
    };
    companionFactories().deliveryForm = [&]() {
        ++deliveries;
        forms.push_back(new FakeDelivery);
        return forms.back();
    };
    int cleared = 0;
    editorShellHooks().clearMenuCaches = [&cleared] { ++cleared; };
    env.click("ID_Customizer");
    env.click("ID_Customizer");
    EXPECT_EQ(customizers, 1);
    ASSERT_TRUE(cz);
    EXPECT_EQ(cz->calls.count("Show " + gCurrentUser->Specialty()), 2);
    EXPECT_EQ(cz->calls.at(0), "ProgDir " + gProgramDir);
    EXPECT_EQ(cz->calls.at(2), "UserName " + gCurrentUser->Name());
    EXPECT_EQ(cleared, 2);
    ui::clearTranscript();
    emit cz->SystemException("Server OK");
    EXPECT_TRUE(ui::transcript().isEmpty());
    emit cz->SystemException("Library locked by Dr. B");
    EXPECT_TRUE(transcript().contains("Library locked by Dr. B"));
    FakeCustomizer* old = cz.data();
    emit cz->SystemException("unload");
    EXPECT_TRUE(old->calls.contains("ShutDown"));
    EXPECT_EQ(cleared, 3);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    env.click("ID_Customizer");
    EXPECT_EQ(customizers, 2);

    env.click("ID_Pagewright");
    env.click("ID_Pagewright");
    EXPECT_EQ(wizards, 1);
    ASSERT_TRUE(wz);
    EXPECT_EQ(wz->user, gCurrentUser->Name());
    // A wizard change re-renders the previewed document.
    env.open(env.demo.examKey);
    env.click("ID_Preview");
    const int renders = w->previewPrint()->renderCount();
    emit wz->SystemException("Margins Changed");
    EXPECT_EQ(w->previewPrint()->renderCount(), renders + 1);
    emit wz->WizardUnload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ui::setScriptedAnswers({"No"});
    ASSERT_TRUE(w->closeDocument(false));
    env.click("ID_Pagewright");
    EXPECT_EQ(wizards, 2);
    // Without an open document (the wizard's only case) its style changes still
    // reach the program's styles, for the next rendering.
    ASSERT_TRUE(env.cn()->execute("UPDATE style_attr SET attr_value='23pt' WHERE attr_name='font-size'"));
    emit wz->SystemException("Letterhead Changed");
    QStringList sizes;
    for (const StyleRecord& st : gStyleGroup->styles())
        for (int i = 0; i < st.attributeNames.size(); ++i)
            if (st.attributeNames[i] == "font-size")
                sizes << st.attributeValues.value(i);
    EXPECT_FALSE(sizes.isEmpty());
    EXPECT_EQ(sizes.count("23pt"), sizes.size()) << sizes.join(",").toStdString();

    w->setCurrentPatientID(env.demo.patientID);
    env.click("ID_DocumentDelivery");
    env.click("ID_DocumentDelivery");
    EXPECT_EQ(deliveries, 1);
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0]->patient, env.demo.patientID);
    EXPECT_EQ(forms[0]->shown, 2);
    EXPECT_EQ(w->companions()->mBatchPrint(), forms[0]);
    // A closed form is handed out no more; the next command makes another.
    delete forms[0];
    EXPECT_EQ(w->companions()->mBatchPrint(), nullptr);
    env.click("ID_DocumentDelivery");
    ASSERT_EQ(forms.size(), 2u);
    EXPECT_EQ(w->companions()->mBatchPrint(), forms[1]);
    delete forms[1];
}

TEST(EditorShell, FormResizeSnapsSkipsSmallChangesAndSplitsTheStatusBar)
{
    EditorEnv env;
    DTEST_REQUIRE(env);
    frmEditor* w = env.load();
    w->setMinimumSize(0, 0);
    w->showNormal();
    w->resize(700, 500);
    QCoreApplication::processEvents();
    w->Form_Resize();
    // At least 800 by 600, frame and all.
    EXPECT_GE(w->frameGeometry().width(), 800);
    EXPECT_GE(w->frameGeometry().height(), 600);
    w->resize(1000, 700);
    QCoreApplication::processEvents();
    w->Form_Resize();
    WindowLayout* l = w->layoutController();
    const double tx = l->twipsPerPixelX();
    // The panels share the bar 60, 20 and 20 per cent, side by side.
    EXPECT_NEAR(w->StatusBar1[0]->width(), 3.0 * w->StatusBar1[1]->width(), 3.0);
    EXPECT_NEAR(w->StatusBar1[1]->width(), w->StatusBar1[2]->width(), 1.0);
    EXPECT_LE(w->StatusBar1[0]->geometry().right(), w->StatusBar1[1]->x());
    EXPECT_LE(w->StatusBar1[1]->geometry().right(), w->StatusBar1[2]->x());
    const int recorded = l->lastLayoutWidth();
    // One pixel wider is less than 31 twips: no new horizontal layout.
    w->resize(w->width() + 1, w->height());
    QCoreApplication::processEvents();
    w->Form_Resize();
    EXPECT_EQ(l->lastLayoutWidth(), recorded);
    w->resize(w->width() + 10, w->height());
    QCoreApplication::processEvents();
    w->Form_Resize();
    EXPECT_NE(l->lastLayoutWidth(), recorded);
}

namespace {
QString runTool(const QString& program, const QStringList& args, int* rc = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.waitForFinished(30000);
    if (rc)
        *rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromLocal8Bit(p.readAll());
}
}  // namespace

// Printing from the shell into a queue of the private CUPS scheduler that
// writes a PDF: the document's pages, one job per copy; only an accepted print
// is recorded, a queue that rejects the job records nothing.
TEST_P(EditorShellDb, PrintingIntoThePrintersQueueCountsPagesAndCopies)
{
    const QString cups = qEnvironmentVariable("SCRIVANA_CUPS_DIR");
    if (cups.isEmpty())
        GTEST_SKIP() << "no private CUPS scheduler (run through test.sh)";
    const QString sock = cups + "/cups.sock";
    qputenv("CUPS_SERVER", sock.toLocal8Bit());
    QTemporaryDir outDir;
    // The scheduler's filters run as another user and write the file.
    QFile::setPermissions(outDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                             QFileDevice::ReadOther | QFileDevice::WriteOther |
                                             QFileDevice::ExeOther);
    const QString queue = QString("scriv_shell_%1_%2").arg(QCoreApplication::applicationPid()).arg(GetParam());
    const QString out = outDir.path() + "/out.pdf";
    int rc = 0;
    const QString made = runTool("lpadmin", {"-h", sock, "-p", queue, "-E", "-v", "file://" + out, "-P",
                                             cups + "/conf/scrivtest.ppd"},
                                 &rc);
    ASSERT_EQ(rc, 0) << made.toStdString();
    struct Removal {
        QString sock, queue, printer = gPrinter().DeviceName;
        ~Removal()
        {
            gPrinter().DeviceName = printer;
            runTool("lpadmin", {"-h", sock, "-x", queue});
        }
    } removal{sock, queue};

    EditorEnv env(GetParam());
    DTEST_REQUIRE(env);
    ASSERT_TRUE(env.demoOk);
    frmEditor* w = env.load();
    env.open(env.demo.examKey);
    w->ID_PREVIEW_DOCUMENT();
    const int pages = w->VS1()->pageCount();
    ASSERT_GT(pages, 0);
    auto completed = [&] {
        return int(runTool("lpstat", {"-h", sock, "-W", "completed", "-o", queue}).split('\n', Qt::SkipEmptyParts).size());
    };
    const QString recorded = "select docprinted from printinfo where referenceID=?";

    struct Case {
        QString printer;
        int copies;
        bool accepted;
    } cases[] = {{"scrivreject", 1, false}, {queue, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printer.toStdString());
        gPrinter().DeviceName = c.printer;
        w->VS1()->setPrinterName(c.printer);
        ui::clearTranscript();
        ui::setScriptedAnswers({QString("printer=%1;copies=%2").arg(c.printer).arg(c.copies)});
        env.click("ID_Print");
        ui::setScriptedAnswers({});
        // Same printer as the preview's: no question about a changed printer.
        EXPECT_FALSE(transcript().contains("change where this document will print")) << transcript().toStdString();
        EXPECT_EQ(w->infoPage->chkDocPrinted->isChecked(), c.accepted);
        EXPECT_EQ(env.cell(recorded, {env.demo.examKey}).toInt() != 0, c.accepted);
        if (!c.accepted) {
            EXPECT_TRUE(env.errLogText().contains("frmEditor.ID_PRINT_DOCUMENT:")) << env.errLogText().toStdString();
            continue;
        }
        QElapsedTimer t;
        t.start();
        while (completed() < c.copies && t.elapsed() < 60000)
            QThread::msleep(100);
        EXPECT_EQ(completed(), c.copies);
        const QString info = runTool("pdfinfo", {out});
        const auto m = QRegularExpression("Pages:\\s+(\\d+)").match(info);
        ASSERT_TRUE(m.hasMatch()) << info.toStdString();
        EXPECT_EQ(m.captured(1).toInt(), pages);
    }
}

// A print that does not happen is said, and why, in a box of its own: the
// real print dialog confirmed with its Print button, the real box read and
// closed, twice in one session. The print record stays as it was.
namespace {
void expectPrintRefusedAndTold(EditorEnv& env, frmEditor* w, const QString& reason)
{
    ui::clearScript();
    ModalSteps steps;
    QString dialogClass;
    steps.then([&](QWidget* dialog) {
             dialogClass = dialog->metaObject()->className();
             EXPECT_TRUE(ModalSteps::click(dialog, "Print"));
         })
        .then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
    QTest::mouseClick(w->previewPage->cmdPrintThisFile, Qt::LeftButton);
    EXPECT_EQ(steps.pending(), 0);
    EXPECT_EQ(dialogClass, "QPrintDialog");
    ASSERT_EQ(steps.boxes.size(), 1);
    EXPECT_TRUE(steps.boxes[0].startsWith("Print\tThe document was not printed.")) << steps.boxes[0].toStdString();
    EXPECT_TRUE(steps.boxes[0].contains(reason)) << steps.boxes[0].toStdString();
    EXPECT_FALSE(w->infoPage->chkDocPrinted->isChecked());
    EXPECT_EQ(env.cell("select docprinted from printinfo where referenceID=?", {env.demo.examKey}).toInt(), 0);
}
}  // namespace

TEST(EditorShell, APrintTheQueueRefusesIsToldWithItsReason)
{
    const QString cups = qEnvironmentVariable("SCRIVANA_CUPS_DIR");
    if (cups.isEmpty())
        GTEST_SKIP() << "no private CUPS scheduler (run through test.sh)";
    qputenv("CUPS_SERVER", (cups + "/cups.sock").toLocal8Bit());
    EditorEnv env;
    DTEST_REQUIRE(env);
    ASSERT_TRUE(env.demoOk);
    frmEditor* w = env.load();
    env.open(env.demo.examKey);
    w->ID_PREVIEW_DOCUMENT();
    ASSERT_GT(w->VS1()->pageCount(), 0);
    // The practice's printer is the queue that rejects jobs.
    gPrinter().DeviceName = "scrivreject";
    w->VS1()->setPrinterName("scrivreject");
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        expectPrintRefusedAndTold(env, w, "Printer is not responding: The printer \"scrivreject\" refused the job: ");
    }
    resetProcessPrinter();
}

// With no printer at all (a scheduler that cannot be reached) the dialog
// offers none; its Print says so.
TEST(EditorShell, APrintWithNoPrinterIsTold)
{
    QTemporaryDir none;
    qputenv("CUPS_SERVER", (none.path() + "/no-scheduler.sock").toLocal8Bit());
    EditorEnv env;
    DTEST_REQUIRE(env);
    ASSERT_TRUE(env.demoOk);
    ASSERT_TRUE(ui::printerNames().isEmpty()) << ui::printerNames().join(", ").toStdString();
    frmEditor* w = env.load();
    env.open(env.demo.examKey);
    w->ID_PREVIEW_DOCUMENT();
    ASSERT_GT(w->VS1()->pageCount(), 0);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        expectPrintRefusedAndTold(env, w, "Printer is not available: No printer is set up on this computer.");
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, EditorShellDb, ::testing::Values(0, 1));

}  // namespace
