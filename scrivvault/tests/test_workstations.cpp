// Two workstations on one practice, on SQLite and PostgreSQL: this process's
// attachment manager and a second user's in a process of its own (the
// station, tests/station), each worked through its real widgets: nodes of the
// tree clicked, keys typed into the details, Save and the Delete key, the
// boxes answered in their own modal loops. An attachment deleted on one never
// comes back by the other's save, which is refused with one box, its entries
// kept; each save writes what its window changed, and a detail both changed
// is told to the one saving second.
#include <QFileDialog>
#include <QUuid>

#include "AccountStore.h"
#include "BuildPaths.h"
#include "ChangeRights.h"
#include "DbTestEnv.h"
#include "FileDialogUser.h"
#include "ModalSteps.h"
#include "RealInput.h"
#include "StationProcess.h"
#include "VaultRoad.h"
#include "VaultTestEnv.h"
#include "Scanner.h"
#include "frmScan.h"
#include "imaging.h"

using namespace vault;

using vaulttest::Env;

namespace {

const QString kDeleted = "Another workstation has deleted this attachment since you opened this window.";
const QString kChanged = "Another workstation has changed these fields of this attachment";

// The second workstation's attachment manager, worked by its script.
struct Station : StationProcess {
    void start(const Env& env, const QString& user, const QString& password, const QStringList& steps)
    {
        QProcessEnvironment pe = env.inst->environment();
        pe.insert("SANE_CONFIG_DIR", env.sane->dir->path());
        StationProcess::start(QString::fromUtf8(VAULTSTATION_PATH), pe, {"user " + user, "password " + password},
                              steps);
    }
};

// The texts of the message boxes this process showed.
QStringList shownTexts()
{
    QStringList out;
    for (const QString& line : ui::transcript())
        if (line.startsWith("MsgBox"))
            out << line.section('\t', 2, 2);
    return out;
}

}  // namespace

// Abbott's "Lab results", shown in this window; a second account of the
// practice for the station.
class VaultWorkstations : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        VAULT_SKIP_WITHOUT_SERVER(GetParam());
        env = std::make_unique<Env>(GetParam());
        VAULT_REQUIRE(*env);
        desk = GetParam() == 1 ? "desk_" + QUuid::createUuid().toString(QUuid::Id128).left(8) : "desk";
        auto admin = env->inst->connectAsAdmin();
        ASSERT_TRUE(admin && admin->isOpen());
        auto store = platform::db::AccountStore::forConnection(*admin);
        ASSERT_TRUE(store);
        store->grantGroupRights(admin->tables());
        ASSERT_TRUE(store->createAccount(desk, deskPassword, {"Users"})) << store->lastError().toStdString();
        ASSERT_TRUE(env->addPatient("P1", "Abbott", "Ann", "A-1"));
        ASSERT_TRUE(env->admin->execute("INSERT INTO [Encounter]([EncounterID],[EncounterMethodID],[PatientID]) "
                                        "VALUES(1,5,'P1')"));
        ASSERT_TRUE(env->admin->execute(
            "INSERT INTO [Attachment]([AttachmentID],[EncounterID],[Filename],[AttachmentType],[Origin],[Locked],"
            "[Deleted],[Category],[Description],[OriginDate],[Orientation]) "
            "VALUES(1,1,'lab.pdf','Lab Report','Quest',0,'False','4','Lab results','3/1/2024','Portrait')"));
        QFile file(QDir(env->inst->attachmentsDir()).filePath("lab.pdf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n%%EOF\n");
        file.close();
        w = env->start();
        ASSERT_TRUE(w);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        env->mgr->PatientSelect("A-1");
        ASSERT_TRUE(w->cmdNew->isEnabled());
        // Every box of this window is the real one.
        ui::clearScript();
        ui::clearTranscript();
    }
    void TearDown() override
    {
        env.reset();
        if (GetParam() == 1 && !desk.isEmpty())
            dbtest::serverAdmin("DROP ROLE IF EXISTS \"" + desk + "\"");
    }
    QString stored(const QString& column, int id = 1) const
    {
        return env->admin->scalar("SELECT [" + column + "] FROM [Attachment] WHERE [AttachmentID]=?", {id}).toString();
    }
    void startStation(Station& s, const QStringList& steps)
    {
        ASSERT_NO_FATAL_FAILURE(s.start(*env, desk, deskPassword, QStringList{"account A-1"} + steps));
    }
    void finishStation(Station& s)
    {
        QString output;
        EXPECT_EQ(s.finish(&output), 0) << output.toStdString() << "\n" << s.boxes().join('\n').toStdString();
    }
    // Save clicked; the texts of the real boxes it brought, each answered OK.
    QStringList clickSave()
    {
        ui::clearTranscript();
        ModalAnswer ok("OK", true);
        QTest::mouseClick(w->cmdSave, Qt::LeftButton);
        EXPECT_EQ(ok.texts().size(), shownTexts().size());
        return shownTexts();
    }

    std::unique_ptr<Env> env;
    frmMain* w = nullptr;
    QString desk;
    const QString deskPassword = "Desk-pass-3";
};

// One workstation shows "Lab results", the other deletes it from its tree
// with the Delete key; the first adds to the description and saves, twice:
// refused each time with one box, nothing written, the attachment still
// deleted, the typed description still in the window. Both ways round.
TEST_P(VaultWorkstations, ADetailsSaveAfterTheOthersDeleteIsRefusedAndNothingComesBack)
{
    for (int here = 0; here < 2; ++here) {
        SCOPED_TRACE(here == 0 ? "this window saves" : "the station saves");
        ASSERT_TRUE(env->admin->execute("UPDATE [Attachment] SET [Deleted]='False' WHERE [AttachmentID]=1"));
        ui::clearTranscript();
        Station s;
        if (here == 0) {
            ASSERT_TRUE(vaultroad::showAttachment(w, "1"));
            ASSERT_NO_FATAL_FAILURE(startStation(s, {"show 1", "delete", "signal deleted"}));
            ASSERT_EQ(s.waitFor("deleted"), "") << s.boxes().join('\n').toStdString();
            finishStation(s);
            EXPECT_TRUE(s.boxes().isEmpty()) << s.boxes().join('\n').toStdString();
            ASSERT_EQ(stored("Deleted"), "True");
            ASSERT_TRUE(vaultroad::appendTo(w->txtDescription, " reviewed"));
            for (int round = 1; round <= 2; ++round) {
                SCOPED_TRACE(round);
                const int changes = env->modified;
                const QStringList shown = clickSave();
                ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
                EXPECT_TRUE(shown[0].startsWith(kDeleted)) << shown[0].toStdString();
                EXPECT_EQ(stored("Deleted"), "True");
                EXPECT_EQ(stored("Description"), "Lab results");
                EXPECT_EQ(w->txtDescription->toPlainText(), "Lab results reviewed");
                EXPECT_TRUE(w->isDirty());
                EXPECT_TRUE(w->cmdSave->isEnabled());
                EXPECT_EQ(env->modified, changes);
            }
            // Cancel shows it as stored: deleted, only to be looked at.
            QTest::mouseClick(w->cmdCancel, Qt::LeftButton);
            EXPECT_EQ(w->lblAttStatus->text(), "Attachment Deleted");
            EXPECT_FALSE(w->txtDescription->isEnabled());
        } else {
            ASSERT_NO_FATAL_FAILURE(startStation(
                s, {"show 1", "signal shown", "wait deleted", "append txtDescription| reviewed", "save", "save",
                    "has txtDescription|Lab results reviewed", "signal done"}));
            ASSERT_EQ(s.waitFor("shown"), "") << s.boxes().join('\n').toStdString();
            ASSERT_TRUE(vaultroad::showAttachment(w, "1"));
            w->stvAtt->setFocus();
            QTest::keyClick(w->stvAtt, Qt::Key_Delete);
            ASSERT_EQ(stored("Deleted"), "True");
            s.signal("deleted");
            ASSERT_EQ(s.waitFor("done"), "") << s.boxes().join('\n').toStdString();
            finishStation(s);
            const QStringList shown = s.boxes();
            ASSERT_EQ(shown.size(), 2) << shown.join('\n').toStdString();
            for (const QString& text : shown)
                EXPECT_TRUE(text.startsWith(kDeleted)) << text.toStdString();
            EXPECT_EQ(stored("Deleted"), "True");
            EXPECT_EQ(stored("Description"), "Lab results");
            EXPECT_TRUE(shownTexts().isEmpty()) << shownTexts().join('\n').toStdString();
        }
    }
}

// A new attachment's placeholder, deleted from the station's tree while this
// window's scan window is up: filing a file into it, or scanning into it, is
// refused with one box, twice, no file left behind, the placeholder still
// deleted and the entries still in the scan window; once the scan window is
// left, the placeholder goes as any whose file never came.
TEST_P(VaultWorkstations, APlaceholderDeletedWhileItIsFiledIsNotFiled)
{
    // The file is picked in the user's documents folder, where the dialog opens.
    StartedAwayFromHome user;
    ASSERT_TRUE(user.ok);
    {
        QFile f(QDir(user.documents).filePath("referral.pdf"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4\n%%EOF\n");
    }
    const QString placeholder = "P1-" + vaulttest::today() + "-001";
    for (const bool scanning : {false, true}) {
        SCOPED_TRACE(scanning ? "scanned" : "filed");
        ui::clearTranscript();
        Station s;
        ASSERT_NO_FATAL_FAILURE(startStation(s, {"wait filing", "account A-1", "show 2", "delete", "signal deleted"}));
        const int changes = env->modified;
        QStringList told;
        QString shownFolder;
        ModalSteps steps;
        const auto road = [scanning](frmScan* scan) { return scanning ? scan->cmdScan : scan->cmdFile; };
        // Each refusal: the box answered, the scan window still up with what was typed.
        const auto refused = [&](QWidget* window, bool again) {
            auto* box = qobject_cast<QMessageBox*>(window);
            ASSERT_TRUE(box);
            told << box->text();
            ModalSteps::click(box, "OK");
            QTimer::singleShot(0, [&, again] {
                auto* scan = qobject_cast<frmScan*>(QApplication::activeModalWidget());
                ASSERT_TRUE(scan);
                EXPECT_EQ(scan->txtDescription->toPlainText(), "Patient Info from Mercy");
                EXPECT_EQ(stored("Deleted", 2), "True");
                EXPECT_EQ(stored("Filename", 2), placeholder);
                EXPECT_EQ(env->attachmentFiles(), QStringList{"lab.pdf"});
                QTest::mouseClick(again ? road(scan) : scan->cmdCancel, Qt::LeftButton);
            });
        };
        const auto chooseFile = [&](QWidget* window) {
            auto* dialog = qobject_cast<QFileDialog*>(window);
            ASSERT_TRUE(dialog);
            answerFileDialog(dialog, &shownFolder, "referral.pdf");
        };
        steps.then([&](QWidget* window) {
            auto* scan = qobject_cast<frmScan*>(window);
            ASSERT_TRUE(scan);
            QTimer::singleShot(0, scan, [&, scan] {
                s.signal("filing");
                ASSERT_EQ(s.waitFor("deleted"), "") << s.boxes().join('\n').toStdString();
                ASSERT_TRUE(vaultroad::appendTo(scan->txtDescription, " from Mercy"));
                ASSERT_TRUE(road(scan)->isVisible());
                QTest::mouseClick(road(scan), Qt::LeftButton);
            });
        });
        for (const bool again : {true, false}) {
            if (!scanning)
                steps.then(chooseFile);
            steps.then([&, again](QWidget* window) { refused(window, again); });
        }
        // A window that never comes (a box not shown) ends the road instead of stalling it.
        QTimer stalled;
        stalled.setInterval(30000);
        QObject::connect(&stalled, &QTimer::timeout, [&stalled] {
            stalled.setInterval(100);
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                modal->reject();
        });
        stalled.start();
        QTest::mouseClick(w->cmdNew, Qt::LeftButton);
        stalled.stop();
        EXPECT_EQ(steps.pending(), 0);
        EXPECT_TRUE(steps.extra.isEmpty()) << steps.extra.join('\n').toStdString();
        if (!scanning)
            EXPECT_EQ(shownFolder, user.documents);
        ASSERT_EQ(told.size(), 2) << told.join('\n').toStdString();
        for (const QString& text : told)
            EXPECT_TRUE(text.startsWith(kDeleted)) << text.toStdString();
        EXPECT_EQ(shownTexts().size(), 2) << shownTexts().join('\n').toStdString();
        finishStation(s);
        // The station was told only that the placeholder has no file yet.
        EXPECT_EQ(s.boxes().size(), 1) << s.boxes().join('\n').toStdString();
        EXPECT_EQ(env->count("SELECT COUNT(*) FROM [Attachment]"), 1);
        EXPECT_EQ(env->count("SELECT COUNT(*) FROM [Encounter]"), 1);
        EXPECT_EQ(env->attachmentFiles(), QStringList{"lab.pdf"});
        EXPECT_EQ(stored("Description"), "Lab results");
        EXPECT_EQ(env->modified, changes + 1);
    }
}

// "Lab results" open on both workstations: each adds to a detail and saves.
// Different details are both kept; where the one saving second added to the
// detail the other saved meanwhile, nothing of its save is written and its
// one box names that detail, its entries still in the window. Both orders.
TEST_P(VaultWorkstations, DetailsChangedOnBothAreKeptOrTheSameOneIsTold)
{
    struct Round {
        QString mine;    // this window's: control|keys added at its end
        QString theirs;  // the station's
        bool stationFirst;
        QString clash;  // the caption the second one's box names; empty: both kept
        QStringList after;  // what is stored then: column=text
    };
    const QList<Round> rounds = {
        {"txtDescription| reviewed", "txtAttOrigin| Downtown", true, {},
         {"Description=Lab results reviewed", "Origin=Quest Downtown"}},
        {"txtDescription| by Dr Abbott", "txtDescription| filed", true, "Description",
         {"Description=Lab results filed", "Origin=Quest"}},
        {"txtAttOrigin| North", "txtAttOrientation| page 2", false, {},
         {"Origin=Quest North", "Orientation=Portrait page 2", "Description=Lab results"}},
        {"txtAttOrigin| West", "txtAttOrigin| East", false, "Place of Origin",
         {"Origin=Quest West", "Description=Lab results"}},
    };
    // What the details show before the round's keys.
    const QHash<QString, QString> shownFirst = {
        {"txtDescription", "Lab results"}, {"txtAttOrigin", "Quest"}, {"txtAttOrientation", "Portrait"}};
    QStringList script;
    for (int r = 0; r < rounds.size(); ++r) {
        const QString n = QString::number(r);
        // Both show it before either saves.
        script << "wait open" + n << "show 1" << "signal up" + n
               << (rounds[r].stationFirst ? "wait shown" + n : "wait saved" + n);
        script << "append " + rounds[r].theirs << "save";
        if (!rounds[r].stationFirst && !rounds[r].clash.isEmpty()) {
            const QString control = rounds[r].theirs.section('|', 0, 0);
            script << "has " + control + "|" + shownFirst.value(control) + rounds[r].theirs.section('|', 1)
                   << "cancel";
        }
        script << "signal done" + n;
    }
    Station s;
    ASSERT_NO_FATAL_FAILURE(startStation(s, script));
    for (int r = 0; r < rounds.size(); ++r) {
        const Round& round = rounds[r];
        const QString n = QString::number(r);
        SCOPED_TRACE(r);
        ASSERT_TRUE(env->admin->execute("UPDATE [Attachment] SET [Description]='Lab results', [Origin]='Quest', "
                                        "[Orientation]='Portrait' WHERE [AttachmentID]=1"));
        const int stationBoxes = int(s.boxes().size());
        s.signal("open" + n);
        ASSERT_EQ(s.waitFor("up" + n), "") << s.boxes().join('\n').toStdString();
        ASSERT_TRUE(vaultroad::showAttachment(w, "1"));
        if (round.stationFirst) {
            s.signal("shown" + n);
            ASSERT_EQ(s.waitFor("done" + n), "") << s.boxes().join('\n').toStdString();
        }
        QWidget* control = w->findChild<QWidget*>(round.mine.section('|', 0, 0));
        ASSERT_TRUE(vaultroad::appendTo(control, round.mine.section('|', 1)));
        const QString typed = vaultroad::textOf(control);
        const int changes = env->modified;
        const QStringList shown = clickSave();
        if (round.stationFirst && !round.clash.isEmpty()) {
            // Told, nothing written, the entries kept in the window.
            ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
            EXPECT_TRUE(shown[0].startsWith(kChanged)) << shown[0].toStdString();
            EXPECT_TRUE(shown[0].contains("    " + round.clash + "\\r\\n") ||
                        shown[0].contains("    " + round.clash + "\\n"))
                << shown[0].toStdString();
            EXPECT_EQ(vaultroad::textOf(control), typed);
            EXPECT_TRUE(w->isDirty());
            EXPECT_EQ(env->modified, changes);
            QTest::mouseClick(w->cmdCancel, Qt::LeftButton);
        } else {
            EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
            EXPECT_FALSE(w->isDirty());
            EXPECT_EQ(env->modified, changes + 1);
        }
        s.signal("saved" + n);
        ASSERT_EQ(s.waitFor("done" + n), "") << s.boxes().join('\n').toStdString();
        // The station's boxes of this round: one naming the detail when it was second and clashed.
        const QStringList theirs = s.boxes().mid(stationBoxes);
        if (!round.stationFirst && !round.clash.isEmpty()) {
            ASSERT_EQ(theirs.size(), 1) << theirs.join('\n').toStdString();
            EXPECT_TRUE(theirs[0].startsWith(kChanged)) << theirs[0].toStdString();
            EXPECT_TRUE(theirs[0].contains("    " + round.clash)) << theirs[0].toStdString();
        } else {
            EXPECT_TRUE(theirs.isEmpty()) << theirs.join('\n').toStdString();
        }
        for (const QString& c : round.after)
            EXPECT_EQ(stored(c.section('=', 0, 0)), c.section('=', 1)) << c.toStdString();
        EXPECT_EQ(stored("Deleted"), "False");
    }
    finishStation(s);
}

// The administrator takes Write, then Delete, from the station's account
// while it is logged on, as the user manager's Save does it (the account's
// row of permissions, then the store): the station's details save, twice, and
// its Delete key, twice, are each refused with the one message and nothing
// is written, the typed description still in its window. Write given back,
// its next save is stored.
TEST_P(VaultWorkstations, RightsTakenAwayWhileLoggedOnRefuseTheDetailsSaveAndTheDeleteKey)
{
    auto admin = env->inst->connectAsAdmin();
    ASSERT_TRUE(admin && admin->isOpen());
    auto store = platform::db::AccountStore::forConnection(*admin);
    ASSERT_TRUE(store);
    const QString key = platform::db::changeRightsKey(desk);
    const auto setRights = [&](int rights) {
        ASSERT_TRUE(admin->execute("DELETE FROM UserDB WHERE [Key]=?", {key}));
        ASSERT_TRUE(admin->execute("INSERT INTO UserDB([Key],[Value]) VALUES(?,?)", {key, QString::number(rights)}));
        ASSERT_TRUE(store->setChangeRights(desk, rights)) << store->lastError().toStdString();
    };
    using platform::db::RightToDelete;
    using platform::db::RightToRead;
    using platform::db::RightToWrite;
    Station s;
    ASSERT_NO_FATAL_FAILURE(startStation(
        s, {"show 1", "append txtDescription| reviewed", "signal typed", "wait write-taken", "save", "save",
            "has txtDescription|Lab results reviewed", "signal refused", "wait write-back", "save", "signal saved",
            "wait delete-taken", "show 1", "delete", "delete", "signal done"}));
    ASSERT_EQ(s.waitFor("typed"), "") << s.boxes().join('\n').toStdString();

    ASSERT_NO_FATAL_FAILURE(setRights(RightToRead | RightToDelete));
    s.signal("write-taken");
    ASSERT_EQ(s.waitFor("refused"), "") << s.boxes().join('\n').toStdString();
    EXPECT_EQ(s.boxes(), QStringList(2, platform::db::changeRefusalText(RightToWrite)));
    EXPECT_EQ(stored("Description"), "Lab results");

    ASSERT_NO_FATAL_FAILURE(setRights(platform::db::AllChangeRights));
    s.signal("write-back");
    ASSERT_EQ(s.waitFor("saved"), "") << s.boxes().join('\n').toStdString();
    EXPECT_EQ(s.boxes().size(), 2) << s.boxes().join('\n').toStdString();
    EXPECT_EQ(stored("Description"), "Lab results reviewed");

    ASSERT_NO_FATAL_FAILURE(setRights(RightToRead | RightToWrite));
    s.signal("delete-taken");
    ASSERT_EQ(s.waitFor("done"), "") << s.boxes().join('\n').toStdString();
    EXPECT_EQ(s.boxes().mid(2), QStringList(2, platform::db::changeRefusalText(RightToDelete)));
    EXPECT_EQ(stored("Deleted"), "False");
    finishStation(s);
}

// The scan window of this window's New is up for Abbott when the station
// deletes Abbott; File, the referral chosen in its chooser: refused with the
// one box, which names the file still where it was; the scan window goes,
// nothing is filed (no copy, no record, no holder encounter) and the file is
// untouched. Then New again, on the list not brought up to date: the same
// box at once, no scan window, nothing written.
TEST_P(VaultWorkstations, NothingIsFiledForAPatientTheOtherDeleted)
{
    StartedAwayFromHome user;
    ASSERT_TRUE(user.ok);
    const QString chosen = QDir(user.documents).filePath("referral.pdf");
    {
        QFile f(chosen);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4\n%%EOF\n");
    }
    const QString deleted = "Another workstation has deleted this patient.";
    const QString untouched = "Nothing was filed: the file " + chosen + " is still where it was.";
    const auto attachments = [&] { return env->count("SELECT COUNT(*) FROM [Attachment]"); };
    const auto encounters = [&] { return env->count("SELECT COUNT(*) FROM [Encounter]"); };
    Station s;
    ASSERT_NO_FATAL_FAILURE(startStation(s, {"wait filing", "delete-patient P1", "signal deleted"}));
    const int changes = env->modified;
    QStringList told;
    QString shownFolder;
    {
        ModalSteps steps;
        steps.then([&](QWidget* window) {
            auto* scan = qobject_cast<frmScan*>(window);
            ASSERT_TRUE(scan);
            QTimer::singleShot(0, scan, [&, scan] {
                s.signal("filing");
                ASSERT_EQ(s.waitFor("deleted"), "") << s.boxes().join('\n').toStdString();
                ASSERT_EQ(env->admin->scalar("SELECT [Deleted] FROM [Patients] WHERE [PatientID]='P1'").toString(),
                          "1");
                QTest::mouseClick(scan->cmdFile, Qt::LeftButton);
            });
        });
        steps.then([&](QWidget* window) {
            auto* dialog = qobject_cast<QFileDialog*>(window);
            ASSERT_TRUE(dialog);
            answerFileDialog(dialog, &shownFolder, "referral.pdf");
        });
        steps.then([&](QWidget* window) {
            auto* box = qobject_cast<QMessageBox*>(window);
            ASSERT_TRUE(box);
            told << box->text();
            ModalSteps::click(box, "OK");
        });
        QTest::mouseClick(w->cmdNew, Qt::LeftButton);
        EXPECT_EQ(steps.pending(), 0);
        EXPECT_TRUE(steps.extra.isEmpty()) << steps.extra.join('\n').toStdString();
    }
    finishStation(s);
    EXPECT_EQ(shownFolder, user.documents);
    ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
    EXPECT_TRUE(told[0].startsWith(deleted)) << told[0].toStdString();
    EXPECT_TRUE(told[0].endsWith(untouched)) << told[0].toStdString();
    EXPECT_EQ(shownTexts().size(), 1) << shownTexts().join('\n').toStdString();
    EXPECT_EQ(attachments(), 1);
    EXPECT_EQ(encounters(), 1);
    EXPECT_EQ(env->attachmentFiles(), QStringList{"lab.pdf"});
    EXPECT_EQ(QDir(user.documents).entryList(QDir::Files), QStringList{"referral.pdf"});
    QFile again(chosen);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), QByteArray("%PDF-1.4\n%%EOF\n"));
    EXPECT_EQ(env->modified, changes + 1);

    // New on the list not brought up to date, twice: the box at once.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ui::clearTranscript();
        ModalSteps boxes;
        boxes.then([&](QWidget* window) {
            auto* box = qobject_cast<QMessageBox*>(window);
            ASSERT_TRUE(box);
            ModalSteps::click(box, "OK");
        });
        QTest::mouseClick(w->cmdNew, Qt::LeftButton);
        EXPECT_EQ(boxes.pending(), 0);
        EXPECT_TRUE(boxes.extra.isEmpty()) << boxes.extra.join('\n').toStdString();  // no scan window
        const QStringList shown = shownTexts();
        ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
        EXPECT_TRUE(shown[0].startsWith(deleted)) << shown[0].toStdString();
        EXPECT_TRUE(shown[0].endsWith("Nothing was filed.")) << shown[0].toStdString();
        EXPECT_EQ(attachments(), 1);
        EXPECT_EQ(encounters(), 1);
        EXPECT_EQ(env->attachmentFiles(), QStringList{"lab.pdf"});
    }
}

// Two managers of the station killed while their New windows are up: one
// with a scan kept in it (its file written), one before anything was
// filed. At this workstation's next start the record left without a file
// and its holder encounter are gone; the scanned attachment stays, with its
// file. A placeholder the station still files (its manager running) is left.
TEST_P(VaultWorkstations, APlaceholderOfAKilledManagerGoesAtTheNextStartAndAFiledAttachmentStays)
{
    imaging::ScanOptions o;
    o.device = "test:0";
    o.source = "Flatbed";
    o.resolution = 75;
    imaging::storeScanOptions(o);
    const auto attachmentsOf = [&] {
        return env->count("SELECT COUNT(*) FROM [Attachment] a INNER JOIN [Encounter] e ON e.[EncounterID]=a.[EncounterID] "
                          "WHERE e.[PatientID]='P1'");
    };
    const QString running = "P1-" + vaulttest::today() + "-001";
    const QString scanned = "P1-" + vaulttest::today() + "-002.tif";
    const QString placeholder = "P1-" + vaulttest::today() + "-003";
    // A station filing still, its New up.
    Station still;
    ASSERT_NO_FATAL_FAILURE(startStation(still, {"new", "signal up", "wait done"}));
    ASSERT_EQ(still.waitFor("up"), "") << still.boxes().join('\n').toStdString();
    ASSERT_EQ(env->count("SELECT COUNT(*) FROM [Attachment] WHERE [Filename]=?", {running}), 1);
    {
        Station s;
        ASSERT_NO_FATAL_FAILURE(startStation(s, {"new", "scan", "signal up", "wait never"}));
        ASSERT_EQ(s.waitFor("up"), "") << s.boxes().join('\n').toStdString();
        s.proc.kill();
        s.proc.waitForFinished(10000);
    }
    {
        Station s;
        ASSERT_NO_FATAL_FAILURE(startStation(s, {"new", "signal up", "wait never"}));
        ASSERT_EQ(s.waitFor("up"), "") << s.boxes().join('\n').toStdString();
        s.proc.kill();
        s.proc.waitForFinished(10000);
    }
    ASSERT_EQ(attachmentsOf(), 4);
    ASSERT_EQ(env->count("SELECT COUNT(*) FROM [Attachment] WHERE [Filename]=?", {scanned}), 1);
    ASSERT_EQ(env->count("SELECT COUNT(*) FROM [Attachment] WHERE [Filename]=?", {placeholder}), 1);
    ASSERT_EQ(env->attachmentFiles(), (QStringList{scanned, "lab.pdf"}));

    // The next start of this workstation's manager.
    env->mgr.reset();
    vaulttest::closeManagerWindow();
    ui::clearTranscript();
    w = env->start();
    ASSERT_TRUE(w);
    EXPECT_TRUE(shownTexts().isEmpty()) << shownTexts().join('\n').toStdString();
    EXPECT_EQ(env->count("SELECT COUNT(*) FROM [Attachment] WHERE [Filename]=?", {placeholder}), 0);
    EXPECT_EQ(env->count("SELECT COUNT(*) FROM [Attachment] WHERE [Filename]=?", {scanned}), 1);
    EXPECT_EQ(env->count("SELECT COUNT(*) FROM [Attachment] WHERE [Filename]=?", {running}), 1);
    EXPECT_EQ(attachmentsOf(), 3);
    // Each attachment has its holder encounter, and none is left without one.
    EXPECT_EQ(env->count("SELECT COUNT(*) FROM [Encounter]"), 3);
    EXPECT_EQ(env->attachmentFiles(), (QStringList{scanned, "lab.pdf"}));
    still.signal("done");
    finishStation(still);
    EXPECT_EQ(env->count("SELECT COUNT(*) FROM [Attachment] WHERE [Filename]=?", {running}), 0);
}

INSTANTIATE_TEST_SUITE_P(Vault, VaultWorkstations, ::testing::Values(0, 1), vaulttest::kindName);
