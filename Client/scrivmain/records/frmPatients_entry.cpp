// Typing in the patient editor: keys per display type, formatting, completion
// from remembered entries, the list hand-over, date ranges and the lookups by
// field name.
#include <QComboBox>
#include <QDate>
#include <QEvent>
#include <QKeyEvent>
#include <QScrollBar>

#include "CustomDictation.h"
#include "Globals.h"
#include "RecordSupport.h"
#include "axdate.h"
#include "cPatient.h"
#include "records/EntryLineEdit.h"
#include "records/frmEntryModule.h"
#include "records/frmPatients.h"
#include "ui.h"

// Handles typing in the patient editor: a key is filtered by its field's type, the changed text is
// then formatted or completed, and leaving the box tidies it. Controls find their field through
// the "Tag" property, which also pairs a list with the text box of the same field. The box holds
// the value that valueOf reads, so a list copies its choice there. The focus handlers record the
// current box, list or date and what kind of field it is; dictation relies on that state. Text set
// by code is kept apart from typing by the system action guard. Dates are range checked when the
// focus leaves them.
QString frmPatients::typeOf(const QString& fieldName) const
{
    const FieldDesc* f = field(fieldName);
    return f ? f->upperType : QString();
}

// Filters one typed character before the box takes it. The code is passed by reference, and
// setting it to 0 is how a character is refused.
void frmPatients::patBox_KeyPress(int k, int& code)
{
    if (code == 13) {
        focusNextPrevChild(true);
        return;
    }
    // Comes after the Enter test, so Enter still moves to the next field during a system action,
    // while other characters pass unfiltered.
    if (systemActionSet())
        return;
    // Backspace switches the assistance off for the change that follows. Otherwise patBox_Change
    // would at once put back the completion or the punctuation just deleted.
    if (code == 8) {
        gbTypingAssist = false;
        return;
    }
    gbTypingAssist = true;
    EntryLineEdit* box = patBox[k];
    const QString F = box->property("Tag").toString();
    const QString T = box->text();
    const QString D = typeOf(F);
    // A code above 0xFFFF does not fit one QChar, so ch stays null for it; typesText below is
    // given the full code instead.
    const QChar ch = code <= 0xFFFF ? QChar(char16_t(code)) : QChar();
    const bool digit = code >= '0' && code <= '9';
    bool accept = false;
    // One letter is enough here, and only in an empty box: patBox_LostFocus turns it into the full
    // word.
    if (F == "SEX")
        accept = T.isEmpty() && (ch == 'M' || ch == 'F' || ch == 'm' || ch == 'f');
    else if (D == "PHONE")
        // Ctrl+C copies; a paste (Ctrl+V too) comes here character by character.
        accept = digit || code == 3 || T.size() >= 14;
    else if (D == "SSNUMBER")
        accept = digit;
    else if (D == "ZIPCODE")
        accept = digit;
    else if (D == "LIST")
        accept = true;
    else
        // Letters, marks and symbols of every alphabet, as typed; control
        // characters (Ctrl+C and Ctrl+X among them) never.
        accept = digit || code == 9 || EntryLineEdit::typesText(code);
    if (!accept)
        code = 0;
}

void frmPatients::patBox_Change(int k)
{
    EntryLineEdit* box = patBox.value(k);
    if (!box)
        return;
    // Keeps the dictation engine in step with typed text. Text that dictation itself is entering
    // is left out through mSettingText.
    if (gDragonEnabled && !mSettingText && !box->text().isEmpty())
        dgnMainDictationObject->setContext(box->text(), box->cursorPosition(), 0);
    if (systemActionSet())
        return;
    mCurrentBox = k;
    const QString F = box->property("Tag").toString();
    const QString D = typeOf(F);
    // The zip's "-" stands before a sixth digit and nowhere else, after a
    // deletion too, so that five digits show as five.
    if (D == "ZIPCODE") {
        gbTypingAssist = true;
        vFormatZipField(box);
        return;
    }
    // Uses up the one skipped change that Backspace asked for, then turns the assistance on again
    // for the next one.
    if (!gbTypingAssist) {
        gbTypingAssist = true;
        return;
    }
    if (D.startsWith("LIST"))
        return;
    const QString T = box->text();
    const int P = box->cursorPosition();
    if (D == "SSNUMBER") {
        vFormatSSField();
    } else if (D == "PHONE") {
        vFormatPhoneField();
    } else if (D == "TEXT" && !T.isEmpty()) {
        // setText below raises another change; the guard marks it as the program's own, so the
        // completed text is not matched again.
        SystemActionGuard system;
        const QString M = szMatchSavedEntry(F, T);
        if (M != T)
            box->setText(M);
        // Selects the added part, so that the next key typed replaces it. With "Smi" typed and
        // "Smith" remembered, P is 3 and the two characters "th" are selected.
        if (M.size() > T.size()) {
            box->setCursorPosition(M.size());
            box->setSelection(P, M.size() - P);
        }
    }
}

void frmPatients::vFormatPhoneField() { formatPhoneEntry(patBox.value(mCurrentBox)); }

// Rebuilds the text from its digits: "123456" becomes "12345-6", and "12345-" goes back to
// "12345".
void frmPatients::vFormatZipField(QLineEdit* box)
{
    const QString T = box->text();
    QString digits = T;
    digits.remove('-');
    // A zip holding anything but digits and "-" is left as it is.
    for (const QChar c : digits)
        if (c < '0' || c > '9')
            return;
    const QString Z = digits.size() > 5 ? digits.left(5) + "-" + digits.mid(5) : digits;
    // Text already in shape is not set again, which leaves the caret alone.
    if (Z == T)
        return;
    // The caret stays after the same digits.
    int before = 0;
    for (int i = 0; i < box->cursorPosition() && i < T.size(); ++i)
        before += T.at(i).isDigit() ? 1 : 0;
    SystemActionGuard system;
    box->setText(Z);
    // Past the fifth digit the caret must also step over the "-". After typing the 6 of "123456",
    // before is 6 and the caret goes to 7, the end of "12345-6".
    box->setCursorPosition(before > 5 ? before + 1 : before);
}

void frmPatients::vFormatSSField() { formatSSEntry(patBox.value(mCurrentBox)); }

void frmPatients::patBox_LostFocus(int k)
{
    EntryLineEdit* box = patBox.value(k);
    if (!box)
        return;
    const QString trimmed = box->text().trimmed();
    if (trimmed != box->text())
        box->setText(trimmed);
    if (box->property("Tag").toString() == "SEX") {
        if (trimmed == "M" || trimmed == "m")
            box->setText("Male");
        else if (trimmed == "F" || trimmed == "f")
            box->setText("Female");
    }
}

void frmPatients::patBox_GotFocus(int k)
{
    EntryLineEdit* box = patBox.value(k);
    if (!box)
        return;
    // TEXT stands when the tag names no known field. Dictation reads this type to decide whether
    // speech is entered as single digits.
    CurrentFieldType = "TEXT";
    if (const FieldDesc* f = field(box->property("Tag").toString()))
        CurrentFieldType = f->upperType;
    // The whole text is selected on entry, so typing replaces it.
    box->setSelection(0, box->text().size());
    mCurrentBox = k;
    mFieldKind = "textbox";
    if (VScroll1->isEnabled() && !bIsFieldVisible(box))
        vScrollFieldIntoView(box);
}

// Clicking the box of a list field brings up the list with the same tag and gives it the focus. A
// box without a list keeps the click as it is.
void frmPatients::patBox_Click(int k)
{
    const QString tag = patBox[k]->property("Tag").toString();
    for (QComboBox* c : cboList)
        if (c->property("Tag").toString() == tag) {
            c->raise();
            c->show();
            c->setFocus(Qt::MouseFocusReason);
            return;
        }
}

void frmPatients::cboList_GotFocus(int j)
{
    QComboBox* list = cboList[j];
    const QString tag = list->property("Tag").toString();
    for (EntryLineEdit* box : patBox) {
        if (box->property("Tag").toString() != tag)
            continue;
        // Shift+Tab from the list goes back past its box (see vBuildFields).
        mTabs.setTabStop(box, false);
        // Makes the list agree with the box, ignoring case. The index is reset first, so a box
        // text the list lacks leaves it at -1, and cboList_LostFocus then keeps that text.
        if (list->currentText().toUpper() != box->text().toUpper()) {
            list->setCurrentIndex(-1);
            for (int n = 0; n < list->count(); ++n)
                if (list->itemText(n).toUpper() == box->text().toUpper()) {
                    list->setCurrentIndex(n);
                    break;
                }
        }
        break;
    }
    list->raise();
    // Set only after the matching above: cboList_Change ignores changes while this is false, so
    // the match is not copied into the box as a choice.
    mListHasFocus = true;
    mStateListActive = tag == "STATE";
    mFieldKind = "LIST";
    mCurrentList = j;
}

void frmPatients::cboList_LostFocus(int j)
{
    QComboBox* list = cboList[j];
    const QString tag = list->property("Tag").toString();
    for (EntryLineEdit* box : patBox) {
        if (box->property("Tag").toString() != tag)
            continue;
        mListHasFocus = false;
        mTabs.setTabStop(box, true);
        // The list hands over a choice; without one the box keeps its text.
        if (list->currentIndex() >= 0)
            box->setText(list->currentText());
        box->raise();
        break;
    }
    mStateListActive = false;
}

void frmPatients::cboList_Change(int j)
{
    // The choice the list shows is the field's value at once, not only when
    // the list is left: a save by its keys (Alt+S) or by voice leaves the
    // focus in the list. Its own match on entry is no choice of the user's.
    if (!mListHasFocus || mCurrentList != j)
        return;
    QComboBox* list = cboList[j];
    if (list->currentIndex() < 0)
        return;
    const QString tag = list->property("Tag").toString();
    for (EntryLineEdit* box : patBox)
        if (box->property("Tag").toString() == tag) {
            if (box->text() != list->currentText())
                box->setText(list->currentText());
            break;
        }
}

// The flag and index tell the save which date to check for range and dictation which date to fill.
void frmPatients::date1_GotFocus(int d)
{
    mDateHasFocus = true;
    mCurrentDate = d;
    mFieldKind = "DATE";
}

void frmPatients::date1_LostFocus(int)
{
    mDateHasFocus = false;
}

bool frmPatients::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == fraTab.value(1) && event->type() == QEvent::Resize)
        fitHistoryPage();
    for (int j = 0; j < cboList.size(); ++j) {
        if (watched != cboList[j])
            continue;
        if (event->type() == QEvent::FocusIn)
            cboList_GotFocus(j);
        else if (event->type() == QEvent::FocusOut)
            cboList_LostFocus(j);
        else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Enter moves on as in the text boxes. Returning true ends the event here, so the
            // dialog cannot take it as a press of its default button.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                focusNextPrevChild(true);
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

namespace {
// The focus sits on a part inside a date control, so descendants count as the control itself. A
// null widget gives -1.
int dateIndexOf(const QVector<axdate*>& dates, QWidget* w)
{
    for (int d = 0; d < dates.size(); ++d)
        if (w && (w == dates[d] || dates[d]->isAncestorOf(w)))
            return d;
    return -1;
}
}  // namespace

void frmPatients::onFocusChanged(QWidget* old, QWidget* now)
{
    const int from = dateIndexOf(date1, old);
    const int to = dateIndexOf(date1, now);
    // Equal indexes mean a move between parts of one date, or between two widgets that belong to
    // no date (-1 both times). Neither enters or leaves a date.
    if (from == to)
        return;
    if (from >= 0) {
        // The leaving side runs before date1_GotFocus below, so going from one date straight to
        // another ends with mDateHasFocus true.
        date1_LostFocus(from);
        // The range check runs as the date is left and keeps the focus there;
        // not on the way out of the window (Cancel, Esc).
        const bool leaving = mUnloaded || !axdate::causesValidation(now);
        if (!leaving && !bCheckDateRange(from)) {
            date1[from]->SetElementFocus(0);
            return;
        }
    }
    if (to >= 0)
        date1_GotFocus(to);
}

// Returns false, after telling the user, when the date lies outside its limits; both limits
// themselves are allowed. The save calls this too, for a date that still has the focus.
bool frmPatients::bCheckDateRange(int d)
{
    axdate* a = date1.value(d);
    if (!a)
        return true;
    // Parsed before the limits are set on the control, so the tests below judge the date as it was
    // entered.
    const auto value = records::parseDateText(a->axDate());
    // An empty date control passes.
    if (!value)
        return true;
    const QDate max = QDate::currentDate();
    QDate min(1899, 12, 30);
    if (d == mBirthDateCtl) {
        // An injury cannot precede the birth: with a birth date of 3/5/1980, 3/4/1980 is refused
        // and 3/5/1980 passes. If the birth date is empty or cannot be read, the general minimum
        // stays.
        min = QDate(1850, 1, 1);
    } else if (d == mInjuryDateCtl && mBirthDateCtl >= 0) {
        if (const auto birth = records::parseDateText(date1[mBirthDateCtl]->axDate()))
            min = birth->date();
    }
    a->setMaximumDate(max.toString("M/d/yyyy"));
    a->setMinimumDate(min.toString("M/d/yyyy"));
    const QString E = a->axDate();
    if (value->date() > max) {
        ui::MsgBox("The date you have entered is " + E + ".\r\n\r\nThis date is later than the maximum date allowed "
                   "for this field, which is " + max.toString("M/d/yyyy") +
                       ".\r\n\r\nPlease re-enter the date, keeping within the maximum date constraints.",
                   ui::Information, "Date Error");
        return false;
    }
    if (value->date() < min) {
        ui::MsgBox("The date you have entered is " + E + ".\r\n\r\nThis date is earlier than the minumum date "
                   "allowed for this field, which is " + min.toString("M/d/yyyy") +
                       ".\r\n\r\nPlease re-enter the date, keeping within the minimum date constraints.",
                   ui::Information, "Date Error");
        return false;
    }
    return true;
}

// An invalid QVariant means the field is unknown or has no control; an empty string means the
// control is there but holds nothing.
QVariant frmPatients::szGetFieldValue(const QString& fieldName) const
{
    const FieldDesc* f = field(fieldName);
    if (!f || (f->date < 0 && f->box < 0))
        return QVariant();
    return valueOf(*f);
}

// A field's list is not asked, because its choice is already in the box.
QString frmPatients::valueOf(const FieldDesc& f) const
{
    if (f.date >= 0)
        return date1[f.date]->axDate();
    if (f.box >= 0)
        return patBox[f.box]->text();
    return QString();
}

// The index counts within the dates, the lists or the boxes, searched in that order, so the caller
// must know which kind it asked for. A field with both a list and a box gives the list's index. A
// result of 0 can be a first control or a name not found.
short frmPatients::iGetFieldControlIndex(const QString& fieldName) const
{
    for (int d = 0; d < date1.size(); ++d)
        if (date1[d]->property("Tag").toString() == fieldName)
            return short(d);
    for (int j = 0; j < cboList.size(); ++j)
        if (cboList[j]->property("Tag").toString() == fieldName)
            return short(j);
    for (int k = 0; k < patBox.size(); ++k)
        if (patBox[k]->property("Tag").toString() == fieldName)
            return short(k);
    return 0;
}
