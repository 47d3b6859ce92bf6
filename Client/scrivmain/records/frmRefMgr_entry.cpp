// Typing in the contact editor: completion from the contacts on file, phone
// and fax formatting, select-all, and the state list standing in for the
// state field.
#include <QComboBox>
#include <QKeyEvent>

#include "CustomDictation.h"
#include "Globals.h"
#include "SQLData.h"
#include "modLogs.h"
#include "records/EntryLineEdit.h"
#include "records/LikePattern.h"
#include "records/frmEntryModule.h"
#include "records/frmRefMgr.h"
#include "startup/CKZVVars.h"
#include "startup/fieldStructure.h"

// Key handlers set or clear the shared gbTypingAssist flag, and refBox_Change reads it to decide
// whether to format a phone or fax number or complete the text from stored contacts. Focus
// handlers record mCurrentField and mFieldKind, which formatting and select-all rely on. When the
// state box gets focus it hands it on to the state list, whose text is copied back into the box.
// All of this needs LoadRefFrame to have run, since it assigns ControlIndex and the state, phone
// and fax positions.
int frmRefMgr::columnTextField(const QString& fieldName) const
{
    for (const auto& f : REFERRAL_FIELDS_CLCTN)
        if (f.fieldName == fieldName)
            return f.ControlIndex;
    // No box has this index, so a caller must test for it before indexing refBox.
    return -1;
}

void frmRefMgr::refBox_KeyDown(int, int key)
{
    if (key == Qt::Key_Left)
        gbTypingAssist = false;
}

// Enter moves to the next control and leaves the assist flag as it was. Backspace (8) clears the
// flag; otherwise refBox_Change would put back the completion just deleted.
void frmRefMgr::refBox_KeyPress(int, int& code)
{
    if (code == 13) {
        focusNextPrevChild(true);
        return;
    }
    gbTypingAssist = code != 8;
}

QString frmRefMgr::completeFrom(const QString& column, const QString& typed)
{
    platform::db::Connection* cn = gVars ? gVars->Connection().get() : nullptr;
    SQLData q;
    const QString col = "[" + column + "]";
    // A typed text without pattern characters narrows the read to the rows
    // that begin with it (the column compares without regard to case); the
    // case-sensitive rule below still decides.
    if (recordentry::isPlainText(typed)) {
        QString escaped = typed;
        // The backslash is doubled first, or the escapes added for % and _ would be doubled too:
        // a_b becomes a\_b, then a\_b% in the query.
        escaped.replace("\\", "\\\\").replace("%", "\\%").replace("_", "\\_");
        q.SQL(cn, "SELECT " + col + " FROM Referrals WHERE " + col + " LIKE ? ESCAPE '\\' order by lastName", 0, 0,
              {escaped + "%"});
    } else {
        q.SQL(cn, "SELECT " + col + " FROM Referrals order by lastName", 0, 0);
    }
    // A query that did not open gives the same empty result as no match, so typing simply goes on
    // uncompleted.
    if (q.State() != 1)
        return QString();
    const QString pattern = typed + "*";
    // The first match in last-name order wins; null values are passed over.
    while (!q.Eof()) {
        const QVariant v = q.Fields(0).Value;
        if (!v.isNull()) {
            bool valid = true;
            const bool hit = recordentry::likeMatch(v.toString(), pattern, &valid);
            if (!valid) {
                vErrorLog("Error in frmMain.refBox_Change: 93 Invalid pattern string");
                break;
            }
            if (hit)
                return v.toString();
        }
        q.NextRow();
    }
    return QString();
}

void frmRefMgr::refBox_Change(int i)
{
    EntryLineEdit* box = refBox.value(i);
    if (!box)
        return;
    if (!mSettingText && gDragonEnabled && !box->text().trimmed().isEmpty())
        dgnMainDictationObject->setContext(box->text(), box->cursorPosition(), 0);
    if (systemActionSet() || !gbTypingAssist)
        return;
    const QString T = box->text();
    // Taken before setText below, which moves the cursor to the end.
    const int P = box->cursorPosition();
    if (i == giPhoneField || i == giFaxField) {
        // formatPhoneField works on mCurrentField, so it must point at the box that changed.
        mCurrentField = i;
        formatPhoneField();
        return;
    }
    QString column;
    // LoadRefFrame skips these two fields and gives them no ControlIndex, so an index they happen
    // to hold must not count as a match.
    for (const auto& f : REFERRAL_FIELDS_CLCTN)
        if (f.ControlIndex == i && f.fieldName != "ContactTypeID" && f.fieldName != "mediapref")
            column = f.fieldName;
    if (column.isEmpty() || T.isEmpty())
        return;
    const QString M = completeFrom(column, T);
    if (!M.isEmpty() && M != T)
        box->setText(M);
    if (!box->text().isEmpty()) {
        box->setCursorPosition(box->text().size());
        // Selects the completed tail so the next key replaces it: typing "Sm" with "Smith" found
        // gives P = 2 and selects the 3 characters "ith".
        box->setSelection(P, box->text().size() - P);
    }
}

void frmRefMgr::formatPhoneField() { formatPhoneEntry(refBox.value(mCurrentField)); }

void frmRefMgr::formatSSField() { formatSSEntry(refBox.value(mCurrentField)); }

void frmRefMgr::refBox_GotFocus(int i)
{
    mCurrentField = i;
    // Only the reference number carries kind "5", in which select-all does nothing.
    mFieldKind = i == 0 ? "5" : "1";
    // Focus arriving before LoadRefFrame finishes must not reach the state list, which is not yet
    // filled and placed.
    if (!mFieldsBuilt)
        return;
    EntryLineEdit* box = refBox[i];
    box->setSelection(0, box->text().size());
    if (i == giStateField) {
        cboRefStates->show();
        cboRefStates->raise();
        // The list's focus event comes back through eventFilter to cboRefStates_GotFocus, which
        // changes mFieldKind to "3".
        cboRefStates->setFocus(Qt::OtherFocusReason);
    }
}

void frmRefMgr::refBox_LostFocus(int i)
{
    EntryLineEdit* box = refBox.value(i);
    // Removes one leading space only; two spaces leave one.
    if (box && box->text().startsWith(' '))
        box->setText(box->text().mid(1));
}

void frmRefMgr::selectAll()
{
    if (mFieldKind != "1")
        return;
    EntryLineEdit* box = refBox.value(mCurrentField);
    if (box && !box->text().isEmpty())
        box->setSelection(0, box->text().size());
}

void frmRefMgr::cboRefStates_GotFocus()
{
    if (systemActionSet())
        return;
    // Must come first: it clears the existing tab stops and gives one back to the state box, which
    // the lines below then pass to the list.
    setTabIndex();
    mTabs.setTabStop(cboRefStates, true);
    mTabs.setIndex(cboRefStates, giStateField);
    mTabs.setTabStop(refBox[giStateField], false);
    mTabs.apply();
    mStateListActive = true;
    StateListActive = -1;
    mMyCombo = cboRefStates;
    mFieldKind = "3";
    mListHasFocus = true;
}

void frmRefMgr::cboRefStates_Change()
{
    if (systemActionSet() || !mFieldsBuilt)
        return;
    setTabIndex();
    mTabs.setTabStop(cboRefStates, true);
    mTabs.setIndex(cboRefStates, giStateField);
    mTabs.setTabStop(refBox[giStateField], false);
    mTabs.apply();
    mStateListActive = true;
    StateListActive = -1;
    // The State the list shows is the field's value at once, not only when the
    // list is left: a save by its key (Alt+S) leaves the focus in the list.
    if (mListHasFocus && cboRefStates->currentIndex() >= 0 &&
        refBox[giStateField]->text() != cboRefStates->currentText())
        refBox[giStateField]->setText(cboRefStates->currentText());
}

void frmRefMgr::cboRefStates_LostFocus()
{
    if (!mFieldsBuilt)
        return;
    mTabs.setTabStop(cboRefStates, false);
    mTabs.setTabStop(refBox[giStateField], true);
    mTabs.setIndex(refBox[giStateField], giStateField);
    mTabs.apply();
    // Copies the list's text even when no list entry is selected, unlike cboRefStates_Change,
    // which needs a current index.
    refBox[giStateField]->setText(cboRefStates->currentText());
    cboRefStates->hide();
    mStateListActive = false;
    StateListActive = 0;
    mListHasFocus = false;
}

// Kind "3" makes selectAll do nothing while a list is in use; mCurrentField still names the last
// text box.
void frmRefMgr::cboRefTypes_GotFocus()
{
    mMyCombo = cboRefTypes;
    mFieldKind = "3";
    mListHasFocus = true;
}

void frmRefMgr::cboRefTypes_LostFocus()
{
    mListHasFocus = false;
}
