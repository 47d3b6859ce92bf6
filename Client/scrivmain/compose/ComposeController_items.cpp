// Insertables, the Items menu and class headings at the caret.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include "Globals.h"
#include "FailureTrap.h"
#include "Recordset.h"
#include "VoiceMenu.h"
#include "clsMenu.h"
#include "compose/ComposeController.h"
#include "compose/ComposePage.h"
#include "document/CLoadedDoc.h"
#include "editor/EditorShellHooks.h"
#include "editor/ToolRegistry.h"
#include "modLogs.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"
#include "startup/mainModule_lookups.h"
#include "ui.h"

using namespace CursorControl;

namespace {
// An empty string when no user is signed in; the queries below then match on specialty ''.
QString itemsSpecialty() { return gCurrentUser ? gCurrentUser->Specialty() : QString(); }
// The pointer is borrowed: gVars keeps ownership through the smart pointer that Connection()
// returns. It is null when gVars or its connection is missing, so callers test it before they
// dereference it.
platform::db::Connection* itemsMainConnection() { return gVars && gVars->Connection() ? gVars->Connection().get() : nullptr; }

// The macro player's stop flag: a macro whose step could not load ends
// before its next step, which would otherwise act on whatever is open.
void stopPlayingMacro()
{
    // The hook is optional. Without an editor shell that installed one there is no player to stop,
    // and the call does nothing.
    if (editorShellHooks().stopMacro)
        editorShellHooks().stopMacro();
}
}  // namespace

// Rebuilds the insertables popup for the class heading that governs the caret. The key of the last
// class handled is kept in mCurrent_Class_Id, so moving the caret about inside one item costs
// neither a database read nor a menu rebuild. Code that swaps the document has to reset that key,
// as writeTemplate and vDocumentClosed do, or a new document starting in the same class would keep
// the old menu state.
void ComposeController::vLoadItemInsertables()
{
    // While this flag is up the tree navigation commands (ID_NEXT_ITEM, ID_GO_NEXT and the others)
    // return at once, so the caret is not moved by them in the middle of a load. Each return path
    // has to lower it again.
    mInsProcessing = true;
    qint32 pos = mText.selStart();
    const QString key = szCurrentClassKey(pos);
    if (key == mCurrent_Class_Id) {
        mInsProcessing = false;
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    mCurrent_Class_Id = key;
    // An empty key means that no class was found for the caret. The tool is then disabled and the
    // value list emptied, so nothing from the previous class stays on offer.
    if (!key.isEmpty()) {
        status(2, "Getting insertables....");
        mMenuInsPop->Loadmenu(mHost.window, itemsMainConnection(), itemsSpecialty(), clsMenu::Insertables, -1, key,
                              gDragonEnabled);
        vClearValueList();
        tool("ID_Insertables", true);
        status(2, "Ready.");
        mItemHasInsertables = true;
    } else {
        tool("ID_Insertables", false);
        status(2, QString());
        vClearValueList();
        mItemHasInsertables = false;
    }
    mInsProcessing = false;
    QApplication::restoreOverrideCursor();
}

void ComposeController::ID_TOOLBAR_INSERTABLES()
{
    // A registered button decides by its enabled state. If the registry does not know the button,
    // mItemHasInsertables, set by the last vLoadItemInsertables, decides instead. With no registry
    // at all neither test applies and the popup is tried.
    if (mHost.tools && mHost.tools->contains("ID_Insertables") && !mHost.tools->isEnabled("ID_Insertables"))
        return;
    if (mHost.tools && !mHost.tools->contains("ID_Insertables") && !mItemHasInsertables)
        return;
    // (-1, -1) stands for "no position known" and is handed on to Popup unchanged.
    const QPoint at = mHost.insertablesButtonCorner ? mHost.insertablesButtonCorner() : QPoint(-1, -1);
    PopupInsertableMenu(at.x(), at.y());
}

void ComposeController::PopupInsertableMenu(int pLeft, int pTop)
{
    // The body raises the system action flag while it moves the caret. If it fails in between, its
    // own lowering is skipped, so the handler lowers the flag; left up, it would make ID_GO_NEXT
    // and the other navigation commands return without doing anything.
    trapFailure([&] { popupInsertableMenuBody(pLeft, pTop); },
                [&](int number, const QString& description) {
                    vErrorLog("Error in frmEditor.PopupInsertableMenu: " + failureLineText(number, description));
                    setSystemAction(false);
                });
}

void ComposeController::ID_LOADFILE_VCMD(const QString& key, const QString& table, const QString& third)
{
    trapFailure([&] { loadFileVcmdBody(key, table, third); },
                [&](int number, const QString& description) {
                    const QString msg = "frmEditor.ID_LOADFILE_VCMD Error: " + failureLineText(number, description);
                    vErrorLog(msg);
                    ui::MsgBox(msg, ui::OKOnly);
                    // What the macro's next step would act on is not known.
                    stopPlayingMacro();
                });
}

void ComposeController::popupInsertableMenuBody(int pLeft, int pTop)
{
    // The spoken insertables menu is switched off before the popup opens. It is not switched on
    // again here, whether or not the user picks an entry.
    if (gDragonEnabled && mHost.insertablesVoiceMenu)
        if (speech::VoiceMenu* m = mHost.insertablesVoiceMenu())
            m->setActive(false);
    // False means nothing was chosen; the document has not been touched yet, so leaving here
    // changes no text.
    if (!mMenuInsPop->Popup(pLeft, pTop))
        return;
    QString text = ResolveSystemFields(mMenuInsPop->Fields("InsText").toString()) + "\r\n";
    setSystemAction(true);
    vCaretToItemEnd();
    // The selection is remembered one character before the insertion, clamped to 0 at the start of
    // the text. ID_GO_NEXT searches from the caret plus one: with the insertion at 120 the caret
    // is put back at 119 and the search starts at 120, so a field inside the inserted text is
    // found first.
    const qint32 at = mText.selStart();
    const qint32 remembered = std::max(at - 1, 0);
    // Lowered before the text goes in, and in any case needed before ID_GO_NEXT, which returns at
    // once while the flag is up.
    setSystemAction(false);
    // The end of an item that holds text is the end of its last line: the
    // insertable starts on a line of its own instead of running on from it.
    if (at > 0 && mText.text().at(at - 1) != '\n')
        text.prepend("\r\n");
    replaceSelection(text);
    setSelection(remembered, 0);
    ID_GO_NEXT();
}

// Runs a voice or macro command in one of two ways. When third is "tmplt" the record becomes a new
// document; with any other value its insText is put into the open document. Up to the insertion,
// every early exit also stops the macro player, because the following steps count on this one
// having worked.
void ComposeController::loadFileVcmdBody(const QString& key, const QString& table, const QString& third)
{
    // A patient is required for both ways, not just for a new document.
    const QString patient = mHost.CurrentPatientID ? mHost.CurrentPatientID() : QString();
    if (patient.isEmpty()) {
        stopPlayingMacro();
        ui::MsgBox("Please select a patient before loading a document template.", ui::OKOnly);
        return;
    }
    const bool isTemplate = table.compare("Templates", Qt::CaseInsensitive) == 0;
    const QString keyColumn = isTemplate ? "templateName" : "uid";
    const QString word = isTemplate ? "Template" : "Insertable";
    // A table name cannot be bound as a query parameter, so it has to be one of the two known
    // names, in any letter case, before it is joined into the SQL text. The key and the specialty
    // are bound.
    if (!isTemplate && table.compare("Insertables", Qt::CaseInsensitive) != 0) {
        const QString msg = "Error in Form Editor.ID_LOADFILE_VCMD: unable to open table " + table + ".";
        ui::MsgBox(msg, ui::OKOnly);
        vErrorLog(msg);
        stopPlayingMacro();
        return;
    }
    platform::db::Recordset rs;
    QString error;
    platform::db::Connection* cn = itemsMainConnection();
    // The null test comes first so that *cn is not evaluated without a connection. Both failures
    // give the same message; the driver's text in error is not shown.
    if (!cn || !rs.open(*cn, "SELECT * FROM " + table + " WHERE " + keyColumn + "=? AND specialty=?",
                        {key, itemsSpecialty()}, platform::db::Recordset::Static, &error)) {
        const QString msg = "Error in Form Editor.ID_LOADFILE_VCMD: unable to open table " + table + ".";
        ui::MsgBox(msg, ui::OKOnly);
        vErrorLog(msg);
        stopPlayingMacro();
        return;
    }
    if (rs.eof()) {
        ui::MsgBox("Unable to find requested " + word + ".  (" + key + ")", ui::OKOnly);
        vErrorLog("Error in Form Editor.ID_LOADFILE_VCMD: unable to find requested record in " + table + " table: (" +
                  key + ")");
        stopPlayingMacro();
        return;
    }
    // Reads from the current record, so it may be used only until rs.close() below. The template
    // branch therefore copies its four values first.
    auto col = [&](const char* name) { return rs.value(rs.indexOf(name)); };
    if (third != "tmplt") {
        if (!doc()) {
            ui::MsgBox("Please load a document before executing an Insertable Command\r\n\r\nInsertable Commands add a "
                       "pre-designed word or phrase from the library into the current document. ",
                       ui::OKOnly);
            stopPlayingMacro();
            return;
        }
        const QString text = "\r\n" + ResolveSystemFields(col("insText").toString()) + "\r\n";
        setSystemAction(true);
        // The flag is raised by GoToElement when it selects a user field. The insertable then goes
        // to the end of the item, since writing at the selection would overwrite the field.
        if (mInsert_at_End_Of_Item) {
            const qint32 from = mText.selStart() + mText.selLength();
            // InStr counts from 1 and gives 0 when nothing is found, while setSelection counts
            // from 0. For a heading mark at p = 50 the zero-based index is 49, the line break
            // before it takes 47 and 48, and the caret goes to 47, that is p - 3. Without a
            // further heading the end of the text is used; for p from 1 to 4 the selection stays
            // as it is.
            const qint32 p = InStr(from == 0 ? 1 : from, mText.text(), kSection);
            if (p > 4)
                setSelection(p - 3, 0);
            else if (p == 0)
                setSelection(mText.length(), 0);
        } else {
            // Removes the selected text as a step of its own while the system action flag is up;
            // the insertion that follows runs with the flag down.
            replaceSelection(QString());
        }
        setSystemAction(false);
        replaceSelection(text);
        if (mPage->txtEditor->isVisible())
            mPage->txtEditor->setFocus();
        return;
    }
    // A new document from the template: closing the open one and making it
    // are one step, whose boxes hold the keys spoken or typed on.
    const ui::BoxesHoldKeys held;
    // False from the host means the open document was not closed. It then stays as it is and no
    // new one is started.
    if (mDocumentLoaded && mHost.closeDocument && !mHost.closeDocument())
        return;
    const long id = long(col("ID").toLongLong());
    const short docType = short(col("docType").toInt());
    const QString name = col("templateName").toString();
    const QString clsList = col("clsList").toString();
    rs.close();
    // The order matters: getDocInfoParameters creates the document and hands it to the host, and
    // writeTemplate fills it, returning early when doc() is null.
    getDocInfoParameters(id, docType, name, clsList);
    writeTemplate(id, clsList);
    // A document started by a command carries its provider as any new one does.
    if (CLoadedDoc* d = doc())
        if (d->Provider && mHost.chooseProvider)
            mHost.chooseProvider(d->Provider.get());
    // Without a provider who may authorize it the document was closed again.
    if (!doc())
        return;
    if (mHost.ID_TEXT_TAB)
        mHost.ID_TEXT_TAB();
    mPage->txtEditor->setFocus();
    QTreeWidget* t = mPage->TreeView1;
    if (t->topLevelItemCount() > 0) {
        if (t->isVisible())
            t->setFocus();
        QTreeWidgetItem* first = t->topLevelItem(0);
        t->setCurrentItem(first);
        // Building the tree can leave this flag up, and GoToElement ignores its node while it is.
        mDontProcessNodeClick = false;
        GoToElement(first);
    }
}

// Fills the Items menu with the classes of the user's specialty, one submenu per run of equal menu
// names. A user without a usable specialty is first given one, or sent to the preferences. The old
// entries are dropped before the query, so a failed read leaves the menu empty.
void ComposeController::LoadItemMenu()
{
    platform::db::Connection* cn = itemsMainConnection();
    if (!cn || !gCurrentUser)
        return;
    const QString sp = gCurrentUser->Specialty();
    // The two texts are placeholders that can stand where a specialty should, so they count as
    // having none.
    if (sp.isEmpty() || sp == "No Libraries Installed" || sp == "NO_VALUE_FOUND") {
        platform::db::Recordset libs;
        QString error;
        QStringList names;
        if (libs.open(*cn, "Select LibraryName From Lib Where libtype=?", {"class"}, platform::db::Recordset::Static,
                      &error)) {
            while (!libs.eof()) {
                names << libs.value(0).toString();
                libs.moveNext();
            }
        }
        // A failed query ends up here as well, since names then stays empty.
        if (names.isEmpty()) {
            ui::MsgBox("Scrivana requires specialty libraries before it will run properly.  Please install a specialty, "
                       "or the development library, and run the program again.",
                       ui::OKOnly);
            if (mHost.endProgram)
                mHost.endProgram();
            return;
        }
        // With a single library there is nothing to choose: its name without the last seven
        // characters becomes the specialty, so a name of 12 characters keeps its first 5.
        // QString::left returns the whole text for a negative length, which is what a name shorter
        // than seven gets.
        if (names.size() == 1)
            gCurrentUser->setSpecialty(names[0].left(names[0].size() - 7));
        else if (mHost.showPreferences)
            mHost.showPreferences();
    }
    QMenu* items = mHost.itemsMenu ? mHost.itemsMenu() : nullptr;
    if (items) {
        // The registry entries are removed by object name, one level of submenus deep, while the
        // actions can still be listed; after clear() their names could no longer be reached from
        // here.
        for (QAction* a : items->actions()) {
            if (mHost.tools)
                mHost.tools->remove(a->objectName());
            if (QMenu* sub = a->menu())
                for (QAction* b : sub->actions())
                    if (mHost.tools)
                        mHost.tools->remove(b->objectName());
        }
        items->clear();
    }
    tool("ID_Items", false);
    platform::db::Recordset rs;
    QString error;
    // The specialty is asked for again instead of using sp, because the block above may just have
    // changed it.
    if (!rs.open(*cn, "select menu,detailName,className from Classes where specialty=? order by ordinal ASC",
                 {gCurrentUser->Specialty()}, platform::db::Recordset::ForwardOnly, &error)) {
        vErrorLog("LoadItemMenuERROR: 3146:" + error + " on line 30");
        return;
    }
    QString previous;
    bool first = true;
    QMenu* group = nullptr;
    while (!rs.eof()) {
        const QString menu = rs.value(0).toString();
        const QString detail = rs.value(1).toString();
        const QString cls = rs.value(2).toString();
        // A group is opened whenever the name differs from the row before. Rows named A, A, B, A
        // therefore give three submenus, A, B and A, so the ordinals have to keep one menu's
        // classes together. Leading rows with an empty name open no group, and their classes are
        // left out because group is still null.
        if (items && (menu != previous || (first && !menu.isEmpty()))) {
            group = items->addMenu(menu);
            group->menuAction()->setObjectName("ID_Items_" + menu);
            if (mHost.tools)
                mHost.tools->add("ID_Items_" + menu, group->menuAction());
        }
        first = false;
        previous = menu;
        if (group) {
            QAction* a = group->addAction(detail);
            a->setObjectName("ID_ItemsMenu_" + cls);
            if (mHost.tools)
                mHost.tools->add("ID_ItemsMenu_" + cls, a);
            // The class key is captured by value: cls belongs to one pass of the loop, while the
            // action lives on in the menu.
            connect(a, &QAction::triggered, this, [this, cls] { vInsertClassItem(cls); });
        }
        rs.moveNext();
    }
}

// Adds a class heading after the item that holds the caret, then lets vSyncTreeToCaret bring the
// tree and the insertables into line with the new position.
void ComposeController::vInsertClassItem(const QString& classKey)
{
    const QString heading = szFormatItemHeading(gGetClassDisplayName(classKey), classKey);
    vCaretToItemEnd();
    replaceSelection(heading);
    vSyncTreeToCaret();
    // Lowered last, because vSyncTreeToCaret may go through GoToElement, which raises it when the
    // caret lies in a user field.
    mInsert_at_End_Of_Item = false;
}
