/*
 * Runs library installs into a practice database and checks what they leave behind, once on SQLite
 * and once on PostgreSQL. A typical test creates a Practice, prepares or alters rows through an
 * admin connection, runs an Install job with a library file, then compares the job's recorded
 * events and the database rows with what is expected. Questions about changed rows are answered
 * from a script and recorded in a transcript, both held outside the tests, so they are reset
 * before a run that depends on them. Tests for refused or failed installs take a snapshot first
 * and require the same snapshot afterwards. The last two tests need no practice database and check
 * names and paths alone.
 */
#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>

#include "GeometryAtSizes.h"
#include "LibraryTestSupport.h"
#include "frmConfirm.h"

using namespace libtest;

namespace {

// The parameter is the database kind; the tests pass it to Practice, so one test body covers both
// backends.
class LibraryInstall : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override
    {
        SCRIV_SKIP_WITHOUT_SERVER(GetParam());
        ensureApp();
        // The script and the transcript live in the ui namespace, not in the fixture, so answers
        // or recorded dialogs from one test would otherwise reach the next and upset its dialog
        // counts.
        ui::clearScript();
        ui::clearTranscript();
    }
};

// Rebuilds the mark that an install puts on a row added next to the practice's own one. On 5 March
// 2024 it gives "_Added 03/05/2024", with month and day always in two digits.
QString addedSuffix() { return "_Added " + QDate::currentDate().toString("MM/dd/yyyy"); }

// Rows of a library table as name -> value maps, in ID order.
QList<QVariantMap> rowsOf(Connection& cn, const QString& table, const QString& where = QString(),
                          const QVariantList& params = {})
{
    // A failed query gives an empty list, just as a table without matching rows does, so an empty
    // result alone does not tell the two apart.
    QList<QVariantMap> out;
    QSqlQuery q(cn.database());
    // Names are quoted below, and PostgreSQL compares quoted names letter by letter, so the
    // spelling is taken from the database's own catalog and not from the caller.
    const QString name = cn.catalogTableName(table);
    // A table without an ID column gives an empty name here and is read without ORDER BY; its rows
    // then come in no promised order.
    const QString order = cn.catalogColumnName(name, "ID").isEmpty() ? "" : " ORDER BY " + cn.quoteIdentifier(
                                                                                 cn.catalogColumnName(name, "ID"));
    // The where text goes into the statement as it stands and passes through translate with the
    // rest; its values belong in params, one for each question mark.
    q.prepare(cn.translate("SELECT * FROM " + cn.quoteIdentifier(name) + (where.isEmpty() ? "" : " WHERE " + where) +
                           order));
    // Values are bound by position, so params must follow the order of the question marks in
    // where.
    for (const QVariant& p : params)
        q.addBindValue(p);
    q.exec();
    while (q.next()) {
        QVariantMap m;
        // Keys are lower-cased because the same column can be spelled differently in the library
        // and in the two backends. Lookups must therefore use lower case: value("clslist") finds
        // the column, value("clsList") gives an invalid QVariant.
        for (int i = 0; i < q.record().count(); ++i)
            m.insert(q.record().fieldName(i).toLower(), q.value(i));
        out << m;
    }
    return out;
}

// Accepts the forms a yes/no column can come back in. A -1, as the tests write into modified,
// fails both text comparisons but is a number other than 0, so it counts as true; Null gives an
// empty text and 0, so it counts as false.
bool truthy(const QVariant& v) { return v.toString() == "true" || v.toString() == "1" || v.toLongLong() != 0; }

// Every reference between the specialty's rows points at a row of the same specialty.
void expectReferencesHold(Connection& cn, const QString& specialty)
{
    // The links are names, not IDs: templates and insertables refer to class names, and values
    // refer to the text of their user field. Both sides are lower-cased before comparing, so a
    // difference in letter case is no broken link.
    QSet<QString> classes;
    for (const QVariantMap& c : rowsOf(cn, "Classes", "specialty=?", {specialty}))
        classes.insert(c.value("classname").toString().toLower());
    // A specialty that was not installed at all would have no rows to check and would pass
    // unnoticed. The assertion ends only this helper; the calling test goes on with the failure
    // recorded.
    ASSERT_FALSE(classes.isEmpty());
    // The class list is one comma-separated text. Empty parts are dropped, so a Null or empty list
    // refers to nothing and "A,,B" is checked as A and B.
    for (const QVariantMap& t : rowsOf(cn, "Templates", "specialty=?", {specialty}))
        for (const QString& c : t.value("clslist").toString().split(',', Qt::SkipEmptyParts))
            EXPECT_TRUE(classes.contains(c.toLower())) << t.value("templatename").toString().toStdString() << " " << c.toStdString();
    for (const QVariantMap& i : rowsOf(cn, "Insertables", "specialty=?", {specialty}))
        for (const char* col : {"class", "class2", "class3", "class4"}) {
            // An insertable can name up to four classes; an empty column is an unused place and
            // not a broken reference.
            const QString c = i.value(col).toString();
            if (!c.isEmpty())
                EXPECT_TRUE(classes.contains(c.toLower())) << i.value("uid").toString().toStdString();
        }
    // The same check one level down: a value belongs to the field whose text it repeats, within
    // the same specialty.
    QSet<QString> fields;
    for (const QVariantMap& f : rowsOf(cn, "UserFields", "specialty=?", {specialty}))
        fields.insert(f.value("uftext").toString().toLower());
    for (const QVariantMap& v : rowsOf(cn, "UserFieldValues", "specialty=?", {specialty}))
        EXPECT_TRUE(fields.contains(v.value("uftext").toString().toLower())) << v.value("uftext").toString().toStdString();
}

// Copies the specialty tables of the sample library into the practice under another specialty.
void copySampleAs(Connection& practice, const QString& specialty)
{
    // IDs are copied unchanged, so afterwards the practice occupies the very IDs the library is
    // going to bring. That overlap is what the renumbering test needs.
    Connection lib;
    ASSERT_TRUE(lib.openFile(sampleLibraryPath()));
    // All five tables go in under one transaction, so the practice gets the complete copy or none
    // of it.
    ASSERT_TRUE(practice.beginTransaction());
    for (const QString& t : {"Classes", "Insertables", "Templates", "UserFieldValues", "UserFields"}) {
        QSqlQuery q(lib.database());
        // The library is read straight through QSqlQuery with standard double quotes, whereas the
        // insert below uses bracketed names and goes through the practice connection's execute,
        // which serves PostgreSQL as well.
        ASSERT_TRUE(q.exec("SELECT * FROM \"" + QString(t) + "\""));
        while (q.next()) {
            QStringList names, marks;
            QVariantList values;
            for (int i = 0; i < q.record().count(); ++i) {
                const QString n = q.record().fieldName(i);
                names << "[" + n + "]";
                marks << "?";
                // Only the specialty is replaced. The column is recognised in any letter case and
                // every other value, the ID included, is passed on as read.
                values << (n.compare("specialty", Qt::CaseInsensitive) == 0 ? QVariant(specialty) : q.value(i));
            }
            ASSERT_TRUE(practice.execute("INSERT INTO [" + QString(t) + "] (" + names.join(",") + ") VALUES (" +
                                             marks.join(",") + ")",
                                         values))
                << practice.lastError().toStdString();
        }
    }
    ASSERT_TRUE(practice.commitTransaction());
}

// Follows one complete install: first the recorded events with their order and progress units,
// then row counts, IDs and references, then the rows of the Lib table, and for SQLite the files
// left in the database folder.
TEST_P(LibraryInstall, SampleLibraryIntoAnEmptyPracticeDatabase)
{
    Practice p(GetParam());
    ASSERT_TRUE(p.ok()) << p.inst->error().toStdString();
    {
        // The working table an aborted install of an older version left behind.
        auto cn = p.admin();
        ASSERT_TRUE(cn->createTable("TEMP", {{"ID", "dbLong", 0, 0}}));
    }
    // A new database holds the system commands already; the library adds its own.
    const long seededCommands = count(*p.admin(), "VcCmds");
    Install job;
    ASSERT_TRUE(job.run(p, sampleLibraryPath())) << job.events.join('\n').toStdString();
    EXPECT_TRUE(job.exceptions().isEmpty()) << job.exceptions().join('\n').toStdString();
    EXPECT_TRUE(job.finished);
    EXPECT_EQ(job.events.first(), "Valid");
    // The text form ends every name with a line break, the last one too. The list form therefore
    // has one empty entry after the last table, as splitting that text at its line breaks would
    // give.
    EXPECT_EQ(job.u.GetStringOfLibraryTables(), libraryTables().join("\r\n") + "\r\n");
    EXPECT_EQ(job.u.IncludedLibraryTables(), libraryTables() + QStringList{QString()});

    // One specialty table's messages, in order, and its progress units.
    const int at = int(job.events.indexOf("M:Copying data for table Templates..."));
    // indexOf gives -1 when the message is missing, and the slices below would then start from the
    // wrong place, so the test stops here instead.
    ASSERT_GE(at, 0);
    EXPECT_EQ(job.events.mid(at + 1, 1), QStringList{"Max:20"});
    // Progress events stand between the messages and are filtered out. The colon in the pattern
    // matters: "Max:20" also starts with M, but only "M:" marks a message.
    const QStringList templateMessages = job.events.mid(at).filter(QRegularExpression("^M:")).mid(0, 6);
    EXPECT_EQ(templateMessages, (QStringList{"M:Copying data for table Templates...",
                                             "M:Skipped 0 existing FamilyPractice Templates",
                                             "M:Resolved 0 collisions FamilyPractice Templates",
                                             "M:Translated 0 new FamilyPractice Templates",
                                             "M:Inserted 10 new FamilyPractice Templates",
                                             "M:Data for table Templates copied successfully."}));
    const int next = int(job.events.indexOf("M:Data for table Templates copied successfully."));
    // The ten templates account for 10 + 10 units, the 20 announced by Max, and one further unit
    // is expected before the success message, so 21 are counted in this stretch.
    EXPECT_EQ(job.events.mid(at, next - at).count("P"), 10 + 10 + 1);
    EXPECT_TRUE(job.messages().contains("M:Inserted 92 new VcCmds"));
    EXPECT_TRUE(job.messages().contains("M:Skipped 0 existing sysFldID"));
    // Compaction comes after all data has been copied, and "Finish" is the very last event. The
    // finishing message is compared exactly, with its blank and line break at the end.
    EXPECT_EQ(job.events.mid(job.events.size() - 5),
              (QStringList{"M:Lib data for FamilyPractice Library generated successfully.",
                           "M:Compacting Database...", "Max:1", "M:Finished FamilyPractice Library Install \r\n",
                           "Finish"}));

    auto cn = p.admin();
    ASSERT_TRUE(cn->isOpen());
    Connection lib;
    ASSERT_TRUE(lib.openFile(sampleLibraryPath()));
    // The other tables start empty and must match the library's count. VcCmds must hold the
    // commands counted before the install plus the library's 92.
    for (const QString& t : libraryTables())
        EXPECT_EQ(count(*cn, t), count(lib, t) + (t == "VcCmds" ? seededCommands : 0)) << t.toStdString();
    // An empty practice table lets the library rows keep their IDs.
    EXPECT_EQ(cn->scalar("SELECT min(ID) FROM Templates").toLongLong(), 1);
    EXPECT_EQ(cn->scalar("SELECT max(ID) FROM Insertables").toLongLong(),
              lib.scalar("SELECT max(ID) FROM Insertables").toLongLong());
    expectReferencesHold(*cn, "FamilyPractice");
    // The leftover TEMP table created at the start must neither stop the install nor survive it.
    EXPECT_FALSE(cn->hasTable("TEMP"));

    // The installed-library rows, one per library table.
    const QList<QVariantMap> libRows = rowsOf(*cn, "Lib");
    // Library names are made of specialty and table name, such as "FamilyPractice" and "Classes",
    // so the map below has one key for each of the eight tables.
    ASSERT_EQ(libRows.size(), 8);
    QMap<QString, QVariantMap> byName;
    for (const QVariantMap& r : libRows)
        byName.insert(r.value("libraryname").toString(), r);
    const QVariantMap classes = byName.value("FamilyPracticeClasses");
    EXPECT_EQ(classes.value("displayname").toString(), "The Scrivana FamilyPractice Class Library");
    EXPECT_EQ(classes.value("libtype").toString(), "class");
    EXPECT_EQ(classes.value("exefile").toString(), "famprac.exe");
    EXPECT_EQ(classes.value("industry").toString(), "Medical");
    EXPECT_EQ(classes.value("version").toString(), "1");
    EXPECT_TRUE(truthy(classes.value("installed")));
    // Only the beginning is compared, because the stored value may carry a time of day after the
    // date.
    EXPECT_TRUE(classes.value("installdate").toString().startsWith(QDate::currentDate().toString("yyyy-MM-dd")));
    EXPECT_EQ(byName.value("FamilyPracticeTemplates").value("libtype").toString(), "template");
    // The type is the table name in lower case with its ending cut off: Templates gives "template"
    // and Classes gives "class". sysFldID has no plural ending but still loses its last letter,
    // hence "sysfldi".
    EXPECT_EQ(byName.value("FamilyPracticesysFldID").value("libtype").toString(), "sysfldi");
    EXPECT_EQ(byName.value("FamilyPracticeUserFieldValues").value("displayname").toString(),
              "The Scrivana FamilyPractice UserFieldValue Library");

    // The compaction left nothing beside the database.
    if (GetParam() == Kind::SQLite)
        EXPECT_EQ(QDir(QFileInfo(p.db()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{"scrivmain.mdb"});
}

// Runs one library twice, changing only the version number. The second run must recognise every
// row, ask nothing and leave the content tables alone, while the rows in Lib take the new version
// and keep their IDs.
TEST_P(LibraryInstall, InstallingTheSameLibraryAgainKeepsRowsAndRefreshesItsRecord)
{
    Practice p(GetParam());
    ASSERT_TRUE(p.ok()) << p.inst->error().toStdString();
    {
        Install first;
        ASSERT_TRUE(first.run(p, sampleLibraryPath()));
    }
    QStringList before;
    QMap<QString, qlonglong> ids;
    {
        auto cn = p.admin();
        // Lib is left out of this snapshot because the second install is meant to change it; its
        // IDs are collected separately below.
        before = snapshot(*cn, {"Classes", "Insertables", "Templates", "UserFieldValues", "UserFields", "VcCmds",
                                "cmdMacros", "sysFldID"});
        for (const QVariantMap& r : rowsOf(*cn, "Lib"))
            ids.insert(r.value("libraryname").toString(), r.value("id").toLongLong());
    }
    // With no answers scripted, a question would still show up in the transcript, so the empty
    // transcript checked after the run proves that no dialog came up.
    ui::setScriptedAnswers({});
    Install again;
    again.version = "2";
    ASSERT_TRUE(again.run(p, sampleLibraryPath()));
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join('\n').toStdString();
    EXPECT_TRUE(again.messages().contains("M:Skipped 10 existing FamilyPractice Templates"));
    EXPECT_TRUE(again.messages().contains("M:Inserted 0 new FamilyPractice Templates"));
    EXPECT_TRUE(again.messages().contains("M:Skipped 92 existing VcCmds"));

    auto cn = p.admin();
    EXPECT_EQ(snapshot(*cn, {"Classes", "Insertables", "Templates", "UserFieldValues", "UserFields", "VcCmds",
                             "cmdMacros", "sysFldID"}),
              before);
    const QList<QVariantMap> libRows = rowsOf(*cn, "Lib");
    ASSERT_EQ(libRows.size(), 8);
    for (const QVariantMap& r : libRows) {
        // A name that was not there after the first install gives 0 from ids, so a record added
        // under a new name fails here as well as one that was deleted and written anew.
        EXPECT_EQ(r.value("id").toLongLong(), ids.value(r.value("libraryname").toString()));
        EXPECT_EQ(r.value("version").toString(), "2");
    }
}

// The practice already holds the library; two insertables were customised and
// one template changed without being marked. The install asks about each.
struct CollisionCase {
    const char* name;
    // One answer for each dialog, in the order they come up. The ending ";all" makes an answer
    // hold for the remaining questions too.
    QStringList answers;
    // Dialogs actually shown, which is fewer than the changed rows when one answer covers all of
    // them.
    int dialogs;
    const char* insertableText;  // of the first customised insertable afterwards
    // Null means the library's own text must be back, as it does for insertableText.
    const char* templateLevel3;
    // Rows expected beside the practice's own ones, recognised by the "_Added" mark.
    int extraInsertables;
    int extraTemplates;
};

// Each case installs the library, changes three rows, installs again and answers the questions in
// one particular way. For "keep both" that means three dialogs, the practice's texts unchanged,
// and two insertables and one template added.
TEST_P(LibraryInstall, ChangedRowsAreAnsweredThroughTheConflictDialog)
{
    // "Same for all" is given at the first insertable and must also settle the template, so the
    // choice carries over from one table to the next. When the answers run out, the expected
    // result is the same as for keeping everything.
    const QList<CollisionCase> cases = {
        {"keep", {"Keep My Changes", "Keep My Changes", "Keep Original Data"}, 3, "My own text", "My exam", 0, 0},
        {"use new", {"Use New Record", "Use New Record", "Use New Record"}, 3, nullptr, nullptr, 0, 0},
        {"keep both", {"Keep Both", "Keep Both", "Keep Both"}, 3, "My own text", "My exam", 2, 1},
        {"same for all", {"Use New Record;all"}, 1, nullptr, nullptr, 0, 0},
        {"answers run out", {}, 3, "My own text", "My exam", 0, 0},
    };
    for (const CollisionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts with a new practice, because the answers of one case leave rows behind
        // that would change the questions of the next.
        Practice p(GetParam());
        ASSERT_TRUE(p.ok()) << p.inst->error().toStdString();
        {
            Install first;
            ASSERT_TRUE(first.run(p, sampleLibraryPath()));
        }
        // Read before the rows are changed: libText1 is the library's text, needed later to tell a
        // replaced row from a kept one.
        QString uid1, uid2, libText1;
        {
            auto cn = p.admin();
            const QList<QVariantMap> ins = rowsOf(*cn, "Insertables");
            uid1 = ins.at(0).value("uid").toString();
            uid2 = ins.at(1).value("uid").toString();
            libText1 = ins.at(0).value("instext").toString();
            // A modified value of -1 marks the row as customised by the user. The dialog then
            // speaks of "You customized this record" and offers "Keep My Changes".
            ASSERT_TRUE(cn->execute("UPDATE Insertables SET insText=?, modified=-1 WHERE uid=?", {"My own text", uid1}));
            ASSERT_TRUE(cn->execute("UPDATE Insertables SET insText=?, modified=-1 WHERE uid=?", {"Mine too", uid2}));
            // Here the text is changed but modified stays 0, so the row passes for an original.
            // The install must still notice the difference, and the dialog offers "Keep Original
            // Data" instead.
            ASSERT_TRUE(cn->execute("UPDATE Templates SET level3=?, modified=0 WHERE templateName=?",
                                    {"My exam", "Annual Physical Exam"}));
            // A Null on one side is no difference: no question about this row.
            ASSERT_TRUE(cn->execute("UPDATE Templates SET clsList=NULL WHERE templateName=?", {"Acute Visit"}));
        }
        // Set only now, after the first install, so that the answers and the transcript belong to
        // the second install alone.
        ui::setScriptedAnswers(c.answers);
        ui::clearTranscript();
        Install job;
        ASSERT_TRUE(job.run(p, sampleLibraryPath())) << job.events.join('\n').toStdString();
        EXPECT_TRUE(job.exceptions().isEmpty()) << job.exceptions().join('\n').toStdString();

        const QStringList t = ui::transcript();
        // The checks below take entries 0 and 2 by index, so a wrong number of dialogs has to end
        // the test here.
        ASSERT_EQ(t.size(), c.dialogs) << t.join('\n').toStdString();
        // A transcript entry holds the kind, the title, the text and the buttons, separated by
        // tabs. Line breaks inside the text are recorded as a backslash and an n, which is why the
        // checks search for "\\n".
        const QStringList first = t.at(0).split('\t');
        EXPECT_EQ(first.at(0), "Form");
        EXPECT_EQ(first.at(1), "Verifying new data from the table 'Insertables'");
        EXPECT_TRUE(first.at(2).startsWith("Current Database - You customized this record\\n"));
        EXPECT_TRUE(first.at(2).contains("* Insertable Text: My own text"));
        EXPECT_EQ(first.at(3), "Use New Record|Keep My Changes|Keep Both");
        if (c.dialogs == 3) {
            const QStringList third = t.at(2).split('\t');
            EXPECT_EQ(third.at(1), "Verifying new data from the table 'Templates'");
            EXPECT_TRUE(third.at(2).startsWith("Current Database - This is the original record\\n"));
            EXPECT_EQ(third.at(3), "Use New Record|Keep Original Data|Keep Both");
        }
        // Counts the rows in conflict and not the dialogs, so it is 2 even when a single answer
        // settled both insertables.
        EXPECT_TRUE(job.messages().contains(QString("M:Resolved %1 collisions FamilyPractice Insertables").arg(2)));

        auto cn = p.admin();
        // The search is for the exact uid. A row added by "Keep Both" carries the mark in its uid,
        // so one row must be found in every case.
        const QList<QVariantMap> mine = rowsOf(*cn, "Insertables", "uid=?", {uid1});
        ASSERT_EQ(mine.size(), 1);
        EXPECT_EQ(mine.at(0).value("instext").toString(), c.insertableText ? QString(c.insertableText) : libText1);
        // Taking the library's record also clears the customised flag; keeping one's own text
        // leaves it set.
        EXPECT_EQ(truthy(mine.at(0).value("modified")), c.insertableText != nullptr);
        const QList<QVariantMap> tmpl = rowsOf(*cn, "Templates", "templateName=?", {"Annual Physical Exam"});
        ASSERT_EQ(tmpl.size(), 1);
        EXPECT_EQ(tmpl.at(0).value("level3").toString() == "My exam", c.templateLevel3 != nullptr);

        const QList<QVariantMap> extra = rowsOf(*cn, "Insertables", "uid LIKE ?", {"%_Added %"});
        ASSERT_EQ(extra.size(), c.extraInsertables);
        if (c.extraInsertables) {
            Connection lib;
            ASSERT_TRUE(lib.openFile(sampleLibraryPath()));
            const QVariantMap original = rowsOf(lib, "Insertables", "uid=?", {uid1}).at(0);
            // The practice was empty before the first install and so has the library's IDs, which
            // makes the library's highest ID the practice's highest as well.
            const qlonglong maxBefore = lib.scalar("SELECT max(ID) FROM Insertables").toLongLong();
            // Two extra rows of one table take consecutive IDs above the highest.
            EXPECT_EQ(extra.at(0).value("id").toLongLong(), maxBefore + 1);
            EXPECT_EQ(extra.at(1).value("id").toLongLong(), maxBefore + 2);
            EXPECT_EQ(extra.at(0).value("uid").toString(), uid1 + addedSuffix());
            EXPECT_EQ(extra.at(0).value("level3").toString(), original.value("level3").toString() + addedSuffix());
            EXPECT_EQ(extra.at(0).value("instext").toString(), libText1);
            EXPECT_EQ(extra.at(0).value("specialty").toString(), "FamilyPractice");
            const double ord = original.value("ordinal").toDouble();
            // The added row sorts directly behind the original: an ordinal of 3.2 becomes 3.21 and
            // one of 12.5 becomes 12.501. The tolerance of 0.0001 is well below the smaller step,
            // so a missing step is noticed.
            const double step = ord >= 10 ? 0.001 : 0.01;
            EXPECT_NEAR(extra.at(0).value("ordinal").toDouble(), ord + step, 1e-4);
        }
        // An added template carries the mark in its name as well as in level3, since both are
        // checked.
        const QList<QVariantMap> extraTemplates = rowsOf(*cn, "Templates", "level3 LIKE ?", {"%_Added %"});
        ASSERT_EQ(extraTemplates.size(), c.extraTemplates);
        if (c.extraTemplates)
            EXPECT_EQ(extraTemplates.at(0).value("templatename").toString(), "Annual Physical Exam" + addedSuffix());
        expectReferencesHold(*cn, "FamilyPractice");
    }
}

// Each question of an install as the user sees it, for a row shown in labels
// only and for one with a long text in a box: laid out whole at the size it
// comes up with and at the smallest it lets a user drag it to.
TEST_P(LibraryInstall, TheConflictDialogIsLaidOutWholeForEachQuestion)
{
    // The first install supplies the rows; the two changed afterwards lead to two questions in the
    // second install, one for each table.
    Practice p(GetParam());
    ASSERT_TRUE(p.ok()) << p.inst->error().toStdString();
    {
        Install first;
        ASSERT_TRUE(first.run(p, sampleLibraryPath()));
    }
    {
        auto cn = p.admin();
        const QString uid = rowsOf(*cn, "Insertables").at(0).value("uid").toString();
        ASSERT_TRUE(cn->execute("UPDATE Insertables SET insText=?, modified=-1 WHERE uid=?",
                                {"My own text,\r\nover two lines.", uid}));
        ASSERT_TRUE(cn->execute("UPDATE Templates SET level3=?, modified=0 WHERE templateName=?",
                                {"My exam", "Annual Physical Exam"}));
    }
    // Shown as the installer shows it, answered by a click.
    ui::clearScript();
    QStringList titles, faults;
    // The dialog is modal and holds up job.run until it is answered. The timer still fires inside
    // the dialog's own event loop, which is how the test reaches it.
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // The timer also fires when no dialog is open or another window is in front. The cast then
        // gives null, and the next tick tries again.
        auto* dlg = qobject_cast<frmConfirm*>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible())
            return;
        // The wait and settleEvents below process events. With the timer still running, this
        // function would be entered again for the same dialog before it is answered.
        answer.stop();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg));
        settleEvents();
        titles << dlg->windowTitle();
        for (const QString& f : geometryFaultsAtItsSizes(dlg))
            faults << dlg->windowTitle() + ": " + f;
        QTest::mouseClick(dlg->cmdAnswer[1], Qt::LeftButton);
        // Started again for the next question; without this the second dialog would stay open and
        // the install would not return.
        answer.start();
    });
    answer.start();
    Install job;
    ASSERT_TRUE(job.run(p, sampleLibraryPath())) << job.events.join('\n').toStdString();
    answer.stop();
    // Two titles in this order also show that each dialog was examined exactly once.
    EXPECT_EQ(titles, (QStringList{"Verifying new data from the table 'Insertables'",
                                   "Verifying new data from the table 'Templates'"}));
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

// The practice already holds the sample's rows as another specialty with the same IDs, so every
// incoming row needs a new ID. A second install must then recognise the rows although their IDs no
// longer match the library's.
TEST_P(LibraryInstall, LibraryIDsOverlappingThePracticesAreRenumberedAndReferencesHold)
{
    Practice p(GetParam());
    ASSERT_TRUE(p.ok()) << p.inst->error().toStdString();
    QStringList cardiology;
    {
        auto cn = p.admin();
        copySampleAs(*cn, "Cardiology");
        cardiology = snapshot(*cn, {"Classes", "Insertables", "Templates", "UserFieldValues", "UserFields"});
    }
    Install job;
    ASSERT_TRUE(job.run(p, sampleLibraryPath())) << job.events.join('\n').toStdString();
    EXPECT_TRUE(job.exceptions().isEmpty()) << job.exceptions().join('\n').toStdString();
    EXPECT_TRUE(job.messages().contains("M:Translated 82 new FamilyPractice Insertables"));

    auto cn = p.admin();
    Connection lib;
    ASSERT_TRUE(lib.openFile(sampleLibraryPath()));
    for (const QString& t : {"Classes", "Insertables", "Templates", "UserFieldValues", "UserFields"}) {
        SCOPED_TRACE(t.toStdString());
        // The library's IDs move up by this amount: ID 1 becomes libMax + 1 and the highest
        // becomes 2 * libMax. These are the two ends checked below.
        const qlonglong libMax = lib.scalar("SELECT max(ID) FROM [" + t + "]").toLongLong();
        EXPECT_EQ(count(*cn, t, "specialty=?", {"FamilyPractice"}), count(lib, t));
        // The practice's rows keep theirs; the library's follow them with their gaps.
        EXPECT_EQ(cn->scalar("SELECT min(ID) FROM [" + t + "] WHERE specialty=?", {"FamilyPractice"}).toLongLong(),
                  libMax + 1);
        EXPECT_EQ(cn->scalar("SELECT max(ID) FROM [" + t + "]").toLongLong(), 2 * libMax);
    }
    // Checked for both specialties, since their classes and fields have the same names and each
    // must find its partners among its own rows.
    expectReferencesHold(*cn, "FamilyPractice");
    expectReferencesHold(*cn, "Cardiology");
    // A value keeps the library's identifier, so the next install recognises it.
    QSet<QString> libIds, installedIds;
    for (const QVariantMap& v : rowsOf(lib, "UserFieldValues"))
        libIds.insert(v.value("ufvid").toString());
    for (const QVariantMap& v : rowsOf(*cn, "UserFieldValues", "specialty=?", {"FamilyPractice"}))
        installedIds.insert(v.value("ufvid").toString());
    // Compared as sets, so the order in which the rows are read plays no part.
    EXPECT_EQ(installedIds, libIds);
    QStringList afterFirst = snapshot(*cn, {"Classes", "Insertables", "Templates", "UserFieldValues", "UserFields"});
    // Releases the connection before the second install, so that the test holds none of its own
    // open during the run; a new one is fetched afterwards.
    cn.reset();

    ui::setScriptedAnswers({});
    Install again;
    ASSERT_TRUE(again.run(p, sampleLibraryPath()));
    EXPECT_TRUE(ui::transcript().isEmpty());
    cn = p.admin();
    EXPECT_EQ(snapshot(*cn, {"Classes", "Insertables", "Templates", "UserFieldValues", "UserFields"}), afterFirst);
    // The other specialty's rows were never touched.
    QStringList cardiologyNow;
    // Tells the specialties apart by the text of the snapshot lines. This works as long as no
    // Cardiology row contains the word FamilyPractice in any column.
    for (const QString& line :
         snapshot(*cn, {"Classes", "Insertables", "Templates", "UserFieldValues", "UserFields"}))
        if (!line.contains("FamilyPractice"))
            cardiologyNow << line;
    EXPECT_EQ(cardiologyNow, cardiology);
}

TEST_P(LibraryInstall, RenumberingMovesIDsUpOrDownAndKeepsTheirGaps)
{
    Practice p(GetParam());
    ASSERT_TRUE(p.ok()) << p.inst->error().toStdString();
    {
        auto cn = p.admin();
        ASSERT_TRUE(cn->beginTransaction());
        // Occupies IDs 1 to 500 without gaps. The names start with P, so they cannot be taken for
        // the library's A and B rows.
        for (int id = 1; id <= 500; ++id)
            ASSERT_TRUE(cn->execute("INSERT INTO Classes (ID, className, specialty, modified) VALUES (?,?,?,0)",
                                    {id, "P" + QString::number(id), "Cardiology"}));
        ASSERT_TRUE(cn->commitTransaction());
    }
    // Both steps install into one practice, so their order matters. IDs 1 to 40 move up by 500 to
    // 501 to 540. The highest ID is then 540, so 900 to 940 move down by 359 to 541 to 581.
    struct Step {
        int firstId, lastId;
        qlonglong expectFirst, expectLast;
        const char* prefix;
    };
    // IDs below the practice's move up (descending pass), IDs above move down.
    for (const Step& s : {Step{1, 40, 501, 540, "A"}, Step{900, 940, 541, 581, "B"}}) {
        LibraryFile lib({"Classes"});
        // Both ends are included. The ID after the first is left out, 2 in the first step and 901
        // in the second.
        for (int id = s.firstId; id <= s.lastId; ++id)
            if (id != s.firstId + 1)  // a gap that must stay
                ASSERT_TRUE(lib.add("Classes", {{"ID", id},
                                                {"className", s.prefix + QString::number(id)},
                                                {"specialty", "FamilyPractice"},
                                                {"modified", 0}}));
        Install job;
        ASSERT_TRUE(job.run(p, lib.path)) << job.events.join('\n').toStdString();
        auto cn = p.admin();
        EXPECT_EQ(cn->scalar("SELECT ID FROM Classes WHERE className=?", {s.prefix + QString::number(s.firstId)})
                      .toLongLong(),
                  s.expectFirst);
        EXPECT_EQ(cn->scalar("SELECT ID FROM Classes WHERE className=?", {s.prefix + QString::number(s.lastId)})
                      .toLongLong(),
                  s.expectLast);
        // The gap must have moved along with the rows: 2 became 502 and 901 became 542, and
        // neither may be in use.
        EXPECT_EQ(count(*cn, "Classes", "ID=?", {s.expectFirst + 1}), 0);
    }
}

TEST_P(LibraryInstall, LibraryColumnsThePracticeLacksAreAddedFirst)
{
    Practice p(GetParam());
    ASSERT_TRUE(p.ok()) << p.inst->error().toStdString();
    LibraryFile lib({"Templates"});
    // The practice has no such column, so the install has to create it before it can copy the
    // template rows.
    ASSERT_TRUE(lib.cn.execute("ALTER TABLE Templates ADD COLUMN Notes VARCHAR(50) COLLATE NOCASE"));
    // The insert at the end of the test repeats 'note 1' under an ID and a name not yet used, so
    // this index is the reason it must be rejected.
    ASSERT_TRUE(lib.cn.execute("CREATE UNIQUE INDEX Templates_Notes ON Templates(Notes)"));
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(lib.add("Templates", {{"ID", i},
                                          {"templateName", "T" + QString::number(i)},
                                          {"Notes", "note " + QString::number(i)},
                                          {"specialty", "FamilyPractice"},
                                          {"modified", 0}}));
    Install job;
    ASSERT_TRUE(job.run(p, lib.path)) << job.events.join('\n').toStdString();
    // One unit for the added column, before the table's copy starts.
    const int at = int(job.events.indexOf("M:Copying data for table Templates..."));
    EXPECT_EQ(job.events.at(at - 1), "P");
    EXPECT_EQ(job.events.at(at - 2), "M:Begin Install FamilyPractice library");

    auto cn = p.admin();
    // The column's type has to survive the move between databases: VARCHAR in the library must be
    // reported as dbText in the practice.
    EXPECT_EQ(cn->columnTypeWord("Templates", "Notes"), "dbText");
    EXPECT_EQ(cn->scalar("SELECT Notes FROM Templates WHERE templateName='T2'").toString(), "note 2");
    // The library's unique index came along.
    EXPECT_FALSE(cn->execute("INSERT INTO Templates (ID, templateName, Notes) VALUES (99, 'X', 'note 1')"));
}

// ---- deliveries that cannot be installed ----

TEST_P(LibraryInstall, BrokenDeliveriesChangeNothingAndSaySo)
{
    Practice p(GetParam());
    ASSERT_TRUE(p.ok()) << p.inst->error().toStdString();
    QTemporaryDir dir;
    // The file exists and can be read but is no database, in contrast to the first case, where
    // there is no file at all.
    QFile garbage(dir.path() + "/garbage.mdb");
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();
    // One library has a Lib table but none with content, the other has no table whatever. Both
    // open as databases, so they must be turned down later, when the install runs.
    LibraryFile noContent({"Lib"});
    LibraryFile empty({});

    struct Case {
        const char* name;
        QString library;
        QString stub;
        // True when handing over the library already fails. In the other cases that step reports
        // nothing and the install itself refuses.
        bool putFails;
    };
    const QList<Case> cases = {
        {"missing library database", dir.path() + "/famprac.mdb", "famprac", true},
        {"not a database", garbage.fileName(), "famprac", true},
        {"stub name leaving its folder", sampleLibraryPath(), "../famprac", false},
        {"stub name with a folder", sampleLibraryPath(), "lib/famprac", false},
        {"empty stub name", sampleLibraryPath(), "", false},
        {"library without a content table", noContent.path, "famprac", false},
        {"library without any table", empty.path, "famprac", false},
    };
    // One snapshot serves all cases, because none of them may change the practice they share.
    QStringList before;
    {
        auto cn = p.admin();
        before = snapshot(*cn, libraryTables() + QStringList{"Lib"});
    }
    // For SQLite the file itself must stay the same byte for byte, which also rules out a
    // compaction or a rewrite that leaves the rows equal. PostgreSQL has no such file to compare.
    const QByteArray bytes = GetParam() == Kind::SQLite ? fileHash(p.db()) : QByteArray();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install job;
        EXPECT_FALSE(job.run(p, c.library, "FamilyPractice", c.stub));
        EXPECT_EQ(!job.events.filter(QRegularExpression("^PutFailed:.+")).isEmpty(), c.putFails);
        EXPECT_FALSE(job.finished);
        ASSERT_FALSE(job.exceptions().isEmpty());
        // Other exceptions may come before it; the last one is the verdict on the whole install
        // and names the library.
        EXPECT_TRUE(job.exceptions().last().startsWith("X:Error updating Library FamilyPractice: "))
            << job.exceptions().last().toStdString();
        EXPECT_FALSE(job.messages().contains("M:Compacting Database..."));
        auto cn = p.admin();
        EXPECT_EQ(snapshot(*cn, libraryTables() + QStringList{"Lib"}), before);
        if (GetParam() == Kind::SQLite)
            EXPECT_EQ(fileHash(p.db()), bytes);
    }
}

TEST_P(LibraryInstall, ALibraryTableThePracticeLacksStopsTheWholeInstall)
{
    Practice p(GetParam());
    ASSERT_TRUE(p.ok()) << p.inst->error().toStdString();
    QStringList before;
    {
        auto cn = p.admin();
        // Dropped before the snapshot is taken, so the comparison at the end also requires that
        // the install does not create the table or fill the others.
        ASSERT_TRUE(cn->dropTable("cmdMacros"));
        before = snapshot(*cn, libraryTables() + QStringList{"Lib"});
    }
    Install job;
    EXPECT_FALSE(job.run(p, sampleLibraryPath()));
    EXPECT_TRUE(job.exceptions().last().startsWith("X:Error updating Library FamilyPractice: "));
    EXPECT_FALSE(job.finished);
    auto cn = p.admin();
    EXPECT_EQ(snapshot(*cn, libraryTables() + QStringList{"Lib"}), before);
}

TEST_P(LibraryInstall, AnInstallInterruptedPartWayLeavesTheDatabaseAsItWas)
{
    // Each case spoils its own copy of the sample library in a different place and uses its own
    // practice.
    struct Case {
        const char* name;
        const char* failingTable;
        // Receives the writable copy and damages it so that the failure appears only during the
        // install, not when the library is opened.
        std::function<void(Connection&)> spoil;
    };
    const QList<Case> cases = {
        // The last table breaks after every other table was merged and a column added.
        {"last table", "sysFldID",
         [](Connection& lib) {
             // The install adds this column to the practice before the failure occurs, so the test
             // can check that a change of structure is undone as well as the rows.
             ASSERT_TRUE(lib.execute("ALTER TABLE Templates ADD COLUMN Extra1 VARCHAR(20) COLLATE NOCASE"));
             // CREATE TABLE AS copies the rows but not the constraints, so the rebuilt table
             // accepts the Null that the practice's own table is expected to reject.
             ASSERT_TRUE(lib.execute("CREATE TABLE x AS SELECT * FROM sysFldID"));
             ASSERT_TRUE(lib.execute("DROP TABLE sysFldID"));
             ASSERT_TRUE(lib.execute("ALTER TABLE x RENAME TO sysFldID"));
             ASSERT_TRUE(lib.execute("INSERT INTO sysFldID (fldText, tableName) VALUES (NULL, 'Literal')"));
         }},
        // Two library rows with one ID go into an empty table: the insert fails midway.
        {"specialty table", "Insertables",
         [](Connection& lib) {
             // The same rebuilding drops the key on ID; otherwise the library itself would refuse
             // to hold ID 7 twice.
             ASSERT_TRUE(lib.execute("CREATE TABLE x AS SELECT * FROM Insertables"));
             ASSERT_TRUE(lib.execute("DROP TABLE Insertables"));
             ASSERT_TRUE(lib.execute("ALTER TABLE x RENAME TO Insertables"));
             ASSERT_TRUE(lib.execute("UPDATE Insertables SET ID=7 WHERE ID=60"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Practice p(GetParam());
        ASSERT_TRUE(p.ok()) << p.inst->error().toStdString();
        QTemporaryDir dir;
        const QString copy = dir.path() + "/famprac.mdb";
        ASSERT_TRUE(QFile::copy(sampleLibraryPath(), copy));
        // A copied file takes over the permissions of its source, which may be read-only, and the
        // spoiling step has to write to it.
        QFile(copy).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        {
            // The inner block closes the library before the install opens the same file.
            Connection lib;
            ASSERT_TRUE(lib.openFile(copy));
            c.spoil(lib);
        }
        QStringList before;
        {
            auto cn = p.admin();
            before = snapshot(*cn, libraryTables() + QStringList{"Lib"});
        }
        Install job;
        EXPECT_FALSE(job.run(p, copy));
        // Confirms that the install got as far as the spoiled table and did not stop earlier for
        // some other reason, in which case the unchanged snapshot would prove little.
        EXPECT_TRUE(job.events.contains("X:Data for table " + QString(c.failingTable) + ", copy failed."))
            << job.events.join('\n').toStdString();
        EXPECT_TRUE(job.exceptions().last().startsWith("X:Error updating Library FamilyPractice: "));
        EXPECT_FALSE(job.finished);
        EXPECT_FALSE(job.messages().contains("M:Compacting Database..."));
        auto cn = p.admin();
        EXPECT_EQ(snapshot(*cn, libraryTables() + QStringList{"Lib"}), before);
        EXPECT_FALSE(cn->hasColumn("Templates", "Extra1"));
    }
}

// A library table without rows is reported but does not end the install, unlike a table that
// breaks halfway, which undoes everything.
TEST_P(LibraryInstall, TablesThatCannotBeCopiedAreReportedAndTheRestInstalled)
{
    Practice p(GetParam());
    ASSERT_TRUE(p.ok()) << p.inst->error().toStdString();
    // An empty command table beside one with rows.
    LibraryFile lib({"Templates", "VcCmds"});
    ASSERT_TRUE(lib.add("Templates", {{"ID", 1}, {"templateName", "Visit"}, {"specialty", "FamilyPractice"}}));
    Install job;
    ASSERT_TRUE(job.run(p, lib.path)) << job.events.join('\n').toStdString();
    const QStringList x = job.exceptions();
    // The whole list is compared, so the empty table may cause these two entries and no others.
    EXPECT_EQ(x, (QStringList{"X:Error in CopyLibraryTable: no data found in resource table VcCmds",
                              "X:Data for table VcCmds, copy failed."}));
    EXPECT_TRUE(job.finished);
    auto cn = p.admin();
    EXPECT_EQ(count(*cn, "Templates"), 1);
    // Only the table actually installed gets its record.
    EXPECT_EQ(count(*cn, "Lib"), 1);
    EXPECT_EQ(count(*cn, "Lib", "LibraryName=?", {"FamilyPracticeTemplates"}), 1);
    EXPECT_EQ(count(*cn, "Lib", "LibraryName=?", {"FamilyPracticeVcCmds"}), 0);
}

// A library changes only its own tables: one that carries any other table is
// refused whole before anything is changed.
TEST_P(LibraryInstall, ALibraryWithAnotherTableIsRefusedWhole)
{
    // The Templates table beside it could be installed by itself. The additional table alone must
    // cause the refusal, even when it is Lib, in which the install keeps its own records.
    for (const char* hostile : {"Patients", "ProgUtils", "Lib"}) {
        SCOPED_TRACE(hostile);
        Practice p(GetParam());
        ASSERT_TRUE(p.ok()) << p.inst->error().toStdString();
        LibraryFile lib({"Templates", hostile});
        ASSERT_TRUE(lib.add("Templates", {{"ID", 1}, {"templateName", "Visit"}, {"specialty", "FamilyPractice"}}));
        // The install adds columns the practice lacks, so this one would appear in the practice if
        // the table were processed; the last check looks for it.
        ASSERT_TRUE(lib.cn.execute(QString("ALTER TABLE %1 ADD COLUMN Injected TEXT").arg(hostile)));
        QStringList before;
        {
            auto cn = p.admin();
            before = snapshot(*cn, {"Templates", "Lib", "ProgUtils", "Patients"});
        }
        Install job;
        EXPECT_FALSE(job.run(p, lib.path));
        // A single exception is expected, because the refusal comes before any table is tried and
        // no copy error can follow.
        ASSERT_EQ(job.exceptions().size(), 1) << job.events.join('\n').toStdString();
        EXPECT_TRUE(job.exceptions().at(0).contains(QString("carries the table %1, which is not a library table")
                                                        .arg(hostile)))
            << job.exceptions().at(0).toStdString();
        auto cn = p.admin();
        EXPECT_EQ(snapshot(*cn, {"Templates", "Lib", "ProgUtils", "Patients"}), before);
        EXPECT_FALSE(cn->hasColumn(hostile, "Injected"));
    }
}

// The questions are asked before anything is locked or written; a change that
// another workstation makes meanwhile is found and stops the install whole.
TEST_P(LibraryInstall, AChangeMadeWhileTheQuestionsWereAnsweredStopsTheInstall)
{
    Practice p(GetParam());
    ASSERT_TRUE(p.ok()) << p.inst->error().toStdString();
    {
        Install first;
        ASSERT_TRUE(first.run(p, sampleLibraryPath()));
    }
    {
        auto cn = p.admin();
        ASSERT_TRUE(cn->execute("UPDATE Templates SET level3=?, modified=0 WHERE templateName=?",
                                {"My exam", "Annual Physical Exam"}));
    }
    QStringList before;
    {
        auto cn = p.admin();
        before = snapshot(*cn, {"Templates", "Insertables", "Lib"});
    }
    bool otherWrote = false;
    // The hook runs after the questions are answered and before the install writes, the moment in
    // which another workstation can still make a change.
    CKZVDBUpdate::afterPlanHook() = [&] {
        // Another workstation, while the dialog was open: its writes are not held up.
        auto other = p.admin();
        ASSERT_TRUE(other->isOpen());
        // The row changed here is not the one the question was about. A change to a row without a
        // conflict must stop the install too, and the write must succeed, which shows that nothing
        // is locked yet.
        otherWrote = other->execute("UPDATE Templates SET level3=? WHERE templateName=?",
                                    {"Changed elsewhere", "Acute Visit"});
        // Taken again after the other workstation's write: the stopped install must keep that
        // change and not go back to the state before it.
        before = snapshot(*other, {"Templates", "Insertables", "Lib"});
    };
    ui::setScriptedAnswers({"Use New Record"});
    ui::clearTranscript();
    Install job;
    EXPECT_FALSE(job.run(p, sampleLibraryPath()));
    // The hook outlives the test and refers to its local variables, so it must be removed before
    // the next install, in this test or a later one.
    CKZVDBUpdate::afterPlanHook() = {};
    EXPECT_TRUE(otherWrote);
    EXPECT_EQ(ui::transcript().size(), 1);  // the question was asked before
    ASSERT_FALSE(job.exceptions().isEmpty());
    EXPECT_TRUE(job.exceptions().last().contains("was changed by another workstation"))
        << job.exceptions().join('\n').toStdString();
    auto cn = p.admin();
    EXPECT_EQ(snapshot(*cn, {"Templates", "Insertables", "Lib"}), before);

    // Without a change meanwhile the same answers are carried out.
    ui::setScriptedAnswers({"Use New Record"});
    Install again;
    ASSERT_TRUE(again.run(p, sampleLibraryPath())) << again.events.join('\n').toStdString();
    auto after = p.admin();
    // The first attempt was given the same answer and left the text in place; now the library's
    // record has replaced it.
    EXPECT_EQ(count(*after, "Templates", "level3=?", {"My exam"}), 0);
}

TEST_P(LibraryInstall, ASecondInstallOnOneObjectNeedsTheLibraryOpenedAgain)
{
    Practice p(GetParam());
    ASSERT_TRUE(p.ok()) << p.inst->error().toStdString();
    Install job;
    ASSERT_TRUE(job.run(p, sampleLibraryPath()));
    // Emptied so that the exceptions checked below can come only from the second attempt.
    job.events.clear();
    // UpdateLibrary is called directly, without setLibraryDB before it. A completed install does
    // not leave its library ready for another.
    EXPECT_FALSE(job.u.UpdateLibrary());
    EXPECT_TRUE(job.exceptions().last().startsWith("X:Error updating Library FamilyPractice: 91 "));
    // A failed put leaves no list behind: the earlier library is not taken.
    job.events.clear();
    EXPECT_FALSE(job.u.setLibraryDB("/nonexistent/famprac.mdb"));
    EXPECT_TRUE(job.u.IncludedLibraryTables().isEmpty());
    EXPECT_FALSE(job.u.UpdateLibrary());
}

// ---- command, voice-command and system-field tables ----

TEST_P(LibraryInstall, CommandAndSystemFieldRowsAreAddedOrCompletedNeverOverwritten)
{
    // Fills three kinds of table with rows that overlap the library in different ways, then
    // compares both the counts reported and the values stored.
    Practice p(GetParam());
    ASSERT_TRUE(p.ok()) << p.inst->error().toStdString();
    {
        auto cn = p.admin();
        // Only the practice's own rows below: not the system commands of a new database.
        ASSERT_TRUE(cn->execute("DELETE FROM VcCmds"));
        // Cmd1 is complete and must stay as it is. Cmd2 lacks a description and Cmd3 its file
        // info, so each gets only that value from the library. Cmd4 belongs to another specialty
        // and does not count as the same command.
        for (const QVariantList& r : {QVariantList{1, "Cmd1", "mine 1", "mine/1", "FamilyPractice"},
                                      QVariantList{2, "Cmd2", "", "mine/2", "FamilyPractice"},
                                      QVariantList{3, "Cmd3", "mine 3", QVariant(), "FamilyPractice"},
                                      QVariantList{4, "Cmd4", "other", "other/4", "Cardiology"}})
            ASSERT_TRUE(cn->execute(
                "INSERT INTO VcCmds (referenceID, VCmd, description, fileInfo, specialty) VALUES (?,?,?,?,?)", r));
        // The empty field name is to be filled from the library's row for 'age', giving "alg",
        // while the row itself counts as existing.
        ASSERT_TRUE(cn->execute("INSERT INTO sysFldID (fldText, tableName, fieldName) VALUES ('age','System','')"));
    }
    LibraryFile lib({"VcCmds", "sysFldID", "cmdMacros"});
    for (int i = 1; i <= 10; ++i)
        ASSERT_TRUE(lib.add("VcCmds", {{"referenceID", i},
                                       {"VCmd", "Cmd" + QString::number(i)},
                                       {"description", "lib desc " + QString::number(i)},
                                       {"fileInfo", "lib/" + QString::number(i)},
                                       {"specialty", "FamilyPractice"}}));
    ASSERT_TRUE(lib.add("sysFldID", {{"fldText", "age"}, {"tableName", "System"}, {"fieldName", "alg"}}));
    ASSERT_TRUE(lib.add("sysFldID", {{"fldText", "clinic"}, {"tableName", "Literal"}, {"fieldName", "Main St"}}));
    // Two macros share one name in the library.
    for (int i = 1; i <= 10; ++i)
        ASSERT_TRUE(lib.add("cmdMacros", {{"referenceID", i},
                                          {"VCmd", i == 10 ? QString("M1") : "M" + QString::number(i)},
                                          {"procList", "Get X"},
                                          {"specialty", "FamilyPractice"}}));
    Install job;
    ASSERT_TRUE(job.run(p, lib.path)) << job.events.join('\n').toStdString();
    EXPECT_TRUE(job.exceptions().isEmpty()) << job.exceptions().join('\n').toStdString();
    const QStringList m = job.messages();
    // Of the ten library commands, Cmd1 to Cmd3 match rows of the practice and count as skipped,
    // even where a missing value was filled in. Cmd4 to Cmd10 are the seven new ones.
    EXPECT_TRUE(m.contains("M:Inserted 7 new VcCmds"));
    EXPECT_TRUE(m.contains("M:Skipped 3 existing VcCmds"));
    // Finding a command already in the practice is no duplicate; the word is used when the library
    // repeats a name itself, as cmdMacros does with M1.
    EXPECT_TRUE(m.filter("duplicate found in VcCmds").isEmpty());
    EXPECT_TRUE(m.contains("M:Inserted 1 new sysFldID"));
    EXPECT_TRUE(m.contains("M:Skipped 1 existing sysFldID"));
    // The tenth macro repeats the name M1, so nine go in and one is skipped and also reported as a
    // duplicate.
    EXPECT_TRUE(m.contains("M:Inserted 9 new cmdMacros"));
    EXPECT_TRUE(m.contains("M:Skipped 1 existing cmdMacros"));
    EXPECT_TRUE(m.contains("M:1 duplicate found in cmdMacros"));

    auto cn = p.admin();
    EXPECT_EQ(cn->scalar("SELECT description FROM VcCmds WHERE VCmd='Cmd1'").toString(), "mine 1");
    EXPECT_EQ(cn->scalar("SELECT fileInfo FROM VcCmds WHERE VCmd='Cmd1'").toString(), "mine/1");
    EXPECT_EQ(cn->scalar("SELECT description FROM VcCmds WHERE VCmd='Cmd2'").toString(), "lib desc 2");
    EXPECT_EQ(cn->scalar("SELECT fileInfo FROM VcCmds WHERE VCmd='Cmd3'").toString(), "lib/3");
    // The same command of another specialty is a new row with a new number.
    EXPECT_EQ(count(*cn, "VcCmds", "VCmd='Cmd4'"), 2);
    // The practice uses numbers 1 to 4, so the new rows start at 5. The library's Cmd4 cannot keep
    // its number 4, which the Cardiology row holds.
    EXPECT_EQ(cn->scalar("SELECT min(referenceID) FROM VcCmds WHERE specialty='FamilyPractice' AND VCmd<>'Cmd1' "
                         "AND VCmd<>'Cmd2' AND VCmd<>'Cmd3'")
                  .toLongLong(),
              5);
    EXPECT_EQ(cn->scalar("SELECT fieldName FROM sysFldID WHERE fldText='age'").toString(), "alg");
    EXPECT_EQ(cn->scalar("SELECT fieldName FROM sysFldID WHERE fldText='clinic'").toString(), "Main St");
    // Only command and system-field tables: no installed-library rows.
    EXPECT_EQ(count(*cn, "Lib"), 0);
}

TEST_P(LibraryInstall, InstalledLibraryRecordNamesEveryTableOfTheLibrary)
{
    Practice p(GetParam());
    ASSERT_TRUE(p.ok()) << p.inst->error().toStdString();
    // With Classes and Insertables present, the command table gets a record too. A library made up
    // of command and system-field tables alone gets none, as the previous test shows.
    LibraryFile lib({"Classes", "Insertables", "VcCmds"}, "card");
    ASSERT_TRUE(lib.add("Classes", {{"ID", 1}, {"className", "ECG"}, {"specialty", "Cardiology"}}));
    ASSERT_TRUE(lib.add("Insertables", {{"ID", 1}, {"Class", "ECG"}, {"uid", "C-1"}, {"specialty", "Cardiology"}}));
    ASSERT_TRUE(lib.add("VcCmds", {{"referenceID", 1}, {"VCmd", "Get ECG"}, {"specialty", "Cardiology"}}));
    QMap<QString, qlonglong> ids;
    // The second round installs into the same practice, so it must update the three records and
    // not add three more.
    for (const char* version : {"1", "2.5"}) {
        Install job;
        job.u.setVersionNumber(version);
        job.u.setLibSpecialty("Cardiology");
        // The industry changes along with the version, to show that an update rewrites this column
        // as well.
        job.u.setLibIndustry(QString("Medical ") + version);
        job.u.setStubName("card");
        job.u.setResultDB(p.db());
        ASSERT_TRUE(job.u.setLibraryDB(lib.path));
        ASSERT_TRUE(job.u.UpdateLibrary()) << job.events.join('\n').toStdString();
        auto cn = p.admin();
        const QList<QVariantMap> rows = rowsOf(*cn, "Lib");
        ASSERT_EQ(rows.size(), 3);
        QMap<QString, QVariantMap> byName;
        for (const QVariantMap& r : rows)
            byName.insert(r.value("libraryname").toString(), r);
        // QMap returns its keys sorted, so the expected names are listed alphabetically and not in
        // the order of installation.
        EXPECT_EQ(byName.keys(), (QStringList{"CardiologyClasses", "CardiologyInsertables", "CardiologyVcCmds"}));
        EXPECT_EQ(byName["CardiologyClasses"].value("displayname").toString(), "The Scrivana Cardiology Class Library");
        EXPECT_EQ(byName["CardiologyInsertables"].value("libtype").toString(), "insertable");
        EXPECT_EQ(byName["CardiologyVcCmds"].value("libtype").toString(), "vccmd");
        EXPECT_EQ(byName["CardiologyVcCmds"].value("displayname").toString(), "The Scrivana Cardiology VcCmd Library");
        for (const QVariantMap& r : rows) {
            EXPECT_EQ(r.value("exefile").toString(), "card.exe");
            EXPECT_EQ(r.value("version").toString(), version);
            EXPECT_EQ(r.value("industry").toString(), QString("Medical ") + version);
            EXPECT_TRUE(truthy(r.value("installed")));
            if (ids.contains(r.value("libraryname").toString()))
                EXPECT_EQ(ids.value(r.value("libraryname").toString()), r.value("id").toLongLong());
            // In the first round the map is empty and nothing is compared; in the second, each
            // record must still have the ID remembered here.
            ids.insert(r.value("libraryname").toString(), r.value("id").toLongLong());
        }
    }
}

// The name of the kind becomes the ending of the test name. GoogleTest requires these endings to
// be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, LibraryInstall, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const ::testing::TestParamInfo<Kind>& i) { return dbtest::kindName(i.param); });

// ---- names and paths ----

TEST(LibraryPaths, StubNamesAndLibraryPathsStayInTheirFolder)
{
    // A blank, a hyphen or a single dot inside the name is allowed.
    for (const char* good : {"famprac", "card_2", "Family Practice", "lib-1.2"})
        EXPECT_TRUE(CKZVDBUpdate::bIsValidStubName(good)) << good;
    // Refused are an empty name, either kind of slash, two dots in a row, a dot or blank at the
    // start, a blank at the end, and a control character.
    for (const char* bad : {"", "..", "../x", "a/b", "a\\b", " lead", "trail ", ".hidden", "a..b", "x\ny"})
        EXPECT_FALSE(CKZVDBUpdate::bIsValidStubName(bad)) << bad;
    // The folder already ends with a slash and the path must not get a second one. When the name
    // or the folder is unusable, the result is an empty path and not a partly built one.
    EXPECT_EQ(CKZVDBUpdate::libraryDatabasePath("/srv/delivery/", "famprac"), "/srv/delivery/famprac.mdb");
    EXPECT_TRUE(CKZVDBUpdate::libraryDatabasePath("/srv/delivery", "../famprac").isEmpty());
    EXPECT_TRUE(CKZVDBUpdate::libraryDatabasePath("", "famprac").isEmpty());
}

TEST(LibraryPaths, WorkgroupIsFoundAboveTheDatabaseFolder)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/root/DATABASE");
    QDir().mkpath(dir.path() + "/other");
    // The two files stay empty, so finding one depends on its name and place and not on its
    // content.
    for (const QString& f : {dir.path() + "/root/KZV1.MDW", dir.path() + "/other/KZV1.MDW"}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    CKZVDBUpdate u;
    // The folder's name matches in any letter case.
    EXPECT_EQ(u.workgroupFileFor(dir.path() + "/root/DATABASE/scrivmain.mdb"), dir.path() + "/root/KZV1.MDW");
    // In a folder not called DATABASE the file is looked for beside the database itself.
    EXPECT_EQ(u.workgroupFileFor(dir.path() + "/other/x.mdb"), dir.path() + "/other/KZV1.MDW");
    EXPECT_TRUE(u.workgroupFileFor(dir.path() + "/none/x.mdb").isEmpty());
    // A folder that has no such file falls back to this directory. The same lookup was empty just
    // before, so the result can only come from this setting.
    u.setDBDIR(dir.path() + "/other");
    EXPECT_EQ(u.workgroupFileFor(dir.path() + "/none/x.mdb"), dir.path() + "/other/KZV1.MDW");
}

}  // namespace
