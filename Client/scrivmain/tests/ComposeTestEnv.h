/*
 * Loads the sample library into a fresh test database and runs a real compose controller against
 * hooks that record what it asks of its window. The environment owns the open document and the
 * window; the controller reaches both through lambdas that capture the environment, so it has to
 * outlive the controller. Tests steer it through `patient` and `allowClose`, and read the outcome
 * from the counters, maps and `doc`. The controller is also published process-wide, which the
 * destructor undoes.
 */
#pragma once
// A logged-on test installation with the sample family-practice library, and
// the compose page with its controller around a window side of the test's own
// (tools, status panels, the open document, the patient, the close question).
#include <QAction>
#include <QDir>
#include <QMenu>
#include <QWidget>

#include "DocumentTestEnv.h"
#include "LibraryDefinition.h"
#include "LibraryRows.h"
#include "Recordset.h"
#include "compose/ComposeController.h"
#include "compose/ComposePage.h"
#include "compose/ComposeShellHooks.h"
#include "editor/CommandRegistry.h"
#include "editor/EditorShellHooks.h"
#include "editor/ToolRegistry.h"
#include "startup/cUser.h"

namespace ctest {

// Empty when the variable is unset; the paths built from it then start at /resources.
inline QString sourceDir() { return qEnvironmentVariable("SCRIVANA_SOURCE_DIR"); }

// The sample library's rows, written into the installation's database.
inline bool installSampleLibrary(platform::db::Connection* cn, QString* error)
{
    QList<scrivlib::DefinitionTable> tables;
    if (!scrivlib::readDefinitionFile(sourceDir() + "/resources/tbldata.txt", tables, error))
        return false;
    // One transaction: a database file takes the rows in one write, not one each.
    const bool own = cn->beginTransaction();
    // Stores the message and undoes the rows, but rolls back only a transaction begun here. When
    // beginTransaction returned false, commit and rollback are both left alone.
    const auto failed = [&](const QString& why) {
        *error = why;
        if (own)
            cn->rollbackTransaction();
        return false;
    };
    // Each name is both the .tsv file's name and the table its rows go into.
    for (const char* name : {"Templates", "Insertables", "Classes", "UserFields", "UserFieldValues", "sysFldID"}) {
        scrivlib::RowsFile rows;
        if (!scrivlib::readRowsFile(sourceDir() + "/resources/library/familypractice/" + name + ".tsv", tables, rows,
                                    error))
            return failed(*error);
        // The file's header decides the columns: a header of a and b gives "(a,b) values (?,?)"
        // with the names quoted, so each row must hold its values in header order.
        QStringList cols, marks;
        for (const QString& h : rows.header) {
            cols << cn->quoteIdentifier(h);
            marks << "?";
        }
        const QString sql = "insert into " + QString(name) + " (" + cols.join(',') + ") values (" + marks.join(',') + ")";
        for (const QVariantList& r : rows.rows)
            if (!cn->execute(sql, r))
                return failed(QString(name) + ": " + cn->lastError());
    }
    if (!cn->execute("insert into Lib (ID, LibraryName, libtype) values (?,?,?)", {7, "FamilyPracticeTemplates", "class"}))
        return failed("Lib: " + cn->lastError());
    if (own && !cn->commitTransaction())
        return failed(cn->lastError());
    return true;
}

struct ComposeEnv : dtest::DocEnv {
    explicit ComposeEnv(int kind) : dtest::DocEnv(kind)
    {
        // Without an installation the pointers stay null, so a test has to check ok() before it
        // uses `compose` or `page`.
        if (!ok())
            return;
        auto admin = inst->connectAsAdmin();
        QString why;
        // A failed load doesn't stop the set-up; the test finds it in libraryOk, with the reason
        // in libraryError.
        libraryOk = installSampleLibrary(admin.get(), &why);
        libraryError = why;
        gCurrentUser->setSpecialty("FamilyPractice");
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        page = new ComposePage(window.get());
        page->resize(900, 700);
        // Each action has its id as object name too, and belongs to the window, which deletes it.
        for (const char* id : {"ID_GoNext", "ID_GoPrevious", "ID_FinalizeDocument", "ID_Undo", "ID_Redo",
                               "ID_Insertables", "ID_Save", "ID_Items", "ID_EditUserfield", "ID_VisitDate",
                               "ID_Defaults"}) {
            auto* a = new QAction(window.get());
            a->setObjectName(id);
            tools.add(id, a);
        }
        itemsMenu = new QMenu(window.get());
        ComposeHost h;
        h.tools = &tools;
        h.window = window.get();
        h.statusPanel = [this](int p, const QString& t) { status[p] = t; };
        // Hands out a plain pointer; ownership stays with `doc` until the next setCurrentDocument
        // or an allowed close.
        h.currentDocument = [this] { return doc.get(); };
        h.setCurrentDocument = [this](std::unique_ptr<CLoadedDoc> d) { doc = std::move(d); };
        h.closeDocument = [this] {
            // Counted before the answer, so refused closes are included.
            closeAsked++;
            if (!allowClose)
                return false;
            // The controller is told while the document still exists; only then is it freed.
            if (compose)
                compose->vDocumentClosed();
            doc.reset();
            return true;
        };
        h.CurrentPatientID = [this] { return patient; };
        h.setCurrentDocumentID = [this](const QString& k) { currentDocumentID = k; };
        h.vDocumentLoadedState = [this] { loadedStates++; };
        h.itemsMenu = [this] { return itemsMenu; };
        h.setInfoField = [this](const QString& n, const QString& v) { info[n] = v; };
        h.SetFormTitle = [this] { titles++; };
        h.ID_TEXT_TAB = [this] { textTabs++; };
        compose = new ComposeController(page, h, window.get());
        setGCompose(compose);
    }
    ~ComposeEnv()
    {
        // The global pointer is cleared before the window and its children go, and the hooks and
        // command registry are emptied so that nothing in them carries over to the next test in
        // the process. The document is freed after the window, and all of this runs before the
        // base destructor drops the style group.
        setGCompose(nullptr);
        editorShellHooks() = EditorShellHooks();
        CommandRegistry::instance().clear();
        window.reset();
        doc.reset();
    }
    // A new document of the template through the controller, as the recipients dialog has it made.
    bool newFromTemplate(const QString& templateName)
    {
        platform::db::Recordset rs;
        QString e;
        if (!rs.open(*cn(), "select ID,doctype,clsList from Templates where templateName=?", {templateName},
                     platform::db::Recordset::Static, &e) ||
            rs.eof())
            return false;
        const long id = rs.value(0).toLongLong();
        const short type = short(rs.value(1).toInt());
        const QString cls = rs.value(2).toString();
        // The document's particulars go in first, then the template's text; mFirstInsertionPoint
        // is read after that, and the zero length makes it a caret rather than a selection.
        compose->getDocInfoParameters(id, type, templateName, cls);
        compose->writeTemplate(id, cls);
        compose->setSelection(compose->mFirstInsertionPoint, 0);
        return doc != nullptr;
    }
    QString text() const { return compose->composeText(); }

    bool libraryOk = false;
    QString libraryError;
    std::unique_ptr<QWidget> window;
    ComposePage* page = nullptr;
    ComposeController* compose = nullptr;
    ToolRegistry tools;
    QMenu* itemsMenu = nullptr;
    std::unique_ptr<CLoadedDoc> doc;
    QString patient;
    QString currentDocumentID;
    // Latest text by panel number; an earlier text of the same panel is overwritten.
    QHash<int, QString> status;
    QHash<QString, QString> info;
    // Set to false to play a user who refuses to close: the document then stays open.
    bool allowClose = true;
    int closeAsked = 0, loadedStates = 0, titles = 0, textTabs = 0;
};

}  // namespace ctest
