/*
 * Runs the version reader over a sample program built with a record, this test's own binary, a Qt
 * library and files made up on the spot. The made-up files combine marker(), record() and junk(),
 * and writeFile() stores them in a temporary directory and returns the path to read. They cover
 * records that are missing, cut off, malformed, or placed around the reader's chunk boundaries.
 * Expected versions of the built programs come from the FV_ macros.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <dlfcn.h>

#include "fileversion.h"
#include "BuildPaths.h"

using fileversion::FileKind;
using fileversion::Status;
using fileversion::VersionNumbers;

namespace {

// Built piecewise so that this test binary does not itself hold a record.
QByteArray marker()
{
    return QByteArray(1, '\001') + "SCRIVANA-" + "VERSION-RECORD" + QByteArray(1, '\002');
}

QByteArray record(const QByteArray& lines)
{
    return marker() + lines + QByteArray(1, '\003');
}

// The QFile is closed, and so flushed, when it goes out of scope, so the bytes are on disk before
// the caller reads the path. Using the same name again overwrites the file.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// Repeatable filler that runs through all 256 byte values. It holds no start marker, because a
// byte 1 is followed by 132, and it begins with 7, so it does not look like an ELF file or an
// archive.
QByteArray junk(qsizetype n)
{
    QByteArray b(n, '\0');
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char((i * 131 + 7) & 0xff);
    return b;
}

// The third part is fixed at 0; the revision is the fourth, as programVersionOf() reads it.
const VersionNumbers kProjectVersion{FV_MAJOR, FV_MINOR, 0, FV_REVISION};

}  // namespace

TEST(FileVersionReader, ReadsTheRecordBuiltIntoARealProgram)
{
    const auto rec = fileversion::readFile(FV_SAMPLE_PATH);
    ASSERT_EQ(rec.status, Status::Found);
    EXPECT_EQ(rec.kind, FileKind::Application);
    EXPECT_EQ(rec.fileVersion, kProjectVersion);
    EXPECT_EQ(rec.productVersion, kProjectVersion);
    EXPECT_EQ(rec.fileVersionText(), QString("%1.%2.0.%3").arg(FV_MAJOR).arg(FV_MINOR).arg(FV_REVISION));
    EXPECT_EQ(rec.fileDescription(), "Version record sample");
    EXPECT_EQ(rec.companyName(), "Corvalent");
    EXPECT_EQ(rec.productName(), "Scrivana");
    EXPECT_EQ(rec.internalName(), "fileversion_sample");
    EXPECT_EQ(rec.originalFilename(), "fileversion_sample");
    EXPECT_EQ(rec.legalCopyright(), "Copyright (C) Corvalent");
    // The key is present with an empty value. value() alone returns an empty string for a missing
    // key too, so has() tells the two apart.
    EXPECT_TRUE(rec.has("LegalTrademarks"));
    EXPECT_EQ(rec.legalTrademarks(), "");
    EXPECT_EQ(rec.language(), "English (United States)");
}

TEST(FileVersionReader, RunningProgramGivesMajorMinorRevisionAndDescription)
{
    int argc = 1;
    char arg0[] = "test_fileversion";
    char* argv[] = {arg0, nullptr};
    // The application object must exist before the first programVersion() call, so that the path
    // comes from applicationFilePath(); the result is then cached for the whole process.
    QCoreApplication app(argc, argv);
    const auto v = fileversion::programVersion();
    ASSERT_TRUE(v.available);
    EXPECT_EQ(v.major, FV_MAJOR);
    EXPECT_EQ(v.minor, FV_MINOR);
    EXPECT_EQ(v.revision, FV_REVISION);
    EXPECT_EQ(v.fileDescription, "Version reader tests");
}

TEST(FileVersionReader, FilesWithoutARecord)
{
    QTemporaryDir dir;
    EXPECT_EQ(fileversion::readFile(dir.filePath("missing.bin")).status, Status::NoFile);
    // A directory exists but is not a regular file, so it counts as NoFile.
    EXPECT_EQ(fileversion::readFile(dir.path()).status, Status::NoFile);
    EXPECT_EQ(fileversion::readFile(QString()).status, Status::NoFile);
    EXPECT_EQ(fileversion::readFile(writeFile(dir, "empty", {})).status, Status::NoRecord);
    // Three full chunks and a 17-byte rest, so the carried-over tail is used several times without
    // a false hit.
    const auto rec = fileversion::readFile(writeFile(dir, "junk", junk(3 * 1024 * 1024 + 17)));
    EXPECT_EQ(rec.status, Status::NoRecord);
    EXPECT_TRUE(rec.values.isEmpty());
    EXPECT_EQ(rec.fileVersion, VersionNumbers{});

    // A system library of someone else's carries no record either.
    Dl_info info{};
    // dladdr maps the address of a Qt function to the file it was loaded from, which gives a real
    // library without a fixed path.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&qVersion), &info), 0);
    const auto qt = fileversion::readFile(QString::fromLocal8Bit(info.dli_fname));
    EXPECT_EQ(qt.status, Status::NoRecord);
    EXPECT_EQ(qt.kind, FileKind::SharedLibrary);
}

TEST(FileVersionReader, TruncatedOrMalformedRecordsAreNotTrusted)
{
    QTemporaryDir dir;
    // Every case contains a whole start marker, so the answer must be Truncated and not NoRecord.
    // They fail in different ways: no end marker before the file ends, a zero byte in the body, a
    // line without '=', and 20000 characters that push the end marker beyond the 16 KiB the reader
    // looks through.
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"cut before the end marker", junk(100) + marker() + "FileVersion=1.2.3.4\nCompanyName=X"},
        {"marker at the very end", junk(100) + marker()},
        {"binary data after the marker", junk(10) + marker() + "FileVersion=1.2.3.4" + QByteArray(1, '\0') + "\003"},
        {"a line that is not key=value", marker() + "FileVersion 1.2.3.4\n\003"},
        {"no end within a record's size", marker() + "Key=" + QByteArray(20000, 'x') + "\003"},
    };
    for (const auto& c : cases) {
        const auto rec = fileversion::readFile(writeFile(dir, "f", c.bytes));
        EXPECT_EQ(rec.status, Status::Truncated) << c.name;
        EXPECT_TRUE(rec.values.isEmpty()) << c.name;
    }

    // A real program cut off inside its record.
    QFile sample(FV_SAMPLE_PATH);
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    const QByteArray bytes = sample.readAll();
    const qsizetype at = bytes.indexOf(marker());
    // Without a marker the cut below would fall at a meaningless place, so the test stops here.
    ASSERT_GE(at, 0);
    // Keeps the marker and 30 bytes of the record, so its start is found but its end is gone.
    EXPECT_EQ(fileversion::readFile(writeFile(dir, "cut", bytes.left(at + marker().size() + 30))).status,
              Status::Truncated);
}

TEST(FileVersionReader, FindsTheFirstGoodRecordAnywhereInALargeFile)
{
    QTemporaryDir dir;
    // Mixes both line endings, a blank line and multi-byte UTF-8, all of which the parser has to
    // accept.
    const QByteArray good = record("FileVersion=3.1.0.2\r\nProductVersion=6.0.2900.2180\nFileDescription=Größe\n\n");
    // Around the 1 MiB read boundary, the marker straddling it, and far into the file.
    for (qsizetype offset : {qsizetype(0), qsizetype(1024 * 1024 - 5), qsizetype(1024 * 1024 - 30),
                             qsizetype(1024 * 1024), qsizetype(5 * 1024 * 1024 + 3)}) {
        const QByteArray bytes = junk(offset) + marker() + "Bad\n" + junk(50) + good + junk(1000) +
                                 record("FileVersion=9.9.9.9\n");
        const auto rec = fileversion::readFile(writeFile(dir, "big", bytes));
        ASSERT_EQ(rec.status, Status::Found) << offset;
        EXPECT_EQ(rec.fileVersion, (VersionNumbers{3, 1, 0, 2})) << offset;
        EXPECT_EQ(rec.productVersion, (VersionNumbers{6, 0, 2900, 2180})) << offset;
        EXPECT_EQ(rec.fileDescription(), QString::fromUtf8("Größe")) << offset;
        // The file begins with byte 7, or with the marker's byte 1 at offset 0, so no header is
        // recognised although the record is found.
        EXPECT_EQ(rec.kind, FileKind::Unknown);
    }
}

TEST(FileVersionReader, ParsesVersionTexts)
{
    struct Case {
        const char* text;
        bool ok;
        VersionNumbers v;
    } cases[] = {
        {"3.1.0.2", true, {3, 1, 0, 2}},
        {"6.0.2900.2180", true, {6, 0, 2900, 2180}},
        {" 5.0.0.3 ", true, {5, 0, 0, 3}},
        {"5.2", true, {5, 2, 0, 0}},
        {"65535.0.0.65535", true, {65535, 0, 0, 65535}},
        {"65536.0.0.0", false, {}},
        {"1.2.3.4.5", false, {}},
        {"1..3.4", false, {}},
        {"1.2.x.4", false, {}},
        {"-1.2.3.4", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        // Starting from sevens shows that a failed parse really writes zeros and does not just
        // leave the output alone.
        VersionNumbers v{7, 7, 7, 7};
        EXPECT_EQ(fileversion::parseVersion(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v, c.v) << c.text;
    }
}

TEST(FileVersionReader, TellsStaticLibrariesFromPrograms)
{
    QTemporaryDir dir;
    // The eight-byte archive signature is enough for the kind; the record right behind it is found
    // by the ordinary scan.
    const auto rec = fileversion::readFile(writeFile(dir, "lib.a", QByteArray("!<arch>\n") + record("FileVersion=1.0.0.1\n")));
    EXPECT_EQ(rec.status, Status::Found);
    EXPECT_EQ(rec.kind, FileKind::StaticLibrary);
}
