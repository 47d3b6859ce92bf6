/*
 * Tests the lookup procedures that work on the shared database connection: choosing between the
 * main and an outside patient database, patient and document searches, lookups of voice commands,
 * classes, fields and headers, and reads that break off part-way. The parameterised tests build an
 * environment for one backend, seed rows through the fixture, call a global procedure and check
 * its answer together with the globals, logs and message boxes it leaves behind. Order matters for
 * the patient queries: the settings are written first, gOpenPatientSource then sets the patient
 * connection and table, and gLoadPatientFieldNames reads the column names. The connection text
 * tests use no fixture, as they work on strings or open a connection of their own.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "RecordsDbEnv.h"
#include "SQLData.h"
#include "cPatient.h"
#include "mainModule.h"  // the shared key/value procedures
#include "startup/mainModule_lookups.h"
#include "ui.h"

using dbtest::Kind;

// Each test gets its own Env, and several rely on that: they expect an absent key or an empty
// table before they write anything themselves.
class Lookups : public ::testing::TestWithParam<Kind> {
protected:
    std::unique_ptr<recordsdb::Env> env;

    void SetUp() override
    {
        // Has to come before the environment is built, because a PostgreSQL environment needs a
        // running server.
        SCRIV_SKIP_WITHOUT_SERVER(GetParam());
        env = std::make_unique<recordsdb::Env>(GetParam());
        // A fatal assertion leaves just the function it stands in. The wrapper passes a helper's
        // failure on to SetUp, which would otherwise carry on with missing tables.
        ASSERT_NO_FATAL_FAILURE(env->tables({"ProgUtils", "UserDB", "Patients", "Documents", "printconfig",
                                             "tmpltHdrCfg", "VcCmds", "cmdMacros", "Classes"}));
        ASSERT_NO_FATAL_FAILURE(patientstest::seedPatientFields(cn()));
    }
    // GoogleTest also calls this after a skipped or failed SetUp; resetting an empty unique_ptr
    // does nothing, so env may still be null here.
    void TearDown() override { env.reset(); }
    // A borrowed pointer: env keeps the connection, so the result must not be kept beyond
    // TearDown, and env must exist when this is called.
    platform::db::Connection* cn() { return env->cn.get(); }
    // ASSERT_TRUE returns from exec alone. A refused statement marks the test as failed and shows
    // the SQL and the database's error, but the calling test body goes on.
    void exec(const QString& sql, const QVariantList& params = {})
    {
        ASSERT_TRUE(cn()->execute(sql, params)) << sql.toStdString() << ": " << cn()->lastError().toStdString();
    }
    // The account number is the id with an "A" in front, so id "1" becomes "A1". The values are
    // bound, which lets a name like O'Brien through without escaping.
    void addPatient(const QString& id, const QString& last, const QString& first)
    {
        exec("INSERT INTO Patients([PatientID],[AccountNumber],[lastName],[firstName]) VALUES(?,?,?,?)",
             {id, "A" + id, last, first});
    }
    // An outside patient database: a SQLite file with table PATREC.
    QString makeOutside(const QTemporaryDir& dir)
    {
        // The file lies in the caller's temporary directory, which is deleted with its
        // QTemporaryDir, so that object must outlive every use of the returned path.
        const QString path = dir.path() + "/outside.db";
        platform::db::Connection o;
        // EXPECT and not ASSERT, because fatal assertions can be used only in functions that
        // return void.
        EXPECT_TRUE(o.openFile(path, true));
        QList<platform::db::ColumnSpec> cols;
        for (const char* name : {"PatientID", "AccountNumber", "Deleted", "lastName", "firstName"})
            cols << platform::db::ColumnSpec{name, "dbText", 50, 0};
        EXPECT_TRUE(o.createTable("PATREC", cols));
        // The single row uses id 70 with a name that appears nowhere in the main database, so a
        // test can tell from the name which source answered.
        EXPECT_TRUE(o.execute("INSERT INTO PATREC(PatientID,lastName,firstName) VALUES('70','Outside','Olive')"));
        return path;
    }
};

// Runs six settings of the switch through one environment, opening the source again each time. A
// missing key, "FALSE" and "yes" keep the main database; "true" selects the outside table in each
// of the three spellings tried.
TEST_P(Lookups, TheSwitchChoosesThePatientSource)
{
    QTemporaryDir dir;
    const QString outside = makeOutside(dir);
    // The SQLite file is made in the folder gSharedDir names, in keeping with the rule tested
    // further down that a file source must lie under the installation's folder.
    gSharedDir = dir.path();
    gSetValue("ProgUtils", "EXTERNAL_DB_TABLENAME", "PATREC");
    platform::settings::machinePut("Scrivana", "EXTERNAL_DB_CONNSTR", "Driver=QSQLITE;Database=" + outside);
    struct Case {
        const char* value;  // nullptr: no key
        bool outside;
    };
    const Case cases[] = {{nullptr, false}, {"FALSE", false}, {"yes", false}, {"true", true}, {"True", true},
                          {"TRUE", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "<missing>");
        // Clears the value left by the case before, so that the case with a null value really runs
        // without the key.
        exec("DELETE FROM ProgUtils WHERE [Key]='CONNECT_TO_OUTSIDE_DB'");
        if (c.value)
            gSetValue("ProgUtils", "CONNECT_TO_OUTSIDE_DB", c.value);
        ASSERT_TRUE(gOpenPatientSource());
        EXPECT_EQ(gOutsideDB, c.outside);
        EXPECT_EQ(gPatientTable, c.outside ? "PATREC" : "Patients");
        ASSERT_TRUE(gPatientConnection);
        // Compares the connections themselves: the main source must reuse the environment's
        // connection, while an outside source must have one of its own.
        EXPECT_EQ(gPatientConnection.get() == cn(), !c.outside);
    }
}

// Both databases hold a patient 70, Ivan Inside in the main one and Olive Outside in the file, so
// the name that comes back shows which was read.
TEST_P(Lookups, PatientQueriesReadTheOutsideSource)
{
    QTemporaryDir dir;
    const QString outside = makeOutside(dir);
    addPatient("70", "Inside", "Ivan");
    exec("INSERT INTO Documents([ReferenceID],[PatientID],[DocText]) VALUES('70-doc','70','x')");
    gSetValue("ProgUtils", "CONNECT_TO_OUTSIDE_DB", "TRUE");
    gSharedDir = dir.path();
    // The table name is in lower case here and the connection text ends in a semicolon; the source
    // must open with these variants too.
    gSetValue("ProgUtils", "EXTERNAL_DB_TABLENAME", "patrec");
    platform::settings::machinePut("Scrivana", "EXTERNAL_DB_CONNSTR", "Driver=QSQLITE;Database=" + outside + ";");
    ASSERT_TRUE(gOpenPatientSource());
    gLoadPatientFieldNames();
    EXPECT_EQ(gGetPatientValue("70", "lastName"), "Outside");
    auto all = gSelectPatients();
    ASSERT_EQ(all->State(), 1);
    // One row and not two: the outside source replaces the main Patients table, the two are not
    // merged.
    EXPECT_EQ(all->RecordCount(), 1);
    // The patient record reads the same source, its documents the main database.
    // (Its fields are the outside table's columns.)
    exec("DELETE FROM DBFields WHERE fieldName NOT IN ('patientID','lastName','firstName')");
    cPatient p;
    ASSERT_TRUE(p.GetPatient("70"));
    EXPECT_EQ(p.ReadField("firstName", 0).toString(), "Olive");
    // The one document is the '70-doc' row of the main database. The outside file has no Documents
    // table, so a count taken there could not give 1.
    EXPECT_EQ(p.DocumentCount(), 1);
}

// Lets the open fail twice, first without any connection text and then with a source name that
// does not exist, and checks what callers and logs get to see.
TEST_P(Lookups, AnOutsideSourceThatCannotBeOpenedIsReportedWithoutItsPassword)
{
    gSetValue("ProgUtils", "CONNECT_TO_OUTSIDE_DB", "TRUE");
    // No connection text at all: the key reads as "NO_VALUE_FOUND".
    QString error;
    EXPECT_FALSE(gOpenPatientSource(&error));
    // A failed outside source does not fall back to the main database: gOutsideDB stays true and
    // gPatientConnection is null, so code that follows a failed open must not use the connection.
    EXPECT_TRUE(gOutsideDB);
    EXPECT_FALSE(gPatientConnection);
    EXPECT_TRUE(error.startsWith("Error in mainModule.gOpenPatientSource: ")) << error.toStdString();
    // EXTERNAL_DB_TABLENAME was not written either, so the table name is the text that stands for
    // a missing key.
    EXPECT_EQ(gPatientTable, "NO_VALUE_FOUND");

    // There are two passwords now, one inside the connection text and one in its own setting.
    // Neither may appear in the error, in either log or in the message boxes.
    platform::settings::machinePut("Scrivana", "EXTERNAL_DB_CONNSTR", "DSN=nosuchsource;UID=reader;PWD=hunter2;");
    platform::settings::machinePut("Scrivana", "EXTERNAL_DB_PASSWORD", "machine-secret");
    EXPECT_FALSE(gOpenPatientSource(&error));
    EXPECT_FALSE(error.contains("hunter2"));
    EXPECT_FALSE(error.contains("machine-secret"));
    for (const QString& text : {env->errLog(), env->dailyLog(), ui::transcript().join("\n")}) {
        EXPECT_FALSE(text.contains("hunter2"));
        EXPECT_FALSE(text.contains("machine-secret"));
    }
    // The password inside the text is not used, and the daily log has to say so, or an
    // administrator could not tell why a log-on that relied on it fails.
    EXPECT_TRUE(env->dailyLog().contains("The password in EXTERNAL_DB_CONNSTR was ignored")) << env->dailyLog().toStdString();
}

// The connection text in the database's ProgUtils table (writable by every
// account) opens nothing: only the machine settings' text is used.
TEST_P(Lookups, TheDatabasesStoredConnectionTextIsNotUsed)
{
    QTemporaryDir dir;
    const QString outside = makeOutside(dir);
    gSharedDir = dir.path();
    gSetValue("ProgUtils", "CONNECT_TO_OUTSIDE_DB", "TRUE");
    gSetValue("ProgUtils", "EXTERNAL_DB_TABLENAME", "PATREC");
    // Switch, table name and file are as in the tests that succeed; what differs is that the text
    // is stored in ProgUtils and not in the machine settings. The open must fail, and its error
    // names the command that takes the text over.
    gSetValue("ProgUtils", "EXTERNAL_DB_CONNSTR", "Driver=QSQLITE;Database=" + outside);
    QString error;
    EXPECT_FALSE(gOpenPatientSource(&error));
    EXPECT_FALSE(gPatientConnection);
    EXPECT_TRUE(error.contains("scrivmkinst --adopt-outside-source")) << error.toStdString();
    // A text naming a driver library is refused before the driver manager sees it.
    platform::settings::machinePut("Scrivana", "EXTERNAL_DB_CONNSTR", "DRIVER=/tmp/evil.so;DSN=x");
    EXPECT_FALSE(gOpenPatientSource(&error));
    EXPECT_TRUE(error.contains("names a driver")) << error.toStdString();
}

// A text passes if it names a DSN or one of Qt's own drivers, with a SQLite file under the given
// folder. Driver library paths, driver names in braces, FILEDSN, additional SAVEFILE or Setup
// parts and texts without any source are refused.
TEST(OutsideConnectionText, OnlyNamedSourcesAndFilesOfTheInstallation)
{
    QTemporaryDir root;
    QTemporaryDir elsewhere;
    struct Case {
        QString text;
        bool accepted;
    };
    // Paths are judged by where they lead, not by how they begin: root/sub/../outside.db ends up
    // inside root and passes, though no folder "sub" exists, while root/../outside.db climbs out
    // and is refused.
    const QList<Case> cases = {
        {"DSN=practice_pm", true},
        {"Provider=MSDASQL;DSN=practice_pm;UID=reader;PWD=x", true},
        {"Driver=QPSQL;Host=db.local;Port=5432;Database=pm;UID=reader", true},
        {"Driver=QSQLITE;Database=" + root.path() + "/outside.db", true},
        {"Driver=QSQLITE;Database=" + root.path() + "/sub/../outside.db", true},
        {"Driver=QSQLITE;Database=" + elsewhere.path() + "/outside.db", false},
        {"Driver=QSQLITE;Database=" + root.path() + "/../outside.db", false},
        {"DRIVER=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so;Database=/tmp/a.db", false},
        {"Driver={SQLite3};Database=/tmp/a.db", false},
        {"FILEDSN=/tmp/x.dsn", false},
        {"DSN=practice_pm;SAVEFILE=/tmp/out.dsn", false},
        {"DSN=practice_pm;Setup=/tmp/evil.so", false},
        {"UID=reader", false},
        {"", false},
    };
    // An empty answer means accepted, otherwise the answer is the reason for the refusal, so
    // isEmpty() can be compared directly with the expected flag.
    for (const Case& c : cases)
        EXPECT_EQ(outsideConnectionProblem(c.text, root.path()).isEmpty(), c.accepted) << c.text.toStdString();
}

// The key of each part decides, without regard to case or surrounding spaces, and a longer key
// that ends in "Database Password" counts as well. A value in braces is one piece: from
// "pwd={a;b};DSN=x" just "DSN=x" remains. "UID=pwdless" stays, because there the letters are in
// the value.
TEST(OutsideConnectionText, PasswordPartsAreStripped)
{
    struct Case {
        const char* in;
        const char* out;
        bool stripped;
    };
    const Case cases[] = {
        {"DSN=patients;UID=reader;PWD=secret;", "DSN=patients;UID=reader;", true},
        {"Driver={SQL Server};Server=s1;Password=x;Database=pm", "Driver={SQL Server};Server=s1;Database=pm", true},
        {"pwd={a;b};DSN=x", "DSN=x", true},
        {" Pwd = y ; DSN=x", "DSN=x", true},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=f.mdb;Jet OLEDB:Database Password=zz",
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=f.mdb", true},
        {"DSN=x;UID=pwdless", "DSN=x;UID=pwdless", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected flag, so a call that leaves the output argument
        // untouched fails the test, also where false is expected.
        bool stripped = !c.stripped;
        EXPECT_EQ(stripConnectionPassword(c.in, &stripped), c.out) << c.in;
        EXPECT_EQ(stripped, c.stripped) << c.in;
    }
}

// Calls openOutsideConnection directly, without settings or logs in between, so the error text
// checked here is the function's own.
TEST(OutsideConnectionText, AFailedOpenNeverShowsThePassword)
{
    QString error;
    EXPECT_FALSE(openOutsideConnection("DSN=nosuchsource;PWD=hunter2", "machine-secret", "/srv/practice", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(error.contains("hunter2"));
    EXPECT_FALSE(error.contains("machine-secret"));
    // The file's path lies below the permitted folder, so its location is no reason to refuse it;
    // the open must fail because that folder does not exist.
    EXPECT_FALSE(openOutsideConnection("Driver=QSQLITE;Database=/nonexistent/folder/x.db", "", "/nonexistent", &error));
}

// Values are bound, but a column name and an operator cannot be, so they have to be known ones or
// the select is refused. A refusal gives State() 0, whereas a select that finds nothing gives
// State() 1 with no rows; callers need to keep the two apart.
TEST_P(Lookups, PatientsAreSelectedWithBoundValues)
{
    ASSERT_TRUE(gOpenPatientSource());
    gLoadPatientFieldNames();
    addPatient("1", "O'Brien", "Ann");
    addPatient("2", "Baker", "Bob");
    addPatient("3", "Adams", "Cy");
    // Leaves out O'Brien and sorts the other two by last name, so Adams comes first although Baker
    // was inserted earlier. The sort column is found in capitals too.
    auto rs = gSelectPatients("lastName", "<>", {"O'Brien"}, "LASTNAME");
    ASSERT_EQ(rs->State(), 1);
    EXPECT_EQ(rs->RecordCount(), 2);
    EXPECT_EQ(rs->Data("lastName").toString(), "Adams");
    struct Case {
        const char* column;
        const char* op;
        QVariantList values;
        long rows;  // -1: refused, no rows read
    };
    // "%a%" matches Baker and Adams, and IN with 1, 3 and 9 finds two rows as there is no patient
    // 9. The text with quotes and OR is compared as an ordinary last name and matches none. An
    // empty list for IN is refused, not read as "no rows".
    const QList<Case> cases = {
        {"lastName", "like", {"%a%"}, 2},
        {"PatientID", "IN", {"1", "3", "9"}, 2},
        {"lastName", "=", {"x' OR '1'='1"}, 0},
        {"lastName; DROP TABLE Patients", "=", {"x"}, -1},   // not a column
        {"lastName", "= ? OR 1=1 OR lastName =", {"x"}, -1}, // not an operator
        {"lastName", "=", {"a", "b"}, -1},                   // one value for "="
        {"PatientID", "IN", {}, -1},
    };
    for (const Case& c : cases) {
        auto r = gSelectPatients(c.column, c.op, c.values);
        if (c.rows < 0) {
            EXPECT_EQ(r->State(), 0) << c.column << " " << c.op;
        } else {
            ASSERT_EQ(r->State(), 1) << c.column << " " << c.op;
            EXPECT_EQ(r->RecordCount(), c.rows) << c.column << " " << c.op;
        }
    }
    // Still the three patients added above, so the text with DROP TABLE was not run as a
    // statement.
    EXPECT_EQ(env->cell("SELECT COUNT(*) FROM Patients"), "3");
    EXPECT_EQ(gSelectPatients(QString(), QString(), {}, "no such column")->State(), 0);
    auto one = gSelectPatient("1");
    ASSERT_EQ(one->State(), 1);
    EXPECT_EQ(one->Data("firstName").toString(), "Ann");
    EXPECT_TRUE(gSelectPatient("1' OR '1'='1")->Eof());
    EXPECT_EQ(gGetPatientValue("2", "firstName"), "Bob");
    // An unknown patient and an unknown column both give an empty string, so a caller cannot tell
    // either from a field that is simply empty.
    EXPECT_EQ(gGetPatientValue("9", "firstName"), "");
    EXPECT_EQ(gGetPatientValue("2", "nosuchcolumn"), "");
}

// gSearchDocumentText returns two filter texts with ? marks and, apart from them, the values to
// bind. The table is filled to exactly 250 matches, which must pass, and later gets one more.
TEST_P(Lookups, DocumentSearchListsUpTo250Documents)
{
    // One transaction around the inserts saves a commit for each of the 250 rows, which would be
    // slow on a file database.
    ASSERT_TRUE(cn()->beginTransaction());
    for (int i = 0; i < 250; ++i)
        exec("INSERT INTO Documents([ReferenceID],[PatientID],[DocText]) VALUES(?,?,?)",
             {QString("doc%1").arg(i), QString::number(i % 3), "knee pain, left"});
    exec("INSERT INTO Documents([ReferenceID],[PatientID],[DocText]) VALUES('o1','7','the patient''s shoulder')");
    ASSERT_TRUE(cn()->commitTransaction());

    QString pf = "unchanged", df = "unchanged";
    QVariantList pp, dp;
    EXPECT_EQ(gSearchDocumentText("knee", pf, df, pp, dp), "Success");
    // One patient value per document, duplicates included: i % 3 yields just the patients 0, 1 and
    // 2, yet the list has 250 entries, in step with the ? marks.
    EXPECT_EQ(pp.size(), 250);
    EXPECT_EQ(dp.size(), 250);
    EXPECT_TRUE(pf.startsWith("PatientID in (?,?"));
    EXPECT_TRUE(df.startsWith("Documents.ReferenceID in (?,?"));
    EXPECT_EQ(pf.count('?'), 250);

    // A text with an apostrophe is searched, not refused.
    EXPECT_EQ(gSearchDocumentText("patient's", pf, df, pp, dp), "Success");
    // The list holds "7" alone, so a call replaces the values of the previous search and does not
    // add to them.
    EXPECT_EQ(pp, QVariantList{"7"});
    auto patients = gSelectPatients("PatientID", "IN", pp);
    // The list can be passed on to gSelectPatients as it is. The state alone is checked, because
    // no patient 7 was inserted and the result may be empty.
    EXPECT_EQ(patients->State(), 1);

    exec("INSERT INTO Documents([ReferenceID],[PatientID],[DocText]) VALUES('doc250','1','knee again')");
    // With "doc250" there are 251 matches. The markers show that a refused search leaves both
    // filter texts as they were, so a caller's current filter survives.
    pf = "before";
    df = "before";
    EXPECT_EQ(gSearchDocumentText("knee", pf, df, pp, dp),
              "There are 251 Documents that fit this description.  This many documents cannot be displayed.  Please "
              "enter more specific criteria.");
    EXPECT_EQ(pf, "before");
    EXPECT_EQ(df, "before");

    // No match is a success too. The filters then compare with an id meant to match no row, and as
    // they contain no ? mark, the value list must be empty.
    EXPECT_EQ(gSearchDocumentText("elbow", pf, df, pp, dp), "Success");
    EXPECT_EQ(pf, "PatientID ='nopatientsmatchthis'");
    EXPECT_EQ(df, "Documents.ReferenceID='notdocumentsmatchthis'");
    EXPECT_TRUE(pp.isEmpty());
}

// Types 1 to 3 have names and other numbers give an empty string. A print configuration is found
// through a description that begins with the type's name, without regard to case; with an empty
// table the answer is 0.
TEST_P(Lookups, DocumentTypesAndTheirPrintConfigurations)
{
    EXPECT_EQ(gGetDocTypeName(1), "Exam");
    EXPECT_EQ(gGetDocTypeName(2), "Correspondence");
    EXPECT_EQ(gGetDocTypeName(3), "Prescription");
    EXPECT_EQ(gGetDocTypeName(0), "");
    EXPECT_EQ(gGetDocTypeName(4), "");
    EXPECT_EQ(gGetPrintCfgForDocType(1), 0);  // no configurations yet
    // Inserted from the highest id down, so that simply taking the first row entered would give 7
    // for correspondence instead of the expected 5.
    for (const auto& [id, text] : std::initializer_list<std::pair<int, const char*>>{
             {9, "Prescription pad"}, {7, "CORRESPONDENCE plain"}, {5, "Correspondence - Standard"}, {3, "Exam Standard"}})
        exec("INSERT INTO printconfig([printCfgID],[description]) VALUES(?,?)", {id, text});
    // Type 2 fits the configurations 7 and 5 and gets 5. Types 0 and 4 have no name to look for
    // and get 3, the lowest id in the table.
    const std::pair<short, long> cases[] = {{1, 3}, {2, 5}, {3, 9}, {0, 3}, {4, 3}};
    for (const auto& [type, cfg] : cases)
        EXPECT_EQ(gGetPrintCfgForDocType(type), cfg) << type;
}

TEST_P(Lookups, VoiceCommandTextsAreFoundPerLibrary)
{
    exec("INSERT INTO VcCmds([referenceID],[VCmd],[specialty]) VALUES(1,'Next Field','FamilyPractice')");
    exec("INSERT INTO VcCmds([referenceID],[VCmd]) VALUES(2,'Go Home')");  // every library
    exec("INSERT INTO VcCmds([referenceID],[VCmd],[specialty]) VALUES(3,'Both','Cardiology')");
    exec("INSERT INTO cmdMacros([referenceID],[VCmd],[specialty]) VALUES(1,'Both','Cardiology')");
    exec("INSERT INTO cmdMacros([referenceID],[VCmd],[specialty]) VALUES(2,'Doctor''s Macro','FamilyPractice')");
    struct Case {
        const char* command;
        const char* specialty;
        // 1 if VcCmds has the text, even when cmdMacros has it as well; 2 if just cmdMacros has
        // it; 0 if neither does.
        short result;
    };
    // An empty specialty looks in every library, which is why "Next Field" is found with "" but
    // not with "Cardiology". "Go Home" has no specialty of its own and is found from any library.
    const Case cases[] = {
        {"Next Field", "FamilyPractice", 1}, {"Next Field", "Cardiology", 0}, {"Next Field", "", 1},
        {"Go Home", "Cardiology", 1},        {"Both", "Cardiology", 1},       {"Both", "", 1},
        {"Doctor's Macro", "FamilyPractice", 2}, {"Doctor's Macro", "Cardiology", 0}, {"Nothing", "", 0},
        {"next field", "familypractice", 1},  // text compares without regard to case
    };
    for (const Case& c : cases)
        EXPECT_EQ(gVCmdExists(c.command, c.specialty), c.result) << c.command << " / " << c.specialty;

    EXPECT_TRUE(gDeleteMacro("Doctor's Macro"));
    EXPECT_EQ(env->cell("SELECT COUNT(*) FROM cmdMacros"), "1");
    exec("INSERT INTO VcCmds([referenceID],[VCmd],[specialty]) VALUES(4,'Both','FamilyPractice')");
    EXPECT_TRUE(gDeleteVCmd("Both"));  // in every library
    // The rows 3 and 4 share the text "Both" in different libraries and go together, leaving 1 and
    // 2.
    EXPECT_EQ(env->cell("SELECT COUNT(*) FROM VcCmds"), "2");
    // True even though nothing matched, so the answer does not tell whether a row was removed.
    EXPECT_TRUE(gDeleteVCmd("never there"));
}

// The current user's specialty selects the library, so it is set before the lookups. An empty
// display name, a class of another library and an unknown class all read "undefined".
TEST_P(Lookups, ClassesOfTheUsersLibrary)
{
    gCurrentUser->setSpecialty("FamilyPractice");
    exec("INSERT INTO Classes([ID],[className],[displayName],[specialty],[ordinal]) VALUES(1,'HPI','History',"
         "'FamilyPractice',2.5)");
    exec("INSERT INTO Classes([ID],[className],[displayName],[specialty],[ordinal]) VALUES(2,'ROS','','FamilyPractice',3)");
    exec("INSERT INTO Classes([ID],[className],[displayName],[specialty]) VALUES(3,'PE','Exam','FamilyPractice')");
    exec("INSERT INTO Classes([ID],[className],[displayName],[specialty],[ordinal]) VALUES(4,'CV','Heart','Cardiology',1)");
    EXPECT_EQ(gGetClassDisplayName("HPI"), "History");
    EXPECT_EQ(gGetClassDisplayName("ROS"), "undefined");
    EXPECT_EQ(gGetClassDisplayName("CV"), "undefined");  // another library's class
    EXPECT_EQ(gGetClassDisplayName("Nope"), "undefined");
    EXPECT_EQ(gGetClassDisplayName("it's"), "undefined");
    // The key is the ordinal, "~~~" and the class name. A missing ordinal, as for PE, and a
    // missing class both count as 0, and a whole number is written without decimals, so 3 gives
    // "3~~~ROS".
    EXPECT_EQ(gGetClassSortKey("HPI"), "2.5~~~HPI");
    EXPECT_EQ(gGetClassSortKey("ROS"), "3~~~ROS");
    EXPECT_EQ(gGetClassSortKey("PE"), "0~~~PE");
    EXPECT_EQ(gGetClassSortKey("Nope"), "0~~~Nope");
}

TEST_P(Lookups, PatientFieldsAndTheirColumns)
{
    // Renames one column before gLoadPatientFieldNames runs, since that call fills the gFld
    // variables checked below. The other fields keep a column of the same name.
    exec("UPDATE DBFields SET nameTranslation='SSN' WHERE fieldName='SSnumber'");
    EXPECT_EQ(gGetNameTranslation("nosuchfield"), "");
    EXPECT_EQ(gGetNameTranslation("lastName"), "lastName");
    EXPECT_EQ(gGetNameTranslation("SSnumber"), "SSN");
    gLoadPatientFieldNames();
    EXPECT_EQ(gFldPatientID, "patientID");
    EXPECT_EQ(gFldFirstName, "firstName");
    EXPECT_EQ(gFldLastName, "lastName");
    EXPECT_EQ(gFldBirthDate, "birthDate");
    EXPECT_EQ(gFldSex, "sex");
    EXPECT_EQ(gFldSSNumber, "SSN");
    EXPECT_EQ(gFldDateOfInjury, "dateOfInjury");
    EXPECT_EQ(gFldInsuranceCarrier, "insuranceCarrier");
    EXPECT_EQ(gFldClaimNumber, "claimNumber");
    EXPECT_TRUE(gDBFieldExists("birthDate"));
    // Letter case does not matter for a field name, and the text with quotes below is looked up as
    // a name that does not exist.
    EXPECT_TRUE(gDBFieldExists("BIRTHDATE"));
    EXPECT_FALSE(gDBFieldExists("DOB"));
    EXPECT_FALSE(gDBFieldExists("x' OR '1'='1"));
}

TEST_P(Lookups, PatientFieldTranslationsHoldUntilTheColumnNamesAreReadAgain)
{
    const QStringList fields{"SSnumber", "lastName", "nosuchfield"};
    gLoadPatientFieldNames();
    // A field without a row in DBFields still gets an entry, with an empty column name, so callers
    // find each name they asked for.
    const QHash<QString, QString> first{{"SSnumber", "SSnumber"}, {"lastName", "lastName"}, {"nosuchfield", ""}};
    EXPECT_EQ(gPatientFieldTranslations(fields), first);
    // Like the gFld... names, what was read holds until the names are read again.
    exec("UPDATE DBFields SET nameTranslation='SSN' WHERE fieldName='SSnumber'");
    EXPECT_EQ(gPatientFieldTranslations(fields), first);
    gLoadPatientFieldNames();
    EXPECT_EQ(gPatientFieldTranslations(fields).value("SSnumber"), "SSN");
    // Another connection (another log-on or database) is read afresh.
    dbtest::ScratchDb other(GetParam());
    const std::shared_ptr<platform::db::Connection> otherCn(std::move(other.cn));
    ASSERT_NO_FATAL_FAILURE(patientstest::seedPatientFields(otherCn.get()));
    ASSERT_TRUE(otherCn->execute("UPDATE DBFields SET nameTranslation='surname' WHERE fieldName='lastName'"));
    // Only the connection changes here, the names are not loaded again. Getting "surname"
    // therefore shows that remembered translations are not carried over to another connection.
    gVars->setConnection(otherCn);
    EXPECT_EQ(gPatientFieldTranslations({"lastName", "SSnumber"}),
              (QHash<QString, QString>{{"lastName", "surname"}, {"SSnumber", "SSnumber"}}));
    // Puts the environment's connection back before the scratch database goes away; the
    // translations must then be those of the first database again.
    gVars->setConnection(env->cn);
    EXPECT_EQ(gPatientFieldTranslations({"SSnumber"}).value("SSnumber"), "SSN");
}

// Finding a row in tmpltHdrCfg stores "True" in ProgUtils, and later calls answer from there. A
// negative answer is not stored, so a list added afterwards is still noticed.
TEST_P(Lookups, HeaderListsAreRememberedOnceFound)
{
    EXPECT_FALSE(gHeaderCfgExists());
    EXPECT_EQ(gGetValue("ProgUtils", "HeaderCfgExists", "<none>"), "<none>");
    exec("INSERT INTO tmpltHdrCfg([ID],[name],[fldlist]) VALUES(1,'Standard','1000,0,4')");
    EXPECT_TRUE(gHeaderCfgExists());
    EXPECT_EQ(gGetValue("ProgUtils", "HeaderCfgExists", "<none>"), "True");
    exec("DELETE FROM tmpltHdrCfg");
    EXPECT_TRUE(gHeaderCfgExists());  // from ProgUtils alone
}

TEST_P(Lookups, AHeaderListIsLinkedToAConfiguration)
{
    exec("INSERT INTO printconfig([printCfgID],[description]) VALUES(4,'Exam Standard')");
    // The call writes the list's number into the configuration's row; no list 12 has been inserted
    // in this test.
    EXPECT_TRUE(gSetTmpltHdrCfg(12, 4));
    EXPECT_EQ(env->cell("SELECT tmpltHdrCfg FROM printconfig WHERE printCfgID=4"), "12");
    // Success shows no box, so the single box after the failed call below must come from that
    // failure.
    EXPECT_TRUE(ui::transcript().isEmpty());
    // A refused statement is reported and no longer answered as a success.
    exec("DROP TABLE printconfig");
    EXPECT_FALSE(gSetTmpltHdrCfg(12, 4));
    EXPECT_EQ(ui::transcript().size(), 1);
}

TEST_P(Lookups, TheDemographicsPromptIsShownOnce)
{
    gShowNoDemoCfg();  // no prompt registered: an error is reported, nothing shown
    EXPECT_TRUE(env->errLog().contains("gShowNoDemoCfg: the demographics prompt is not available"))
        << env->errLog().toStdString();
    QList<long> shown;
    setNoDemoCfgPrompt([&shown](long selection) {
        shown << selection;
        gDemoPromptClosed = true;  // as the prompt does when it unloads
    });
    gShowNoDemoCfg();
    gShowNoDemoCfg();
    // One entry for two calls: gDemoPromptClosed was set during the first, and the second shows
    // nothing. The prompt is given selection 0.
    EXPECT_EQ(shown, QList<long>{0});
    // The registered function refers to the local list "shown", so it has to be removed before the
    // test returns.
    setNoDemoCfgPrompt({});
}

// Rows that break off after they began to come (the statement stopped, the
// link lost while they came) are no whole answer: a read to their end is
// told apart from a whole one and said once, and a read that counts its rows
// fails as a statement does. A whole read is whole.
TEST_P(Lookups, RowsThatBreakOffAreToldApartFromAWholeAnswer)
{
    // Two rows, then a failure of the third.
    const QString sql =
        GetParam() == Kind::SQLite
            ? "WITH RECURSIVE g(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM g WHERE x<5) "
              "SELECT CASE WHEN x<3 THEN x ELSE abs(-9223372036854775807-1) END AS n FROM g"
            : "SELECT CASE WHEN g<3 THEN g ELSE 1/(g-g) END AS n FROM generate_series(1,5) g";
    // Both statements give 1 and 2 and fail on the third row: SQLite cannot take abs() of the
    // smallest 64-bit integer, and PostgreSQL divides by g-g, which is 0. Clearing the transcript
    // lets the count below cover this read alone.
    ui::clearTranscript();
    WindowRead read(cn());
    SQLData rs;
    // The statement itself starts well, so ran() is true; the failure comes later, while rows are
    // being fetched.
    ASSERT_TRUE(read.ran(rs.SQL(cn(), sql, 0)));
    QStringList got;
    // Eof() ends the loop at a break as it does at the true end, so the loop cannot tell them
    // apart. whole() has to be asked afterwards.
    for (; !rs.Eof(); rs.NextRow())
        got << rs.Data("n").toString();
    EXPECT_EQ(got, QStringList({"1", "2"}));
    EXPECT_FALSE(read.whole());
    // Asked a second time on purpose: the answer stays false, but the box must not be shown again.
    EXPECT_FALSE(read.whole());
    EXPECT_EQ(ui::transcript().size(), 1) << ui::transcript().join('\n').toStdString();

    SQLData counted;
    // Counting means fetching to the last row before the call returns, so here the break makes
    // SQL() itself fail.
    EXPECT_FALSE(counted.SQL(cn(), sql, 0, 1));

    WindowRead second(cn());
    SQLData all;
    ASSERT_TRUE(second.ran(all.SQL(cn(), "SELECT 7 AS n", 0)));
    for (; !all.Eof(); all.NextRow())
        EXPECT_EQ(all.Data("n").toInt(), 7);
    EXPECT_TRUE(second.whole());
}

INSTANTIATE_TEST_SUITE_P(Backends, Lookups, RECORDSDB_PARAMS);

// Runs once and not per backend, so it names PostgreSQL itself. No folder is passed: a server
// source has no file whose place could be checked.
TEST(OutsideConnectionText, AServerSourceOpensThroughQtsOwnDriver)
{
    SCRIV_SKIP_WITHOUT_SERVER(Kind::PostgreSQL);
    dbtest::ScratchDb outside(Kind::PostgreSQL);
    ASSERT_TRUE(outside.cn->createTable("PATREC", {platform::db::ColumnSpec{"PatientID", "dbText", 20, 2}}));
    ASSERT_TRUE(outside.cn->execute("INSERT INTO PATREC(PatientID) VALUES('5')"));
    const platform::db::ServerLink link = dbtest::serverLink(outside.pgName);
    QString error;
    auto cn = openOutsideConnection("Driver=QPSQL;Host=" + link.host + ";Port=" + QString::number(link.port) +
                                        ";Database=" + link.database + ";UID=" + dbtest::superUser() + ";PWD=ignored",
                                    QString(), QString(), &error);
    ASSERT_TRUE(cn) << error.toStdString();
    EXPECT_EQ(cn->scalar("SELECT COUNT(*) FROM PATREC").toInt(), 1);
}
