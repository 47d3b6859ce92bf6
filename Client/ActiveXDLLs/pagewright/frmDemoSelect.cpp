/*
 * Lets the user compose an ordered list of header fields and stores it as comma-separated
 * identifiers in TmpltHdrCfg. The caller sets the identifier and the first-list flag, then calls
 * Display, which fills both list boxes; clicks move the same items between them, each item
 * carrying its field identifier. Edits stay in the widgets until Save writes them in one
 * transaction, which for the first list also repoints the print configurations. The process-wide
 * gSystemAction flag silences the click handlers while code changes the lists.
 */
#include "frmDemoSelect.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "PagewrightGlobals.h"
#include "SQLData.h"
#include "modLogs.h"
#include "modPrintCfg.h"
#include "modStyles.h"
#include "modSubsDB.h"
#include "ui.h"

namespace pagewright {

namespace {
QListWidgetItem* entry(const QString& caption, long id)
{
    // The identifier travels with the item under Qt::UserRole, so it survives moves between the
    // lists and does not depend on the caption.
    auto* it = new QListWidgetItem(caption);
    it->setData(Qt::UserRole, static_cast<qlonglong>(id));
    return it;
}

long idOf(const QListWidgetItem* it) { return static_cast<long>(it->data(Qt::UserRole).toLongLong()); }

QString dbError() { return gConnection ? gConnection->lastError() : QString("no connection"); }
}  // namespace

// Returns 0 for a failed read and for a missing row as well as for a stored 0 or NULL; the first
// two are told apart only in the log.
long lGetExamDemoID(long printCfgID)
{
    SQLData q;
    if (!q.SQL(gConnection, "select tmpltHdrCfg from printconfig where printCfgID=?", 0, 0,
               {static_cast<qlonglong>(printCfgID)})) {
        wizardLog().add("lGetExamDemoID", "Unable to open printconfig table.", 2);
        return 0;
    }
    if (q.Eof()) {
        wizardLog().add("lGetExamDemoID", "No printconfig records for PrintCfgID: " + QString::number(printCfgID) + ".",
                        2);
        return 0;
    }
    return static_cast<long>(q.Data("tmpltHdrCfg").toLongLong());
}

bool lSetExamDemoID(long listID, long printCfgID)
{
    SQLData q;
    if (!q.SQL(gConnection, "update printconfig set tmpltHdrCfg=? where printCfgID=?", 1, 0,
               {static_cast<qlonglong>(listID), static_cast<qlonglong>(printCfgID)})) {
        wizardLog().add("lSetExamDemoID", "Error: 0 " + dbError(), 2);
        return false;
    }
    return true;
}

// Turns an identifier into the text shown in the lists. 0 is the blank line, and identifiers from
// 1000 up are built in and never reach the database, so 1003 gives the unknown text. Others are
// read from DBFields, one query per call, and a failure gives a visible error caption rather than
// an empty one.
QString szGetCaptionFromID(long fieldID)
{
    switch (fieldID) {
    case 0: return "-- blank line --";
    case 1000: return "Full Name (Last, First)";
    case 1001: return "Full Name (First Last)";
    case 1002: return "Date of Exam";
    case 1004: return "Date of Report";
    default: break;
    }
    if (fieldID >= 1000)
        return "Field Caption Unknown Special";
    SQLData q;
    if (!q.SQL(gConnection, "select ID, fieldName, fieldCaption from DBFields where ID=?", 0, 0,
               {static_cast<qlonglong>(fieldID)})) {
        wizardLog().add("szGetCaptionFromID", "Unable to open DBFields table.", 2);
        return "Field Caption Error";
    }
    if (q.Eof()) {
        wizardLog().add("szGetCaptionFromID",
                        "No data found in DBFields for FieldID: " + QString::number(fieldID) + ".", 2);
        return "Field Caption Error";
    }
    return q.Data("fieldCaption").toString();
}

frmDemoSelect::frmDemoSelect(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmDemoSelect");
    setWindowTitle("Document Headers - Patient Demographics");
    // Twips divided by 15 give pixels, here a fixed 545 by 358.
    setFixedSize(8175 / 15, 5370 / 15);
    auto* lay = new QGridLayout(this);
    lay->addWidget(new QLabel("Name:", this), 0, 0);
    txtCfgName = new QLineEdit(this);
    txtCfgName->setObjectName("txtCfgName");
    lay->addWidget(txtCfgName, 0, 1, 1, 3);
    lay->addWidget(new QLabel("Available Demographics", this), 1, 0, 1, 2);
    lay->addWidget(new QLabel("Selected Demographics", this), 1, 2);
    lstFields = new QListWidget(this);
    lstFields->setObjectName("lstFields");
    lstChoices = new QListWidget(this);
    lstChoices->setObjectName("lstChoices");
    lay->addWidget(lstFields, 2, 0);
    auto* mid = new QVBoxLayout;
    const auto button = [&](const char* name, const QString& text, const QString& tip) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setToolTip(tip);
        // Qt makes buttons in a dialog auto-default, so Enter could press whichever has the focus.
        // Switching that off leaves cmdSave, made the default below, as the one Enter presses.
        b->setAutoDefault(false);
        return b;
    };
    cmdAdd = button("cmdAdd", ">>", "Add Selected Line");
    cmdRemove = button("cmdRemove", "<<", "Remove Selected Line");
    cmdBlankLine = button("cmdBlankLine", "Blank", "Insert Blank Line");
    mid->addWidget(cmdAdd);
    mid->addWidget(cmdRemove);
    mid->addWidget(cmdBlankLine);
    mid->addStretch(1);
    lay->addLayout(mid, 2, 1);
    lay->addWidget(lstChoices, 2, 2);
    auto* side = new QVBoxLayout;
    cmdUp = button("cmdUp", QString(), "Move Selected Line Up");
    cmdUp->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    cmdDown = button("cmdDown", QString(), "Move Selected Line Down");
    cmdDown->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    side->addWidget(cmdUp);
    side->addWidget(cmdDown);
    side->addStretch(1);
    lay->addLayout(side, 2, 3);
    auto* usage = new QLabel(
        "The column on the left contains fields which are not currently included in this Demographics header, while "
        "the column on the right contains fields which are included.  To include or exclude a field, double-click the "
        "field.  You may change the order of a field by selecting the field and then clicking the Up or Down buttons.",
        this);
    usage->setWordWrap(true);
    lay->addWidget(usage, 3, 0, 1, 4);
    auto* buttons = new QHBoxLayout;
    cmdSave = button("cmdSave", "Save", QString());
    cmdSave->setDefault(true);
    cmdCancel = button("cmdCancel", "Cancel", QString());
    buttons->addStretch(1);
    buttons->addWidget(cmdSave);
    buttons->addWidget(cmdCancel);
    lay->addLayout(buttons, 4, 0, 1, 4);

    // A single click only sets which buttons are usable; a double-click does the move itself
    // through the same slots as the >> and << buttons.
    connect(lstFields, &QListWidget::itemClicked, this, &frmDemoSelect::onFieldsClicked);
    connect(lstChoices, &QListWidget::itemClicked, this, &frmDemoSelect::onChoicesClicked);
    connect(lstFields, &QListWidget::itemDoubleClicked, this, &frmDemoSelect::onAdd);
    connect(lstChoices, &QListWidget::itemDoubleClicked, this, &frmDemoSelect::onRemove);
    connect(cmdAdd, &QPushButton::clicked, this, &frmDemoSelect::onAdd);
    connect(cmdRemove, &QPushButton::clicked, this, &frmDemoSelect::onRemove);
    connect(cmdBlankLine, &QPushButton::clicked, this, &frmDemoSelect::onBlank);
    connect(cmdUp, &QPushButton::clicked, this, [this] { onMove(-1); });
    connect(cmdDown, &QPushButton::clicked, this, [this] { onMove(1); });
    connect(cmdSave, &QPushButton::clicked, this, &frmDemoSelect::onSave);
    connect(cmdCancel, &QPushButton::clicked, this, &frmDemoSelect::onCancel);
    // textEdited is raised by typing but not by setText, so filling in the name from code does not
    // mark the list as edited.
    connect(txtCfgName, &QLineEdit::textEdited, this, &frmDemoSelect::markEdited);
}

// Loads the stored name as well as keeping the identifier. mNamed then makes Display lock the name
// field. When no row is found, the text and mNamed stay as they were.
void frmDemoSelect::setID(long id)
{
    mID = id;
    SQLData q;
    if (q.SQL(gConnection, "select name from TmpltHdrCfg where ID=?", 0, 0, {static_cast<qlonglong>(id)}) && !q.Eof()) {
        txtCfgName->setText(q.Data("name").toString());
        mNamed = !txtCfgName->text().trimmed().isEmpty();
    }
}

// To be called after setID when both are used, since setID would replace "Standard" with the
// stored name. The locked field takes the button colour so that it looks read-only.
void frmDemoSelect::setFirstCfg(bool first)
{
    mFirstCfg = first;
    QPalette p = txtCfgName->palette();
    if (first) {
        txtCfgName->setText("Standard");
        txtCfgName->setEnabled(false);
        p.setColor(QPalette::Base, QApplication::palette().color(QPalette::Button));
    } else {
        p.setColor(QPalette::Base, QApplication::palette().color(QPalette::Base));
    }
    txtCfgName->setPalette(p);
}

void frmDemoSelect::Display(bool modal, bool isNew)
{
    // Must be set before fillLists, which reads the stored list only when mNew is false.
    mNew = isNew;
    fillLists();
    // A list without a name gets one typed here; the first list is "Standard".
    txtCfgName->setEnabled(!mFirstCfg && !mNamed);
    cmdSave->setEnabled(false);
    cmdCancel->setText("Close");
    if (modal) {
        // Takes off one override cursor, such as a wait cursor set by the caller, because exec()
        // does not return until the dialog is closed.
        QApplication::restoreOverrideCursor();
        exec();
    } else {
        show();
    }
}

// Rebuilds both lists from the database. The right one comes first, from the stored row, then the
// left one gets the fields on offer, and last those already chosen are taken out of it. A new list
// starts with an empty right side.
void frmDemoSelect::fillLists()
{
    gSystemAction = true;
    lstFields->clear();
    lstChoices->clear();
    if (!mNew) {
        SQLData q;
        if (q.SQL(gConnection, "select fldlist from TmpltHdrCfg where ID=?", 0, 0, {static_cast<qlonglong>(mID)}) &&
            !q.Eof()) {
            const QString list = q.Data("fldlist").toString();
            // The result set is closed before the loop, whose caption look-ups run further queries
            // on the same connection.
            q.CloseRS();
            for (const QString& piece : list.split(',', Qt::SkipEmptyParts)) {
                // "1000,0,17" gives a full name, a blank line and field 17. Empty pieces are
                // skipped, and a piece that is not a number converts to 0 and so shows as a blank
                // line.
                const long id = static_cast<long>(piece.trimmed().toDouble());
                lstChoices->addItem(entry(szGetCaptionFromID(id), id));
            }
        }
    }
    bool ok = false;
    const QVariant names =
        gConnection->scalar("select count(*) from DBFields where fieldName in('firstName','lastName')", {}, &ok);
    // The full name needs both a first and a last name field, so the two name entries are offered
    // only when at least two rows match.
    if (ok && names.toLongLong() > 1) {
        lstFields->addItem(entry(szGetCaptionFromID(1000), 1000));
        lstFields->addItem(entry(szGetCaptionFromID(1001), 1001));
    }
    lstFields->addItem(entry(szGetCaptionFromID(1002), 1002));
    lstFields->addItem(entry(szGetCaptionFromID(1004), 1004));
    SQLData q;
    if (q.SQL(gConnection,
              "select DBFields.fieldCaption,DBFields.ID from DBFields INNER JOIN DBFieldGroups ON "
              "DBFields.DBFieldGroupID=DBFieldGroups.DBFieldGroupID Where DBFieldGroups.GroupName=?",
              0, 0, {"Patients"})) {
        while (!q.Eof()) {
            lstFields->addItem(entry(q.Data("fieldCaption").toString(), static_cast<long>(q.Data("ID").toLongLong())));
            q.NextRow();
        }
    }
    // Chosen fields are matched by caption, and one entry on the left goes for each match. A blank
    // line finds no match, as the left list offers none by that caption. takeItem hands the item
    // over to the caller, hence the delete.
    for (int i = 0; i < lstChoices->count(); ++i) {
        const auto found = lstFields->findItems(lstChoices->item(i)->text(), Qt::MatchExactly);
        if (!found.isEmpty())
            delete lstFields->takeItem(lstFields->row(found.first()));
    }
    // Nothing is selected after a refill, so the buttons that act on a selection stay off until a
    // click.
    cmdAdd->setEnabled(false);
    cmdRemove->setEnabled(false);
    cmdUp->setEnabled(false);
    cmdDown->setEnabled(false);
    setListsEnabled();
    gSystemAction = false;
}

void frmDemoSelect::setListsEnabled()
{
    lstFields->setEnabled(lstFields->count() > 0);
    lstChoices->setEnabled(lstChoices->count() > 0);
}

void frmDemoSelect::onFieldsClicked()
{
    if (gSystemAction)
        return;
    gSystemAction = true;
    cmdAdd->setEnabled(true);
    cmdRemove->setEnabled(false);
    cmdUp->setEnabled(false);
    cmdDown->setEnabled(false);
    setListsEnabled();
    gSystemAction = false;
}

// Sets the buttons from the selected position. With three entries, row 0 allows Down but not Up,
// and row 2 allows Up but not Down. onRemove and onMove call it too, as setting the current row
// from code raises no itemClicked.
void frmDemoSelect::onChoicesClicked()
{
    if (gSystemAction)
        return;
    gSystemAction = true;
    const int row = lstChoices->currentRow();
    cmdAdd->setEnabled(false);
    cmdRemove->setEnabled(row >= 0);
    cmdUp->setEnabled(row > 0);
    cmdDown->setEnabled(row >= 0 && row < lstChoices->count() - 1);
    setListsEnabled();
    gSystemAction = false;
}

void frmDemoSelect::onAdd()
{
    const int row = lstFields->currentRow();
    if (row < 0 || lstFields->item(row)->text().isEmpty())
        return;
    // takeItem gives up ownership and addItem takes it again, so the same item moves over with its
    // identifier and lands at the end of the chosen list.
    QListWidgetItem* it = lstFields->takeItem(row);
    lstChoices->addItem(it);
    cmdAdd->setEnabled(false);
    cmdRemove->setEnabled(false);
    cmdUp->setEnabled(false);
    cmdDown->setEnabled(false);
    if (lstFields->count() > 0) {
        // Keeps a selection near the old place, so that repeated clicks add field after field.
        // Taking row 4 of five leaves four entries, and min(4, 3) selects row 3.
        lstFields->setCurrentRow(std::min(row, lstFields->count() - 1));
        cmdAdd->setEnabled(true);
    }
    setListsEnabled();
    markEdited();
}

void frmDemoSelect::onRemove()
{
    const int row = lstChoices->currentRow();
    if (row < 0)
        return;
    // The item now belongs to this method and must be deleted or handed to a list. A field goes
    // back to the end of the left list, not to the place it came from. Blank lines are not offered
    // there, because cmdBlankLine makes new ones.
    QListWidgetItem* it = lstChoices->takeItem(row);
    if (idOf(it) == 0)
        delete it;  // a blank line is dropped
    else
        lstFields->addItem(it);
    cmdAdd->setEnabled(false);
    cmdRemove->setEnabled(false);
    cmdUp->setEnabled(false);
    cmdDown->setEnabled(false);
    if (lstChoices->count() > 0) {
        lstChoices->setCurrentRow(std::min(row, lstChoices->count() - 1));
        onChoicesClicked();
    }
    setListsEnabled();
    markEdited();
}

void frmDemoSelect::onBlank()
{
    const int row = lstChoices->currentRow();
    // With row 1 selected the blank goes in at row 2, right below it; with no selection it goes to
    // the end. Several blanks may stand in one list.
    lstChoices->insertItem(row >= 0 ? row + 1 : lstChoices->count(), entry(szGetCaptionFromID(0), 0));
    setListsEnabled();
    markEdited();
}

// Moves the selected entry by step, -1 for up and 1 for down. A move past either end is ignored.
void frmDemoSelect::onMove(int step)
{
    const int row = lstChoices->currentRow();
    const int to = row + step;
    if (row < 0 || to < 0 || to >= lstChoices->count())
        return;
    QListWidgetItem* it = lstChoices->takeItem(row);
    lstChoices->insertItem(to, it);
    // The moved entry is selected again so that further clicks carry on with it, and the buttons
    // are worked out anew in case it has reached an end.
    lstChoices->setCurrentRow(to);
    onChoicesClicked();
    markEdited();
}

void frmDemoSelect::markEdited()
{
    cmdSave->setEnabled(true);
    cmdCancel->setText("Cancel");
}

QList<long> frmDemoSelect::selectedIDs() const
{
    // Top to bottom as printed, with a 0 for each blank line.
    QList<long> ids;
    for (int i = 0; i < lstChoices->count(); ++i)
        ids << idOf(lstChoices->item(i));
    return ids;
}

// Checks the input, writes the list, repoints the configurations for the first list, and only then
// commits. Each failure returns before accept(), so the window stays open with the user's entries.
void frmDemoSelect::onSave()
{
    if (lstChoices->count() == 0) {
        ui::MsgBox("Please compose a list of fields before attempting Save operation.");
        return;
    }
    if (txtCfgName->text().trimmed().isEmpty()) {
        ui::MsgBox("Please enter a name for this list before attempting Save operation.");
        // The field may be locked and grey at this point, so it is given its normal colour and
        // enabled before the user is asked to type in it.
        QPalette p = txtCfgName->palette();
        p.setColor(QPalette::Base, QApplication::palette().color(QPalette::Base));
        txtCfgName->setPalette(p);
        txtCfgName->setEnabled(true);
        txtCfgName->setFocus();
        return;
    }
    QStringList pieces;
    for (long id : selectedIDs())
        pieces << QString::number(id);
    // The same comma-separated form that fillLists splits, for example "1000,0,1002".
    const QString fldlist = pieces.join(',');
    const QString name = txtCfgName->text();
    const char* const source = "frmDemoSelect::cmdSave_Click()";

    SaveTransaction t;
    if (!t.ok()) {
        wizardLog().add(source, "Unable to open table: [tmpltHdrCfg].", 1);
        return;
    }
    long id = mID;
    bool ok = true;
    if (mNew) {
        // The next identifier that no list holds yet.
        for (int tries = 0; tries < 1000; ++tries) {
            id = modSubsDB::lGetNextID("tmpltHdrCfg");
            if (id <= 0) {
                ok = false;
                break;
            }
            // asked tells a failed query from a count of zero. Without it a failure could pass for
            // a free identifier, since an empty QVariant converts to 0.
            bool asked = false;
            const QVariant n =
                gConnection->scalar("select count(*) from TmpltHdrCfg where ID=?", {static_cast<qlonglong>(id)}, &asked);
            if (!asked) {
                ok = false;
                break;
            }
            if (n.toLongLong() == 0)
                break;
        }
        ok = ok && gConnection->execute("insert into TmpltHdrCfg (ID,name,fldlist) values (?,?,?)",
                                        {static_cast<qlonglong>(id), name, fldlist});
    } else {
        // The row count is needed because an update that matches no row still succeeds.
        long affected = 0;
        ok = gConnection->execute("update TmpltHdrCfg set name=?,fldlist=? where ID=?",
                                  {name, fldlist, static_cast<qlonglong>(id)}, &affected);
        // A list whose row is gone is stored again under its identifier.
        if (ok && affected == 0)
            ok = gConnection->execute("insert into TmpltHdrCfg (ID,name,fldlist) values (?,?,?)",
                                      {static_cast<qlonglong>(id), name, fldlist});
    }
    if (!ok) {
        wizardLog().add(source, "Unable to open table: [tmpltHdrCfg].", 1);
        return;
    }
    // The first list becomes the header of the configurations whose description contains "Exam",
    // in any letter case; the others are set to 0, meaning no list.
    if (mFirstCfg) {
        SQLData q;
        if (!q.SQL(gConnection, "select printCfgID, description from printconfig", 0, 1)) {
            wizardLog().add(source, "Unable to open database table: [printcfg].", 1);
            return;
        }
        if (q.Eof())
            wizardLog().add(source, "Table: [printcfg] is empty!", 1);
        // The rows are gathered first and the result set closed, so that the updates do not run
        // while the same table is still being read.
        QList<QPair<qlonglong, bool>> rows;
        while (!q.Eof()) {
            rows.append({q.Data("printCfgID").toLongLong(),
                         q.Data("description").toString().contains("Exam", Qt::CaseInsensitive)});
            q.NextRow();
        }
        q.CloseRS();
        for (const auto& r : rows)
            ok = ok && gConnection->execute("update printconfig set tmpltHdrCfg=? where printCfgID=?",
                                            {static_cast<qlonglong>(r.second ? id : 0), r.first});
        // bSetDBValue is negated: true from it counts as a failure here, unlike execute and
        // lSetExamDemoID.
        ok = ok && !modSubsDB::bSetDBValue("ProgUtils", "HeaderCfgExists", "True");
        // Configuration 1 gets the list whatever its description says, overriding the 0 the loop
        // may have given it.
        ok = ok && lSetExamDemoID(id, 1);
    }
    if (!ok || !t.commit()) {
        wizardLog().add(source, "Unable to open table: [tmpltHdrCfg].", 1);
        return;
    }
    // Taken over only after the commit, so a failed save leaves ID() as it was. The window is
    // hidden before the event goes out, and accept() then ends the dialog.
    mID = id;
    hide();
    vSendWizardEvent("Demographics Changed");
    accept();
}

void frmDemoSelect::onCancel()
{
    // After a cancel ID() gives -1, which tells the caller that no list was chosen.
    mID = -1;
    reject();
}

}  // namespace pagewright
