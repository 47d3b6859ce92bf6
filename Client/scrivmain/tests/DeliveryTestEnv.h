#pragma once
// A logged-on test installation for the delivery window: patients, contacts
// with media, documents with contacts and print information, a main window
// that records prints, and fake fax-server and dial-up commands.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QThread>
#include <QTreeWidget>

#include "DocumentTestEnv.h"
#include "SQLData.h"
#include "SmtpTestServer.h"
#include "modPrinter.h"
#include "delivery/DeliveryCompanion.h"
#include "delivery/frmBatchPrint.h"
#include "editor/frmEditor.h"
#include "settings.h"

namespace deltest {

struct DeliveryEnv : dtest::DocEnv {
    explicit DeliveryEnv(int kind) : dtest::DocEnv(kind)
    {
        if (!ok())
            return;
        gBatchFormCount = 0;
        QDir().mkpath(fakes());
    }
    ~DeliveryEnv()
    {
        delete gMainWindow.data();
        gBatchFormCount = 0;
    }
    QString fakes() const { return inst->root() + "/fakes"; }

    void addContact(long number, const QString& first, const QString& last, long mediapref,
                    const QString& email = "contact@clinic.test", const QString& fax = "(555) 010-0199")
    {
        ASSERT_TRUE(cn()->execute("INSERT INTO Referrals (number,firstName,lastName,email,fax,ContactTypeID,mediapref) "
                                  "VALUES (?,?,?,?,?,?,?)",
                                  {qlonglong(number), first, last, email, fax, 1, qlonglong(mediapref)}))
            << cn()->lastError().toStdString();
    }
    // A saved document of the patient with these contacts; its key.
    QString addDocument(const QString& patientID, const QString& title, const QList<long>& contacts,
                        const QString& date = "3/4/2025", bool finalized = true, bool printed = false)
    {
        CLoadedDoc d;
        d.NewDocument = true;
        d.PatientID = patientID;
        d.DocType = 1;
        d.PrintCfg = 1;
        d.DateAdded = date;
        d.CreateNewDocID("7");
        d.setDocTitle(title);
        d.setExamDate(date);
        d.AddDocContact(true, 0);
        for (long c : contacts)
            d.AddDocContact(false, c);
        d.setDocText(documentText(patientID, title));
        if (!d.SaveDocumentToDB())
            return QString();
        cn()->execute("UPDATE printinfo SET finalized=?, docprinted=? WHERE referenceID=?",
                      {finalized ? -1 : 0, printed ? -1 : 0, d.FileName()});
        return d.FileName();
    }
    // A well-formed document text (a heading with its key, then the body) and
    // the sentence of its body that every delivered copy must carry.
    static QString bodySentence(const QString& patientID, const QString& title)
    {
        return "The patient " + patientID + " was seen today for the " + title + " and is doing well.";
    }
    static QString documentText(const QString& patientID, const QString& title)
    {
        return QString(QChar(0x00A7)) + " Report:   " + QChar(0x00B4) + "RE" + QChar(0x00B4) + ".\r\n" +
               bodySentence(patientID, title) + "\r\nFollow-up in two weeks.\r\n";
    }
    bool printed(const QString& key) const
    {
        return cn()->scalar("SELECT docprinted FROM printinfo WHERE referenceID=?", {key}).toInt() != 0;
    }
    // The record of each recipient's delivery, emptied: a later run delivers
    // anew, as to documents nobody has sent yet.
    void forgetDeliveries() const { EXPECT_TRUE(cn()->execute("DELETE FROM DocumentDeliveries")); }
    // The recorded deliveries of the document, "medium|contact" each.
    QStringList deliveries(const QString& key) const
    {
        QStringList out;
        SQLData q;
        q.SQL(cn(), "SELECT Media, ReferralID FROM DocumentDeliveries WHERE ReferenceID=? ORDER BY ID", 0, 0, {key});
        for (; q.State() == 1 && !q.Eof(); q.NextRow())
            out << q.Data("Media").toString() + "|" + q.Data("ReferralID").toString();
        return out;
    }
    void withMainWindow()
    {
        gMainWindow = new frmEditor();
        gMainWindow->Form_Load();
    }

    // A fake fax server: every call recorded in fakes()/calls (arguments
    // separated by "|"), submitted files copied to sent-<n>.FMF and the text
    // they were imaged from (beside them) to sent-<n>.txt, job states
    // played from fakes()/states one line per status call (the last repeats).
    void fakeFaxServer(const QStringList& states, bool withModem = true)
    {
        const QString script = fakes() + "/fakefax.sh";
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(R"SH(#!/bin/sh
d=$(dirname "$0")
{ for a in "$@"; do printf '%s|' "$a"; done; echo; } >> "$d/calls"
case "$1" in
submit)
  n=$(ls "$d" | grep -c '^sent-.*[.]FMF$')
  for a in "$@"; do last="$a"; done
  cp "$last" "$d/sent-$n.FMF"
  txt="${last%.FMF}.txt"
  [ -f "$txt" ] && cp "$txt" "$d/sent-$n.txt"
  echo "request id is 7 (group id 7) for host localhost (1 file)";;
status)
  line=$(head -n 1 "$d/states")
  if [ "$(wc -l < "$d/states")" -gt 1 ]; then tail -n +2 "$d/states" > "$d/states.new"; mv "$d/states.new" "$d/states"; fi
  [ "$line" = NONE ] || echo "7|$line";;
cancel) exit 0;;
modems)
  [ -f "$d/nomodem" ] && exit 1
  echo "HylaFAX scheduler on localhost: Running"
  echo "Modem ttyS0 (+1.555.0100): Running and idle";;
esac
)SH");
        f.close();
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile st(fakes() + "/states");
        ASSERT_TRUE(st.open(QIODevice::WriteOnly | QIODevice::Truncate));
        st.write((states.join('\n') + '\n').toUtf8());
        st.close();
        QFile::remove(fakes() + "/calls");
        if (withModem)
            QFile::remove(fakes() + "/nomodem");
        else
            QFile(fakes() + "/nomodem").open(QIODevice::WriteOnly);
        using platform::settings::machinePut;
        machinePut("Fax", "SubmitCommand", script + " submit -n -d {number} {file}");
        machinePut("Fax", "StatusCommand", script + " status {job}");
        machinePut("Fax", "CancelCommand", script + " cancel {job}");
        machinePut("Fax", "ModemsCommand", script + " modems");
    }
    QStringList faxCalls() const
    {
        QFile f(fakes() + "/calls");
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // Fake dial-up entries: Connect stores its standard input and marks the
    // entry connected (or fails with "NO CARRIER"), Status tests the mark,
    // Disconnect removes it.
    void fakeDialup(const QStringList& entries, bool connectFails = false)
    {
        using platform::settings::machinePut;
        machinePut("Dialup", "Entries", entries.join(','));
        for (const QString& e : entries) {
            const QString mark = fakes() + "/up-" + e;
            machinePut("Dialup", e + "/Connect",
                       connectFails ? QString("sh -c \"cat > '%1/stdin-%2'; echo 'NO CARRIER' >&2; exit 1\"").arg(fakes(), e)
                                    : QString("sh -c \"cat > '%1/stdin-%2'; touch '%3'\"").arg(fakes(), e, mark));
            machinePut("Dialup", e + "/Status", QString("test -f \"%1\"").arg(mark));
            machinePut("Dialup", e + "/Disconnect", QString("rm -f \"%1\"").arg(mark));
            machinePut("Dialup", e + "/UserName", "isp-" + e);
        }
    }
    bool dialupUp(const QString& entry) const { return QFile::exists(fakes() + "/up-" + entry); }
};

// Every node key of the tree in tree order, with its text.
inline QStringList treeKeys(frmBatchPrint& f, bool withText = false)
{
    QStringList out;
    QTreeWidgetItemIterator it(f.tvBatch);
    for (; *it; ++it)
        out << (f.nodeKey(*it) + (withText ? " = " + (*it)->text(0) : QString()));
    return out;
}

inline void expandAll(frmBatchPrint& f)
{
    for (int i = 0; i < f.tvBatch->topLevelItemCount(); ++i) {
        f.tvBatch->topLevelItem(i)->setExpanded(true);
        f.expandNode(f.tvBatch->topLevelItem(i));
    }
}

// The private CUPS scheduler of test.sh, a print queue of the test's own, the
// loopback SMTP server in the e-mail tab, and a logged-on practice with
// patients and contacts of each medium.
inline QString cupsSocket()
{
    const QString dir = qEnvironmentVariable("SCRIVANA_CUPS_DIR");
    return dir.isEmpty() ? QString() : dir + "/cups.sock";
}

// Jobs the queue has completed so far.
inline int completedJobs(const QString& queue)
{
    QProcess p;
    p.start("lpstat", {"-h", cupsSocket(), "-W", "completed", "-o", queue});
    p.waitForFinished(30000);
    return int(QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).size());
}

// A queue of this test process alone, on the scheduler's test driver: jobs
// counted on it are this test's, whatever other tests print meanwhile.
inline QString ownQueue()
{
    return QStringLiteral("scrivrun%1").arg(QCoreApplication::applicationPid());
}

inline void addOwnQueue()
{
    const QString dir = qEnvironmentVariable("SCRIVANA_CUPS_DIR");
    QProcess::execute("lpadmin", {"-h", cupsSocket(), "-p", ownQueue(), "-E", "-v",
                                  "file://" + dir + "/out/" + ownQueue() + ".pdf", "-P", dir + "/conf/scrivtest.ppd"});
}

inline void removeOwnQueue()
{
    QProcess::execute("lpadmin", {"-h", cupsSocket(), "-x", ownQueue()});
}

// Every job the queue was given, printed or not yet: what a run that has
// ended sent to it is all there.
inline int queuedJobs(const QString& queue)
{
    QProcess p;
    p.start("lpstat", {"-h", cupsSocket(), "-W", "all", "-o", queue});
    p.waitForFinished(30000);
    return int(QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).size());
}

inline bool waitJobs(const QString& queue, int count)
{
    for (int i = 0; i < 600; ++i) {
        if (completedJobs(queue) >= count)
            return true;
        QThread::msleep(100);
    }
    return false;
}

// The e-mail tab filled for the loopback server: sender, server and log-on.
inline void useMailServer(frmBatchPrint& f, const smtptest::SmtpTestServer& server)
{
    f.txtFromName->setText("Dr. Lee");
    f.txtFromAddress->setText("doc@practice.test");
    f.txtMailServer->setText("127.0.0.1");
    f.txtMailServerPort->setText(QString::number(server.port()));
    f.txtMailUserName->setText("doc");
    f.txtMailPassword->setText("secret");
}

inline QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

inline int faxSubmits(const DeliveryEnv& env)
{
    int n = 0;
    for (const QString& call : env.faxCalls())
        n += call.startsWith("submit|") ? 1 : 0;
    return n;
}

// The lines of all the patient's batch logs that hold the text.
inline int logLines(const QString& root, const QString& patientID, const QString& what)
{
    int n = 0;
    for (const QFileInfo& f : QDir(root + "/patientDocs/" + patientID).entryInfoList({"*-batch.txt"}, QDir::Files))
        n += int(readAll(f.filePath()).count(what));
    return n;
}

// A port of this machine nobody listens on: a mail server out of reach.
inline int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

struct RunFixture {
    std::unique_ptr<DeliveryEnv> env;
    QString k1, k2, k3;
    QDateTime clock = QDateTime(QDate(2024, 3, 5), QTime(23, 59, 58));
    explicit RunFixture(int kind = 0)
    {
        env = std::make_unique<DeliveryEnv>(kind);
        if (!env->ok())
            return;
        env->addPatient("P1", "Ann", "Lee", "F");
        env->addPatient("P2", "Bo", "Ray", "M");
        env->addContact(10, "Cara", "Diaz", 1);  // postal mail
        env->addContact(11, "Dan", "Eng", 1);
        env->addContact(12, "Eve", "Fox", 3, "eve@clinic.test");
        env->addContact(13, "Finn", "Gray", 2, "", "(555) 010-0199 x");
        env->addContact(14, "Gus", "Hale", 3, "refuse@clinic.test");
        env->withMainWindow();
        if (!cupsSocket().isEmpty()) {
            addOwnQueue();
            gPrinter().DeviceName = ownQueue();
        }
    }
    ~RunFixture()
    {
        if (!cupsSocket().isEmpty())
            removeOwnQueue();
    }
    // The window with the test's clock, whose sleeps take no time; with
    // `realTime` the machine's clock and the window's own sleeps.
    std::unique_ptr<frmBatchPrint> form(bool realTime = false)
    {
        auto f = std::make_unique<frmBatchPrint>();
        if (!realTime) {
            f->setClock([this] { return clock; });
            f->setSleeper([this](int ms) { clock = clock.addMSecs(ms); });
        }
        f->display();
        if (f->chkUnPrinted->isChecked())
            f->chkUnPrinted->click();
        if (f->chkOnlyFinalized->isChecked())
            f->chkOnlyFinalized->click();
        return f;
    }
};

}  // namespace deltest
