// The demo installation's NIP structure.
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <QProcess>

#include "ProgramExit.h"

#include "ChangeRights.h"
#include "NipDemo.h"
#include "NipTestSupport.h"
#include "cNIP.h"
#include "BuildPaths.h"

using niptest::Kind;
using niptest::Practice;

// Builds the demo NIP structure in test practices and reads it back through cNIP, checking both
// what is made and who may make it. The parameterized test calls nipdemo::makeDemoStructure
// directly on each backend. The NipDemoProgram tests run the host program with --make-demo-nip as
// a separate process on SQLite and judge it by exit status, error output and the database it
// leaves. They close their own connection before the first run and open a new one to look at the
// result.
class NipDemoTest : public ::testing::TestWithParam<Kind> {};

TEST_P(NipDemoTest, GroupsFieldsAndChoicesAreMadeOnce)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    Practice p(GetParam(), true);
    ASSERT_TRUE(p.ok());
    QString error;
    ASSERT_TRUE(nipdemo::makeDemoStructure(p.cn.get(), error)) << error.toStdString();
    const QStringList once = p.snapshot();
    // This second call meets a structure that is already there. It has to succeed and leave the
    // snapshot unchanged, so a repeated run adds no duplicates.
    ASSERT_TRUE(nipdemo::makeDemoStructure(p.cn.get(), error));
    EXPECT_EQ(p.snapshot(), once);

    cNIP n;
    n.LoadStructure(p.cn.get());
    ASSERT_EQ(n.GroupCount(), 3);
    EXPECT_EQ(n.GroupName(1), "Vital Signs");
    EXPECT_EQ(n.GroupName(2), "History");
    EXPECT_EQ(n.GroupName(3), "Problem List");
    EXPECT_EQ(n.TableName(3), "NIP_Custom3");
    QStringList vitals;
    // Groups and fields count from 1. Each entry reads name:type:row/column, so Pulse at 2/1 and
    // Pulse_Comments at 2/2 share row 2.
    for (int f = 1; f <= n.FieldCount(1); ++f)
        vitals << n.fieldName(1, f) + ":" + n.displayType(1, f) + ":" + QString::number(n.RowIndex(1, f)) + "/" +
                      QString::number(n.ColIndex(1, f));
    EXPECT_EQ(vitals, (QStringList{"BloodPressure:TEXT:1/1", "Pulse:TEXT:2/1", "Pulse_Comments:TEXT:2/2",
                                   "Temperature:TEXT:3/1", "Position:COMBOBOX:4/1", "Rhythm:LIST:5/1"}));
    EXPECT_EQ(n.displayType(2, 1), "LIST-MULTIPLE");
    EXPECT_EQ(n.DefaultValue(2, 1).toString(), "None");
    EXPECT_EQ(n.ChoiceListCount(2, 1), 4);
    EXPECT_EQ(n.displayType(3, 1), "LIST-EDITCONTENT");
    EXPECT_EQ(n.ColIndex(3, 2), 2);

    // A new NIP takes the default and saves into the made tables.
    n.Load(-1, "P1", true);
    n.setEncounterID(1);
    n.setValue(1, 2, "72");
    ASSERT_TRUE(n.Save());
    EXPECT_EQ(p.cell("NIP_Custom1", "Pulse", 1), "72");
    // Nothing above sets Conditions, so the stored None is the field's default, and Save wrote
    // group 2 although only a group 1 value was entered.
    EXPECT_EQ(p.cell("NIP_Custom2", "Conditions", 1), "None");
}

INSTANTIATE_TEST_SUITE_P(Backends, NipDemoTest, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return dbtest::kindName(info.param); });

TEST(NipDemoProgram, TheHostProgramMakesItForTheDemoUser)
{
    Practice p(Kind::SQLite, true);
    ASSERT_TRUE(p.ok());
    p.cn->close();
    const QString program = QString::fromUtf8(SCRIVCTLHOST_PATH);
    // The password is not among the arguments; the program gets it as a line on standard input.
    const QStringList args = {"--make-demo-nip", p.inst->root(), p.inst->userName()};
    // Each run ends with its own status, its connection let go before its application object.
    EXPECT_TRUE(testinst::endedWith(testinst::runOnInstallation(*p.inst, program, args,
                                                                {.input = (p.inst->password() + "\n").toUtf8()}),
                                    0));
    auto cn = p.inst->connectAsUser();
    cNIP n;
    n.LoadStructure(cn.get());
    EXPECT_EQ(n.GroupCount(), 3);

    // A wrong password opens nothing and says so.
    const testinst::ProgramEnd wrong = testinst::runOnInstallation(*p.inst, program, args, {.input = "not-the-password\n"});
    // Status 2 stands for a database that could not be opened; the refusal of an account outside
    // Admins in the next test ends with 1.
    EXPECT_TRUE(testinst::endedWith(wrong, 2));
    EXPECT_TRUE(wrong.errors.contains("Cannot open the practice database")) << wrong.errors.toStdString();
}

// A structure change is the Admins group's: an account outside it (a
// Read-only one here) is refused at once with the reason, and nothing is made.
TEST(NipDemoProgram, AnAccountOutsideAdminsIsRefusedAndNothingIsMade)
{
    Practice p(Kind::SQLite, false);
    ASSERT_TRUE(p.ok());
    p.execAdmin("INSERT INTO UserDB([Key],[Value]) VALUES(?,?)",
                {platform::db::changeRightsKey(p.inst->userName()), QString::number(platform::db::RightToRead)});
    // Taken after the UserDB insert, so the test's own row cannot show up as a difference at the
    // end.
    const QStringList before = p.snapshot();
    p.cn->close();
    const testinst::ProgramEnd end =
        testinst::runOnInstallation(*p.inst, QString::fromUtf8(SCRIVCTLHOST_PATH),
                                    {"--make-demo-nip", p.inst->root(), p.inst->userName()},
                                    {.input = (p.inst->password() + "\n").toUtf8()});
    EXPECT_TRUE(testinst::endedWith(end, 1));
    EXPECT_TRUE(end.errors.contains("Only members of the Admins group can customize the NIP: " +
                                    p.inst->userName() + " is none; nothing was made."))
        << end.errors.toStdString();
    auto cn = p.inst->connectAsUser();
    // The practice's first connection was closed before the run, so it is handed the new one for
    // snapshot() to read through.
    p.cn = std::move(cn);
    EXPECT_EQ(p.snapshot(), before);
}
