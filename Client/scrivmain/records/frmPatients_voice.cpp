// Voice commands and dictation of the patient editor.
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>

#include "CustomDictation.h"
#include "Globals.h"
#include "MicButton.h"
#include "VoiceMenu.h"
#include "axdate.h"
#include "mainModule_contacts.h"
#include "records/EntryLineEdit.h"
#include "records/frmEntryModule.h"
#include "records/frmPatients.h"

// Connects the patient editor to speech: spoken commands run the same methods as the keyboard and
// buttons, and dictated text goes to the field in use. The focus handlers' state picks the target,
// a list first, then a date, then the current text box. Setup has to come first, since it
// registers the window with the dictation object and creates the command menu. Without dictation
// it only hides the microphone button and clears the field type.
void frmPatients::vSetupVoiceCommands()
{
    if (!gDragonEnabled) {
        DgnMicBtn1->hide();
        CurrentFieldType.clear();
        return;
    }
    DgnMicBtn1->registerButton();
    DgnMicBtn1->setEngaged(true);
    VCmdPatients = createEditorVoiceMenu("Patient Editor Commands", "Save Patient", this,
                                         [this](long id) { VCmdPatients_CommandRecognized(id); });
    dgnMainDictationObject->registerTarget(this);
    CurrentFieldType.clear();
}

void frmPatients::VCmdPatients_CommandRecognized(long id)
{
    // The actions go by position: next field, previous field, save, cancel, select the field's
    // text, and last the answer to an unknown command.
    runEditorVoiceCommand(id, {[this] { focusNextPrevChild(true); }, [this] { focusNextPrevChild(false); },
                               [this] { ID_SAVE_RECORD(); }, [this] { ID_CANCEL(); }, [this] { vSelectFieldText(); },
                               [this] { showMessageLater("Unrecognized command."); }});
}

void frmPatients::vSelectFieldText()
{
    EntryLineEdit* box = patBox.value(mCurrentBox);
    // hasFocus is tested as well because mFieldKind and mCurrentBox keep their values after the
    // focus has moved to a button or another control.
    if (mFieldKind == "textbox" && box && box->hasFocus() && !box->text().isEmpty())
        box->setSelection(0, box->text().size());
}

// Tells the dictation engine what text surrounds the next words. In a box a selection takes
// precedence over the full text; a date gives an empty text.
void frmPatients::dgnMainDictationObject_ContextRequested()
{
    QString T;
    if (mListHasFocus)
        T = cboList.value(mCurrentList) ? cboList[mCurrentList]->currentText() : QString();
    else if (!mDateHasFocus)
        if (EntryLineEdit* box = patBox.value(mCurrentBox))
            T = box->selectedText().size() >= 1 ? box->selectedText() : box->text();
    const int caret = patBox.value(mCurrentBox) ? patBox[mCurrentBox]->cursorPosition() : 0;
    dgnMainDictationObject->setContext(T, caret, 0);
}

void frmPatients::dgnMainDictationObject_TextRecognized(const QString& S, int selStart, int selLength)
{
    // While this is set, patBox_Change does not send the text back to the engine that is just
    // delivering it.
    FlagGuard setting(mSettingText);
    if (mListHasFocus) {
        QComboBox* list = cboList.value(mCurrentList);
        if (!list)
            return;
        int found = -1;
        if (mStateListActive) {
            // States are compared by abbreviation, and with case, since the list is searched for
            // what the look-up returns. Other lists are compared with the spoken words themselves,
            // ignoring case.
            const QString K = S.trimmed().isEmpty() ? QString() : szGetStateAbbreviation(S.trimmed());
            for (int j = 0; j < list->count() && found < 0; ++j)
                if (list->itemText(j).trimmed() == K)
                    found = j;
        } else {
            for (int j = 0; j < list->count() && found < 0; ++j)
                if (list->itemText(j).trimmed().toLower() == S.trimmed().toLower())
                    found = j;
        }
        if (found >= 0)
            list->setCurrentIndex(found);
        else
            showMessageLater("Value " + S + " not found in list");
        return;
    }
    if (mDateHasFocus) {
        if (axdate* d = date1.value(mCurrentDate))
            spokenDate(d, S);
        return;
    }
    EntryLineEdit* box = patBox.value(mCurrentBox);
    if (!box)
        return;
    // These types are entered digit by digit and everything else spoken is dropped: "555-1234"
    // sends seven key presses. The key code is counted up from Key_0, so "7" arrives as Key_7.
    if (CurrentFieldType == "PHONE" || CurrentFieldType == "SSNUMBER") {
        for (const QChar ch : S.trimmed()) {
            if (!ch.isDigit())
                continue;
            // The digit passes the field's own key and change handling.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + ch.digitValue(), Qt::NoModifier, QString(ch));
            QApplication::sendEvent(box, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_0 + ch.digitValue(), Qt::NoModifier, QString(ch));
            QApplication::sendEvent(box, &release);
            QApplication::processEvents();
            if (CurrentFieldType == "PHONE")
                vFormatPhoneField();
            else
                vFormatSSField();
        }
        return;
    }
    // insert replaces any selected text and moves the caret, so the position and selection the
    // engine asked for are set afterwards.
    box->insert(S.trimmed());
    box->setCursorPosition(selStart);
    if (selLength > 0)
        box->setSelection(selStart, selLength);
}

// Fills only the part of the date the user is in: 1 is the day, 2 the year, and any other value is
// treated as the month. Speech that does not fit leaves the date unchanged and shows a message.
void frmPatients::spokenDate(axdate* date, const QString& S)
{
    const QString t = S.trimmed();
    bool numeric = false;
    const double n = t.toDouble(&numeric);
    switch (date->currentPart()) {
    case 1: {  // day
        if (numeric) {
            const long v = std::lround(n);
            if (v >= 1 && v <= 31)
                date->setDay(t);
            else
                showMessageLater("Any numeric value entered into the day field must be greater than zero but less "
                                 "than thirty-two.");
            return;
        }
        const QString w = t.toLower();
        // The shortest ordinal handled below, such as "1st", has three characters.
        if (w.size() < 3) {
            showMessageLater(S + " is not a valid entry. Please state a number.");
            return;
        }
        // Must come before the endings are tested: "first" ends in "st" and would be cut to "fir",
        // which is no number and would be refused.
        if (w == "first" || w == "second" || w == "third") {
            date->setDay(w == "first" ? "1" : w == "second" ? "2" : "3");
            return;
        }
        for (const char* end : {"th", "st", "rd", "nd"}) {
            if (!w.endsWith(QLatin1String(end)))
                continue;
            bool ok = false;
            // Drops the two-letter ending and reads the rest, so "21st" gives 21. An ordinal in
            // words, such as "fifth", leaves "fif" and gets the message.
            const int v = w.left(w.size() - 2).toInt(&ok);
            if (ok && v >= 1 && v <= 31)
                date->setDay(QString::number(v));
            else
                showMessageLater("Please enter a value between 1 and 31 for the day of the month.");
            return;
        }
        showMessageLater(S + " is not a valid entry. Please state a number.");
        return;
    }
    case 2:  // year
        // Only being a number is tested here; no range is applied to the year.
        if (numeric)
            date->setYear(t);
        else
            showMessageLater("Invalid Year value.");
        return;
    default:  // month
        if (numeric) {
            const long v = std::lround(n);
            if (v >= 1 && v <= 12)
                date->setMonth(t);
            else
                showMessageLater("Any numeric value entered into the month field must be greater than zero but less "
                                 "than twelve.");
            return;
        }
        // A month may also be spoken by name; it is looked up in lower case, and the text "not
        // found" is the look-up's sign for no match.
        const QString m = date->GetMonthNumberString(t.toLower());
        if (m != "not found")
            date->setMonth(m);
        else
            showMessageLater("value \"" + S + "\" not found. You can say either a numeric or the name of a month.");
    }
}
