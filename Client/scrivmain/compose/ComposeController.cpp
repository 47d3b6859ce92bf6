/*
 * Keeps the compose box and its document in step. The text lives twice: mText holds it with CR LF
 * line ends, the widget shows it with one position per line break, and positions are converted
 * between the two. Typing arrives through onContentsChange, program changes go through
 * setComposeText or replaceSelection, and both routes end in txtEditor_Change, which stores the
 * text, rebuilds the gBookMarks table, refreshes the item tree when elements changed and records
 * an undo step. mApplying marks the controller's own widget edits, so that they are not taken for
 * typing.
 */
#include "compose/ComposeController.h"
#include "FailureTrap.h"

#include <algorithm>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTreeWidget>

#include "Globals.h"
#include "clsMenu.h"
#include "compose/ComposePage.h"
#include "compose/SystemFields.h"
#include "compose/UserFieldText.h"
#include "document/CLoadedDoc.h"
#include "editor/Companions.h"
#include "editor/ToolRegistry.h"
#include "VoiceMenu.h"
#include "modLogs.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"
#include "ui.h"

using namespace CursorControl;

namespace {
// Set from outside through setGCompose and not owned here; the destructor clears it if it still
// points to the dying controller.
ComposeController* gComposeInstance = nullptr;

struct Punctuation {
    const char* caption;
    const char* tip;
    QString text;
};
// The index is not checked here, so callers must stay within 0 to 7; cmdPunc_Click tests its
// argument before it asks.
const Punctuation& punctuation(int i)
{
    static const Punctuation rows[8] = {
        {"and", "insert and", " and "},
        {"or", "insert or", " or "},
        {"but", "insert but", " but "},
        {"not", "insert not", " not "},
        {"line", "insert a newline", "\r\n"},
        {"page", "insert a new page", "\r\n\r\n<---------------- page break --------------->\r\n\r\n"},
        {"com", "insert a comma", ", "},
        {"per", "insert a period", ". "},
    };
    return rows[i];
}

// The tree node's key is stored under this role in column 0; the expand handler reads its first
// letter to choose the image.
constexpr int kKeyRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kCol0Role = Qt::UserRole + 2;
constexpr int kCol1Role = Qt::UserRole + 3;
constexpr int kCol2Role = Qt::UserRole + 4;
}  // namespace

ComposeController* gCompose() { return gComposeInstance; }
void setGCompose(ComposeController* c) { gComposeInstance = c; }

ComposeController::ComposeController(ComposePage* page, ComposeHost host, QObject* parent)
    : QObject(parent),
      mDocumentLoaded(host.documentLoaded ? *host.documentLoaded : mOwnDocumentLoaded),
      mPage(page),
      mHost(std::move(host))
{
    mMenuInsPop = new clsMenu(this);
    mTemplatesMenu = new clsMenu(this);
    QPlainTextEdit* ed = page->txtEditor;
    // The widget's own undo is off because mUndo keeps the history, with the selection of each
    // step; two histories would drift apart.
    ed->setUndoRedoEnabled(false);
    ed->setContextMenuPolicy(Qt::NoContextMenu);
    connect(ed->document(), &QTextDocument::contentsChange, this, &ComposeController::onContentsChange);
    connect(ed, &QPlainTextEdit::cursorPositionChanged, this, &ComposeController::onCursorMoved);
    // Both signals are needed: dropping a selection can leave the caret where it is, and then only
    // selectionChanged reports it.
    connect(ed, &QPlainTextEdit::selectionChanged, this, &ComposeController::onCursorMoved);
    ed->installEventFilter(this);
    ed->viewport()->installEventFilter(this);
    mEdWatch = ed;
    mEdViewWatch = ed->viewport();
    mTreeWatch = page->TreeView1;
    mTreeViewWatch = page->TreeView1->viewport();
    mListViewWatch = page->lstDefaultValues->viewport();
    page->TreeView1->installEventFilter(this);
    page->TreeView1->viewport()->installEventFilter(this);
    connect(page->TreeView1, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item, int) { TreeView1_NodeClick(item); });
    connect(page->TreeView1, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* n) { setNodeImage(n, 3); });
    connect(page->TreeView1, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* n) {
        setNodeImage(n, n->data(0, kKeyRole).toString().startsWith('C') ? 1 : 4);
    });
    page->lstDefaultValues->installEventFilter(this);
    page->lstDefaultValues->viewport()->installEventFilter(this);
    mListWatch = page->lstDefaultValues;
    // A widget says it is going before it takes its children down, and the
    // page's widgets go before this controller when one window holds both:
    // from then on nothing of the page is filtered, signalled or read.
    connect(page, &QObject::destroyed, this, [this](QObject* gone) {
        for (QObject* o : gone->findChildren<QObject*>()) {
            o->removeEventFilter(this);
            disconnect(o, nullptr, this, nullptr);
        }
        mPage = nullptr;
    });
    for (int i = 0; i < 8; ++i) {
        QPushButton* b = page->cmdPunc[i];
        b->setText(punctuation(i).caption);
        b->setToolTip(punctuation(i).tip);
        connect(b, &QPushButton::clicked, this, [this, i] { cmdPunc_Click(i); });
    }
    vPunctuationPanel(false);
    vClearValueList();
    // mInsertableWords follows the menu's captions as they are added and cleared. The words reach
    // the voice menu only in the BeforePopup handler, and clearing the menu also switches the
    // voice menu off, so that no stale list stays active.
    connect(mMenuInsPop, &clsMenu::AddedMenuItem, this, [this](long, const QString& caption) {
        if (!gDragonEnabled)
            return;
        mInsertableWords << StripChars("-+{}',\"", caption).trimmed();
    });
    connect(mMenuInsPop, &clsMenu::ClearedMenu, this, [this] {
        if (!gDragonEnabled)
            return;
        mInsertableWords.clear();
        if (mHost.insertablesVoiceMenu)
            if (speech::VoiceMenu* m = mHost.insertablesVoiceMenu())
                m->setActive(false);
    });
    connect(mMenuInsPop, &clsMenu::BeforePopup, this, [this] {
        if (!gDragonEnabled || mInsertableWords.isEmpty() || !mHost.insertablesVoiceMenu)
            return;
        if (speech::VoiceMenu* m = mHost.insertablesVoiceMenu()) {
            m->setList("InsertableList", mInsertableWords);
            m->setActive(true);
        }
    });
    connect(mMenuInsPop, &clsMenu::EditMenuItem, this, [this](const QString& key) {
        if (CustomizerCompanion* c = customizer())
            c->Edit(CustomizerCompanion::Insertable, key.toLong(), gCurrentUser ? gCurrentUser->Specialty() : "");
    });
    connect(mTemplatesMenu, &clsMenu::EditMenuItem, this, [this](const QString& key) {
        if (CustomizerCompanion* c = customizer())
            c->Edit(CustomizerCompanion::Template, key.toLong(), gCurrentUser ? gCurrentUser->Specialty() : "");
    });
    // Without a customizer nothing offers to edit.
    mMenuInsPop->Editable = mTemplatesMenu->Editable = bool(companionFactories().customizer);
}

ComposeController::~ComposeController()
{
    // Another controller may have been set in the meantime, and its pointer must survive this
    // one's end.
    if (gComposeInstance == this)
        gComposeInstance = nullptr;
}

CLoadedDoc* ComposeController::doc() const { return mHost.currentDocument ? mHost.currentDocument() : nullptr; }
bool ComposeController::systemAction() const { return gVars && gVars->SystemAction(); }
void ComposeController::setSystemAction(bool on)
{
    if (gVars)
        gVars->setSystemAction(on ? -1 : 0);
}
void ComposeController::status(int panel, const QString& text)
{
    // The parts of the host are optional; a controller made without a status panel, tools or
    // document callback skips the call instead of failing.
    if (mHost.statusPanel)
        mHost.statusPanel(panel, text);
}
void ComposeController::tool(const QString& id, bool enabled)
{
    if (mHost.tools)
        mHost.tools->setEnabled(id, enabled);
}

CustomizerCompanion* ComposeController::customizer()
{
    // Made on first use and kept. The folders and the user name are handed over only at that
    // moment, and a factory that returns null is asked again at the next call.
    if (!mCstmzr && companionFactories().customizer) {
        mCstmzr = companionFactories().customizer(this);
        if (mCstmzr) {
            mCstmzr->setProgDir(gProgramDir);
            mCstmzr->setSharedDir(gSharedDir);
            mCstmzr->setUserName(gCurrentUser ? gCurrentUser->Name() : QString());
        }
    }
    return mCstmzr;
}

// ---------------------------------------------------------------- the text

void ComposeController::pushTextToWidget(const QString& before)
{
    // One edit of the changed stretch keeps the view where it is.
    const QString& after = mText.text();
    // Finds the common start and end of both texts, so that only the middle is replaced. With
    // "abXcd" and "abYYcd" pre is 2 and suf is 2, and just the X gives way to YY.
    qsizetype pre = 0;
    const qsizetype minLen = std::min(before.size(), after.size());
    while (pre < minLen && before[pre] == after[pre])
        ++pre;
    // The limit minLen - pre keeps the common end from overlapping the common start: from "aa" to
    // "aaa" pre is 2, suf stays 0, and one letter is inserted at 2.
    qsizetype suf = 0;
    while (suf < minLen - pre && before[before.size() - 1 - suf] == after[after.size() - 1 - suf])
        ++suf;
    // Never split a CR LF pair between the kept and the changed stretch.
    if (pre > 0 && (before.at(pre - 1) == '\r' || after.at(pre - 1) == '\r'))
        --pre;
    if (suf > 0 && (before.at(before.size() - suf) == '\n' || after.at(after.size() - suf) == '\n'))
        --suf;
    // The widget still shows the old text, so the range to replace must be mapped with an index of
    // that text; mText already describes the new one.
    ComposeText old;
    old.setText(before);
    const int from = old.toDisplay(qint32(pre));
    const int to = old.toDisplay(qint32(before.size() - suf));
    const QString shown = ComposeText::displayTextOf(after.mid(pre, after.size() - suf - pre));
    QPlainTextEdit* ed = mPage->txtEditor;
    // The edit below fires contentsChange; without the flag onContentsChange would apply the same
    // change to mText a second time.
    mApplying = true;
    QTextCursor c(ed->document());
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    c.insertText(shown);
    mApplying = false;
}

void ComposeController::pushSelectionToWidget()
{
    QPlainTextEdit* ed = mPage->txtEditor;
    mApplying = true;
    QTextCursor c = ed->textCursor();
    c.setPosition(mText.toDisplay(mText.selStart()));
    // The anchor goes to the start and the caret to the end, so a selection restored from mText
    // runs forward whichever way the user had drawn it.
    c.setPosition(mText.toDisplay(mText.selStart() + mText.selLength()), QTextCursor::KeepAnchor);
    ed->setTextCursor(c);
    mApplying = false;
}

void ComposeController::setComposeText(const QString& text)
{
    const QString before = mText.text();
    // An equal text ends here, with no widget edit, no undo step and no call of txtEditor_Change.
    if (before == text) {
        return;
    }
    mText.setText(text);
    pushTextToWidget(before);
    pushSelectionToWidget();
    txtEditor_Change();
}

void ComposeController::replaceSelection(const QString& with)
{
    const QString before = mText.text();
    const qint32 s = mText.selStart();
    // Kept for txtEditor_Change, which puts this selection back when the document refuses the
    // change. The reset to -1 at the end marks it as unknown again, for changes that come by
    // setComposeText.
    mSelBeforeStart = s;
    mSelBeforeLength = mText.selLength();
    mText.replace(s, mText.selLength(), with);
    // The caret ends behind the new text with nothing selected: replacing 3 characters at 4 by a
    // 2-character string leaves it at 6.
    mText.setSelection(s + qint32(with.size()), 0);
    pushTextToWidget(before);
    pushSelectionToWidget();
    txtEditor_Change();
    mSelBeforeStart = -1;
}

void ComposeController::setSelection(qint32 start, qint32 length)
{
    mText.setSelection(start, length);
    pushSelectionToWidget();
}

void ComposeController::onContentsChange(int position, int removed, int added)
{
    if (mApplying)
        return;
    QPlainTextEdit* ed = mPage->txtEditor;
    // Positions of the text before the change map through the old index.
    const qint32 start = mText.fromDisplay(position);
    // The signal comes after the widget has changed, while mText still holds the old text; start
    // and end must therefore be mapped before mText.replace below. A pure insertion gives end
    // equal to start.
    const qint32 end = mText.fromDisplay(position + removed);
    QTextCursor c(ed->document());
    c.setPosition(position);
    // characterCount includes the document's closing paragraph mark, so the last valid caret
    // position is one less; the reported count of added characters may reach past it.
    c.setPosition(std::min(position + added, ed->document()->characterCount() - 1), QTextCursor::KeepAnchor);
    const QString inserted = ComposeText::fromDisplayText(c.selectedText());
    // The selection from before the key must be saved before mText is changed, since a refused
    // change is rolled back to it.
    mSelBeforeStart = mText.selStart();
    mSelBeforeLength = mText.selLength();
    mText.replace(start, end - start, inserted);
    const QTextCursor cur = ed->textCursor();
    const qint32 a = mText.fromDisplay(cur.selectionStart());
    const qint32 b = mText.fromDisplay(cur.selectionEnd());
    mText.setSelection(a, b - a);
    txtEditor_Change();
    mSelBeforeStart = -1;
}

void ComposeController::onCursorMoved()
{
    // While the controller itself moves the caret, mText is the source and already holds the right
    // selection; reading it back halfway would overwrite it.
    if (mApplying)
        return;
    const QTextCursor cur = mPage->txtEditor->textCursor();
    const qint32 a = mText.fromDisplay(cur.selectionStart());
    const qint32 b = mText.fromDisplay(cur.selectionEnd());
    mText.setSelection(a, b - a);
}

void ComposeController::DoBookMarks()
{
    // Raised while the table is being rebuilt and lowered on each way out; an added early return
    // must lower it too, or the flag stays set after the method has ended.
    mDontProcessNodeClick = true;
    // The new table is written over the old one's storage.
    RebuildResult r;
    r.elements = std::move(gBookMarks);
    rebuild(mText.text(), r);
    gBookMarks = std::move(r.elements);
    // Both error branches return before the tools are set, so the go-to and finalize tools keep
    // the state of the last good rebuild.
    if (r.tooMany) {
        // The table is rebuilt at every change: a key of the user's may bring these boxes.
        ui::MsgBox("Sorry, Document contains too many Elelments, reduce the number of Userfields and Classes.",
                   ui::Exclamation + ui::KeysAfterTypingPause, "That's a BIG Document!");
        ui::handBackHeldKeys();  // the text takes them still
        mDontProcessNodeClick = false;
        return;
    }
    if (r.failed) {
        const QString msg = "Error in DoBookMarks: " + QString::number(r.errorNumber) + ":" + r.errorDescription +
                            " on line " + QString::number(r.errorLine);
        ui::MsgBox(msg, ui::OKOnly + ui::KeysAfterTypingPause);
        ui::handBackHeldKeys();
        vErrorLog(msg);
        mDontProcessNodeClick = false;
        return;
    }
    tool("ID_GoNext", r.found);
    tool("ID_GoPrevious", r.found);
    mDontProcessNodeClick = false;
    // Finalizing is offered only while lFindElement finds no unresolved \"U\" element, so this
    // must follow the rebuild of the table it searches.
    tool("ID_FinalizeDocument", !hasUnresolvedUserField());
}

bool ComposeController::hasUnresolvedUserField() const
{
    return lFindElement(1, true, "U", true, mText.length()) != -1;
}

QString ComposeController::szCurrentClassKey(qint32& position) const
{
    return CursorControl::szCurrentClassKey(gBookMarks, mText.text(), position);
}

QString ComposeController::GetCurrentItemName() const
{
    // An empty result means that the caret is in no item. \"undefined\" means that there is an
    // item but no name for it: an empty key, no connection, or no row in Classes for this key and
    // the user's specialty.
    bool found = false;
    const QString key = currentItemKey(mText.text(), mText.selStart(), &found);
    if (!found)
        return QString();
    if (key.isEmpty())
        return "undefined";
    if (!gVars || !gVars->Connection())
        return "undefined";
    const QString name = gVars->Connection()
                             ->scalar("select displayName from Classes where className=? and specialty=?",
                                      {key, gCurrentUser ? gCurrentUser->Specialty() : QString()})
                             .toString();
    return name.isEmpty() ? QString("undefined") : name;
}

QString ComposeController::ParseClassListFromComposeWindow() const { return ParseClassListFromText(mText.text()); }

void ComposeController::vCaretToItemEnd()
{
    // A negative result means there is no item end to go to, and the caret then stays.
    const qint32 to = caretToItemEnd(mText.text(), mText.selStart(), mText.selLength());
    if (to >= 0)
        setSelection(to, 0);
}

// ---------------------------------------------------------------- undo

void ComposeController::vPushUndo()
{
    mUndo.push(mText.text(), mText.selStart(), mText.selLength());
    vUndoRedoState();
}

void ComposeController::vUndoSnapshotOnChange()
{
    mUndo.snapshot(mText.text(), mText.selStart(), mText.selLength());
    vUndoRedoState();
}

void ComposeController::vUndoRedoState()
{
    // Undo is possible from level 1 on, redo while the level is below the total: at 2 of 3 both
    // tools are on, at 3 of 3 only undo, at 0 of 3 only redo.
    tool("ID_Undo", mUndo.level >= 1);
    tool("ID_Redo", mUndo.level < mUndo.total);
    mPage->lblUndo->setText(QString::number(mUndo.level));
}

void ComposeController::UndoLastAction()
{
    trapFailure([&] { undoLastActionBody(); },
                [](int number, const QString& description) {
                    vErrorLog("Error in UndoLastAction: " + failureLineText(number, description));
                });
}

void ComposeController::redoLastAction()
{
    trapFailure([&] { redoLastActionBody(); },
                [this](int number, const QString& description) {
                    // The redo's own programmatic change does not outlive it.
                    setSystemAction(false);
                    vErrorLog("Error in redoLastAction: " + failureLineText(number, description));
                });
}

void ComposeController::undoLastActionBody()
{
    const auto r = mUndo.undo();
    if (!r) {
        tool("ID_Undo", false);
        return;
    }
    setComposeText(r->text);
    // vSelectRange takes a start and an end, not a length, so the length is added here: start 5
    // and length 3 become "5,8".
    vSelectRange(QString::number(r->selStart) + "," + QString::number(r->selStart + r->selLength));
    vSyncTreeToCaret();
    vUndoRedoState();
}

void ComposeController::redoLastActionBody()
{
    const auto r = mUndo.redo();
    if (!r) {
        tool("ID_Undo", true);
        tool("ID_Redo", false);
        return;
    }
    // With the system action on, txtEditor_Change still stores the text and rebuilds the table but
    // records no undo step and leaves mInsert_at_End_Of_Item alone. If the body fails before the
    // reset, the handler in redoLastAction switches it off.
    setSystemAction(true);
    setComposeText(r->text);
    setSystemAction(false);
    vSelectRange(QString::number(r->selStart) + "," + QString::number(r->selStart + r->selLength));
    vUndoRedoState();
}

void ComposeController::vSelectRange(const QString& range)
{
    QStringList parts;
    if (range.contains(kSection))
        parts = range.split(kSection);
    else if (range.contains(QString(QChar(0x00A5)) + QChar(0x00A9)))
        parts = range.split(UndoList::kSeparator);
    else
        parts = range.split(',');
    qint32 a = 1, b = 1;
    if (parts.size() >= 2) {
        a = parts[0].toInt();
        b = parts[1].toInt();
        if (a <= 0)
            a = 1;
        if (b <= 0)
            b = 1;
    }
    mPage->txtEditor->setFocus();
    // An end before the start is raised to it, so the length is never negative: "5,3" gives a bare
    // caret at 5.
    if (b < a)
        b = a;
    setSelection(a, b - a);
    mPage->txtEditor->ensureCursorVisible();
}

void ComposeController::ID_UNDO()
{
    if (!mDocumentLoaded)
        return;
    // Keeps txtEditor_Change from recording the restored text as a new undo step. UndoLastAction
    // traps failures of its body, so the flag is lowered after a failed undo as well.
    mProcessing_Undo = true;
    UndoLastAction();
    mProcessing_Undo = false;
}

void ComposeController::ID_REDO()
{
    if (!mDocumentLoaded)
        return;
    mProcessing_Undo = true;
    redoLastAction();
    mProcessing_Undo = false;
}

void ComposeController::ID_SELECTALL()
{
    QPlainTextEdit* ed = mPage->txtEditor;
    if (!mDocumentLoaded || !ed->isEnabled() || !ed->isVisible())
        return;
    setSelection(0, mText.length());
}

void ComposeController::ID_REFRESH()
{
    // Unlike txtEditor_Change, this rebuilds the tree even when the elements are the same as
    // before, and whatever mSuppressTreeRebuild says.
    DoBookMarks();
    vBuildItemTree();
    mPage->txtEditor->setFocus();
}

void ComposeController::txtEditor_Change()
{
    CLoadedDoc* d = doc();
    if (!d)
        return;
    // A final document keeps its stored text whatever reaches the box.
    if (d->Final())
        return;
    // While the window fills the box with a stored document, the document
    // keeps its text as stored.
    if (!d->DocumentLoading)
        d->setDocText(mText.text());
    // Asked after setDocText has been tried. When the lock is missing, DocText goes back into both
    // mText and the box, and the method returns before the table, the tree and the undo list see
    // the rejected text.
    if (!d->DocumentLoading && !d->Locked()) {
        // Locked elsewhere: the box shows the stored text again, with the
        // caret and selection where they stood before the key (a Delete, a
        // Backspace or a letter alike), so that the next typing lands there.
        // A change whose selection before it is not known keeps the caret as
        // far from the end as it is now.
        QPlainTextEdit* ed = mPage->txtEditor;
        // Must be measured before the box is refilled. An X put into \"abcd\" at 2 leaves the
        // caret at 3 of 5, so fromEnd is 2, and in the restored 4 characters the caret returns to
        // 2.
        const int fromEnd = int(ed->toPlainText().size()) - ed->textCursor().position();
        mText.setText(d->DocText());
        mApplying = true;
        ed->setPlainText(mText.displayText());
        mApplying = false;
        if (mSelBeforeStart >= 0) {
            mText.setSelection(mSelBeforeStart, mSelBeforeLength);
            pushSelectionToWidget();
            return;
        }
        QTextCursor caret = ed->textCursor();
        caret.setPosition(std::clamp(int(ed->toPlainText().size()) - fromEnd, 0, int(ed->toPlainText().size())));
        // mApplying is off again here, so a move of the caret reaches onCursorMoved, which copies
        // the new position into mText.
        ed->setTextCursor(caret);
        return;
    }
    DoBookMarks();
    // The tree is rebuilt only when the checksum or the sequence of kinds and names differs from
    // the last time, so typing that alters neither leaves it alone. The zero character closes each
    // entry; without it C \"1\" followed by U \"2\" would read the same as a single C named
    // \"1U2\".
    const qint32 sum = lElementsChecksum();
    QString order;
    for (const bookMarkStructure& e : gBookMarks)
        order += e.Kind + e.Name + QChar(0);
    const size_t orderHash = qHash(order);
    if ((sum != mElementsChecksum || orderHash != mElementsOrder) && !mSuppressTreeRebuild)
        vBuildItemTree();
    // Both values are stored even when the rebuild was suppressed, so a later change will not
    // notice the missed one; whoever lifts mSuppressTreeRebuild must build the tree, as
    // txtEditor_KeyUp does.
    mElementsChecksum = sum;
    mElementsOrder = orderHash;
    if (!systemAction()) {
        // The open document's tools come with its opening or its making,
        // never with a key: they select the words a search found it by.
        mInsert_at_End_Of_Item = true;
        if (!mProcessing_Undo)
            vUndoSnapshotOnChange();
    }
}

// ---------------------------------------------------------------- keystrokes

int ComposeController::txtEditor_KeyPress(int keyAscii)
{
    CLoadedDoc* d = doc();
    if (!d || keyAscii == 8 || d->Final())
        return keyAscii;
    // Hands the undo list the selection as it stands before the key takes effect; afterwards it
    // would already be the changed one.
    mUndo.setPending(mText.selStart(), mText.selLength());
    // vInsertLineBreaks must stand first: it inserts the breaks as a side effect, whatever key was
    // pressed, and only then is a small letter made a capital, such as 97 (a) to 65 (A).
    if (vInsertLineBreaks() && keyAscii >= 97 && keyAscii <= 122)
        keyAscii -= 32;
    return keyAscii;
}

bool ComposeController::vInsertLineBreaks()
{
    // The mark is looked for three characters before the caret: with the caret at 10, p is 8 and
    // mid reads index 7. Fewer than three characters before the caret give p below 1 and no
    // breaks.
    const qint32 p = mText.selStart() - 2;
    if (p < 1)
        return false;
    if (mText.text().mid(p - 1, 1) != kKeyMark)
        return false;
    // The selection is collapsed to its start first, so that replaceSelection inserts the breaks
    // and does not overwrite the selected words.
    mText.setSelection(mText.selStart(), 0);
    pushSelectionToWidget();
    const qint32 at = mText.selStart();
    replaceSelection("\r\n\r\n");
    // The caret goes between the two line breaks, each 2 characters long: inserted at 10 they end
    // at 14, and typing goes on at 12.
    setSelection(at + 2, 0);
    mPage->txtEditor->setFocus();
    return true;
}

void ComposeController::txtEditor_KeyUp(int k)
{
    CLoadedDoc* d = doc();
    if (!d || d->Final())
        return;
    if (k == 17) {
        // Makes up for the tree rebuild held back while mSuppressTreeRebuild was set. The flag is
        // lowered first, and the caret and value pane are brought up to date after the tree is
        // new.
        if (mSuppressTreeRebuild) {
            mSuppressTreeRebuild = false;
            vBuildItemTree();
            vCaretMoved(mMultiChoicePos);
            vShowValuePane();
        }
        return;
    }
    if (k == 38 || k == 40 || k == 39 || k == 37 || k == 36 || k == 35)
        vSyncTreeToCaret();
}

void ComposeController::txtEditor_Click()
{
    CLoadedDoc* d = doc();
    if (!d)
        return;
    const qint32 c = mText.selStart();
    const qint32 k = lFindElement(c, true, "C", false, mText.length());
    if (k >= 0) {
        // A click inside the heading line of a \"C\" element moves the caret to the start of the
        // next line. HeadPos and InStr count from 1, so a line end found at 11 gives 12, the
        // offset just behind its two characters; with no line end e is 1 and nothing moves.
        const qint32 h = gBookMarks[k].HeadPos;
        const qint32 e = InStr(h, mText.text(), kCrLf) + 1;
        if (e > 1 && c < e && c > h)
            setSelection(e, 0);
    }
    // In a final document the caret may still be moved out of a heading, but the tree is not
    // synchronised.
    if (!d->Final())
        vSyncTreeToCaret();
}

void ComposeController::cmdPunc_Click(int index)
{
    if (index < 0 || index > 7)
        return;
    replaceSelection(punctuation(index).text);
    mPage->txtEditor->setFocus();
}

void ComposeController::vPunctuationPanel(bool show)
{
    for (QPushButton* b : mPage->cmdPunc)
        b->setVisible(show);
}

void ComposeController::ID_DELETE_THAT()
{
    trapFailure([&] { deleteThatBody(); },
                [](int number, const QString& description) {
                    vErrorLog("Error in ID_DELETE_THAT: " + failureLineText(number, description));
                });
}

void ComposeController::deleteThatBody()
{
    // The deletion goes to whichever box has the focus, not just the compose text. With no focus
    // widget each cast gives null and nothing happens.
    QWidget* w = QApplication::focusWidget();
    // Tested before the general QPlainTextEdit branch, which would match this box as well;
    // replaceSelection changes mText first and keeps the earlier selection for a refused change.
    if (w == mPage->txtEditor) {
        if (mText.selLength() > 0)
            replaceSelection(QString());
        return;
    }
    if (auto* line = qobject_cast<QLineEdit*>(w)) {
        // Without a selection QLineEdit::del would remove the character right of the cursor, so
        // the test keeps the command to selected text.
        if (line->hasSelectedText())
            line->del();
        return;
    }
    if (auto* box = qobject_cast<QPlainTextEdit*>(w)) {
        if (box->textCursor().hasSelection())
            box->textCursor().removeSelectedText();
        return;
    }
    if (auto* box = qobject_cast<QTextEdit*>(w)) {
        if (box->textCursor().hasSelection())
            box->textCursor().removeSelectedText();
    }
}
