/*
 * Runs the manager's single main window: a search narrows three lists until one patient is left,
 * whose attachments fill a tree, and the selected node fills the details panel. Criteria_Change
 * drives the search, onTreeSelection the panel, and cmdSave_Click the way back into the record.
 * The current patient and attachment are globals shared with the other windows. gbSuppressEvents
 * is raised while code fills controls, so that their signals do not pass for user input. Form_Load
 * has to come first, and FormInit follows once a log-on has opened the connection.
 */
#include "frmMain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include "Attachment.h"
#include "Connection.h"
#include "Encounter.h"
#include "Globals.h"
#include "ImageView.h"
#include "SQLData.h"
#include "cPatient.h"
#include "frmAbout.h"
#include "frmScan.h"
#include "frmView.h"
#include "help.h"
#include "imaging.h"
#include "modFiling.h"
#include "modHelp.h"
#include "modLauncher.h"
#include "modLogs.h"
#include "modStartup.h"
#include "modSubs.h"
#include "modTree.h"
#include "ProgramEnd.h"
#include "ui.h"
#include "settings.h"

namespace vault {

namespace {
// The QPointer turns null by itself when the window is deleted, so no caller is handed a pointer
// to a destroyed window.
QPointer<frmMain>& single()
{
    static QPointer<frmMain> w;
    return w;
}

// The order is that of mCriteria, mSearchText and the search indexes 1 to 3, less one;
// firstPatientLeft returns its values in the same order.
const char* const kColumns[3] = {"LastName", "FirstName", "AccountNumber"};

// Makes typed wildcards literal for the ESCAPE clause in condition(): "A_1%" becomes "A\_1\%". The
// backslash is escaped as well, or a typed one would change the meaning of the character after it.
QString escapeLike(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c == '\\' || c == '%' || c == '_')
            out += '\\';
        out += c;
    }
    return out;
}

// The condition of the three texts: names begin with theirs, the account equals its.
QString condition(const QString& last, const QString& first, const QString& account, QVariantList& params)
{
    // Stays empty when all three texts are empty, which selects every patient. "Smi", "" and "100"
    // give a LastName and an AccountNumber test joined by AND, with the parameters "Smi%" and
    // "100". The parameters are bound by position, so each must be added together with its
    // question mark.
    QString where;
    QString joiner = "WHERE ";
    if (!last.isEmpty()) {
        where += joiner + "[LastName] LIKE ? ESCAPE '\\'";
        params << escapeLike(last) + "%";
        joiner = " AND ";
    }
    if (!first.isEmpty()) {
        where += joiner + "[FirstName] LIKE ? ESCAPE '\\'";
        params << escapeLike(first) + "%";
        joiner = " AND ";
    }
    if (!account.isEmpty()) {
        where += joiner + "[AccountNumber] LIKE ? ESCAPE '\\'";
        // No '%' is added here, so "10" does not find account "100".
        params << escapeLike(account);
    }
    return where;
}

// Last name, first name and account of the first patient the criteria leave
// (in the lists' order); empty when none is left, or when the patients could
// not be read (`whole` false then, the failure said by the query class).
QStringList firstPatientLeft(const QString* criteria, bool& whole)
{
    whole = true;
    // Without an open connection there is nothing to read, which counts as a complete read with no
    // patient, not as a failure.
    if (!gRecordConnection || !gRecordConnection->isOpen())
        return {};
    QVariantList params;
    const QString where = condition(criteria[0], criteria[1], criteria[2], params);
    SQLData q;
    if (!q.SQL(gRecordConnection.get(),
               "SELECT [LastName],[FirstName],[AccountNumber] FROM [Patients] " + where +
                   " Order By [LastName],[FirstName],[AccountNumber]",
               0, 0, params)) {
        whole = false;
        return {};
    }
    if (q.Eof()) {
        // A read that broke off also ends in Eof, so only ReadFailed tells an empty result from a
        // lost one.
        whole = !q.ReadFailed();
        return {};
    }
    QStringList values;
    for (const char* column : kColumns)
        values << q.Data(column).toString();
    q.CloseRS();
    return values;
}

// What the patient area says in place of the patients when they could not
// be read: a lost or busy server in the words the program has for it.
QString patientsNotReadText()
{
    const QString again = "choose the patient again in a moment.";
    platform::db::Connection* cn = gRecordConnection.get();
    // Loss is tested before business, so a connection that is both gets the text about the loss.
    // The busy test also looks at the last error and at the reason a read broke off.
    if (cn && cn->connectionLost())
        return "The connection to the database server was lost: " + again;
    if (cn && (cn->busyTold() || platform::db::isServerBusy(cn->lastError()) ||
               platform::db::isServerBusy(cn->brokenReadReason())))
        return "The database server is busy: " + again;
    return "The patients could not be read: " + again;
}

const char* const kSelectAPatient = "\n\n\nSelect a patient.";

// Only the last four characters are compared, in any case: "scan.tif" counts as an image,
// "scan.tiff" and "scan.jpeg" do not and get the extension panel.
bool isImageFileName(const QString& fileName)
{
    const QString end = fileName.right(4).toUpper();
    return end == ".BMP" || end == ".JPG" || end == ".GIF" || end == ".TIF";
}
}  // namespace

// Hands out a reference, so the check can be replaced before Form_Load calls it.
std::function<bool()>& frmMain::imagingCheck()
{
    static std::function<bool()> check = [] { return imaging::available(); };
    return check;
}

// An unloaded window lives on until its deferred deletion runs, so a null test is not enough:
// without the second test a new manager could be given a window that has already closed its
// connection.
frmMain* frmMain::instance()
{
    if (!single() || single()->isUnloaded())
        single() = new frmMain;
    return single();
}

// Creates nothing: the result may be null, or a window that has unloaded but is not yet deleted.
frmMain* frmMain::existing() { return single(); }

frmMain::frmMain(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("frmMain");
    // Closing destroys the window, so whoever keeps a pointer to it needs one that notices, such
    // as a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Scrivana Attachment Manager");
    mVersion = vaultVersion();
    buildControls();
}

frmMain::~frmMain()
{
    // An unloaded window can be destroyed after instance() has put a new one in its place; that
    // one must stay registered.
    if (single() == this)
        single() = nullptr;
}

// A twip is 1/1440 inch, so at 96 dpi a pixel is 15 twips, and a width of 3615 twips becomes 241
// pixels.
double frmMain::tppX() const { return 1440.0 / logicalDpiX(); }
double frmMain::tppY() const { return 1440.0 / logicalDpiY(); }

void frmMain::placeTwips(QWidget* w, int left, int top, int width, int height)
{
    // The size is kept to at least one pixel, so a small or negative result of the layout sums
    // still gives a valid rectangle.
    w->setGeometry(qRound(left / tppX()), qRound(top / tppY()), qMax(1, qRound(width / tppX())),
                   qMax(1, qRound(height / tppY())));
}

void frmMain::buildControls()
{
    auto* central = new QWidget(this);
    central->setObjectName("central");
    setCentralWidget(central);
    auto label = [&](QWidget* parent, const char* name, const QString& text) {
        auto* l = new QLabel(text, parent);
        l->setObjectName(name);
        return l;
    };
    auto combo = [&](QWidget* parent, const char* name, bool editable) {
        auto* c = new QComboBox(parent);
        c->setObjectName(name);
        c->setEditable(editable);
        if (editable) {
            // Enter would otherwise add the typed text as an entry, and Criteria_Change, which
            // counts entries to see whether one patient is left, would count it too.
            c->setInsertPolicy(QComboBox::NoInsert);
            // The search offers the matches itself; a completion written into
            // the text would become the criterion in place of what was typed.
            c->setCompleter(nullptr);
        }
        return c;
    };
    auto button = [&](QWidget* parent, const char* name, const QString& text, const QString& tip) {
        auto* b = new QPushButton(text, parent);
        b->setObjectName(name);
        b->setToolTip(tip);
        return b;
    };
    auto line = [&](QWidget* parent, const char* name) {
        auto* t = new QLineEdit(parent);
        t->setObjectName(name);
        return t;
    };

    fraPatient = new QGroupBox("Patient Selection", central);
    fraPatient->setObjectName("fraPatient");
    lblLastname = label(fraPatient, "lblLastname", "Last:");
    lblFirstname = label(fraPatient, "lblFirstname", "First:");
    lblAccount = label(fraPatient, "lblAccount", "Account:");
    cboLastName = combo(fraPatient, "cboLastName", true);
    cboFirstName = combo(fraPatient, "cboFirstName", true);
    cboAccount = combo(fraPatient, "cboAccount", true);
    cmdClear = button(fraPatient, "cmdClear", "Clear", "Select a different Patient");
    lblExistingAttachments = label(central, "lblExistingAttachments", "Existing Attachments");
    stvAtt = new AttachmentTree(central);
    stvAtt->setObjectName("stvAtt");
    txtNoPatientSelected = new QPlainTextEdit(kSelectAPatient, central);
    txtNoPatientSelected->setObjectName("txtNoPatientSelected");
    txtNoPatientSelected->setReadOnly(true);
    lblNoPatientSelected = label(central, "lblNoPatientSelected", "No patient currently selected");
    lblNoPatientSelected->hide();

    fraDetails = new QGroupBox("Attachment Details", central);
    fraDetails->setObjectName("fraDetails");
    lblAttType = label(fraDetails, "lblAttType", "Subject:");
    cboAttType = combo(fraDetails, "cboAttType", false);
    cboAttType->addItems(attachmentFolders());
    lblAttCategory = label(fraDetails, "lblAttCategory", "Contents:");
    cboAttCategory = combo(fraDetails, "cboAttCategory", false);
    Label1 = label(fraDetails, "Label1", "Place of Origin:");
    txtAttOrigin = line(fraDetails, "txtAttOrigin");
    Label2 = label(fraDetails, "Label2", "Date of Origin:");
    txtAttDate = line(fraDetails, "txtAttDate");
    lblAttOrientation = label(fraDetails, "lblAttOrientation", "Orientation:");
    txtAttOrientation = line(fraDetails, "txtAttOrientation");
    lblAttDescription = label(fraDetails, "lblAttDescription", "Description (Patient Document List)");
    txtDescription = new QPlainTextEdit(fraDetails);
    txtDescription->setObjectName("txtDescription");
    imgAttThumbnail = new imaging::ImageView(fraDetails);
    imgAttThumbnail->setObjectName("imgAttThumbnail");
    lblAttExtension = label(fraDetails, "lblAttExtension", "EXT");
    QFont big("Times New Roman");
    big.setPointSize(28);
    lblAttExtension->setFont(big);
    lblAttExtension->setAlignment(Qt::AlignCenter);
    lblClickToOpen = label(fraDetails, "lblClickToOpen", "Click to Open");
    lblClickToOpen->setAlignment(Qt::AlignCenter);
    lblAttStatus = label(fraDetails, "lblAttStatus", "Attachment Locked");
    txtTooltip = new QPlainTextEdit("Image Filename\nDimensions\nFile Size", central);
    txtTooltip->setObjectName("txtTooltip");
    txtTooltip->setReadOnly(true);
    txtTooltip->hide();

    cmdNew = button(central, "cmdNew", "New", "Create a new attachment");
    cmdSave = button(central, "cmdSave", "Save", "Save your changes");
    cmdCancel = button(central, "cmdCancel", "Cancel", "Cancel your changes");
    cmdExit = button(central, "cmdExit", "Exit", "Exit this application");

    mnuFile = menuBar()->addMenu("File");
    mnuFile->setObjectName("mnuFile");
    mnuFileNew = mnuFile->addAction("New");
    mnuFileNew->setObjectName("mnuFileNew");
    mnuFileDelete = mnuFile->addAction("Delete");
    mnuFileDelete->setObjectName("mnuFileDelete");
    mnuExit = mnuFile->addAction("Exit");
    mnuExit->setObjectName("mnuExit");
    mnuHelp = menuBar()->addMenu("Help");
    mnuHelp->setObjectName("mnuHelp");
    mnuHelpContents = mnuHelp->addAction("Contents...");
    mnuHelpContents->setObjectName("mnuHelpContents");
    mnuHelpIndex = mnuHelp->addAction("Index...");
    mnuHelpIndex->setObjectName("mnuHelpIndex");
    mnuHelpAbout = mnuHelp->addAction("About");
    mnuHelpAbout->setObjectName("mnuHelpAbout");

    // Design positions (twips).
    placeTwips(fraPatient, 120, 60, 3615, 1755);
    placeTwips(lblLastname, 120, 300, 840, 255);
    placeTwips(cboLastName, 1020, 270, 2475, 315);
    placeTwips(lblFirstname, 120, 720, 840, 255);
    placeTwips(cboFirstName, 1020, 690, 2475, 315);
    placeTwips(lblAccount, 120, 1140, 840, 255);
    placeTwips(cboAccount, 1020, 1110, 1455, 315);
    placeTwips(cmdClear, 2580, 1110, 915, 375);
    placeTwips(lblExistingAttachments, 120, 1920, 3615, 255);
    placeTwips(stvAtt, 120, 2175, 3615, 4040);
    placeTwips(txtNoPatientSelected, 120, 2175, 3615, 4040);
    placeTwips(fraDetails, 3960, 60, 5415, 5475);
    placeTwips(lblAttType, 120, 330, 1380, 255);
    placeTwips(cboAttType, 1560, 300, 2400, 315);
    placeTwips(lblAttCategory, 120, 750, 1380, 255);
    placeTwips(cboAttCategory, 1560, 720, 2400, 315);
    placeTwips(Label1, 120, 1170, 1380, 255);
    placeTwips(txtAttOrigin, 1560, 1140, 3600, 285);
    placeTwips(Label2, 120, 1530, 1380, 255);
    placeTwips(txtAttDate, 1560, 1500, 2400, 285);
    placeTwips(lblAttOrientation, 120, 1890, 1380, 255);
    placeTwips(txtAttOrientation, 1560, 1860, 3600, 285);
    // 240 high: at 255 it reached a pixel into the box below it.
    placeTwips(lblAttDescription, 120, 2280, 3300, 240);
    placeTwips(txtDescription, 120, 2520, 3240, 1275);
    placeTwips(imgAttThumbnail, 3480, 2520, 1830, 1830);
    placeTwips(lblAttExtension, 3480, 2520, 1830, 900);
    placeTwips(lblClickToOpen, 3480, 3420, 1830, 255);
    placeTwips(lblAttStatus, 1560, 4440, 2400, 255);
    placeTwips(txtTooltip, 0, 0, 2400, 900);
    placeTwips(cmdNew, 4080, 5675, 1215, 375);
    placeTwips(cmdSave, 5400, 5675, 1215, 375);
    placeTwips(cmdCancel, 6720, 5675, 1215, 375);
    placeTwips(cmdExit, 8040, 5675, 1215, 375);
    resize(qRound(9500 / tppX()), qRound(7100 / tppY()));

    // Search lists: typing and picking alike.
    const QList<QComboBox*> lists = {cboLastName, cboFirstName, cboAccount};
    // Both signals are needed: typing changes the text, while picking the entry already shown
    // changes nothing and only raises activated. The index passed on runs from 1 to 3.
    for (int i = 0; i < 3; ++i) {
        QComboBox* list = lists[i];
        connect(list, &QComboBox::editTextChanged, this, [this, i, list] { onSearchChanged(i + 1, list); });
        connect(list, &QComboBox::activated, this, [this, i, list] { onSearchChanged(i + 1, list); });
    }
    connect(cmdClear, &QPushButton::clicked, this, [this] {
        if (!bConfirmUnsavedChanges())
            return;
        // All three criteria are emptied before the one refresh, so the lists are read again once
        // and not three times.
        for (QString& c : mCriteria)
            c.clear();
        Criteria_Change();
    });
    connect(stvAtt, &QTreeWidget::currentItemChanged, this, [this] { onTreeSelection(); });
    stvAtt->installEventFilter(this);
    // Edits of the details.
    for (QLineEdit* t : {txtAttOrigin, txtAttDate, txtAttOrientation})
        connect(t, &QLineEdit::textChanged, this, [this] { vSetDirty(); });
    connect(txtDescription, &QPlainTextEdit::textChanged, this, [this] { vSetDirty(); });
    // activated comes only from the user's picks, so setting the index in code raises nothing
    // here. The text fields' signals also fire for code, which vSetDirty filters out by
    // gbSuppressEvents.
    connect(cboAttType, &QComboBox::activated, this, [this] { vSetDirty(); });
    connect(cboAttCategory, &QComboBox::activated, this, [this] { vSetDirty(); });
    connect(cmdSave, &QPushButton::clicked, this, [this] { cmdSave_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdNew, &QPushButton::clicked, this, [this] { cmdNew_Click(); });
    connect(cmdExit, &QPushButton::clicked, this, [this] { cmdExit_Click(); });
    connect(mnuExit, &QAction::triggered, this, [this] { cmdExit_Click(); });
    connect(mnuFileNew, &QAction::triggered, this, [this] { cmdNew_Click(); });
    connect(mnuFileDelete, &QAction::triggered, this, [this] { DeleteAttachment(); });
    connect(mnuHelpContents, &QAction::triggered, this, [] { vShowHelp(44, false); });
    connect(mnuHelpIndex, &QAction::triggered, this, [] { vShowHelp(44, false); });
    connect(mnuHelpAbout, &QAction::triggered, this, [this] {
        frmAbout about(this);
        about.exec();
    });
    connect(imgAttThumbnail, &imaging::ImageView::mouseDown, this, [this](int button, int, double, double) {
        if (button == 1)
            OpenImage();
        else if (button == 2) {
            if (!gCurrentAttachment)
                return;
            QString text = gCurrentAttachment->FileName() + "\n";
            const QString ext = szGetExtension(gCurrentAttachment->FileName()).toLower();
            // For images the dimensions and the size come from the picture on show; for other
            // files only the size is known, read from the attachments folder.
            if (ext == "gif" || ext == "jpg" || ext == "bmp" || ext == "tif")
                text += QString::number(imgAttThumbnail->imageWidth()) + " x " +
                        QString::number(imgAttThumbnail->imageHeight()) + "\n" +
                        szFileSizeText(imgAttThumbnail->imageFile());
            else
                text += szFileSizeText(QDir(gszAttachmentsDir).filePath(gCurrentAttachment->FileName()));
            showTooltip(text);
        }
    });
    imgAttThumbnail->installEventFilter(this);
    lblAttExtension->installEventFilter(this);
    lblClickToOpen->installEventFilter(this);
    txtTooltip->installEventFilter(this);
}

bool frmMain::eventFilter(QObject* watched, QEvent* event)
{
    // The press is only timed and then passed on. The filter runs before the thumbnail handles the
    // press, so the time is already stored when mouseDown leads to OpenImage, which hands it to
    // the viewer.
    if (watched == imgAttThumbnail &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick))
        mThumbnailPressedAt = static_cast<QMouseEvent*>(event)->timestamp();
    if (watched == stvAtt && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        if (AttachmentTree::tagOf(stvAtt->currentItem()) == "Attachment")
            DeleteAttachment();
        // The key is consumed on folder nodes too, where it deletes nothing.
        return true;
    }
    if ((watched == lblAttExtension || watched == lblClickToOpen) && event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton) {
            OpenOtherFile();
            return true;
        }
        if (me->button() == Qt::RightButton && watched == lblAttExtension && gCurrentAttachment) {
            showTooltip(gCurrentAttachment->FileName() +
                        szFileSizeText(QDir(gszAttachmentsDir).filePath(gCurrentAttachment->FileName())));
            // Makes OpenOtherFile swallow the next left click on the labels instead of launching
            // the file.
            mbTooltipShown = true;
            return true;
        }
    }
    // showTooltip gives the box the focus for this purpose: a click or key that moves the focus
    // elsewhere closes it.
    if (watched == txtTooltip && event->type() == QEvent::FocusOut)
        txtTooltip->hide();
    return QMainWindow::eventFilter(watched, event);
}

void frmMain::showTooltip(const QString& text)
{
    txtTooltip->setPlainText(text);
    const QPoint thumb = imgAttThumbnail->geometry().topLeft();
    const QPoint frame = fraDetails->geometry().topLeft();
    // The thumbnail's position is relative to the details frame, but the tooltip's parent is the
    // central widget, so both offsets are added. The box then starts 100 twips, 7 pixels at 96
    // dpi, left of and above the thumbnail's lower left corner.
    const int left = thumb.x() + frame.x() - qRound(100 / tppX());
    const int top = thumb.y() + frame.y() + imgAttThumbnail->height() - qRound(100 / tppY());
    txtTooltip->move(left, top);
    txtTooltip->raise();
    txtTooltip->show();
    txtTooltip->setFocus();
}

bool frmMain::Form_Load()
{
    // Stays up until the controls have their starting state, so that nothing set below counts as a
    // search or an edit.
    gbSuppressEvents = true;
    mbInResize = false;
    if (QScreen* s = screen()) {
        const QRect r = s->availableGeometry();
        move(r.x() + (r.width() - width()) / 2, r.y() + (r.height() - height()) / 2);
    }
    // True means the defaults could not be had. The window then unloads itself and false goes back
    // to the manager, which does not show it.
    if (bGetDefaults()) {
        vault::vLogClose();
        unload();
        return false;
    }
    vaultLog().add("frmMain::Form_Load", "ScrivVault version " + mVersion, 4);
    if (!imagingCheck()()) {
        vaultLog().add("Attachment Manager Error",
                       "Scrivana Attachment Manager uses the imaging component, which\nwas not found on your system.  "
                       "Please reinstall Scrivana.",
                       2);
        unload();
        return false;
    }
    frmAbout::setVersionLine("Version " + mVersion);
    szGetWorkstationName(gszWorkstation);
    help::setHelpFolder(QDir(gszProgramDir).filePath("help"));
    mbTooltipShown = false;
    vClearDetails();
    stvAtt->hide();
    cmdNew->setEnabled(false);
    mnuFileNew->setEnabled(false);
    mnuFileDelete->setEnabled(false);
    cmdClear->setEnabled(false);
    gbSuppressEvents = false;
    // Set only when the start has succeeded: closeEvent and the holder below ask about unsaved
    // details only in a loaded window.
    mLoaded = true;
    // The details typed and not saved: asked about by the window's own
    // question at a close of the program that can ask (and when another user
    // logs on), kept in a file at an end that cannot.
    programend::Holder details;
    // These functions are called later, not now, so they look up the state at that moment; for the
    // same reason the description below allows for a patient or attachment that is gone by then.
    details.unsaved = [this] { return mLoaded && !mUnloaded && mbDirty; };
    details.ask = [this] { return bConfirmUnsavedChanges(); };
    details.what = [this] {
        return "the attachment manager's details of the attachment " +
               (gCurrentAttachment ? gCurrentAttachment->FileName() : QString()) + " of the patient " +
               (gCurrentPatient ? gCurrentPatient->PatientID() : QString());
    };
    details.fileStem = [] { return "attachment-details"; };
    details.goesWithUser = true;
    programend::holdInput(this, details);
    return true;
}

void frmMain::FormInit()
{
    if (mUnloaded)
        return;
    gbSuppressEvents = true;
    const QStringList pairs = Attachment::ListCategories();
    cboAttCategory->clear();
    // ListCategories gives a flat list of pairs: the first of each becomes the visible text, the
    // second the entry's data. A last value without a partner is left out.
    for (int i = 0; i + 1 < pairs.size(); i += 2)
        cboAttCategory->addItem(pairs.at(i), pairs.at(i + 1));
    vClearDetails();
    // A second log-on starts from nothing as well: with empty criteria the refresh below offers
    // all patients of the new connection.
    for (QString& c : mCriteria)
        c.clear();
    gbSuppressEvents = false;
    Criteria_Change();
}

// ---- Layout ----

void frmMain::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    layoutControls();
}

void frmMain::layoutControls()
{
    // The resize() below raises another resizeEvent, which leads back here; the flag ends that
    // inner call, and the outer one finishes with the corrected size.
    if (mbInResize)
        return;
    mbInResize = true;
    if (!(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))) {
        const int minW = qRound(9500 / tppX());
        const int minH = qRound(7100 / tppY());
        if (width() < minW || height() < minH)
            resize(qMax(width(), minW), qMax(height(), minH));
        const int W = qRound(width() * tppX());
        const int H = qRound(height() * tppY());
        // The constants are what the fixed parts take up, so the design size gives the design
        // positions: a width of 9500 leaves 3615 for the tree and puts the details at 120 + 3615 +
        // 225 = 3960. Extra width goes to the tree alone.
        const int treeW = W - 5885;
        const int treeH = H - 3060;
        placeTwips(stvAtt, 120, 2175, treeW, treeH);
        placeTwips(txtNoPatientSelected, 120, 2175, treeW, treeH);
        const int detailsLeft = 120 + treeW + 225;
        // Extra height goes to the tree, the details frame and the description. At the design
        // height of 7100 this gives 5475, which puts the buttons at 5675 and makes the description
        // 1275 high.
        const int detailsH = H - 1625;
        placeTwips(fraDetails, detailsLeft, 60, 5415, detailsH);
        const int newLeft = detailsLeft + 120;
        const int top = detailsH + 200;
        placeTwips(cmdNew, newLeft, top, 1215, 375);
        placeTwips(cmdSave, newLeft + 1320, top, 1215, 375);
        placeTwips(cmdCancel, newLeft + 2640, top, 1215, 375);
        placeTwips(cmdExit, newLeft + 3960, top, 1215, 375);
        placeTwips(lblExistingAttachments, 120, 1920, treeW, 255);
        placeTwips(txtDescription, 120, 2520, 3240, qMax(15, detailsH - 4200));
        // Its place was worked out from the old layout, so it is closed, not moved.
        if (txtTooltip->isVisible())
            txtTooltip->hide();
    }
    mbInResize = false;
}

// ---- Unloading ----

void frmMain::closeEvent(QCloseEvent* e)
{
    // Cancelling the question, or a save that fails, ignores the event and keeps the window open.
    // A window that never finished loading is not asked about.
    if (!mUnloaded && mLoaded && !bConfirmUnsavedChanges()) {
        e->ignore();
        return;
    }
    if (!mUnloaded) {
        // Goes up before the signal, so a handler that calls back in finds the window out of use,
        // and neither this function nor unload() announces the end a second time.
        mUnloaded = true;
        vCloseConnection();
        vault::vLogClose();
        emit AttMgrUnloaded();
    }
    e->accept();
}

// Ends the window without asking about unsaved details; a caller that wants the question asks it
// first, as cmdExit_Click does. It hides instead of closing, so closeEvent is not involved.
// Deletion is deferred, so a caller such as Form_Load can still return through the object.
void frmMain::unload()
{
    if (mUnloaded)
        return;
    mUnloaded = true;
    vCloseConnection();
    vault::vLogClose();
    emit AttMgrUnloaded();
    hide();
    deleteLater();
}

void frmMain::cmdExit_Click()
{
    if (!bConfirmUnsavedChanges())
        return;
    unload();
}

// ---- Patient search ----

QString frmMain::criterion(int index) const { return index >= 1 && index <= 3 ? mCriteria[index - 1] : QString(); }

QComboBox* frmMain::searchList(int index) const
{
    return index == 1 ? cboLastName : index == 2 ? cboFirstName : cboAccount;
}

// Only stores the text; the lists change when Criteria_Change runs, which lets PatientSelect alter
// several criteria for one refresh. An index outside 1 to 3 is refused.
bool frmMain::bMatchCriterion(int index, const QString& text)
{
    if (index < 1 || index > 3)
        return false;
    mCriteria[index - 1] = text;
    return true;
}

// Refills one list with the distinct values that all three criteria leave. Returns false only when
// the read failed; without an open connection the list is just empty and the result true. Two
// patients named Smith give a single entry, so one list alone cannot tell whether one patient is
// left.
bool frmMain::vFillSearchCombo(int index, QComboBox* list)
{
    // Emptying the list must not take the typed text with it.
    const QString typed = list->currentText();
    list->clear();
    list->setEditText(typed);
    if (!gRecordConnection || !gRecordConnection->isOpen())
        return true;
    QVariantList params;
    const QString where = condition(mCriteria[0], mCriteria[1], mCriteria[2], params);
    // A column name cannot be bound as a parameter, so it comes from the fixed table, while the
    // typed texts travel as parameters.
    const QString column = kColumns[index - 1];
    SQLData q;
    if (!q.SQL(gRecordConnection.get(),
               "SELECT DISTINCT [" + column + "] FROM [Patients] " + where + " Order By [" + column + "] ASC", 0, 0,
               params))
        return false;
    // Gathered first and added only after a complete read, so a read that breaks off does not
    // leave half a list that looks whole.
    QStringList values;
    while (!q.Eof()) {
        values << q.Data(column).toString();
        q.NextRow();
    }
    if (q.ReadFailed())
        return false;
    q.CloseRS();
    list->addItems(values);
    return true;
}

void frmMain::onSearchChanged(int index, QComboBox* list)
{
    // The guard also stops recursion, since Criteria_Change writes into these same lists and would
    // otherwise be called again by their signals.
    if (gbSuppressEvents || mUnloaded)
        return;
    if (!bConfirmUnsavedChanges()) {
        // The criterion and the lists stay; so does the text the search had put there.
        gbSuppressEvents = true;
        list->setEditText(mSearchText[index - 1]);
        gbSuppressEvents = false;
        return;
    }
    bMatchCriterion(index, list->currentText());
    Criteria_Change();
}

void frmMain::Criteria_Change()
{
    if (mUnloaded)
        return;
    gbSuppressEvents = true;
    // A list left with several values shows what was typed into it, else the
    // value of the first patient left: the three boxes never mix patients, and
    // typing goes on from the typed text, not from a value put in its place.
    bool whole = true;
    const QStringList first = firstPatientLeft(mCriteria, whole);
    for (int i = 1; i <= 3; ++i) {
        QComboBox* list = searchList(i);
        // Once a read has failed, no further one is tried in this round.
        if (whole)
            whole = vFillSearchCombo(i, list);
        if (!whole) {
            // The patients could not be read (said once, by the first read
            // that failed): no list claims what is stored, each keeps what was
            // typed, and the next change of a criterion reads again.
            for (int j = 1; j <= 3; ++j) {
                QComboBox* other = searchList(j);
                other->clear();
                other->setEditText(mCriteria[j - 1]);
                other->setEnabled(true);
                mSearchText[j - 1] = mCriteria[j - 1];
            }
            break;
        }
        if (list->count() >= 1) {
            // A single value is simply taken. With several, the first patient's value is looked
            // up; findText gives -1 when it is missing, and qMax turns that into the first entry.
            list->setCurrentIndex(list->count() == 1 ? 0 : qMax(0, list->findText(first.value(i - 1))));
            // With "Smi" typed and Smiley and Smith left, the box keeps "Smi" and the list offers
            // both names. Only when one value is left does it replace the typed text.
            if (list->count() > 1 && !mCriteria[i - 1].isEmpty())
                list->setEditText(mCriteria[i - 1]);
            list->setEnabled(list->count() != 1);
        } else {
            list->setEditText(mCriteria[i - 1]);  // no patient left: no other's value either
        }
        // Remembered so that onSearchChanged can put it back when the user decides against leaving
        // unsaved details.
        mSearchText[i - 1] = list->currentText();
    }
    mPatientsReadFailed = !whole;
    // All three lists must be down to one entry. Two patients named John Smith give one last name
    // and one first name but two accounts, so neither is selected until an account is chosen.
    const bool one = whole && cboLastName->count() == 1 && cboFirstName->count() == 1 && cboAccount->count() == 1;
    if (one)
        bSelectPatient(cboLastName->currentText(), cboFirstName->currentText(), cboAccount->currentText());
    txtNoPatientSelected->setPlainText(mPatientsReadFailed ? "\n\n\n" + patientsNotReadText()
                                                           : QString(kSelectAPatient));
    // The failure flag is looked at again because bSelectPatient reads once more and may have
    // raised it since.
    if (one && !mPatientsReadFailed) {
        vClearDetails();
        stvAtt->show();
        txtNoPatientSelected->hide();
        cmdClear->setEnabled(true);
        cmdNew->setEnabled(true);
        mnuFileNew->setEnabled(true);
    } else {
        // Tree, details and current patient go together, so no command can act on a patient who is
        // no longer shown.
        stvAtt->clear();
        stvAtt->hide();
        cmdClear->setEnabled(false);
        txtNoPatientSelected->show();
        vClearDetails();
        cmdNew->setEnabled(false);
        mnuFileNew->setEnabled(false);
        mnuFileDelete->setEnabled(false);
        gCurrentPatient.reset();
    }
    cmdSave->setEnabled(false);
    cmdCancel->setEnabled(false);
    gbSuppressEvents = false;
}

// Returns true when no patient was loaded. The names get the same prefix test as in the search, so
// it is the account, compared as a whole, that tells patients with similar names apart. The first
// matching row is used.
bool frmMain::bSelectPatient(const QString& lastName, const QString& firstName, const QString& account)
{
    QVariantList params;
    const QString where = condition(lastName, firstName, account, params);
    SQLData q;
    if (!q.SQL(gRecordConnection.get(), "SELECT [PatientID] FROM [Patients] " + where, 0, 0, params) || q.Eof()) {
        // A patient that could not be read is no other one shown in its place.
        if (q.ReadFailed()) {
            mPatientsReadFailed = true;
            gCurrentPatient.reset();
        }
        return true;
    }
    const QString id = q.Data("PatientID").toString();
    q.CloseRS();
    bLoadPatient(id);
    return false;
}

void frmMain::bLoadPatient(const QString& patientID)
{
    gCurrentPatient = std::make_shared<cPatient>(gRecordConnection.get());
    // Set before the first read, so that errors of that read reach the log too.
    gCurrentPatient->setErrorSink([](const QString& line) { vLog(line); });
    gCurrentPatient->GetPatient(patientID);
    gCurrentPatient->LoadEncounters();
    vFillPatientTree(stvAtt);
}

// Reads the current patient's encounters again and rebuilds the tree after a change. Refilling
// replaces the nodes, so the shown attachment is found again by its key; the events are held back,
// or selecting it would load the details anew. The earlier state of the flag is restored, because
// callers may have raised it themselves.
void frmMain::reloadPatient()
{
    if (!gCurrentPatient)
        return;
    gCurrentPatient->LoadEncounters();
    const bool was = gbSuppressEvents;
    gbSuppressEvents = true;
    vFillPatientTree(stvAtt);
    // The shown attachment's node stays the selected one.
    if (QTreeWidgetItem* item = stvAtt->findKey(mszShownKey, "Attachment")) {
        item->parent()->setExpanded(true);
        stvAtt->setCurrentItem(item);
    } else {
        stvAtt->setCurrentItem(nullptr);
    }
    gbSuppressEvents = was;
}

void frmMain::PatientSelect(const QString& szAccountNumber)
{
    if (mUnloaded)
        return;
    vaultLog().add("PatientSelect", "Patient selected with AccountNumber = " + szAccountNumber, 5);
    // Leftover typing in the name lists would hide the account.
    mCriteria[0].clear();
    mCriteria[1].clear();
    bMatchCriterion(3, szAccountNumber);
    Criteria_Change();
    if (mPatientsReadFailed) {
        // Not read, not missing: the account stays the criterion to read again with.
        vaultLog().add("PatientSelect", "Patients not read for AccountNumber = [" + szAccountNumber + "]", 2);
        return;
    }
    // Criteria_Change enables New only when exactly one patient was loaded, so the button tells
    // whether the account was found. If not, the account is dropped again and the lists return to
    // all patients, instead of staying empty.
    if (!cmdNew->isEnabled()) {
        bMatchCriterion(3, QString());
        Criteria_Change();
        vaultLog().add("PatientSelect", "Account Number not found: [" + szAccountNumber + "]", 2);
    }
}

// ---- Tree ----

void frmMain::onTreeSelection()
{
    if (gbSuppressEvents || mUnloaded)
        return;
    QTreeWidgetItem* item = stvAtt->currentItem();
    if (!item || stvAtt->nodeCount() == 0)
        return;
    const QString key = AttachmentTree::keyOf(item);
    // Ends the repeated call for a node that is already shown, which AttachmentSelect relies on.
    if (key == mszShownKey)
        return;
    if (!bConfirmUnsavedChanges()) {
        gbSuppressEvents = true;
        // The refused move is undone in the tree, under suppressed events so that the step back
        // does not ask again.
        stvAtt->setCurrentItem(stvAtt->findKey(mszShownKey));
        gbSuppressEvents = false;
        return;
    }
    // Saving may have refilled the tree: the node is looked up again by its key.
    item = stvAtt->findKey(key);
    if (!item)
        return;
    const QString tag = AttachmentTree::tagOf(item);
    gbSuppressEvents = true;
    if (tag == "Attachment") {
        vShowAttachment(key);
        // Has to follow vShowAttachment, which empties the key through vClearDetails.
        mszShownKey = key;
        mnuFileDelete->setEnabled(gCurrentAttachment && !gCurrentAttachment->Locked() &&
                                  !gCurrentAttachment->Deleted());
    } else {
        vClearDetails();
        mszShownKey = key;
        mnuFileDelete->setEnabled(false);
    }
    // When the tree was refilled by a save, the earlier node is the current one again, so the node
    // the user chose is made current here.
    if (stvAtt->currentItem() != item)
        stvAtt->setCurrentItem(item);
    gbSuppressEvents = false;
}

void frmMain::AttachmentSelect(const QString& szAccountNumber, const QString& szAttachmentID)
{
    if (mUnloaded)
        return;
    vaultLog().add("AttachmentSelect", "Attachment selected with AttachmentID = " + szAttachmentID, 5);
    PatientSelect(szAccountNumber);
    QTreeWidgetItem* found = nullptr;
    // The tree reports itself invisible while the window is not shown, so an enabled New button
    // counts as a sign of a loaded patient as well.
    if (stvAtt->isVisible() || cmdNew->isEnabled())
        found = stvAtt->findKey(szAttachmentID, "Attachment");
    if (found) {
        found->parent()->setExpanded(true);
        stvAtt->setCurrentItem(found);
        // Selecting a node that is already current raises no signal, so the handler is called
        // directly. When the signal did come, the details are loaded and this call returns at the
        // key comparison.
        onTreeSelection();
        return;
    }
    vaultLog().add("AttachmentSelect",
                   "AttachmentID: [" + szAttachmentID + "] for Account Number: [" + szAccountNumber + "] not found!", 2);
}

// ---- Details panel ----

void frmMain::vClearDetails()
{
    // Called from code that has the events held back and from code that has not, so the former
    // state is restored, not simply cleared.
    const bool was = gbSuppressEvents;
    gbSuppressEvents = true;
    if (cboAttType->count() > 0)
        cboAttType->setCurrentIndex(0);
    cboAttType->setEnabled(false);
    if (cboAttCategory->count() > 0)
        cboAttCategory->setCurrentIndex(0);
    cboAttCategory->setEnabled(false);
    for (QLineEdit* t : {txtAttOrigin, txtAttDate, txtAttOrientation}) {
        t->clear();
        t->setEnabled(false);
    }
    txtDescription->clear();
    txtDescription->setEnabled(false);
    imgAttThumbnail->setImageFile(QString());
    imgAttThumbnail->clearDisplay();
    lblAttExtension->hide();
    lblClickToOpen->hide();
    lblAttStatus->hide();
    fraDetails->setEnabled(false);
    mbDirty = false;
    cmdSave->setEnabled(false);
    cmdCancel->setEnabled(false);
    // Callers that go on showing a node must set the key, and the attachment, after this call.
    mszShownKey.clear();
    gCurrentAttachment.reset();
    gbSuppressEvents = was;
}

void frmMain::vShowAttachment(const QString& attachmentID)
{
    gbSuppressEvents = true;
    vClearDetails();
    // Comes after vClearDetails, which drops the current attachment.
    gCurrentAttachment = newAttachment();
    gCurrentAttachment->setAttachmentID(attachmentID);
    const Attachment& a = *gCurrentAttachment;
    // A type of no subject folder selects no entry (Save then keeps it).
    cboAttType->setCurrentIndex(cboAttType->findText(a.AttachmentType(), Qt::MatchExactly));
    cboAttCategory->setCurrentIndex(cboAttCategory->findText(a.Category(), Qt::MatchExactly));
    txtAttOrigin->setText(a.Origin());
    txtAttDate->setText(a.OriginDate());
    txtAttOrientation->setText(a.Orientation());
    txtDescription->setPlainText(a.Description());
    const QString path = a.FilePath(gszAttachmentsDir);
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        const QString shown = path.isEmpty() ? QDir(gszAttachmentsDir).filePath(a.FileName()) : path;
        ui::MsgBox("Can't find specified attachment file: \n\n" + shown + "\n\nAborting display.",
                   ui::OKOnly + ui::Exclamation, "Missing attachment file");
    } else {
        gszAttachmentPath = path;
        bool asImage = isImageFileName(a.FileName());
        if (asImage && !imgAttThumbnail->setImageFile(path)) {
            ui::MsgBox("The image " + path + " cannot be shown: " + imgAttThumbnail->lastError(),
                       ui::OKOnly + ui::Exclamation, kVaultTitle);
            // An image that cannot be read falls back to the extension panel, from which it can
            // still be opened in another program.
            asImage = false;
        }
        if (!asImage) {
            imgAttThumbnail->hide();
            lblAttExtension->setText(szGetExtension(a.FileName()));
            lblAttExtension->raise();
            lblAttExtension->show();
            lblClickToOpen->show();
            lblClickToOpen->raise();
        } else {
            AttachmentThumbnailScale();
            imgAttThumbnail->show();
            lblAttExtension->hide();
            lblClickToOpen->hide();
        }
        // With a missing file the frame stays disabled, as vClearDetails left it. The fields
        // enabled further down then still take no input, since a Qt widget is inactive while its
        // parent is disabled.
        fraDetails->setEnabled(true);
    }
    // A deleted attachment stays listed, but only to be looked at, as a locked one.
    if (a.Locked() || a.Deleted()) {
        lblAttStatus->setText(a.Deleted() ? "Attachment Deleted" : "Attachment Locked");
        lblAttStatus->show();
        gbSuppressEvents = false;
        return;
    }
    cboAttType->setEnabled(true);
    cboAttCategory->setEnabled(true);
    for (QLineEdit* t : {txtAttOrigin, txtAttDate, txtAttOrientation})
        t->setEnabled(true);
    txtDescription->setEnabled(true);
    lblAttStatus->hide();
    gbSuppressEvents = false;
}

void frmMain::AttachmentThumbnailScale()
{
    const double w = imgAttThumbnail->imageWidth();
    const double h = imgAttThumbnail->imageHeight();
    // An empty picture would lead to a division by zero below.
    if (w <= 0 || h <= 0)
        return;
    const double ratio = w / h;
    // Brings the longer side to 120 pixels. An image of 2400 x 1200 has ratio 2 and gets a zoom of
    // 100 / (2400 / 120) = 5 percent, so it is shown at 120 x 60. A square image takes the second
    // branch, with the same result.
    const double zoom = ratio > 1 ? 100.0 / (w / 120.0) : 100.0 / (h / 120.0);
    // Two pixels are added to each side: 120 becomes 122, which at 96 dpi is 1830 twips, the
    // thumbnail's design width. The twips serve the log entry below; the geometry is turned back
    // into pixels.
    const double cw = (zoom * w / 100.0 + 2) * tppX();
    const double ch = (zoom * h / 100.0 + 2) * tppY();
    const QPoint at = imgAttThumbnail->pos();
    imgAttThumbnail->setGeometry(at.x(), at.y(), qRound(cw / tppX()), qRound(ch / tppY()));
    imgAttThumbnail->setZoom(zoom);
    imgAttThumbnail->fitTo(ratio > 1 ? 1 : 2);
    imgAttThumbnail->display();
    vaultLog().add("frmMain::AttachmentThumbnailScale",
                   "image scale width/height (pixels): [" + QString::number(imgAttThumbnail->scaleWidth()) + ", " +
                       QString::number(imgAttThumbnail->scaleHeight()) + "]",
                   5);
    vaultLog().add("frmMain::AttachmentThumbnailScale",
                   "initial image window width/height (twips): [" + QString::number(qRound(cw)) + ", " +
                       QString::number(qRound(ch)) + "]",
                   5);
}

void frmMain::vSetDirty()
{
    // Filling the fields in code raises the same signals as typing; without this test, showing an
    // attachment would mark it as changed at once.
    if (gbSuppressEvents)
        return;
    mbDirty = true;
    cmdSave->setEnabled(true);
    cmdCancel->setEnabled(true);
}

// ---- Commands ----

bool frmMain::bConfirmUnsavedChanges()
{
    // True tells the caller to go on. Yes saves, No loads the stored details again, and any other
    // answer stops the action with the edits untouched.
    if (!mbDirty)
        return true;
    const int answer = ui::MsgBox(
        "You have made changes to the details of the current Attachment which are unsaved.  Save changes?",
        ui::YesNoCancel + ui::Exclamation, "Unsaved Attachment Changes");
    if (answer == ui::Yes) {
        cmdSave_Click();
        return !mbDirty;  // a save that failed keeps the edits and stops the action
    }
    if (answer == ui::No) {
        cmdCancel_Click();
        return true;
    }
    return false;
}

void frmMain::vDetailsToAttachment()
{
    if (!gCurrentAttachment)
        return;
    Attachment& a = *gCurrentAttachment;
    // A full copy taken before the first setter, so that a refused save can put every field back.
    const Attachment before = a;
    // An index of -1 means that the stored value is not in the list; it is then left as it is.
    if (cboAttType->currentIndex() >= 0)
        a.setAttachmentType(cboAttType->currentText());
    if (cboAttCategory->currentIndex() >= 0)
        a.setCategoryID(QString::number(cboAttCategory->currentIndex()));
    a.setOrigin(txtAttOrigin->text());
    a.setOriginDate(txtAttDate->text());
    a.setOrientation(txtAttOrientation->text());
    a.setDescription(txtDescription->toPlainText());
    if (!a.Save()) {
        // Nothing was stored: the details stay as typed, the record as loaded.
        const Attachment refused = a;
        // The reference leads to the shared current attachment, so this restores it for the other
        // windows too. The refused values had to be copied first, because they are reported next.
        // mbDirty stays true, which tells the callers that the save failed.
        a = before;
        bToldRefusedSave(refused, detailControls());
        return;
    }
    mbDirty = false;
    if (gCurrentPatient)
        gCurrentPatient->LoadEncounters();
}

// Ties the names of the record's fields to the controls that show them; it is handed over with the
// refused record when a save has failed.
QHash<QString, QWidget*> frmMain::detailControls() const
{
    return {{"AttachmentType", cboAttType}, {"Category", cboAttCategory},       {"Origin", txtAttOrigin},
            {"OriginDate", txtAttDate},     {"Orientation", txtAttOrientation}, {"Description", txtDescription}};
}

void frmMain::cmdSave_Click()
{
    if (!gCurrentAttachment)
        return;
    vDetailsToAttachment();
    // Still dirty means that the save was refused: the tree is not reloaded and the host is not
    // told of a change.
    if (mbDirty)
        return;
    reloadPatient();
    emit DocumentChange();
}

void frmMain::cmdCancel_Click()
{
    gbSuppressEvents = true;
    // Copied because vShowAttachment empties the member on its way through vClearDetails; it is
    // put back afterwards, or the next click on the same node would load it again. The edits go
    // because a new record object is built from the key.
    const QString key = mszShownKey;
    if (!key.isEmpty())
        vShowAttachment(key);
    mszShownKey = key;
    mbDirty = false;
    cmdSave->setEnabled(false);
    cmdCancel->setEnabled(false);
    gbSuppressEvents = false;
}

void frmMain::cmdNew_Click()
{
    // The menu entry shares this handler, so the button's state is tested here and not taken for
    // granted.
    if (!cmdNew->isEnabled() || !gCurrentPatient || mUnloaded)
        return;
    // Nothing can be filed while the practice folder is away: said before
    // anything is asked or written.
    if (bFilingRefused() || !bConfirmUnsavedChanges())
        return;
    vRemoveLeftPlaceholders();
    // The new attachment goes into the selected folder, or into the folder of the selected
    // attachment; with nothing selected the default folder is used.
    QString folder = defaultAttachmentFolder();
    QTreeWidgetItem* node = stvAtt->currentItem();
    if (node && AttachmentTree::tagOf(node) == "Folder")
        folder = AttachmentTree::keyOf(node);
    else if (node && node->parent())
        folder = AttachmentTree::keyOf(node->parent());
    vClearDetails();
    QString name;
    // Anything but 0 means that no free name was found, and nothing has been written by then.
    if (szNewAttachmentFileName(gCurrentPatient->PatientID(), gszAttachmentsDir, name, gRecordConnection.get()) != 0) {
        ui::MsgBox("No further attachment can be filed for this patient today.", ui::Exclamation, kVaultTitle);
        return;
    }
    if (bNewAttachmentRecord(gCurrentPatient->PatientID(), name, folder))
        return;
    // The scan window runs its own event loop, in which the global may change; this second owner
    // keeps the new record alive until it is settled below.
    const std::shared_ptr<Attachment> filed = gCurrentAttachment;
    bool written = false;
    {
        // The inner scope destroys the dialog before the record is settled; its result is
        // therefore copied out first.
        frmScan scan(this);
        scan.exec();
        written = scan.fileWritten();
    }
    // Once the scan window has closed, the record stays with its file, and
    // goes only when nothing was filed.
    vSettlePlaceholder(*filed, written);
    // With the attachment and the key gone, reloadPatient selects no node, and the new entry is
    // simply listed.
    gCurrentAttachment.reset();
    mszShownKey.clear();
    reloadPatient();
    emit DocumentChange();
}

void frmMain::DeleteAttachment()
{
    if (!gCurrentAttachment || mUnloaded)
        return;
    // True means that nothing was deleted, so the details and the tree stay as they are.
    if (bSoftDeleteAttachment(*gCurrentAttachment))
        return;
    // Cleared before the reload: an empty key keeps reloadPatient from selecting the deleted node
    // again.
    vClearDetails();
    reloadPatient();
    emit DocumentChange();
}

void frmMain::OpenImage()
{
    if (!gCurrentAttachment)
        return;
    // Only a warning: the viewer opens all the same after the message.
    if (bInUseElsewhere(*gCurrentAttachment))
        ui::MsgBox("This document/image is currently being viewed/updated by workstation " +
                       gCurrentAttachment->InUseBy().trimmed() +
                       ".  Proceed with caution as data could be overwritten!!",
                   ui::OKOnly, kVaultTitle);
    gbScannedImage = false;
    frmView view(this);
    view.vSetButtonConfig("View");
    // The press that opened it is on the thumbnail; the second of a double
    // click may come to the viewer, which has come up under the pointer.
    view.vIgnoreClickOfPressAt(mThumbnailPressedAt);
    // A viewer that did not load is not run, and it goes away with this function.
    if (view.loaded())
        view.exec();
}

void frmMain::OpenOtherFile()
{
    if (mbTooltipShown) {
        // Reset at once, so only one click is swallowed and the next one opens the file.
        mbTooltipShown = false;
        return;
    }
    if (!gCurrentAttachment || gszAttachmentPath.isEmpty())
        return;
    // A file nothing opens is said, not only logged: the click would seem to do nothing.
    QString why;
    // Results up to 32 count as failures, higher ones as a successful start; the reason for the
    // message comes back in the string.
    if (lLaunchApp(gszAttachmentPath, gszAttachmentsDir, &why) <= 32)
        ui::MsgBox(why, ui::OKOnly + ui::Exclamation, kVaultTitle);
}

}  // namespace vault
