/*
 * Gives the current attachment its details and its file, either by scanning pages into a TIFF or
 * by copying in an existing file. Both ways work on the global gCurrentAttachment: they settle a
 * path, move the window's fields into the attachment and save it. Scanning saves the record before
 * the file is written and leaves the window open for more pages. Filing puts the copy in place
 * first, takes it away again if the save is refused, and closes the window on success. A scan also
 * leaves its path in gszAttachmentPath, which the viewer reads when the user cancels.
 */
#include "frmScan.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <unistd.h>

#include "Attachment.h"
#include "Globals.h"
#include "PatientMark.h"
#include "cPatient.h"
#include "RecordSupport.h"
#include "Scanner.h"
#include "frmView.h"
#include "imaging.h"
#include "modFiling.h"
#include "modStartup.h"
#include "modLogs.h"
#include "modSubs.h"
#include "ProgramEnd.h"
#include "ui.h"
#include "settings.h"

namespace vault {

namespace {
// At 15 twips a pixel the details frame of 4935 by 3615 becomes 329 by 241 pixels. The factor is
// fixed, whereas frmView works its own out from the screen's dpi.
constexpr double kTpp = 15.0;  // design twips per pixel
QRect tw(int left, int top, int width, int height)
{
    return QRect(qRound(left / kTpp), qRound(top / kTpp), qRound(width / kTpp), qRound(height / kTpp));
}

// The date of origin as the window writes it; text that is no date as typed.
QString originDateText(const QString& text)
{
    // The C locale keeps the written form the same under any system language: five past two in the
    // afternoon of March 4, 2020 becomes 03/04/2020 02:05:00 PM.
    const auto d = records::parseDateText(text);
    return d ? QLocale::c().toString(*d, "MM/dd/yyyy hh:mm:ss AP") : text;
}
}  // namespace

// Builds the controls with placeholder texts, fills the lists, connects the signals and sets the
// opening values last. The window can open without a current attachment; the scan and file
// handlers then return at once.
frmScan::frmScan(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmScan");
    setWindowTitle("New Attachment");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    menu = new QMenuBar(this);
    mnuSource = menu->addAction("Source");
    mnuSource->setObjectName("mnuSource");
    const int menuH = menu->sizeHint().height();
    // The menu bar takes room at the top, so its height is added here, and the frame and the
    // button panel are moved down by the same amount.
    setFixedSize(qRound(6405 / kTpp), qRound(3900 / kTpp) + menuH);
    menu->setGeometry(0, 0, width(), menuH);

    fraDocDetails = new QGroupBox("Attachment Details", this);
    fraDocDetails->setObjectName("fraDocDetails");
    fraDocDetails->setGeometry(tw(120, 120, 4935, 3615).translated(0, menuH));
    auto label = [&](const QString& text, QRect r) {
        auto* l = new QLabel(text, fraDocDetails);
        l->setGeometry(r);
    };
    auto combo = [&](const char* name, const QString& text, QRect r) {
        auto* c = new QComboBox(fraDocDetails);
        c->setObjectName(name);
        c->setEditable(true);
        // Typed text must not join the lists: detailsIntoAttachment() compares the text with them
        // and uses a category's position as its ID.
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setEditText(text);
        c->setGeometry(r);
        return c;
    };
    auto line = [&](const char* name, const QString& text, QRect r) {
        auto* t = new QLineEdit(text, fraDocDetails);
        t->setObjectName(name);
        t->setGeometry(r);
        return t;
    };
    label("Subject:", tw(120, 390, 900, 255));
    cboSubject = combo("cboSubject", "Attachment Subject", tw(1080, 360, 1935, 315));
    label("Contents:", tw(120, 870, 900, 255));
    cboAttCategory = combo("cboAttCategory", "Attachment Category", tw(1080, 840, 1695, 315));
    label("Total Pages:", tw(2880, 870, 1140, 255));
    cboPages = combo("cboPages", QString(), tw(4080, 840, 615, 315));
    // The boxes below begin far enough right for "Place of Origin:" to show whole.
    label("Date of Origin:", tw(120, 1335, 1410, 255));
    txtDateOfOrigin = line("txtDateOfOrigin", "Date of Origin", tw(1560, 1320, 3135, 285));  // a date and time
    label("Place of Origin:", tw(120, 1695, 1410, 255));
    txtPlaceOfOrigin = line("txtPlaceOfOrigin", "Place of Origin", tw(1560, 1680, 3135, 285));
    label("Orientation:", tw(120, 2055, 1410, 255));
    txtOrientation = line("txtOrientation", "Orientation", tw(1560, 2040, 3135, 285));
    label("Description:", tw(120, 2415, 1410, 255));
    txtDescription = new QPlainTextEdit("Description", fraDocDetails);
    txtDescription->setObjectName("txtDescription");
    txtDescription->setGeometry(tw(1560, 2400, 3135, 1005));

    auto* panel = new QWidget(this);
    panel->setGeometry(tw(5280, 1440, 975, 2295).translated(0, menuH));
    auto button = [&](const char* name, const QString& text, const QString& tip, int top) {
        auto* b = new QPushButton(text, panel);
        b->setObjectName(name);
        b->setToolTip(tip);
        b->setGeometry(tw(0, top, 975, 495));
        return b;
    };
    cmdAddPage = button("cmdAddPage", "Add Page", "Add a second page.", 0);
    cmdAddPage->hide();
    cmdFile = button("cmdFile", "File", "Attach an existing file.", 600);
    cmdScan = button("cmdScan", "Scan", "Scan in a document.", 1200);
    cmdCancel = button("cmdCancel", "Exit", QString(), 1800);

    cboSubject->addItems(attachmentFolders());
    // The order of these names matters, because the position in the list is stored as the category
    // ID; the first name is saved as 0.
    cboAttCategory->addItems(Attachment::categoryNames());
    for (int i = 1; i <= 8; ++i)
        cboPages->addItem(QString::number(i));

    // The activated signal comes from a choice by the user, not from setCurrentIndex(), so the
    // opening code below calls cboSubject_Click() itself.
    connect(cboSubject, &QComboBox::activated, this, [this] { cboSubject_Click(); });
    connect(cmdScan, &QPushButton::clicked, this, [this] { cmdScan_Click(); });
    connect(cmdAddPage, &QPushButton::clicked, this, [this] { cmdAddPage_Click(); });
    connect(cmdFile, &QPushButton::clicked, this, [this] { cmdFile_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(mnuSource, &QAction::triggered, this, [this] { mnuSource_Click(); });

    // Opening.
    if (QScreen* s = screen()) {
        const QRect r = s->availableGeometry();
        move(r.x() + (r.width() - width()) / 2, r.y() + (r.height() - height()) / 2);
    }
    cboPages->setCurrentIndex(0);
    const Attachment* a = gCurrentAttachment.get();
    const int subject = a ? cboSubject->findText(a->AttachmentType(), Qt::MatchExactly) : -1;
    if (subject >= 0) {
        cboSubject->setCurrentIndex(subject);
        cboSubject_Click();
    } else {
        cboSubject->setCurrentIndex(-1);
        cboSubject->setEditText("Attachment Subject");
    }
    mszPrevSubject = subject >= 0 ? cboSubject->currentText() : QString();
    cboAttCategory->setCurrentIndex(cboAttCategory->findText("Image"));
    txtDateOfOrigin->setText(a ? originDateText(a->OriginDate()) : QString());
    // Must come after the call to cboSubject_Click(): the box still held its placeholder then, and
    // the subject rule kept that behind the subject. With the text equal to the previous subject,
    // the next choice replaces it whole.
    txtDescription->setPlainText(mszPrevSubject);
    txtPlaceOfOrigin->clear();
    txtOrientation->clear();
    cmdScan->setVisible(imaging::scannerAvailable());
    cmdFile->show();
    // Add Page takes the place of Scan, which is hidden once a scan has succeeded.
    cmdAddPage->move(cmdAddPage->x(), cmdScan->y());
    cmdAddPage->hide();
    vLockFields(true);
    // Its details typed (the subject, the description): at an end that
    // cannot ask they are kept in a file, as the window showed them.
    programend::Holder details;
    // The patient is looked up when the text is asked for, not when the window opens, and may be
    // unset by then.
    details.what = [] {
        return QString("the New Attachment window of the patient ") +
               (gCurrentPatient ? gCurrentPatient->PatientID() : QString());
    };
    details.fileStem = [] { return "new-attachment"; };
    programend::holdInput(this, details);
}

// Despite the name, true opens the fields for input and false locks them. A scan locks them once
// the details are saved, since cmdAddPage_Click() does not read them again.
void frmScan::vLockFields(bool enabled)
{
    for (QWidget* w : std::initializer_list<QWidget*>{cboSubject, cboAttCategory, cboPages, txtDateOfOrigin,
                                                       txtPlaceOfOrigin, txtOrientation, txtDescription})
        w->setEnabled(enabled);
}

// Swaps the subject at the start of the description and keeps what the user added. With previous
// "Lab" and chosen "X-ray", "Lab" becomes "X-ray", "Lab from May" becomes "X-ray from May", and
// "from May", which does not start with the old subject, becomes "X-ray from May" by the last
// line.
QString frmScan::subjectRule(const QString& previous, const QString& description, const QString& chosen)
{
    if (description == previous)
        return chosen;
    if (description.size() > previous.size() && description.startsWith(previous))
        return chosen + description.mid(previous.size());
    return chosen + " " + description;
}

// The old subject is needed by the rule, so mszPrevSubject is replaced last. Overwritten earlier,
// the old subject would no longer be recognised in the description and would stay there.
void frmScan::cboSubject_Click()
{
    const QString chosen = cboSubject->currentText();
    txtDescription->setPlainText(subjectRule(mszPrevSubject, txtDescription->toPlainText(), chosen));
    mszPrevSubject = chosen;
}

// Needs gCurrentAttachment to be set, which the callers test. A subject or category that matches
// no list entry is not passed on, so the attachment keeps the value it had.
void frmScan::detailsIntoAttachment()
{
    Attachment& a = *gCurrentAttachment;
    // An editable box can keep its index while other text is typed over the entry, so the text is
    // compared as well. "Lab" chosen and then changed to "Labs" leaves the type alone.
    if (cboSubject->currentIndex() >= 0 && cboSubject->currentText() == cboSubject->itemText(cboSubject->currentIndex()))
        a.setAttachmentType(cboSubject->currentText());
    const int category = cboAttCategory->findText(cboAttCategory->currentText(), Qt::MatchExactly);
    if (category >= 0)
        a.setCategoryID(QString::number(category));
    a.setOriginDate(originDateText(txtDateOfOrigin->text()));
    a.setOrigin(txtPlaceOfOrigin->text());
    a.setOrientation(txtOrientation->text());
    a.setDescription(txtDescription->toPlainText());
}

// The page count has no entry here, because it steers the scan and is not written to the
// attachment.
QHash<QString, QWidget*> frmScan::detailControls() const
{
    return {{"AttachmentType", cboSubject},  {"Category", cboAttCategory},    {"Origin", txtPlaceOfOrigin},
            {"OriginDate", txtDateOfOrigin}, {"Orientation", txtOrientation}, {"Description", txtDescription}};
}

// Adds the ending once, so a later call for a further page finds ".tif" there and gives the same
// path. An empty result means the user has already been told, and the caller just returns.
QString frmScan::targetPath()
{
    Attachment& a = *gCurrentAttachment;
    if (!a.FileName().endsWith(".tif"))
        a.setFileName(a.FileName() + ".tif");
    const QString path = a.FilePath(gszAttachmentsDir);
    if (path.isEmpty())
        ui::MsgBox("The file name " + a.FileName() + " leads outside the attachments folder.", ui::OKOnly,
                   "Scan Error");
    return path;
}

// The callers ask before they write anything, so that the sentence in outcome is true when it is
// shown. A true result means the dialog has been rejected and the caller must stop.
bool frmScan::bPatientGone(const QString& outcome)
{
    const QString patient = gCurrentPatient ? gCurrentPatient->PatientID() : QString();
    if (patientmark::readNow(gRecordConnection.get(), patient) != patientmark::Mark::Deleted)
        return false;
    patientmark::vTellPatientDeleted(patient, outcome);
    // Nothing more can be filed for the patient: the window goes.
    reject();
    return true;
}

void frmScan::cmdScan_Click()
{
    if (!gCurrentAttachment || bFilingRefused() || bPatientGone("Nothing was scanned or filed."))
        return;
    const QString path = targetPath();
    if (path.isEmpty())
        return;
    gszAttachmentPath = path;
    detailsIntoAttachment();
    // The record is saved before the scanner starts, so a refused save leaves no file behind. If
    // bToldRefusedSave() has shown nothing, the general message is given instead; a deleted
    // patient closes the window.
    if (!gCurrentAttachment->Save()) {
        if (!bToldRefusedSave(*gCurrentAttachment, detailControls()))
            ui::MsgBox("The attachment's details could not be saved.", ui::OKOnly, "Scan Error");
        else if (!gCurrentAttachment->PatientDeleted().isEmpty())
            reject();
        return;
    }
    vLockFields(false);
    vaultLog().add("frmScan::cmdScan_Click", "initiating scanning of: [" + path + "]", 5);
    // The box is editable, and text that is no number converts to 0. So "3" scans three pages,
    // while "abc", an empty box or "-2" scans one.
    const int chosen = cboPages->currentText().toInt();
    const int pages = chosen > 1 ? chosen : 1;
    const int status = imaging::scanToFile(path, pages, false, this);
    if (status != 0) {
        vaultLog().add("frmScan::cmdScan_Click", "scanning error code: [" + QString::number(status) + "]", 5);
        return;
    }
    // Set as soon as the scan has succeeded and not taken back if the user cancels in the viewer,
    // which then removes the file.
    mFileWritten = true;
    // Tells the viewer that this is a fresh scan: it opens on the last page and counts a flip or
    // rotation as a change to be saved.
    gbScannedImage = true;
    {
        frmView view(this);
        view.vSetButtonConfig("Capture");
        if (view.loaded())
            view.exec();
    }
    cmdScan->hide();
    cmdFile->hide();
    cmdAddPage->show();
}

void frmScan::cmdAddPage_Click()
{
    if (!gCurrentAttachment || bFilingRefused() || bPatientGone("No page was added."))
        return;
    const QString path = targetPath();
    if (path.isEmpty())
        return;
    gszAttachmentPath = path;
    // The file can be gone, since Cancel in the viewer deletes it. The log then names page 1; with
    // two pages in the file it names page 3.
    const int count = QFileInfo::exists(path) ? imaging::pageCount(path) : 0;
    vaultLog().add("frmScan::cmdAddPage_Click",
                   "initiating scanning of page " + QString::number(qMax(0, count) + 1) + " of [" +
                       gCurrentAttachment->FileName() + "]",
                   5);
    // One page more; with the file gone, it is written anew.
    const int status = imaging::scanToFile(path, 1, QFileInfo::exists(path), this);
    if (status != 0) {
        vaultLog().add("frmScan::cmdAddPage_Click", "scanning error code: [" + QString::number(status) + "]", 5);
        return;
    }
    mFileWritten = true;
    gbScannedImage = true;
    frmView view(this);
    // These buttons are Print and Exit. Cancel, which would delete the file with its earlier
    // pages, is not offered here.
    view.vSetButtonConfig("View");
    if (view.loaded())
        view.exec();
}

// Files a copy of a chosen file under the attachment's name. Each failure after the name is
// changed puts the old name back, so that the user can try again from the same window.
void frmScan::cmdFile_Click()
{
    if (!gCurrentAttachment || bFilingRefused())
        return;
    const QString chosen = ui::GetOpenFileName(QString(), QString(), QString(), this);
    if (chosen.isEmpty())
        return;
    const QString untouched = "Nothing was filed: the file " + chosen + " is still where it was.";
    if (bPatientGone(untouched))
        return;
    Attachment& a = *gCurrentAttachment;
    // Only letters and digits of the extension: the name must stay a plain file name.
    QString ext;
    // An ending such as "p/d-f" comes out as "pdf", so no separator can get into the path.
    for (const QChar c : szGetExtension(chosen))
        if (c.isLetterOrNumber() && c.unicode() < 128)
            ext += c;
    // Kept for the way back. Without it a second try would add to the changed name, and "A12"
    // would become "A12.pdf.pdf".
    const QString before = a.FileName();
    a.setFileName(before + "." + ext);
    const QString path = a.FilePath(gszAttachmentsDir);
    auto undo = [&](const QString& text) {
        a.setFileName(before);
        ui::MsgBox(text, ui::OKOnly + ui::Exclamation, kVaultTitle);
    };
    if (path.isEmpty()) {
        undo("The file name " + a.FileName() + " leads outside the attachments folder.");
        return;
    }
    // Copied to a temporary file first, put in place only when complete and never over another file.
    // The copy is the practice's alone from its first byte (and never executable).
    const QString temp = imaging::temporaryFileIn(gszAttachmentsDir);
    QString why;
    if (!platform::settings::copyPrivateFile(chosen, temp, &why)) {
        QFile::remove(temp);
        undo("The file " + chosen + " could not be copied: " + why);
        return;
    }
    // A hard link fails with EEXIST where a rename would replace the file already there. It also
    // needs both names on one file system, which is why the temporary file is made in the
    // attachments folder.
    if (::link(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
        // Read before QFile::remove(), which can change errno.
        const int e = errno;
        QFile::remove(temp);
        undo("The file " + chosen + " could not be copied to " + path + ": " +
             (e == EEXIST ? QString("a file of that name exists") : QString::fromLocal8Bit(strerror(e))));
        return;
    }
    // Takes away just the temporary name; the content stays under the final one.
    QFile::remove(temp);
    detailsIntoAttachment();
    // The link succeeded, so the file at path is the one made here, and removing it cannot hit an
    // older attachment.
    if (!a.Save()) {
        // Nothing was stored: the copy goes, the entries stay in the window.
        QFile::remove(path);
        a.setFileName(before);
        if (!a.PatientDeleted().isEmpty()) {
            // Its patient deleted meanwhile: nothing more can be filed.
            patientmark::vTellPatientDeleted(a.PatientDeleted(), untouched);
            reject();
            return;
        }
        bToldRefusedSave(a, detailControls());
        return;
    }
    mFileWritten = true;
    vaultLog().add("frmScan::cmdFile_Click", "added new attachment: [" + a.FileName() + "]", 5);
    accept();
}

void frmScan::mnuSource_Click() { imaging::selectScanner(this); }

}  // namespace vault
