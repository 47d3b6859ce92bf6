// The Document Delivery window: the fax queue, the fax engine procedures and
// the fax tab with its notice, "Advanced" and the test fax.
#include <QApplication>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextStream>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "startup/CTAPI.h"
#include "DeliveryKey.h"
#include "FaxEngine.h"
#include "Globals.h"
#include "delivery/frmBatchPrint.h"
#include "document/CLoadedDoc.h"
#include "mainModule.h"
#include "modLogs.h"
#include "startup/mainModule.h"
#include "settings.h"
#include "startup/cUser.h"
#include "ui.h"

// Builds the fax tab, holds its settings and sends the batch's fax queue through the single fax
// engine object mFax. ProcessFaxQueue hands an entry to SendFaxDocument, which reduces the number
// to digits, sets up the modem, makes the fax file, sends it and follows the job with
// ProcessFaxEvents. The text SendFaxDocument returns then decides what happens to the delivery
// claim that bItemSettled took for the item. A cancel arrives during one of the waits: CancelFax
// aborts the job and leaves its finding in mFaxRemoved, which is read once the follow-up ends.
// testFax takes the same sending path with a generated text and no document or claim.
void frmBatchPrint::buildFaxTab()
{
    tabFaxConfiguration = new QWidget;
    tabFaxConfiguration->setObjectName("tabFaxConfiguration");
    SSActiveTabs1->addTab(tabFaxConfiguration, "Fax Configuration");
    auto* v = new QVBoxLayout(tabFaxConfiguration);
    auto* f = new QFormLayout;
    // Takes the member pointer by reference, so one call creates the field, stores it in the
    // member and returns it for the row being added.
    auto edit = [](QLineEdit*& e, const char* name) {
        e = new QLineEdit;
        e->setObjectName(name);
        return e;
    };
    f->addRow("Your Fax Number:", edit(txtFaxNumber, "txtFaxNumber"));
    f->addRow("Your Company:", edit(txtYourCompany, "txtYourCompany"));
    f->addRow("Your Department:", edit(txtYourDepartment, "txtYourDepartment"));
    f->addRow("Your Voice Number:", edit(txtYourVoiceNumber, "txtYourVoiceNumber"));
    v->addLayout(f);
    auto button = [](QPushButton*& b, const char* name, const char* caption) {
        b = new QPushButton(caption);
        b->setObjectName(name);
        return b;
    };
    auto* row = new QHBoxLayout;
    row->addWidget(button(cmdTestFax, "cmdTestFax", "Test Configuration"));
    row->addWidget(button(cmdConfigDlg, "cmdConfigDlg", "Modem Configuration"));
    row->addWidget(button(cmdDialProps, "cmdDialProps", "Dialing Properties"));
    row->addWidget(button(cmdFaxAdvanced, "cmdFaxAdvanced", "Advanced"));
    v->addLayout(row);
    v->addStretch(1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(button(cmdSetFax, "cmdSetFax", "Save Configuration"));
    bottom->addWidget(button(cmdClose[2], "cmdClose_2", "&Close"));
    v->addLayout(bottom);
    // textEdited reports only the user's own typing, not setText, so filling the fields in
    // vLoadFaxSettings does not enable the save button.
    for (QLineEdit* e : {txtFaxNumber, txtYourCompany, txtYourDepartment, txtYourVoiceNumber})
        connect(e, &QLineEdit::textEdited, this, [this] { cmdSetFax->setEnabled(true); });
    connect(cmdSetFax, &QPushButton::clicked, this, [this] {
        vSaveFaxSettings();
        cmdSetFax->setEnabled(false);
    });
    connect(cmdConfigDlg, &QPushButton::clicked, this, [this] { CTAPI().DisplayConfigDialog(this); });
    connect(cmdDialProps, &QPushButton::clicked, this,
            [this] { CTAPI().DisplayDialingPropertiesDialog(this, txtFaxNumber->text()); });
    connect(cmdFaxAdvanced, &QPushButton::clicked, this, &frmBatchPrint::advancedFax);
    connect(cmdTestFax, &QPushButton::clicked, this, &frmBatchPrint::testFax);
    connect(cmdClose[2], &QPushButton::clicked, this, [this] { cmdCloseClick(2); });
}

void frmBatchPrint::vLoadFaxSettings()
{
    if (!gCurrentUser)
        return;
    txtFaxNumber->setText(gCurrentUser->Batch_SenderFaxNumber());
    txtYourCompany->setText(gCurrentUser->Batch_SenderFaxCompany());
    txtYourVoiceNumber->setText(gCurrentUser->Batch_SenderVoiceNumber());
    txtYourDepartment->setText(gCurrentUser->Batch_SenderFaxDepartment());
}

// Writes all four fields to the user object and stores them with one SaveUser at the end. Without
// a current user nothing is kept. testFax calls this too, so a test also saves what is in the
// fields.
void frmBatchPrint::vSaveFaxSettings()
{
    if (!gCurrentUser)
        return;
    gCurrentUser->setBatch_SenderFaxNumber(txtFaxNumber->text());
    gCurrentUser->setBatch_SenderFaxCompany(txtYourCompany->text());
    gCurrentUser->setBatch_SenderVoiceNumber(txtYourVoiceNumber->text());
    gCurrentUser->setBatch_SenderFaxDepartment(txtYourDepartment->text());
    gCurrentUser->SaveUser();
}

void frmBatchPrint::vShowFaxNotice()
{
    if (GetSetting("scrivmain.exe", "BatchProcess", "FaxMsgShown", "False") == "True")
        return;
    ui::MsgBox(
        "If you are connected to a LAN (Local Area Network) or you are connected to the internet using a dial-up "
        "connection,you may not be able to use the fax features. Be sure to disconnect your modem from the internet or "
        "other dialup service before testing the fax configuration.\r\n\r\nIf you try the fax configuration test and "
        "achieve no successful results, you may not have the correct hardware configuration to implement Scrivana's "
        "fax transmission features.\r\n\r\nIt may be necessary for you to re-start your computer in order to reset "
        "the communication ports if conflicting entries are inadvertently entered and tested.\r\n\r\nIf you only have "
        "one modem, and are using it to connect to the internet, you cannot use it simultaneously to send faxes. If "
        "this is the case, you should disconnect from your dial-up connection prior to testing the fax "
        "configuration.");
    // Written after the box returns, so a session that ends while the notice is still open shows
    // it again next time.
    SaveSetting("scrivmain.exe", "BatchProcess", "FaxMsgShown", "True");
}

void frmBatchPrint::advancedFax()
{
    bool cancelled = false;
    const QString a = ui::InputBox("Modem Initialization String:", "Advanced Modem Configuration", "AT", &cancelled);
    // Accepting the proposed "AT" unchanged leaves mModemInit as it was. Other text replaces it
    // and takes effect with the next SendFaxDocument, which copies it to the engine for each fax.
    if (a != "AT")
        mModemInit = cancelled ? QString() : a;
}

// The text goes to the error log, not to the status bar; statusText is the one that shows a
// message in the window.
void frmBatchPrint::vAppendStatusLine(const QString& text)
{
    vErrorLog(text);
}

// Returns "SetupSuccess" or the text that SendFaxDocument passes on as the reason for the failure.
// A failed search leaves mModemSetUp unset, so the next fax searches again, while after a success
// the chosen port and class are reused without a search.
QString frmBatchPrint::SetupFaxModem()
{
    if (mModemSetUp)
        return "SetupSuccess";
    mDeviceIndex = 0;
    statusText("Looking for faxmodem...");
    QString error;
    const QList<fax::Device> devices = mFax->findModems(&error);
    if (devices.isEmpty()) {
        statusText("Unable to locate faxmodem.");
        if (!error.isEmpty())
            vErrorLog("frmBatchPrint.SetupFaxModem: " + error);
        return "Unable to locate faxmodem.";
    }
    if (devices.size() >= 2)
        vErrorLog("frmBatchPrint.SetupFaxModem found " + QString::number(devices.size()) +
                  " modem class devices.  Using first device");
    if (mDeviceIndex > devices.size() - 1)
        mDeviceIndex = 0;
    const fax::Device& d = devices.at(mDeviceIndex);
    // The tests below run from the least to the most preferred class and the last match wins. A
    // device with both class20 and class1 goes from 3 to 1; one with class20 alone stays at 3. A
    // device that reports none of them keeps the class the engine already had.
    int cls = mFax->faxClass;
    if (d.class20)
        cls = 3;
    if (d.class2)
        cls = 2;
    if (d.class1)
        cls = 1;
    mFax->faxClass = cls;
    mFax->port = d.port;
    ++mDeviceIndex;
    mModemSetUp = true;
    mLastStatus = "SetupSuccess";
    return "SetupSuccess";
}

// These five texts are also result codes: SendFaxDocument returns them and ProcessFaxQueue
// compares them by value to choose between giving a claim back, finishing it and leaving it open.
// They must stay different from each other and from "Success", and a new one needs its own branch
// there, or it is handled as a plain failure.
const QString frmBatchPrint::kFaxNotSent = "The fax was not sent: the batch was stopped.";
const QString frmBatchPrint::kFaxDocumentGone = "The fax was not sent: the document is gone.";
const QString frmBatchPrint::kFaxHandedOver = "The fax was left to the fax server, which was sending it.";
const QString frmBatchPrint::kFaxRemovedWaiting = "The fax was removed from the fax server before it was sent.";
const QString frmBatchPrint::kFaxRemovedSending = "The fax was removed from the fax server while it was sending it.";

QString frmBatchPrint::szFaxStatusText()
{
    // State 1 is the engine's ready state. The loop makes at most 13 waits of 5000 each and ends
    // early on a stop, so a result other than "Ready" can also mean that the batch was stopped;
    // the caller has to check that first.
    for (int i = 0; mFax->state() != 1 && i < 13 && !batchStopped(); ++i)
        mFax->wait(5000);
    mLastStatus = mFax->state() == 1 ? "Ready" : "Modem is in use.  Is another application using the modem?";
    return mLastStatus;
}

// Shows the engine's current status without waiting. An error is logged and leaves the bars as
// they are. Status codes from 14 up count as sending, the same limit CancelFax uses to decide
// whether pages may have gone out; lower codes are shown as still connecting.
void frmBatchPrint::vShowFaxProgress()
{
    const fax::StatusRecord s = mFax->status();
    if (s.errorCode != 0) {
        vAppendStatusLine("Error while sending fax: " + QString::number(s.errorCode) + ": " + s.errorText);
        return;
    }
    // The page under way is one more than the pages sent, until all are sent: 1 of 3 sent shows
    // page 2, 3 of 3 stays at page 3.
    const int page = s.pagesSent + (s.pagesSent < s.totalPages ? 1 : 0);
    if (s.statusCode >= 26 && s.statusCode <= 35) {
        // Codes 26 to 35 become 10 to 100 percent of the current page. With code 30, 3 pages and 1
        // sent, q is 50, the document bar runs to 301 and stands at (2 - 1) * 100 + 50 + 1 = 151.
        const int q = (s.statusCode - 25) * 10;
        statusText("Sending Fax....      Sending page " + QString::number(page) + " of " +
                   QString::number(s.totalPages) + ".    Current page is " + QString::number(q) + "% Complete");
        pgbPageProgress->setValue(q);
        pgbPageProgress->show();
        pgbDocumentProgress->setMaximum(std::max(1, s.totalPages * 100 + 1));
        // QProgressBar ignores a value above its maximum, so the value is capped; otherwise the
        // bar would stand still if more pages were counted than the total.
        pgbDocumentProgress->setValue(std::min(pgbDocumentProgress->maximum(), (page - 1) * 100 + q + 1));
        pgbDocumentProgress->show();
    } else if (s.statusCode >= 14) {
        statusText("Sending Fax....      Sending page " + QString::number(page) + " of " +
                   QString::number(s.totalPages) + ".    " + s.statusText);
    } else {
        statusText("Connecting to " + mFaxNumberDialled + "....   " + s.statusText);
    }
    repaint();
}

// Follows the job until event kind 6, a stop, or 50 quiet events. All three return "Success",
// which therefore means only that no error ended the loop. Whether the fax really went out is
// settled by SendFaxDocument from mFaxRemoved, the engine's state and the page count.
QString frmBatchPrint::ProcessFaxEvents()
{
    fax::StatusRecord s = mFax->status();
    int quiet = 0;
    while (true) {
        if (s.eventKind == 6 || quiet >= 50 || batchStopped())
            return "Success";
        mFax->wait(5000);
        s = mFax->status();
        if (s.errorCode != 0) {
            const QString text = "Error while sending fax: " + QString::number(s.errorCode) + ": " + s.errorText;
            vAppendStatusLine(text);
            // Error 21 is logged but does not end the follow-up; the event that came with it is
            // still handled below. Any other error ends it with the text as the result.
            if (s.errorCode != 21)
                return text;
        }
        switch (s.eventKind) {
        case 1:
            // Only event kind 1 sets the count back. Kind 8 raises it and the other kinds leave it
            // alone, so the 50 quiet events need not come one after another.
            quiet = 0;
            vShowFaxProgress();
            break;
        case 2:
        case 4:
        case 6:
            vShowFaxProgress();
            break;
        case 5:
            statusText("Finished sending fax...          " + QString::number(s.pagesSent) + " pages completed");
            break;
        case 8:
            ++quiet;
            vShowFaxProgress();
            break;
        default:
            break;
        }
    }
}

// Keeps only the ASCII digits and stops at the first letter or semicolon after a digit. "Fax:
// (555) 010-0199" gives 5550100199, since the label comes before any digit, and
// "555-0100;555-0111" gives 5550100. Text without digits gives an empty string, which
// SendFaxDocument refuses.
QString frmBatchPrint::szFaxDigits(const QString& number)
{
    // "555-0100 ext 23" dials 5550100: the extension's digits would make
    // another, possibly existing, number. A label before the number ("Fax:")
    // ends nothing.
    QString digits;
    for (QChar c : number) {
        if ((c.isLetter() || c == ';') && !digits.isEmpty())
            break;
        if (c >= '0' && c <= '9')
            digits += c;
    }
    return digits;
}

// Returns "Success" only when all pages were sent; otherwise one of the kFax texts or a reason to
// show. textFile must end in a three-letter extension, because the fax file's name is derived from
// it. An empty documentID, as testFax passes, leaves out the check that the document still exists.
// The caller handles the claim, not this method.
QString frmBatchPrint::SendFaxDocument(const QString& textFile, const QString& name, const QString& number,
                                       const QString& title, const QString& documentID)
{
    // Cleared for each fax: a removal or reason left from the one before would otherwise be
    // reported for this one.
    mFaxRemoved = 0;
    mFaxNotSentBecause.clear();
    statusText("Creating fax document...");
    const QString digits = szFaxDigits(number);
    if (digits.trimmed().isEmpty())
        return "No Phone number";
    const QString setup = SetupFaxModem();
    if (setup != "SetupSuccess")
        return setup;
    const bool ready = szFaxStatusText() == "Ready";
    // Checked before ready is judged, since a stop also cuts the wait short and would otherwise be
    // reported as a modem in use.
    if (batchStopped())
        return kFaxNotSent;
    if (!ready) {
        if (mFax->state() == 1)
            return QString();
        statusText("Device currently in use !");
        return "Another program is using the modem";
    }
    QString dialable = digits;
    // The translated number is what is dialled, shown and kept in mLastNumber, so the repeat check
    // below compares numbers in their dialled form.
    dialable = CTAPI().TranslatePhoneNumber(dialable);
    // A second fax to the same number waits until 30 seconds after the first
    // ended; a cancel or an end of the program during the wait sends nothing.
    const qint64 end = mFax->status().endTime;
    if (dialable == mLastNumber && end > 0) {
        while (true) {
            if (batchStopped())
                return kFaxNotSent;
            const QDateTime n = mClock();
            // endTime is compared as local wall-clock seconds, so the offset from UTC is added to
            // the epoch seconds. At UTC+1 that adds 3600; without it the wait there would last an
            // hour longer. A fax that ended at 10:00:00 lets the next one to the same number go at
            // 10:00:30.
            if (n.toSecsSinceEpoch() + n.offsetFromUtc() - end >= 30)
                break;
            mSleep(100);
        }
    }
    QString faxPath = textFile;
    // Replaces the three letters after the dot, so "12.txt" becomes "12.FMF" in the same folder.
    // testFax repeats this step to remove the file, so both must change together.
    faxPath.chop(3);
    faxPath += "FMF";
    QFile::remove(faxPath);
    mFax->number = dialable;
    mLastNumber = dialable;
    mFaxNumberDialled = dialable;
    mFax->recipientName = name;
    mFax->subject = title;
    mFax->senderCompany = txtYourCompany->text() + ": " + txtYourDepartment->text();
    mFax->senderVoice = txtYourVoiceNumber->text();
    mFax->senderFax = txtFaxNumber->text();
    mFax->headerFormat = "RE: %u|To:%r, %y.  From: %s, %m|Page %c of %p.  %d %t ";
    mFax->userText.clear();
    QString error;
    bool made = mFax->makeFaxFile(textFile, faxPath, &error);
    // The fax file holds the letter's content. If its access cannot be restricted it counts as not
    // made, and the fax fails before anything is dialled.
    if (made && !keepPrivate(faxPath)) {
        made = false;
        error = "Cannot make the fax file private: " + faxPath;
    }
    if (!made) {
        vErrorLog("Error in frmBatchPrint.SendFaxDocument - 1: " + error);
        return error;
    }
    statusText("Sending fax...");
    // M0 turns the modem's speaker off, and it has to follow the AT prefix. "ATX3" becomes
    // "ATM0X3", "X3" also becomes "ATM0X3", and an empty string becomes "ATM0".
    if (gDebugging)
        mFax->modemInit = mModemInit.startsWith("AT") ? "ATM0" + mModemInit.mid(2) : "ATM0" + mModemInit;
    else
        mFax->modemInit = mModemInit;
    pgbPageProgress->setRange(0, 100);
    pgbPageProgress->setValue(1);
    pgbDocumentProgress->setRange(0, 10);
    pgbDocumentProgress->setValue(1);
    repaint();
    statusText("Dialing: " + dialable);
    // The last look before the fax server takes it: after the wait above, a
    // Cancel, an end or a deletion on another workstation may have come.
    if (const QString why = documentID.isEmpty() ? (pump(), batchStopped() ? kStopped : QString())
                                                 : lastLook(documentID);
        !why.isEmpty()) {
        // A stop and a missing document part here because ProcessFaxQueue treats them differently:
        // the first is shown as a cancel, the second as a failed delivery. kFaxDocumentGone only
        // names the case; the reason for the user travels in mFaxNotSentBecause.
        if (why == kStopped)
            return kFaxNotSent;
        mFaxNotSentBecause = why;
        return kFaxDocumentGone;
    }
    if (!mFax->send(&error)) {
        vErrorLog("Error in frmBatchPrint.SendFaxDocument - 2: " + error);
        return error;
    }
    const QString r = ProcessFaxEvents();
    // CancelFax may have run during the follow-up and already aborted the job. This comes before
    // the state and the result are looked at, because a stopped follow-up returns "Success" as
    // well. The value 2 means sending had begun, 1 that it had not.
    if (mFaxRemoved != 0)
        return mFaxRemoved == 2 ? kFaxRemovedSending : kFaxRemovedWaiting;
    if (mFax->state() != 1) {
        // At an end of the program the job the fax server has taken is left
        // to it: removed there, pages it had sent would go again with the
        // whole letter at the next run.
        if (programEnding())
            return kFaxHandedOver;
        // A follow-up that ends before the job is done otherwise cancels it on
        // the server, so no undelivered fax goes out later.
        mFax->abort();
    }
    if (r != "Success")
        return r;
    // Read afresh, as "Success" from the follow-up also covers the quiet limit. A job that ended
    // with 2 of 3 pages sent is reported as incomplete.
    const fax::StatusRecord s = mFax->status();
    if (s.eventKind != 6 || s.pagesSent < s.totalPages)
        return "Not all pages were received";
    return "Success";
}

// Sends the queued faxes one after another and writes each result on its tree item. True means the
// queue was empty or gone through, even if single faxes failed; false means it was refused,
// cancelled at the dial-up question or broken off. Items not sent keep their document unmarked,
// because vMarkDocumentIfDone wants all of its queued items delivered.
bool frmBatchPrint::ProcessFaxQueue()
{
    if (mFaxQueue.isEmpty())
        return true;
    lblPage->show();
    lblDocument->show();
    repaint();
    // testFax sets this value at its end; until then the queue is refused. At the program's end
    // the refusal is silent, so no box holds up the exit.
    if (gGetValue("ProgUtils", "FaxPropertiesSet", "False") == "False") {
        if (!programEnding())
            ui::MsgBox("You must first configure and save your fax options before processing any fax requests.");
        return false;
    }
    auto hideProgress = [this] {
        pgbPageProgress->hide();
        lblPage->hide();
        pgbDocumentProgress->hide();
        lblDocument->hide();
    };
    // A stopped run asks nothing: each item below is said cancelled.
    if (!batchStopped() && vShowDialupStatus(false)) {
        if (mDialledHere) {
            vHangUp();
        } else {
            const int a = ui::MsgBox(
                "If you wish to process the fax entries in the queue, you will need to disconnect from your dial-up "
                "service first.\r\n\r\nIf you click OK, the program will wait for you to disconnect and then will "
                "process the queue. If you click cancel, the faxes will be cancelled.",
                ui::OKCancel | ui::Exclamation, "Must disconnect from dial-up in order to fax.");
            if (a == ui::Cancel) {
                mFaxQueue.clear();
                hideProgress();
                return false;
            }
        }
        // The wait ends when the line is free, on Cancel or at the program's end.
        while (!batchStopped() && vShowDialupStatus(false))
            mSleep(200);
    }
    statusText("Beginning Fax Processing...");
    for (const Entry& e : std::as_const(mFaxQueue)) {
        const QString docID = e.r.DocumentID();
        CLoadedDoc doc;
        // No box: a document deleted meanwhile is noted on its item.
        QString loadReport;
        const bool loaded = !batchStopped() && doc.LoadDocumentFromDB(docID, &loadReport);
        // The medium is padded to five characters, so "Fax" is followed by two spaces.
        // PreProcessDocuments builds the same key, and vCollectCheckedItems reads the medium back
        // from its first five characters.
        QTreeWidgetItem* node = nodeByKey("Fax  :DocumentID=" + docID + ":ReferralID=" + e.r.ID().toString());
        if (!node) {
            vErrorLog("Error in ProcessFaxQueue: 0 no tree node for document " + docID);
            hideProgress();
            return false;
        }
        nodeBegin(node, "Faxing to " + e.r.Name() + "...");
        statusText("Creating fax document...");
        const QString caption = "Fax to " + e.r.Name();
        // The order of these branches matters. A stop is seen before bItemSettled, so a cancelled
        // item takes no claim. When bItemSettled returns false this window holds the claim, and
        // each branch after it must finish it, give it back or leave it open on purpose. A load
        // failure comes later, so that a fax delivered before is still shown as delivered.
        if (batchStopped()) {
            nodeResult(node, "Fax: User cancelled the batch send.", false);
        } else if (bItemSettled(node, caption, e.item, docID, e.r.ID().toString(), "Fax", e.r.Name(), "Fax")) {
            // nothing to send
        } else if (!loaded) {
            // Given back so that a later run can claim the item again; a claim left open would
            // look like an unfinished delivery and bring up the question whether to send again.
            releaseClaim(docID, e.r.ID().toString(), "Fax");
            const QString why = loadReport.isEmpty() ? QString("the document could not be loaded") : loadReport;
            nodeResult(node, caption + ": not sent, " + why, false);
            vAddDeliveryError(docID, e.r.Name(), "Fax", why);
        } else {
            const QString referral = e.r.ID().toString();
            const QString r =
                SendFaxDocument(runFile(docID, ".txt"), e.r.Name(), e.r.FaxNumber(), doc.DocTitle(), docID);
            if (r == kFaxNotSent || r == kFaxRemovedWaiting) {
                // Stopped before the fax server sent anything: nothing went out.
                releaseClaim(docID, referral, "Fax");
                nodeResult(node,
                           "Fax: User cancelled the batch send." +
                               (r == kFaxRemovedWaiting ? " " + kFaxRemovedWaiting : QString()),
                           false);
            } else if (r == kFaxRemovedSending) {
                // Some pages may have reached the recipient: the claim stays
                // unfinished, and the fax goes again only at the user's word.
                nodeResult(node,
                           "Fax: User cancelled the batch send. " + kFaxRemovedSending +
                               " Some pages may have reached " + e.r.Name() + ".",
                           false);
                // Logged directly and not through vAddDeliveryError, so the document does not join
                // mFailed. It stays unmarked all the same, because the item is never counted as
                // delivered.
                vErrorLog("The fax of document " + doc.DocTitle() + " to " + e.r.Name() + " at " + e.r.FaxNumber() +
                          " was removed from the fax server while it was sending it (the batch was cancelled).");
            } else if (r == kFaxDocumentGone) {
                releaseClaim(docID, referral, "Fax");
                nodeResult(node, caption + ": not sent, " + mFaxNotSentBecause, false);
                vAddDeliveryError(docID, e.r.Name(), "Fax", mFaxNotSentBecause);
            } else if (r == kFaxHandedOver) {
                // The program ends: the fax server goes on with the job.
                nodeResult(node, caption + ": handed over to the fax server, which goes on sending it.", true);
                writeLog(docID, doc.PatientID, "fax", e.r.Name(), "handed over to the fax server");
                // Counts the item as delivered, so its document can be marked and a later run does
                // not send the fax again. The separate state makes rowNote say it was handed over
                // on that date.
                recordDelivery(e.item, docID, referral, "Fax", deliverykey::kHandedOver);
            } else if (r != "Success") {
                releaseClaim(docID, referral, "Fax");
                statusText("Unable to send fax");
                nodeResult(node, "Fax to " + e.r.Name() + " failed.  " + r, false);
                vErrorLog("Unable to fax document " + doc.DocTitle() + " to " + e.r.Name() + " at " +
                          e.r.FaxNumber() + ": " + r);
                vAddDeliveryError(docID, e.r.Name(), "Fax", r);
            } else {
                statusText("Sent fax successfully");
                nodeResult(node, "Fax to " + e.r.Name() + " sent.", true);
                writeLog(docID, doc.PatientID, "fax", e.r.Name(), "faxsent");
                // Finishes the claim as delivered and counts the item. If it was the last one
                // open, the document is marked at once, so this comes only after a confirmed
                // "Success".
                recordDelivery(e.item, docID, e.r.ID().toString(), "Fax");
            }
        }
        nodeEnd(node);
        vShowBatchProgress();
        // Lets a Cancel click through between two faxes; the next entry sees it through
        // batchStopped.
        pump();
    }
    statusText(QString());
    hideProgress();
    return true;
}

// Sends a generated text to a number the user types. Each early return leaves the settings unsaved
// and FaxPropertiesSet untouched.
void frmBatchPrint::testFax()
{
    if (vShowDialupStatus(false)) {
        const int a = ui::MsgBox(
            "You are currently connected to a dial-up service. Are you sure you want to test the fax before "
            "disconnecting?\r\n\r\nThis could result in conflicting hardware settings. The recommendation is that you "
            "cancel this test, and try again after you have disconnected your dial-up connection.\r\n\r\nClick Cancel "
            "if you are not sure, or OK to continue.",
            ui::OKCancel | ui::Question | ui::DefaultButton2, "Possible hardware conflict");
        if (a == ui::Cancel)
            return;
    }
    const QString number = ui::InputBox("Please enter a valid fax number to test your configuration.", "Test Fax");
    if (number.isEmpty()) {
        statusText(QString());
        return;
    }
    statusText("Generating test fax file...");
    const QString path = gProgramDir + "/test1.txt";
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ui::MsgBox("There was an error initializing the fax connection. Please make sure that all information you "
                   "have entered is correct before proceeding.");
        statusText("Error: " + f.errorString());
        return;
    }
    for (int i = 1; i <= 51; ++i)
        f.write(("Line " + QString::number(i) + "\r\n").toUtf8());
    f.close();
    // Without a document ID only a stop is checked before sending, as there is no database record
    // to look up.
    const QString r = SendFaxDocument(path, "Test Recipient", number, "Test Fax Document");
    statusText(r != "Success" ? "Unable to send fax : " + r : QString("Fax was successfully sent."));
    QFile::remove(path);
    QString fmf = path;
    fmf.chop(3);
    QFile::remove(fmf + "FMF");
    vSaveFaxSettings();
    // The flag ProcessFaxQueue asks for before it sends anything, set here once the fields have
    // been saved.
    gSetValue("ProgUtils", "FaxPropertiesSet", "True");
}
