// The sample family-practice library as the build delivers it: the folder the
// installer reads, and content whose references hold together, so that the
// installed library composes documents without broken items, fields or commands.
#include <gtest/gtest.h>

#include <QSqlQuery>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <memory>

#include "Connection.h"
#include "LibraryDefinition.h"
#include "LibraryRows.h"
#include "LibrarySetupList.h"
#include "Recordset.h"
#include "BuildPaths.h"

using namespace scrivlib;
using Row = QHash<QString, QVariant>;

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {
// Named apart from kSourceDir in the other test file: in a unity build the unnamed namespaces of
// both files are one, and two constants of the same name would not compile.
const QString kSampleSourceDir = QString::fromUtf8(SCRIV_LIBRARY_SOURCE_DIR);
const QString kDeliveryDir = QString::fromUtf8(SCRIV_SAMPLELIBRARY_DIR);
// The stub is given by the build and not read from the list file, so the two can be compared with
// each other.
const QString kStub = QString::fromUtf8(SCRIV_SAMPLELIBRARY_STUB);

// All tests share one connection to the finished database and only read from it, so they can run
// in any order. The usual path is a table read through rows(), then lookups by key in hashes and
// sets built from it.
class SampleLibrary : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. Each ASSERT leaves this function at once, so
    // after a failure the members filled further down stay empty.
    static void SetUpTestSuite()
    {
        cn = std::make_unique<platform::db::Connection>();
        // This opens the database the build has already delivered; nothing here builds it, so the
        // delivery folder must be up to date before the tests run.
        ASSERT_TRUE(cn->openFile(kDeliveryDir + "/" + kStub + ".mdb")) << cn->lastError().toStdString();
        QString error;
        ASSERT_TRUE(readLibraryInfo(kSampleSourceDir + "/familypractice/library.txt", info, &error)) << error.toStdString();
        ASSERT_TRUE(readDefinitionFile(kSampleSourceDir + "/../tbldata.txt", tables, &error)) << error.toStdString();
        tables = onlyLibraryTables(tables);
    }
    // The connection is closed here and not left to the destruction of static objects, when the Qt
    // SQL parts it needs may already be gone.
    static void TearDownTestSuite() { cn.reset(); }

    // Every row of a table, columns by lower-case name.
    static QList<Row> rows(const QString& table)
    {
        QList<Row> out;
        platform::db::Recordset rs;
        QString error;
        // A failed query is reported as a test failure on the spot. The empty list alone would not
        // do, because a loop over no rows passes without checking anything.
        if (!rs.open(*cn, "SELECT * FROM " + cn->quoteIdentifier(table), {}, platform::db::Recordset::Static,
                     &error)) {
            ADD_FAILURE() << table.toStdString() << ": " << error.toStdString();
            return out;
        }
        while (!rs.eof()) {
            Row r;
            // The names are lowered because the definition mixes spellings, such as specialty and
            // Specialty. Every lookup in a Row must therefore use lower case: text(r, \"insText\")
            // would quietly give an empty string.
            for (int i = 0; i < rs.fieldCount(); ++i)
                r.insert(rs.fieldName(i).toLower(), rs.value(i));
            out << r;
            rs.moveNext();
        }
        return out;
    }
    // A missing column, a Null and an empty text all come back as an empty string. Where the
    // difference matters, the tests ask contains() or isNull() on the row itself.
    static QString text(const Row& r, const char* column) { return r.value(column).toString(); }

    // Texts that go into documents: insertables and user-field values.
    static QList<std::pair<QString, QString>> libraryTexts()
    {
        // The first part of each pair is only a label for failure messages, built from the row's
        // key; the second is the text to be checked.
        QList<std::pair<QString, QString>> texts;
        for (const Row& r : rows("Insertables"))
            texts.append({"insertable " + text(r, "uid"), text(r, "instext")});
        for (const Row& r : rows("UserFieldValues"))
            texts.append({"value " + text(r, "ufvid") + " of " + text(r, "uftext"), text(r, "ufvalue")});
        return texts;
    }

    // The names between open and close markers, in text order; a fault (an
    // unclosed or nested marker) is reported through `fault`.
    static QStringList markedNames(const QString& t, QChar open, QChar close, QString* fault)
    {
        // For \"a {b} c {d}\" the result is b and d. The names can be relied on only if no fault
        // is set: \"{a{b}}\" reports nesting and yields \"b\" and then \"b}\", because start stays
        // at the inner marker.
        QStringList names;
        int depth = 0;
        int start = -1;
        for (int i = 0; i < t.size(); ++i) {
            if (t[i] == open) {
                // The count is compared before it is raised, so the first open marker sees 0 and
                // only a second one inside it is nested.
                if (depth++ > 0 && fault)
                    *fault = QString("nested %1").arg(open);
                start = i + 1;
            } else if (t[i] == close) {
                // A close marker with nothing open is reported and skipped. The depth thus never
                // falls below zero, and one stray marker does not upset the pairs after it.
                if (depth == 0) {
                    if (fault)
                        *fault = QString("%1 without %2").arg(close).arg(open);
                    continue;
                }
                --depth;
                names << t.mid(start, i - start);
            }
        }
        // This check runs last and overwrites an earlier fault, so the caller learns of one fault
        // per text, not of all of them.
        if (depth != 0 && fault)
            *fault = QString("%1 without %2").arg(open).arg(close);
        return names;
    }

    // Inline statics need no definition outside the class. They are shared by all tests of the
    // suite, filled in SetUpTestSuite, and not changed by the tests.
    static inline std::unique_ptr<platform::db::Connection> cn;
    static inline LibraryInfo info;
    static inline QList<DefinitionTable> tables;
};

TEST_F(SampleLibrary, DeliveryFolderHoldsWhatTheInstallerReads)
{
    QFile lst(kDeliveryDir + "/Setup.LST");
    ASSERT_TRUE(lst.open(QIODevice::ReadOnly));
    const QByteArray bytes = lst.readAll();
    // The file is compared byte for byte, line ends included, before its fields are taken apart. A
    // change to the sample's library.txt therefore needs a change here too.
    EXPECT_EQ(bytes, QByteArray("FamilyPractice\r\n1.000\r\nfamprac\r\nMedical\r\n"));

    const QStringList fields = readListFields(bytes, 4);
    ASSERT_EQ(fields.size(), 4);
    EXPECT_EQ(fields[0], info.specialty);
    bool ok = false;
    // The text is read as a float in the C locale, so \"1.000\" becomes 1 on every machine, and
    // seven significant digits print it back as \"1\".
    const float version = QLocale::c().toFloat(fields[1], &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(QLocale::c().toString(version, 'g', 7), "1");  // what reaches the schema library
    EXPECT_EQ(fields[2], kStub);
    EXPECT_EQ(fields[3], info.industry);
    EXPECT_TRUE(QFile::exists(kDeliveryDir + "/" + fields[2] + ".mdb"));
    // A file with this ending is a database still being written, so none may be left beside a
    // finished delivery.
    EXPECT_FALSE(QFile::exists(kDeliveryDir + "/" + fields[2] + ".mdb.part"));

    // The specialty the list file names is the one every delivered row
    // carries: the install keys its merge and its installed-library record by it.
    for (const char* table : {"Templates", "Classes", "Insertables", "UserFields", "UserFieldValues"}) {
        // The table names come from the fixed list above, so they can be put straight into the
        // statement.
        QSqlQuery q(cn->database());
        ASSERT_TRUE(q.exec(QString("SELECT DISTINCT specialty FROM \"%1\"").arg(table)));
        QStringList found;
        while (q.next())
            found << q.value(0).toString();
        // Comparing with a list of one value checks several things at once: a second specialty
        // adds an entry, a Null or empty one shows up as an empty string, and a table without rows
        // gives an empty list.
        EXPECT_EQ(found, QStringList{fields[0]}) << table;
    }
}

TEST_F(SampleLibrary, EveryTableHoldsTheRowsOfItsTextFile)
{
    // Together with the loop this means the database has exactly the defined tables: each one is
    // found by name, and the equal count leaves no room for another.
    EXPECT_EQ(cn->tables().size(), tables.size());
    for (const DefinitionTable& t : tables) {
        SCOPED_TRACE(t.name.toStdString());
        ASSERT_TRUE(cn->hasTable(t.name));
        // Besides being found, the table must carry the definition's exact spelling in the
        // catalog.
        EXPECT_EQ(cn->catalogTableName(t.name), t.name);
        // The count catches a surplus column, which the loop over the defined columns would not
        // notice.
        EXPECT_EQ(cn->columns(t.name).size(), t.columns.size());
        for (const DefinitionColumn& c : t.columns)
            EXPECT_EQ(cn->columnTypeWord(t.name, c.name), c.typeWord) << c.name.toStdString();
        RowsFile source;
        QString error;
        ASSERT_TRUE(readRowsFile(kSampleSourceDir + "/familypractice/" + t.name + ".tsv", tables, source, &error))
            << error.toStdString();
        // Only the number of rows is compared with the source file; what the rows contain is the
        // matter of the tests that follow.
        EXPECT_EQ(cn->scalar("SELECT COUNT(*) FROM " + cn->quoteIdentifier(t.name)).toInt(), source.rows.size());
    }
    // A whole library: every document type, a dozen items, forty passages.
    QSet<int> doctypes;
    // The set must equal 1, 2 and 3, so both a missing document type and an unknown one fail. The
    // counts below are lower bounds, which lets the library grow without a change here.
    for (const Row& r : rows("Templates"))
        doctypes.insert(r.value("doctype").toInt());
    EXPECT_EQ(doctypes, QSet<int>({1, 2, 3}));
    EXPECT_GE(rows("Classes").size(), 12);
    EXPECT_GE(rows("Insertables").size(), 40);
}

TEST_F(SampleLibrary, RowsBelongToTheLibraryAsDelivered)
{
    // Not every table has these columns: sysFldID has no specialty, and the two command tables
    // have no modified. The contains() checks skip a column that is absent and do not take it for
    // an empty one.
    for (const DefinitionTable& t : tables) {
        SCOPED_TRACE(t.name.toStdString());
        for (const Row& r : rows(t.name)) {
            if (r.contains("specialty"))
                EXPECT_EQ(text(r, "specialty"), info.specialty);
            if (r.contains("modified")) {
                // Null has to be tested apart, since a Null value also converts to the number 0
                // and would pass the next line.
                EXPECT_FALSE(r.value("modified").isNull()) << "modified must be False, not empty";
                EXPECT_EQ(r.value("modified").toInt(), 0);
            }
            if (r.contains("subspecialty"))
                EXPECT_EQ(text(r, "subspecialty"), "");
        }
    }
}

TEST_F(SampleLibrary, MatchKeysAreUniqueAsTheDatabaseComparesThem)
{
    // The installer matches rows on these keys without regard to case; two rows
    // with one key would be merged into one, or asked about as a collision.
    const QList<std::pair<QString, QString>> keys = {
        {"Templates", "templatename"}, {"Insertables", "uid"},     {"Classes", "classname"},
        {"UserFields", "uftext"},      {"UserFieldValues", "ufvid"}, {"sysFldID", "fldtext"},
        {"UserFields", "ufname"},
    };
    // UserFields appears twice in the list because its text and its name must each be unique. The
    // column names are in lower case, as rows() stores them.
    for (const auto& [table, column] : keys) {
        QSet<QString> seen;
        for (const Row& r : rows(table)) {
            const QString k = r.value(column).toString();
            // Blanks alone do not make a key, so the value is trimmed for this check, but it is
            // compared untrimmed in the next one.
            EXPECT_FALSE(k.trimmed().isEmpty()) << table.toStdString();
            EXPECT_FALSE(seen.contains(k.toLower())) << table.toStdString() << " " << k.toStdString();
            seen.insert(k.toLower());
        }
    }
    // One element per menu path in each table.
    for (const QString& table : {QString("Templates"), QString("Insertables")}) {
        QSet<QString> paths;
        for (const Row& r : rows(table)) {
            // The line break keeps the three levels apart. Joined without it, \"ab\" with \"c\"
            // and \"a\" with \"bc\" would count as the same path.
            const QString p = (text(r, "level1") + "\n" + text(r, "level2") + "\n" + text(r, "level3")).toLower();
            EXPECT_FALSE(paths.contains(p)) << p.toStdString();
            paths.insert(p);
            for (const char* level : {"level1", "level2", "level3"}) {
                EXPECT_FALSE(text(r, level).trimmed().isEmpty()) << table.toStdString();
                EXPECT_NE(text(r, level), "-");
            }
        }
    }
    // A command text is unique within the library across commands and macros.
    QSet<QString> commands;
    // The set is made outside the loop over the two tables, so a macro with the text of a command
    // is caught as well. Texts are lowered first, so they clash even when only their case differs.
    for (const QString& table : {QString("VcCmds"), QString("cmdMacros")})
        for (const Row& r : rows(table)) {
            const QString v = text(r, "vcmd").toLower();
            EXPECT_FALSE(commands.contains(v)) << v.toStdString();
            commands.insert(v);
        }
}

TEST_F(SampleLibrary, TemplateClassListsNameExistingClasses)
{
    // The classes go in first, under their names as written, because the templates below are
    // checked against them and the lookup respects case.
    QHash<QString, Row> classes;
    for (const Row& r : rows("Classes")) {
        const QString name = text(r, "classname");
        classes.insert(name, r);
        // A class key stands between two accents in an item heading, in class
        // lists joined by commas and in command file information split at "/".
        EXPECT_FALSE(name.contains(QRegularExpression("[\\s,/\u00b4\u00a7']"))) << name.toStdString();
        // The display name is read back from the heading up to its first colon.
        EXPECT_FALSE(text(r, "displayname").contains(QRegularExpression("[:\u00b4\u00a7]")));
        EXPECT_FALSE(text(r, "menu").isEmpty());
        EXPECT_FALSE(text(r, "detailname").isEmpty());
    }
    for (const Row& r : rows("Templates")) {
        const QString list = text(r, "clslist");
        SCOPED_TRACE(text(r, "templatename").toStdString());
        // A Null or unreadable type becomes 0 here and fails the range check on the next line.
        const int doctype = r.value("doctype").toInt();
        EXPECT_TRUE(doctype >= 1 && doctype <= 3);
        ASSERT_FALSE(list.isEmpty());
        // The parts are not trimmed, so a blank after a comma becomes part of the key and the
        // class is not found.
        const QStringList keys = list.split(',');
        // A set drops repeats: a list of three keys with one named twice gives a set of two, and
        // the sizes differ.
        EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size()) << "a class twice";
        for (const QString& k : keys)
            EXPECT_TRUE(classes.contains(k)) << "no class '" << k.toStdString() << "'";
    }
}

TEST_F(SampleLibrary, InsertablesAreOfferedForExistingClasses)
{
    QSet<QString> classes;
    for (const Row& r : rows("Classes"))
        classes.insert(text(r, "classname"));
    // Collects every class that at least one passage is offered for; the last loop holds the
    // templates' class lists against it.
    QSet<QString> offered;
    for (const Row& r : rows("Insertables")) {
        SCOPED_TRACE(text(r, "uid").toStdString());
        // The first class is required, so an empty one fails here. The other three are optional
        // and checked only when filled.
        EXPECT_TRUE(classes.contains(text(r, "class"))) << text(r, "class").toStdString();
        offered.insert(text(r, "class"));
        for (const char* c : {"class2", "class3", "class4"}) {
            if (text(r, c).isEmpty())
                continue;
            EXPECT_TRUE(classes.contains(text(r, c))) << text(r, c).toStdString();
            offered.insert(text(r, c));
        }
        EXPECT_FALSE(text(r, "instext").trimmed().isEmpty());
    }
    // Every item a template writes has passages to offer.
    for (const Row& r : rows("Templates"))
        for (const QString& k : text(r, "clslist").split(','))
            EXPECT_TRUE(offered.contains(k)) << "no insertable for " << k.toStdString();
}

TEST_F(SampleLibrary, UserFieldsInTextsHaveValuesWithOneDefault)
{
    // The values are grouped by the text of their field, which is the only link between the two
    // tables. It is checked in both directions: every field has values, and every group of values
    // has its field.
    QHash<QString, QList<Row>> values;  // by UFText
    for (const Row& r : rows("UserFieldValues"))
        values[text(r, "uftext")].append(r);
    QSet<QString> fields;
    for (const Row& r : rows("UserFields"))
        fields.insert(text(r, "uftext"));

    // Filled from all texts first and read afterwards, so a field counts as used wherever it
    // appears. The check therefore has to wait until this loop has ended.
    QSet<QString> used;
    for (const auto& [where, t] : libraryTexts()) {
        QString fault;
        const QStringList names = markedNames(t, '{', '}', &fault);
        EXPECT_TRUE(fault.isEmpty()) << where.toStdString() << ": " << fault.toStdString();
        for (const QString& n : names) {
            EXPECT_TRUE(fields.contains(n)) << where.toStdString() << ": no user field {" << n.toStdString() << "}";
            used.insert(n);
        }
    }
    for (const QString& f : fields) {
        SCOPED_TRACE(f.toStdString());
        EXPECT_TRUE(used.contains(f)) << "user field used by no text";
        // A field without values gives an empty list, which the size check below refuses. That
        // check is fatal and ends the whole test, so fields after a faulty one are not examined in
        // that run.
        const QList<Row> vs = values.value(f);
        ASSERT_GE(vs.size(), 2) << "a choice needs choices";
        int defaults = 0;
        QSet<int> ordinals;
        QSet<QString> texts;
        for (const Row& v : vs) {
            // Yes is stored as -1, so the test is for any value but 0, not for 1.
            const bool isDefault = v.value("defaultvalue").toInt() != 0;
            defaults += isDefault ? 1 : 0;
            // "Take defaults" puts the stored default into the document as it
            // stands, without filling system fields in it.
            if (isDefault)
                EXPECT_FALSE(text(v, "ufvalue").contains('(')) << text(v, "ufvalue").toStdString();
            ordinals.insert(v.value("ordinal").toInt());
            EXPECT_FALSE(text(v, "ufvalue").isEmpty());
            texts.insert(text(v, "ufvalue"));
            bool ok = false;
            // The number is kept in a text column, so it has to convert as a whole; the accepted
            // range runs from 1 to 19999.
            const int id = text(v, "ufvid").toInt(&ok);
            EXPECT_TRUE(ok && id > 0 && id < 20000) << "library value numbers stay below the customizer's";
        }
        // Exactly one default is needed: with none there is nothing to take, and with two the
        // choice would be open.
        EXPECT_EQ(defaults, 1);
        EXPECT_EQ(texts.size(), vs.size()) << "the same choice twice";
        // For n values the numbers 0 to n-1 must all be present, which rules out repeats as well:
        // with three values, both 0, 1, 3 and 0, 1, 1 fail at 2.
        for (int i = 0; i < vs.size(); ++i)
            EXPECT_TRUE(ordinals.contains(i)) << "ordinals run from 0 without gaps";
    }
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        EXPECT_TRUE(fields.contains(it.key())) << "values of a missing field " << it.key().toStdString();
}

TEST_F(SampleLibrary, SystemFieldsInTextsAreDefinedWithASource)
{
    // Keyed by the text as written, so (FullName) does not find fullName although the database
    // compares these texts without regard to case.
    QHash<QString, Row> sys;
    for (const Row& r : rows("sysFldID"))
        sys.insert(text(r, "fldtext"), r);

    QSet<QString> used;
    // The same scan as for user fields, now with parentheses. It also fills the set of used names,
    // which the loop over the definitions needs at the end.
    for (const auto& [where, t] : libraryTexts()) {
        QString fault;
        const QStringList names = markedNames(t, '(', ')', &fault);
        EXPECT_TRUE(fault.isEmpty()) << where.toStdString() << ": " << fault.toStdString();
        for (const QString& n : names) {
            // Parentheses in library text are kept for system fields, so a typo
            // cannot pass as ordinary text; the name must match as written.
            EXPECT_TRUE(sys.contains(n)) << where.toStdString() << ": no system field (" << n.toStdString() << ")";
            EXPECT_FALSE(n.contains('\'')) << where.toStdString();
            used.insert(n);
        }
        for (const QChar marker : {QChar(0x00A7), QChar(0x00B4), QChar(0x00AB), QChar(0x00BB), QChar(0x00A3)})
            EXPECT_FALSE(t.contains(marker)) << where.toStdString() << ": a compose-window marker";

        // A field that comes out empty is removed together with a line break
        // right after it: a field from a source that may be empty (a provider
        // without a DEA number) must then stand on its line alone, or the next
        // line is joined to the text before it.
        static const QRegularExpression atLineEnd("\\(([^()]*)\\)\r\n");
        // Looks at each field directly followed by CR LF, the line end that rows files produce for
        // an escaped n. A field in the middle of a line is not matched.
        for (auto m = atLineEnd.globalMatch(t); m.hasNext();) {
            const QRegularExpressionMatch hit = m.next();
            // The contains() check must come first: the index operator would add an empty row for
            // an unknown name, and the loop over all system fields below would then report it. The
            // unknown name itself has already been reported above.
            if (!sys.contains(hit.captured(1)) || text(sys[hit.captured(1)], "tablename") == "System")
                continue;
            // Finds the start of the line the field is on; without an earlier line break the
            // search gives -1 and the start becomes 0. In \"Tel\\r\\n(X)\\r\\n\" both positions
            // are 5, which passes; in \"Tel (X)\\r\\n\" the line starts at 0 and the field at 4,
            // which fails.
            const int lineStart = t.lastIndexOf('\n', hit.capturedStart()) + 1;
            EXPECT_EQ(lineStart, hit.capturedStart()) << where.toStdString() << ": (" << hit.captured(1).toStdString()
                                                      << ") ends a line of other text";
        }
    }

    // The values the program computes, the provider's columns, the patient fields
    // it knows and the referral contact's fields.
    const QSet<QString> tokens = {"He_She", "His_Her", "he_she",       "him_her",  "his_her",   "himself_herself",
                                  "Mr_Ms",  "sex",     "age",          "fullName", "firstName", "lastName",
                                  "dateOfInjury", "examDate"};
    // The comparison respects case, and the sources spell alike fields differently: LastName
    // belongs to the provider, lastName to the patient and the referral contact.
    const QSet<QString> provider = {"ProviderID", "ProviderType", "Scope", "LastName", "MiddleName", "FirstName",
                                    "Suffix", "Address1", "Address2", "Address3", "City", "State", "ZipCode",
                                    "Phone", "Cellular", "FAX", "Pager", "Modem", "Email", "LicenseNo",
                                    "LicenseState", "LicenseExpiration", "MCDIN", "UPIN", "NHLID", "DEAID",
                                    "TAXID", "ForeignProviderID"};
    const QSet<QString> patient = {"patientID", "firstName", "lastName", "birthDate", "sex", "SSnumber",
                                   "dateOfInjury", "insuranceCarrier", "claimNumber"};
    const QSet<QString> referral = {"firstName", "middleInitial", "lastName", "degree", "city", "state",
                                    "zip", "phone", "fax", "email", "salutation"};
    // The source named in the row decides which set its field must be in. The name that appears in
    // texts may differ from the column it stands for.
    for (auto it = sys.cbegin(); it != sys.cend(); ++it) {
        const QString& name = it.key();
        const QString source = text(it.value(), "tablename");
        const QString field = text(it.value(), "fieldname");
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(used.contains(name)) << "system field used by no text";
        // For computed values the field column holds the fixed word alg, and the name itself
        // selects the value, so it is the name that must be a known token.
        if (source == "System") {
            EXPECT_EQ(field, "alg");
            EXPECT_TRUE(tokens.contains(name));
        } else if (source == "Provider") {
            EXPECT_TRUE(provider.contains(field)) << field.toStdString();
        } else if (source == "Patients") {
            EXPECT_TRUE(patient.contains(field)) << field.toStdString();
        } else if (source == "Referrals") {
            EXPECT_TRUE(referral.contains(field)) << field.toStdString();
        } else {
            // Any source not handled above must be Literal, so a misspelled source fails here. A
            // literal only needs some content in its field column.
            EXPECT_EQ(source, "Literal");
            EXPECT_FALSE(field.isEmpty());
        }
    }
}

TEST_F(SampleLibrary, VoiceCommandsLoadTemplatesAndInsertPassages)
{
    // Commands refer to templates by name and to passages by uid, so each table is keyed by the
    // column its commands use.
    QHash<QString, Row> templates, insertables;
    for (const Row& r : rows("Templates"))
        templates.insert(text(r, "templatename"), r);
    for (const Row& r : rows("Insertables"))
        insertables.insert(text(r, "uid"), r);
    // These collect the targets the commands reach; comparing them with the full tables at the end
    // shows whether any template or passage has no command.
    QSet<QString> loaded, inserted;
    QSet<int> ids;
    for (const Row& r : rows("VcCmds")) {
        const QString cmd = text(r, "vcmd");
        SCOPED_TRACE(cmd.toStdString());
        EXPECT_FALSE(ids.contains(r.value("referenceid").toInt()));
        ids.insert(r.value("referenceid").toInt());
        EXPECT_EQ(text(r, "sysarea"), "frmEditor");
        // The information has three parts: the template name or uid, the table, and then tmplt or
        // a class key. A \"/\" inside a name would make a fourth part, and the fatal size check
        // stops before the parts are indexed.
        const QStringList parts = text(r, "fileinfo").split('/');
        ASSERT_EQ(parts.size(), 3) << text(r, "fileinfo").toStdString();
        if (text(r, "cmdtype") == "template") {
            EXPECT_EQ(parts[1], "Templates");
            EXPECT_EQ(parts[2], "tmplt");
            ASSERT_TRUE(templates.contains(parts[0])) << "no template " << parts[0].toStdString();
            // The procedure name, the command and the description are all derived from the
            // template name, so renaming a template means changing its command row in every one of
            // these columns.
            EXPECT_EQ(text(r, "procname"), "ID_TMPLT_" + parts[0]);
            EXPECT_EQ(cmd, "Get " + parts[0]);
            EXPECT_EQ(text(r, "description"), "Load " + parts[0]);
            loaded.insert(parts[0]);
        } else {
            ASSERT_EQ(text(r, "cmdtype"), "insert");
            EXPECT_EQ(parts[1], "Insertables");
            // Fatal, because the index operator on the next line would add an empty row for an
            // unknown uid and so falsify the size compared at the end.
            ASSERT_TRUE(insertables.contains(parts[0])) << "no insertable " << parts[0].toStdString();
            const Row& ins = insertables[parts[0]];
            EXPECT_TRUE(parts[2] == text(ins, "class") || parts[2] == text(ins, "class2") ||
                        parts[2] == text(ins, "class3") || parts[2] == text(ins, "class4"))
                << "offered under a class it does not belong to";
            // The uid is put in upper case here and the rest is taken from level3, the last menu
            // level: the uid FP-ROS-001 gives the procedure name ID_INSERT_FP-ROS-001.
            EXPECT_EQ(text(r, "procname"), "ID_INSERT_" + parts[0].toUpper());
            EXPECT_EQ(cmd, "Get Insertable " + text(ins, "level3"));
            EXPECT_EQ(text(r, "description"), "Insert " + text(ins, "level3"));
            inserted.insert(parts[0]);
        }
    }
    // Only names found in the tables get into the two sets, so equal sizes mean that every
    // template and every passage is reached.
    EXPECT_EQ(loaded.size(), templates.size()) << "a template without its command";
    EXPECT_EQ(inserted.size(), insertables.size()) << "an insertable without its command";
}

TEST_F(SampleLibrary, MacrosPlayCommandsOfTheLibrary)
{
    // Only the plain commands are collected, so a macro that names another macro as a step fails.
    QSet<QString> commands;
    for (const Row& r : rows("VcCmds"))
        commands.insert(text(r, "vcmd"));
    const QList<Row> macros = rows("cmdMacros");
    // Without this check an empty table would pass, since the loop below would have nothing to
    // look at.
    ASSERT_FALSE(macros.isEmpty());
    for (const Row& r : macros) {
        SCOPED_TRACE(text(r, "vcmd").toStdString());
        EXPECT_EQ(text(r, "cmdtype"), "macro");
        EXPECT_EQ(text(r, "sysarea"), "frmEditor");
        // The name is built from the record number, so renumbering a macro also changes its
        // procedure name: number 3 needs ID_MACRO_3.
        EXPECT_EQ(text(r, "procname"), "ID_MACRO_" + text(r, "referenceid"));
        // The length limit holds only for macros shown as a button; others may have longer texts.
        if (r.value("showinpatientstab").toInt() != 0)
            EXPECT_LE(text(r, "vcmd").size(), 39) << "a button caption the editor would ask to shorten";
        // The steps are command texts joined by \"/\", so a command used in a macro cannot contain
        // that sign itself. The match is exact in case and blanks, and an empty list gives one
        // empty step, which is no command and fails.
        for (const QString& step : text(r, "proclist").split('/'))
            EXPECT_TRUE(commands.contains(step)) << "no command '" << step.toStdString() << "'";
    }
}

}  // namespace
