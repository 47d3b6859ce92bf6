// The Document Delivery window: the e-mail queue, message composition and
// sending, the LAN and dial-up connection, the e-mail tab and closing.
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "DialupLink.h"
#include "Globals.h"
#include "MimeMessage.h"
#include "SmtpClient.h"
#include "delivery/ContentScrollArea.h"
#include "delivery/frmBatchPrint.h"
#include "document/CLoadedDoc.h"
#include "document/VSViewModule.h"
#include "mainModule_contacts.h"
#include "mainModule_window.h"
#include "modLogs.h"
#include "startup/cUser.h"
#include "startup/passwordKeyring.h"
#include "settings.h"
#include "ui.h"

namespace {
const QColor kSuccess(128, 255, 255);
const QColor kFailure(255, 192, 192);
}  // namespace

// Typing in a text field only enables "Save Configuration", but the connection type, the automatic
// flag and the dial-up entry go into their members at once. A test or a close therefore works with
// them before they are saved.
void frmBatchPrint::buildEmailTab()
{
    tabEmailConfiguration = new QWidget;
    tabEmailConfiguration->setObjectName("tabEmailConfiguration");
    SSActiveTabs1->addTab(tabEmailConfiguration, "Email Configuration");
    auto* v = new QVBoxLayout(tabEmailConfiguration);
    // The two frames are taller than an 800 by 600 screen leaves the page:
    // they scroll down there, the buttons below them staying in view.
    auto* frames = new QWidget;
    frames->setObjectName("fraEmailFrames");
    auto* fv = new QVBoxLayout(frames);
    fv->setContentsMargins(0, 0, 0, 0);
    // The stretch of 1 gives the spare height to the scrolling frames, so the button row added
    // last keeps its own height.
    v->addWidget(new ContentScrollArea(frames, "scrollEmail"), 1);
    Frame3 = new QGroupBox("Configure Email");
    Frame3->setObjectName("Frame3");
    auto* f = new QFormLayout(Frame3);
    // The pointer is taken by reference: the new field lands in the member, and the same call
    // hands it to addRow.
    auto edit = [](QLineEdit*& e, const char* name) {
        e = new QLineEdit;
        e->setObjectName(name);
        return e;
    };
    f->addRow("The name you are sending under:", edit(txtFromName, "txtFromName"));
    f->addRow("Your Reply-to address:", edit(txtFromAddress, "txtFromAddress"));
    f->addRow("Outgoing mail server (SMTP):", edit(txtMailServer, "txtMailServer"));
    f->addRow("Port (0: usual):", edit(txtMailServerPort, "txtMailServerPort"));
    cboMailSecurity = new QComboBox;
    cboMailSecurity->setObjectName("cboMailSecurity");
    // The order matters. smtpSettings() and unsavedEmailSettings() read index 1 as TLS, and the
    // item's text is what gets stored for the user.
    cboMailSecurity->addItems({"STARTTLS", "TLS"});
    f->addRow("Security:", cboMailSecurity);
    f->addRow("SMTP User Name:", edit(txtMailUserName, "txtMailUserName"));
    f->addRow("SMTP Password:", edit(txtMailPassword, "txtMailPassword"));
    txtMailPassword->setEchoMode(QLineEdit::Password);
    cmdTestEmailCfg = new QPushButton("Test Configuration");
    cmdTestEmailCfg->setObjectName("cmdTestEmailCfg");
    lblEmailCfgTest = new QLabel;
    lblEmailCfgTest->setObjectName("lblEmailCfgTest");
    f->addRow(cmdTestEmailCfg, lblEmailCfgTest);
    fv->addWidget(Frame3);

    Frame4 = new QGroupBox("Configure Connection");
    Frame4->setObjectName("Frame4");
    auto* c = new QVBoxLayout(Frame4);
    // Index 0 is dial-up and index 1 is LAN in every method that reads optConnection.
    optConnection[0] = new QRadioButton("Dial-up (Modem)");
    optConnection[1] = new QRadioButton("LAN (Local Area Network)");
    for (int i = 0; i < 2; ++i) {
        optConnection[i]->setObjectName(QString("optConnection_%1").arg(i));
        c->addWidget(optConnection[i]);
        // The handler uses widgets that are created further down, such as cmdSaveEmailCfg and
        // fraDialup, so no radio button may be checked until this method has built them all.
        // Switching between the two buttons fires toggled twice, and the one going off is ignored.
        connect(optConnection[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (!on)
                return;
            // This runs during loading too. Only the steps after the mLoading test are held back
            // then, and GetConnectionPrefs() does those itself.
            cmdSaveEmailCfg->setEnabled(true);
            if (mLoading)
                return;
            if (i == 0) {
                mConnectionType = "Dial-up";
                fillDialupList();
                vEnableDialupControls(true);
            } else {
                mConnectionType = "LAN";
                vEnableDialupControls(false);
            }
        });
    }
    fraDialup = new QGroupBox("Dial-up Properties");
    fraDialup->setObjectName("fraDialup");
    auto* d = new QFormLayout(fraDialup);
    lstDialUp = new QListWidget;
    lstDialUp->setObjectName("lstDialUp");
    d->addRow(lstDialUp);
    lblDUUsr = new QLabel("User Name:");
    lblDUUsr->setObjectName("lblDUUsr");
    lblDUPswd = new QLabel("Password:");
    lblDUPswd->setObjectName("lblDUPswd");
    d->addRow(lblDUUsr, edit(txtDialUpUserName, "txtDialUpUserName"));
    d->addRow(lblDUPswd, edit(txtDialUpPassword, "txtDialUpPassword"));
    txtDialUpPassword->setEchoMode(QLineEdit::Password);
    chkConnect = new QCheckBox("Connect automatically");
    chkConnect->setObjectName("chkConnect");
    d->addRow(chkConnect);
    c->addWidget(fraDialup);
    fv->addWidget(Frame4);
    auto* buttons = new QHBoxLayout;
    cmdSaveEmailCfg = new QPushButton("Save Configuration");
    cmdSaveEmailCfg->setObjectName("cmdSaveEmailCfg");
    cmdClose[1] = new QPushButton("&Close");
    cmdClose[1]->setObjectName("cmdClose_1");
    buttons->addStretch(1);
    buttons->addWidget(cmdSaveEmailCfg);
    buttons->addWidget(cmdClose[1]);
    v->addLayout(buttons);

    // textEdited reports typing but not setText(), so filling the fields from the stored settings
    // does not count as a change. The activated and clicked signals below are used for the same
    // reason.
    for (QLineEdit* e : {txtFromName, txtFromAddress, txtMailServer, txtMailServerPort, txtMailUserName,
                         txtMailPassword, txtDialUpUserName, txtDialUpPassword})
        connect(e, &QLineEdit::textEdited, this, [this] { cmdSaveEmailCfg->setEnabled(true); });
    connect(cboMailSecurity, &QComboBox::activated, this, [this] { cmdSaveEmailCfg->setEnabled(true); });
    connect(chkConnect, &QCheckBox::clicked, this, [this](bool on) {
        mConnectAutomatically = on;
        cmdSaveEmailCfg->setEnabled(true);
    });
    // Choosing an entry replaces the user name with the one stored for it. The password field
    // keeps what was typed.
    connect(lstDialUp, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (item && !item->text().isEmpty()) {
            mEntryName = item->text();
            mDialup->select(mEntryName);
            mDialup->loadDialParams();
            txtDialUpUserName->setText(mDialup->userName());
        }
        cmdSaveEmailCfg->setEnabled(true);
    });
    // The two halves are saved independently: the result of bCheckEmailConfig() is not consulted,
    // so a missing mail server does not hold back the connection settings.
    connect(cmdSaveEmailCfg, &QPushButton::clicked, this, [this] {
        bCheckEmailConfig();
        vSaveConnectionPrefs();
        // Off also after a refused check: the message has said what is missing.
        cmdSaveEmailCfg->setEnabled(false);
    });
    connect(cmdTestEmailCfg, &QPushButton::clicked, this, &frmBatchPrint::testEmail);
    connect(cmdClose[1], &QPushButton::clicked, this, [this] { cmdCloseClick(1); });
}

// Half of the key under which a mail password is filed, the user's name being the other half.
// Storing, clearing and looking up all go through here, so a password stored under one value is
// not found under another.
QString frmBatchPrint::keyringInstallation() const
{
    return gTheDatabase.isEmpty() ? gSharedDir : gTheDatabase;
}

namespace {
// SMTP passwords the keyring could not take, kept in memory until the program
// ends, so that later runs of this session still log on.
QHash<QString, QString>& sessionMailPasswords()
{
    // A static inside the function is created at first use and outlives the window, so a window
    // opened later in the session finds the same passwords.
    static QHash<QString, QString> passwords;
    return passwords;
}
// The line break keeps the two parts apart: without it, "ab" with "c" and "a" with "bc" would give
// the same key.
QString sessionKey(const QString& installation, const QString& user) { return installation + '\n' + user; }
}  // namespace

// The keyring is asked first and the session's own copy second; if neither has a password the
// field stays as it is. Without a current user nothing is touched.
void frmBatchPrint::loadMailPassword()
{
    if (!gCurrentUser)
        return;
    QString pw;
    if (keyring::lookupMailPassword(keyringInstallation(), gCurrentUser->Name(), pw))
        txtMailPassword->setText(pw);
    else if (const auto it = sessionMailPasswords().constFind(sessionKey(keyringInstallation(), gCurrentUser->Name()));
             it != sessionMailPasswords().cend())
        txtMailPassword->setText(it.value());
    // Taken after the field is filled, because unsavedEmailSettings() compares the field with this
    // value to tell whether the password was edited.
    mStoredMailPassword = txtMailPassword->text();
}

// Reads the fields as they stand, saved or not. It touches widgets, so it must be called on the
// GUI thread.
mail::SmtpSettings frmBatchPrint::smtpSettings() const
{
    mail::SmtpSettings s;
    s.server = txtMailServer->text().trimmed();
    // toInt() gives 0 for an empty field and for text that is not a whole number, such as "25a". 0
    // is the value the label describes as the usual port.
    s.port = txtMailServerPort->text().trimmed().toInt();
    // Whatever is not index 1, a box with no selection included, means STARTTLS.
    s.security = cboMailSecurity->currentIndex() == 1 ? mail::Security::Tls : mail::Security::StartTls;
    s.user = txtMailUserName->text().trimmed();
    s.password = txtMailPassword->text();
    return s;
}

// One message on a worker thread while the window keeps handling events.
QString frmBatchPrint::sendMail(const QByteArray& message, const QString& to, int* code, bool* afterConnect)
{
    // Settings and sender are copied before the thread starts: the worker may not touch widgets,
    // and the user could edit the fields while events are handled.
    const mail::SmtpSettings settings = smtpSettings();
    const QString from = txtFromAddress->text().trimmed();
    mail::SendResult result;
    mail::SmtpClient client;
    // The signal is raised while send() runs on the worker; the queued connection brings the text
    // over to the GUI thread, where the status bar may be changed.
    connect(&client, &mail::SmtpClient::progress, this, [this](const QString& t) { statusText(t); },
            Qt::QueuedConnection);
    // The lambda holds references to local variables, result and client among them, so this method
    // must not return before the thread has ended.
    QThread* worker = QThread::create([&] { result = client.send(settings, from, {to}, message); });
    // Its end wakes the wait below at once.
    connect(worker, &QThread::finished, this, [] {}, Qt::QueuedConnection);
    worker->start();
    // A message under way is finished, also after a cancel or an end of the
    // program: its outcome is what the run records.
    keepEventsUntil([worker] { return worker->isFinished(); });
    // Joins the thread before it is deleted, since destroying a running QThread aborts the
    // program. The result is read only after this point.
    worker->wait();
    delete worker;
    // Shows progress text that is still queued, so that it does not arrive later and overwrite
    // what the caller puts in the status bar.
    QCoreApplication::processEvents();
    if (code)
        *code = result.code;
    if (afterConnect)
        *afterConnect = result.afterConnect;
    // Callers decide on the code and use the text for display. Either pointer may be null when the
    // caller has no use for the value.
    return result.ok() ? QString("Success") : result.description;
}

namespace {
// The parts shared by the queue's messages and the configuration test. The caller adds the body or
// the attachments, and passes the time in so that it comes from the window's mClock.
mail::MimeMessage baseMessage(const QString& fromName, const QString& fromAddress, const QString& to,
                              const QString& subject, const QDateTime& now)
{
    mail::MimeMessage m;
    m.date = now;
    m.to = to;
    m.from = fromName + " <" + fromAddress + ">";
    m.replyTo = fromAddress;
    // The subject goes as written; an empty one reads "Document".
    m.subject = subject.isEmpty() ? QString("Document") : subject;
    return m;
}
}  // namespace

// Returns exactly "Success" or a text for the user. ProcessEmailQueue() compares with that word
// and shows anything else as the reason for the failure.
QString frmBatchPrint::SendEmailMessage(const QString& body, const QString& address, const QString& subject)
{
    if (!bIsValidEmail(txtFromAddress->text().trimmed()))
        return "Please check your email configuration";
    if (!bIsValidEmail(address))
        return "Invalid email address";
    mail::MimeMessage m = baseMessage(txtFromName->text(), txtFromAddress->text().trimmed(), address, subject, mClock());
    m.body = body;
    // Built once, so a second attempt sends the identical message with the same date.
    const QByteArray bytes = m.toBytes();
    int code = 0;
    QString r = sendMail(bytes, address, &code, nullptr);
    if (code == mail::TemporaryRefusal)
        r = sendMail(bytes, address, &code, nullptr);  // a temporary refusal: send once more
    // The code is that of the last attempt, so a message refused at first and then accepted counts
    // as sent.
    if (code == mail::Ok)
        return "Success";
    // An unreachable server returns here without DeliveryError; the signal is kept for the other
    // failures.
    if (code == mail::NotReachable)
        return "Unable to contact mail server.";
    emit DeliveryError("Error in frmBatchPrint.SendEmailMessage: " + QString::number(code) + " " + r, QString());
    return r;
}

// Sends one file as an attachment with a short covering text and makes a single attempt. The
// return value follows the same "Success" rule as SendEmailMessage().
QString frmBatchPrint::SendEmailFile(const QString& path, const QString& attachmentName, const QString& address,
                                     const QString& subject, const QString& body)
{
    if (!bIsValidEmail(txtFromAddress->text().trimmed()))
        return "Please check your email configuration";
    if (!bIsValidEmail(address))
        return "Invalid email address";
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        vErrorLog("frmBatchPrint.SendEmailFileSingleAttachment:1:" + f.errorString() + ": " + path);
        return "Unable to connect to mail server";
    }
    mail::MimeMessage m = baseMessage(txtFromName->text(), txtFromAddress->text().trimmed(), address, subject, mClock());
    // The upper bound is exclusive, so the number runs from 0 to 99999999999, at most 11 digits.
    // Drawing 42 gives the boundary "42_boundary"; the random part makes it unlikely that a line
    // of the content looks like a separator.
    const quint64 n = QRandomGenerator::global()->bounded(quint64(100000000000ULL));
    m.boundary = QByteArray::number(n) + "_boundary";
    mail::MimePart a;
    a.type = "application/x-uuencode";
    a.parameters = "name=\"" + attachmentName.toUtf8() + "\"";
    a.encoding = "x-uuencode";
    a.disposition = "attachment; filename=\"" + attachmentName.toUtf8() + "\"";
    a.content = f.readAll();
    a.fileName = attachmentName;
    mail::MimePart t;
    t.type = "text/plain";
    t.parameters = "charset=us-ascii";
    t.encoding = "7bit";
    t.content = (body.isEmpty() ? QString("Document Attached") : body).toUtf8();
    // The attachment comes first and the covering text second, and the parts keep this order in
    // the list.
    m.parts << a << t;
    int code = 0;
    bool after = false;
    const QString r = sendMail(m.toBytes(), address, &code, &after);
    if (code == mail::Ok)
        return "Success";
    // Failures before a connection was made get a fixed text, and a host that was not found points
    // the user to the configuration. Failures after it go out through DeliveryError, together with
    // the path of the file.
    if (!after) {
        if (code == mail::HostNotFound)
            return "Please check your email configuration";
        vErrorLog("frmBatchPrint.SendEmailFileSingleAttachment:" + QString::number(code) + ":" + r);
        return "Unable to connect to mail server";
    }
    emit DeliveryError("Error in kzvprint.frmBatchPrint.SendEmailFile: " + QString::number(code) + " " + r, path);
    return r;
}

short frmBatchPrint::lGetEmailAttachmentOption() const
{
    // The index is the format as ProcessEmailQueue() reads it: 0 is plain text, 1 HTML and 2 a
    // Word document. With no button checked the answer is 0.
    for (short i = 0; i < 3; ++i)
        if (optEmailAttachment[i]->isChecked())
            return i;
    return 0;
}

// Works through the queue in order and puts each outcome on the entry's tree item. An entry that
// gets past bItemSettled() ends in either releaseClaim() or recordDelivery(), and a new branch
// must keep to that. The return value is true even when entries failed.
bool frmBatchPrint::ProcessEmailQueue()
{
    // The loop holds a reference into mEmailQueue while pump() and sendMail() handle events, so
    // nothing may change the queue until it ends.
    for (const Entry& e : std::as_const(mEmailQueue)) {
        const QString docID = e.r.DocumentID();
        CLoadedDoc doc;
        // No box: a document deleted meanwhile is noted on its item.
        QString loadReport;
        // After a stop the remaining documents are no longer loaded, but the loop goes on so that
        // their items are marked as cancelled.
        const bool loaded = !batchStopped() && doc.LoadDocumentFromDB(docID, &loadReport);
        // The key must match the one the item was given in the tree, for example
        // "Email:DocumentID=12:ReferralID=7". An entry without an item is logged and skipped, yet
        // still counts in the progress.
        QTreeWidgetItem* node = nodeByKey("Email:DocumentID=" + docID + ":ReferralID=" + e.r.ID().toString());
        if (!node) {
            vErrorLog("Error in frmBatchPrint.ProcessEmailQueue: 0 no tree node for document " + docID);
            vShowBatchProgress();
            continue;
        }
        tvBatch->setCurrentItem(node);
        const QString caption = "Email to " + e.r.Name();
        // Tested ahead of bItemSettled(), so this branch has no releaseClaim() to make, unlike the
        // failures further down.
        if (batchStopped()) {
            nodeResult(node, "Email: user cancelled the batch send", false);
        } else if (bItemSettled(node, caption, e.item, docID, e.r.ID().toString(), "Email", e.r.Name(), "Email")) {
            // nothing to send
        } else if (!loaded) {
            releaseClaim(docID, e.r.ID().toString(), "Email");
            const QString why = loadReport.isEmpty() ? QString("the document could not be loaded") : loadReport;
            nodeResult(node, caption + ": not sent, " + why, false);
            vAddDeliveryError(docID, e.r.Name(), "Email", why);
        } else {
            nodeBegin(node, "Sending email to " + e.r.Name() + "...");
            pump();
            const QString subject = "Medical Report on " + doc.patientName;
            const QString attachBody = "Attached please find a medical report on " + doc.patientName +
                                       ".  If you have any questions, please call us or contact us by email.";
            // The stem names both the prepared file and the attachment. A document with no file
            // name and the ID 57 is looked for as "57" with the ending of the chosen format.
            const QString stem = doc.FileName().isEmpty() ? docID : doc.FileName();
            QString result, kind;
            // The last look, just before the message goes (after its attachment was made).
            QString why;
            // Leaves the reason in why and returns true when there is none. If it refuses, result
            // stays empty, which is why the code after the three formats tests why before result.
            const auto mayGo = [&] { return (why = lastLook(docID)).isEmpty(); };
            short option = lGetEmailAttachmentOption();
            if (option == 0) {
                QString body;
                QFile f(runFile(stem, ".txt"));
                if (f.open(QIODevice::ReadOnly)) {
                    QTextStream in(&f);
                    // readLine() drops the line ending, so each line gets the CR LF that mail
                    // uses, whichever ending the file had.
                    while (!in.atEnd())
                        body += in.readLine() + "\r\n";
                    if (mayGo())
                        result = SendEmailMessage(body, e.r.Email(), subject);
                } else {
                    result = "The prepared text of the document is missing.";
                }
                kind = "text";
            } else if (option == 2) {
                const QString doc2 = runFile(stem, ".doc");
                // The checks run from left to right and stop at the first failure. In that case
                // mayGo() is not asked, why stays empty and the failure is reported through
                // result.
                if (!SaveAsWordDoc(doc2, &doc, runFile(stem, ".html")) || !QFile::exists(doc2) || !keepPrivate(doc2))
                    result = "unable to create Word document!";
                else if (mayGo())
                    result = SendEmailFile(doc2, stem + ".doc", e.r.Email(), subject, attachBody);
                kind = "Word Doc";
            } else {
                if (mayGo())
                    result = SendEmailFile(runFile(stem, ".html"), stem + ".html", e.r.Email(), subject, attachBody);
                kind = "HTML";
            }
            if (!why.isEmpty()) {
                releaseClaim(docID, e.r.ID().toString(), "Email");
                // A stop at the last look is shown as a cancel and adds no delivery error; other
                // reasons are listed as errors.
                if (why == kStopped) {
                    nodeResult(node, "Email: user cancelled the batch send", false);
                } else {
                    nodeResult(node, caption + ": not sent, " + why, false);
                    vAddDeliveryError(docID, e.r.Name(), "Email", why);
                }
            } else if (result != "Success") {
                releaseClaim(docID, e.r.ID().toString(), "Email");
                nodeResult(node, "Email to " + e.r.Name() + " failed.  " + result, false);
                vAddDeliveryError(docID, e.r.Name(), "Email", result);
            } else {
                // The log and the delivery record are written only once the server has taken the
                // message.
                nodeResult(node, "Email to " + e.r.Name() + " sent.", true);
                writeLog(docID, doc.PatientID, "email", e.r.Name(), kind);
                recordDelivery(e.item, docID, e.r.ID().toString(), "Email");
            }
        }
        // Reached by the cancelled and settled entries as well, for which nodeBegin() was not
        // called here.
        nodeEnd(node);
        vShowBatchProgress();
        pump();
    }
    return true;
}

// ---- connection ----

QString frmBatchPrint::szGetPhonebookPath() const
{
    return platform::settings::machineSettingsFile() + " [Dialup]";
}

// Asks the entries one by one, selecting each in turn, and stops at the first that is connected,
// leaving it selected. With A, B and C and only B up, B stays selected and C is not asked. If none
// is up the earlier selection is restored, provided there was one.
bool frmBatchPrint::vShowDialupStatus(bool show)
{
    bool up = false;
    const QString keep = mDialup->current();
    for (int i = 0; i < mDialup->count() && !up; ++i) {
        mDialup->select(mDialup->name(i));
        up = mDialup->connected();
    }
    if (!up && !keep.isEmpty())
        mDialup->select(keep);
    if (show)
        statusText(up ? "Connected" : "Disconnected");
    return up;
}

// A line that is already up is used as it is. mDialledHere is not set in that case, so closing the
// window does not hang up a connection that was not dialled here.
bool frmBatchPrint::bDialup()
{
    if (vShowDialupStatus(false))
        return true;
    if (mDialup->count() == 0) {
        ui::MsgBox("No RAS connections exist.  Please configure your connection properties in the \"Dialup\" "
                   "settings before dialing in KZV.");
        return false;
    }
    // The entry chosen on the e-mail tab is dialled (the first when none was chosen).
    if (mEntryName.isEmpty() || !mDialup->select(mEntryName))
        mDialup->select(mDialup->name(0));
    // Loads the entry's own parameters first; the user name and password from the tab are then set
    // over them. The other way round the loaded values could replace what was typed.
    mDialup->loadDialParams();
    if (!txtDialUpUserName->text().isEmpty())
        mDialup->setUserName(txtDialUpUserName->text());
    mDialup->setPassword(txtDialUpPassword->text());
    // Set before dial(), so that a state change reported during the call already finds the wait
    // under way in dialupState().
    mDialling = true;
    Timer1->start();
    bool result = false;
    if (!mDialup->dial())
        mDialling = false;
    // The wait ends when dialupState() clears mDialling after a failure, when pause() reports a
    // stop, or when the line is up.
    while (mDialling) {
        // A cancel or an end of the program stops the wait for the line.
        if (!pause(50)) {
            mDialling = false;
            break;
        }
        // Needs both the reported event and a connected entry in the link, so the event alone does
        // not count as success.
        if (mConnectedByEvent && vShowDialupStatus(false)) {
            mDialling = false;
            mDialledHere = true;
            result = true;
        }
    }
    Timer1->stop();
    return result;
}

// Takes the state changes of the link and feeds the wait in bDialup() through mConnectedByEvent
// and mDialling. A disconnect reported while the link is still dialling does not end that wait.
// States not named here clear the status text.
void frmBatchPrint::dialupState(int state, const QString& error)
{
    if (state == dialup::DialupLink::Connected) {
        mConnectedByEvent = true;
        statusText("Connected.");
    } else if (state == dialup::DialupLink::Disconnected) {
        mConnectedByEvent = false;
        statusText("Disconnected: " + error);
        // A connect command that failed ends the wait at once.
        if (mDialling && !mDialup->dialling())
            mDialling = false;
    } else if (state == dialup::DialupLink::Dialling) {
        statusText("Connecting to dial-up network... ");
    } else {
        statusText(QString());
    }
}

void frmBatchPrint::vHangUp()
{
    mDialup->hangUp();
    mDialledHere = false;
}

// The link reloads its entries before they are counted, so the list shows the current ones.
void frmBatchPrint::fillDialupList()
{
    lstDialUp->clear();
    mDialup->reload();
    for (int i = 0; i < mDialup->count(); ++i)
        lstDialUp->addItem(mDialup->name(i));
    // Setting the row by code raises no itemClicked, so mEntryName is not changed by it.
    // GetConnectionPrefs() takes over the row itself.
    if (lstDialUp->count() > 0)
        lstDialUp->setCurrentRow(0);
}

void frmBatchPrint::vEnableDialupControls(bool enable)
{
    for (QWidget* w : std::initializer_list<QWidget*>{lstDialUp, txtDialUpUserName, txtDialUpPassword, lblDUUsr,
                                                      lblDUPswd, fraDialup, chkConnect})
        w->setEnabled(enable);
}

// Puts the user's stored connection on the tab. A stored type other than "Dial-up" or "LAN" leaves
// the tab as it is.
void frmBatchPrint::GetConnectionPrefs()
{
    if (!gCurrentUser)
        return;
    const QString type = gCurrentUser->Batch_InternetConnectionType();
    const int idx = type == "Dial-up" ? 0 : type == "LAN" ? 1 : -1;
    if (idx < 0)
        return;
    // Checking the button can run its toggled handler, which stops early while mLoading is set.
    // The type, the list and the enabling are therefore done again below.
    optConnection[idx]->setChecked(true);
    mConnectionType = type;
    if (idx == 0) {
        fillDialupList();
        vEnableDialupControls(true);
    } else {
        vEnableDialupControls(false);
    }
    pump();
    if (idx == 1)
        return;
    chkConnect->setChecked(gCurrentUser->Batch_InternetConnectAutomatically());
    // setChecked() does not raise clicked, so the member has to be copied by hand.
    mConnectAutomatically = chkConnect->isChecked();
    const QString name = gCurrentUser->Batch_InternetConnectionName();
    if (!name.isEmpty()) {
        // A stored entry is taken only if it is still in the list. Otherwise the first row, set by
        // fillDialupList(), fills an empty mEntryName.
        const auto found = lstDialUp->findItems(name, Qt::MatchExactly);
        if (!found.isEmpty()) {
            lstDialUp->setCurrentItem(found.first());
            mEntryName = name;
        }
    }
    if (mEntryName.isEmpty() && lstDialUp->currentItem())
        mEntryName = lstDialUp->currentItem()->text();
    txtDialUpUserName->setText(gCurrentUser->Batch_InternetConnectionLogonName());
    txtDialUpPassword->setText(gCurrentUser->Batch_InternetConnectionLogonPassword());
    vEnableDialupControls(true);
}

// Checks the three required fields before it stores anything, so a refusal leaves the user's
// settings as they were. Port, user name and password may be empty.
bool frmBatchPrint::bCheckEmailConfig()
{
    if (txtFromName->text().isEmpty()) {
        ui::MsgBox("Please enter a value for your Name before saving the configuration.");
        txtFromName->setFocus();
        return false;
    }
    if (txtFromAddress->text().isEmpty()) {
        ui::MsgBox("Please enter a value for your Reply-to address before saving the configuration.");
        txtFromAddress->setFocus();
        return false;
    }
    if (txtMailServer->text().isEmpty()) {
        ui::MsgBox("Please enter the name of your mail server before saving the configuration.");
        txtMailServer->setFocus();
        return false;
    }
    if (!gCurrentUser)
        return false;
    gCurrentUser->setBatch_EmailFromName(txtFromName->text());
    gCurrentUser->setBatch_EmailFromAddress(txtFromAddress->text());
    gCurrentUser->setBatch_EmailMailServer(txtMailServer->text());
    // Goes through a number to give a clean value: " 587 " is stored as "587", an empty field as
    // "0".
    gCurrentUser->setBatch_EmailServerPort(QString::number(txtMailServerPort->text().trimmed().toInt()));
    gCurrentUser->setBatch_EmailSecurity(cboMailSecurity->currentText());
    gCurrentUser->setBatch_EmailLogonName(txtMailUserName->text().trimmed());
    gCurrentUser->SaveUser();
    // The SMTP password is kept in the desktop keyring only; without one that
    // answers it lasts for this session, and the user is told so.
    mStoredMailPassword = txtMailPassword->text();
    const QString key = sessionKey(keyringInstallation(), gCurrentUser->Name());
    // An empty field means the password is to be forgotten, so it is removed from both the keyring
    // and the session's copy.
    if (txtMailPassword->text().isEmpty()) {
        keyring::clearMailPassword(keyringInstallation(), gCurrentUser->Name());
        sessionMailPasswords().remove(key);
    } else if (keyring::storeMailPassword(keyringInstallation(), gCurrentUser->Name(), txtMailPassword->text())) {
        // The session's copy is dropped once the keyring has the password; an outdated one could
        // otherwise come back when the keyring fails to answer.
        sessionMailPasswords().remove(key);
    } else {
        // This still counts as saved: mStoredMailPassword already holds the new value, so closing
        // the window does not list the password as unsaved.
        sessionMailPasswords().insert(key, txtMailPassword->text());
        ui::MsgBox("The password for the mail server could not be saved: no desktop keyring is answering.\r\n\r\n"
                   "It is kept until Scrivana is closed. After the next start, enter it again on this tab before "
                   "sending e-mail.",
                   ui::OKOnly | ui::Exclamation, "Mail Server Password");
    }
    return true;
}

// For dial-up, nothing is stored until the user name is there and a missing password has been
// accepted. Both early returns come before the first setter.
void frmBatchPrint::vSaveConnectionPrefs()
{
    if (!gCurrentUser)
        return;
    if (optConnection[0]->isChecked()) {
        if (txtDialUpUserName->text().isEmpty()) {
            ui::MsgBox("You must first enter a User Name to log on to your ISP before setting preferences.");
            txtDialUpUserName->setFocus();
            return;
        }
        if (txtDialUpPassword->text().isEmpty()) {
            const int a = ui::MsgBox(
                "You have not entered a password to log on to your ISP..\r\n\r\nMost ISPs require a password in "
                "order to log on, you may not be able to log on without your password.\r\n\r\nContinue without "
                "password?",
                ui::OKCancel | ui::Exclamation, "No ISP Password");
            if (a == ui::Cancel)
                return;
        }
        gCurrentUser->setBatch_InternetConnectionType("Dial-up");
        gCurrentUser->setBatch_InternetConnectionName(lstDialUp->currentItem() ? lstDialUp->currentItem()->text()
                                                                               : QString());
        gCurrentUser->setBatch_InternetConnectionLogonName(txtDialUpUserName->text());
        gCurrentUser->setBatch_InternetConnectionLogonPassword(txtDialUpPassword->text());
        gCurrentUser->setBatch_InternetConnectAutomatically(chkConnect->isChecked());
        gCurrentUser->SaveUser();
    } else if (optConnection[1]->isChecked()) {
        // Only the type changes; the dial-up values stored earlier stay for a later switch back.
        gCurrentUser->setBatch_InternetConnectionType("LAN");
        gCurrentUser->SaveUser();
    }
    cmdSaveEmailCfg->setEnabled(false);
}

// Sends a message to the user's own address with the values on the tab, saved or not, after making
// sure that a dial-up line is there if that type is chosen.
void frmBatchPrint::testEmail()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (mConnectionType == "Dial-up" && !vShowDialupStatus(false)) {
        if (mConnectAutomatically) {
            if (!bDialup()) {
                // Override cursors stack, so each way out restores the one set above, and does so
                // before its box appears.
                QApplication::restoreOverrideCursor();
                ui::MsgBox("Unable to connect. Cancelling test.");
                return;
            }
        } else {
            QApplication::restoreOverrideCursor();
            ui::MsgBox("Please connect to the network before execuiting the test.");
            return;
        }
    }
    const QString address = txtFromAddress->text().trimmed();
    QString r;
    // The starting value sends an invalid address to the last branch below, since no message is
    // sent that could set the code.
    int code = mail::OtherFailure;
    if (!bIsValidEmail(address)) {
        r = "Please check your email configuration";
    } else {
        // The header shows name and address together, while the server is given the bare address.
        const QString who = txtFromName->text() + " <" + address + ">";
        mail::MimeMessage m = baseMessage(txtFromName->text(), address, who, "Scrivana Email Configuration Test", mClock());
        m.body = "Test message from Scrivana Email Configuration.";
        r = sendMail(m.toBytes(), address, &code, nullptr);
    }
    QApplication::restoreOverrideCursor();
    if (code == mail::Ok) {
        ui::MsgBox("Test executed normally.\r\n\r\nTest message was delivered successfully to " + txtMailServer->text() +
                   ".\r\n\r\nDownload test message from email account " + address + " to receive test message.");
    } else if (code == mail::NotReachable) {
        ui::MsgBox("Email configuration error.\r\n\r\nTimed out attempting to send mail.  Please check your network "
                   "configuration, and make sure you are connected to the network.");
    } else {
        vErrorLog("Email configuration test failed: " + r);
        ui::MsgBox("Email configuration error.\r\n\r\nPlease make sure that you have entered a valid server name and "
                   "address,\r\nand that you are connected to the network.");
    }
    lblEmailCfgTest->clear();
    statusText(QString());
}

// Returns the captions of the settings that differ from the stored ones, for the question in
// confirmClose(). Without a current user the list is empty.
QStringList frmBatchPrint::unsavedEmailSettings() const
{
    QStringList unsaved;
    if (!gCurrentUser)
        return unsaved;
    const cUser& u = *gCurrentUser;
    auto differs = [&](bool changed, const QString& caption) {
        if (changed)
            unsaved << caption;
    };
    differs(txtFromName->text() != u.Batch_EmailFromName(), "The name you are sending under");
    differs(txtFromAddress->text() != u.Batch_EmailFromAddress(), "Your Reply-to address");
    differs(txtMailServer->text() != u.Batch_EmailMailServer(), "Outgoing mail server (SMTP)");
    // Compared as numbers, so an empty field equals a stored "0" and "0587" equals "587".
    differs(txtMailServerPort->text().trimmed().toInt() != u.Batch_EmailServerPort().trimmed().toInt(), "Port");
    // A stored value other than "TLS" counts as STARTTLS, so a user with nothing stored yet is not
    // told of a change.
    differs((cboMailSecurity->currentIndex() == 1) != (u.Batch_EmailSecurity() == "TLS"), "Security");
    differs(txtMailUserName->text().trimmed() != u.Batch_EmailLogonName(), "SMTP User Name");
    differs(txtMailPassword->text() != mStoredMailPassword, "SMTP Password");
    // With neither button checked the stored type stands in, so that a choice not made is not
    // reported as a change.
    const QString type = optConnection[0]->isChecked()   ? QString("Dial-up")
                         : optConnection[1]->isChecked() ? QString("LAN")
                                                         : u.Batch_InternetConnectionType();
    differs(type != u.Batch_InternetConnectionType(), "Configure Connection");
    // The details are compared only if both the tab and the stored settings say dial-up. After a
    // change of type the caption "Configure Connection" already covers it.
    if (type == "Dial-up" && u.Batch_InternetConnectionType() == "Dial-up") {
        differs(txtDialUpUserName->text() != u.Batch_InternetConnectionLogonName(), "Dial-up User Name");
        differs(txtDialUpPassword->text() != u.Batch_InternetConnectionLogonPassword(), "Dial-up Password");
        differs(chkConnect->isChecked() != u.Batch_InternetConnectAutomatically(), "Connect automatically");
    }
    return unsaved;
}

// Returns false when the window is to stay open. An answer of No to the first question skips the
// second, while after Yes the comparison finds whatever the save refused.
bool frmBatchPrint::confirmClose()
{
    bool discarded = false;
    if (cmdSaveEmailCfg->isEnabled()) {
        const int a = ui::MsgBox("Do you wish to save your email connection settings before exiting?",
                                 ui::YesNoCancel | ui::Question);
        if (a == ui::Cancel)
            return false;
        if (a == ui::Yes) {
            bCheckEmailConfig();
            vSaveConnectionPrefs();
        }
        discarded = a == ui::No;
    }
    // A refused check turns "Save Configuration" off with the settings still
    // unsaved: they are not dropped without the user's word.
    if (const QStringList unsaved = discarded ? QStringList() : unsavedEmailSettings(); !unsaved.isEmpty()) {
        // No, as Esc and Enter answer, goes back to them.
        const int a = ui::MsgBox("These email settings have not been saved:\n\n" + unsaved.join("\n") +
                                     "\n\nDo you want to close the window without them? (No goes back to them.)",
                                 ui::YesNo | ui::Question | ui::DefaultButton2, "Unsaved Email Settings");
        if (a != ui::Yes) {
            SSActiveTabs1->setCurrentWidget(tabEmailConfiguration);
            return false;
        }
    }
    // The line is hung up only if it was dialled from this window in automatic mode and is still
    // up. The check of the link stands last, as it selects entries and is needed only when the
    // flags agree.
    if (mConnectionType == "Dial-up" && mConnectAutomatically && mConnectedByEvent && mDialledHere &&
        vShowDialupStatus(false)) {
        statusText("Disconnecting...");
        vHangUp();
    }
    return true;
}

void frmBatchPrint::closeEvent(QCloseEvent* event)
{
    // During a run the close box acts as Cancel.
    if (mRunning) {
        event->ignore();
        // Acts only while the button still reads "Cancel"; with another text a further click on
        // the close box is just ignored.
        if (cmdClose[0]->text() == "Cancel")
            cmdCloseClick(0);
        return;
    }
    if (!confirmClose()) {
        event->ignore();
        return;
    }
    bool unloaded = true;
    emit onUnload(unloaded);
    // From here on the close is certain: both refusals above return before the count, the fax or
    // the stored placement is touched.
    gBatchFormCount = 0;
    CancelFax();
    gSaveWindowPlacement(this, "frmBatchPrint");
    event->accept();
}
