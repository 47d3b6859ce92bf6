/*
 * Checks how CFileVersionInfo turns packed version numbers, and a marked text record embedded in a
 * file, into the texts its getters return. Helpers write small files into a temporary folder, and
 * the tests point a reader at them through setFullPathName, which reads at once. A reader keeps
 * its texts from file to file, so the order of calls within a test matters: later expectations
 * rest on what earlier files left behind. The last test needs no file and passes numeric fixed
 * parts straight to applyFixedInfo.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "CFileVersionInfo.h"

namespace {

// Built at run time so that this test binary itself holds no record.
QByteArray record(const QByteArray& lines)
{
    // Bytes 1 and 2 frame the mark, the key=value lines follow, and byte 3 closes the record. That
    // closing byte is the one the cut-off case further down replaces.
    return QByteArray(1, '\001') + "SCRIVANA-" + "VERSION-RECORD" + QByteArray(1, '\002') + lines +
           QByteArray(1, '\003');
}

// The returned path lies inside dir, so the file exists just as long as the caller's QTemporaryDir
// does.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    // The destructor of f flushes and closes the file on return, so the reader later finds the
    // complete bytes.
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // Filler on both sides puts the record at offset 300, so the reader has to search for it
    // instead of looking at the start or the end.
    f.write(QByteArray(300, 'x') + bytes + QByteArray(300, '\0'));
    return path;
}

const QByteArray kFullRecord = "FileVersion=3.1.0.2\n"
                               "ProductVersion=6.0.2900.2180\n"
                               "FileDescription=Scrivana main program\n"
                               "CompanyName=Corvalent\n"
                               "ProductName=Scrivana\n"
                               "InternalName=scrivmain\n"
                               "OriginalFilename=scrivmain\n"
                               "LegalCopyright=Copyright (C) Corvalent\n"
                               "LegalTrademarks=Scrivana\n"
                               "Language=English (United States)\n";

// The sample program that the version reader's own tests build.
QString samplePath()
{
    // With the variable unset the path begins at the root folder; the existence check in the test
    // that uses it then fails and prints that path.
    return qEnvironmentVariable("SCRIVANA_BINARY_DIR") + "/platform/fileversion/fileversion_sample";
}

}  // namespace

TEST(CFileVersionInfo, VersionTextsFollowTheDigitRules)
{
    // The high half of ms stands before the first point and its low half follows with at least two
    // digits. The halves of ls run together after the second point, with at least four digits:
    // 2900 and 2180 give 29002180, 1 and 2 give 0102, and 0 and 65535 give 65535.
    struct Case {
        std::uint32_t ms, ls;
        const char* text;
    } cases[] = {
        {0x00030001, 0x00000002, "3.01.0002"},
        {0x00060000, (2900u << 16) | 2180u, "6.00.29002180"},
        {0x00050000, 0x00000003, "5.00.0003"},
        {0x0001000C, 123, "1.12.0123"},
        {0x000A0063, 0x0000FFFF, "10.99.65535"},
        {0x00030001, 0x00010002, "3.01.0102"},
        // Halves above 32767 are version numbers, not negative ones.
        {0x9C400000, 0x00000000, "40000.00.0000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CFileVersionInfo::versionText(c.ms, c.ls), c.text) << c.text;
}

TEST(CFileVersionInfo, ReadsARecordIntoTheTexts)
{
    QTemporaryDir dir;
    CFileVersionInfo v;
    EXPECT_FALSE(v.Available());
    v.setFullPathName(writeFile(dir, "scrivmain", record(kFullRecord)));
    ASSERT_TRUE(v.Available());
    EXPECT_EQ(v.VerStructure(), "1.0");
    EXPECT_EQ(v.VerFile(), "3.01.0002");
    EXPECT_EQ(v.VerProduct(), "6.00.29002180");
    EXPECT_EQ(v.FileVersion(), "3.01.0002");
    EXPECT_EQ(v.ProductVersion(), "6.00.29002180");
    // The record has no lines for flags, system or subtype, so these checks show what the reader
    // gives without them: an empty text or Unknown.
    EXPECT_EQ(v.FileFlags(), "");
    EXPECT_EQ(v.FileOS(), "Unknown");
    EXPECT_EQ(v.FileType(), "Unknown");  // neither a program nor a library by its header
    EXPECT_EQ(v.FileSubType(), "");
    EXPECT_EQ(v.CompanyName(), "Corvalent");
    EXPECT_EQ(v.FileDescription(), "Scrivana main program");
    EXPECT_EQ(v.InternalName(), "scrivmain");
    EXPECT_EQ(v.OriginalFilename(), "scrivmain");
    EXPECT_EQ(v.LegalCopyright(), "Copyright (C) Corvalent");
    EXPECT_EQ(v.LegalTrademarks(), "Scrivana");
    EXPECT_EQ(v.ProductName(), "Scrivana");
    EXPECT_EQ(v.Language(), "English (United States)");
}

TEST(CFileVersionInfo, ReadsOneOfOurPrograms)
{
    // Asserted first, so that an unbuilt sample fails with its path and not with a row of wrong
    // texts.
    ASSERT_TRUE(QFile::exists(samplePath())) << qPrintable(samplePath());
    CFileVersionInfo v;
    v.setFullPathName(samplePath());
    ASSERT_TRUE(v.Available());
    EXPECT_EQ(v.FileType(), "Application");
    EXPECT_EQ(v.FileOS(), "Unknown");
    EXPECT_EQ(v.FileFlags(), "");
    EXPECT_EQ(v.VerStructure(), "1.0");
    EXPECT_EQ(v.FileDescription(), "Version record sample");
    EXPECT_EQ(v.ProductName(), "Scrivana");
    // Accepts any version of the shape 3.01.0002 instead of one fixed number, so a new version of
    // the sample does not break the test.
    EXPECT_TRUE(QRegularExpression("^\\d\\.\\d\\d\\.\\d{4}$").match(v.FileVersion()).hasMatch()) << qPrintable(v.FileVersion());
    EXPECT_EQ(v.FileVersion(), v.VerFile());
    // The trademark text of our records is empty, so nothing is taken from it.
    EXPECT_EQ(v.LegalTrademarks(), "");
}

TEST(CFileVersionInfo, LaterFilesReplaceOnlyWhatTheyHave)
{
    // One reader takes all the files in turn, so each block starts from the texts that the block
    // before it left.
    QTemporaryDir dir;
    CFileVersionInfo v;
    v.setFullPathName(writeFile(dir, "first", record(kFullRecord)));
    ASSERT_TRUE(v.Available());

    // No record: Available goes False and every text stays.
    v.setFullPathName(writeFile(dir, "plain", "no version information here"));
    EXPECT_FALSE(v.Available());
    EXPECT_EQ(v.FullPathName(), dir.filePath("plain"));
    EXPECT_EQ(v.VerFile(), "3.01.0002");
    EXPECT_EQ(v.CompanyName(), "Corvalent");
    EXPECT_EQ(v.FileType(), "Unknown");

    // A cut-off record counts as none.
    v.setFullPathName(writeFile(dir, "cut", record("FileVersion=9.9.9.9\n").chopped(1) + QByteArray(1, '\0')));
    EXPECT_FALSE(v.Available());
    EXPECT_EQ(v.FileVersion(), "3.01.0002");

    // A record without (or with an empty) trademark keeps the earlier one.
    v.setFullPathName(writeFile(dir, "second", record("FileVersion=4.2.0.17\nCompanyName=Other\nLegalTrademarks=\n")));
    EXPECT_TRUE(v.Available());
    EXPECT_EQ(v.VerFile(), "4.02.0017");
    EXPECT_EQ(v.FileVersion(), "4.02.0017");
    // The second record names no product version. VerProduct follows the current record and drops
    // to zeros, while the ProductVersion text below stays as the first file gave it.
    EXPECT_EQ(v.VerProduct(), "0.00.0000");
    EXPECT_EQ(v.CompanyName(), "Other");
    EXPECT_EQ(v.LegalTrademarks(), "Scrivana");
    EXPECT_EQ(v.ProductVersion(), "6.00.29002180");
    EXPECT_EQ(v.Language(), "English (United States)");

    // A missing file is a file without version information.
    v.setFullPathName(dir.filePath("missing"));
    EXPECT_FALSE(v.Available());
    // Other came with the second file, so a failed read leaves the latest texts and does not go
    // back to the first ones.
    EXPECT_EQ(v.CompanyName(), "Other");
}

TEST(CFileVersionInfo, NamesResolveToFullPaths)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "prog", record("FileVersion=1.0.0.1\n"));
    // The working folder belongs to the whole process, so it is put back right after the one call
    // that depends on it.
    const QString oldCwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    CFileVersionInfo v;
    // No folder named sub exists here; the name still resolves, as sub and the two dots cancel
    // out.
    v.setFullPathName("sub/../prog");
    QDir::setCurrent(oldCwd);
    EXPECT_EQ(v.FullPathName(), path);
    EXPECT_TRUE(v.Available());

    // A name that cannot be resolved changes nothing and reads nothing.
    v.setFullPathName(QString());
    EXPECT_EQ(v.FullPathName(), path);
    EXPECT_TRUE(v.Available());
    EXPECT_EQ(v.VerFile(), "1.00.0001");

    // Refresh reads the same file again.
    QFile::remove(path);
    // With the file gone, Available can only turn False if Refresh goes back to the disk.
    v.Refresh();
    EXPECT_FALSE(v.Available());
}

TEST(CFileVersionInfo, FixedPartWordsForFlagsSystemsTypesAndSubtypes)
{
    CFileVersionInfo v;
    // The same v and f serve all the loops, so a call starts from the texts of the call before it.
    CFileVersionInfo::FixedInfo f;
    // Flags are bits, and their words are joined by single spaces: 1 | 4 gives Debug Patched. Bit
    // 64 has no word and is passed over, so 64 | 8 leaves Private.
    struct FlagCase {
        std::uint32_t flags;
        const char* text;
    } flagCases[] = {{0, ""}, {1 | 4, "Debug Patched"}, {2, "PreRel"}, {63, "Debug PreRel Patched Private Info Special"},
                     {64 | 8, "Private"}};
    for (const auto& c : flagCases) {
        f.flags = c.flags;
        v.applyFixedInfo(f);
        EXPECT_EQ(v.FileFlags(), c.text) << c.flags;
    }
    // A known high half is not enough: 0x00040004 is NT-Win32, but 0x00040000 is Unknown.
    struct OsCase {
        std::uint32_t os;
        const char* text;
    } osCases[] = {{0x00010001, "DOS-Win16"}, {0x00010004, "DOS-Win32"}, {0x00020002, "OS/2-16 PM-16"},
                   {0x00030003, "OS/2-16 PM-32"}, {0x00040004, "NT-Win32"}, {0, "Unknown"}, {0x00040000, "Unknown"}};
    for (const auto& c : osCases) {
        f.os = c.os;
        v.applyFixedInfo(f);
        EXPECT_EQ(v.FileOS(), c.text) << c.os;
    }
    // The order of these cases matters, because a subtype without a word leaves the text of the
    // case before. Raster Font, set by font subtype 1, therefore stays through the last row. Zero
    // depends on the type: a driver gets the word Unknown, a font keeps what was there.
    struct TypeCase {
        std::uint32_t type, subtype;
        const char* typeText;
        const char* subText;
    } typeCases[] = {
        {3, 1, "Driver", "Printer drv"},
        {2, 0, "DLL", "Printer drv"},  // a library keeps the driver's subtype
        {3, 10, "Driver", "Comm drv"},
        {3, 0, "Driver", "Unknown"},
        {3, 11, "Driver", "Unknown"},  // no word for it: kept
        {4, 3, "Font", "TrueType Font"},
        {4, 0, "Font", "TrueType Font"},
        {4, 1, "Font", "Raster Font"},
        {1, 2, "Application", "Raster Font"},
        {5, 0, "VxD", "Raster Font"},
        {7, 0, "Lib", "Raster Font"},
        {6, 0, "Unknown", "Raster Font"},
    };
    for (const auto& c : typeCases) {
        f.type = c.type;
        f.subtype = c.subtype;
        v.applyFixedInfo(f);
        EXPECT_EQ(v.FileType(), c.typeText) << c.type << "/" << c.subtype;
        EXPECT_EQ(v.FileSubType(), c.subText) << c.type << "/" << c.subtype;
    }
    // The two halves are joined by a point without padding, so 1 and 2 give 1.2 and not 1.02.
    f.structVersion = 0x00010002;
    v.applyFixedInfo(f);
    EXPECT_EQ(v.VerStructure(), "1.2");
}
