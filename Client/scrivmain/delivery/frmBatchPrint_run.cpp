// The Document Delivery window: the batch run, its preparation, progress,
// print queue, file copies, batch log and the marking of delivered documents.
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLockFile>
#include <QTabBar>
#include "FaxEngine.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "AppInfo.h"
#include "Connection.h"
#include "Globals.h"
#include "PreviewControl.h"
#include "DeliveryKey.h"
#include "delivery/RunFolders.h"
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
#include "startup/mainModule.h"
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
    // The tree shows what the last run did, not what is still to be
    // delivered: the selection is read again first.
    if (mTreeShowsRun)
        vReloadKeepingTicks();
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
    mNotPrepared.clear();
    mDocumentItems.clear();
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
    // The laid-out copies go straight to the run's folder: under the program
    // folder they would meet another session's of the same installation
    // (a second user on one machine), which writes the same names.
    setExportBase(VS1, mRunFolder + "/rendered");
    // Held while the run works: a folder whose lock nobody holds any more
    // was left by a session that ended without removing it.
    mRunLock = std::make_unique<QLockFile>(mRunFolder + "/" + kRunLockName);
    mRunLock->setStaleLockTime(0);
    if (!mRunLock->tryLock(0))
        vErrorLog("frmBatchPrint: the working folder " + mRunFolder + " could not be locked: error " +
                  QString::number(int(mRunLock->error())));
    else
        keepPrivate(mRunFolder + "/" + kRunLockName);

    if (!vCollectCheckedItems()) {
        // Said by the query class: the batch is not run on part of the choice.
        statusText("The batch was not started.");
        vClearTempFolder();
        return;
    }
    pgbBatchProgress->setMinimum(0);
    pgbBatchProgress->setMaximum((int(mItems.size()) + 1 + mDocumentCount) * 10 + 1);
    pgbBatchProgress->setValue(1);
    if (mItems.isEmpty()) {
        statusText("No documents selected.");
        vClearTempFolder();
        return;
    }
    if (!bDeliverWithoutClaims()) {
        statusText("The batch was not started.");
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

    // Each document's layout meets a machine without printers: said once
    // for the run, before it prints, and not at all when it prints nothing.
    NoPrinterNoticeHold printers;
    PreProcessDocuments();

    // An end of the program stops the run here: nothing is dialled, asked or
    // sent. A cancel lets each queue say its items were cancelled.
    const bool ending = programEnding();
    bool emailNeedsManual = false;
    if (!ending && !mEmailQueue.isEmpty() && mConnectionType == "Dial-up" && !batchStopped() &&
        !vShowDialupStatus(false)) {
        if (!mConnectAutomatically || !bDialup())
            emailNeedsManual = true;
    }
    const bool copies = !ending && !mCopiesQueue.isEmpty() && chkPrintCopy->isChecked();
    if ((copies || (!ending && !mPrintQueue.isEmpty())) && printers.met() && !batchStopped()) {
        QApplication::restoreOverrideCursor();
        printers.tell();
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    if (copies)
        vPrintCopies();
    if (!ending && !mPrintQueue.isEmpty())
        ProcessPrintQueue();
    if (!ending && chkDeliverToContacts->isChecked()) {
        if (emailNeedsManual) {
            if (!mFaxQueue.isEmpty())
                ProcessFaxQueue();
            if (!mEmailQueue.isEmpty() && batchStopped()) {
                ProcessEmailQueue();  // each item cancelled, nobody asked
            } else if (!mEmailQueue.isEmpty()) {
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
                if (batchStopped()) {
                    ProcessFaxQueue();  // each item cancelled, nobody asked
                } else if (!vShowDialupStatus(false)) {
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
    if (!programEnding())
        vTellNotPrepared();
}

void frmBatchPrint::vTellNotPrepared()
{
    if (mNotPrepared.isEmpty())
        return;
    // Why each was not prepared, a few of them by name.
    QStringList why;
    for (int i = 0; i < mNotPrepared.size() && i < 5; ++i)
        why << mNotPrepared[i].first + ": " + mNotPrepared[i].second;
    if (mNotPrepared.size() > 5)
        why << "... and " + QString::number(mNotPrepared.size() - 5) + " more";
    const int n = mPrepared.isEmpty() ? mDocumentCount : int(mNotPrepared.size());
    if (mPrepared.isEmpty()) {
        statusText("Nothing was delivered: no document could be prepared.");
        ui::MsgBox(QString(n == 1 ? "The document of the batch could not be prepared"
                                  : "None of the " + QString::number(n) + " documents of the batch could be prepared") +
                       ", so nothing was delivered.\r\n\r\n" + why.join("\r\n") +
                       "\r\n\r\nThe documents stay listed and unmarked: start the batch again once this is mended.",
                   ui::OKOnly | ui::Exclamation);
        return;
    }
    const QString count = QString::number(n) + " of the " + QString::number(mDocumentCount);
    statusText("Finished processing batch: " + count + " documents could not be prepared.");
    ui::MsgBox(count + " documents of the batch could not be prepared and were delivered to nobody.\r\n\r\n" +
                   why.join("\r\n") + "\r\n\r\nThey stay listed and unmarked for a later batch.",
               ui::OKOnly | ui::Exclamation);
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
    mCancel = false;
    mTreeShowsRun = true;
}

void frmBatchPrint::vReloadKeepingTicks()
{
    // With manual selection the user's ticks stay on what is listed again;
    // what the new reading adds was not chosen and stays unticked.
    QHash<QString, QString> ticks;
    if (mFlagManual) {
        for (int i = 0; i < tvBatch->topLevelItemCount(); ++i)
            expandNode(tvBatch->topLevelItem(i));
        for (QTreeWidgetItemIterator it(tvBatch); *it; ++it)
            if (const QString key = nodeKey(*it); !key.isEmpty())
                ticks.insert(key, checkImage(*it));
    }
    vRefreshBatchTree();
    if (!mFlagManual)
        return;
    for (int i = 0; i < tvBatch->topLevelItemCount(); ++i)
        expandNode(tvBatch->topLevelItem(i));
    QList<QTreeWidgetItem*> added;
    for (QTreeWidgetItemIterator it(tvBatch); *it; ++it) {
        const QString key = nodeKey(*it);
        if (key.isEmpty())
            continue;
        setCheckImage(*it, ticks.value(key, "CheckEmpty"));
        if (!ticks.contains(key))
            added << *it;
    }
    for (QTreeWidgetItem* n : std::as_const(added))
        vUpdateParentCheck(n);
}

bool frmBatchPrint::vCollectCheckedItems()
{
    // Documents are read when their patient opens: open every patient first.
    mExpandFailed = false;
    for (int i = 0; i < tvBatch->topLevelItemCount() && !mExpandFailed; ++i) {
        QTreeWidgetItem* p = tvBatch->topLevelItem(i);
        if (!p->isExpanded()) {
            p->setExpanded(true);
            expandNode(p);
        }
    }
    if (mExpandFailed)
        return false;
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
            mDocumentItems[item.documentID] << int(mItems.size());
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
    return true;
}

void frmBatchPrint::PreProcessDocuments()
{
    setTextExportFlag(true);
    QString previous;
    for (int i = 0; i < mItems.size(); ++i) {
        // An end of the program prepares nothing more: nothing more is sent.
        if (programEnding())
            break;
        Item& item = mItems[i];
        CLoadedDoc doc;
        // No box: a document deleted since it was listed is noted on its items.
        QString loadReport;
        const bool loaded = doc.LoadDocumentFromDB(item.documentID, &loadReport);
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
            QString why;
            if (ok) {
                // Rendered once per document; its three files must all be there.
                ok = RenderDocument(VS1, doc);
                if (!ok)
                    why = "it could not be laid out";
                VS1->setDocumentName(doc.DocTitle());
                QString err;
                const QString kzv = runFile(doc.FileName(), ".kzv");
                const QString html = runFile(doc.FileName(), ".html");
                const QString txt = runFile(doc.FileName(), ".txt");
                ok = ok && !kzv.isEmpty() && VS1->saveDoc(kzv, &err) && keepPrivate(kzv);
                // The layout's own file may be missing because it could not be written:
                // its reason is the one said.
                if (ok && !QFileInfo::exists(tempHtmlPath(VS1)) && !VS1->exportError().isEmpty()) {
                    ok = false;
                    err = VS1->exportError();
                }
                ok = ok && platform::settings::copyPrivateFile(tempHtmlPath(VS1), html, &err);
                // The text as the layout wrote it, kept in memory (the Save As exports' own).
                const QByteArray text = renderedText(VS1);
                if (ok && text.isNull()) {
                    ok = false;
                    err = "the layout wrote no text";
                }
                ok = ok && platform::settings::writeWholeFile(txt, text, true, &err);
                ok = ok && QFile::exists(kzv) && QFile::exists(html) && QFile::exists(txt);
                if (!ok && why.isEmpty())
                    why = err.isEmpty() ? QString("its files could not be written in the working folder %1").arg(mRunFolder)
                                        : err;
                if (!ok)
                    vErrorLog("Error in PreProcessDocuments: document " + item.documentID +
                              " could not be prepared" + (err.isEmpty() ? "" : ": " + err));
            } else {
                why = loadReport.isEmpty() ? QString("it could not be read from the database") : loadReport;
                vErrorLog("Error in PreProcessDocuments: document " + item.documentID + " could not be loaded" +
                          (loadReport.isEmpty() ? QString() : ": " + loadReport));
            }
            VS1->killDoc();
            if (ok)
                mPrepared.insert(item.documentID);
            else if (!doc.Deleted())
                // Said once the run has ended (a deleted document is said on its items alone).
                mNotPrepared << qMakePair(doc.DocTitle().isEmpty() ? item.documentID : doc.DocTitle(), why);
            vShowBatchProgress();
        }
        if (!mPrepared.contains(item.documentID)) {
            // Nothing goes out under the name of a document that was not prepared.
            const bool deleted = doc.Deleted();
            vAddDeliveryError(item.documentID, item.medium.isEmpty() ? "File" : item.referralID,
                              item.medium.isEmpty() ? "Print" : item.medium,
                              deleted ? QString("The document has been deleted.")
                                      : QString("The document could not be prepared."));
            if (QTreeWidgetItem* n = nodeByKey(item.medium.isEmpty() ? "Print:DocumentID=" + item.documentID
                                                                     : QString(item.medium + "     ").left(5) +
                                                                           ":DocumentID=" + item.documentID +
                                                                           ":ReferralID=" + item.referralID)) {
                n->setText(0, n->text(0) + (deleted ? ": not sent, the document has been deleted" : ": not prepared"));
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
    if (item < 0 || item >= mItems.size())
        return;
    ++mItems[item].delivered;
    // Marked as soon as its last item is done, not at the run's end: a run
    // stopped later leaves it marked.
    vMarkDocumentIfDone(mItems[item].documentID);
}

void frmBatchPrint::vMarkDocumentIfDone(const QString& documentID, bool withRecord)
{
    // A document is marked printed once, and only when every collected item of
    // it went out: a cancelled, declined, failed or untaken item keeps it listed.
    if (mMarked.contains(documentID) || mFailed.contains(documentID))
        return;
    const QList<int> items = mDocumentItems.value(documentID);
    if (items.isEmpty())
        return;
    QHash<QString, DeliveryRecord::Row> rows;
    bool read = false;
    for (int i : items) {
        const Item& item = mItems[i];
        if (item.queued > 0 && item.delivered >= item.queued)
            continue;
        // Of two workstations delivering one document, the one that ends last
        // finds every item of the other's gone and marks it.
        if (!withRecord || !item.elsewhere || (!read && !(read = mRecord.served(documentID, &rows))))
            return;
        const auto row = rows.constFind(DeliveryRecord::key(item.referralID, item.medium));
        if (row == rows.cend() || row->state == deliverykey::kSending)
            return;
    }
    mMarked << documentID;
    if (gMainWindow)
        gMainWindow->LogPrint(documentID);
}

void frmBatchPrint::vMarkDocuments()
{
    // Each is marked as its last item goes; this looks once more, in the
    // tree's order, at the end of the run.
    for (const Item& i : std::as_const(mItems))
        vMarkDocumentIfDone(i.documentID, true);
}

QString frmBatchPrint::documentGone(const QString& documentID) const
{
    platform::db::Connection* cn = appinfo::mainConnection();
    if (!cn)
        return QString();
    bool ok = false;
    const QVariant deleted =
        cn->scalar("SELECT Coalesce(deleted,'') FROM Documents WHERE ReferenceID=?", {documentID}, &ok);
    if (!ok)
        return QString();  // what cannot be read is said by the record's check
    if (!deleted.isValid())
        return "the document is no longer in the database";
    return deleted.toString().isEmpty() ? QString() : QString("the document has been deleted");
}

const QString frmBatchPrint::kStopped = "the batch was stopped";

QString frmBatchPrint::lastLook(const QString& documentID)
{
    pump();
    if (batchStopped())
        return kStopped;
    return documentGone(documentID);
}

bool frmBatchPrint::bDeliverWithoutClaims()
{
    if (mRecord.keepsOnce())
        return true;
    // Said before anything goes: another workstation running the batch now
    // may send the same letters.
    const int a = ui::MsgBox(
        "This practice's database has not had the update that keeps each letter to one delivery per recipient. "
        "Until it has, delivery cannot be kept to once: another workstation running Document Delivery at the same "
        "time may send the same letters again.\r\n\r\nThe update is the optional update of the database (the "
        "setup wizard, or scrivmkinst --upgrade).\r\n\r\nDeliver the batch all the same?",
        ui::OKCancel | ui::Exclamation | ui::DefaultButton2, "Delivery Not Kept to Once");
    return a == ui::OK;
}

QString frmBatchPrint::rowNote(const DeliveryRecord::Row& row)
{
    if (row.state == deliverykey::kHandedOver)
        return "handed over to the fax server on " + row.when;
    if (row.state != deliverykey::kSending)
        return "delivered before" + (row.when.isEmpty() ? QString() : " on " + row.when);
    if (mRecord.claimedByAnotherSession(row))
        return "being delivered by " + row.workstation;
    return "left unfinished by " + row.workstation + " on " + row.when;
}

bool frmBatchPrint::bItemSettled(QTreeWidgetItem* node, const QString& caption, int item, const QString& documentID,
                                 const QString& referralID, const QString& medium, const QString& name,
                                 const QString& verb)
{
    // Served by this window before, whatever the record holds: said with
    // its time when the record has it.
    if (const QString key = DeliveryRecord::key(referralID, medium); mServedHere.contains(documentID + "|" + key)) {
        QHash<QString, DeliveryRecord::Row> rows;
        const bool recorded = mRecord.served(documentID, &rows) && rows.contains(key);
        nodeResult(node, caption + ": " + (recorded ? rowNote(rows.value(key)) : QString("delivered before")), true);
        vMarkDelivered(item);
        return true;
    }
    const auto notSent = [&](const QString& why) {
        nodeResult(node, caption + ": not sent, " + why, false);
        vAddDeliveryError(documentID, name, verb, why);
        return true;
    };
    if (const QString gone = documentGone(documentID); !gone.isEmpty())
        return notSent(gone);
    // A second round only after the user's word to send again was overtaken
    // by another workstation: the item is then said as it stands.
    for (bool asked = false;;) {
        DeliveryRecord::Row held;
        QString error;
        const DeliveryRecord::Claim claim = mRecord.claim(documentID, referralID, medium, &held, &error);
        if (claim == DeliveryRecord::Claim::Taken)
            return false;
        // Not claimed, not sent: a second copy of a patient's letter is worse than a late one.
        if (claim == DeliveryRecord::Claim::Failed)
            return notSent("the record of its deliveries could not be written (" + error + ")");
        if (held.state != deliverykey::kSending) {
            nodeResult(node, caption + ": " + rowNote(held), true);
            vMarkDelivered(item);
            return true;
        }
        if (mRecord.claimedByAnotherSession(held)) {
            // Theirs to deliver: it counts here once the record says it went.
            nodeResult(node, caption + ": being delivered by " + held.workstation, true);
            if (item >= 0 && item < mItems.size())
                mItems[item].elsewhere = true;
            return true;
        }
        const QString unfinished = "left unfinished by " + held.workstation + " on " + held.when;
        if (asked || programEnding() || batchStopped())
            return notSent(unfinished);
        // Begun by a session that ended before it was recorded as done: it
        // may have gone out. Sent again only at the user's word.
        asked = true;
        QApplication::restoreOverrideCursor();
        const int a = ui::MsgBox(caption + " was begun by " + (held.user.isEmpty() ? QString() : held.user + " at ") +
                                     held.workstation + " on " + held.when +
                                     ", and that session ended before it was recorded as delivered: it may have "
                                     "reached " + name + " already.\r\n\r\nSend it again?",
                                 ui::YesNo | ui::Question | ui::DefaultButton2, "Delivery Not Finished");
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (a != ui::Yes)
            return notSent(unfinished);
        if (mRecord.takeOver(documentID, referralID, medium, held, &error))
            return false;
        if (!error.isEmpty())
            return notSent("the record of its deliveries could not be written (" + error + ")");
    }
}

void frmBatchPrint::recordDelivery(int item, const QString& documentID, const QString& referralID,
                                   const QString& medium, const QString& state)
{
    mServedHere.insert(documentID + "|" + DeliveryRecord::key(referralID, medium));
    QString error;
    if (!mRecord.finish(documentID, referralID, medium, state.isEmpty() ? QString(deliverykey::kDelivered) : state,
                        &error))
        vErrorLog("frmBatchPrint: the delivery of document " + documentID + " to contact " +
                  (referralID.isEmpty() ? QString("0") : referralID) + " by " +
                  (medium.isEmpty() ? QString("File") : medium) + " could not be recorded: " + error);
    vMarkDelivered(item);
}

void frmBatchPrint::releaseClaim(const QString& documentID, const QString& referralID, const QString& medium)
{
    QString error;
    if (!mRecord.giveBack(documentID, referralID, medium, &error))
        vErrorLog("frmBatchPrint: the claim of document " + documentID + " to contact " +
                  (referralID.isEmpty() ? QString("0") : referralID) + " by " +
                  (medium.isEmpty() ? QString("File") : medium) + " could not be given back: " + error);
}

void frmBatchPrint::vClearTempFolder()
{
    setExportBase(VS1, QString());
    if (mRunLock)
        mRunLock->unlock();
    mRunLock.reset();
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
        const QString referral = e.r.ID().toString();
        QTreeWidgetItem* node = nodeByKey("Print:DocumentID=" + docID + ":ReferralID=" + referral);
        if (!node) {
            vErrorLog("Error in ProcessPrintQueue: Docid=" + docID + ": no tree node for the item");
            break;
        }
        nodeBegin(node, "Printing for " + e.r.Name() + "...");
        const QString patientID = patientOfNode(node);
        // A Cancel clicked or an end asked for during the step before is seen here.
        pump();
        const QString caption = "Print for " + e.r.Name();
        if (batchStopped()) {
            nodeResult(node, "Print: User cancelled the batch send.", false);
        } else if (bItemSettled(node, caption, e.item, docID, referral, "Print", e.r.Name(), "Print")) {
            // nothing to print
        } else {
            mPrintFailed = false;
            QString err;
            if (!VS1->loadDoc(runFile(docID, ".kzv"), &err)) {
                mPrintFailed = true;
                mLastPrintError = err;
            } else if (const QString why = lastLook(docID); !why.isEmpty()) {
                releaseClaim(docID, referral, "Print");
                if (why == kStopped) {
                    nodeResult(node, "Print: User cancelled the batch send.", false);
                } else {
                    nodeResult(node, caption + ": not sent, " + why, false);
                    vAddDeliveryError(docID, e.r.Name(), "Print", why);
                }
                VS1->killDoc();
                nodeEnd(node);
                vShowBatchProgress();
                continue;
            } else {
                VS1->printDoc();
            }
            if (mPrintFailed) {
                mPrintFailed = false;
                result = false;
                releaseClaim(docID, referral, "Print");
                nodeResult(node, "Print for " + e.r.Name() + " failed.  " + mLastPrintError, false);
                vAddDeliveryError(docID, e.r.Name(), "Print", mLastPrintError);
            } else {
                result = true;
                nodeResult(node, "Print for " + e.r.Name() + " done.", true);
                writeLog(docID, patientID, "postal mail", e.r.Name(), QString());
                recordDelivery(e.item, docID, referral, "Print");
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
            pump();
            if (batchStopped()) {
                nodeResult(node, "Print: User cancelled batch", false);
            } else if (bItemSettled(node, "Print for File", c.item, c.documentID, QString(), QString(), "File",
                                    "Print")) {
                // the practice's copy was printed before
            } else if (c.copies <= 0) {
                // Nothing reached the printer: the document is not recorded as printed.
                releaseClaim(c.documentID, QString(), QString());
                nodeResult(node, "Failed.  No copies to print.", false);
                vAddDeliveryError(c.documentID, "File", "Print", "No copies to print.");
            } else {
                bool allOk = true;
                int printed = 0;
                // Each copy is a send of its own: a Cancel or an end, and the
                // document deleted meanwhile, are seen before each.
                QString why;
                for (int k = 0; k < c.copies; ++k) {
                    if (loaded && !(why = lastLook(c.documentID)).isEmpty())
                        break;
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
                        ++printed;
                        nodeResult(node, "Printed.", true);
                        writeLog(c.documentID, patientID, "print", "Copy to File",
                                 QString::number(c.copies) + " copie(s)");
                    }
                }
                const QString tally = " (" + QString::number(printed) + " of " + QString::number(c.copies) +
                                      " copies printed)";
                if (why == kStopped) {
                    // The practice's copies are printed again whole by a later run.
                    releaseClaim(c.documentID, QString(), QString());
                    nodeResult(node, "Print: User cancelled batch" + (printed > 0 ? tally : QString()), false);
                } else if (!why.isEmpty()) {
                    releaseClaim(c.documentID, QString(), QString());
                    nodeResult(node, "Print for File: not sent, " + why + (printed > 0 ? tally : QString()), false);
                    vAddDeliveryError(c.documentID, "File", "Print", why);
                } else if (allOk) {
                    recordDelivery(c.item, c.documentID, QString(), QString());
                } else {
                    releaseClaim(c.documentID, QString(), QString());
                }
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
    if (!mFax || mFax->state() == 1)
        return;
    // The fax server is told to remove the job; whether it had begun sending
    // it is said on the item (some pages may have reached the recipient).
    const fax::StatusRecord s = mFax->status();
    mFaxRemoved = s.statusCode >= 14 || s.pagesSent > 0 ? 2 : 1;
    mFax->abort();
}
