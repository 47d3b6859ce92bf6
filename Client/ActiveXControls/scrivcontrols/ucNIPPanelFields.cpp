// The NIP panel's customize pane at work: field definitions (names, saving,
// deleting), the group commands and the choice list.
#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <stdexcept>

#include "RecordChanges.h"
#include "RecordSupport.h"
#include "SQLData.h"
#include "cNIP.h"
#include "dbxadminModule.h"
#include "ucNIPPanel.h"
#include "ui.h"

// Edits in the customize pane are checked here, written through mNip, and followed by a full
// reload of the panel, so the tabs and fields show what is stored. mCurGroup and mCurField name
// the field being edited, and mCreatingField decides whether a save creates or edits. A failed
// write is told by its cause: a definition changed elsewhere, a practice folder that is away, or a
// general error. The choice list is edited in place, including by drag and drop, and reaches the
// definition only when the field is saved.
const char ucNIPPanel::kChoiceMimeType[] = "application/x-scrivana-nip-choice";

namespace {

// Forbidden anywhere in a field name (the dollar sign is listed twice, as designed).
const QString kForbidden = QString(" '\"$()[]@#$%");
// Refused only in first place: "dose_2" passes, "2dose" does not.
const QString kForbiddenFirst = "0123456789_";
const char kNoBar[] = "A value cannot contain the character |.";

// Whole names are compared, so LIST-EDITCONTENT has no choices although it begins with LIST.
bool hasChoices(const QString& displayType)
{
    const QString t = displayType.toUpper();
    return t == "LIST" || t == "LIST-MULTIPLE" || t == "COMBOBOX" || t == "COMBOBOX-RESTRICTED";
}

// Releases the hourglass and the busy flag on every path out.
class SaveGuard {
public:
    // Override cursors are stacked in Qt, so this one is paired with exactly one restore in the
    // destructor.
    explicit SaveGuard(bool& busy) : mBusy(busy)
    {
        mBusy = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    // The flag is set to false, not to its earlier value, so a guard inside another busy section
    // would end that section early.
    ~SaveGuard()
    {
        QApplication::restoreOverrideCursor();
        mBusy = false;
    }

private:
    // A reference to the caller's flag, which must outlive the guard.
    bool& mBusy;
};

}  // namespace

// Field names -----------------------------------------------------------------------

QString ucNIPPanel::szCleanFieldName(const QString& text)
{
    QString out;
    for (const QChar c : text)
        if (!kForbidden.contains(c))
            out += c;
    // Repeats until an allowed character leads: "1st Dose (mg)" first becomes "1stDosemg", then
    // "stDosemg". A caption of digits alone gives an empty name.
    while (!out.isEmpty() && kForbiddenFirst.contains(out.front()))
        out.remove(0, 1);
    return out;
}

// An empty text passes here, so callers that need a usable name also ask cNIP::isValidFieldName.
bool ucNIPPanel::bIsFieldNameCharValid(const QString& text)
{
    for (const QChar c : text)
        if (kForbidden.contains(c))
            return false;
    return text.isEmpty() || !kForbiddenFirst.contains(text.front());
}

// The edited field itself is left out, so that it keeps its own name; a rename
// to another field's name is caught here as a new field's name is.
bool ucNIPPanel::bFieldNameExists(const QString& name) const
{
    if (!mNip || mCurGroup < 1 || mCurGroup > mNip->GroupCount())
        return false;
    // Case and outer blanks do not make a name different: "dose" clashes with "DOSE".
    const QString wanted = name.trimmed().toUpper();
    for (int f = 1; f <= mNip->FieldCount(mCurGroup); ++f) {
        if (!mCreatingField && f == mCurField)
            continue;
        if (mNip->fieldName(mCurGroup, f).trimmed().toUpper() == wanted)
            return true;
    }
    return false;
}

// Box 0 is the name and box 1 the caption. Until the user types a name, it is derived from the
// caption at each change; typing one sets mNameTyped and ends that.
void ucNIPPanel::txtCustNip_Change(int index)
{
    vSetCustomizeCancelCaption();
    if (index == 0) {
        mNameTyped = true;
        const QString name = txtCustNip[0]->text();
        QPalette p = txtCustNip[0]->palette();
        const bool valid = bIsFieldNameCharValid(name) && cNIP::isValidFieldName(name);
        p.setColor(QPalette::Text, valid ? QPalette().color(QPalette::Text) : QColor(255, 0, 0));
        txtCustNip[0]->setPalette(p);
        // Keeps the result readable on the box itself; SaveFieldCustomization does not rely on it
        // and checks the name again.
        txtCustNip[0]->setProperty("nameValid", valid);
    } else if (index == 1 && !mNameTyped) {
        txtCustNip[0]->setText(szCleanFieldName(txtCustNip[1]->text()));
        // The name runs the name box's own handling above, but keeps following the caption.
        txtCustNip_Change(0);
        // The call above set the flag as if the user had typed, and left set it would stop the
        // name after the caption's first change.
        mNameTyped = false;
    }
}

// Only the length box is corrected, to the range 0 to 255: "300" becomes 255, "-5" and "abc"
// become 0. A fraction such as "12.7" stays and is rounded on saving.
void ucNIPPanel::txtCustNip_Validate(int index)
{
    if (index != 2)
        return;
    QLineEdit* box = txtCustNip[2];
    bool numeric = false;
    const double v = box->text().trimmed().toDouble(&numeric);
    if (!numeric)
        box->setText("0");
    else if (v > 255)
        box->setText("255");
    else if (v < 0)
        box->setText("0");
}

void ucNIPPanel::cboCustNip_Click(int)
{
    // Filling the pane with a field's values also changes the combo boxes, and that must not count
    // as an edit by the user.
    if (mShowingField)
        return;
    vSetCustomizeCancelCaption();
    // The choices are not cleared on request here, so a change between two types with choices
    // keeps them.
    vEnableChoiceList(cboCustNip[0]->currentText(), false);
}

void ucNIPPanel::vStartNewField()
{
    vClearCustomizePane();
    mCreatingField = true;
    vEnableCustomizeFields(true);
    cmdNipCustomizeButton[3]->setEnabled(false);
    vResetControlColors();
    // The caption comes first because the name is derived from it.
    txtCustNip[1]->setFocus(Qt::OtherFocusReason);
}

// A failed step leaves the database as it was; the structure object is read
// afresh (an unsaved field would linger in it), the pane keeps what it has.
void ucNIPPanel::vFailFieldSave(const QString& message)
{
    ui::MsgBox(message);
    // Group, field and tab are noted before Initialize rebuilds the panel and put back after it,
    // so that the next Save still aims at the same field.
    const int group = mCurGroup;
    const int field = mCurField;
    const int tab = atNips->currentIndex();
    Initialize(mConnection);
    // The structure read afresh may have fewer tabs than before.
    if (tab >= 0 && tab < atNips->count())
        atNips->setCurrentIndex(tab);
    mCurGroup = group;
    mCurField = field;
    UserControl_Resize();
}

// True means the user has been told of a conflict with a change made elsewhere. False means the
// save failed for another reason, which the caller still has to report.
bool ucNIPPanel::bTellStructureRefused()
{
    const records::ChangeOutcome outcome = mNip->StructureSaveOutcome();
    if (outcome != records::ChangeOutcome::ChangedElsewhere && outcome != records::ChangeOutcome::NoRow)
        return false;
    // The properties by the captions of this pane; another field's (moved
    // along) by its own caption too. The pane keeps what was entered.
    const QList<QPair<QString, QWidget*>> properties = {
        {"FieldName", txtCustNip[0]},     {"FieldCaption", txtCustNip[1]}, {"DisplayType", cboCustNip[0]},
        {"MaxLength", txtCustNip[2]},     {"InitialValueRuleID", cboCustNip[1]}, {"Ordinal", cboCustNip[2]},
        {"Choices", lstNipChoices}};
    // The definitions shown stay as loaded, so a second Save is refused too;
    // what is stored now is read when the user leaves the edit.
    mStructureRefused = true;
    QStringList captions;
    QWidget* first = nullptr;
    for (const cNIP::DefinitionClash& c : mNip->DefinitionsChangedElsewhere()) {
        const bool current = c.g == mCurGroup && c.f == mCurField;
        // A clash without columns stands for a definition that is gone. For the field being edited
        // that is the whole message; for another field its caption joins the list.
        if (c.columns.isEmpty()) {
            if (current) {
                vTellDeletedElsewhere("NIP field", nullptr);
                return true;
            }
            captions << mNip->Caption(c.g, c.f);
            continue;
        }
        for (const QString& column : c.columns)
            for (int i = 0; i < properties.size(); ++i) {
                if (properties[i].first.compare(column, Qt::CaseInsensitive) != 0)
                    continue;
                // The position in the properties list is also the label's index, so the two orders
                // must match. Choices comes last and falls back to a fixed text when there is no
                // label for it.
                QString caption = i < int(lblCustNip.size()) ? lblCustNip[i]->text().trimmed() : QString("Choices");
                if (caption.endsWith(':'))
                    caption.chop(1);
                // A label "Order:" is told as "Order" for the edited field and as "Order of Dose"
                // for another field with the caption Dose.
                captions << (current ? caption : caption + " of " + mNip->Caption(c.g, c.f));
                // Only the edited field's controls are on the pane, so only its first clashing
                // property can supply the control passed on.
                if (current && !first)
                    first = properties[i].second;
            }
    }
    vTellChangedElsewhere("NIP field", captions, first);
    return true;
}

// Everything is checked before mNip is touched, so a refused name or an absent folder leaves both
// the structure and the pane as they were. Only a completed save reloads the panel and closes the
// edit.
void ucNIPPanel::SaveFieldCustomization()
{
    QVariantList choices;
    QString defaultChoice;
    for (int i = 0; i < lstNipChoices->count(); ++i) {
        QListWidgetItem* it = lstNipChoices->item(i);
        choices << it->text();
        // lstNipChoices_ItemCheck keeps at most one tick; without one the default stays empty.
        if (it->checkState() == Qt::Checked)
            defaultChoice = it->text();
    }
    // A practice folder that is away (a share that went) is said before
    // anything changes; the pane keeps what was entered.
    if (bPracticeFolderAwayTold(mConnection))
        return;
    const QString name = txtCustNip[0]->text();
    if (!bIsFieldNameCharValid(name) || !cNIP::isValidFieldName(name)) {
        ui::MsgBox("The field name (" + name + ") is not a valid field name.  \r\n\r\n" +
                       "Field names cannot contain spaces, quotation marks, or special characters and must begin "
                       "with a letter.",
                   ui::OKOnly + ui::Information, "Field Name Validation");
        return;
    }
    try {
        // Declared inside the try block, so the early returns release it, and on an exception it
        // is released before the handler writes the log.
        SaveGuard guard(mInitializing);
        const QString caption = txtCustNip[1]->text();
        // Takes the number at the start of the text and ignores the rest: "12 chars" gives 12, and
        // text without a leading number gives 0.
        static const QRegularExpression kLeadingNumber("^\\s*[-+]?(\\d+\\.?\\d*|\\.\\d+)");
        const auto m = kLeadingNumber.match(txtCustNip[2]->text());
        const double width = m.hasMatch() ? m.captured(0).trimmed().toDouble() : 0;
        // Limited before the cast, because a double outside the range of short has no defined
        // conversion. Halves round to the even number by default, so 2.5 gives 2.
        const short maxLength = static_cast<short>(qBound(-32768.0, std::nearbyint(width), 32767.0));
        const QString displayType = cboCustNip[0]->currentData().toString();
        const short rule = static_cast<short>(cboCustNip[1]->currentData().toInt());
        if (bFieldNameExists(name)) {
            ui::MsgBox("The field name already exists in this Nip group.  Field names cannot be duplicated.",
                       ui::OKOnly + ui::Information, "Field Name Validation");
            return;
        }
        if (mCreatingField) {
            // CreateField works with a copy. mCurField takes it over only once SaveStructure has
            // succeeded, so a failed attempt does not move the current field.
            int field = mCurField;
            if (!mNip->CreateField(mCurGroup, field, name, caption, maxLength, displayType, rule, choices,
                                   defaultChoice)) {
                ui::MsgBox("An error occured while creating this field.  Please try again.  "
                           "(ucNipPanel.SaveFieldCustomization-mnip.CreateField Failed. mcG=" +
                           QString::number(mCurGroup) + ", mcF=" + QString::number(mCurField));
                return;
            }
            if (!mNip->SaveStructure()) {
                // The most specific message is tried first and each one told ends the chain. Only
                // the general failure reads the structure again.
                if (!bTellStructureRefused() && !bPracticeFolderAwayTold(mConnection))
                    vFailFieldSave("An error occured while saving this field.  Please try again.");
                return;
            }
            mCurField = field;
            mCreatingField = false;
        } else {
            // Only an existing field has its position set from the pane; CreateField is given
            // none.
            const short ordinal = static_cast<short>(cboCustNip[2]->currentData().toInt());
            if (!mNip->EditField(mCurGroup, mCurField, name, caption, maxLength, displayType, rule, choices,
                                 defaultChoice, ordinal) ||
                !mNip->SaveStructure()) {
                if (!bTellStructureRefused() && !bPracticeFolderAwayTold(mConnection))
                    vFailFieldSave("An error occured while saving this field.  Please try again.");
                return;
            }
        }
        // vReloadPanel has already cleared the busy flag when it returns, so the steps below run
        // with mInitializing false although the guard is still alive.
        vReloadPanel();
        vEnableCustomizeFields(false);
        vClearCustomizePane();
        vSetCustomizeCloseCaption();
        txtEncounterInfo->setFocus(Qt::OtherFocusReason);
    } catch (const std::exception& e) {
        vErrLogWrite("Error in ucNipPanel.SaveFieldCustomization: 0:" + QString::fromUtf8(e.what()) + " on line 0");
    }
}

void ucNIPPanel::vDeleteField()
{
    if (bPracticeFolderAwayTold(mConnection))
        return;
    // Cancel is the default button, so a stray Enter does not delete the field.
    if (ui::MsgBox("Are you certain you wish to delete this field?  All data in the field will be permenantly lost.",
                   ui::OKCancel + ui::DefaultButton2, "Delete Confirmation") != ui::OK)
        return;
    if (!mNip || mCurGroup < 1 || mCurGroup > mNip->GroupCount() || mCurField < 1 ||
        mCurField > mNip->FieldCount(mCurGroup))
        return;
    // A failed delete leaves pane and panel as they are. Only after success is the panel rebuilt
    // and the pane emptied, as its field no longer exists.
    if (!mNip->DeleteField(mCurGroup, mCurField)) {
        if (!bPracticeFolderAwayTold(mConnection))
            ui::MsgBox("An error occured while deleting this field.  Please try again.");
        return;
    }
    vReloadPanel();
    vClearCustomizePane();
    vEnableCustomizeFields(false);
    vSetCustomizeCloseCaption();
}

void ucNIPPanel::vReloadPanel()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool wasEnabled = updatesEnabled();
    try {
        // SaveFieldCustomization calls this with the flag already set, so it is lowered for the
        // colour reset and raised again only around the rebuild.
        mInitializing = false;
        vResetControlColors();
        mInitializing = true;
        setUpdatesEnabled(false);
        Initialize(mConnection);
        UserControl_Resize();
    } catch (const std::exception& e) {
        vErrLogWrite("Error in ucNipPanel.vReloadPanel: 0:" + QString::fromUtf8(e.what()) + " on line 0");
    }
    // Reached after success and after a caught exception alike. Painting returns to its earlier
    // state, so a caller that had switched it off keeps it off.
    mInitializing = false;
    setUpdatesEnabled(wasEnabled);
    QApplication::restoreOverrideCursor();
}

// Groups ------------------------------------------------------------------------------

void ucNIPPanel::vNewNipGroup()
{
    if (!mNip || bPracticeFolderAwayTold(mConnection))
        return;
    bool cancelled = false;
    const QString name =
        ui::InputBox("What is the name of the group you would like to create", "New group name", QString(), &cancelled);
    // A name of blanks counts as no name, but any other name is passed on untrimmed.
    if (cancelled || name.trimmed().isEmpty())
        return;
    if (!mNip->CreateGroup(name)) {
        if (!bPracticeFolderAwayTold(mConnection))
            ui::MsgBox("System error: Unable to create this Nip group", ui::Exclamation, " ");
        return;
    }
    vReloadPanel();
    // The reload has rebuilt the tabs, so the new group is looked up by its text. If two tabs
    // share it, the first is selected.
    for (int i = 0; i < atNips->count(); ++i)
        if (atNips->tabText(i) == name) {
            atNips->setCurrentIndex(i);
            break;
        }
}

void ucNIPPanel::vDeleteNipGroup()
{
    QWidget* tab = atNips->currentWidget();
    if (!mNip || !tab || bPracticeFolderAwayTold(mConnection))
        return;
    if (ui::MsgBox("Deleting a Nip Group will also delete all fields in the group.\r\n"
                   "This is a destructive action that cannot be reversed.  Do you wish to continue?",
                   ui::OKCancel + ui::DefaultButton2 + ui::Question, "Delete Group Confirmation") != ui::OK)
        return;
    // The tab names its group by key, so the group shown is the group deleted.
    const QString key = tab->property("DBFieldGroupID").toString();
    int group = 0;
    // Stops at the first match. An empty key matches no group, so group stays 0 and nothing is
    // deleted.
    for (int g = 1; g <= mNip->GroupCount() && !group; ++g)
        if (!key.isEmpty() && mNip->groupKey(g) == key)
            group = g;
    if (!group || !mNip->DeleteGroup(group)) {
        // With no group found no write was tried, so the folder is not asked about and the error
        // is shown at once.
        if (!group || !bPracticeFolderAwayTold(mConnection))
            ui::MsgBox("System error: Unable to remove this nip group.", ui::Exclamation, " ");
        return;
    }
    // The pane may show a field of the deleted group: it must not be saved into another.
    vClearCustomizePane();
    vEnableCustomizeFields(false);
    vSetCustomizeCloseCaption();
    mCreatingField = false;
    vReloadPanel();
}

// The choice list ---------------------------------------------------------------------

void ucNIPPanel::vEnableChoiceList(const QString& displayType, bool clear)
{
    // A type without choices empties the list at once, so going from LIST to a plain type and back
    // does not bring the old choices back.
    if (!hasChoices(displayType)) {
        QPalette p = lstNipChoices->palette();
        p.setColor(QPalette::Base, palette().color(QPalette::Button));
        lstNipChoices->setPalette(p);
        lstNipChoices->setProperty("BackColor", palette().color(QPalette::Button));
        lstNipChoices->clear();
        lstNipChoices->setEnabled(false);
        cmdNipChoices[0]->setEnabled(false);
        cmdNipChoices[1]->setEnabled(false);
    } else {
        QPalette p = lstNipChoices->palette();
        p.setColor(QPalette::Base, QPalette().color(QPalette::Base));
        lstNipChoices->setPalette(p);
        lstNipChoices->setProperty("BackColor", QPalette().color(QPalette::Base));
        // Entries survive only when the previous type had choices too, as from LIST to COMBOBOX,
        // and the caller did not ask for a clean start.
        if (clear || !hasChoices(mLastDisplayType))
            lstNipChoices->clear();
        cmdNipChoices[0]->setEnabled(true);
        // Removing needs a selected choice, and the selection is dropped just below.
        cmdNipChoices[1]->setEnabled(false);
        lstNipChoices->setEnabled(true);
        lstNipChoices->setCurrentRow(-1);
        lstNipChoices->clearSelection();
    }
    // Recorded in both branches, because the next call compares against it.
    mLastDisplayType = displayType;
}

void ucNIPPanel::vClickNipChoices(int index)
{
    if (index == 0) {
        bool cancelled = false;
        const QString text = ui::InputBox("What is the new item?", QString(), QString(), &cancelled);
        if (cancelled || text.isEmpty())
            return;
        if (text.contains('|')) {
            ui::MsgBox(kNoBar, ui::Exclamation);
            return;
        }
        auto* it = new QListWidgetItem(text);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        // 0 marks a real choice; the spare item of a drag carries -1.
        it->setData(Qt::UserRole, 0);
        it->setCheckState(Qt::Unchecked);
        lstNipChoices->addItem(it);
        vSetCustomizeCancelCaption();
    } else if (index == 1) {
        QListWidgetItem* current = lstNipChoices->currentItem();
        // takeItem hands the item over to the caller, so it must be deleted here. A current item
        // that is not selected is left alone.
        if (current && current->isSelected())
            delete lstNipChoices->takeItem(lstNipChoices->row(current));
        lstNipChoices->setFocus(Qt::OtherFocusReason);
        cmdNipChoices[1]->setEnabled(false);
        vSetCustomizeCancelCaption();
    }
}

void ucNIPPanel::lstNipChoices_ItemCheck(int row)
{
    // Unticking the others reports changes of its own, which would come back into this method
    // without the flag.
    if (mInTick || row < 0)
        return;
    vSetCustomizeCancelCaption();
    QListWidgetItem* item = lstNipChoices->item(row);
    // Unticking a choice ends here, so a field may be left without a default.
    if (!item || item->checkState() != Qt::Checked)
        return;
    mInTick = true;
    for (int i = 0; i < lstNipChoices->count(); ++i)
        if (i != row && lstNipChoices->item(i)->checkState() == Qt::Checked)
            lstNipChoices->item(i)->setCheckState(Qt::Unchecked);
    mInTick = false;
}

void ucNIPPanel::vMarkInsert(int row)
{
    mInsertMark = row;
    QListWidgetItem* it = row >= 0 ? lstNipChoices->item(row) : nullptr;
    if (!it) {
        mInsertMark = -1;
        lineInsertMark->hide();
        return;
    }
    const QRect rc = lstNipChoices->visualItemRect(it);
    // The line sits on the item's upper edge: an item at y = 40 puts it at 39, and one at 0 keeps
    // it at 0 so that it is not cut off.
    lineInsertMark->setGeometry(0, qMax(0, rc.top() - 1), lstNipChoices->viewport()->width(), 2);
    lineInsertMark->show();
    lineInsertMark->raise();
}

// The dragged item is the selected one; a spare item at the end lets it be
// dropped behind the last choice.
QMimeData* ucNIPPanel::vChoiceDragStart()
{
    // Each successful start must be followed by vChoiceDragCompleted, or the spare item stays in
    // the list and would be saved as an empty choice.
    const int row = lstNipChoices->currentRow();
    if (row < 0 || !lstNipChoices->item(row)->isSelected())
        return nullptr;
    mChoiceDragRow = row;
    auto* spare = new QListWidgetItem(QString());
    // Enabled alone: it can be dropped on, but not selected, dragged or ticked.
    spare->setFlags(Qt::ItemIsEnabled);
    spare->setData(Qt::UserRole, -1);
    lstNipChoices->addItem(spare);
    auto* data = new QMimeData;
    // The panel's own address tells its drags from those of another panel in the same process.
    data->setData(kChoiceMimeType, QByteArray::number(quintptr(this)));
    return data;
}

Qt::DropAction ucNIPPanel::vChoiceDragOver(const QMimeData* data, const QPoint& posInList, Qt::DropActions allowed)
{
    // Only a drag of this list's own choices is taken.
    if (!data || !data->hasFormat(kChoiceMimeType) || data->data(kChoiceMimeType) != QByteArray::number(quintptr(this)) ||
        mChoiceDragRow < 0) {
        vMarkInsert(-1);
        return Qt::IgnoreAction;
    }
    QWidget* view = lstNipChoices->viewport();
    QScrollBar* bar = lstNipChoices->verticalScrollBar();
    // Within 8 pixels of the upper or lower edge each drag event scrolls one step. This comes
    // before the row lookup, since scrolling changes which item is under the pointer.
    if (posInList.y() < 8)
        bar->setValue(bar->value() - 1);
    else if (posInList.y() > view->height() - 8)
        bar->setValue(bar->value() + 1);
    const int row = lstNipChoices->indexAt(posInList).row();
    // A choice goes in front of the row pointed at. For a dragged row 2, targets 2 and 3 would
    // both leave it where it is, so they are refused, for copies as well.
    if (row < 0 || row == mChoiceDragRow || row == mChoiceDragRow + 1 || !(allowed & Qt::MoveAction)) {
        vMarkInsert(-1);
        return Qt::IgnoreAction;
    }
    vMarkInsert(row);
    return Qt::MoveAction;
}

Qt::DropAction ucNIPPanel::vChoiceDrop(const QMimeData* data, const QPoint& posInList, Qt::KeyboardModifiers modifiers)
{
    if (vChoiceDragOver(data, posInList, Qt::MoveAction) == Qt::IgnoreAction)
        return Qt::IgnoreAction;
    const bool wasEnabled = scrollCust->updatesEnabled();
    scrollCust->setUpdatesEnabled(false);
    // Looked up again, because the check above may have scrolled the list.
    const int target = lstNipChoices->indexAt(posInList).row();
    QListWidgetItem* dragged = lstNipChoices->item(mChoiceDragRow);
    // Text, data and tick are read before a move deletes the item.
    const QString text = dragged->text();
    const QVariant itemData = dragged->data(Qt::UserRole);
    const bool copy = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    // A moved choice keeps its tick; a copy arrives unticked, so one default remains.
    const Qt::CheckState tick = copy ? Qt::Unchecked : dragged->checkState();
    mInTick = true;
    // Taking out a row above the target shifts the target up by one. With A B C D E, moving B (1)
    // in front of E (4) inserts at 3 and gives A C D B E; moving E in front of B inserts at 1
    // unchanged.
    int at = target;
    if (!copy) {
        delete lstNipChoices->takeItem(mChoiceDragRow);
        if (mChoiceDragRow < target)
            --at;
    }
    auto* it = new QListWidgetItem(text);
    it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
    it->setData(Qt::UserRole, itemData);
    it->setCheckState(tick);
    lstNipChoices->insertItem(at, it);
    lstNipChoices->setCurrentRow(at);
    mInTick = false;
    // Follows the dragged choice to its new row. With a copy the original stays, but moves down by
    // one if the copy went in above it: original 3 and copy at 1 make it 4.
    mChoiceDragRow = copy ? (mChoiceDragRow >= at ? mChoiceDragRow + 1 : mChoiceDragRow) : at;
    vMarkInsert(-1);
    scrollCust->setUpdatesEnabled(wasEnabled);
    vSetCustomizeCancelCaption();
    return copy ? Qt::CopyAction : Qt::MoveAction;
}

void ucNIPPanel::vChoiceDragCompleted()
{
    vMarkInsert(-1);
    const int last = lstNipChoices->count() - 1;
    // Inserts go in front of the spare item at the latest, so it is still last. The mark is
    // checked so that a real choice is not removed.
    if (last >= 0 && lstNipChoices->item(last)->data(Qt::UserRole).toInt() == -1)
        delete lstNipChoices->takeItem(last);
    mChoiceDragRow = -1;
}

bool ucNIPPanel::choiceDragEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        const Qt::DropAction a = vChoiceDragOver(e->mimeData(), e->position().toPoint(), e->possibleActions());
        if (a == Qt::IgnoreAction) {
            e->ignore();
        } else {
            e->setDropAction(a);
            e->accept();
        }
        return true;
    }
    case QEvent::DragLeave:
        // Only the line is hidden; the dragged row is kept, as the pointer may come back into the
        // list.
        vMarkInsert(-1);
        return true;
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        const Qt::DropAction a = vChoiceDrop(e->mimeData(), e->position().toPoint(), e->modifiers());
        if (a == Qt::IgnoreAction) {
            e->ignore();
        } else {
            e->setDropAction(a);
            e->accept();
        }
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton)
            mChoiceDragStart = e->position().toPoint();
        return false;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!(e->buttons() & Qt::LeftButton) || mChoiceDragStart.isNull() ||
            (e->position().toPoint() - mChoiceDragStart).manhattanLength() < QApplication::startDragDistance())
            return false;
        mChoiceDragStart = QPoint();
        QMimeData* data = vChoiceDragStart();
        if (!data)
            return false;
        auto* drag = new QDrag(lstNipChoices);
        drag->setMimeData(data);
        // The returned action is not needed: vChoiceDrop has already taken out the original of a
        // move, unlike the grids, where the source removes its row afterwards.
        drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
        // Runs after a cancelled drag too, as the spare item was added before the drag began.
        vChoiceDragCompleted();
        return true;
    }
    default:
        return false;
    }
}
