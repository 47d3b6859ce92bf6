// The wizard window's field options page: the final patient fields and their input settings.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>

#include "dbxadmin.h"
#include "frmDBOptions.h"
#include "mainModule.h"
#include "ui.h"

namespace {
// Shows the final patient fields as a checkable list beside an editor control, and writes
// confirmed edits back to the collection held by mUpdate. Loading regroups that collection and
// selects its first row; selecting a row copies the field into dbxadmin1 and the length box; an
// update passes the required-field check before anything is stored. List rows are tied to fields
// by their text, the translated name or else FieldName, while saving looks the field up by
// FieldName. bLoadingFieldList mutes the handlers during a reload, and nShownFieldRequired keeps
// the required state the editor was given.
QString entryText(const fieldStructure& f) { return f.nameTranslation.isEmpty() ? f.FieldName : f.nameTranslation; }
}  // namespace

// Matching is case-sensitive, and text it does not know, the empty string included, becomes
// unspecified.
short frmDBOptions::getDisplayType(const QString& displayType)
{
    if (displayType == "date")
        return dbxadmin::Date_control;
    if (displayType == "text")
        return dbxadmin::Text_box;
    // Only the prefix is compared, because the list's values follow it in the same string, as in
    // "list:A".
    if (displayType.left(4) == "list")
        return dbxadmin::List_box;
    if (displayType == "specialformat")
        return dbxadmin::Special_format;
    if (displayType == "phone")
        return dbxadmin::phone_number;
    if (displayType == "ssnumber")
        return dbxadmin::SS_Number;
    if (displayType == "zipCode")
        return dbxadmin::Zip_Code;
    if (displayType == "email")
        return dbxadmin::Email;
    return dbxadmin::unspecified;
}

// Reverse of getDisplayType; the list argument counts only for List_box, where "A" is stored as
// "list:A".
QString frmDBOptions::getDisplayTypeValue(short displayType, const QString& list)
{
    switch (displayType) {
    case dbxadmin::Text_box: return "text";
    case dbxadmin::Date_control: return "date";
    case dbxadmin::List_box: return "list:" + list;
    case dbxadmin::Special_format: return "specialformat";
    case dbxadmin::phone_number: return "phone";
    case dbxadmin::SS_Number: return "ssnumber";
    case dbxadmin::Zip_Code: return "zipCode";
    // As the patient-field window stores it.
    case dbxadmin::Email: return "email";
    default: return "unspecified";
    }
}

// Returns -1 when there is no updater, no collection or no match. The first match wins, so two
// fields showing the same text both lead to the earlier one.
int frmDBOptions::fieldIndexByEntry(const QString& entry) const
{
    const FieldCollection fields = mUpdate ? mUpdate->FinalFields() : FieldCollection();
    if (!fields)
        return -1;
    for (int i = 0; i < fields->size(); ++i)
        if (entryText(fields->at(i)) == entry)
            return i;
    return -1;
}

// Returns 1 for a field whose Code is 0, which loadFinalFldList puts ahead of the others.
short frmDBOptions::checkFldCode(const fieldStructure& thsFld)
{
    return thsFld.Code == 0 ? 1 : 0;
}

void frmDBOptions::loadFinalFldList()
{
    bLoadingFieldList = true;
    const FieldCollection fields = mUpdate->FinalFields();
    QList<fieldStructure> first, second;
    if (fields)
        for (const fieldStructure& f : *fields) {
            // Each group keeps its own order: codes 5, 0, 7 come out as 0, 5, 7. A field with a
            // nonzero code and no name is dropped, from the final collection as well as from the
            // list.
            if (checkFldCode(f) == 1)
                first << f;
            else if (!f.FieldName.isEmpty())
                second << f;
        }
    lstInputFlds->clear();
    auto final = newFieldCollection();
    for (const fieldStructure& f : first + second) {
        auto* item = new QListWidgetItem(entryText(f), lstInputFlds);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        final->append(f);
    }
    // The regrouped collection replaces the old one, so its order matches the rows just added.
    mUpdate->setFinalFields(final);
    // The list as wide as its longest entry, with room for its scroll bar:
    // the editor beside it takes what the page has over.
    lstInputFlds->setMinimumWidth(lstInputFlds->sizeHintForColumn(0) + 2 * lstInputFlds->frameWidth() +
                                  lstInputFlds->verticalScrollBar()->sizeHint().width());
    bLoadingFieldList = false;
    if (lstInputFlds->count() > 0) {
        // Going through -1 makes row 0 a real change of selection; Qt signals none when the row
        // stays the same. The flag must already be down, or lstInputFlds_Click would return
        // without filling the editor.
        lstInputFlds->setCurrentRow(-1);
        lstInputFlds->setCurrentRow(0);
    }
    QApplication::processEvents();
    nShownFieldRequired = dbxadmin1->FieldRequired();
}

void frmDBOptions::showFieldEditor()
{
    selectTab(3);
    bringToFront(fraTab[2]);
    loadFinalFldList();
    dbxadmin1->setFrameName(mUpdate->ExternalDBTableName());
    // Comes after the load, which fills the editor, so that those values do not count as an edit.
    dbxadmin1->setDataChanged(false);
    dbxadmin1->setUpdateEnabled(true);
}

void frmDBOptions::setInputParameters(const fieldStructure& fld)
{
    txtMaxLength->setEnabled(false);
    lblMaxLength->setEnabled(false);
    const QString w = fld.displayType;
    QString text = "50";
    bool enabled = true;
    if (w == "text" || w.left(4) == "list" || w.isEmpty()) {
        // A stored length of 0 or less shows as 50; a stored 30 shows as 30.
        text = fld.maxLength > 0 ? QString::number(fld.maxLength) : QString("50");
    } else if (w == "date") {
        // The fixed lengths are locked but still shown, since upDateDBFields reads this box:
        // updating a date field stores 10.
        text = "10";
        enabled = false;
    } else if (w == "ssnumber") {
        text = "12";
        enabled = false;
    } else if (w == "phone") {
        text = "25";
        enabled = false;
    }
    txtMaxLength->setText(text);
    txtMaxLength->setEnabled(enabled);
    lblMaxLength->setEnabled(enabled);
}

void frmDBOptions::lstInputFlds_Click()
{
    if (bLoadingFieldList || !lstInputFlds->currentItem())
        return;
    const int i = fieldIndexByEntry(lstInputFlds->currentItem()->text());
    if (i < 0)
        return;
    const fieldStructure f = mUpdate->FinalFields()->at(i);
    lblFldNm->setText(f.FieldName);
    const bool translated = !f.nameTranslation.isEmpty();
    lblLblTranslation->setEnabled(translated);
    lblTranslation->setEnabled(translated);
    lblTranslation->setText(translated ? f.nameTranslation : QString());
    dbxadmin1->setFieldCaption(f.fieldCaption);
    dbxadmin1->setFldName(f.FieldName);
    // Record numbers start at 1, so row 0 is record 1.
    dbxadmin1->setRecNumber(short(lstInputFlds->currentRow() + 1));
    dbxadmin1->setDisplayType(getDisplayType(f.displayType));
    dbxadmin1->setFieldRequired(f.required);
    // Tests the type set just above; mid(5) then cuts off "list:" and leaves the bare values.
    if (dbxadmin1->displayType() == dbxadmin::List_box)
        dbxadmin1->setListData(f.displayType.mid(5));
    setInputParameters(f);
    nShownFieldRequired = dbxadmin1->FieldRequired();
}

void frmDBOptions::dbxadmin1_RecordMove(int index)
{
    const int n = lstInputFlds->count();
    const int k = lstInputFlds->currentRow();
    // Emptied before the move, so that the next field shows (and keeps) its own list values.
    dbxadmin1->setListData(QString());
    if (n > 0) {
        // Both directions wrap: with three fields, 1 moves from row 2 to row 0, and 0 moves from
        // row 0 to row 2.
        if (index == 1)
            lstInputFlds->setCurrentRow(k + 1 >= n ? 0 : k + 1);
        else if (index == 0)
            lstInputFlds->setCurrentRow(k - 1 < 0 ? n - 1 : k - 1);
    }
    nShownFieldRequired = dbxadmin1->FieldRequired();
    dbxadmin1->setDataChanged(false);
}

void frmDBOptions::dbxadmin1_UpdateClick()
{
    if (bLoadingFieldList || !lstInputFlds->currentItem())
        return;
    const int i = fieldIndexByEntry(lstInputFlds->currentItem()->text());
    // Refused only if the field is stored as required, was shown as required and no longer is. A
    // field just raised to required can still be lowered, until a new selection refreshes
    // nShownFieldRequired.
    if (i >= 0 && mUpdate->FinalFields()->at(i).required == 1 && nShownFieldRequired == 1 &&
        dbxadmin1->FieldRequired() != 1) {
        ui::MsgBox("This is a required field and cannot be down-graded at this time.", ui::OKOnly);
        lstInputFlds->currentItem()->setCheckState(Qt::Checked);
        dbxadmin1->setFieldRequired(1);
        return;
    }
    upDateDBFields();
}

// Returns 1 once the field is written and 2 when it was left unchanged, whether through a missing
// field, a bad length or a declined question.
short frmDBOptions::upDateDBFields()
{
    const FieldCollection fields = mUpdate->FinalFields();
    if (!fields)
        return 2;
    int index = -1;
    for (int i = 0; i < fields->size(); ++i)
        if (fields->at(i).FieldName == dbxadmin1->fldName()) {
            index = i;
            break;
        }
    if (index < 0)
        return 2;
    // The length is checked before any member is written.
    bool ok = false;
    // Blank or non-numeric text leaves ok false. The upper limit keeps the later cast to short
    // from overflowing.
    const int length = txtMaxLength->text().trimmed().toInt(&ok);
    if (!ok || length < 0 || length > 32767) {
        vLogDBMessage("Error in frmDBAdmin.updateDBFields: 6 Overflow");
        ui::MsgBox("The maximum length must be a number from 0 to 32767.", ui::OKOnly + ui::Exclamation);
        return 2;
    }
    // A scripted confirmation skips the question, as the left side is tested first.
    if (!mScriptedConfirm &&
        ui::MsgBox("Are you sure you want to update this Field?", ui::YesNo + ui::Question, "Update configuration") !=
            ui::Yes)
        return 2;
    // A reference, so the assignments below change the collection's own element and not a copy.
    fieldStructure& f = (*fields)[index];
    f.fieldCaption = dbxadmin1->fieldCaption();
    f.required = dbxadmin1->FieldRequired();
    f.displayType = getDisplayTypeValue(dbxadmin1->displayType(), dbxadmin1->ListData());
    f.maxLength = short(length);
    return 1;
}
