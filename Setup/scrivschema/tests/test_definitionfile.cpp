/*
 * Writes small definition texts to temporary files, reads them back with ReadDefinitionFile and
 * pins down how lines become tables and fields, including malformed input. The table-driven cases
 * flatten each result to one string through summary, while the later tests look at single record
 * members, number conversion and the CKZVDBUpdate property. The last test reads the real resource
 * files and needs SCRIVANA_SOURCE_DIR in the environment; it applies stricter rules than the
 * reader itself enforces.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include "CKZVDBUpdate.h"
#include "Connection.h"
#include "DefinitionFile.h"

namespace {

// Opens without text mode, so the bytes land unchanged and a case can control its own \r\n
// endings. The QFile destructor flushes and closes before the caller reads the path. The directory
// object must outlive that read, because its destructor deletes the file.
QString writeFile(const QTemporaryDir& dir, const QByteArray& text, const QString& name = "defs.txt")
{
    const QString path = dir.path() + "/" + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

// "Name:field,field|Name:..." for compact expectations; "-" when no collection.
QString summary(const TableCollection& t)
{
    // Keeps a failed read ("-") distinct from a successful read with no tables, which joins to an
    // empty string.
    if (!t)
        return "-";
    QStringList tables;
    for (const tableStructure& ts : *t) {
        QStringList fields;
        for (const fieldStructure& f : *ts.Fields)
            fields << f.FieldName;
        tables << ts.tablename + ":" + fields.join(',');
    }
    return tables.join('|');
}

// The name becomes the test's suffix, so it must be unique and a valid identifier part, without
// blanks or punctuation.
struct ReaderCase {
    const char* name;
    QByteArray text;
    const char* expected;
};

class DefinitionReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(DefinitionReader, ReadsAsTheFileRulesSay)
{
    QTemporaryDir dir;
    const ReaderCase& c = GetParam();
    EXPECT_EQ(summary(ReadDefinitionFile(writeFile(dir, c.text))).toStdString(), std::string(c.expected));
}

// A blank line, or one without six items, ends a table and is itself consumed. So in the
// swallowed-section case "[B]" closes A, its Z line is skipped as lying outside a table, and only
// "[C]" opens the next. Outside a table, a line containing a bracket is a section whose name loses
// its first and last character: "x[Foo]y" gives "[Foo]". A bad number, or a section line one
// character long, discards the whole result, including tables already read.
const ReaderCase kCases[] = {
    {"EmptyFileGivesEmptyCollection", "", ""},
    {"LinesBeforeFirstSectionSkipped", "junk,a,b,c,d,e\nmore\n[T]\n1,A,a,0,dbLong,2\n", "T:A"},
    {"SectionThenEmptyLineGivesTableWithoutFields", "[T]\n\n[U]\n1,X,x,0,dbLong,0\n", "T:|U:X"},
    {"SevenItemsReadFirstSix", "[T]\n1,A,a,0,dbLong,2,extra,more\n", "T:A"},
    {"FiveItemsEndTheTable", "[T]\n1,A,a,0,dbLong,2\n1,B,b,0,dbLong\n1,C,c,0,dbLong,0\n", "T:A"},
    {"SectionRightAfterFieldsIsSwallowed",
     "[A]\n1,X,x,0,dbLong,2\n1,Y,y,0,dbText,0\n[B]\n1,Z,z,0,dbLong,0\n\n[C]\n1,W,w,0,dbLong,0\n", "A:X,Y|C:W"},
    {"CaptionWithBracketInsideTableIsAField", "[T]\n1,A,cap [x],0,dbText,0\n", "T:A"},
    {"BracketLineAfterTableOpensTable", "[T]\n1,A,a,0,dbLong,0\n\n1,B,cap [x],0,dbText,0\n",
     "T:A|,B,cap [x],0,dbText,:"},
    {"NameDropsFirstAndLastCharacterWhateverTheyAre", "x[Foo]y\n\n[Bar] \n", "[Foo]:|Bar]:"},
    {"TwoCharacterSectionGivesEmptyName", "[]\n1,A,a,0,dbLong,0\n", ":A"},
    {"DuplicateNamesGiveTwoRecords", "[T]\n1,A,a,0,dbLong,0\n\n[T]\n1,B,b,0,dbLong,0\n", "T:A|T:B"},
    {"CrLfAndMissingLastEnding", "[T]\r\n1,A,a,0,dbLong,2\r\n1,B,b,0,dbText,0", "T:A,B"},
    {"BlanksInNamesKept", "[My Table]\n1, Col Name ,cap,10,dbText,0\n", "My Table: Col Name "},
    {"AnyTypeWordAccepted", "[T]\n1,A,a,0,dbNoSuchType,0\n", "T:A"},
    {"NonNumericCodeFailsWholeRead", "[T]\n1,A,a,0,dbLong,0\n\n[U]\nx,B,b,0,dbLong,0\n", "-"},
    {"NonNumericLengthFails", "[T]\n1,A,a,ten,dbText,0\n", "-"},
    {"NonNumericIndexFails", "[T]\n1,A,a,0,dbText,yes\n", "-"},
    {"EmptyNumericItemFails", "[T]\n1,A,a,,dbText,0\n", "-"},
    {"OutOfSixteenBitsFails", "[T]\n1,A,a,40000,dbText,0\n", "-"},
    {"OneCharacterSectionFails", "[T]\n1,A,a,0,dbLong,0\n\n[\n", "-"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DefinitionReader, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DefinitionReaderRecord, FieldLineFillsTheRecord)
{
    QTemporaryDir dir;
    const auto t = ReadDefinitionFile(writeFile(dir, "[Classes]\r\n1,ID,identifying number,0,dbLong,2\r\n"));
    ASSERT_TRUE(t);
    // The size checks are fatal because at() needs a valid index.
    ASSERT_EQ(t->size(), 1);
    ASSERT_EQ(t->at(0).Fields->size(), 1);
    const fieldStructure& f = t->at(0).Fields->at(0);
    EXPECT_EQ(f.Code, 1);
    EXPECT_EQ(f.FieldName, "ID");
    EXPECT_EQ(f.fieldCaption, "identifying number");
    EXPECT_EQ(f.maxLength, 0);
    EXPECT_EQ(f.dataType, "dbLong");
    EXPECT_EQ(f.indexed, 2);
    // The line supplies six items; these remaining members must come out empty or zero.
    EXPECT_TRUE(f.displayType.isEmpty());
    EXPECT_EQ(f.required, 0);
    EXPECT_EQ(f.ordinal, 0.0);
    EXPECT_EQ(t->at(0).tablelength, 0);
}

// Halves round to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. Surrounding blanks are
// accepted, while 32768 fails as one past the largest 16-bit value.
TEST(DefinitionReaderRecord, WholeNumbersFollowTheConversionRules)
{
    struct {
        const char* item;
        bool ok;
        short value;
    } cases[] = {{"7", true, 7},         {" 3 ", true, 3},      {"-32768", true, -32768}, {"32767", true, 32767},
                 {"32768", false, 0},     {"2.5", true, 2},      {"3.5", true, 4},         {"-1", true, -1},
                 {"", false, 0},          {"abc", false, 0},     {"1,5", false, 0}};
    for (const auto& c : cases) {
        short v = 0;
        EXPECT_EQ(parseDefinitionInteger(c.item, v), c.ok) << c.item;
        // The output value is left unchecked after a failed conversion.
        if (c.ok)
            EXPECT_EQ(v, c.value) << c.item;
    }
}

// Loads a good file first, so the null result proves that a failed read replaces the earlier
// collection while the new path is still kept.
TEST(DefinitionReaderRecord, MissingFileGivesNoCollectionAndPropertyFollows)
{
    QTemporaryDir dir;
    CKZVDBUpdate u;
    u.setDBDefinitionFile(writeFile(dir, "[T]\n1,A,a,0,dbLong,0\n"));
    ASSERT_TRUE(u.DBFileDefinition());
    EXPECT_EQ(u.DBFileDefinition()->size(), 1);
    u.setDBDefinitionFile(dir.path() + "/missing.txt");
    EXPECT_FALSE(u.DBFileDefinition());
    EXPECT_EQ(u.DBDefinitionFile(), dir.path() + "/missing.txt");
}

// The shipped definition files must stay readable and sound as tables are added.
TEST(ShippedDefinition, TbldataAndRscdefsAreSound)
{
    const QString src = qEnvironmentVariable("SCRIVANA_SOURCE_DIR");
    ASSERT_FALSE(src.isEmpty());
    for (const QString& file : {src + "/resources/tbldata.txt", src + "/resources/rscdefs.txt"}) {
        const auto defs = ReadDefinitionFile(file);
        ASSERT_TRUE(defs) << file.toStdString();
        QSet<QString> names;
        for (const tableStructure& t : *defs) {
            // The reader accepts duplicate names, so uniqueness is checked here, ignoring case.
            EXPECT_FALSE(names.contains(t.tablename.toLower())) << "twice: " << t.tablename.toStdString();
            names.insert(t.tablename.toLower());
            EXPECT_FALSE(t.Fields->isEmpty()) << t.tablename.toStdString();
            QSet<QString> cols;
            int primaryKeys = 0;
            for (const fieldStructure& f : *t.Fields) {
                // The reader takes any type word, so a misspelt one in a shipped file would only
                // show up here.
                EXPECT_TRUE(platform::db::isKnownTypeWord(f.dataType))
                    << t.tablename.toStdString() << "." << f.FieldName.toStdString();
                EXPECT_FALSE(cols.contains(f.FieldName.toLower()))
                    << t.tablename.toStdString() << "." << f.FieldName.toStdString();
                cols.insert(f.FieldName.toLower());
                if (f.dataType == "dbText")
                    EXPECT_GT(f.maxLength, 0) << t.tablename.toStdString() << "." << f.FieldName.toStdString();
                // An indexed value of 2 counts as a primary key; a table may have none, but not
                // two.
                primaryKeys += f.indexed == 2 ? 1 : 0;
            }
            EXPECT_LE(primaryKeys, 1) << t.tablename.toStdString();
        }
        // These must be spelled in lower case, since the set holds lowered names.
        if (file.endsWith("tbldata.txt"))
            for (const char* needed : {"progutils", "userdb", "nextid", "lib", "dbfieldgroups", "dbfields"})
                EXPECT_TRUE(names.contains(needed)) << needed;
    }
}

}  // namespace
