/*
 * Shows the contacts that are not linked to the current patient and links, deletes or starts one.
 * The constructor builds the controls and ends with Form_Load, which fills the grid once; there is
 * no later refresh, so a contact found to be gone is taken out of the model by hand. Actions find
 * their contact through activeContact(), which reads the number stored in the hidden first column
 * of the current row. Changes to the record tree go through optional callbacks of recordHost(),
 * each tested before it is called. Closing by accept, reject or the title bar runs
 * Form_QueryUnload, which saves the window placement once.
 */
#include "records/frmSelectReferral.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>

#include "PatientMark.h"
#include "Globals.h"
#include "KZVMenu.h"
#include "SQLData.h"
#include "mainModule_window.h"
#include "modLogs.h"
#include "records/RecordHost.h"
#include "records/TwipGeometry.h"
#include "records/frmEntryModule.h"
#include "startup/CKZVVars.h"
#include "ui.h"

frmSelectReferral::frmSelectReferral(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmSelectReferral");
    setWindowTitle("Contacts");
    setModal(true);
    ugContacts = new QTableView(this);
    ugContacts->setObjectName("ugContacts");
    ugContacts->setSelectionBehavior(QAbstractItemView::SelectRows);
    ugContacts->setSelectionMode(QAbstractItemView::SingleSelection);
    ugContacts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Two filters are needed because a table view gets its mouse events on the viewport but its
    // key events on the view itself.
    ugContacts->viewport()->installEventFilter(this);
    ugContacts->installEventFilter(this);
    picButtons = new QWidget(this);
    picButtons->setObjectName("picButtons");
    twipgeom::setRect(picButtons, 0, 0, 4000, 600);
    cmdCancel = new QPushButton("Cancel", picButtons);
    cmdCancel->setObjectName("cmdCancel");
    // Neither button may become the dialog's automatic default, or Enter could press it instead of
    // choosing a contact.
    cmdCancel->setAutoDefault(false);
    twipgeom::setRect(cmdCancel, 0, 90, 1215, 405);
    cmdNewReferral = new QPushButton("New", picButtons);
    cmdNewReferral->setObjectName("cmdNewReferral");
    cmdNewReferral->setAutoDefault(false);
    twipgeom::setRect(cmdNewReferral, 0, 90, 1215, 405);
    // Never narrower than 6000 twips (Form_Resize), and never so low that the
    // button strip covers the list's header and first rows.
    setMinimumSize(6000 / 15, twipgeom::height(picButtons) / 15 + ugContacts->minimumSizeHint().height() +
                                  3 * ugContacts->verticalHeader()->defaultSectionSize());
    SSActiveToolBars1 = new KZVMenu(this);
    SSActiveToolBars1->setObjectName("SSActiveToolBars1");
    SSActiveToolBars1->setOwnerWindow(this);
    SSActiveToolBars1->setTitle("Contact");
    connect(ugContacts, &QTableView::doubleClicked, this, [this] { ugContacts_DblClick(); });
    connect(cmdNewReferral, &QPushButton::clicked, this, [this] { cmdNewReferral_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    // Must stay last: loading uses the grid, and any resize it causes lays out the button strip
    // and both buttons.
    Form_Load();
}

frmSelectReferral::~frmSelectReferral()
{
    // Focus leaves the controls while the form is still whole.
    disconnect(qApp, nullptr, this, nullptr);
    hide();
}

void frmSelectReferral::Form_Load()
{
    twipgeom::setRect(this, 0, 0, 4000, 4800);
    vSetupGrid();
    vLoadContacts();
    // Comes after the default rectangle, which would otherwise overwrite a restored placement.
    gRestoreWindowPlacement(this, objectName());
}

void frmSelectReferral::vSetupGrid()
{
    mContacts = new QStandardItemModel(0, 4, this);
    mContacts->setHorizontalHeaderLabels({"ID", "LastName", "FirstName", "Type"});
    // The model has to be attached before columns are hidden or sized, because the header has no
    // sections until then and would ignore the calls.
    ugContacts->setModel(mContacts);
    ugContacts->setColumnHidden(0, true);
    for (int c = 1; c <= 3; ++c)
        ugContacts->setColumnWidth(c, 1850 / 15);
    ugContacts->verticalHeader()->hide();
}

void frmSelectReferral::vLoadContacts()
{
    // Contacts without a type are listed too, with an empty type, as the
    // add-contact command counts them.
    SQLData q;
    // The subquery leaves out contacts already linked to this patient, and the LEFT JOIN keeps
    // those whose type has no match. The patient ID is bound as a parameter, not pasted into the
    // text.
    q.SQL(gVars ? gVars->Connection().get() : nullptr,
          "SELECT Referrals.number, Referrals.lastName, Referrals.firstName, ContactTypes.type FROM Referrals LEFT "
          "JOIN ContactTypes ON ContactTypes.ContactTypeID = Referrals.ContactTypeID WHERE Referrals.number NOT IN "
          "(SELECT ReferralKey.number FROM ReferralKey WHERE ReferralKey.patientID=?) ORDER BY Referrals.lastName "
          "ASC",
          0, 0, {recordhost::currentPatientID()});
    while (q.State() == 1 && !q.Eof()) {
        QList<QStandardItem*> row;
        auto* id = new QStandardItem(QString::number(q.Data("number").toLongLong()));
        // The number is kept as a numeric value beside its text, so activeContact() need not parse
        // the cell.
        id->setData(q.Data("number").toLongLong(), Qt::UserRole);
        row << id << new QStandardItem(q.Data("lastName").toString())
            << new QStandardItem(q.Data("firstName").toString()) << new QStandardItem(q.Data("type").toString());
        mContacts->appendRow(row);
        q.NextRow();
    }
    if (q.ReadFailed()) {
        // Part of the list, or none, is no answer.
        mContacts->removeRows(0, mContacts->rowCount());
        mReadFailed = true;
    }
    q.CloseRS();
}

// Gives the number of the current row's contact, or -1 when no row is current, as in an empty
// list. Callers treat any negative number as nothing chosen.
long frmSelectReferral::activeContact() const
{
    const QModelIndex cur = ugContacts->currentIndex();
    if (!cur.isValid())
        return -1;
    return mContacts->item(cur.row(), 0)->data(Qt::UserRole).toLongLong();
}

void frmSelectReferral::ugContacts_DblClick()
{
    const long number = activeContact();
    if (number < 0)
        return;
    // Read once, so that the link, the message and the tree node all concern the same patient.
    const QString patientID = recordhost::currentPatientID();
    bool gone = false;
    bool patientGone = false;
    // The call reports two special outcomes beside its result. A deleted patient is tested first
    // because it ends the window, while a deleted contact only costs its row.
    const bool linked = bAddReferralKey(number, patientID, &gone, &patientGone);
    if (patientGone) {
        // Nothing can be linked to the patient any more: the window goes.
        patientmark::vTellPatientDeleted(patientID, "The contact was not linked to the patient.");
        reject();
        return;
    }
    if (gone) {
        // Deleted by another workstation since the list was read: it leaves
        // the list, and the window stays for another choice.
        mContacts->removeRow(ugContacts->currentIndex().row());
        vTellDeletedElsewhere("contact", ugContacts);
        return;
    }
    hide();
    if (!linked) {
        vErrorLog("Error in frmSelectReferral.ugContacts_DblClick: the contact could not be linked");
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (recordHost().addReferralNode)
        recordHost().addReferralNode(patientID, number);
    QApplication::restoreOverrideCursor();
    accept();
}

// The picker is closed first: it is modal, and while open it would block input to the editor that
// newContact brings up.
void frmSelectReferral::cmdNewReferral_Click()
{
    reject();
    if (recordHost().newContact)
        recordHost().newContact();
}

void frmSelectReferral::cmdCancel_Click()
{
    reject();
}

void frmSelectReferral::showContactMenu()
{
    // The menu object is reused for each right click; without clearing, every opening would add
    // another Delete.
    SSActiveToolBars1->clear();
    SSActiveToolBars1->addItem("Delete", QString(), 0, 0, false, false, false, "ID_Delete");
    const long chosen = SSActiveToolBars1->show(-1, -1);
    if (chosen > 0 && SSActiveToolBars1->keyOf(chosen) == "ID_Delete")
        vDeleteContact();
}

// Deletes the current contact for good after a confirmation whose default button is No. The window
// closes afterwards, whatever the callbacks did, since they return nothing that is looked at here.
void frmSelectReferral::vDeleteContact()
{
    const long number = activeContact();
    if (number < 0)
        return;
    if (ui::MsgBox("Are you certain you want to completely delete this contact from the database?\n"
                   "There is no undo for this operation.",
                   ui::YesNo + ui::Exclamation + ui::DefaultButton2, "Delete confirmation") != ui::Yes)
        return;
    // The delete callback takes no argument and works on the current referral, so that must be set
    // first. Contact 42, for example, is passed as "0-0-42".
    if (recordHost().setCurrentReferralID)
        recordHost().setCurrentReferralID("0-0-" + QString::number(number));
    if (recordHost().deleteReferralCompletely)
        recordHost().deleteReferralCompletely();
    reject();
}

// Lays out the form in twips, 15 to the pixel: the button strip along the bottom, the grid in the
// rest. A form under 400 pixels wide is widened instead, and the resize event that follows does
// the layout.
void frmSelectReferral::Form_Resize()
{
    if (width() * 15 < 6000) {
        resize(6000 / 15, height());
        return;
    }
    const int innerW = width() * 15, innerH = height() * 15;
    const int stripH = twipgeom::height(picButtons);
    twipgeom::setRect(picButtons, 0, innerH - stripH, innerW, stripH);
    // Centres each button in its half of the strip. With a width of 6000 and a button of 1215,
    // Cancel starts at (3000 - 1215) / 2 = 892 and New at 3000 + 892 = 3892.
    const int cancelLeft = (innerW / 2 - twipgeom::width(cmdCancel)) / 2;
    twipgeom::setLeft(cmdCancel, cancelLeft);
    twipgeom::setLeft(cmdNewReferral, innerW / 2 + cancelLeft);
    twipgeom::setRect(ugContacts, 0, 0, innerW, innerH - stripH);
}

void frmSelectReferral::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The patients tab opens it below and right of where the patient was
    // clicked: from low in the tree it would run off a small screen.
    gKeepWindowOnScreen(this);
}

void frmSelectReferral::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    setProperty("twipRect", QVariant());
    Form_Resize();
}

// Turns Enter in the grid into a double click and a right click into the contact menu. Returning
// true keeps the event from the table and the dialog; everything else goes to the base class.
bool frmSelectReferral::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ugContacts && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            ugContacts_DblClick();
            return true;
        }
    }
    if (watched == ugContacts->viewport() && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        const QModelIndex at = ugContacts->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        // The clicked row becomes current before the menu opens, because Delete acts on the
        // current row. A click below the last row leaves the earlier choice in place.
        if (at.isValid())
            ugContacts->setCurrentIndex(at);
        showContactMenu();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Closing by the title bar gets here twice, since QDialog::closeEvent itself calls reject() on a
// visible dialog. The flag lets only the first call save the placement.
void frmSelectReferral::Form_QueryUnload()
{
    if (mUnloaded)
        return;
    mUnloaded = true;
    gSaveWindowPlacement(this, objectName());
}

void frmSelectReferral::closeEvent(QCloseEvent* event)
{
    Form_QueryUnload();
    QDialog::closeEvent(event);
}

// Escape ends here too, as QDialog turns it into reject(), so the placement is saved on that way
// out as well.
void frmSelectReferral::reject()
{
    Form_QueryUnload();
    QDialog::reject();
}

void frmSelectReferral::accept()
{
    Form_QueryUnload();
    QDialog::accept();
}
