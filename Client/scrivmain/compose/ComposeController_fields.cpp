// User fields, the value list, defaults and system fields.
#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include "Globals.h"
#include "FailureTrap.h"
#include "Recordset.h"
#include "VoiceMenu.h"
#include "compose/ComposeController.h"
#include "compose/ComposePage.h"
#include "compose/SystemFields.h"
#include "compose/UserFieldText.h"
#include "document/CLoadedDoc.h"
#include "editor/Companions.h"
#include "modLogs.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"
#include "ui.h"

using namespace CursorControl;

namespace {
// Each value-list row keeps three forms under these roles: its one-based number as text, set only
// when gDragonEnabled is on, the text passed through StripChars as shown, and the full value.
// vInsertChosenValue reads only the last one, so a change to the shown text never reaches the
// note.
constexpr int kFieldsCol0Role = Qt::UserRole + 2;
constexpr int kFieldsCol1Role = Qt::UserRole + 3;
constexpr int kFieldsCol2Role = Qt::UserRole + 4;

// Part of the key in the user field queries below, next to the field text; an empty string when
// there is no current user.
QString specialty() { return gCurrentUser ? gCurrentUser->Specialty() : QString(); }

// The shift state a choice from the value list is made with: 1 Shift, 2 Ctrl, 4 Alt.
int shiftState(Qt::KeyboardModifiers m)
{
    // The bits add up, so Ctrl with Shift gives 3. vInsertChosenValue compares with exactly 2,
    // which makes that an ordinary choice and not a combined one.
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}
// The pointer is borrowed from gVars and is null when gVars or its connection is not set; the
// queries below check it before use.
platform::db::Connection* mainConnection() { return gVars && gVars->Connection() ? gVars->Connection().get() : nullptr; }
}  // namespace

// The result starts as the input, so when the body fails the caller gets its text back unchanged
// and the failure goes to the log.
QString ComposeController::ResolveSystemFields(const QString& text)
{
    QString out = text;
    trapFailure([&] { out = resolveSystemFieldsBody(text); },
                [&](int number, const QString& description) {
                    vErrorLog("Error in frmEditor.ResolveSystemFields:" + failureLineText(number, description));
                });
    return out;
}

QString ComposeController::resolveSystemFieldsBody(const QString& text)
{
    SystemFieldResolver r;
    r.connection = mainConnection();
    r.patientID = mHost.CurrentPatientID ? mHost.CurrentPatientID() : QString();
    // The host's patient comes first; the open document's patient is used only when the host
    // supplies none.
    if (r.patientID.isEmpty() && doc())
        r.patientID = doc()->PatientID;
    r.document = doc();
    return r.resolve(text);
}

void ComposeController::OnUserFieldSelected()
{
    tool("ID_EditUserfield", true);
    mInsert_at_End_Of_Item = true;
}

// Only the tool is switched back here; mInsert_at_End_Of_Item keeps the value that
// OnUserFieldSelected gave it.
void ComposeController::OnUserFieldNotSelected() { tool("ID_EditUserfield", false); }

// Empties the list widget, the two voice lists and the word lists that feed them. The words are
// cleared even without voice support, because lstDefaultValues_Insert only ever appends to them.
void ComposeController::vClearValueList()
{
    QListWidget* l = mPage->lstDefaultValues;
    l->setEnabled(false);
    l->setVisible(false);
    l->clear();
    if (gDragonEnabled && mHost.valueListVoiceMenu) {
        if (speech::VoiceMenu* m = mHost.valueListVoiceMenu()) {
            m->setActive(false);
            m->setList("UFChooseList", {});
            m->setList("UFSelectList", {});
        }
    }
    mChooseWords.clear();
    mSelectWords.clear();
}

// Adds one row at the end of the list and collects its voice words. The word lists reach the voice
// menu later, in one go, when DisplayUserField has added its last row.
void ComposeController::lstDefaultValues_Insert(const QString& v)
{
    QListWidget* l = mPage->lstDefaultValues;
    // Counted before the row exists, because constructing the item with the list as parent already
    // appends it; n + 1 is therefore the new row's one-based number.
    const int n = l->count();
    auto* row = new QListWidgetItem(StripChars("\r\n", v), l);
    row->setSelected(false);
    if (gDragonEnabled)
        row->setData(kFieldsCol0Role, QString::number(n + 1));
    row->setData(kFieldsCol1Role, StripChars("\r\n", v));
    row->setData(kFieldsCol2Role, v);
    if (gDragonEnabled) {
        const QString s = UserFieldText::speechForm(v);
        // A value without a spoken form is left out here but still gets its number below, so
        // positions in mSelectWords need not match row numbers.
        if (!s.isEmpty())
            mSelectWords << s;
        mChooseWords << QString::number(n + 1);
    }
}

// Fills the value list for one user field, looked up by its text and the user's specialty, and
// marks the default row. The list is shown at the end even when the query failed or found nothing.
void ComposeController::DisplayUserField(const QString& t)
{
    // While this is set vInsertChosenValue returns at once, so no value can be taken from a
    // half-filled list.
    processingText = true;
    vClearValueList();
    QListWidget* l = mPage->lstDefaultValues;
    int remembered = -1;
    platform::db::Recordset rs;
    QString error;
    if (platform::db::Connection* cn = mainConnection()) {
        if (rs.open(*cn, "Select UFValue,DefaultValue From UserFieldValues Where UFText=? and specialty=?",
                    {t, specialty()}, platform::db::Recordset::Static, &error)) {
            while (!rs.eof()) {
                // System fields are resolved before the row is made, so the row, its spoken form
                // and the inserted text all hold the resolved value.
                lstDefaultValues_Insert(ResolveSystemFields(rs.value(0).toString()));
                const QVariant d = rs.value(1);
                // The row just added is the last one, hence count minus one. With several flagged
                // values the last wins: flags on rows 0 and 2 leave 2.
                if (!d.isNull() && d.toBool())
                    remembered = l->count() - 1;
                rs.moveNext();
            }
        } else {
            vErrorLog("DisplayUserFieldERROR:3146:" + error + " on line 20");
        }
    }
    if (remembered < 0) {
        if (l->count() > 0)
            l->item(0)->setSelected(false);
        // With no current row, Enter in the list inserts nothing, since vInsertChosenValue needs a
        // current item.
        l->setCurrentRow(-1);
    } else {
        l->setCurrentRow(remembered);
    }
    if (gDragonEnabled && mHost.valueListVoiceMenu) {
        if (speech::VoiceMenu* m = mHost.valueListVoiceMenu()) {
            // Both lists are loaded before the menu is activated, so it does not start with the
            // empty lists left by vClearValueList.
            m->setList("UFChooseList", mChooseWords);
            m->setList("UFSelectList", mSelectWords);
            m->setActive(true);
        }
    }
    l->setEnabled(true);
    l->setVisible(true);
    processingText = false;
}

// Puts the current value in place of the selection. An ordinary choice ends there; with Ctrl
// alone, values are combined one after another while mSuppressTreeRebuild stays set.
void ComposeController::vInsertChosenValue(int button, int shift)
{
    QListWidget* l = mPage->lstDefaultValues;
    QListWidgetItem* row = l->currentItem();
    if (button != 1 || l->count() < 1 || processingText || !row)
        return;
    // Copied out of the row before the text changes: vClearValueList deletes the rows, so row must
    // not be read after the replacement.
    const QString v = row->data(kFieldsCol2Role).toString();
    mDontProcessNodeClick = true;
    processingText = true;
    if (shift != 2) {
        mSuppressTreeRebuild = false;
        // Worked out before the replacement moves the selection: one before its start, but at
        // least 1. A start of 40 gives 39, a start of 1 gives 1.
        const qint32 p = std::max(mText.selStart() - 1, 1);
        // The undo list gets the selection as it stands before the change, so this has to come
        // ahead of replaceSelection.
        mUndo.setPending(mText.selStart(), mText.selLength());
        replaceSelection(v);
        vCaretMoved(p);
        // The click gave the list the focus; the next keys belong to the note.
        mPage->txtEditor->setFocus();
    } else {
        // Only the first Ctrl choice records the position and shows the punctuation buttons. If it
        // starts at 40, mMultiChoicePos becomes 39 and later Ctrl choices leave it there, until an
        // ordinary choice clears the flag.
        if (!mSuppressTreeRebuild) {
            mSuppressTreeRebuild = true;
            mMultiChoicePos = std::max(mText.selStart() - 1, 1);
            vShowValuePane();
        }
        replaceSelection(v);
        mPage->txtEditor->setFocus();
    }
    processingText = false;
}

void ComposeController::vShowValuePane()
{
    // The punctuation buttons stand left of the list while values are combined.
    vPunctuationPanel(mSuppressTreeRebuild);
}

void ComposeController::ID_TAKE_DEFAULTS()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The failure is trapped inside, so the line that restores the cursor is still reached; Qt
    // stacks override cursors, and each one set needs its own restore.
    trapFailure([&] { takeDefaultsBody(); },
                [](int number, const QString& description) {
                    vErrorLog("Error in ID_TAKE_DEFAULTS: " + failureLineText(number, description));
                });
    QApplication::restoreOverrideCursor();
}

void ComposeController::takeDefaultsBody()
{
    if (doc()) {
        // Remembered by name before the defaults go in, because the text is replaced as a whole
        // and tree nodes from before that may no longer exist.
        const QString name = GetCurrentItemName();
        TakeAllDefaults();
        vClearValueList();
        mPage->txtEditor->setFocus();
        QTreeWidget* t = mPage->TreeView1;
        QTreeWidgetItem* target = nullptr;
        // Only top-level nodes are compared, and the first of several with the same name wins.
        // Without a match the first node is taken.
        for (int i = 0; i < t->topLevelItemCount() && !target; ++i)
            if (t->topLevelItem(i)->text(0) == name)
                target = t->topLevelItem(i);
        if (!target && t->topLevelItemCount() > 0)
            target = t->topLevelItem(0);
        if (target) {
            if (t->isEnabled())
                t->setFocus();
            t->setCurrentItem(target);
            // Setting the current item in code does not raise Qt's click signal, so the click
            // procedure is called directly.
            TreeView1_NodeClick(target);
        }
        // Collapses the selection to its end: start 10 with length 5 becomes a caret at 15.
        setSelection(mText.selStart() + mText.selLength(), 0);
    }
}

// Collects the fields of the whole text, fetches their defaults with one query and writes the
// result back as a single change of text.
void ComposeController::TakeAllDefaults()
{
    const QString T = mText.text();
    setSystemAction(true);
    bool unclosed = false;
    // An unclosed field is logged but does not stop the work; the fields that were collected still
    // get their defaults.
    const QVector<UserFieldText::Field> fields = UserFieldText::collectFields(T, &unclosed);
    if (unclosed)
        vErrorLog("Error in TakeAllDefaults: found start of userfield, but cannot find end");
    QString result = T;
    if (!fields.isEmpty()) {
        QStringList texts;
        // Each distinct field text is asked for once. Fields A, B, A give the placeholders "?,?"
        // and the parameters A, B and then the specialty.
        for (const auto& f : fields)
            if (!texts.contains(f.text))
                texts << f.text;
        QString marks;
        QVariantList params;
        for (const QString& t : texts) {
            marks += marks.isEmpty() ? "?" : ",?";
            params << t;
        }
        // Must be added last, since parameters are bound by position and the specialty's
        // placeholder follows the list.
        params << specialty();
        // Pairs of field text and default value, in that order; the query returns the value first,
        // so the columns are swapped when a pair is built.
        QList<QPair<QString, QString>> rows;
        platform::db::Recordset rs;
        QString error;
        platform::db::Connection* cn = mainConnection();
        if (!cn || !rs.open(*cn,
                            "Select UFValue,UFText,DefaultValue From UserFieldValues Where UFText in (" + marks +
                                ") and specialty=?",
                            params, platform::db::Recordset::ForwardOnly, &error)) {
            vErrorLog("Error in frmEditor.TakeAllDefaults: 3146:" + error + " on line 30");
            // This early exit has to end the system action itself; the compose text is left as it
            // was.
            setSystemAction(false);
            return;
        }
        while (!rs.eof()) {
            // A Null flag counts as False.
            if (!rs.value(2).isNull() && rs.value(2).toBool())
                rows << qMakePair(rs.value(1).toString(), rs.value(0).toString());
            rs.moveNext();
        }
        // The fields were collected from T, so the defaults are applied to that same T.
        result = UserFieldText::applyDefaults(T, fields, UserFieldText::defaultsByText(rows));
    }
    setSystemAction(false);
    // Runs after the system action has ended. Text without fields is not set again, which spares a
    // needless pass through txtEditor_Change.
    if (!fields.isEmpty())
        setComposeText(result);
}

// Looks up the selected field in the database, opens it in the customizer and, if its text was
// changed there, rewrites the selection to match.
void ComposeController::ID_EDIT_USR_FLD()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (mText.selLength() > 0) {
        QString t = mText.selectedText();
        // The table holds the text without brackets, so one matching outer pair is removed:
        // "{Pain}" has 6 characters, and 4 from position 1 leave "Pain".
        if ((t.startsWith('(') && t.endsWith(')')) || (t.startsWith('{') && t.endsWith('}')))
            t = t.mid(1, t.size() - 2);
        platform::db::Connection* cn = mainConnection();
        bool ok = false;
        const QVariant id =
            cn ? cn->scalar("Select ID from UserFields Where UFText=? AND specialty=?", {t, specialty()}, &ok)
               : QVariant();
        // No connection, a failed query and a missing row all end here with the same message.
        if (!id.isValid() || id.isNull()) {
            ui::MsgBox("Error: Unable to locate this Userfield in the database", ui::OKOnly);
            vErrorLog("frmEditor.ID_EDIT_USR_FLD: Unable to locate this Userfield in the database:" + t);
        } else if (CustomizerCompanion* c = customizer()) {
            const auto r = c->Edit(CustomizerCompanion::UserField, id.toLongLong(), specialty());
            if (r.Code == CustomizerCompanion::ObjectChanged && r.Value.toString() != t) {
                // Kept from before the replacement so the new field can be selected again, braces
                // included: start 12 and "Pain" select 6 characters from 12. The new text gets
                // braces even if the old one stood in parentheses.
                const qint32 start = mText.selStart();
                const QString v = r.Value.toString();
                replaceSelection("{" + v + "}");
                setSelection(start, qint32(v.size()) + 2);
                OnUserFieldSelected();
            }
            mPage->txtEditor->setFocus();
        }
    }
    QApplication::restoreOverrideCursor();
}

// Routes keys and mouse events of the editor, the item tree and the value list to the compose
// procedures. Returning true keeps the event from the control; false lets the control handle it as
// well.
bool ComposeController::eventFilter(QObject* watched, QEvent* event)
{
    if (!mPage || !mEdWatch || !mEdViewWatch || !mTreeWatch || !mTreeViewWatch || !mListWatch || !mListViewWatch)
        return false;
    QPlainTextEdit* ed = mPage->txtEditor;
    if (watched == ed && event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        const QString txt = ke->text();
        if (!txt.isEmpty() && (ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            // A chord with Ctrl or Alt types nothing: the editor still gets it
            // for its own commands, without the character it would type.
            QKeyEvent command(ke->type(), ke->key(), ke->modifiers(), ke->nativeScanCode(), ke->nativeVirtualKey(),
                              ke->nativeModifiers(), QString(), ke->isAutoRepeat(), ke->count());
            // The copy passes through this filter again, but its text is empty, so it skips this
            // branch and the modifier test further down lets it through to the editor.
            QCoreApplication::sendEvent(ed, &command);
            return true;
        }
        // Backspace and Enter are matched by key, since their text is not printable. Keys that
        // yield no single printable character stay 0 and go straight to the editor.
        int code = 0;
        if (ke->key() == Qt::Key_Backspace)
            code = 8;
        else if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter)
            code = 13;
        else if (txt.size() == 1 && txt[0].isPrint())
            code = txt[0].unicode();
        if (code == 0 || (ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return false;
        CLoadedDoc* d = doc();
        // In a final document the key bypasses the compose rules and is left to the editor.
        if (d && d->Final())
            return false;
        onCursorMoved();
        // An unchanged code is left for the editor to insert. If 97, "a", comes back as 65, "A",
        // the capital is inserted here and the event consumed; otherwise the small letter would
        // follow it.
        const int changed = txtEditor_KeyPress(code);
        if (changed != code) {
            // The capital goes in between the new line breaks.
            replaceSelection(QString(QChar(changed)));
            return true;
        }
        return false;
    }
    if (watched == ed && event->type() == QEvent::KeyRelease) {
        auto* ke = static_cast<QKeyEvent*>(event);
        // A held key sends repeated releases; only the real one is passed on.
        if (ke->isAutoRepeat())
            return false;
        // txtEditor_KeyUp expects Windows virtual-key codes, so the Qt keys are translated;
        // releases of other keys are not reported to it.
        switch (ke->key()) {
        case Qt::Key_Control: txtEditor_KeyUp(17); break;
        case Qt::Key_Shift: txtEditor_KeyUp(16); break;
        case Qt::Key_Alt: txtEditor_KeyUp(18); break;
        case Qt::Key_End: txtEditor_KeyUp(35); break;
        case Qt::Key_Home: txtEditor_KeyUp(36); break;
        case Qt::Key_Left: txtEditor_KeyUp(37); break;
        case Qt::Key_Up: txtEditor_KeyUp(38); break;
        case Qt::Key_Right: txtEditor_KeyUp(39); break;
        case Qt::Key_Down: txtEditor_KeyUp(40); break;
        default: break;
        }
        return false;
    }
    if (watched == mEdViewWatch) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() == Qt::RightButton) {
                // The menu opens on the press. Press and release are both consumed, so the
                // editor's own handling of the right button does not run.
                if (mHost.showEditMenu)
                    mHost.showEditMenu(me->globalPosition().toPoint());
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() == Qt::LeftButton) {
                onCursorMoved();
                txtEditor_Click();
            } else if (me->button() == Qt::RightButton) {
                return true;
            }
        }
        return false;
    }
    QTreeWidget* tree = mPage->TreeView1;
    if (watched == tree && event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
            GoToElement(tree->currentItem());
            return true;
        }
        return false;
    }
    if (watched == mTreeViewWatch) {
        if (event->type() == QEvent::MouseButtonPress) {
            // Cleared on each press, so the release below opens a menu only if a node was clicked
            // since then.
            mNodeClicked = false;
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() == Qt::RightButton) {
                // A right press clicks the node too, as the tree control does.
                if (QTreeWidgetItem* n = tree->itemAt(me->position().toPoint())) {
                    tree->setCurrentItem(n);
                    TreeView1_NodeClick(n);
                }
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() == Qt::RightButton && mNodeClicked && tree->currentItem()) {
                const QString key = tree->currentItem()->data(0, Qt::UserRole).toString();
                // The first letter of the node's key picks the menu: C the insertables, U the
                // host's edit menu. Other keys open nothing, but the release is still consumed.
                if (key.startsWith('C'))
                    PopupInsertableMenu(-1, -1);
                else if (key.startsWith('U') && mHost.showEditMenu)
                    mHost.showEditMenu(me->globalPosition().toPoint());
                return true;
            }
        }
        return false;
    }
    QListWidget* list = mPage->lstDefaultValues;
    if (watched == mListViewWatch && event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        // The press is consumed below, so the list never moves its current row itself; that has to
        // happen here before the value is taken.
        if (QListWidgetItem* row = list->itemAt(me->position().toPoint()))
            list->setCurrentItem(row);
        // 4 stands for any button other than left or right; vInsertChosenValue acts on 1 only.
        const int button = me->button() == Qt::LeftButton ? 1 : me->button() == Qt::RightButton ? 2 : 4;
        vInsertChosenValue(button, shiftState(me->modifiers()));
        return true;
    }
    // Ctrl with Enter gives shift state 2 and so combines values, just as Ctrl with a click does.
    // Other keys stay with the list, which keeps arrow navigation working.
    if (watched == mListWatch && event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        if (ke->key() != Qt::Key_Return && ke->key() != Qt::Key_Enter)
            return false;
        // Enter takes the current value, as a click on it does.
        vInsertChosenValue(1, shiftState(ke->modifiers()));
        return true;
    }
    return false;
}
