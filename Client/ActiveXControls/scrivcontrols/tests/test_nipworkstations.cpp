// Two workstations on one practice, on SQLite and PostgreSQL: this process's
// NIP window, logged on as the installation's user, and a nurse's NIP window
// in a process of its own (the station), both the host program's window with
// the real panel, typed into with real keys, saved with the real Save button,
// their real boxes answered in their own modal loops. Both open the same NIP;
// each save keeps what the other saved. A save over a field the other saved
// meanwhile, or into an encounter the other deleted, writes nothing and says
// so in one box, the entries kept in the panel, whichever of the two comes
// second.
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <QDir>
#include <QFile>

#include "BuildPaths.h"
#include "NipStationRoad.h"
#include "NipTestSupport.h"
#include "RealInput.h"
#include "ServerRoles.h"
#include "StationProcess.h"
#include "Workgroup.h"
#include "cPatient.h"

using niptest::Kind;
using niptest::Practice;

namespace {

// The second workstation's process, worked by its script: the nurse's NIP
// window, with settings of its own.
struct Station : StationProcess {
    void start(const testinst::TestInstallation& inst, const QString& user, const QString& password,
               const QStringList& steps)
    {
        QProcessEnvironment env = inst.environment();
        env.insert("SCRIVANA_USER_SETTINGS", dir.path() + "/user");
        StationProcess::start(QString::fromUtf8(NIPSTATION_PATH), env,
                              {"database " + inst.databasePath(), "workgroup " + inst.workgroupPath(),
                               "user " + user, "password " + password},
                              steps);
    }
};

QStringList shownTexts()
{
    QStringList out;
    for (const QString& line : ui::transcript())
        out << line.section('\t', 2, 2);
    return out;
}

// One round: both workstations open the round's NIP, then the first does its
// steps and the second its own. `told`: what the second's one box names (a
// field's caption, or "deleted"); empty when both saves went through.
struct Round {
    const char* name;
    bool stationFirst;
    QStringList mine, theirs;
    QString told;
    QString kept;  // "caption|text" the second still shows after its box
    QStringList stored;  // "column=value" afterwards; "Description" is the encounter's
};

const QString kChanged = "Another workstation has changed these fields of this NIP since you opened this window:";
const QString kDeleted = "Another workstation has deleted this NIP since you opened this window.";
const QString kPatientDeleted = "Another workstation has deleted this patient.";
const QString kGroupsDeleted = "Another workstation has deleted these groups of this NIP since you opened this window:";

}  // namespace

class NipWorkstations : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override
    {
        SCRIV_SKIP_WITHOUT_SERVER(GetParam());
        p = std::make_unique<Practice>(GetParam(), true);
        ASSERT_TRUE(p->ok()) << p->inst->error().toStdString();
        p->exec("INSERT INTO Provider([ProviderID],[ProviderType],[Scope],[FirstName],[LastName],[Suffix],[Password]) "
                "VALUES(901,'DR',1,'Ann','Baker','MD','x')");
        // Vitals: two text fields; History: one, in a table no encounter has a row in yet.
        const QList<QStringList> fields = {{"Vitals", "BloodPressure", "Blood pressure"},
                                           {"Vitals", "Temperature", "Temperature"},
                                           {"History", "Allergies", "Allergies"}};
        for (const QString& group : {QString("Vitals"), QString("History")}) {
            cNIP n;
            n.LoadStructure(p->cn.get());
            ASSERT_TRUE(n.CreateGroup(group)) << p->errorLog().join("\n").toStdString();
        }
        for (const QStringList& d : fields) {
            cNIP n;
            n.LoadStructure(p->cn.get());
            int g = 1;
            while (g <= n.GroupCount() && n.GroupName(g) != d[0])
                ++g;
            int f = 0;
            ASSERT_TRUE(n.CreateField(g, f, d[1], d[2], 20, "TEXT", 0, {}, "") && n.SaveStructure())
                << p->errorLog().join("\n").toStdString();
        }
        cNIP n;
        n.LoadStructure(p->cn.get());
        for (int g = 1; g <= n.GroupCount(); ++g)
            for (int f = 1; f <= n.FieldCount(g); ++f)
                tableOf[n.fieldName(g, f)] = n.TableName(g);

        // The nurse: a second account of the practice, not an administrator.
        nurse = "nurse" + QString::number(QDateTime::currentMSecsSinceEpoch() % 100000000);
        if (GetParam() == Kind::SQLite) {
            platform::db::WorkgroupFile wg(p->inst->workgroupPath());
            ASSERT_TRUE(wg.addAccount(nurse, nursePassword) && wg.addMember(nurse, "Users"))
                << wg.lastError().toStdString();
        } else {
            platform::db::Connection admin;
            ASSERT_TRUE(admin.openServer(p->cn->serverLink(), dbtest::superUser(), QString()));
            QString error;
            ASSERT_TRUE(
                serverroles::createUser(admin, p->cn->serverLink().database, nurse, nursePassword, false, &error))
                << error.toStdString();
        }
        // Every box of this window is the real one.
        ui::clearScript();
    }
    void TearDown() override
    {
        host.reset();
        ui::clearScript();
        if (GetParam() == Kind::PostgreSQL && !nurse.isEmpty())
            dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::quoteExact(nurse));
    }
    // A NIP of the patient with its values.
    void encounter(int id, const QString& patient = "P1")
    {
        p->exec("INSERT INTO Encounter([EncounterID],[EncounterMethodID],[PatientID],[ProviderID],[EncounterDate],"
                "[Description]) VALUES(?,1,?,901,?,?)",
                {id, patient, QDateTime(QDate(2025, 6, 1), QTime(0, 0)).addDays(id), "Visit " + QString::number(id)});
        p->exec("INSERT INTO " + tableOf["Temperature"] +
                    "([EncounterID],[BloodPressure],[Temperature]) VALUES(?,'110/70','98.2')",
                {id});
    }
    QString stored(int id, const QString& column)
    {
        if (column == "Description") {
            const QVariant v = p->cn->scalar("SELECT [Description] FROM Encounter WHERE [EncounterID]=?", {id});
            return v.isValid() ? v.toString() : QString("<no encounter>");
        }
        return p->cell(tableOf[column], column, id);
    }

    std::unique_ptr<Practice> p;
    std::unique_ptr<frmNipHost> host;
    QHash<QString, QString> tableOf;
    QString nurse;
    const QString nursePassword = "Nurse-pass-3";
};

TEST_P(NipWorkstations, EachSaveKeepsWhatTheOtherSavedOrSaysWhyInOneBox)
{
    const int base = 100;
    const auto del = [&](int r) { return "delete-encounter " + QString::number(base + r); };
    const QList<Round> rounds = {
        {"different fields, this one first", false, {"field Temperature|98.6", "save"},
         {"field Blood pressure|120/80", "save"}, {}, {}, {"Temperature=98.6", "BloodPressure=120/80"}},
        {"different fields and groups, the station first", true, {"field Blood pressure|118/76", "save"},
         {"field Temperature|99.1", "field Allergies|dust", "save"}, {}, {},
         {"BloodPressure=118/76", "Temperature=99.1", "Allergies=dust"}},
        {"the encounter renamed here, a value there", false, {"encounter Recheck", "save"},
         {"field Temperature|97.9", "save"}, {}, {}, {"Description=Recheck", "Temperature=97.9"}},
        {"the encounter renamed there, a value here", true, {"field Allergies|pollen", "save"},
         {"encounter Follow-up", "save"}, {}, {}, {"Description=Follow-up", "Allergies=pollen"}},
        {"the same field, the station second", false, {"field Temperature|98.6", "save"},
         {"encounter Nurse check", "field Blood pressure|130/85", "field Temperature|100.2", "save"}, "Temperature",
         "Temperature|100.2", {"Temperature=98.6", "BloodPressure=110/70", "Description=Visit 104"}},
        {"the same field, this one second", true,
         {"encounter Doctor check", "field Allergies|none", "field Temperature|101.0", "save"},
         {"field Temperature|98.6", "save"}, "Temperature", "Temperature|101.0",
         {"Temperature=98.6", "Allergies=<no row>", "Description=Visit 105"}},
        {"deleted here, saved there", false, {del(6)}, {"field Temperature|99.5", "save"}, "deleted",
         "Temperature|99.5", {"Description=<no encounter>", "Temperature=98.2"}},
        {"deleted there, saved here", true, {"field Temperature|99.5", "field Allergies|cats", "save"}, {del(7)},
         "deleted", "Allergies|cats", {"Description=<no encounter>", "Temperature=98.2", "Allergies=<no row>"}},
        {"the encounter renamed on both", false, {"encounter Recheck", "save"},
         {"encounter Follow-up", "field Temperature|97.0", "save"}, "Encounter", "Temperature|97.0",
         {"Description=Recheck", "Temperature=98.2"}},
    };
    for (int r = 0; r < rounds.size(); ++r)
        encounter(base + r);

    // The station's script: each round waits for this window's turns.
    QStringList script;
    for (int r = 0; r < rounds.size(); ++r) {
        const Round& round = rounds[r];
        const QString n = QString::number(r);
        script << "wait open" + n << "open P1|" + QString::number(base + r) << "signal up" + n;
        if (!round.stationFirst)
            script << "wait saved" + n;
        script << round.theirs;
        if (!round.stationFirst && !round.told.isEmpty())
            script << "shows " + round.kept << "answer Yes" << "cancel";
        script << "signal done" + n;
    }
    Station s;
    ASSERT_NO_FATAL_FAILURE(s.start(*p->inst, nurse, nursePassword, script));

    host = std::make_unique<frmNipHost>();
    host->useConnection(p->cn.get());
    host->resize(1100, 760);
    host->show();
    niproad::Boxes boxes;
    const auto step = [&](const QString& line) {
        const QString why = niproad::runStep(host.get(), p->cn.get(), boxes, line);
        EXPECT_TRUE(why.isEmpty()) << line.toStdString() << ": " << why.toStdString();
    };
    for (int r = 0; r < rounds.size(); ++r) {
        const Round& round = rounds[r];
        const QString n = QString::number(r);
        SCOPED_TRACE(round.name);
        const int stationBoxes = int(s.boxes().size());
        // This window loads first, so the station's save comes after both loaded.
        step("open P1|" + QString::number(base + r));
        s.signal("open" + n);
        ASSERT_EQ(s.waitFor("up" + n), "");
        if (round.stationFirst)
            ASSERT_EQ(s.waitFor("done" + n), "") << s.boxes().join('\n').toStdString();
        ui::clearTranscript();
        for (const QString& line : round.mine)
            step(line);
        const QStringList mine = shownTexts();
        if (round.stationFirst && !round.told.isEmpty()) {
            // Told in one box, nothing written, the entries still in the panel.
            ASSERT_EQ(mine.size(), 1) << mine.join('\n').toStdString();
            if (round.told == "deleted") {
                EXPECT_TRUE(mine[0].startsWith(kDeleted)) << mine[0].toStdString();
            } else {
                EXPECT_TRUE(mine[0].startsWith(kChanged)) << mine[0].toStdString();
                EXPECT_TRUE(mine[0].contains("    " + round.told)) << mine[0].toStdString();
            }
            ucNIPPanel* panel = host->ucNIPPanel1;
            EXPECT_TRUE(panel->isVisible());
            EXPECT_TRUE(panel->dataChanged());
            QLineEdit* box = niproad::fieldBox(panel, round.kept.section('|', 0, 0));
            ASSERT_TRUE(box);
            EXPECT_EQ(box->text(), round.kept.section('|', 1));
            step("answer Yes");
            step("cancel");
            EXPECT_FALSE(panel->isVisible());
        } else {
            EXPECT_TRUE(mine.isEmpty()) << mine.join('\n').toStdString();
        }
        s.signal("saved" + n);
        ASSERT_EQ(s.waitFor("done" + n), "") << s.boxes().join('\n').toStdString();
        const QStringList theirs = s.boxes().mid(stationBoxes);
        if (!round.stationFirst && !round.told.isEmpty()) {
            // The refusal, then the question of the Cancel that followed it.
            ASSERT_EQ(theirs.size(), 2) << theirs.join('\n').toStdString();
            EXPECT_TRUE(theirs[0].startsWith(round.told == "deleted" ? kDeleted : kChanged))
                << theirs[0].toStdString();
            if (round.told != "deleted")
                EXPECT_TRUE(theirs[0].contains("    " + round.told)) << theirs[0].toStdString();
        } else {
            EXPECT_TRUE(theirs.isEmpty()) << theirs.join('\n').toStdString();
        }
        for (const QString& c : round.stored)
            EXPECT_EQ(stored(base + r, c.section('=', 0, 0)), c.section('=', 1)) << c.toStdString();
    }
    QString output;
    EXPECT_EQ(s.finish(&output), 0) << output.toStdString() << "\n" << s.boxes().join('\n').toStdString();
}

// A patient deleted on one workstation while its NIP is open on the other,
// stored or new: the other's Save, twice, is refused with the one box each
// time, nothing written (no encounter for the new one), the values typed
// still in the panel. Deleted there and saved here, deleted here and saved
// there, and a new NIP saved here after the patient was deleted there. From
// a list not brought up to date: New NIP for a patient deleted there says so
// at once and opens no panel; its stored NIP opened here takes no save.
TEST_P(NipWorkstations, ASaveForAPatientDeletedElsewhereIsRefusedAndTheEntriesKept)
{
    for (const QString& patient : {QString("P2"), QString("P3"), QString("P4"), QString("P5")})
        p->exec("INSERT INTO Patients([PatientID],[lastName],[firstName]) VALUES(?,?,'Ann')",
                {patient, "Abbott " + patient});
    encounter(200, "P2");
    encounter(201, "P3");
    encounter(202, "P5");
    const auto encounters = [&](const QString& patient) {
        return p->cn->scalar("SELECT COUNT(*) FROM Encounter WHERE [PatientID]=?", {patient}).toInt();
    };
    Station s;
    ASSERT_NO_FATAL_FAILURE(s.start(*p->inst, nurse, nursePassword,
                                    {"wait first", "delete-patient P2", "signal deleted-first",
                                     "open P3|201", "field Temperature|99.6", "signal typed-second",
                                     "wait deleted-second", "save", "save", "shows Temperature|99.6",
                                     "answer Yes", "cancel", "signal done-second",
                                     "wait third", "delete-patient P4", "signal deleted-third",
                                     "wait fourth", "delete-patient P5", "signal deleted-fourth"}));
    host = std::make_unique<frmNipHost>();
    host->useConnection(p->cn.get());
    host->resize(1100, 760);
    host->show();
    niproad::Boxes boxes;
    const auto step = [&](const QString& line) {
        const QString why = niproad::runStep(host.get(), p->cn.get(), boxes, line);
        EXPECT_TRUE(why.isEmpty()) << line.toStdString() << ": " << why.toStdString();
    };
    ucNIPPanel* panel = host->ucNIPPanel1;
    // Save clicked twice: one box each time, the entries still in the panel.
    const auto refusedTwice = [&](const QString& caption, const QString& typed) {
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            ui::clearTranscript();
            step("save");
            const QStringList told = shownTexts();
            ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
            EXPECT_TRUE(told[0].startsWith(kPatientDeleted)) << told[0].toStdString();
            EXPECT_TRUE(panel->isVisible());
            EXPECT_TRUE(panel->dataChanged());
            step("shows " + caption + "|" + typed);
        }
        step("answer Yes");
        step("cancel");
        EXPECT_FALSE(panel->isVisible());
    };

    {
        SCOPED_TRACE("deleted there, saved here");
        step("open P2|200");
        step("field Temperature|99.5");
        s.signal("first");
        ASSERT_EQ(s.waitFor("deleted-first"), "") << s.boxes().join('\n').toStdString();
        ASSERT_NO_FATAL_FAILURE(refusedTwice("Temperature", "99.5"));
        EXPECT_EQ(stored(200, "Temperature"), "98.2");
    }
    {
        SCOPED_TRACE("deleted here, saved there");
        ASSERT_EQ(s.waitFor("typed-second"), "") << s.boxes().join('\n').toStdString();
        cPatient deleting(p->cn.get());
        ASSERT_TRUE(deleting.GetPatient("P3") && deleting.DeletePatient());
        s.signal("deleted-second");
        ASSERT_EQ(s.waitFor("done-second"), "") << s.boxes().join('\n').toStdString();
        const QStringList theirs = s.boxes();
        // Two refusals, then the question of the Cancel that followed them.
        ASSERT_EQ(theirs.size(), 3) << theirs.join('\n').toStdString();
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(theirs[i].startsWith(kPatientDeleted)) << theirs[i].toStdString();
        EXPECT_EQ(stored(201, "Temperature"), "98.2");
    }
    {
        SCOPED_TRACE("a new NIP saved here after the patient was deleted there");
        niproad::activate(host.get());
        QTest::mouseClick(host->txtPatient, Qt::LeftButton);
        QTest::keyClick(host->txtPatient, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(host->txtPatient, "P4");
        QTest::mouseClick(host->cmdNewNip, Qt::LeftButton);
        settleEvents();
        ASSERT_TRUE(panel->isVisible());
        QComboBox* provider = panel->pvcEncounterInfo;
        ASSERT_TRUE(chooseFromComboBox(provider, provider->itemText(provider->findData(qlonglong(901)))));
        step("field Temperature|100.1");
        s.signal("third");
        ASSERT_EQ(s.waitFor("deleted-third"), "") << s.boxes().join('\n').toStdString();
        ASSERT_NO_FATAL_FAILURE(refusedTwice("Temperature", "100.1"));
        EXPECT_EQ(encounters("P4"), 0);
    }
    {
        SCOPED_TRACE("a list not brought up to date: a new NIP, and a stored one, of a patient deleted there");
        s.signal("fourth");
        ASSERT_EQ(s.waitFor("deleted-fourth"), "") << s.boxes().join('\n').toStdString();
        // New NIP: said at once, before anything is typed; no panel, no encounter.
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            ui::clearTranscript();
            niproad::activate(host.get());
            QTest::mouseClick(host->txtPatient, Qt::LeftButton);
            QTest::keyClick(host->txtPatient, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(host->txtPatient, "P5");
            QTest::mouseClick(host->cmdNewNip, Qt::LeftButton);
            settleEvents();
            const QStringList told = shownTexts();
            ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
            EXPECT_TRUE(told[0].startsWith(kPatientDeleted)) << told[0].toStdString();
            EXPECT_TRUE(told[0].contains("Nothing can be saved under the patient any more.")) << told[0].toStdString();
            EXPECT_FALSE(panel->isVisible());
        }
        EXPECT_EQ(encounters("P5"), 1);  // its stored one alone
        // Its stored NIP opened afterwards: each Save refused, nothing written.
        step("open P5|202");
        step("field Temperature|97.9");
        ASSERT_NO_FATAL_FAILURE(refusedTwice("Temperature", "97.9"));
        EXPECT_EQ(stored(202, "Temperature"), "98.2");
        EXPECT_EQ(encounters("P5"), 1);
    }
    QString output;
    EXPECT_EQ(s.finish(&output), 0) << output.toStdString() << "\n" << s.boxes().join('\n').toStdString();
}

// An administrator deletes a NIP group in customize mode (the tab's caption
// menu, its question answered OK) while a nurse's window holds the NIP with
// values typed into that group and another: her Save stores the other
// group's value and her one box names the deleted group; the value typed
// into it is still in the panel, and a second Save says it again.
TEST_P(NipWorkstations, AGroupDeletedElsewhereIsNamedAndTheOtherGroupsValuesAreSaved)
{
    encounter(300);
    Station s;
    ASSERT_NO_FATAL_FAILURE(s.start(*p->inst, nurse, nursePassword,
                                    {"open P1|300", "field Temperature|99.1", "field Allergies|cats",
                                     "signal typed", "wait deleted", "save", "shows Allergies|cats",
                                     "shows Temperature|99.1", "save", "answer Yes", "cancel", "signal done"}));
    host = std::make_unique<frmNipHost>();
    host->useConnection(p->cn.get());
    host->resize(1100, 760);
    host->show();
    niproad::Boxes boxes;
    const auto step = [&](const QString& line) {
        const QString why = niproad::runStep(host.get(), p->cn.get(), boxes, line);
        EXPECT_TRUE(why.isEmpty()) << line.toStdString() << ": " << why.toStdString();
    };
    ASSERT_EQ(s.waitFor("typed"), "") << s.boxes().join('\n').toStdString();
    const QString historyTable = tableOf["Allergies"];

    // The group deleted here, in customize mode, through the real widgets.
    step("open P1|300");
    ucNIPPanel* panel = host->ucNIPPanel1;
    QTest::mouseClick(panel->cmdNipButton[2], Qt::LeftButton);
    ASSERT_EQ(panel->panelMode(), ucNIPPanel::Customize);
    niproad::activate(host.get());
    QTabBar* bar = panel->atNips->tabBar();
    int history = -1;
    for (int i = 0; i < bar->count(); ++i)
        if (bar->tabText(i) == "History")
            history = i;
    ASSERT_GE(history, 0);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(history).center());
    ASSERT_EQ(bar->currentIndex(), history);
    boxes.answers = {"OK"};
    {
        PopupChooser choose({"Delete Nip Group"});
        QTest::mouseClick(bar, Qt::RightButton, {}, bar->tabRect(history).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return choose.levelsChosen() == 1; }, 3000));
    }
    settleEvents();
    ASSERT_EQ(boxes.seen.size(), 1) << boxes.seen.join('\n').toStdString();
    ASSERT_EQ(p->cn->scalar("SELECT COUNT(*) FROM DBFieldGroups WHERE [GroupName]='History'").toInt(), 0);
    ASSERT_FALSE(p->cn->hasTable(historyTable));
    s.signal("deleted");

    ASSERT_EQ(s.waitFor("done"), "") << s.boxes().join('\n').toStdString();
    const QStringList theirs = s.boxes();
    // The box of each Save, then the question of the Cancel.
    ASSERT_EQ(theirs.size(), 3) << theirs.join('\n').toStdString();
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(theirs[i].startsWith(kGroupsDeleted)) << theirs[i].toStdString();
        EXPECT_TRUE(theirs[i].contains("    History\\n")) << theirs[i].toStdString();
        EXPECT_FALSE(theirs[i].contains("Vitals")) << theirs[i].toStdString();
    }
    EXPECT_EQ(stored(300, "Temperature"), "99.1");
    EXPECT_EQ(stored(300, "BloodPressure"), "110/70");
    QString output;
    EXPECT_EQ(s.finish(&output), 0) << output.toStdString() << "\n" << s.boxes().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, NipWorkstations, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return dbtest::kindName(info.param); });
