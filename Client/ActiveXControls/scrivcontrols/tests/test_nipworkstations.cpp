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
#include "ServerRoles.h"
#include "StationProcess.h"
#include "Workgroup.h"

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
    // A NIP of patient P1 with its values.
    void encounter(int id)
    {
        p->exec("INSERT INTO Encounter([EncounterID],[EncounterMethodID],[PatientID],[ProviderID],[EncounterDate],"
                "[Description]) VALUES(?,1,'P1',901,?,?)",
                {id, QDateTime(QDate(2025, 6, 1), QTime(0, 0)).addDays(id), "Visit " + QString::number(id)});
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

INSTANTIATE_TEST_SUITE_P(Backends, NipWorkstations, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return dbtest::kindName(info.param); });
