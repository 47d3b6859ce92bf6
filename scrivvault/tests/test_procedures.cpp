/*
 * Checks the helper functions for file sizes, extensions, filtered texts, workstation names,
 * attachment file names and the workgroup file's place. Most tests run a table of inputs and
 * expected results and print the input on a failure. Those that need files make them in a
 * temporary folder, so no practice or database is set up.
 */
#include <gtest/gtest.h>

#include <QDate>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include "modStartup.h"
#include "modSubs.h"
#include "VaultTestEnv.h"

using namespace vault;

namespace {
// Writes size bytes, or an empty file where only the name matters. It returns void because
// ASSERT_TRUE needs that.
void touch(const QString& path, qint64 size = 0)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
}
}  // namespace

TEST(VaultProcedures, FileSizeTexts)
{
    QTemporaryDir dir;
    // Below 1024 the size is in bytes. From there it is divided by 1024 and shown with up to four
    // decimals: 10000 / 1024 = 9.765625 gives 9.7656, and 1536 gives 1.5. A megabyte still reads
    // in KB.
    const struct {
        qint64 size;
        const char* text;
    } cases[] = {{0, "0 Bytes"}, {1023, "1023 Bytes"}, {1024, "1 KB"}, {1536, "1.5 KB"}, {10000, "9.7656 KB"},
                 {1048576, "1024 KB"}};
    for (const auto& c : cases) {
        const QString p = dir.filePath(QString::number(c.size));
        touch(p, c.size);
        EXPECT_EQ(szFileSizeText(p), c.text) << c.size;
    }
    // A missing file and a null name read like an empty file.
    EXPECT_EQ(szFileSizeText(dir.filePath("missing")), "0 Bytes");
    EXPECT_EQ(szFileSizeText(QVariant()), "0 Bytes");
}

TEST(VaultProcedures, Extensions)
{
    // The extension is what follows the last dot of the file name, in its own case. A dot in a
    // folder's name does not count, with either kind of slash.
    const struct {
        QVariant name;
        const char* ext;
    } cases[] = {{"C:\\scans.old\\page", ""},       {"report.final.PDF", "PDF"}, {"/home/a.b/page", ""},
                 {"noext", ""},                     {"trailing.", ""},           {"P1-20240101-001.tif", "tif"},
                 {QVariant(), ""},                  {"dir.d/file.jpeg", "jpeg"}};
    for (const auto& c : cases)
        EXPECT_EQ(szGetExtension(c.name), c.ext) << c.name.toString().toStdString();
}

TEST(VaultProcedures, FilteredCharacters)
{
    // Characters are dropped, not replaced: taking out the & leaves two spaces, and ü goes without
    // becoming u. The backslash stays while the slash goes.
    const struct {
        QVariant in;
        const char* out;
    } cases[] = {{"Smith & Sons #2", "Smith  Sons 2"},
                 {QString::fromUtf8("Müller-Lüdenscheidt"), "Mller-Ldenscheidt"},
                 {"a(b)*c+d,e-f.g:h\\i/j", "a(b)*c+d,e-f.g:h\\ij"},
                 {"tab\there", "tabhere"},
                 {QVariant(), ""}};
    for (const auto& c : cases)
        EXPECT_EQ(szFilterChars(c.in), c.out) << c.in.toString().toStdString();
}

TEST(VaultProcedures, WorkstationNames)
{
    // The host name is cut at its first dot, then cut or padded with spaces to 15 characters:
    // frontdesk has 9 and gets 6 spaces.
    const struct {
        const char* host;
        const char* name;
    } cases[] = {{"frontdesk.practice.local", "frontdesk      "},
                 {"a-very-long-workstation-name", "a-very-long-wor"},
                 {"ws_07", "ws07           "},
                 {"", "               "}};
    for (const auto& c : cases) {
        EXPECT_EQ(workstationNameFor(c.host), c.name) << c.host;
        EXPECT_EQ(workstationNameFor(c.host).size(), 15);
    }
    QString mine;
    // The name of the machine running the test is not known, so only the length is checked.
    szGetWorkstationName(mine);
    EXPECT_EQ(mine.size(), 15);
}

TEST(VaultProcedures, NewFileNamesCountTodaysFilesOfThePrefixOnly)
{
    QTemporaryDir dir;
    // The C locale keeps the digits of the date plain whatever the user's locale.
    const QString d = QLocale::c().toString(QDate::currentDate(), "yyyyMMdd");
    const QString yesterday = QLocale::c().toString(QDate::currentDate().addDays(-1), "yyyyMMdd");
    QString name;
    ASSERT_EQ(szNewAttachmentFileName("P7", dir.path(), name), 0);
    EXPECT_EQ(name, "P7-" + d + "-001");
    touch(dir.filePath("P7-" + d + "-007.tif"));
    touch(dir.filePath("P7-" + d + "-012.pdf"));
    touch(dir.filePath("P7-" + yesterday + "-050.tif"));
    touch(dir.filePath("P70-" + d + "-090.tif"));
    touch(dir.filePath("P7-" + d + "-x1.tif"));  // no digits: counter 0
    // The next number is the highest of today's plus one, not the number of files: 7 and 12 give
    // 013, whatever the extensions. Yesterday's 050 and the 090 of P70 do not count.
    ASSERT_EQ(szNewAttachmentFileName("P7", dir.path(), name), 0);
    EXPECT_EQ(name, "P7-" + d + "-013");
    touch(dir.filePath("P7-" + d + "-999"));
    // After 999 no three-digit number is left, so the call returns -1 and empties the name.
    EXPECT_EQ(szNewAttachmentFileName("P7", dir.path(), name), -1);
    EXPECT_TRUE(name.isEmpty());
}

TEST(VaultProcedures, Counters)
{
    // The counter is the run of digits right after the prefix, so 12x gives 12 and x12 gives 0.
    // The prefix matches in either case.
    const struct {
        const char* name;
        int counter;
    } cases[] = {{"S-1-007.tif", 7}, {"S-1-12x.tif", 12}, {"S-1-x12", 0}, {"S-1-", 0}, {"T-1-005", 0}, {"s-1-003", 3}};
    for (const auto& c : cases)
        EXPECT_EQ(attachmentCounter(c.name, "S-1-"), c.counter) << c.name;
}

TEST(VaultProcedures, WorkgroupFileBesideTheDatabaseFolderOrThisProgram)
{
    // applicationDirPath needs an application object.
    vaulttest::app();
    const QString beside = QCoreApplication::applicationDirPath() + "/KZV1.MDW";
    // Only a path ending in Database/scrivmain.mdb, in any case, leads to the folder above
    // Database. MyDatabase shows that the whole folder name has to match; otherwise the file
    // beside the program is taken.
    const struct {
        const char* db;
        QString wg;
    } cases[] = {{"/srv/practice/Database/scrivmain.mdb", "/srv/practice/KZV1.MDW"},
                 {"/srv/practice/DATABASE/ScrivMain.MDB", "/srv/practice/KZV1.MDW"},
                 {"C:\\Practice\\Database\\scrivmain.mdb", "C:/Practice/KZV1.MDW"},
                 {"/srv/practice/Database/other.mdb", beside},
                 {"/srv/practice/MyDatabase/scrivmain.mdb", beside}};
    for (const auto& c : cases)
        EXPECT_EQ(workgroupFileFor(c.db), c.wg) << c.db;
}
