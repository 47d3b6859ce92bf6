/*
 * Tests how Attachment loads, saves, deletes and checks its values. The record tests run once for
 * each database kind, on a scratch database that SetUp fills with the needed tables; make() gives
 * attachments joined to that database, with their error and log lines collected in the fixture.
 * Most results are read back through a second attachment or plain SQL, so that they come from the
 * stored row and not from the memory of the object that saved it. The value tests at the end need
 * no database.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "Attachment.h"
#include "DbTestEnv.h"
#include "PatientsTestSupport.h"
#include "RecordsTestSupport.h"
#include "SharedTestSupport.h"
#include "modLogs.h"

using dbtest::Kind;

class AttachmentRecord : public ::testing::TestWithParam<Kind> {
protected:
    // Declared first, so it is built before the scratch database and destroyed after it: the
    // application object and the settings paths are in place by the time SetUp runs.
    sharedtest::Env env;
    std::unique_ptr<dbtest::ScratchDb> db;
    QStringList lines;   // error sink
    QStringList logged;  // log sink

    void SetUp() override
    {
        // Has to come before the scratch database is made, since that needs the server of the
        // chosen kind.
        SCRIV_SKIP_WITHOUT_SERVER(GetParam());
        db = std::make_unique<dbtest::ScratchDb>(GetParam());
        // An attachment's save reads the mark of its encounter's patient.
        patientstest::seedPatientFields(db->cn.get());
        recordstest::createTables(db->cn.get(), {"Attachment", "Encounter", "Patients"});
    }
    platform::db::Connection* cn() { return db->cn.get(); }
    long rows() { return static_cast<long>(cn()->scalar("SELECT COUNT(*) FROM Attachment").toLongLong()); }
    // Both sinks capture this fixture and append to its lists, so all attachments of one test
    // share them; a test that checks several cases clears them in between.
    std::unique_ptr<Attachment> make()
    {
        auto a = std::make_unique<Attachment>();
        a->setConnection(cn());
        a->setErrorSink([this](const QString& l) { lines << l; });
        a->setLogSink([this](const QString& s, const QString& m, long level) {
            // Gives "source|message|level", the form the delete test compares with.
            logged << QString("%1|%2|%3").arg(s, m).arg(level);
        });
        return a;
    }
    // Writes the row by SQL rather than through Save, so that the flags can hold values such as
    // -1, Null or "true". A failed assertion here ends only this helper, not the test that called
    // it.
    void addRow(int id, const QVariant& locked, const QVariant& deleted = "False")
    {
        ASSERT_TRUE(cn()->execute("INSERT INTO Attachment([AttachmentID],[EncounterID],[Locked],[Deleted]) "
                                  "VALUES(?,?,?,?)",
                                  {id, 1, locked, deleted}))
            << cn()->lastError().toStdString();
    }
};

TEST_P(AttachmentRecord, ANewAttachmentIsStoredUnderTheNextKeyAndReadBack)
{
    // With 41 as the only key present, the new record must get 42.
    addRow(41, 0);
    auto a = make();
    EXPECT_EQ(a->EncounterID(), 0);  // 0 passes the check
    a->setAttachmentType("Lab Report");
    // Quotes and a semicolon would break a statement put together from raw text; the save must
    // succeed with them.
    a->setDescription("CBC; O'Neil's \"panel\"");
    a->setCategoryID("2");
    a->setOrigin("Scanner 1");
    a->setFileName("P-100-20240305-001.tif");
    a->setEntryDate("3/5/2024 2:30:15 PM");
    a->setOriginDate("3/1/2024");
    a->setOrientation("Portrait");
    a->setLocked(true);
    a->setInUseBy("WS-07");
    ASSERT_TRUE(a->Save());
    EXPECT_EQ(a->AttachmentID().toLongLong(), 42);
    EXPECT_EQ(rows(), 2);

    // Saving the same record again updates row 42.
    a->setDescription("CBC");
    // The first save left key 42 in the object, so this one updates and the row count stays at 2.
    ASSERT_TRUE(a->Save());
    EXPECT_EQ(rows(), 2);

    // A fresh object, so each value below has made the trip through the database.
    auto back = make();
    back->setAttachmentID("42");
    EXPECT_EQ(back->AttachmentID().toString(), "42");
    EXPECT_EQ(back->AttachmentType(), "Lab Report");
    EXPECT_EQ(back->Description(), "CBC");
    EXPECT_EQ(back->CategoryID(), "2");
    // Derived from the category ID, whose positions count from 0: 0 Audio, 1 Audio-Video, 2 Image.
    EXPECT_EQ(back->Category(), "Image");
    EXPECT_EQ(back->Origin(), "Scanner 1");
    EXPECT_EQ(back->FileName(), "P-100-20240305-001.tif");
    EXPECT_EQ(back->EntryDate(), "3/5/2024 2:30:15 PM");
    EXPECT_EQ(back->OriginDate(), "3/1/2024");
    EXPECT_EQ(back->Orientation(), "Portrait");
    EXPECT_TRUE(back->Locked());
    EXPECT_FALSE(back->Deleted());
    EXPECT_EQ(back->InUseBy(), "WS-07");
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_TRUE(ui::transcript().isEmpty());
}

// With an empty table there is no highest key to count on from; numbering then starts at 1.
TEST_P(AttachmentRecord, TheFirstAttachmentGetsKeyOne)
{
    auto a = make();
    ASSERT_TRUE(a->Save());
    EXPECT_EQ(a->AttachmentID().toLongLong(), 1);
}

TEST_P(AttachmentRecord, OnlyANegativeEncounterOrAFileNameWithAFolderIsRefused)
{
    struct Case {
        long encounter;
        const char* file;
        const char* line;  // empty: stored
    };
    // Two of the seven cases are stored, encounters 0 and 777. The refused names hold a slash, a
    // backslash or a drive colon, each of which could lead to another folder.
    const Case cases[] = {
        {-1, "a.tif", "Error in Attachment.SaveObjectToDatabase: Invalid EncounterID, aborting!"},
        {0, "a.tif", ""},
        {777, "", ""},  // a missing encounter is not looked up
        {1, "../../etc/passwd", "Error in Attachment.SaveObjectToDatabase: Invalid FileName, aborting!"},
        {1, "sub/a.tif", "Error in Attachment.SaveObjectToDatabase: Invalid FileName, aborting!"},
        {1, "..\\a.tif", "Error in Attachment.SaveObjectToDatabase: Invalid FileName, aborting!"},
        {1, "C:a.tif", "Error in Attachment.SaveObjectToDatabase: Invalid FileName, aborting!"},
    };
    long stored = 0;
    for (const Case& c : cases) {
        lines.clear();
        auto a = make();
        a->setEncounterID(c.encounter);
        a->setFileName(c.file);
        // An empty expected line stands for a case that must be stored.
        const bool expectStored = QString(c.line).isEmpty();
        EXPECT_EQ(a->Save(), expectStored) << c.file;
        if (expectStored) {
            ++stored;
            EXPECT_TRUE(lines.isEmpty());
        } else {
            EXPECT_EQ(lines, QStringList({c.line}));
            // A refused save must not leave a key behind, or the object would look stored.
            EXPECT_EQ(a->AttachmentID().toString(), "");
        }
    }
    // Compares with the count of accepted cases, which shows that no refused one wrote a row.
    EXPECT_EQ(rows(), stored);
}

// Uses three copies of one record: the first stores it, the second marks it deleted and the third
// reads the mark back.
TEST_P(AttachmentRecord, SoftDeleteStoresTheTextMarkThePatientsTabFiltersOn)
{
    auto a = make();
    a->setEncounterID(3);
    ASSERT_TRUE(a->Save());
    // Compares with the text 'False', so a new attachment must store that text even though its
    // mark was never set; a Null would not be counted.
    const QString filter = "SELECT COUNT(*) FROM Attachment WHERE [Deleted]='False'";
    EXPECT_EQ(cn()->scalar(filter).toInt(), 1);
    auto b = make();
    b->setAttachmentID(a->AttachmentID());
    b->setDeleted(true);
    ASSERT_TRUE(b->Save());
    EXPECT_EQ(cn()->scalar(filter).toInt(), 0);
    EXPECT_EQ(cn()->scalar("SELECT [Deleted] FROM Attachment").toString(), "True");
    auto c = make();
    c->setAttachmentID(a->AttachmentID());
    EXPECT_TRUE(c->Deleted());
    EXPECT_EQ(rows(), 1);  // the row stays
}

TEST_P(AttachmentRecord, FlagsLoadFromBooleansAndTexts)
{
    struct Case {
        int id;
        QVariant locked;
        QVariant deleted;
        bool lockedRead;
        bool deletedRead;
    };
    // Locked is true for both -1 and 1, and false for 0 and Null. Deleted is read as text without
    // regard to case; empty and Null count as not deleted.
    const Case cases[] = {
        {1, -1, "True", true, true},     {2, 0, "False", false, false}, {3, QVariant(), "", false, false},
        {4, 1, "true", true, true},      {5, 0, QVariant(), false, false},
    };
    // All rows are stored before the first is read, so a load that ignored its key would give
    // wrong flags for some case.
    for (const Case& c : cases)
        addRow(c.id, c.locked, c.deleted);
    for (const Case& c : cases) {
        auto a = make();
        a->setAttachmentID(c.id);
        EXPECT_EQ(a->Locked(), c.lockedRead) << c.id;
        EXPECT_EQ(a->Deleted(), c.deletedRead) << c.id;
    }
}

TEST_P(AttachmentRecord, AKeyWithoutARowBlanksTheRecord)
{
    addRow(8, -1, "True");
    // 80 has no row, and "8 OR 1=1" would find row 8 if the key were pasted into the SQL or cut
    // down to its leading number.
    for (const QVariant& key : {QVariant(80), QVariant("8 OR 1=1"), QVariant("")}) {
        auto a = make();
        a->setAttachmentID(8);
        // Row 8 has both flags set, so anything left over from this first load would show after
        // the second.
        ASSERT_TRUE(a->Locked());
        a->setAttachmentID(key);
        // The key stays as it was given, even though no row was found for it.
        EXPECT_EQ(a->AttachmentID().toString(), key.toString());
        EXPECT_EQ(a->EncounterID(), 0);
        EXPECT_FALSE(a->Locked());
        EXPECT_FALSE(a->Deleted());
        EXPECT_EQ(a->CategoryID(), "");
    }
    EXPECT_TRUE(ui::transcript().isEmpty());
}

TEST_P(AttachmentRecord, DeleteRemovesAnExistingRowOnly)
{
    addRow(5, 0);
    auto a = make();
    // Key 50 is not in the table: the delete is refused with a level 2 message and row 5 stays.
    a->setAttachmentID(50);
    EXPECT_FALSE(a->Delete());
    EXPECT_EQ(logged, QStringList({"Attachment:DeleteObjectFromDatabase|AttachmentID doesn't exist, aborting!|2"}));
    EXPECT_EQ(rows(), 1);
    logged.clear();
    a->setAttachmentID(5);
    EXPECT_TRUE(a->Delete());
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(logged.isEmpty());
    // An update of a row deleted meanwhile is not reported as stored; the
    // caller says why (no error line, which the manager would show as a box too).
    EXPECT_FALSE(a->Save());
    // The mark tells only that the row is gone; here this same object had deleted it.
    EXPECT_TRUE(a->DeletedElsewhere());
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
    EXPECT_EQ(rows(), 0);
}

// Two copies of one attachment, the other's change stored in between: a save
// writes only what its copy changed, keeps the other's, and stores nothing
// where the other changed the same column or deleted the attachment.
TEST_P(AttachmentRecord, ASaveWritesWhatItsCopyChangedAndNeverBringsBackADeletedAttachment)
{
    // Each case is one exchange: this copy is loaded, the other workstation's SQL runs, then mine
    // changes the copy and it is saved. The last three texts are the row expected afterwards, with
    // nullptr when no row is left.
    struct Case {
        const char* name;
        const char* other;                           // what the other workstation stored meanwhile
        std::function<void(Attachment&)> mine;       // this copy's change
        bool saved;
        QStringList elsewhere;                       // the columns named
        bool deletedElsewhere;
        const char* description, *origin, *deleted;  // stored afterwards
    };
    const auto describe = [](Attachment& a) { a.setDescription("Lab results reviewed"); };
    // The loaded description is "Lab results". If the other side stored "Lab results filed" and
    // this copy holds "Lab results reviewed", the save is refused and names Description; if both
    // hold the same new text there is no conflict. A deletion outranks a column conflict: "deleted
    // and changed" names no column. Setting the delete mark succeeds even where the other side has
    // already set it.
    const Case cases[] = {
        {"other column", "UPDATE Attachment SET [Origin]='Downtown'", describe, true, {}, false,
         "Lab results reviewed", "Downtown", "False"},
        {"same column", "UPDATE Attachment SET [Description]='Lab results filed'", describe, false, {"Description"},
         false, "Lab results filed", "Quest", "False"},
        {"same column, same text", "UPDATE Attachment SET [Description]='Lab results reviewed'", describe, true, {},
         false, "Lab results reviewed", "Quest", "False"},
        {"deleted", "UPDATE Attachment SET [Deleted]='True'", describe, false, {}, true, "Lab results", "Quest",
         "True"},
        {"deleted, saved unchanged", "UPDATE Attachment SET [Deleted]='True'", [](Attachment&) {}, false, {}, true,
         "Lab results", "Quest", "True"},
        {"deleted and changed", "UPDATE Attachment SET [Deleted]='True', [Description]='x'", describe, false, {},
         true, "x", "Quest", "True"},
        {"row gone", "DELETE FROM Attachment", describe, false, {}, true, nullptr, nullptr, nullptr},
        // The soft delete of a copy loaded before the other's change.
        {"soft delete", "UPDATE Attachment SET [Description]='Lab results filed'",
         [](Attachment& a) { a.setDeleted(true); }, true, {}, false, "Lab results filed", "Quest", "True"},
        {"soft delete of a deleted one", "UPDATE Attachment SET [Deleted]='True'",
         [](Attachment& a) { a.setDeleted(true); }, true, {}, false, "Lab results", "Quest", "True"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts again from the same single row 7.
        ASSERT_TRUE(cn()->execute("DELETE FROM Attachment"));
        ASSERT_TRUE(cn()->execute("INSERT INTO Attachment([AttachmentID],[EncounterID],[Description],[Origin],"
                                  "[Deleted],[Locked]) VALUES(7,1,'Lab results','Quest','False',0)"));
        lines.clear();
        auto a = make();
        // Must come before the other side's statement; loaded after it, the copy would already
        // know that change and there would be no conflict to find.
        a->setAttachmentID(7);
        ASSERT_TRUE(cn()->execute(c.other));
        c.mine(*a);
        EXPECT_EQ(a->Save(), c.saved);
        EXPECT_EQ(a->ColumnsChangedElsewhere(), c.elsewhere);
        EXPECT_EQ(a->DeletedElsewhere(), c.deletedElsewhere);
        // A refusal because of another's change is told through the two queries above, not through
        // the error sink.
        EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
        if (!c.description) {
            EXPECT_EQ(rows(), 0);
            continue;
        }
        auto back = make();
        back->setAttachmentID(7);
        EXPECT_EQ(back->Description(), c.description);
        EXPECT_EQ(back->Origin(), c.origin);
        EXPECT_EQ(cn()->scalar("SELECT [Deleted] FROM Attachment").toString(), c.deleted);
        // After a refusal there is no newly stored state for a second save to build on.
        if (!c.saved)
            continue;
        // What it stored is what its next save compares with: a second change goes through.
        a->setOrientation("Landscape");
        // Holds for the two soft deletes as well: a mark that this copy stored itself does not
        // count as a deletion elsewhere.
        EXPECT_TRUE(a->Save());
        EXPECT_EQ(cn()->scalar("SELECT [Orientation] FROM Attachment").toString(), "Landscape");
        EXPECT_EQ(cn()->scalar("SELECT [Description] FROM Attachment").toString(), c.description);
    }
}

TEST_P(AttachmentRecord, AFailedInsertIsNoSuccess)
{
    // Without the table the save must fail.
    ASSERT_TRUE(cn()->dropTable("Attachment"));
    auto a = make();
    EXPECT_FALSE(a->Save());
    EXPECT_EQ(a->AttachmentID().toString(), "");
    ASSERT_EQ(lines.size(), 1);
    // Only the fixed start is compared; what follows it is not checked.
    EXPECT_TRUE(lines[0].startsWith("Error in Attachment.SaveObjectToDatabase: "));
}

// Runs each record test for both kinds. The kind's name becomes part of the test name, so it must
// be unique and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, AttachmentRecord, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return dbtest::kindName(info.param); });

TEST(AttachmentValues, CategoriesByPosition)
{
    sharedtest::Env env;
    // A flat list of name and number pairs: 7 categories make 14 entries, and the last pair starts
    // at index 12. The numbers here count from 1, while the category ID counts from 0, so "Other"
    // is 7 in the list and 6 as an ID.
    const QStringList l = Attachment::ListCategories();
    ASSERT_EQ(l.size(), 14);
    EXPECT_EQ(l.mid(0, 2), QStringList({"Audio", "1"}));
    EXPECT_EQ(l.mid(12, 2), QStringList({"Other", "7"}));
    struct Case {
        const char* id;
        const char* name;
    };
    // Only 0 to 6 name a category; a number outside that range, an empty text or a letter gives an
    // empty name.
    for (const Case& c : {Case{"0", "Audio"}, Case{"1", "Audio-Video"}, Case{"2", "Image"}, Case{"3", "Image Series"},
                          Case{"6", "Other"}, Case{"7", ""}, Case{"-1", ""}, Case{"", ""}, Case{"x", ""}}) {
        Attachment a;
        a.setCategoryID(c.id);
        EXPECT_EQ(a.Category(), c.name) << c.id;
    }
}

TEST(AttachmentValues, DateTextsTakeOnlyNewDates)
{
    sharedtest::Env env;
    struct Case {
        const char* stored;
        const char* given;
        const char* result;
    };
    // The first text is set on a blank attachment, the second on top of it. Text that is no date,
    // or a date that does not exist such as 2/30/2024, leaves the former value. The time counts as
    // well: 2:31:00 PM replaces 2:30:15 PM on the same day, while 14:30:15 is the same moment and
    // changes nothing.
    const Case cases[] = {
        {"", "3/5/2024", "3/5/2024"},
        {"3/5/2024", "no date", "3/5/2024"},
        {"3/5/2024", "", "3/5/2024"},
        {"3/5/2024", "2024-03-05", "3/5/2024"},     // the same date, spelt otherwise: first spelling stays
        {"3/5/2024", "03/05/2024", "3/5/2024"},
        {"3/5/2024", "March 5, 2024", "3/5/2024"},
        {"3/5/2024", "3/6/2024", "3/6/2024"},
        {"3/5/2024 2:30:15 PM", "3/5/2024 14:30:15", "3/5/2024 2:30:15 PM"},
        {"3/5/2024 2:30:15 PM", "3/5/2024 2:31:00 PM", "3/5/2024 2:31:00 PM"},
        {"", "13/45/2024", ""},
        {"", "2/30/2024", ""},
    };
    for (const Case& c : cases) {
        Attachment a;
        a.setEntryDate(c.stored);
        a.setEntryDate(c.given);
        EXPECT_EQ(a.EntryDate(), c.result) << c.stored << " <- " << c.given;
        // The origin date must follow the same rule as the entry date.
        Attachment b;
        b.setOriginDate(c.stored);
        b.setOriginDate(c.given);
        EXPECT_EQ(b.OriginDate(), c.result) << c.stored << " <- " << c.given;
    }
}

TEST(AttachmentValues, FilePathsStayInsideTheAttachmentsFolder)
{
    sharedtest::Env env;
    QTemporaryDir root;
    const QString folder = root.path() + "/attachments";
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Case {
        const char* name;
        bool inside;
    };
    // A space in a name is allowed; the dot names, the empty name and names with a separator or a
    // drive colon give no path.
    for (const Case& c : {Case{"P-100-20240305-001.tif", true}, Case{"notes v2.doc", true}, Case{"..", false},
                          Case{".", false}, Case{"", false}, Case{"../secret.txt", false},
                          Case{"..\\secret.txt", false}, Case{"sub/x.tif", false}, Case{"/etc/passwd", false},
                          Case{"C:x.tif", false}}) {
        Attachment a;
        a.setFileName(c.name);
        const QString p = a.FilePath(folder);
        if (c.inside)
            EXPECT_EQ(p, QDir::cleanPath(folder + "/" + c.name)) << c.name;
        else
            EXPECT_EQ(p, "") << c.name;
    }
    // A link in the folder that leads out of it is refused too.
    QFile outside(root.path() + "/outside.txt");
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    // The name "link.tif" is acceptable in itself, so only following the link shows that its
    // target lies outside the folder.
    ASSERT_TRUE(QFile::link(root.path() + "/outside.txt", folder + "/link.tif"));
    Attachment a;
    a.setFileName("link.tif");
    EXPECT_EQ(a.FilePath(folder), "");
    // Without a folder there is nothing for the path to stay inside, so the result is empty.
    EXPECT_EQ(a.FilePath(""), "");
}

TEST(AttachmentValues, TheDeleteMessageGoesToTheDailyLogByDefault)
{
    sharedtest::Env env;
    // No connection and no key: the missing-row message, through the daily log,
    // which shows nothing while it is closed.
    Attachment a;
    // No sinks are set here, unlike in make(), so the message takes the default way.
    EXPECT_FALSE(a.Delete());
    EXPECT_TRUE(ui::transcript().isEmpty());
}
