#include "frmDemoSelect.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "Globals.h"
#include "PrintCfgSupport.h"
#include "SQLData.h"
#include "document/VSViewModule.h"
#include "mainModule.h"
#include "modLogs.h"
#include "startup/mainModuleProcs.h"
#include "ui.h"

using platform::db::Connection;
using printcfg::place;

namespace {
const char* kBlank = "-- blank line --";
}

bool firstDemographicsList(Connection* cn)
{
    if (!cn)
        cn = printcfg::mainCn();
    if (!cn)
        return false;
    bool ok = false;
    const long n = cn->scalar("select count(*) from tmpltHdrCfg", {}, &ok).toLongLong();
    return ok && n == 0;
}

frmDemoSelect::frmDemoSelect(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmDemoSelect");
    setWindowTitle("Document Headers - Patient Demographics");
    setModal(true);
    resize(twipsToPixels(8400), twipsToPixels(6600));
    auto* l = new QLabel("Name:", this);
    place(l, 240, 180, 800, 255);
    txtCfgName = new QLineEdit(this);
    txtCfgName->setObjectName("txtCfgName");
    place(txtCfgName, 1080, 150, 4000, 315);
    l = new QLabel("Available Demographics", this);
    place(l, 240, 600, 3200, 255);
    l = new QLabel("Selected Demographics", this);
    place(l, 4440, 600, 3200, 255);
    lstFields = new QListWidget(this);
    lstFields->setObjectName("lstFields");
    place(lstFields, 240, 900, 3200, 3600);
    lstChoices = new QListWidget(this);
    lstChoices->setObjectName("lstChoices");
    place(lstChoices, 4440, 900, 3200, 3600);
    cmdAdd = new QPushButton(">>", this);
    cmdAdd->setObjectName("cmdAdd");
    cmdAdd->setToolTip("Add Selected Line");
    cmdRemove = new QPushButton("<<", this);
    cmdRemove->setObjectName("cmdRemove");
    cmdRemove->setToolTip("Remove Selected Line");
    cmdBlank = new QPushButton("Blank", this);
    cmdBlank->setObjectName("cmdBlank");
    cmdBlank->setToolTip("Insert Blank Line");
    double top = 1400;
    for (QPushButton* b : {cmdAdd, cmdRemove, cmdBlank}) {
        place(b, 3600, top, 700, 375);
        top += 600;
    }
    cmdUp = new QPushButton(QString::fromUtf8("\u25B2"), this);
    cmdUp->setObjectName("cmdUp");
    cmdUp->setToolTip("Move Selected Line Up");
    place(cmdUp, 7760, 1800, 450, 450);
    cmdDown = new QPushButton(QString::fromUtf8("\u25BC"), this);
    cmdDown->setObjectName("cmdDown");
    cmdDown->setToolTip("Move Selected Line Down");
    place(cmdDown, 7760, 2400, 450, 450);
    l = new QLabel("Move the fields from the left to the right, then move them up and down in the desired order. When "
                   "you are finished, click the 'Save' button. The resulting list of fields and their associated "
                   "values will be displayed at the top of your exam documents.",
                   this);
    l->setWordWrap(true);
    place(l, 240, 4600, 7400, 900);
    cmdSave = new QPushButton("Save", this);
    cmdSave->setObjectName("cmdSave");
    cmdSave->setDefault(true);
    place(cmdSave, 4800, 5760, 1300, 375);
    cmdCancel = new QPushButton("Cancel", this);
    cmdCancel->setObjectName("cmdCancel");
    place(cmdCancel, 6300, 5760, 1300, 375);
    for (QPushButton* b : {cmdAdd, cmdRemove, cmdUp, cmdDown})
        b->setEnabled(false);
    connect(cmdAdd, &QPushButton::clicked, this, &frmDemoSelect::cmdAdd_Click);
    connect(cmdRemove, &QPushButton::clicked, this, &frmDemoSelect::cmdRemove_Click);
    connect(cmdBlank, &QPushButton::clicked, this, &frmDemoSelect::cmdBlank_Click);
    connect(cmdUp, &QPushButton::clicked, this, &frmDemoSelect::cmdUp_Click);
    connect(cmdDown, &QPushButton::clicked, this, &frmDemoSelect::cmdDown_Click);
    connect(cmdSave, &QPushButton::clicked, this, &frmDemoSelect::cmdSave_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmDemoSelect::cmdCancel_Click);
    connect(lstFields, &QListWidget::itemDoubleClicked, this, [this] { cmdAdd_Click(); });
    connect(lstChoices, &QListWidget::itemDoubleClicked, this, [this] { cmdRemove_Click(); });
    connect(lstFields, &QListWidget::itemClicked, this, [this] {
        if (!mBusy)
            buttonStates(true, true);
    });
    connect(lstChoices, &QListWidget::itemClicked, this, [this] {
        if (!mBusy)
            buttonStates(false, true);
    });
}

void frmDemoSelect::setFirstCfg(bool value)
{
    mFirstCfg = value;
    if (value) {
        txtCfgName->setText("Standard");
        txtCfgName->setEnabled(false);
        txtCfgName->setStyleSheet("background-color: palette(button);");
    } else {
        txtCfgName->setStyleSheet("background-color: palette(base);");
    }
}

void frmDemoSelect::setID(long value)
{
    mID = value;
    SQLData q;
    if (mConnection && q.SQL(mConnection, "select name from TmpltHdrCfg where ID=?", 0, 0, {static_cast<qlonglong>(value)}) &&
        !q.Eof())
        txtCfgName->setText(q.Data("name").toString());
}

void frmDemoSelect::display(bool modal, bool isNew)
{
    mIsNew = isNew;
    mSavedFirst = false;
    if (!isNew)
        fillChoices();
    fillFields();
    if (modal) {
        setNormalPointer();
        exec();
    } else {
        show();
    }
}

void frmDemoSelect::fillChoices()
{
    lstChoices->clear();
    SQLData q;
    if (!mConnection || !q.SQL(mConnection, "select fldlist from TmpltHdrCfg where ID=?", 0, 0,
                               {static_cast<qlonglong>(mID)}) ||
        q.Eof())
        return;
    const QString list = q.Data("fldlist").toString();
    q.CloseRS();
    if (list.isEmpty())
        return;
    for (const QString& entry : list.split(',')) {
        bool ok = false;
        const long code = entry.trimmed().toLong(&ok);
        if (!ok) {
            vErrorLog("Error in frmDemoSelect.display: the entry \"" + entry + "\" of demographics list " +
                      QString::number(mID) + " is not a number; it is passed over.");
            continue;
        }
        QString text;
        if (code > 999)
            text = szSpecialFieldCaption(code);
        else if (code == 0)
            text = kBlank;
        else
            text = GetDBFieldCaptionFromID(code);
        auto* item = new QListWidgetItem(text);
        item->setData(Qt::UserRole, static_cast<qlonglong>(code));
        lstChoices->addItem(item);
    }
}

void frmDemoSelect::fillFields()
{
    lstFields->clear();
    const auto add = [this](const QString& text, qlonglong code) {
        auto* item = new QListWidgetItem(text);
        item->setData(Qt::UserRole, code);
        lstFields->addItem(item);
    };
    Connection* cn = printcfg::mainCn();
    if (cn) {
        if (cn->scalar("select count(*) from DBFields where fieldName in('firstName','lastName')").toLongLong() > 1) {
            add("Full Name (Last name, First name)", 1000);
            add("Full Name (First name Last name)", 1001);
        }
    }
    add("Date of Exam", 1002);
    add("Date of Report", 1004);
    SQLData q;
    if (cn && q.SQL(cn,
                    "select DBFields.fieldCaption,DBFields.ID from DBFields INNER JOIN DBFieldGroups ON "
                    "DBFields.DBFieldGroupID=DBFieldGroups.DBFieldGroupID Where DBFieldGroups.GroupName='Patients' "
                    "order by DBFields.ID",
                    0))
        for (; !q.Eof(); q.NextRow())
            add(q.Data("fieldCaption").toString(), q.Data("ID").toLongLong());
    for (int i = 0; i < lstChoices->count(); ++i) {
        const QString text = lstChoices->item(i)->text();
        for (int j = 0; j < lstFields->count(); ++j)
            if (lstFields->item(j)->text() == text) {
                delete lstFields->takeItem(j);
                break;
            }
    }
    mBusy = false;
}

void frmDemoSelect::buttonStates(bool fields, bool selected)
{
    mBusy = true;
    if (fields && selected) {
        cmdAdd->setEnabled(true);
        cmdRemove->setEnabled(false);
        cmdUp->setEnabled(false);
        cmdDown->setEnabled(false);
    } else if (!fields && selected && lstChoices->currentRow() >= 0) {
        const int i = lstChoices->currentRow();
        const bool hasText = !lstChoices->currentItem()->text().isEmpty();
        if (hasText)
            cmdAdd->setEnabled(false);
        cmdRemove->setEnabled(hasText);
        cmdUp->setEnabled(i > 0);
        cmdDown->setEnabled(i < lstChoices->count() - 1);
    } else {
        cmdAdd->setEnabled(false);
        cmdRemove->setEnabled(false);
        cmdUp->setEnabled(false);
        cmdDown->setEnabled(false);
    }
    lstChoices->setEnabled(lstChoices->count() > 0);
    lstFields->setEnabled(lstFields->count() > 0);
    mBusy = false;
}

void frmDemoSelect::cmdAdd_Click()
{
    QListWidgetItem* item = lstFields->currentItem();
    if (!item || !item->isSelected() || item->text().isEmpty())
        return;
    const int at = lstFields->row(item);
    lstFields->takeItem(at);
    lstChoices->addItem(item);
    lstChoices->setCurrentRow(-1);
    buttonStates(true, false);
    if (lstFields->count() == 0)
        lstFields->setCurrentRow(-1);
    else
        lstFields->setCurrentRow(std::min(at, lstFields->count() - 1));
}

void frmDemoSelect::cmdRemove_Click()
{
    QListWidgetItem* item = lstChoices->currentItem();
    if (!item || !item->isSelected() || item->text().isEmpty())
        return;
    const int at = lstChoices->row(item);
    lstChoices->takeItem(at);
    if (item->text() != kBlank)
        lstFields->addItem(item);
    else
        delete item;
    lstFields->setCurrentRow(-1);
    buttonStates(false, false);
    if (lstChoices->count() == 0)
        lstChoices->setCurrentRow(-1);
    else
        lstChoices->setCurrentRow(std::min(at, lstChoices->count() - 1));
}

void frmDemoSelect::cmdBlank_Click()
{
    auto* item = new QListWidgetItem(kBlank);
    item->setData(Qt::UserRole, 0LL);
    const int at = lstChoices->currentRow();
    if (at >= 0 && lstChoices->currentItem()->isSelected())
        lstChoices->insertItem(at + 1, item);
    else
        lstChoices->addItem(item);
    // The selected list takes lines again once a blank one is there.
    lstChoices->setEnabled(lstChoices->count() > 0);
    lstFields->setEnabled(lstFields->count() > 0);
}

void frmDemoSelect::cmdUp_Click()
{
    const int i = lstChoices->currentRow();
    if (i <= 0)
        return;
    QListWidgetItem* item = lstChoices->takeItem(i);
    lstChoices->insertItem(i - 1, item);
    lstChoices->setCurrentRow(i - 1);
}

void frmDemoSelect::cmdDown_Click()
{
    const int i = lstChoices->currentRow();
    if (i < 0 || i >= lstChoices->count() - 1)
        return;
    QListWidgetItem* item = lstChoices->takeItem(i);
    lstChoices->insertItem(i + 1, item);
    lstChoices->setCurrentRow(i + 1);
}

bool frmDemoSelect::saveList(const QString& fldlist, bool& first, QString& why)
{
    Connection* cn = mConnection.get();
    const auto run = [&](const QString& sql, const QVariantList& params, long* affected = nullptr) {
        if (cn->execute(sql, params, affected))
            return true;
        why = cn->lastError();
        return false;
    };
    first = mIsNew && firstDemographicsList(cn);
    long id = mID;
    if (mIsNew) {
        id = lGetNextID(cn, "tmpltHdrCfg", false);
        // A list stored without the counter (a seeded one) keeps its number: the counter moves past it.
        for (int guard = 0; id > 0 && guard < 1000 &&
                            cn->scalar("select count(*) from tmpltHdrCfg where ID=?", {static_cast<qlonglong>(id)})
                                    .toLongLong() > 0;
             ++guard)
            id = lGetNextID(cn, "tmpltHdrCfg", false);
        if (id <= 0) {
            why = "unable to take a new number for table tmpltHdrCfg.";
            return false;
        }
        if (!run("insert into tmpltHdrCfg (ID, name, fldlist) values (?,?,?)",
                 {static_cast<qlonglong>(id), txtCfgName->text(), fldlist}))
            return false;
    } else {
        long affected = 0;
        if (!run("update tmpltHdrCfg set name=?, fldlist=? where ID=?",
                 {txtCfgName->text(), fldlist, static_cast<qlonglong>(id)}, &affected))
            return false;
        if (affected == 0) {
            why = "unable to locate list " + QString::number(id) + " in table tmpltHdrCfg.";
            return false;
        }
    }
    if (first) {
        // The first list heads the exam configurations; the others show none.
        SQLData q;
        if (!q.SQL(cn, "select printCfgID, description from printconfig order by printCfgID", 0)) {
            why = "unable to open table printcfg.";
            return false;
        }
        QList<QPair<qlonglong, bool>> rows;
        for (; !q.Eof(); q.NextRow())
            rows << qMakePair(q.Data("printCfgID").toLongLong(),
                              q.Data("description").toString().contains("Exam", Qt::CaseInsensitive));
        q.CloseRS();
        for (const auto& r : rows)
            if (!run("update printconfig set tmpltHdrCfg=? where printCfgID=?",
                     {r.second ? static_cast<qlonglong>(id) : 0LL, r.first}))
                return false;
        if (!run("update printconfig set tmpltHdrCfg=? where printCfgID=1", {static_cast<qlonglong>(id)}))
            return false;
        if (!gSetValue(cn, "ProgUtils", "HeaderCfgExists", "True")) {
            why = cn->lastError();
            return false;
        }
    }
    mID = id;
    return true;
}

void frmDemoSelect::cmdSave_Click()
{
    if (lstChoices->count() == 0) {
        ui::MsgBox("Please compose a list of fields before attempting Save operation.");
        return;
    }
    if (txtCfgName->text().isEmpty()) {
        ui::MsgBox("Please enter a name for this list before attempting Save operation.");
        txtCfgName->setStyleSheet("background-color: palette(base);");
        txtCfgName->setFocus();
        return;
    }
    QStringList codes;
    for (int i = 0; i < lstChoices->count(); ++i)
        codes << QString::number(lstChoices->item(i)->data(Qt::UserRole).toLongLong());
    Connection* cn = mConnection.get();
    QString why;
    bool first = false;
    const long before = mID;
    bool saved = false;
    if (!cn || cn->State() != 1) {
        why = "unable to open table tmpltHdrCfg.";
    } else if (cn->beginTransaction()) {
        saved = saveList(codes.join(','), first, why) && cn->commitTransaction();
        if (!saved) {
            if (why.isEmpty())
                why = cn->lastError();
            cn->rollbackTransaction();
        }
    } else {
        why = cn->lastError();
    }
    if (!saved) {
        // Nothing was stored; the form stays open with the user's list.
        mID = before;
        const QString text = "Error in frmDemoSelect.cmdSave_Click(): " + why;
        ui::MsgBox(text);
        vErrorLog(text);
        return;
    }
    hide();
    mSavedFirst = first;
    if (!first && mIsNew)
        emit sendMessage("new TmpltHdrCfg added", QString::number(mID));
    accept();
}

void frmDemoSelect::cmdCancel_Click()
{
    mID = -1;
    reject();
}
