/*
 * Runs whole database generation jobs through CKZVDBUpdate and checks the tables, rows, files and
 * events they leave behind. A job lives in a Gen object: a test writes a definition, names the
 * resource database, may change options, calls GenerateDB and then reads the result over a
 * connection of its own. Signals are collected as strings in one list, so their order and number
 * can be checked. The Generation tests run on SQLite and on PostgreSQL; the later groups cover the
 * workgroup file, the object's starting state and helpers, and a server job run by a role without
 * superuser rights.
 */
#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include "CKZVDBUpdate.h"
#include "ChangeRights.h"
#include "DbTestEnv.h"
#include "Recordset.h"
#include "ResourceBuild.h"
#include "ServerRoles.h"
#include "TestInstallation.h"
#include "Workgroup.h"
#include "settings.h"
#include "ui.h"

using dbtest::Kind;
using platform::db::Connection;

namespace {

QByteArray shippedDefinition()
{
    // If the file cannot be opened the result is empty, and a job built on it has just the tables
    // the test adds.
    QFile f(qEnvironmentVariable("SCRIVANA_SOURCE_DIR") + "/resources/tbldata.txt");
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// An ASSERT needs a void function and leaves that function alone, so after a failed write the
// caller goes on, though the test counts as failed. The folder is made first because tests put
// files where the job has not created anything yet.
void writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// One generation job in a temporary folder, on either backend, with its events recorded.
struct Gen {
    Kind kind;
    // Declared before u and so destroyed after it: the job object is gone by the time its folder
    // is deleted.
    QTemporaryDir dir;
    QString pgName;
    CKZVDBUpdate u;
    // The prefix names the signal: X: for an exception, M: for a message, Max: for the announced
    // total. P, Finish and NeedRequired stand alone, as those signals carry no value.
    QStringList events;

    explicit Gen(Kind k) : kind(k)
    {
        QObject::connect(&u, &CKZVDBUpdate::SystemException, [this](const QString& s) { events << "X:" + s; });
        QObject::connect(&u, &CKZVDBUpdate::SendMessage, [this](const QString& s) { events << "M:" + s; });
        QObject::connect(&u, &CKZVDBUpdate::ProgressBarMax, [this](long n) { events << "Max:" + QString::number(n); });
        QObject::connect(&u, &CKZVDBUpdate::OnProgress, [this] { events << "P"; });
        QObject::connect(&u, &CKZVDBUpdate::OnFinishUpdate, [this] { events << "Finish"; });
        QObject::connect(&u, &CKZVDBUpdate::OnNeedRequiredCheck, [this] { events << "NeedRequired"; });
        // These settings describe a new installation with a patient database of its own. A test
        // changes what it needs between making Gen and calling GenerateDB.
        u.setNewInstallation(true);
        u.setNewPatientDBOnly(true);
        u.setDBDIR(root());
        u.setProgramDir(dir.path() + "/program");
        u.setResultDB(dbPath());
        u.setLogFileName(dir.path() + "/dblog.txt");
        u.setVersionNumber("5.03");
        // An empty collection: no patient field is chosen unless a test sets another one.
        u.setFinalFields(newFieldCollection());
        u.setAdminPassword("KVT7390");
        if (kind == Kind::PostgreSQL) {
            // The random part keeps jobs on one server apart. Id128 gives hex digits without
            // dashes or braces, so the name can stand in SQL without quotes.
            pgName = "scriv_g_" + QUuid::createUuid().toString(QUuid::Id128).left(12);
            u.setServerLink(dbtest::serverLink(pgName));
            u.setAdminUser(dbtest::superUser());
            // On the server the job signs in as the superuser without a password, so the one set
            // above for file installations is cleared.
            u.setAdminPassword(QString());
        }
    }
    ~Gen()
    {
        if (!pgName.isEmpty()) {
            // This body runs before the members are destroyed, so u may still hold a session, and
            // an open session would make the drop fail; FORCE ends it. The group roles go after
            // the database, because PostgreSQL refuses to drop a role while rights in a database
            // depend on it.
            dbtest::serverAdmin("DROP DATABASE IF EXISTS " + pgName + " WITH (FORCE)");
            dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::groupRole(pgName, "Admins"));
            dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::groupRole(pgName, "Users"));
        }
    }
    QString root() const { return dir.path() + "/root"; }
    QString dbPath() const { return root() + "/Database/scrivmain.mdb"; }
    QString wgPath() const { return root() + "/KZV1.MDW"; }

    // With withShipped False the job sees extra alone, which lets a test work without the settings
    // tables or with an altered copy of the shipped text.
    void definition(const QByteArray& extra, bool withShipped = true)
    {
        // The added line feed keeps the first line of extra from joining the last shipped line.
        writeText(dir.path() + "/defs.txt", (withShipped ? shippedDefinition() + "\n" : QByteArray()) + extra);
        u.setDBDefinitionFile(dir.path() + "/defs.txt");
    }
    // The list names the tables whose resource rows are copied. Without the two default ones the
    // job still runs, but it reports that the Patients group cannot be found.
    void builtResources(const QStringList& tables = {"DBFields", "DBFieldGroups"})
    {
        ASSERT_TRUE(u.setResourceDB(testinst::TestInstallation::builtResourcesDir() + "/rsc.mdb"))
            << u.lastPutError().toStdString();
        u.setIncludedRSCTables(tables);
    }
    // Opens the finished database separately from the job's own connection, through the workgroup
    // file on SQLite and as superuser on the server. A failure is not reported here, so callers
    // check isOpen.
    std::unique_ptr<Connection> open()
    {
        auto cn = std::make_unique<Connection>();
        if (kind == Kind::SQLite)
            cn->open(dbPath(), wgPath(), "Admin", "KVT7390");
        else
            cn->openServer(dbtest::serverLink(pgName), dbtest::superUser(), QString());
        return cn;
    }
    QStringList exceptions() const { return events.filter(QRegularExpression("^X:")); }
};

// The parameter is the backend; a test passes it to Gen, which sets up the job to match.
class Generation : public ::testing::TestWithParam<Kind> {};

TEST_P(Generation, TablesColumnsIndexesAndNullabilityFollowTheDefinition)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    Gen g(GetParam());
    // The last number of a line chooses the index: 2 makes ID the primary key, 1 a unique index
    // and 5 a non-unique one, while 0 and -1 leave the column nullable. On the long text Notes
    // kind 2 adds nothing: the key has one column and Notes still takes null.
    g.definition("[Shapes]\n"
                 "1,ID,id,0,dbLong,2\n"
                 "1,Name,name,40,dbText,1\n"
                 "1,Notes,notes,0,dbMemo,2\n"
                 "1,Seen,seen,0,dbDate,0\n"
                 "1,Flag,flag,0,dbBoolean,0\n"
                 "1,Grp,grp,0,dbInteger,5\n"
                 "1,Amount,amount,0,dbDouble,0\n"
                 "1,Ratio,ratio,0,dbSingle,-1\n");
    g.builtResources();
    g.u.GenerateDB();
    ASSERT_TRUE(g.exceptions().isEmpty()) << g.exceptions().join('\n').toStdString();
    ASSERT_EQ(g.events.last(), "Finish");

    auto cn = g.open();
    ASSERT_TRUE(cn->isOpen()) << cn->lastError().toStdString();
    const QStringList expectTypes = {"dbLong", "dbText", "dbMemo", "dbDate", "dbBoolean", "dbInteger", "dbDouble", "dbSingle"};
    const QStringList cols = {"ID", "Name", "Notes", "Seen", "Flag", "Grp", "Amount", "Ratio"};
    for (int i = 0; i < cols.size(); ++i)
        EXPECT_EQ(cn->columnTypeWord("Shapes", cols[i]), expectTypes[i]) << cols[i].toStdString();
    ASSERT_EQ(cn->primaryKey("Shapes").size(), 1);
    // PostgreSQL folds unquoted names to lower case, so the key's name is compared in lower case.
    EXPECT_EQ(cn->primaryKey("Shapes")[0].toLower(), "id");

    // Each refused row breaks a single rule and is otherwise acceptable, so the refusal can only
    // come from the rule named beside it.
    const QString ins = "INSERT INTO Shapes (ID, Name, Notes, Grp) VALUES (?,?,?,?)";
    EXPECT_TRUE(cn->execute(ins, {1, "a", QVariant(), 7})) << cn->lastError().toStdString();  // long text stays nullable
    EXPECT_FALSE(cn->execute(ins, {2, "a", "x", 7}));            // unique index on Name
    EXPECT_FALSE(cn->execute(ins, {3, QVariant(), "x", 7}));     // indexed text is not nullable
    EXPECT_FALSE(cn->execute(ins, {1, "b", "x", 7}));            // primary key
    EXPECT_TRUE(cn->execute(ins, {4, "c", "x", 7}));             // kind 5 is non-unique
    EXPECT_FALSE(cn->execute(ins, {5, "d", "x", QVariant()}));   // and not nullable
    EXPECT_TRUE(cn->execute("INSERT INTO Shapes (ID, Name, Grp) VALUES (6, 'e', 1)"));  // the rest nullable
}

TEST_P(Generation, ProgramSettingsAndVersionOfANewDatabase)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    Gen g(GetParam());
    g.definition("");
    g.builtResources();
    g.u.GenerateDB();
    ASSERT_TRUE(g.exceptions().isEmpty()) << g.exceptions().join('\n').toStdString();
    auto cn = g.open();
    ASSERT_TRUE(cn->isOpen());
    // Gathered in a map, so the order of rows plays no part, while a missing key, an extra key or
    // a wrong value fails the comparison.
    QMap<QString, QString> rows;
    // The bracketed names are understood on both backends, so one SQL text serves both.
    platform::db::Recordset rs;
    ASSERT_TRUE(rs.open(*cn, "SELECT [Key], [Value] FROM ProgUtils", {}, platform::db::Recordset::Static, nullptr));
    for (; !rs.eof(); rs.moveNext())
        rows[rs.value(0).toString()] = rs.value(1).toString();
    // DBVersion counts the layout of the database and is 5, apart from the program's own version
    // 5.03.
    const QMap<QString, QString> expected = {
        {"globalSetup", "True"}, {"DBVersion", "5"}, {"DBDIR", g.root()}, {"THE_DATABASE", g.dbPath()},
        {"PROGRAMDIR", g.dir.path() + "/program"}, {"Version", "5.03"},
        {"installDate", QLocale::c().toString(QDate::currentDate(), "M/d/yyyy")},
        {"NEW_DB_ONLY", "True"}, {"DBCREATED", "True"}};
    EXPECT_EQ(rows, expected);
}

TEST_P(Generation, ResourceRowsAreCopiedWithBoundValues)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    Gen g(GetParam());
    const QByteArray defs = "[Colors]\n"
                            "1,ID,id,0,dbLong,2\n"
                            "1,Name,name,60,dbText,0\n"
                            "1,Hex,hex,10,dbText,0\n"
                            "1,Weight,weight,0,dbDouble,0\n"
                            "1,Dark,dark,0,dbBoolean,0\n"
                            "\n"
                            "[Skipped]\n"
                            "1,ID,id,0,dbLong,2\n"
                            "1,Name,name,20,dbText,0\n";
    g.definition(defs);
    // A resource database of our own: a hostile text, an empty text, rows without ID.
    writeText(g.dir.path() + "/rows/Colors.tsv",
              "ID\tName\tHex\tWeight\tDark\n"
              "41\tO'Brien'); DROP TABLE ProgUtils; --\t#ff0000\t1.5\t-1\n"
              "\\N\tNo key\t\t2\t0\n"
              "\\N\tAlso no key\t#000000\t3\tTrue\n");
    // Skipped has a row ready to copy, so the count of 0 at the end shows that the included list
    // was obeyed.
    writeText(g.dir.path() + "/rows/Skipped.tsv", "ID\tName\n1\tnever\n");
    writeText(g.dir.path() + "/rscdefs.txt", "");
    QString err;
    // The defs.txt of the job also shapes the resource tables, so the columns on both sides match;
    // the empty rscdefs.txt adds none. In the row files \N stands for null.
    ASSERT_TRUE(rscbuild::buildResourceDatabase(g.dir.path() + "/defs.txt", g.dir.path() + "/rscdefs.txt",
                                                g.dir.path() + "/rows", g.dir.path() + "/rsc.mdb", &err))
        << err.toStdString();
    ASSERT_TRUE(g.u.setResourceDB(g.dir.path() + "/rsc.mdb"));
    g.u.setIncludedRSCTables({"colors"});  // compared without regard to case
    g.u.GenerateDB();
    // The new database has no patient group, which the settings step reports.
    EXPECT_EQ(g.exceptions(),
              QStringList{"X:CKZVDBUpdate.MigrateDynamicData:Unable to find the Patients group in DBFieldGroups."});
    // Rows of the resource tables are counted before the first unit of progress.
    // Progress: announced once, before the first unit, and counting every table and copied row.
    const int maxAt = g.events.indexOf(QRegularExpression("Max:.*"));
    ASSERT_GE(maxAt, 0);
    EXPECT_LT(maxAt, g.events.indexOf("P"));
    EXPECT_EQ(g.events.filter(QRegularExpression("^Max:")).size(), 1);
    // mid(4) skips the four characters of Max: and leaves the announced total, which must equal
    // the number of progress events.
    EXPECT_EQ(g.events.count("P"), g.events[maxAt].mid(4).toInt());

    auto cn = g.open();
    ASSERT_TRUE(cn->isOpen());
    // Still there, so the DROP inside the colour's name was stored as text and not run.
    EXPECT_TRUE(cn->hasTable("ProgUtils"));
    platform::db::Recordset rs;
    ASSERT_TRUE(rs.open(*cn, "SELECT ID, Name, Hex, Weight, Dark FROM Colors ORDER BY ID", {},
                        platform::db::Recordset::Static, nullptr));
    ASSERT_EQ(rs.recordCount(), 3);
    EXPECT_EQ(rs.value(0).toInt(), 41);
    EXPECT_EQ(rs.value(1).toString(), "O'Brien'); DROP TABLE ProgUtils; --");
    EXPECT_EQ(rs.value(3).toDouble(), 1.5);
    // Booleans come back as -1 for true, whether the row file said -1, as here, or True, as in its
    // last row.
    EXPECT_EQ(rs.value(4).toInt(), -1);
    rs.moveNext();
    EXPECT_EQ(rs.value(0).toInt(), 42);  // a new key above the highest
    EXPECT_TRUE(rs.value(2).isNull());   // an empty text is left out of the statement
    rs.moveNext();
    EXPECT_EQ(rs.value(0).toInt(), 43);
    EXPECT_EQ(rs.value(4).toInt(), -1);
    EXPECT_EQ(cn->scalar("SELECT COUNT(*) FROM Skipped").toInt(), 0);  // not among the included tables
}

TEST_P(Generation, NextKeyValues)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    // The key routine works on the target connection of a running job: probe it
    // from the first event after the tables are made.
    Gen h(GetParam());
    // One table with a numeric key and one with a textual key, both empty when the job has made
    // them.
    h.definition("[Nums]\n1,ID,id,0,dbLong,2\n\n[Words]\n1,Code,code,10,dbText,2\n");
    h.builtResources();
    QVariant firstNum, numAfter41, word1, word2, emptyWord;
    // Starts True, so a routine that left the flag alone would fail the check. The handler only
    // collects values and the checks follow the job, so they also fail if the awaited message is
    // not sent.
    bool emptyWordOk = true;
    QObject::connect(&h.u, &CKZVDBUpdate::SendMessage, [&](const QString& m) {
        // By this message the tables exist and the job's connection is still open; the other
        // messages are passed over.
        if (m != "Saving configuration...")
            return;
        Connection* t = h.u.targetConnection();
        // The last argument is the type of the key: 3 and 4 are numeric, 202 is text, and this
        // decides how the next key is formed. An empty numeric table starts at 1, and after 41
        // comes 42.
        firstNum = h.u.GetNewDBKeyFieldValue("Nums", "ID", 3);
        t->execute("INSERT INTO Nums (ID) VALUES (41)");
        // Lower-case names reach the same table and column.
        numAfter41 = h.u.GetNewDBKeyFieldValue("nums", "id", 4);
        h.u.GetNewDBKeyFieldValue("Words", "Code", 202, &emptyWordOk);
        t->execute("INSERT INTO Words (Code) VALUES ('AB1')");
        // The second character of the maximum AB1 goes up by 2, from B to D, which gives AD1.
        word1 = h.u.GetNewDBKeyFieldValue("Words", "Code", 202);
        t->execute("INSERT INTO Words (Code) VALUES ('AD1')");
        // The maximum is now AD1: its second character raised by 2 gives AF1.
        word2 = h.u.GetNewDBKeyFieldValue("Words", "Code", 202);
    });
    h.u.GenerateDB();
    EXPECT_EQ(firstNum.toLongLong(), 1);
    EXPECT_EQ(numAfter41.toLongLong(), 42);
    EXPECT_FALSE(emptyWordOk);  // a textual key needs a maximum of two characters or more
    EXPECT_EQ(word1.toString(), "AD1");
    EXPECT_EQ(word2.toString(), "AF1");
}

TEST_P(Generation, PatientFieldsOfFinalFieldsAreWrittenAndTheirColumnsAdded)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    Gen g(GetParam());
    // A patient table with only its keys: the chosen fields' columns are added, no others.
    QString shipped = QString::fromUtf8(shippedDefinition()).replace("\r\n", "\n");
    // The pattern takes the section's head and the filled lines after it and stops at the first
    // blank one. It relies on plain line feeds, which is why the CR LF pairs are replaced
    // beforehand.
    shipped.replace(QRegularExpression("\\[Patients\\]\n(.+\n)+"),
                    "[Patients]\n1,PatientID,Patient ID,20,dbText,2\n1,AccountNumber,Account Number,20,dbText,0\n"
                    "1,Deleted,Deleted,1,dbText,0\n");
    // The text already holds the altered shipped definition; adding the shipped one again would
    // define Patients a second time.
    g.definition(shipped.toUtf8(), false);
    g.builtResources();
    // Fills the mandatory, suggested and other lists, so it has to come before a choice is made
    // from them.
    ASSERT_TRUE(g.u.getListItems());
    EXPECT_EQ(g.u.MandatoryCount(), 4);
    EXPECT_EQ(g.u.SuggestedCount(), 7);
    EXPECT_EQ(g.u.OtherCount(), 8);
    auto chosen = newFieldCollection();
    *chosen << *g.u.MandatoryFields() << g.u.OtherFields()->at(3);  // Email
    // Four mandatory fields and one other make the five rows counted below; Email was added last
    // and so becomes number 5.
    g.u.setFinalFields(chosen);
    g.u.GenerateDB();
    ASSERT_TRUE(g.exceptions().isEmpty()) << g.exceptions().join('\n').toStdString();
    auto cn = g.open();
    ASSERT_TRUE(cn->isOpen());
    // Only the chosen patient fields remain, numbered from 1 in the chosen order.
    EXPECT_EQ(cn->scalar("SELECT COUNT(*) FROM DBFields").toInt(), 5);
    // The mandatory fields come by position, the account number last of them.
    EXPECT_EQ(cn->scalar("SELECT fieldName FROM DBFields WHERE ID=4").toString(), "AccountNumber");
    EXPECT_EQ(cn->scalar("SELECT fieldName FROM DBFields WHERE ID=5").toString(), "Email");
    EXPECT_EQ(cn->columnTypeWord("Patients", "Email"), "dbText");
    EXPECT_TRUE(cn->hasColumn("Patients", "lastName"));
    EXPECT_FALSE(cn->hasColumn("Patients", "City"));
    // Progress: every table, every chosen field and every resource row once.
    const int max = g.events.filter(QRegularExpression("^Max:")).value(0).mid(4).toInt();
    // Holds as an equality, so a unit counted twice or left out would show.
    EXPECT_EQ(g.events.count("P"), max);
}

TEST_P(Generation, EventsComeInOrderWithTheirTexts)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    Gen g(GetParam());
    // One table and no resource rows keep the sequence short: the announced total is 1 and one P
    // follows. The copying messages come even when there is nothing to copy.
    g.definition("[Only]\n1,ID,id,0,dbLong,2\n", false);
    g.builtResources({});
    g.u.GenerateDB();
    // Both backends are expected to send the same texts, the file paths included, even when the
    // tables themselves live on a server.
    const QStringList expected = {
        "M:New Install: Creating system security file at (" + g.wgPath() + ")",
        "M:Creating KZV database file at (" + g.dbPath() + ")",
        "Max:1",
        "M:Table Only created successfully.",
        "M:Copying RSC Data for table Only.",
        "M:RSC data for table Only copied successfully.",
        "P",
        "M:",
        "M:",
        "M:Saving configuration...",
    };
    // Guards the comparison below and leaves room for at least one more event, as the job has
    // still to finish.
    ASSERT_GE(g.events.size(), expected.size() + 1);
    EXPECT_EQ(g.events.mid(0, expected.size()), expected);
    // Without the settings tables every later step reports, and the job still finishes.
    EXPECT_EQ(g.events.last(), "Finish");
    EXPECT_EQ(g.events.count("Finish"), 1);
    EXPECT_FALSE(g.events.contains("NeedRequired"));
}

// The report of a table that cannot be made names the field at fault.
TEST_P(Generation, AFailedTableNamesItsField)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    Gen g(GetParam());
    // Alpha is defined twice, and a table cannot have two columns of one name, so making the table
    // fails.
    g.definition("[Dup]\n1,ID,id,0,dbLong,2\n1,Alpha,a,0,dbLong,0\n1,Alpha,a,0,dbLong,0\n\n");
    g.builtResources();
    g.u.GenerateDB();
    // Filtered down to the table's own report, so other exceptions of the job do not disturb the
    // count.
    const QStringList ex = g.exceptions().filter("Error making table");
    ASSERT_EQ(ex.size(), 1) << g.exceptions().join('\n').toStdString();
    EXPECT_TRUE(ex[0].startsWith("X:Error making table Dup; fieldname Alpha: -2147467259 - ")) << ex[0].toStdString();
}

TEST_P(Generation, UnknownTypeWordAndFailedTableAreReported)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    Gen g(GetParam());
    // Two faults in one definition. The unknown type word is reported but still yields a column;
    // the second section named Odd fails because the first one has already made that table.
    g.definition("[Odd]\n1,ID,id,0,dbLong,2\n1,Blob,blob,0,dbWeird,0\n\n[Odd]\n1,X,x,0,dbLong,0\n");
    g.builtResources();
    g.u.GenerateDB();
    const QStringList ex = g.exceptions();
    ASSERT_EQ(ex.size(), 3) << ex.join('\n').toStdString();
    EXPECT_EQ(ex[0], "X:Error in CreateField: Data type (dbWeird) not found creating (Blob)");
    // The clash is over the table and not over a column, so the place of the field's name stays
    // empty, unlike in the report on Alpha.
    EXPECT_TRUE(ex[1].startsWith("X:Error making table Odd; fieldname : -2147467259 - ")) << ex[1].toStdString();
    EXPECT_EQ(ex[2], "X:Table Odd not created successfully.");
    EXPECT_FALSE(g.events.contains("M:Table Odd created successfully.") &&
                 g.events.count("M:Table Odd created successfully.") > 1);
    auto cn = g.open();
    EXPECT_TRUE(cn->hasColumn("Odd", "Blob"));  // made with the default column type
}

TEST_P(Generation, CancelAtTheExistingFilePromptLeavesEverything)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    Gen g(GetParam());
    g.definition("");
    g.builtResources();
    // Any file at this path brings up the prompt, and its text shows afterwards whether it was
    // overwritten.
    writeText(g.dbPath(), "keep me");
    ui::clearTranscript();
    // The file stays where it is, so each Retry finds it again and asks again: three answers,
    // three prompts.
    ui::setScriptedAnswers({"Retry", "Retry", "Cancel"});
    g.u.GenerateDB();
    ui::clearScript();
    const QStringList t = ui::transcript();
    ASSERT_EQ(t.size(), 3);  // Retry looks again
    EXPECT_TRUE(t[0].contains("\tFile already exists\tThere is already a database file in the destination location.\t"))
        << t[0].toStdString();
    // Finish is sent after a cancelled job too, so on its own it does not mean success.
    EXPECT_EQ(g.events, (QStringList{"X:Database file already exists: " + g.dbPath(), "Finish"}));
    EXPECT_EQ(g.u.LastErrorMsg(), "Database already exists");
    QFile f(g.dbPath());
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), "keep me");
    // A job makes the workgroup file before the database, so its absence shows that the prompt
    // comes ahead of both.
    EXPECT_FALSE(QFileInfo::exists(g.wgPath()));
}

TEST_P(Generation, RetryAfterTheFileWentProceeds)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    Gen g(GetParam());
    g.definition("");
    g.builtResources();
    writeText(g.dbPath(), "old");
    // Scripted boxes cannot move files; a prompt without answers takes its default, Cancel,
    // so an unattended run cannot loop. Remove the file and run again: no prompt at all.
    ui::clearTranscript();
    ui::setScriptedAnswers({});
    g.u.GenerateDB();
    EXPECT_EQ(ui::transcript().size(), 1);
    EXPECT_TRUE(ui::transcript()[0].endsWith("\tCancel")) << ui::transcript()[0].toStdString();
    QFile::remove(g.dbPath());
    // The cancelled run left its exception in the list, which would spoil the check on the second
    // run.
    g.events.clear();
    ui::clearTranscript();
    // The same object runs again: a cancelled job leaves it ready for another call.
    g.u.GenerateDB();
    ui::clearScript();
    EXPECT_TRUE(ui::transcript().isEmpty());
    EXPECT_TRUE(g.exceptions().isEmpty()) << g.exceptions().join('\n').toStdString();
    EXPECT_EQ(g.events.last(), "Finish");
}

TEST_P(Generation, OtherProgramSettingsByOutsideSourceOptions)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    // When both options are set, importing wins: the third case writes IMPORT_TO_KZV and leaves
    // CONNECT_TO_OUTSIDE_DB out.
    struct Case {
        bool importTo, connectTo;
        QStringList present, absent;
    } cases[] = {
        {false, false, {"EXTERNAL_DB_CONNSTR", "EXTERNAL_DB_TABLENAME"}, {"NEW_DB_ONLY", "IMPORT_TO_KZV", "CONNECT_TO_OUTSIDE_DB"}},
        {false, true, {"CONNECT_TO_OUTSIDE_DB"}, {"NEW_DB_ONLY", "IMPORT_TO_KZV"}},
        {true, true, {"IMPORT_TO_KZV"}, {"NEW_DB_ONLY", "CONNECT_TO_OUTSIDE_DB"}},
    };
    for (const Case& c : cases) {
        // Each case gets a folder and database of its own; a second job in the same place would
        // meet the existing file and ask.
        Gen g(GetParam());
        g.definition("");
        g.builtResources();
        // Has to be off, since Gen turns it on and NEW_DB_ONLY would then be expected.
        g.u.setNewPatientDBOnly(false);
        g.u.setImportToNewPatientDB(c.importTo);
        g.u.setConnectToOutsideDB(c.connectTo);
        g.u.GenerateDB();
        auto cn = g.open();
        ASSERT_TRUE(cn->isOpen());
        for (const QString& k : c.present)
            EXPECT_TRUE(cn->scalar("SELECT COUNT(*) FROM ProgUtils WHERE [Key]=?", {k}).toInt() == 1) << k.toStdString();
        for (const QString& k : c.absent)
            EXPECT_EQ(cn->scalar("SELECT COUNT(*) FROM ProgUtils WHERE [Key]=?", {k}).toInt(), 0) << k.toStdString();
        EXPECT_EQ(cn->scalar("SELECT [Value] FROM ProgUtils WHERE [Key]='EXTERNAL_DB_CONNSTR'").toString(), "");
        EXPECT_EQ(cn->scalar("SELECT [Value] FROM ProgUtils WHERE [Key]='DBCREATED'").toString(), "True");
        // No outside source is named: the import fails and says so.
        EXPECT_EQ(g.exceptions().contains("X:Errors were reported importing Patient Data to new database."), c.importTo);
    }
}

// Runs each Generation test once per backend and puts the backend's name into the name of the
// test.
INSTANTIATE_TEST_SUITE_P(Backends, Generation, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return dbtest::kindName(info.param); });

// ---- file installations: workgroup file and administrator account ----

TEST(Workgroup, NewInstallationKeepsTheOldFileAsOldCopy)
{
    Gen g(Kind::SQLite);
    g.definition("");
    g.builtResources();
    // A current file and an older copy are both present, so the job has to replace the copy: the
    // current text must end up in it and the older text must be gone.
    writeText(g.wgPath(), "current workgroup");
    writeText(g.root() + "/KZV1_OLD.mdw", "older copy");
    g.u.GenerateDB();
    ASSERT_TRUE(g.exceptions().isEmpty()) << g.exceptions().join('\n').toStdString();
    QFile old(g.root() + "/KZV1_OLD.mdw");
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "current workgroup");
    // The plain text written above is no workgroup file, so this shows that a new one has taken
    // its place.
    EXPECT_TRUE(platform::db::WorkgroupFile::isWorkgroupFile(g.wgPath()));
}

TEST(Workgroup, AdministratorGetsThePasswordOfTheSettingStoredAsHash)
{
    QTemporaryDir settings;
    // The variable belongs to the process, so its earlier value is kept and put back at the end.
    const QByteArray before = qgetenv("SCRIVANA_MACHINE_SETTINGS");
    qputenv("SCRIVANA_MACHINE_SETTINGS", (settings.path() + "/machine.ini").toUtf8());
    // The first round runs without a setting and expects the default; the second writes one. They
    // cannot change places, as the settings file lasts through both rounds.
    for (const QString& configured : {QString(), QString("Other-Admin-9")}) {
        if (!configured.isEmpty())
            ASSERT_TRUE(platform::settings::machinePut("Scrivana", "AdminPassword", configured));
        Gen g(Kind::SQLite);
        CKZVDBUpdate fresh;  // reads the setting, as no password is set on it
        EXPECT_EQ(fresh.adminPassword(), configured.isEmpty() ? QString("KVT7390") : configured);
        // Gen has set a password of its own on the job, which would hide the setting, so the one
        // that fresh has read is handed over.
        g.u.setAdminPassword(fresh.adminPassword());
        g.definition("");
        g.builtResources();
        g.u.GenerateDB();
        ASSERT_TRUE(g.exceptions().isEmpty()) << g.exceptions().join('\n').toStdString();
        platform::db::WorkgroupFile wg(g.wgPath());
        EXPECT_TRUE(wg.verify("Admin", fresh.adminPassword()));
        EXPECT_FALSE(wg.verify("Admin", ""));
        EXPECT_TRUE(wg.isMember("Admin", "Admins"));
        QFile f(g.wgPath());
        f.open(QIODevice::ReadOnly);
        // Finding the password's bytes would mean that it is stored as it stands; the verify calls
        // above show that it can be checked all the same.
        EXPECT_FALSE(f.readAll().contains(fresh.adminPassword().toUtf8()));
    }
    qputenv("SCRIVANA_MACHINE_SETTINGS", before);
}

// A rebuild without an existing database is refused before anything is made.
TEST(Workgroup, RebuildWithoutAnExistingDatabaseIsRefused)
{
    Gen g(Kind::SQLite);
    // Makes the job a rebuild, which needs an open existing database. Definition and resources are
    // not set either, so the single exception shows that the refusal comes before they are missed.
    g.u.setNewInstallation(false);
    g.u.GenerateDB();
    EXPECT_EQ(g.u.LastErrorMsg(), "The existing database is not open.");
    EXPECT_FALSE(g.u.GenerateDBSucceeded());
    EXPECT_EQ(g.exceptions().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(g.wgPath()));
    EXPECT_FALSE(QFileInfo::exists(g.dbPath()));
}

TEST(Workgroup, DefinitionWithoutTablesStillMakesTheFiles)
{
    Gen g(Kind::SQLite);
    // An empty definition without the shipped part, so the job has not a single table to make.
    g.definition("", false);
    g.builtResources();
    g.u.GenerateDB();
    EXPECT_TRUE(platform::db::WorkgroupFile::isWorkgroupFile(g.wgPath()));
    auto cn = g.open();
    // An empty database still has to open with the administrator's password, so the workgroup file
    // and its account are complete without any table.
    ASSERT_TRUE(cn->isOpen());
    EXPECT_TRUE(cn->tables().isEmpty());
    EXPECT_EQ(g.events.last(), "Finish");
    // No settings table to write into: reported, not passed over.
    EXPECT_FALSE(g.exceptions().isEmpty());
}

TEST(SchemaObject, NewObjectStartsEmpty)
{
    CKZVDBUpdate u;
    EXPECT_EQ(u.ConnectionType(), 0);
    EXPECT_FALSE(u.NewInstallation());
    EXPECT_FALSE(u.NewLibrary());
    EXPECT_FALSE(u.ValidDBDefs());
    EXPECT_TRUE(u.ResultDB().isEmpty());
    EXPECT_TRUE(u.LastErrorMsg().isEmpty());
    EXPECT_TRUE(u.VersionNumber().isEmpty());
    // These lists start with one empty element and not as empty lists, which code that counts or
    // joins them has to allow for.
    for (const QStringList& l : {u.TablesNotFound(), u.TablesNoChange(), u.TablesDifferentDefs(),
                                 u.TablesFromPreviousInstall()})
        EXPECT_EQ(l, QStringList{QString()});
    EXPECT_FALSE(u.DBFileDefinition());
    // Holds nothing until setFinalFields is called, as Gen does before running a job.
    EXPECT_FALSE(u.FinalFields());
}

TEST(SchemaObject, TypeTestsAndDelimiters)
{
    // The numeric types are no single range: 11 and 131 belong to them, while 7 and 130 do not.
    for (int t : {2, 3, 4, 5, 6, 11, 131})
        EXPECT_TRUE(CKZVDBUpdate::bIsNumericType(t)) << t;
    for (int t : {0, 7, 202, 203, 130})
        EXPECT_FALSE(CKZVDBUpdate::bIsNumericType(t)) << t;
    // A numeric type takes no delimiter. For a textual one the second argument chooses between the
    // single quote and the double quote.
    EXPECT_EQ(CKZVDBUpdate::szValueDelimiter(3, true), "");
    EXPECT_EQ(CKZVDBUpdate::szValueDelimiter(202, true), "'");
    EXPECT_EQ(CKZVDBUpdate::szValueDelimiter(202, false), "\"");
}

TEST(SchemaObject, ProgramVersionFindsDatabaseVersionFive)
{
    CKZVDBUpdate u;
    EXPECT_DOUBLE_EQ(u.GetKZVExeVer(), 5.00003);
    Connection rsc;
    ASSERT_TRUE(rsc.openFile(testinst::TestInstallation::builtResourcesDir() + "/rsc.mdb"));
    // The version found is not above the one asked for: 5.00003 gives 5.0, 4.5 gives 4.0, and
    // 3.00002 gives itself. When none fits, as with 2.0 below, the result is -1 and an error is
    // sent.
    EXPECT_DOUBLE_EQ(u.GetDBVerFromExeVer(&rsc, u.GetKZVExeVer()), 5.0);
    EXPECT_DOUBLE_EQ(u.GetDBVerFromExeVer(&rsc, 3.00002), 3.00002);
    EXPECT_DOUBLE_EQ(u.GetDBVerFromExeVer(&rsc, 4.5), 4.0);
    // Attached after the successful lookups, so the count of 1 belongs to the failing one.
    QSignalSpy errors(&u, &CKZVDBUpdate::SystemException);
    EXPECT_DOUBLE_EQ(u.GetDBVerFromExeVer(&rsc, 2.0), -1.0);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.first().first().toString(),
              "Error in GetDBVerFromExeVer: no records found looking for Exe Version 2");
}

// ---- server installations with a dedicated administrative role ----

TEST(ServerGeneration, AdministrativeRoleWithoutSuperuserRights)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(10);
    const QString adminRole = "scriv_adm_" + tag;
    // The role may create databases and roles but is no superuser, so the job has to manage with
    // these two rights. The password is passed as a SCRAM verifier, which keeps its plain text out
    // of the statement.
    ASSERT_TRUE(dbtest::serverAdmin("CREATE ROLE " + adminRole + " LOGIN CREATEDB CREATEROLE PASSWORD '" +
                                    serverroles::scramVerifier("Adm-pass-7") + "'"));
    {
        // The enclosing block ends Gen's life before the role is dropped at the end of the test:
        // PostgreSQL refuses to drop a role that still owns a database.
        Gen g(Kind::PostgreSQL);
        g.u.setAdminUser(adminRole);
        g.u.setAdminPassword("Adm-pass-7");
        g.definition("");
        g.builtResources();
        g.u.GenerateDB();
        EXPECT_TRUE(g.exceptions().isEmpty()) << g.exceptions().join('\n').toStdString();
        Connection cn;
        // (The role's session on the database it has just made, before any
        // account reaches it: the only one of its sessions that names the
        // practice's tables plainly.)
        cn.setBuildsNewDatabase(true);
        ASSERT_TRUE(cn.openServer(dbtest::serverLink(g.pgName), adminRole, "Adm-pass-7")) << cn.lastError().toStdString();
        EXPECT_EQ(cn.scalar("SELECT [Value] FROM ProgUtils WHERE [Key]='DBVersion'").toString(), "5");
        EXPECT_TRUE(cn.isMemberOf(adminRole, "Admins"));
        // A wrong password is refused: the role is not trusted.
        Connection bad;
        EXPECT_FALSE(bad.openServer(dbtest::serverLink(g.pgName), adminRole, "wrong"));

        // The accounts' permissions are the administrators' from the start: an
        // account that joins the practice's Users before any account was saved
        // in the user manager sets neither its own nor another's; the
        // administrative role sets them.
        const QString plain = "scriv_plain_" + tag;
        ASSERT_TRUE(dbtest::serverAdmin("CREATE ROLE " + plain + " LOGIN PASSWORD '" +
                                        serverroles::scramVerifier("Plain-pass-3") + "'"));
        // Runs even when an ASSERT below leaves the test early, so the extra role does not stay
        // behind on the server.
        const auto dropPlain = qScopeGuard([&] { dbtest::serverAdmin("DROP ROLE IF EXISTS " + plain); });
        ASSERT_TRUE(dbtest::serverAdmin("GRANT " + serverroles::groupRole(g.pgName, "Users") + " TO " + plain));
        Connection user;
        ASSERT_TRUE(user.openServer(dbtest::serverLink(g.pgName), plain, "Plain-pass-3")) << user.lastError().toStdString();
        // The order inside the loop matters. The member's insert is refused, the administrator's
        // insert then creates the row, and only with that row in place does the refused update
        // mean something, as it would otherwise have nothing to change.
        for (const QString& account : {plain, adminRole}) {
            SCOPED_TRACE(account.toStdString());
            const QString key = platform::db::changeRightsKey(account);
            EXPECT_FALSE(user.execute("INSERT INTO UserDB([Key],[Value]) VALUES(?,'7')", {key}));
            // Compared at its end, which leaves room for whatever stands in front of the refusal
            // text in the error message.
            EXPECT_TRUE(user.lastError().endsWith(platform::db::rightsRowsRefusalText())) << user.lastError().toStdString();
            EXPECT_TRUE(cn.execute("INSERT INTO UserDB([Key],[Value]) VALUES(?,'1')", {key})) << cn.lastError().toStdString();
            EXPECT_FALSE(user.execute("UPDATE UserDB SET [Value]='7' WHERE [Key]=?", {key}));
        }
        // Another setting of the same account goes into the same table, so the refusals depend on
        // the key and not on the table.
        EXPECT_TRUE(user.execute("INSERT INTO UserDB([Key],[Value]) VALUES(?,'2')", {plain + "_Zoom"}))
            << user.lastError().toStdString();
        // Still the administrator's 1 and not the 7 that the member tried to set.
        EXPECT_EQ(cn.scalar("SELECT [Value] FROM UserDB WHERE [Key]=?", {platform::db::changeRightsKey(plain)}).toString(),
                  "1");
        // Both sessions end before the guard drops the member's role and Gen drops the database.
        user.close();
        cn.close();
    }
    dbtest::serverAdmin("DROP ROLE IF EXISTS " + adminRole);
}

}  // namespace

namespace {
TEST(SchemaObject, StringOfTablesEndsWithTheEmptyElementsLine)
{
    CKZVDBUpdate u;
    // A CR LF follows every element, the empty one included, so three names and an empty element
    // give four line ends and the text closes with an empty line.
    EXPECT_EQ(u.GetStringOfTables({"A", "B", "C", ""}), "A\r\nB\r\nC\r\n\r\n");
    // The starting list is one empty element, so the result is a single line end and not an empty
    // text.
    EXPECT_EQ(u.GetStringOfTables(u.TablesNoChange()), "\r\n");
}
}  // namespace
