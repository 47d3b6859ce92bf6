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
    speech::Status status;
    VCmdMenu = speech::VoiceMenu::create("Scrivana", "Referral Editor Commands", 1033, QString(), 1, &status);
    if (VCmdMenu) {
        VCmdMenu->addItem(1, "Go Next", "Navigation", "Moves to next control in form.");
        VCmdMenu->addItem(2, "Go Previous", "Navigation", "Moves to previous control in form.");
        VCmdMenu->addItem(3, "Save Referral", "Navigation", "Save Current Record.");
        VCmdMenu->addItem(4, "Cancel Add", "Navigation", "Cancel Add operation.");
        VCmdMenu->addItem(5, "Cancel Edit", "Navigation", "Cancel Edit operation.");
        VCmdMenu->addItem(6, "Select Field", "Navigation", "Select entire text of field.");
        VCmdMenu->setWindow(this);
        VCmdMenu->setActive(true);
        connect(VCmdMenu.get(), &speech::VoiceMenu::commandRecognized, this,
                [this](const QString&, long id) { VCmdReferrals_CommandRecognized(id); });
    }
    dgnMainDictationObject->registerTarget(this);
    FieldType = 0;
}

void frmRefMgr::VCmdReferrals_CommandRecognized(long id)
{
    switch (id) {
    case 1:
        focusNextPrevChild(true);
        break;
    case 2:
        focusNextPrevChild(false);
        break;
    case 3:
        ID_SAVE_RECORD();
        break;
    case 4:
    case 5:
        ID_CANCEL();
        break;
    case 6:
        selectAll();
        break;
    default:
        showMessageLater("Unrecognized command.");
    }
}

void frmRefMgr::dgnMainDictationObject_ContextRequested()
{
    QString T;
    if (mListHasFocus && mMyCombo)
        T = mMyCombo->currentText();
    else if (EntryLineEdit* box = refBox.value(mCurrentField))
        T = box->selectedText().size() >= 1 ? box->selectedText() : box->text();
    const int caret = refBox.value(mCurrentField) ? refBox[mCurrentField]->cursorPosition() : 0;
    dgnMainDictationObject->setContext(T, caret, 0);
}

void frmRefMgr::dgnMainDictationObject_TextRecognized(const QString& S, int selStart, int selLength)
{
    FlagGuard setting(mSettingText);
    if (mListHasFocus && mMyCombo) {
        QComboBox* list = mMyCombo;
        int found = -1;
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
    box->insert(S.trimmed());
    box->setCursorPosition(selStart);
    if (selLength > 0)
        box->setSelection(selStart, selLength);
}
