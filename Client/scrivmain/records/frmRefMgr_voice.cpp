// Voice commands and dictation of the contact editor.
#include <QComboBox>

#include "CustomDictation.h"
#include "Globals.h"
#include "MicButton.h"
#include "VoiceMenu.h"
#include "mainModule_contacts.h"
#include "records/EntryLineEdit.h"
#include "records/frmEntryModule.h"
#include "records/frmRefMgr.h"

// Puts the microphone button and the voice menu into service. With dictation switched off it
// returns before any registration, so this form gets no voice menu and is not a dictation target.
void frmRefMgr::startDragon()
{
    if (!gDragonEnabled) {
        DgnMicBtn1->hide();
        FieldType = 0;
        return;
    }
    DgnMicBtn1->registerButton();
    DgnMicBtn1->setEngaged(true);
    DgnMicBtn1->show();
    VCmdMenu = createEditorVoiceMenu("Referral Editor Commands", "Save Referral", this,
                                     [this](long id) { VCmdReferrals_CommandRecognized(id); });
    dgnMainDictationObject->registerTarget(this);
    FieldType = 0;
}

void frmRefMgr::VCmdReferrals_CommandRecognized(long id)
{
    // The handlers are matched to commands by position: next field, previous field, save, cancel,
    // select all, then the answer to an unknown command. Inserting one in the middle shifts every
    // later command.
    runEditorVoiceCommand(id, {[this] { focusNextPrevChild(true); }, [this] { focusNextPrevChild(false); },
                               [this] { ID_SAVE_RECORD(); }, [this] { ID_CANCEL(); }, [this] { selectAll(); },
                               [this] { showMessageLater("Unrecognized command."); }});
}

void frmRefMgr::dgnMainDictationObject_ContextRequested()
{
    QString T;
    if (mListHasFocus && mMyCombo)
        T = mMyCombo->currentText();
    else if (EntryLineEdit* box = refBox.value(mCurrentField))
        T = box->selectedText().size() >= 1 ? box->selectedText() : box->text();
    // value() yields null for an index without a box, so the caret falls back to 0 instead of
    // dereferencing nothing.
    const int caret = refBox.value(mCurrentField) ? refBox[mCurrentField]->cursorPosition() : 0;
    dgnMainDictationObject->setContext(T, caret, 0);
}

void frmRefMgr::dgnMainDictationObject_TextRecognized(const QString& S, int selStart, int selLength)
{
    FlagGuard setting(mSettingText);
    if (mListHasFocus && mMyCombo) {
        QComboBox* list = mMyCombo;
        int found = -1;
        // The state list is compared with the abbreviation looked up from the spoken name, case
        // included; other lists match the spoken words themselves, ignoring case. Blank speech
        // gives an empty key, which selects the first blank entry if there is one.
        if (mStateListActive && list == cboRefStates) {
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
    EntryLineEdit* box = refBox.value(mCurrentField);
    if (!box)
        return;
    // insert() replaces a selection and leaves the caret behind the new text, so the caret and
    // selection handed in are applied afterwards.
    box->insert(S.trimmed());
    box->setCursorPosition(selStart);
    if (selLength > 0)
        box->setSelection(selStart, selLength);
}
