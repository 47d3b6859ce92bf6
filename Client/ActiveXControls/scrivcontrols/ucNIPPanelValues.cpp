// The NIP panel's values: filling the sheet and the encounter pane, editing,
// collecting and saving.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <algorithm>
#include <stdexcept>

#include "Encounter.h"
#include "NipListModel.h"
#include "PatientMark.h"
#include "PasteAsTypedLineEdit.h"
#include "RecordChanges.h"
#include "RecordSupport.h"
#include "SQLData.h"
#include "Sessions.h"
#include "cNIP.h"
#include "dbxadminModule.h"
#include "ucNIPPanel.h"
#include "ProgramEnd.h"
#include "ui.h"

namespace {

const char kValuesNoBar[] = "A value cannot contain the character |.";

// The provider's entry: type, first name, last name and suffix joined by blanks.
QString providerText(SQLData& q)
{
    return q.Data("ProviderType").toString() + " " + q.Data("FirstName").toString() + " " +
           q.Data("LastName").toString() + " " + q.Data("Suffix").toString();
}

}  // namespace

// Every control loses what it showed, so another NIP's values never stay behind.
void ucNIPPanel::vEmptyControls()
{
    const bool wasLoading = mLoading;
    mLoading = true;
    for (QLineEdit* t : txtNip)
        t->clear();
    for (QComboBox* c : cboNip) {
        c->clear();
        c->setEditText(QString());
    }
    for (NipListModel* rs : mListRecordsets)
        if (rs)
            rs->clearRows();
    txtEncounterInfo->clear();
    pvcEncounterInfo->clear();
    mLoading = wasLoading;
}

bool ucNIPPanel::LoadControls(bool pNew)
{
    mLoading = true;
    bool ok = true;
    try {
        vEmptyControls();
        if (!mNip->structureLoaded()) {
            // The structure could not be read when the panel was set up (said
            // then): read again, with the sheets made for it.
            mNip->LoadStructure(mConnection);
            if (!mNip->structureLoaded())
                throw std::runtime_error("The NIP's structure could not be read.");
            UserControl_Resize();
            CreateNipControls();
            vEmptyControls();
        }
        mNip->Load(mEncounterID, mPatientID, pNew);
        // Values that could not be read (said by the query class) are not
        // shown as the NIP's: nothing is shown or saved, and the next load reads again.
        if (!mNip->valuesRead())
            throw std::runtime_error("The NIP's values could not be read.");
        vFillEncounterPane();
        for (int g = 1; g <= mNip->GroupCount(); ++g)
            for (int f = 1; f <= mNip->FieldCount(g); ++f) {
                const QString type = mNip->displayType(g, f);
                const int n = mNip->ControlIndex(g, f);
                if (type == "TEXT") {
                    QLineEdit* t = txtNip.at(n);
                    const int length = mNip->maxLength(g, f);
                    t->setMaxLength(length > 0 ? length : 32767);
                    t->setText(mNip->value(g, f).toString());
                } else if (type == "COMBOBOX" || type == "COMBOBOX-RESTRICTED") {
                    QComboBox* c = cboNip.at(n);
                    c->clear();
                    if (type == "COMBOBOX") {
                        // Its text part holds a paste to what keys type into
                        // it, and both to the field's size.
                        auto* box = qobject_cast<PasteAsTypedLineEdit*>(c->lineEdit());
                        if (!box) {
                            box = new PasteAsTypedLineEdit;
                            box->setPalette(c->palette());
                            c->setLineEdit(box);
                        }
                        box->setTypingLimit(qMax(0, int(mNip->maxLength(g, f))));
                    } else {
                        c->setEditable(false);
                    }
                    vShowNipValues(g, f, c);
                } else if (type == "LIST" || type == "LIST-MULTIPLE" || type == "LIST-EDITCONTENT") {
                    vShowNipValues(g, f, gridNip.at(n));
                }
            }
    } catch (const std::exception& e) {
        vErrLogWrite("Error in ucNIPPanel.LoadControls 0:" + QString::fromUtf8(e.what()) + " on line 0");
        vEmptyControls();
        ok = false;
    }
    mLoading = false;
    return ok;
}

void ucNIPPanel::vShowNipValues(int g, int f, QWidget* control)
{
    const QString type = mNip->displayType(g, f);
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        combo->clear();
        const QString value = mNip->value(g, f).toString();
        int found = -1;
        for (int i = 1; i <= mNip->ChoiceListCount(g, f); ++i) {
            const QString choice = mNip->ChoiceList(g, f, i).toString();
            combo->addItem(choice);
            if (value.toUpper() == choice.toUpper())
                found = combo->count() - 1;
        }
        if (found < 0) {
            if (!value.trimmed().isEmpty()) {
                combo->addItem(value);
                combo->setCurrentIndex(combo->count() - 1);
            } else {
                combo->setCurrentIndex(-1);
                if (combo->isEditable())
                    combo->setEditText(QString());
            }
        } else {
            combo->setCurrentIndex(found);
        }
        return;
    }
    auto* grid = qobject_cast<QTableView*>(control);
    NipListModel* rs = grid ? qobject_cast<NipListModel*>(grid->model()) : nullptr;
    if (!rs)
        return;
    const QString column = mNip->fieldName(g, f);
    if (type == "LIST" || type == "LIST-MULTIPLE") {
        rs->clearRows();
        QStringList values;
        if (type == "LIST") {
            if (!mNip->value(g, f).toString().isEmpty())
                values << mNip->value(g, f).toString();
        } else {
            for (int i = 1; i <= mNip->ValueListCount(g, f); ++i)
                values << mNip->ValueList(g, f, i).toString();
        }
        int count = 0;
        for (int i = 1; i <= mNip->ChoiceListCount(g, f); ++i) {
            const QString choice = mNip->ChoiceList(g, f, i).toString();
            const int r = rs->addRow();
            rs->setValue(r, "Index", ++count);
            rs->setValue(r, column, choice);
            rs->setValue(r, "Checked", values.removeAll(choice) > 0);
        }
        // A stored value that is no longer a choice stays visible and checked, so it is not lost.
        for (const QString& extra : values) {
            if (extra.isEmpty())
                continue;
            const int r = rs->addRow();
            rs->setValue(r, "Index", ++count);
            rs->setValue(r, column, extra);
            rs->setValue(r, "Checked", true);
        }
        return;
    }
    if (type == "LIST-EDITCONTENT") {
        const bool base = rs->column(column) == 1;
        if (base)
            rs->clearRows();
        for (int i = 1; i <= mNip->ValueListCount(g, f); ++i) {
            int r = rs->findIndex(i);
            if (base || r < 0) {
                // A partner value beyond the base's rows gets a row of its own.
                r = rs->addRow();
                rs->setValue(r, "Index", i);
            }
            rs->setValue(r, column, mNip->ValueList(g, f, i));
        }
    }
}

void ucNIPPanel::vGridChanged(int gridIndex, int row, int column)
{
    if (mInGridChange)
        return;
    NipListModel* rs = listRecordset(gridIndex);
    if (!rs || mLoading)
        return;
    QTableView* grid = gridNip.at(gridIndex);
    int g, f, b;
    vParseTag(grid->property("Tag").toString(), g, f, b, -1);
    mInGridChange = true;
    if (g >= 1 && f >= 1 && mNip->displayType(g, f) == "LIST" && rs->key(column) == "Checked" &&
        rs->isChecked(row)) {
        // Option buttons: checking a row unchecks the others.
        const int index = rs->value(row, "Index").toInt();
        for (int r = 0; r < rs->rowCount(); ++r)
            if (rs->value(r, "Index").toInt() != index && rs->isChecked(r))
                rs->setValue(r, "Checked", false);
    }
    mInGridChange = false;
    vSetDataChanged();
}

void ucNIPPanel::vClickNip(int index)
{
    QPushButton* button = cmdNip.at(index);
    int g, f, b;
    vParseTag(button->property("Tag").toString(), g, f, b, -1);
    if (!mNip || g < 1 || f < 1 || g > mNip->GroupCount() || f > mNip->FieldCount(g))
        return;
    const int n = mNip->ControlIndex(g, f);
    QTableView* grid = gridNip.at(n);
    NipListModel* rs = listRecordset(n);
    if (!rs)
        return;
    if (button->text() == "Add") {
        if (bAddRow(g, f))
            vSetDataChanged();
    } else if (button->text() == "Remove") {
        const QModelIndex current = grid->currentIndex();
        if (current.isValid()) {
            rs->removeRowAt(current.row());
            vSetDataChanged();
        }
        button->setEnabled(false);
    }
}

// Asks for each text column of the grid in turn; a cancelled box or a refused
// value adds nothing.
bool ucNIPPanel::bAddRow(int g, int f)
{
    NipListModel* rs = listRecordset(mNip->ControlIndex(g, f));
    QStringList answers;
    for (int c = 1; c < rs->columnCount(); ++c) {
        bool cancelled = false;
        const QString text =
            ui::InputBox("Please enter the content for " + rs->header(c) + ":", QString(), QString(), &cancelled);
        if (cancelled)
            return false;
        if (text.contains('|')) {
            ui::MsgBox(kValuesNoBar, ui::Exclamation);
            return false;
        }
        answers << text;
    }
    const int r = rs->addRow();
    rs->setValue(r, "Index", rs->rowCount());
    for (int c = 1; c < rs->columnCount(); ++c)
        rs->setValue(r, rs->key(c), answers[c - 1]);
    return true;
}

void ucNIPPanel::vCollectValues()
{
    for (int g = 1; g <= mNip->GroupCount(); ++g)
        for (int f = 1; f <= mNip->FieldCount(g); ++f) {
            const QString type = mNip->displayType(g, f).toUpper();
            const int n = mNip->ControlIndex(g, f);
            const QString column = mNip->fieldName(g, f);
            if (type == "TEXT") {
                mNip->setValue(g, f, txtNip.at(n)->text());
            } else if (type == "COMBOBOX" || type == "COMBOBOX-RESTRICTED") {
                mNip->setValue(g, f, cboNip.at(n)->currentText());
            } else if (type == "LIST" || type == "LIST-MULTIPLE" || type == "LIST-EDITCONTENT") {
                NipListModel* rs = listRecordset(n);
                if (!rs)
                    continue;
                QStringList picked;
                for (int r = 0; r < rs->rowCount(); ++r)
                    if (type == "LIST-EDITCONTENT" || rs->isChecked(r))
                        picked << rs->value(r, column).toString();
                if (type == "LIST") {
                    mNip->setValue(g, f, picked.isEmpty() ? QString() : picked.first());
                } else {
                    mNip->setValueListCount(g, f, static_cast<short>(picked.size()));
                    for (int k = 0; k < picked.size(); ++k)
                        mNip->setValueList(g, f, k + 1, picked[k]);
                }
            }
        }
}

// Encounter pane ---------------------------------------------------------------

void ucNIPPanel::vFillEncounterPane()
{
    pvcEncounterInfo->clear();
    SQLData q;
    q.SQL(mConnection, "Select FirstName,LastName,ProviderID,ProviderType,Suffix From Provider", 0);
    if (q.State() == 1) {
        while (!q.Eof()) {
            pvcEncounterInfo->addItem(providerText(q), q.Data("ProviderID").toLongLong());
            q.NextRow();
        }
    }
    // Providers that could not be read are no list to choose from (said by
    // the query class): the NIP is not shown (LoadControls), and its next load reads again.
    if (q.ReadFailed()) {
        pvcEncounterInfo->clear();
        throw std::runtime_error("The providers could not be read.");
    }
    txtEncounterInfo->setText(mEncounter->Description());
    vShowEncounterDate(mEncounter->EncounterDate());
    pvcEncounterInfo->setCurrentIndex(-1);
    for (int i = 0; i < pvcEncounterInfo->count(); ++i)
        if (pvcEncounterInfo->itemData(i).toLongLong() == mEncounter->ProviderID())
            pvcEncounterInfo->setCurrentIndex(i);
}

std::optional<ucNIPPanel::EncounterEntries> ucNIPPanel::encounterEntries()
{
    const long provider =
        pvcEncounterInfo->currentIndex() < 0 ? -1 : static_cast<long>(pvcEncounterInfo->currentData().toLongLong());
    if (provider < 0) {
        ui::MsgBox("Please select a provider for this encounter.");
        return std::nullopt;
    }
    const std::optional<QDate> chosen = encounterDateTyped();
    if (!chosen)
        return std::nullopt;
    QDateTime date = mEncounter->EncounterDate();
    if (!date.isValid() || date.date() != *chosen)
        date = QDateTime(*chosen, QTime(0, 0));
    return EncounterEntries{txtEncounterInfo->text(), date, provider};
}

void ucNIPPanel::vGiveEncounter(const EncounterEntries& entries)
{
    mEncounter->setDescription(entries.description);
    mEncounter->setEncounterDate(entries.date);
    mEncounter->setProviderID(entries.provider);
}

bool ucNIPPanel::bSaveNip(bool withEncounter)
{
    if (withEncounter && !mEncounter) {
        ui::MsgBox("Unable to save this encounter");
        return false;
    }
    // An account without Write is told so before anything is written; the
    // values stay in the panel.
    if (records::bChangeRefused(mConnection, platform::db::RightToWrite))
        return false;
    std::optional<EncounterEntries> entries;
    if (withEncounter && !(entries = encounterEntries()))
        return false;
    // A database an upgrade archived under this session takes no NIP.
    if (bRefusedInArchive())
        return false;
    vCollectValues();
    const quint64 refusals = mConnection ? mConnection->refusals() : 0;
    // A server that will not wait longer for what the save needs, or a lost
    // connection, is said once, by the save's own box once its transaction
    // has ended: no statement of it says it meanwhile.
    const ServerWatch watch{mConnection ? mConnection->losses() : 0, mConnection ? mConnection->busyMet() : 0};
    std::optional<platform::db::Connection::BusySaidByCaller> busySaidHere;
    if (mConnection)
        busySaidHere.emplace(*mConnection);
    std::optional<EncounterEntries> before;
    bool renamed = false;
    if (entries) {
        before = EncounterEntries{mEncounter->Description(), mEncounter->EncounterDate(), mEncounter->ProviderID()};
        renamed = !mNewNip && (entries->description != before->description || entries->date != before->date);
        vGiveEncounter(*entries);
    }
    // A refused save leaves the encounter record as it was, so that a later
    // Save still sees what the user changed.
    const auto refused = [&](bool atEncounter, bool valuesTried) {
        if (before)
            vGiveEncounter(*before);
        mDataChanged = true;
        busySaidHere.reset();
        vTellSaveRefused(atEncounter, valuesTried, refusals, watch);
        return false;
    };
    if (entries && mEncounter->EncounterID() < 0) {
        // A new encounter takes its key in a transaction of its own; its
        // values follow under that key. Neither goes to a patient deleted meanwhile.
        if (mNip->PatientDeletedNow())
            return refused(false, true);
        if (!mEncounter->Save())
            return refused(true, false);
        before.reset();
        if (!mNip->Save())
            return refused(false, true);
    } else {
        // A stored encounter's changes and the values go in one transaction:
        // nothing is written when either is refused, and the boxes come after
        // it, so no other workstation waits on a box.
        const bool own = mConnection && !mConnection->inTransaction();
        bool ok = mConnection && (!own || mConnection->beginTransaction());
        bool atEncounter = false;
        if (ok && entries && !mEncounter->Save()) {
            ok = false;
            atEncounter = true;
        }
        // Fields the values changed too are named with the encounter's.
        const bool clashed =
            atEncounter && mEncounter->LastSaveOutcome() == records::ChangeOutcome::ChangedElsewhere;
        const bool valuesTried = ok || clashed;
        if (valuesTried && !mNip->Save())
            ok = false;
        if (ok && own && !mConnection->commitTransaction())
            ok = false;
        if (!ok) {
            if (own && mConnection && mConnection->inTransaction())
                mConnection->rollbackTransaction();
            return refused(atEncounter, valuesTried);
        }
        if (entries)
            mEncounter->SaveCommitted();
        mNip->SaveCommitted();
    }
    mDataChanged = false;
    if (mNewNip) {
        mNewNip = false;
        mEncounterID = mEncounter ? mEncounter->EncounterID() : mNip->EncounterID();
        emit CreatedNip(mEncounterID);
    }
    busySaidHere.reset();
    if (renamed)
        emit RenamedNip(mEncounter->EncounterID(), entries->description, entries->date);
    // The values typed into a group deleted meanwhile are all that was not
    // saved: said, and kept in the panel.
    if (!mNip->GroupsDeletedElsewhere().isEmpty()) {
        mDataChanged = true;
        vTellGroupsDeletedElsewhere(mNip->GroupsDeletedElsewhere());
        return false;
    }
    return true;
}

void ucNIPPanel::vTellGroupsDeletedElsewhere(const QList<int>& groups)
{
    QString names;
    for (const int g : groups)
        names += "    " + mNip->GroupName(g) + "\r\n";
    if (mPanelMode == Normal && groups.first() <= atNips->count())
        atNips->setCurrentIndex(groups.first() - 1);
    ui::MsgBox("Another workstation has deleted these groups of this NIP since you opened this window:\r\n\r\n" +
                   names +
                   "\r\nWhat you entered in them was not saved; the values of the other groups were saved. Your "
                   "entries are still in the window: copy what you need from them, then close the window without "
                   "saving.",
               ui::Exclamation);
}

bool ucNIPPanel::bRefusedInArchive()
{
    const QString current = mConnection && mConnection->isOpen() ? platform::db::archivedFor(*mConnection) : QString();
    if (current.isEmpty())
        return false;
    ui::MsgBox(platform::db::archivedChangeText(mConnection->userName(), "this NIP",
                                                "Your changes are still in the panel.", "the panel", current),
               ui::Exclamation);
    return true;
}

void ucNIPPanel::vTellSaveRefused(bool atEncounter, bool valuesTried, quint64 refusals, const ServerWatch& watch)
{
    const records::ChangeOutcome values =
        valuesTried && mNip ? mNip->SaveOutcome() : records::ChangeOutcome::Failed;
    const records::ChangeOutcome encounter =
        atEncounter && mEncounter ? mEncounter->LastSaveOutcome() : records::ChangeOutcome::Written;
    if ((values == records::ChangeOutcome::NoRow && mNip->PatientDeletedElsewhere()) ||
        (atEncounter && mEncounter && mEncounter->PatientDeleted())) {
        patientmark::vTellPatientDeleted(mPatientID, patientmark::entriesKeptText());
        return;
    }
    if (encounter == records::ChangeOutcome::NoRow || values == records::ChangeOutcome::NoRow) {
        vTellDeletedElsewhere("NIP", nullptr);
        return;
    }
    // The fields by the captions the panel shows them under; the focus goes
    // to the first, on its own tab.
    QStringList captions;
    QWidget* first = nullptr;
    int firstGroup = 0;
    if (encounter == records::ChangeOutcome::ChangedElsewhere) {
        const QList<QPair<QString, QWidget*>> pane = {{"Description", txtEncounterInfo},
                                                     {"EncounterDate", pvdateEncounter},
                                                     {"ProviderID", pvcEncounterInfo}};
        const QStringList columns = mEncounter->FieldsChangedElsewhere();
        for (int i = 0; i < pane.size(); ++i)
            if (columns.contains(pane[i].first, Qt::CaseInsensitive)) {
                captions << lblEncounterInfo[i]->text().chopped(1);
                if (!first)
                    first = pane[i].second;
            }
        for (const QString& c : columns)
            if (std::none_of(pane.begin(), pane.end(),
                             [&](const auto& p) { return p.first.compare(c, Qt::CaseInsensitive) == 0; }))
                captions << c;
    }
    if (values == records::ChangeOutcome::ChangedElsewhere)
        for (const auto& [g, f] : mNip->FieldsChangedElsewhere()) {
            captions << mNip->Caption(g, f);
            if (!first) {
                first = mNip->FieldControl(g, f);
                firstGroup = g;
            }
        }
    if (!captions.isEmpty()) {
        if (firstGroup >= 1 && firstGroup <= atNips->count() && mPanelMode == Normal)
            atNips->setCurrentIndex(firstGroup - 1);
        vTellChangedElsewhere("NIP", captions, first);
        return;
    }
    // A refusal by the account's permissions has been told as such.
    if (records::bRefusalTold(mConnection, refusals))
        return;
    // The server's refusal is said as what it was, in the words of a
    // document's save: the connection lost, a wait for another session, the
    // database archived by an upgrade meanwhile.
    if (platform::db::Connection* cn = mConnection) {
        if (cn->connectionLost() || cn->losses() != watch.losses) {
            if (!cn->lossTold()) {
                const QString reason = cn->lossReason();
                cn->setLossTold();
                ui::MsgBox("The NIP could not be saved: the connection to the database server was lost" +
                               (reason.isEmpty() ? QString() : " (" + reason + ")") +
                               ".  Your changes are still in the panel: please save again once the database can "
                               "be reached.",
                           ui::Exclamation);
            }
            return;
        }
        if (cn->busyMet() != watch.busy) {
            ui::MsgBox(serverBusyText(cn->lastBusy()) +
                           ": the NIP could not be saved; nothing was written.  Your changes are still in the panel: "
                           "please save again in a moment.",
                       ui::Exclamation);
            cn->setBusyTold();
            return;
        }
        if (bRefusedInArchive())
            return;
    }
    if (atEncounter)
        ui::MsgBox("Unable to save this encounter");
    else
        ui::MsgBox("Unable to save this Nip.  Your changes are still in the panel.", ui::Exclamation);
}

void ucNIPPanel::mEncounter_SavedNewEncounter() { mNip->setEncounterID(mEncounter->EncounterID()); }

// Unsaved entries ------------------------------------------------------------------

namespace {
// The value a grid's cell shows now: its editor's text while one is open.
QString cellNow(QTableView* grid, const QModelIndex& index)
{
    for (const auto& [at, editor] : programend::openCellEditors(grid))
        if (at == index)
            return programend::editorText(editor);
    return index.data().toString();
}
}  // namespace

bool ucNIPPanel::hasUnsavedEntries() const
{
    if (!mNipShown)
        return false;
    if (mPanelMode == Customize)
        return mDataChanged || mFieldEditPending || mCreatingField;
    if (mDataChanged)
        return true;
    // A value typed into a cell whose editor is still open.
    for (QTableView* grid : gridNip)
        for (const auto& [index, editor] : programend::openCellEditors(grid))
            if (programend::editorText(editor) != index.data().toString())
                return true;
    return false;
}

QString ucNIPPanel::nipDescription() const
{
    if (mNewNip || mEncounterID < 0)
        return "the new NIP of the patient " + mPatientID;
    const QString description = mEncounter ? mEncounter->Description() : QString();
    return "the NIP " + (description.isEmpty() ? QString() : "\"" + description + "\" ") + "of the patient " +
           mPatientID;
}

QString ucNIPPanel::entriesText() const
{
    QStringList lines;
    const auto line = [&](const QString& caption, const QString& value) {
        lines << caption + ": " + QString(value).replace("\r\n", "\n").replace('\n', "\n    ");
    };
    line("Patient", mPatientID);
    line("Encounter", txtEncounterInfo->text());
    line("Date", pvdateEncounter->axDate());
    line("Provider", pvcEncounterInfo->currentText().trimmed());
    if (!mNip)
        return lines.join('\n');
    for (int g = 1; g <= mNip->GroupCount(); ++g) {
        lines << QString() << mNip->GroupName(g);
        for (int f = 1; f <= mNip->FieldCount(g); ++f) {
            const QString type = mNip->displayType(g, f).toUpper();
            const int n = mNip->ControlIndex(g, f);
            const QString caption = "  " + mNip->Caption(g, f);
            if (type == "TEXT") {
                line(caption, txtNip.at(n)->text());
            } else if (type == "COMBOBOX" || type == "COMBOBOX-RESTRICTED") {
                line(caption, cboNip.at(n)->currentText());
            } else if (type == "LIST" || type == "LIST-MULTIPLE" || type == "LIST-EDITCONTENT") {
                NipListModel* rs = listRecordset(n);
                QTableView* grid = gridNip.at(n);
                if (!rs || !grid)
                    continue;
                const int column = rs->column(mNip->fieldName(g, f));
                QStringList values;
                for (int r = 0; r < rs->rowCount(); ++r) {
                    if (type != "LIST-EDITCONTENT" && !rs->isChecked(r))
                        continue;
                    const QString value = column >= 0 ? cellNow(grid, rs->index(r, column)) : QString();
                    if (type != "LIST-EDITCONTENT" || !value.isEmpty())
                        values << value;
                }
                line(caption, type == "LIST-EDITCONTENT" ? "\n" + values.join('\n') : values.join(", "));
            }
        }
    }
    return lines.join('\n');
}
