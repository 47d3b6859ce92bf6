// Two workstations of one practice deliver its letters: this process's
// Document Delivery window, logged on as the installation's user, and the
// front desk's, a second program (the station) with settings of its own,
// logged on as another user, worked through its real menu and buttons. On
// SQLite and on the PostgreSQL server, with a real print queue, a loopback
// SMTP server and the fax stand-in: each recipient is served once in all,
// whichever desk wins an item; an item that failed at one desk is sent by the
// other; one that a killed session left under way goes again only at the
// user's word.
#include <QPushButton>
#include <QSysInfo>

#include "DbTestEnv.h"
#include "DeliveryDeskRoad.h"
#include "DeliveryKey.h"
#include "DeliveryTestEnv.h"
#include "RecipientsWindowRoad.h"
#include "ServerRoles.h"
#include "Sessions.h"
#include "MainStation.h"
#include "delivery/DeliveryCompanion.h"
#include "ui.h"

using namespace deltest;

namespace {

// The front desk's program, worked by its script, printing to the test's queue.
struct Desk : MainStation {
    void start(const testinst::TestInstallation& inst, const QString& user, const QString& password,
               const QStringList& steps)
    {
        MainStation::start(inst, user, password, steps, ownQueue());
    }
};

// Tree texts as written by deskroad::treeTexts, by node key.
QHash<QString, QString> byKey(const QString& texts)
{
    QHash<QString, QString> out;
    for (const QString& line : texts.split('\n', Qt::SkipEmptyParts))
        out.insert(line.section(" = ", 0, 0), line.section(" = ", 1));
    return out;
}

class TwoDesks : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        STEST_SKIP_WITHOUT_SERVER(GetParam());
        if (cupsSocket().isEmpty())
            GTEST_SKIP() << "no private CUPS scheduler (run through test.sh)";
        qputenv("CUPS_SERVER", cupsSocket().toLocal8Bit());
        server = std::make_unique<smtptest::SmtpTestServer>(true);
        ASSERT_TRUE(server->ok()) << server->problem().toStdString();
        fx = std::make_unique<RunFixture>(GetParam());
        DTEST_REQUIRE(*fx->env);
        env = fx->env.get();
        platform::settings::machinePut("Scrivana", "MailCAFile", server->certFile());
        gSetValue("ProgUtils", "FaxPropertiesSet", "True");
        env->addContact(15, "Hal", "Ito", 2, "", "(555) 010-0177");
        env->fakeFaxServer({"D|1:1|Done"});
        // The front desk's user.
        QString why;
        nurse = addStationAccount(*env->inst, GetParam() == 1, nursePassword, &why);
        ASSERT_FALSE(nurse.isEmpty()) << why.toStdString();
        ASSERT_TRUE(env->cn()->hasTable("DocumentDeliveries"));
    }
    void TearDown() override
    {
        gPrinter().DeviceName.clear();
        fx.reset();
        if (GetParam() == 1 && !nurse.isEmpty())
            dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::quoteExact(nurse));
    }
    // This desk's window as the Settings menu opens it, its options set by clicks.
    frmBatchPrint* openHere(bool fileCopies)
    {
        registerDeliveryFormCompanion();
        gMainWindow->tools().tool("ID_DocumentDelivery")->trigger();
        frmBatchPrint* f = deskroad::shownDeliveryWindow();
        if (!f)
            return nullptr;
        for (auto [box, on] : {std::pair{f->chkUnPrinted, false}, std::pair{f->chkDeliverToContacts, true},
                               std::pair{f->chkPrintCopy, fileCopies}})
            if (box->isChecked() != on)
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        useMailServer(*f, *server);
        return f;
    }
    // The front desk's script up to its window, set as this desk's is.
    QStringList deskSteps(bool fileCopies, int mailPort) const
    {
        return {"delivery-printer " + ownQueue(),
                "delivery",
                "delivery-option chkUnPrinted|off",
                "delivery-option chkDeliverToContacts|on",
                QString("delivery-option chkPrintCopy|") + (fileCopies ? "on" : "off"),
                "delivery-mail " + QString::number(mailPort)};
    }
    // The item's row in the record: "state|session".
    QString row(const QString& key, const QString& referral, const QString& medium) const
    {
        SQLData q;
        q.SQL(env->cn(), "SELECT DeliveryState, ClaimSession FROM DocumentDeliveries WHERE DeliveryKey=?", 0, 0,
              {deliverykey::itemKey(key, referral, medium)});
        return q.State() == 1 && !q.Eof() ? q.Data("DeliveryState").toString() + "|" + q.Data("ClaimSession").toString()
                                          : QString();
    }
    // Whether a session of the front desk's program is still on the database.
    bool deskSessionOn() const
    {
        QStringList others;
        QString why;
        EXPECT_TRUE(platform::db::otherSessions(*env->cn(), &others, &why)) << why.toStdString();
        return others.join('\n').contains("scrivmain_teststation");
    }
    void finish(Desk& d)
    {
        QString output;
        EXPECT_EQ(d.finish(&output), 0) << output.toStdString() << "\n" << d.boxes().join('\n').toStdString();
    }

    std::unique_ptr<smtptest::SmtpTestServer> server;
    std::unique_ptr<RunFixture> fx;
    DeliveryEnv* env = nullptr;
    QString nurse;
    const QString nursePassword = "Nurse-pass-2";
    const QString host = QSysInfo::machineHostName();
};

}  // namespace

// Start Batch clicked at both desks within a second, the default options,
// file copies, a postal copy, e-mails and faxes: every item goes once in all
// (the print queue's jobs, the server's messages, the fax server's jobs, one
// row each in the record, one line each in the batch logs); for each item one
// desk says it went, the other that it is being delivered by the winner or
// was delivered before.
TEST_P(TwoDesks, StartBatchClickedAtBothWithinASecondServesEachRecipientOnce)
{
    const QString k1 = env->addDocument("P1", "Visit", {10, 12, 13});  // postal, e-mail, fax
    const QString k2 = env->addDocument("P2", "Letter", {12, 15});      // e-mail, fax to another number
    ASSERT_FALSE(k1.isEmpty() || k2.isEmpty());
    const int jobs = queuedJobs(ownQueue());
    Desk d;
    QStringList steps = deskSteps(true, server->port());
    steps << "signal ready"
          << "wait go"
          << "delivery-run " + d.flag("tree.txt");
    ASSERT_NO_FATAL_FAILURE(d.start(*env->inst, nurse, nursePassword, steps));
    frmBatchPrint* f = openHere(true);
    ASSERT_TRUE(f);
    // Both windows up, then Start Batch at both: the front desk's as soon as it sees the flag.
    const QString ready = d.waitFor("ready");
    ASSERT_TRUE(ready.isEmpty()) << ready.toStdString() << d.boxes().join('\n').toStdString();
    d.signal("go");
    ASSERT_TRUE(deskroad::clickStartBatch(f));
    finish(d);

    const QHash<QString, QString> here = byKey(deskroad::treeTexts(f));
    const QHash<QString, QString> there = byKey(readAll(d.flag("tree.txt")));
    struct Item {
        QString key, caption, sent, referral, medium;
    };
    const QString a = "DocumentID=" + k1, b = "DocumentID=" + k2;
    const QList<Item> items = {
        {"Print:" + a, "Print for File", "Printed.", "", ""},
        {"Print:" + a + ":ReferralID=10", "Print for Cara Diaz", "Print for Cara Diaz done.", "10", "Print"},
        {"Email:" + a + ":ReferralID=12", "Email to Eve Fox", "Email to Eve Fox sent.", "12", "Email"},
        {"Fax  :" + a + ":ReferralID=13", "Fax to Finn Gray", "Fax to Finn Gray sent.", "13", "Fax"},
        {"Print:" + b, "Print for File", "Printed.", "", ""},
        {"Email:" + b + ":ReferralID=12", "Email to Eve Fox", "Email to Eve Fox sent.", "12", "Email"},
        {"Fax  :" + b + ":ReferralID=15", "Fax to Hal Ito", "Fax to Hal Ito sent.", "15", "Fax"},
    };
    for (const Item& i : items) {
        SCOPED_TRACE(i.key.toStdString());
        const QString mine = here.value(i.key, "(no node)"), theirs = there.value(i.key, "(no node)");
        const bool mineWon = mine == i.sent, theirsWon = theirs == i.sent;
        EXPECT_NE(mineWon, theirsWon) << "here: " << mine.toStdString() << "\nthere: " << theirs.toStdString()
                                      << "\n" << env->errLogText().toStdString();
        const QString lost = mineWon ? theirs : mine;
        EXPECT_TRUE(lost == i.caption + ": being delivered by " + host ||
                    lost.startsWith(i.caption + ": delivered before on "))
            << lost.toStdString() << "\n" << env->errLogText().toStdString();
        const QString key = i.key.section("DocumentID=", 1).section(':', 0, 0);
        EXPECT_TRUE(row(key, i.referral, i.medium).startsWith(QString(deliverykey::kDelivered) + "|"))
            << row(key, i.referral, i.medium).toStdString();
    }
    // Two file copies and a postal copy, two messages, two faxes: once each.
    EXPECT_EQ(queuedJobs(ownQueue()) - jobs, 3);
    EXPECT_EQ(server->messages().size(), 2);
    EXPECT_EQ(faxSubmits(*env), 2) << env->faxCalls().join('\n').toStdString();
    const auto sorted = [](QStringList l) {
        l.sort();
        return l;
    };
    EXPECT_EQ(sorted(env->deliveries(k1)), (QStringList{"Email|12", "Fax|13", "File|0", "Print|10"}));
    EXPECT_EQ(sorted(env->deliveries(k2)), (QStringList{"Email|12", "Fax|15", "File|0"}));
    const QString root = env->inst->root();
    for (const auto& [patient, line] :
         {std::pair{QString("P1"), "DocID:" + k1 + ", to Copy to File, by print,"},
          std::pair{QString("P1"), "DocID:" + k1 + ", to Cara Diaz, by postal mail,"},
          std::pair{QString("P1"), "DocID:" + k1 + ", to Eve Fox, by email,"},
          std::pair{QString("P1"), "DocID:" + k1 + ", to Finn Gray, by fax,"},
          std::pair{QString("P2"), "DocID:" + k2 + ", to Copy to File, by print,"},
          std::pair{QString("P2"), "DocID:" + k2 + ", to Eve Fox, by email,"},
          std::pair{QString("P2"), "DocID:" + k2 + ", to Hal Ito, by fax,"}})
        EXPECT_EQ(logLines(root, patient, line), 1) << line.toStdString();
    EXPECT_TRUE(env->printed(k1) && env->printed(k2));
    f->cmdSaveEmailCfg->setEnabled(false);
    delete f;
}

// The front desk's e-mail fails (its mail server out of reach): its claim is
// given back. Its fax is under way at the fax server when its program is
// killed. This desk then lists the e-mail as it was and the fax as left
// unfinished by the front desk, and its run sends the e-mail; the fax is
// asked about in a box: left to its default (Enter, No) nothing is faxed and
// the item says why; Yes by a click sends it, once.
TEST_P(TwoDesks, AFailedItemIsSentByTheOtherDeskAndOneLeftByAKilledSessionOnlyAtTheUsersWord)
{
    const QString k1 = env->addDocument("P1", "Visit", {12, 13});
    ASSERT_FALSE(k1.isEmpty());
    // The fax server keeps sending the front desk's fax.
    env->fakeFaxServer({"R|0:1|Sending"});
    Desk d;
    QStringList steps = deskSteps(false, closedPort());
    steps << "delivery-run " + d.flag("tree.txt");
    ASSERT_NO_FATAL_FAILURE(d.start(*env->inst, nurse, nursePassword, steps));
    const QString email = "Email:DocumentID=" + k1 + ":ReferralID=12";
    const QString fax = "Fax  :DocumentID=" + k1 + ":ReferralID=13";
    // Under way: the fax server has the job and the front desk the fax's claim.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return (faxSubmits(*env) == 1 && row(k1, "13", "Fax").startsWith("Sending|scrivmain_teststation")) ||
                   d.proc.state() == QProcess::NotRunning;
        },
        120000))
        << row(k1, "13", "Fax").toStdString();
    ASSERT_EQ(d.proc.state(), QProcess::Running) << d.proc.readAll().toStdString();
    // Its failed e-mail holds no claim.
    EXPECT_EQ(row(k1, "12", "Email"), "");
    d.proc.kill();
    ASSERT_TRUE(d.proc.waitForFinished(30000));
    // Its session gone from the database (a server notices the closed connection by itself).
    ASSERT_TRUE(QTest::qWaitFor([&] { return !deskSessionOn(); }, 60000));
    {
        QFile states(env->fakes() + "/states");
        ASSERT_TRUE(states.open(QIODevice::WriteOnly | QIODevice::Truncate));
        states.write("D|1:1|Done\n");
    }

    frmBatchPrint* f = openHere(false);
    ASSERT_TRUE(f);
    expandAll(*f);
    EXPECT_EQ(f->nodeByKey(email)->text(0), "Email to Eve Fox");
    EXPECT_TRUE(f->nodeByKey(fax)->text(0).startsWith("Fax to Finn Gray: left unfinished by " + host + " on "))
        << f->nodeByKey(fax)->text(0).toStdString();
    ui::clearScript();
    struct Round {
        const char* answer;
        int faxes;
        QString faxNode;
        bool printed;
    };
    for (const Round& r : {Round{"<Enter>", 1, "Fax to Finn Gray: not sent, left unfinished by " + host + " on ", false},
                           Round{"Yes", 2, "Fax to Finn Gray sent.", true}}) {
        SCOPED_TRACE(r.answer);
        roadtest::RealBoxes boxes({r.answer});
        ASSERT_TRUE(deskroad::clickStartBatch(f));
        const QStringList asked = boxes.seen.filter("Send it again?");
        ASSERT_EQ(asked.size(), 1) << boxes.seen.join('\n').toStdString();
        EXPECT_TRUE(asked[0].startsWith("Fax to Finn Gray was begun by " + nurse + " at " + host + " on "))
            << asked[0].toStdString();
        EXPECT_TRUE(asked[0].contains("it may have reached Finn Gray already.")) << asked[0].toStdString();
        EXPECT_TRUE(f->nodeByKey(fax)->text(0).startsWith(r.faxNode)) << f->nodeByKey(fax)->text(0).toStdString();
        EXPECT_EQ(faxSubmits(*env), r.faxes) << env->faxCalls().join('\n').toStdString();
        EXPECT_EQ(env->printed(k1), r.printed);
        if (QString(r.answer) == "Yes")
            break;
        // The e-mail went from here at the first run.
        EXPECT_EQ(f->nodeByKey(email)->text(0), "Email to Eve Fox sent.");
        EXPECT_EQ(server->messages().size(), 1);
    }
    EXPECT_TRUE(f->nodeByKey(email)->text(0).startsWith("Email to Eve Fox: delivered before on "))
        << f->nodeByKey(email)->text(0).toStdString();
    EXPECT_EQ(server->messages().size(), 1);
    EXPECT_EQ(row(k1, "13", "Fax"), QString(deliverykey::kDelivered) + "|" + platform::db::sessionName());
    EXPECT_EQ(row(k1, "12", "Email"), QString(deliverykey::kDelivered) + "|" + platform::db::sessionName());
    EXPECT_EQ(env->deliveries(k1), (QStringList{"Fax|13", "Email|12"}));
    f->cmdSaveEmailCfg->setEnabled(false);
    delete f;
}

INSTANTIATE_TEST_SUITE_P(Backends, TwoDesks, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "SQLite" : "PostgreSQL"; });
