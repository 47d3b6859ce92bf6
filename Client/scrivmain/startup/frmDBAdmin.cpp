#include "startup/frmDBAdmin.h"
#include "records/frmEntryModule.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <algorithm>
#include <cmath>
#include <utility>

#include "Globals.h"
#include "RecordSupport.h"
#include "SQLData.h"
#include "dbxadmin.h"
#include "modHelp.h"
#include "modLogs.h"
#include "settings.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"
#include "startup/mainModuleProcs.h"
#include "ui.h"
#include "ProgramEnd.h"

namespace {
const char* const kSection = "frmDBAdmin";
const char* const kSelectFields =
    "Select DBFields.* from DBFields INNER JOIN DBFieldGroups ON DBFields.DBFieldGroupID=DBFieldGroups.DBFieldGroupID "
    "Where DBFieldGroups.GroupName='Patients' Order By DBFields.ordinal, DBFields.ID";
// The patient field definitions, for the reordering statements.
const char* const kPatientGroup =
    "DBFieldGroupID IN (Select DBFieldGroupID from DBFieldGroups Where GroupName='Patients')";

platform::db::Connection* mainConnection()
{
    return gVars && gVars->Connection() ? gVars->Connection().get() : nullptr;
}

QString ordinalText(double ordinal) { return QString::number(ordinal, 'g', 15); }

int px(double twips) { return twipsToPixels(twips); }
double twips(int pixels) { return pixelsToTwips(pixels); }
}  // namespace

frmDBAdmin::frmDBAdmin(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmDBAdmin");
    setWindowTitle("Database Administration");
    setModal(true);

    menuBar = new QMenuBar(this);
    menuBar->setObjectName("menuBar");
    mnuFile = menuBar->addMenu("&File");
    mnuFile->setObjectName("mnuFile");
    mnuFileItems[0] = mnuFile->addAction("&Close");
    mnuFileItems[0]->setObjectName("mnuFileItems_0");
    mnuOptions = menuBar->addMenu("&Options");
    mnuOptions->setObjectName("mnuOptions");
    mnuOptionItems[2] = mnuOptions->addAction("&General Preferences");
    mnuOptionItems[2]->setObjectName("mnuOptionItems_2");

    TabStrip1 = new QTabWidget(this);
    TabStrip1->setObjectName("TabStrip1");
    fraDBTab[0] = new QFrame;
    fraDBTab[0]->setObjectName("fraDBTab_0");
    fraDBTab[1] = new QFrame;
    fraDBTab[1]->setObjectName("fraDBTab_1");
    TabStrip1->addTab(fraDBTab[0], "DB Fields (List)");
    TabStrip1->setTabToolTip(0, "Grid display of DB Fields");
    TabStrip1->addTab(fraDBTab[1], "Edit Field Inputs");
    TabStrip1->setTabToolTip(1, "DB Fields Input Editor");
    fraDBTab[0]->installEventFilter(this);
    fraDBTab[1]->installEventFilter(this);

    grdDBAdmin = new QTableWidget(fraDBTab[0]);
    grdDBAdmin->setObjectName("grdDBAdmin");
    grdDBAdmin->verticalHeader()->hide();
    grdDBAdmin->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdDBAdmin->setSelectionMode(QAbstractItemView::SingleSelection);
    cboFieldOrder = new QComboBox(fraDBTab[0]);
    cboFieldOrder->setObjectName("cboFieldOrder");
    cboFieldOrder->hide();
    cboFieldOrder->installEventFilter(this);

    chkEnableUpdates = new QCheckBox("Enable Updates", fraDBTab[1]);
    chkEnableUpdates->setObjectName("chkEnableUpdates");
    dbxadmin1 = new dbxadmin(fraDBTab[1]);
    dbxadmin1->setObjectName("dbxadmin1");
    // As this form keeps its editor: list values preset, updates disabled.
    dbxadmin1->ReadProperties(PropertyBag{
        {"UpdateEnabled", "False"}, {"ListData", dbxadmin::kDefaultListData}, {"ListMode", "0"}});
    Label1 = new QLabel("Use this screen to design your Patient Database inputs.", fraDBTab[1]);
    Label1->setObjectName("Label1");
    Label1->adjustSize();

    lblReadOnly = new QLabel(this);
    lblReadOnly->setObjectName("lblReadOnly");
    lblReadOnly->setWordWrap(true);
    lblReadOnly->hide();

    cmdClose = new QPushButton("&Close", this);
    cmdClose->setObjectName("cmdClose");
    cmdClose->setDefault(true);  // Enter closes; Escape closes as the dialog's cancel
    cmdHelp = new QPushButton("&Help...", this);
    cmdHelp->setObjectName("cmdHelp");
    cmdHelp->setAutoDefault(false);

    connect(mnuFileItems[0], &QAction::triggered, this, [this] { close(); });
    connect(mnuOptionItems[2], &QAction::triggered, this, [this] { close(); });  // back to the preferences beneath
    connect(cmdClose, &QPushButton::clicked, this, [this] { close(); });
    connect(cmdHelp, &QPushButton::clicked, this, [] { vShowHelp(17); });
    connect(chkEnableUpdates, &QCheckBox::toggled, this, [this] { chkEnableUpdates_Click(); });
    connect(dbxadmin1, &dbxadmin::RecordMove, this, [this](int index) { dbxadmin1_RecordMove(index); });
    connect(dbxadmin1, &dbxadmin::UpdateClick, this, [this] { dbxadmin1_UpdateClick(); });
    connect(grdDBAdmin, &QTableWidget::cellClicked, this, [this](int r, int c) { grdDBAdmin_Click(r, c); });
    connect(grdDBAdmin, &QTableWidget::cellDoubleClicked, this, [this] { TabStrip1->setCurrentIndex(1); });
    connect(cboFieldOrder, &QComboBox::activated, this, [this](int i) { cboFieldOrder_Click(i); });
    connect(TabStrip1, &QTabWidget::currentChanged, this, [this](int i) { TabStrip1_Click(i); });

    // Load.
    resize(px(8580), px(5775));
    gRestoreWindowPlacement(this, kSection);
    alignFramesToTabStrip();

    platform::db::Connection* cn = mainConnection();
    mCanEdit = cn && gCurrentUser && cn->isMemberOf(gCurrentUser->Name(), "Admins");
    if (!mCanEdit) {
        // The workgroup of a practice folder that is away (a share that went)
        // cannot be asked: the folder is said, not a right the account lacks.
        const QString away = cn ? cn->awayPracticeFolder() : QString();
        lblReadOnly->setText(away.isEmpty()
                                 ? QString("Read only: only members of the Admins group can change the patient fields.")
                                 : "Read only: " + platform::settings::practiceFolderAwayText(away) +
                                       " The patient fields can be changed once it is there again.");
        lblReadOnly->show();
        chkEnableUpdates->setEnabled(false);
        chkEnableUpdates->setToolTip(lblReadOnly->text());
    }

    setLeastSize();

    getDBFields();
    if (mClosed)
        return;
    dbxadmin1->setFrameName("Edit " + dbxadmin1->fldName());
    dbxadmin1->setDataChanged(false);
    chkEnableUpdates->setChecked(false);
    dbxadmin1->setUpdateEnabled(false);

    buildDBGrid();
    loadDBGrid();
    TabStrip1->setCurrentIndex(0);
    mLoaded = true;
    layoutControls();
    // Entries typed here and not saved are kept in a file at an end of the
    // program that cannot ask.
    programend::holdInput(this);
}

frmDBAdmin::~frmDBAdmin() = default;

int frmDBAdmin::exec()
{
    if (mClosed)
        return QDialog::Rejected;
    return QDialog::exec();
}

void frmDBAdmin::done(int result)
{
    if (!mClosed) {
        mClosed = true;
        if (mLoaded)
            gSaveWindowPlacement(this, kSection);
    }
    QDialog::done(result);
}

// --- reading and showing ------------------------------------------------------

void frmDBAdmin::getDBFields()
{
    cboFieldOrder->clear();
    mFields.clear();
    mFieldIDs.clear();
    mCurrent = -1;

    SQLData rs;
    platform::db::Connection* cn = mainConnection();
    if (cn)
        rs.SQL(cn, kSelectFields, 0, 0);
    if (!cn || rs.State() != 1 || rs.Eof()) {
        // A read that failed was said by the query class, in its own words
        // (a busy server, a lost connection): no second word claims the
        // definitions are missing.
        const bool said = cn && rs.ReadFailed();
        rs.CloseRS();
        if (!said)
            ui::MsgBox("System error: no DBFields table found. ", ui::OKOnly);
        done(QDialog::Rejected);  // also before the window was ever shown
        return;
    }
    while (!rs.Eof()) {
        scrivmain::fieldStructure f;
        f.Code = static_cast<short>(rs.Data("Code").toInt());
        f.indexed = static_cast<short>(rs.Data("indexed").toInt());
        f.maxLength = static_cast<short>(rs.Data("maxLength").toInt());
        f.required = static_cast<short>(rs.Data("required").toInt());
        f.dataType = rs.Data("dataType").toString();
        f.displayType = rs.Data("displayType").toString();
        f.fieldCaption = rs.Data("fieldCaption").toString();
        f.fieldName = rs.Data("fieldName").toString();
        f.Ordinal = rs.Data("ordinal").toDouble();
        f.Value.clear();
        cboFieldOrder->addItem(ordinalText(f.Ordinal));
        mFields << f;
        mFieldIDs << rs.Data("ID").toLongLong();
        rs.NextRow();
    }
    if (rs.ReadFailed()) {
        // The rows broke off (said): part of the definitions is not shown
        // as all of them.
        rs.CloseRS();
        cboFieldOrder->clear();
        mFields.clear();
        mFieldIDs.clear();
        done(QDialog::Rejected);
        return;
    }
    rs.CloseRS();

    mCurrent = 0;
    showDBFields();
    dbxadmin1->setRecNumber(1);
    // The editor shows a stored definition: nothing to update yet.
    dbxadmin1->setDataChanged(false);
}

void frmDBAdmin::buildDBGrid()
{
    grdDBAdmin->clear();
    grdDBAdmin->setColumnCount(5);
    grdDBAdmin->setRowCount(0);
    grdDBAdmin->setHorizontalHeaderLabels({"", "Field Name", "Field Caption", "Required", "Input Display"});
}

void frmDBAdmin::loadDBGrid()
{
    try {
        grdDBAdmin->setRowCount(1);
        int chars[5] = {8, 10, 13, 8, 13};  // the headings' lengths
        chars[3] = QString("Required").size();
        int row = 0;
        for (const auto& f : mFields) {
            grdDBAdmin->setRowCount(row + 1);
            const QString texts[5] = {ordinalText(f.Ordinal), f.fieldName, f.fieldCaption,
                                      f.required == 1 ? "Yes" : "No", f.displayType};
            for (int c = 0; c < 5; ++c) {
                grdDBAdmin->setItem(row, c, new QTableWidgetItem(texts[c]));
                if (c == 1 || c == 2 || c == 4)
                    chars[c] = std::max<int>(chars[c], texts[c].size());
            }
            ++row;
        }
        grdDBAdmin->setRowCount(mFields.size());
        const int letter = fontMetrics().horizontalAdvance('A');
        for (int c = 0; c < 5; ++c)
            grdDBAdmin->setColumnWidth(c, letter * (chars[c] + 1));
        grdDBAdmin->setCurrentCell(-1, -1);  // the heading row
        grdDBAdmin->clearSelection();
    } catch (const std::exception& e) {
        vErrorLog(QString("Error in frmDBAdmin.loadDBGrid: 0 ") + e.what());
    }
}

QString frmDBAdmin::getDisplayTypeValue(short code, const QString& listValues)
{
    switch (code) {
    case 1: return "text";
    case 2: return "date";
    case 3: return "list:" + listValues;
    case 4: return "specialformat";
    case 5: return "phone";
    case 6: return "ssnumber";
    case 7: return "zipCode";
    case 8: return "email";
    default: return "unspecified";
    }
}

void frmDBAdmin::showDBFields()
{
    if (mCurrent < 0 || mCurrent >= mFields.size())
        return;
    const auto& f = mFields[mCurrent];
    const short code = iGetDisplayTypeCode(f.displayType);
    dbxadmin1->setDisplayType(code);
    if (code == 3 && f.displayType != "list")
        dbxadmin1->setListData(f.displayType.mid(5));
    dbxadmin1->setFieldCaption(f.fieldCaption);
    dbxadmin1->setFldName(f.fieldName);
    dbxadmin1->setFieldRequired(f.required);
    dbxadmin1->setFldCode(f.Code);
    dbxadmin1->setFrameName(f.fieldName);
}

// --- moving between definitions ------------------------------------------------

void frmDBAdmin::moveEditor(int index)
{
    const int count = mFields.size();
    if (count == 0)
        return;
    short rec = dbxadmin1->RecNumber();
    if (index == 0) {
        if (mCurrent - 1 < 0) {
            mCurrent = count - 1;
            rec = static_cast<short>(count);
        } else {
            --mCurrent;
            --rec;
        }
    } else {
        if (mCurrent + 1 >= count) {
            mCurrent = 0;
            rec = 1;
        } else {
            ++mCurrent;
            ++rec;
        }
    }
    // Unsaved edits of the shown definition are dropped.
    dbxadmin1->setListData("");
    showDBFields();
    dbxadmin1->setRecNumber(rec);
    dbxadmin1->setDataChanged(false);
}

void frmDBAdmin::dbxadmin1_RecordMove(int index) { moveEditor(index); }

// --- storing a definition ------------------------------------------------------

short frmDBAdmin::upDateDBFields()
{
    if (!mCanEdit || mCurrent < 0 || mCurrent >= mFields.size())
        return 2;
    if (ui::MsgBox("Are you sure you want to update this Field?", ui::OKCancel + ui::Question,
                   "Update configuration") != ui::OK)
        return 2;

    platform::db::Connection* cn = mainConnection();
    const QString caption = dbxadmin1->fieldCaption();
    const short required = dbxadmin1->FieldRequired();
    const QString display = getDisplayTypeValue(dbxadmin1->displayType(), dbxadmin1->ListData());
    long affected = 0;
    const quint64 refusals = cn ? cn->refusals() : 0;
    const bool ran = cn && cn->execute("UPDATE DBFields SET fieldCaption=?, required=?, displayType=? WHERE ID=?",
                                       {caption, required, display, mFieldIDs[mCurrent]}, &affected);
    if (!ran || affected != 1) {
        vErrorLog("Error in frmDBAdmin.upDateDBFields: -2147467259 " +
                  (cn ? (ran ? QString("The definition no longer exists.") : cn->lastError())
                      : QString("No database connection.")));
        // A store that changed nothing says why; the list then shows what is stored.
        mStoredNotAsShown = true;
        if (ran)
            vTellNotSavedDeletedElsewhere("patient field", "The list shows the fields stored now.");
        else if (!records::bRefusalTold(cn, refusals))
            ui::MsgBox("The field was not updated; nothing was written.\r\n" +
                           (cn ? cn->lastError() : QString("No database connection.")),
                       ui::Exclamation);
        return 2;
    }
    mFields[mCurrent].fieldCaption = caption;
    mFields[mCurrent].required = required;
    mFields[mCurrent].displayType = display;

    // Back to the stored definition by its name, searching on from the current one.
    const QString name = dbxadmin1->fldName();
    int found = -1;
    for (int i = mCurrent; i < mFields.size(); ++i) {
        if (mFields[i].fieldName.compare(name, Qt::CaseInsensitive) == 0) {
            found = i;
            break;
        }
    }
    if (found < 0) {
        vErrorLog("Error in frmDBAdmin.upDateDBFields: 3021 No definition named " + name + " follows the current one.");
        return 2;
    }
    mCurrent = found;
    showDBFields();
    return 1;
}

void frmDBAdmin::dbxadmin1_UpdateClick()
{
    const short result = upDateDBFields();
    if (result == 1) {
        getDBFields();
        if (mClosed)
            return;
        loadDBGrid();
        ui::MsgBox("Record updated successfully. Changes will take effect the next time you start Scrivana.",
                   ui::OKOnly);
    } else if (std::exchange(mStoredNotAsShown, false) ||
               (mCanEdit && mCurrent >= 0 && mCurrent < mFields.size() &&
                dbxadmin1->fldName().compare(mFields[mCurrent].fieldName, Qt::CaseInsensitive) != 0)) {
        // The name was edited in the editor: the name is never stored, so the
        // window reads the definitions again to show what the database holds.
        getDBFields();
        if (!mClosed)
            loadDBGrid();
    }
}

// --- changing a definition's position ------------------------------------------

void frmDBAdmin::grdDBAdmin_Click(int row, int column)
{
    cboFieldOrder->hide();
    if (!mCanEdit || row < 0 || column < 0)
        return;
    const QRect cell = grdDBAdmin->visualItemRect(grdDBAdmin->item(row, column));
    const QPoint topLeft = grdDBAdmin->viewport()->mapTo(fraDBTab[0], cell.topLeft());
    cboFieldOrder->setGeometry(topLeft.x(), topLeft.y(), grdDBAdmin->columnWidth(column),
                               std::max(cell.height(), cboFieldOrder->sizeHint().height()));
    cboFieldOrder->setCurrentIndex(row);  // the row's own ordinal
    cboFieldOrder->show();
    cboFieldOrder->raise();
}

void frmDBAdmin::cboFieldOrder_Click(int index)
{
    const int gridRow = grdDBAdmin->currentRow();  // 0-based: the grid row less its heading
    if (index == gridRow)
        return;
    cboFieldOrder->hide();
    if (!mCanEdit || gridRow < 0 || !grdDBAdmin->item(gridRow, 0))
        return;
    platform::db::Connection* cn = mainConnection();
    if (!cn)
        return;
    bool okOld = false;
    bool okNew = false;
    const double oldOrd = grdDBAdmin->item(gridRow, 0)->text().toDouble(&okOld);
    const double newOrd = cboFieldOrder->itemText(index).toDouble(&okNew);
    if (!okOld || !okNew)
        return;

    // The three steps belong together: a half-done move would leave two
    // fields on one position.
    setHourglass();
    const bool ownTransaction = !cn->inTransaction();
    // The move is not made outside its transaction: a begin that failed
    // (another workstation writing) writes nothing and is said.
    bool ok = !ownTransaction || cn->beginTransaction();
    bool told = false;
    const auto tellNotMoved = [&] {
        const QString why = cn->lastError();
        vErrorLog("Error in frmDBAdmin.cboFieldOrder_Click: -2147467259 " + why);
        setNormalPointer();
        if (!bServerUnavailableTold(cn, why) && !bPracticeFolderAwayTold(cn))
            ui::MsgBox("The field was not moved; nothing was written.\r\n" + why, ui::Exclamation);
        told = true;
    };
    if (!ok)
        tellNotMoved();
    if (ok) {
        SQLData sql;
        ok = sql.SQL(cn, QString("UPDATE DBFields SET ordinal=-1 WHERE ordinal=? AND ") + kPatientGroup, 1, 0,
                     {oldOrd});
    }
    if (ok) {
        SQLData sql;
        ok = sql.SQL(cn,
                     QString("UPDATE DBFields SET ordinal=ordinal") + (newOrd >= oldOrd ? "-1" : "+1") +
                         " WHERE ordinal>=? AND ordinal<=? AND " + kPatientGroup,
                     1, 0, {std::min(oldOrd, newOrd), std::max(oldOrd, newOrd)});
    }
    if (ok) {
        SQLData sql;
        ok = sql.SQL(cn, QString("UPDATE DBFields SET ordinal=? WHERE ordinal=-1 AND ") + kPatientGroup, 1, 0,
                     {newOrd});
    }
    if (ownTransaction && !told) {
        // A statement that failed was said by the query class.
        if (!ok)
            cn->rollbackTransaction();
        else if (!cn->commitTransaction())
            tellNotMoved();  // ended and rolled back: the list shows the order stored
    }
    setNormalPointer();

    getDBFields();
    if (mClosed)
        return;
    buildDBGrid();
    loadDBGrid();
}

// --- tabs and other controls --------------------------------------------------

void frmDBAdmin::TabStrip1_Click(int index)
{
    if (index != 1)
        return;
    const int gridRow = grdDBAdmin->currentRow();
    if (gridRow < 0 || gridRow >= mFields.size())
        return;
    grdDBAdmin->setCurrentCell(gridRow, 0);
    const short target = static_cast<short>(gridRow + 1);
    // Step through the definitions as the editor's buttons do, so that it
    // shows the field chosen in the grid.
    for (int guard = 0; dbxadmin1->RecNumber() != target && guard < 2 * mFields.size(); ++guard)
        moveEditor(dbxadmin1->RecNumber() < target ? 1 : 0);
}

void frmDBAdmin::chkEnableUpdates_Click()
{
    dbxadmin1->setUpdateEnabled(mCanEdit && chkEnableUpdates->isChecked());
}

void frmDBAdmin::alignFramesToTabStrip()
{
    try {
        // The pages sit in the tab strip's client area.
        if (auto* pages = TabStrip1->findChild<QStackedWidget*>())
            for (QFrame* f : fraDBTab)
                f->setGeometry(pages->rect());
    } catch (const std::exception& e) {
        vErrorLog(QString("Error in frmDBAdmin.alignFramesToTabStrip: 0 ") + e.what());
    }
}

// --- size and position -----------------------------------------------------------

void frmDBAdmin::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    layoutControls();
}

void frmDBAdmin::layoutControls()
{
    if (!TabStrip1)
        return;
    const double w = twips(width());
    const double h = twips(height());
    const int menuH = menuBar->sizeHint().height();
    menuBar->setGeometry(0, 0, width(), menuH);
    if (w < 750 || h < 750)
        return;
    double tabW = w - 175;
    if (tabW < 0)
        tabW = 1;
    // The note's own flag (the window lays out before it is shown); as high
    // as its text wraps at the strip's width.
    const int noteH = lblReadOnly->isHidden() ? 0 : noteHeight(px(tabW));
    double tabH = h - 1370 - twips(noteH);
    if (tabH < 0)
        tabH = 500;
    const int tabTop = menuH + px(60);
    TabStrip1->setGeometry(px(60), tabTop, px(tabW), px(tabH));
    if (noteH)
        lblReadOnly->setGeometry(px(60), TabStrip1->geometry().bottom() + px(30), px(tabW), noteH);
    const int buttonsTop = TabStrip1->geometry().bottom() + noteH + px(150);
    cmdClose->resize(px(1215), px(375));
    cmdHelp->resize(px(1215), px(375));
    cmdClose->move((width() - cmdClose->width()) / 2, buttonsTop);
    cmdHelp->move(width() - cmdHelp->width() - px(120), buttonsTop);
    alignFramesToTabStrip();

    layoutPages();
}

int frmDBAdmin::noteHeight(int width) const { return std::max(px(400), lblReadOnly->heightForWidth(width)); }

void frmDBAdmin::setLeastSize()
{
    // The editor's page holds the tick box, the editor and the note under it,
    // placed as layoutPages places them; the window keeps the tab strip big
    // enough for that page, with the margins layoutControls leaves round it.
    chkEnableUpdates->adjustSize();
    const int pageW = std::max({dbxadmin1->width(), Label1->width(), chkEnableUpdates->width()}) + 2 * px(120);
    const int pageH = px(480) + dbxadmin1->height() + px(240) + Label1->height() + px(120);
    fraDBTab[1]->setMinimumSize(pageW, pageH);
    const QSize tabs = TabStrip1->minimumSizeHint();
    const int noteH = lblReadOnly->isHidden() ? 0 : noteHeight(tabs.width());
    setMinimumSize(tabs.width() + px(175), tabs.height() + px(1370) + noteH);
}

bool frmDBAdmin::eventFilter(QObject* watched, QEvent* event)
{
    // The pages take their size from the tab strip after the window's own resize.
    if (event->type() == QEvent::Resize && (watched == fraDBTab[0] || watched == fraDBTab[1]))
        layoutPages();
    // A wheel turned over the position box would choose the next position, and
    // a position chosen is written at once: only a choice from its opened list
    // (or its keys) moves a field.
    if (watched == cboFieldOrder && event->type() == QEvent::Wheel)
        return true;
    return QDialog::eventFilter(watched, event);
}

void frmDBAdmin::layoutPages()
{
    if (!grdDBAdmin || !dbxadmin1 || !chkEnableUpdates || !Label1)
        return;
    const QSize frame = fraDBTab[0]->size();
    if (twips(frame.width()) >= 400 && twips(frame.height()) >= 400)
        grdDBAdmin->setGeometry(px(175), px(175), frame.width() - px(350), frame.height() - px(350));
    const int pageW = fraDBTab[1]->width();
    chkEnableUpdates->adjustSize();
    chkEnableUpdates->move(std::max(0, (pageW - dbxadmin1->width()) / 2), px(120));
    dbxadmin1->move(std::max(0, (pageW - dbxadmin1->width()) / 2), px(480));
    Label1->move(std::max(0, (pageW - Label1->width()) / 2), dbxadmin1->geometry().bottom() + px(240));
}
