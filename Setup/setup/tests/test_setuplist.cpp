// The list file and the checks on the paths the installer builds from it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "CKZVDBUpdate.h"
#include "SetupList.h"

using namespace setuplist;

namespace {
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
}  // namespace

TEST(SetupListRead, ReadsTheFourValuesOfADeliveredList)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("Setup.LST"), "FamilyPractice\r\n1.000\r\nfamprac\r\nMedical\r\n");
    LibraryList list;
    ReadError err;
    ASSERT_TRUE(readSetupList(dir.filePath("Setup.LST"), list, err));
    EXPECT_EQ(list.specialty, "FamilyPractice");
    EXPECT_EQ(list.versionText, "1.000");
    EXPECT_EQ(list.stubName, "famprac");
    EXPECT_EQ(list.industry, "Medical");
}

TEST(SetupListRead, MissingAndShortFilesFail)
{
    QTemporaryDir dir;
    LibraryList list;
    ReadError err;
    EXPECT_FALSE(readSetupList(dir.filePath("Setup.LST"), list, err));
    EXPECT_EQ(err.number, 53);

    // Three values: the fourth read runs past the end; what was read stays.
    writeFile(dir.filePath("short.lst"), "Cardiology\r\n2.500\r\ncard\r\n");
    err = {};
    EXPECT_FALSE(readSetupList(dir.filePath("short.lst"), list, err));
    EXPECT_EQ(err.number, 62);
    EXPECT_EQ(err.description, "Input past end of file");
    EXPECT_EQ(list.specialty, "Cardiology");
    EXPECT_EQ(list.stubName, "card");
    EXPECT_TRUE(list.industry.isEmpty());

    writeFile(dir.filePath("empty.lst"), "");
    EXPECT_FALSE(readSetupList(dir.filePath("empty.lst"), list, err));
}

TEST(SetupListRead, FreeFormatFields)
{
    struct Case {
        const char* text;
        QStringList fields;
        bool complete;
    };
    const Case cases[] = {
        // Line ends of any kind; a byte-order mark-free UTF-8 text.
        {"A\nB\rC\r\nD", {"A", "B", "C", "D"}, true},
        // Blanks before a field are skipped, blanks after it stay.
        {"  A \r\n\tB\r\nC\r\nD\r\n", {"A ", "B", "C", "D"}, true},
        // A comma ends a field: the specialty's second part becomes the version.
        {"Family, Practice\r\n1.000\r\nfp\r\nMedical\r\n", {"Family", "Practice", "1.000", "fp"}, true},
        // A quoted field runs to the next quote, commas and all; the rest up to the delimiter is dropped.
        {"\"Family, Practice\" x\r\n1.000\r\nfp\r\nMedical\r\n", {"Family, Practice", "1.000", "fp", "Medical"}, true},
        // An empty line is an empty field.
        {"A\r\n\r\nC\r\nD\r\n", {"A", "", "C", "D"}, true},
        // An unclosed quote runs to the end.
        {"\"A\r\nB", {"A\r\nB"}, false},
        {"A,B", {"A", "B"}, false},
    };
    for (const Case& c : cases) {
        bool complete = false;
        EXPECT_EQ(readFields(QString::fromUtf8(c.text), 4, &complete), c.fields) << c.text;
        EXPECT_EQ(complete, c.complete) << c.text;
    }
}

TEST(SetupListRead, IgnoresAByteOrderMark)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("Setup.LST"), "\xEF\xBB\xBFOrtho\r\n1.000\r\northo\r\nMedical\r\n");
    LibraryList list;
    ReadError err;
    ASSERT_TRUE(readSetupList(dir.filePath("Setup.LST"), list, err));
    EXPECT_EQ(list.specialty, "Ortho");
}

TEST(SetupListFind, MatchesTheNameWithoutRegardToCase)
{
    QTemporaryDir dir;
    EXPECT_TRUE(findSetupList(dir.path()).isEmpty());
    writeFile(dir.filePath("setup.lst"), "x");
    EXPECT_EQ(findSetupList(dir.path()), dir.filePath("setup.lst"));
    writeFile(dir.filePath("Setup.LST"), "x");
    EXPECT_EQ(findSetupList(dir.path()), dir.filePath("Setup.LST"));
    // A folder of that name is not a list file.
    QTemporaryDir other;
    QDir(other.path()).mkdir("SETUP.LST");
    EXPECT_TRUE(findSetupList(other.path()).isEmpty());
}

TEST(SetupListVersion, ConvertsAndWritesTheShortestForm)
{
    struct Case {
        const char* text;
        bool ok;
        const char* shortest;
    };
    const Case cases[] = {
        {"1.000", true, "1"},   {"2.500", true, "2.5"},     {"12.345", true, "12.345"},
        {"0.100", true, "0.1"}, {" 3.000 ", true, "3"},     {"Practice", false, ""},
        {"", false, ""},        {"1,000", false, ""},       {"inf", false, ""},
    };
    for (const Case& c : cases) {
        float v = -1;
        EXPECT_EQ(parseVersion(QString::fromUtf8(c.text), v), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(versionText(v), QString::fromUtf8(c.shortest)) << c.text;
    }
}

TEST(SetupListPaths, StubNamesMustBePlainFileNames)
{
    for (const char* good : {"famprac", "card-2", "Ortho Lib", "a.b"}) {
        QString why;
        EXPECT_TRUE(isPlainStubName(QString::fromUtf8(good), &why)) << good << " " << why.toStdString();
    }
    for (const char* bad : {"", "  ", ".", "..", "../x", "/etc/x", "..\\x", "a/b", "C:\\lib\\x", "x\ny", "x\ty"}) {
        QString why;
        EXPECT_FALSE(isPlainStubName(QString::fromUtf8(bad), &why)) << bad;
        EXPECT_FALSE(why.isEmpty()) << bad;
    }
    EXPECT_FALSE(isPlainStubName(QString(250, 'x')));
    // One rule with the schema library's: what one refuses the other refuses.
    for (const char* odd : {"semi;colon", "quote'd", "tilde~", ".hidden", "trail.", "a..b", "x$y"}) {
        EXPECT_FALSE(isPlainStubName(QString::fromUtf8(odd))) << odd;
        EXPECT_FALSE(CKZVDBUpdate::bIsValidStubName(QString::fromUtf8(odd))) << odd;
    }
}

TEST(SetupListPaths, SpecialtyNamesFollowTheLibraryNameRule)
{
    for (const char* good : {"FamilyPractice", "Ortho 2", "Card-io"})
        EXPECT_TRUE(isPlainSpecialtyName(QString::fromUtf8(good))) << good;
    for (const char* bad : {"", "../x", "Family'Practice", "a;DROP", "x/y", "A\nB"}) {
        QString why;
        EXPECT_FALSE(isPlainSpecialtyName(QString::fromUtf8(bad), &why)) << bad;
        EXPECT_TRUE(why.contains("specialty")) << bad;
    }
}

TEST(SetupListPaths, PathsStayInsideTheirFolder)
{
    QTemporaryDir dir;
    const QString lib = dir.filePath("delivery");
    ASSERT_TRUE(QDir().mkpath(lib));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("deliveryX")));
    writeFile(dir.filePath("outside.mdb"), "x");
    writeFile(lib + "/famprac.mdb", "x");

    EXPECT_TRUE(pathStaysInside(lib, "famprac.mdb"));
    EXPECT_TRUE(pathStaysInside(lib, lib + "/famprac.mdb"));
    EXPECT_TRUE(pathStaysInside(lib, "notyet.mdb"));  // need not exist
    EXPECT_FALSE(pathStaysInside(lib, "../outside.mdb"));
    EXPECT_FALSE(pathStaysInside(lib, dir.filePath("outside.mdb")));
    EXPECT_FALSE(pathStaysInside(lib, "/etc/passwd"));
    EXPECT_FALSE(pathStaysInside(lib, "."));
    EXPECT_FALSE(pathStaysInside(lib, dir.filePath("deliveryX/a.mdb")));  // a name that merely begins alike
    // A link inside the folder that leads out of it.
    ASSERT_TRUE(QFile::link(dir.filePath("outside.mdb"), lib + "/linked.mdb"));
    EXPECT_FALSE(pathStaysInside(lib, "linked.mdb"));
}
