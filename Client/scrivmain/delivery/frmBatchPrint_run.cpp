// The Document Delivery window: the batch run, its preparation, progress,
// print queue, file copies, batch log and the marking of delivered documents.
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QTabBar>
#include "FaxEngine.h"
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "Globals.h"
#include "PreviewControl.h"
#include "delivery/frmBatchPrint.h"
#include "document/CCfgSettingA.h"
#include "document/CLoadedDoc.h"
#include "document/VSViewModule.h"
#include "editor/frmEditor.h"
#include "mainModule_files.h"
#include "modLogs.h"
#include "modPrinter.h"
#include "PreviewError.h"
#include "settings.h"
#include "ui.h"

namespace {
const QColor kRunSuccess(128, 255, 255);
const QColor kRunFailure(255, 192, 192);
}  // namespace

void frmBatchPrint::pump()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

void frmBatchPrint::statusText(const QString& text)
{
    StatusBar1->showMessage(text);
}

QString frmBatchPrint::runFile(const QString& documentID, const QString& ext) const
{
    // Keys enter paths only through pathInsideFolder.
    if (mRunFolder.isEmpty())
        return QString();
    return pathInsideFolder(mRunFolder, documentID + ext);
}

// The files a run writes hold patient data: readable by their owner only, or
// also by the practice's group (the FileGroup setting), never by other users.
bool frmBatchPrint::keepPrivate(const QString& path) const
{
    QString why;
    const bool ok = platform::settings::keepPrivate(path, &why);
    // Without the group (a setting naming none that exists) the owner's alone.
    if (!why.isEmpty())
        vErrorLog("frmBatchPrint: " + why);
    return ok;
}

QStringList frmBatchPrint::collectedItems() const
{
    QStringList out;
    for (const Item& i : mItems)
        out << i.documentID + "|" + i.referralID + "|" + i.medium;
    return out;
}

QStringList frmBatchPrint::queuedEntries() const
{
    QStringList out;
    for (const CopyEntry& c : mCopiesQueue)
        out << "Copy|" + c.documentID;
    for (const auto& [name, queue] : {std::pair{"Print", &mPrintQueue}, std::pair{"Email", &mEmailQueue},
                                      std::pair{"Fax", &mFaxQueue}})
        for (const Entry& e : *queue)
            out << QString::fromLatin1(name) + "|" + e.r.DocumentID() + "|" + e.r.ID().toString();
    return out;
}

void frmBatchPrint::RunBatch()
{
    if (mRunning)
        return;
    mCancel = false;
    mPrintFailed = false;
    mItems.clear();
    mDocumentCount = 0;
    mPrintQueue.clear();
    mEmailQueue.clear();
    mFaxQueue.clear();
    mCopiesQueue.clear();
    mFailed.clear();
    mMarked.clear();
    mPrepared.clear();
    mLog->setBatchStart(mLog->nowText());

    // Each run works in a folder of its own, readable by its owner only, so two
    // workstations' runs never take or remove each other's files.
    const QString temp = gSharedDir + "/patientDocs/Temp";
    // Never in a practice folder that does not hold the practice (a share not mounted).
    QString why;
    if (!platform::settings::makePracticeFolder(gSharedDir, gSharedDir + "/patientDocs", &why) ||
        !platform::settings::makePracticeFolder(gSharedDir, temp, &why)) {
        const QString away = platform::settings::practicePathRefusal(gSharedDir, temp);
        ui::MsgBox("The working folder " + temp + " could not be created." + (away.isEmpty() ? QString() : "\n\n" + away),
                   ui::OKOnly);
        return;
    }
    mRunDir = std::make_unique<QTemporaryDir>(temp + "/run-XXXXXX");
    if (!mRunDir->isValid()) {
        ui::MsgBox("The working folder of the batch could not be created: " + mRunDir->errorString(), ui::OKOnly);
        mRunDir.reset();
        return;
    }
    mRunFolder = mRunDir->path();

    vCollectCheckedItems();
    pgbBatchProgress->setMinimum(0);
    pgbBatchProgress->setMaximum((int(mItems.size()) + 1 + mDocumentCount) * 10 + 1);
    pgbBatchProgress->setValue(1);
    if (mItems.isEmpty()) {
        statusText("No documents selected.");
        vClearTempFolder();
        return;
    }
    mRunning = true;
    cmdBatch->hide();
    fraProgress->show();
    cmdClose[0]->setText("Cancel");
    cmdClose[0]->setEnabled(true);
    statusText("Processing file batch...");
    setWindowTitle("Document Delivery: Preparing batch...");
    for (QWidget* w : SSActiveTabs1->findChildren<QWidget*>())
        if (w != cmdClose[0] && w != tvBatch && w != fraProgress && w->parentWidget() == tabDocumentProcessing)
            w->setEnabled(false);
    SSActiveTabs1->tabBar()->setEnabled(false);
    repaint();
    QApplication::setOverrideCursor(Qt::WaitCursor);

    PreProcessDocuments();

    bool emailNeedsManual = false;
    if (!mEmailQueue.isEmpty() && mConnectionType == "Dial-up" && !vShowDialupStatus(false)) {
        if (!mConnectAutomatically || !bDialup())
            emailNeedsManual = true;
    }
    if (!mCopiesQueue.isEmpty() && chkPrintCopy->isChecked())
        vPrintCopies();
    if (!mPrintQueue.isEmpty())
        ProcessPrintQueue();
    if (chkDeliverToContacts->isChecked()) {
        if (emailNeedsManual) {
            if (!mFaxQueue.isEmpty())
                ProcessFaxQueue();
            if (!mEmailQueue.isEmpty()) {
                QApplication::restoreOverrideCursor();
                const int a = ui::MsgBox(
                    "In order to process the email portion of the batch, you will need to connect to the network.\r\n\r\n"
                    "Please click \"OK\" after connecting to the network, or click \"Cancel\" to cancel the email batch.",
                    ui::OKCancel | ui::Exclamation, "Connection Required");
                QApplication::setOverrideCursor(Qt::WaitCursor);
                if (a == ui::OK)
                    ProcessEmailQueue();
            }
        } else {
            if (!mEmailQueue.isEmpty())
                ProcessEmailQueue();
            if (!mFaxQueue.isEmpty()) {
                if (mDialledHere)
                    vHangUp();
                if (!vShowDialupStatus(false)) {
                    ProcessFaxQueue();
                    statusText("Finished processing batch.");
                } else if (mConnectionType != "Dial-up") {
                    ProcessFaxQueue();
                } else {
                    QApplication::restoreOverrideCursor();
                    const int a = ui::MsgBox(
                        "In order to process the fax portion of the batch, you will need to disconnect from the "
                        "network.\r\n\r\nPlease click \"OK\" after disconnecting from the network, or click "
                        "\"Cancel\" to cancel the fax batch.",
                        ui::OKCancel | ui::Exclamation, "Connection Required");
                    QApplication::setOverrideCursor(Qt::WaitCursor);
                    if (a == ui::OK)
                        ProcessFaxQueue();
                }
            }
        }
    }
    vMarkDocuments();
    vRestoreIdle();
}

void frmBatchPrint::vRestoreIdle()
{
    for (QWidget* w : SSActiveTabs1->findChildren<QWidget*>())
        if (w->parentWidget() == tabDocumentProcessing)
            w->setEnabled(true);
    SSActiveTabs1->tabBar()->setEnabled(true);
    cmdClose[0]->setEnabled(true);
    cmdClose[0]->setText("&Close");
    statusText("Finished processing batch.");
    cmdBatch->show();
    fraProgress->hide();
    vClearTempFolder();
    QApplication::restoreOverrideCursor();
    cmdBatch->setText("Start Batch");
    setWindowTitle("Document Delivery");
    mRunning = false;
}

void frmBatchPrint::vCollectCheckedItems()
{
    // Documents are read when their patient opens: open every patient first.
    for (int i = 0; i < tvBatch->topLevelItemCount(); ++i) {
        QTreeWidgetItem* p = tvBatch->topLevelItem(i);
        if (!p->isExpanded()) {
            p->setExpanded(true);
            expandNode(p);
        }
    }
    QString previous;
    QTreeWidgetItemIterator it(tvBatch);
    for (; *it; ++it) {
        QTreeWidgetItem* n = *it;
        n->setBackground(0, QBrush());
        const QString key = nodeKey(n);
        if (!key.startsWith("DocumentID=") || n->childCount() == 0)
            continue;
        for (int c = 0; c < n->childCount(); ++c) {
            QTreeWidgetItem* child = n->child(c);
            if (mFlagManual && checkImage(child) != "CheckFilled")
                continue;
            Item item;
            item.documentID = key.mid(11);
            if (item.documentID != previous)
                ++mDocumentCount;
            previous = item.documentID;
            const QString ck = nodeKey(child);
            const int at = int(ck.indexOf("ReferralID="));
            if (at >= 0) {
                item.referralID = ck.mid(at + 11);
                item.medium = ck.left(5).trimmed();
            }
            mItems << item;
        }
    }
}

void frmBatchPrint::PreProcessDocuments()
{
    setTextExportFlag(true);
    QString previous;
    for (int i = 0; i < mItems.size(); ++i) {
        Item& item = mItems[i];
        CLoadedDoc doc;
        const bool loaded = doc.LoadDocumentFromDB(item.documentID);
        QTreeWidgetItem* node = nodeByKey("DocumentID=" + item.documentID);
        if (node) {
            tvBatch->setCurrentItem(node);
            node->setText(0, doc.DocTitle() + ": Preparing...");
        }
        repaint();
        pump();
        if (item.documentID != previous) {
            previous = item.documentID;
            bool ok = loaded;
            if (ok) {
                // Rendered once per document; its three files must all be there.
                ok = RenderDocument(VS1, doc);
                VS1->setDocumentName(doc.DocTitle());
                QString err;
                const QString kzv = runFile(doc.FileName(), ".kzv");
                const QString html = runFile(doc.FileName(), ".html");
                const QString txt = runFile(doc.FileName(), ".txt");
                ok = ok && !kzv.isEmpty() && VS1->saveDoc(kzv, &err) && keepPrivate(kzv);
                for (const auto& [src, dst] : {std::pair{tempHtmlPath(VS1), html}, std::pair{tempTextPath(VS1), txt}}) {
                    if (!ok)
                        break;
                    ok = platform::settings::copyPrivateFile(src, dst);
                }
                ok = ok && QFile::exists(kzv) && QFile::exists(html) && QFile::exists(txt);
                if (!ok)
                    vErrorLog("Error in PreProcessDocuments: document " + item.documentID +
                              " could not be prepared" + (err.isEmpty() ? "" : ": " + err));
            } else {
                vErrorLog("Error in PreProcessDocuments: document " + item.documentID + " could not be loaded");
            }
            VS1->killDoc();
            if (ok)
                mPrepared.insert(item.documentID);
            vShowBatchProgress();
        }
        if (!mPrepared.contains(item.documentID)) {
            // Nothing goes out under the name of a document that was not prepared.
            vAddDeliveryError(item.documentID, item.medium.isEmpty() ? "File" : item.referralID,
                              item.medium.isEmpty() ? "Print" : item.medium, "The document could not be prepared.");
            if (QTreeWidgetItem* n = nodeByKey(item.medium.isEmpty() ? "Print:DocumentID=" + item.documentID
                                                                     : QString(item.medium + "     ").left(5) +
                                                                           ":DocumentID=" + item.documentID +
                                                                           ":ReferralID=" + item.referralID)) {
                n->setText(0, n->text(0) + ": not prepared");
                n->setBackground(0, kRunFailure);
            }
        } else if (!item.referralID.isEmpty()) {
            if (doc.Recipients()) {
                for (const CRecipient& r : *doc.Recipients()) {
                    if (r.ID().toString() != item.referralID || r.RecType() != 1 || !r.ReceiptPrefs())
                        continue;
                    for (const CReceiptPref& pref : *r.ReceiptPrefs()) {
                        CRecipient q = r;
                        q.setDocumentID(item.documentID);
                        if (pref.Media() == "email" && item.medium == "Email")
                            mEmailQueue << Entry{q, i};
                        else if (pref.Media() == "postal mail" && item.medium == "Print")
                            mPrintQueue << Entry{q, i};
                        else if (pref.Media() == "fax" && item.medium == "Fax")
                            mFaxQueue << Entry{q, i};
                        else
                            continue;
                        ++item.queued;
                    }
                }
            }
        } else {
            const int copies = doc.CfgSetting ? doc.CfgSetting->NumberOfCopies() : 0;
            mCopiesQueue << CopyEntry{doc.FileName().isEmpty() ? item.documentID : doc.FileName(), copies, i};
            ++item.queued;
        }
        if (node) {
            node->setText(0, doc.DocTitle());
            node->setSelected(false);
        }
        repaint();
    }
}

void frmBatchPrint::vShowBatchProgress()
{
    const int d = mDocumentCount, n = int(mItems.size());
    const int v = std::min(pgbBatchProgress->value() + 10, pgbBatchProgress->maximum());
    pgbBatchProgress->setValue(v);
    if (v < 10 * d + 1) {
        setWindowTitle("Document Delivery: Preparing Document " + QString::number((v - 1) / 10 + 1) + " of " +
                       QString::number(d));
    } else {
        const int k = (v - 10 * d - 1) / 10 + 1;
        if (k > n + 1)
            setWindowTitle("Document Delivery");
        else
            setWindowTitle("Document Delivery: Delivering item " + QString::number(k) + " of " +
                           QString::number(n + 1));
    }
}

void frmBatchPrint::vAddDeliveryError(const QString& documentID, const QString& name, const QString& verb,
                                      const QString& detail)
{
    mFailed << documentID;
    vErrorLog("Delivery failed: document " + documentID + " to " + name + " by " + verb + ": " + detail);
}

void frmBatchPrint::vMarkDelivered(int item)
{
    if (item >= 0 && item < mItems.size())
        ++mItems[item].delivered;
}

void frmBatchPrint::vMarkDocuments()
{
    // A document is marked printed once, and only when every collected item of
    // it went out: a cancelled, declined, failed or untaken item keeps it listed.
    QStringList order;
    QHash<QString, bool> complete;
    for (const Item& i : mItems) {
        if (!complete.contains(i.documentID)) {
            order << i.documentID;
            complete[i.documentID] = true;
        }
        if (i.queued == 0 || i.delivered < i.queued)
            complete[i.documentID] = false;
    }
    for (const QString& doc : order) {
        if (!complete.value(doc) || mFailed.contains(doc))
            continue;
        mMarked << doc;
        if (gMainWindow)
            gMainWindow->LogPrint(doc);
    }
}

void frmBatchPrint::vClearTempFolder()
{
    mRunDir.reset();
    mRunFolder.clear();
}

void frmBatchPrint::nodeBegin(QTreeWidgetItem* node, const QString& text)
{
    tvBatch->setCurrentItem(node);
    QFont f = node->font(0);
    f.setBold(true);
    node->setFont(0, f);
    node->setText(0, text);
}

void frmBatchPrint::nodeResult(QTreeWidgetItem* node, const QString& text, bool ok)
{
    node->setText(0, text);
    node->setBackground(0, ok ? kRunSuccess : kRunFailure);
}

void frmBatchPrint::nodeEnd(QTreeWidgetItem* node)
{
    QFont f = node->font(0);
    f.setBold(false);
    node->setFont(0, f);
    tvBatch->scrollToItem(node);
    node->setSelected(false);
}

QString frmBatchPrint::patientOfNode(QTreeWidgetItem* node) const
{
    QTreeWidgetItem* p = node && node->parent() ? node->parent()->parent() : nullptr;
    return p ? nodeKey(p).mid(10) : QString();
}

void frmBatchPrint::writeLog(const QString& documentID, const QString& patientID, const QString& medium,
                             const QString& name, const QString& detail)
{
    QString error;
    if (!mLog->vWriteBatchLog(documentID, patientID, medium, name, detail, &error))
        vErrorLog("The batch log line for document " + documentID + " to " + name + " could not be written: " + error);
}

void frmBatchPrint::usePrinter()
{
    // The process's printer (the print dialog's choice), when the system knows it.
    const QString name = gPrinter().DeviceName;
    if (name.isEmpty() || VS1->printerName() == name)
        return;
    try {
        VS1->setPrinterName(name);
    } catch (const preview::PreviewError& e) {
        vErrorLog("frmBatchPrint: the printer " + name + " is not available: " + e.description());
    }
}

bool frmBatchPrint::ProcessPrintQueue()
{
    usePrinter();
    bool result = false;
    for (const Entry& e : std::as_const(mPrintQueue)) {
        const QString docID = e.r.DocumentID();
        QTreeWidgetItem* node = nodeByKey("Print:DocumentID=" + docID + ":ReferralID=" + e.r.ID().toString());
        if (!node) {
            vErrorLog("Error in ProcessPrintQueue: Docid=" + docID + ": no tree node for the item");
            break;
        }
        nodeBegin(node, "Printing for " + e.r.Name() + "...");
        const QString patientID = patientOfNode(node);
        if (mCancel) {
            nodeResult(node, "Print: User cancelled the batch send.", false);
        } else {
            mPrintFailed = false;
            QString err;
            if (!VS1->loadDoc(runFile(docID, ".kzv"), &err)) {
                mPrintFailed = true;
                mLastPrintError = err;
            } else {
                VS1->printDoc();
            }
            if (mPrintFailed) {
                mPrintFailed = false;
                result = false;
                nodeResult(node, "Print for " + e.r.Name() + " failed.  " + mLastPrintError, false);
                vAddDeliveryError(docID, e.r.Name(), "Print", mLastPrintError);
            } else {
                result = true;
                nodeResult(node, "Print for " + e.r.Name() + " done.", true);
                vMarkDelivered(e.item);
                writeLog(docID, patientID, "postal mail", e.r.Name(), QString());
            }
            VS1->killDoc();
        }
        nodeEnd(node);
        vShowBatchProgress();
        pump();
    }
    return result;
}

bool frmBatchPrint::vPrintCopies()
{
    if (!chkPrintCopy->isChecked())
        return false;
    setWindowTitle("Document Delivery: Printing...");
    usePrinter();
    QString previous;
    for (const CopyEntry& c : std::as_const(mCopiesQueue)) {
        QTreeWidgetItem* node = nodeByKey("Print:DocumentID=" + c.documentID);
        if (c.documentID != previous && node) {
            QString err;
            const bool loaded = VS1->loadDoc(runFile(c.documentID, ".kzv"), &err);
            nodeBegin(node, "Printing...");
            const QString patientID = patientOfNode(node);
            if (mCancel) {
                nodeResult(node, "Print: User cancelled batch", false);
            } else if (c.copies <= 0) {
                // Nothing reached the printer: the document is not recorded as printed.
                nodeResult(node, "Failed.  No copies to print.", false);
                vAddDeliveryError(c.documentID, "File", "Print", "No copies to print.");
            } else {
                bool allOk = true;
                for (int k = 0; k < c.copies; ++k) {
                    mPrintFailed = false;
                    if (!loaded) {
                        mPrintFailed = true;
                        mLastPrintError = err;
                    } else {
                        VS1->printDoc();
                    }
                    if (mPrintFailed) {
                        allOk = false;
                        nodeResult(node, "Failed.  " + mLastPrintError, false);
                        vAddDeliveryError(c.documentID, "File", "Print", mLastPrintError);
                    } else {
                        nodeResult(node, "Printed.", true);
                        writeLog(c.documentID, patientID, "print", "Copy to File",
                                 QString::number(c.copies) + " copie(s)");
                    }
                }
                if (allOk)
                    vMarkDelivered(c.item);
            }
            nodeEnd(node);
        }
        VS1->killDoc();
        vShowBatchProgress();
        repaint();
        previous = c.documentID;
    }
    return false;
}

void frmBatchPrint::CancelBatch()
{
    CancelFax();
    mCancel = true;
}

void frmBatchPrint::CancelFax()
{
    if (mFax && mFax->state() != 1)
        mFax->abort();
}
