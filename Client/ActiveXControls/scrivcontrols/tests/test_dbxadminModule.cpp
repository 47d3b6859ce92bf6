// The control library's error log.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "AppInfo.h"
#include "dbxadminModule.h"
#include "ui.h"

// Points the error log at a folder of the tests' own and checks what a write leaves behind. With a
// usable folder, vErrLogWrite and the function that errorSink() returns both add a line to the
// same ERR.txt, which is read back from disk. With a missing folder, the scripted ui layer's
// transcript shows one message box for each lost line.
TEST(dbxadminModule, LinesAreStampedWithoutAUserName)
{
    // Under mask 0022 a file created with the usual 0666 comes out as 0644, readable by everyone,
    // so the permission check below passes only if the writer narrows the mode itself. The guard
    // puts the process-wide mask back even when an ASSERT returns early.
    const mode_t oldMask = ::umask(0022);
    const auto restoreMask = qScopeGuard([oldMask] { ::umask(oldMask); });
    QTemporaryDir dir;
    appinfo::setErrorLogFolder(dir.path());
    vErrLogWrite("cNip: first");
    dbxadminModule::errorSink()("Error in Encounter.Save: 5:bad on line 0");
    QFile f(dir.filePath("ERR.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    const QRegularExpression stamp(R"(^\d{1,2}/\d{1,2}/\d{4} \d{1,2}:\d{2}:\d{2} (AM|PM) (.*)$)");
    const auto m = stamp.match(lines[0]);
    ASSERT_TRUE(m.hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(m.captured(2), "cNip: first");
    EXPECT_TRUE(lines[1].endsWith(" Error in Encounter.Save: 5:bad on line 0"));
    // The lines may name patients: the writer's alone, whatever mode new files get.
    EXPECT_FALSE(f.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther));
}

TEST(dbxadminModule, AnUnwritableLogShowsTheBoxAndTheCallerGoesOn)
{
    QTemporaryDir dir;
    appinfo::setErrorLogFolder(dir.filePath("no/such/folder"));
    ui::setScriptedAnswers({});
    ui::clearTranscript();
    vErrLogWrite("lost");
    vErrLogWrite("lost again");
    const QStringList shown = ui::transcript();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].section('\t', 0, 0), "MsgBox");
    // The transcript keeps a line break as a backslash and an n, hence the doubled backslash.
    EXPECT_TRUE(shown[0].section('\t', 2, 2).startsWith("Error writing to Error Log File! \\nThis Error - "))
        << shown[0].toStdString();
    EXPECT_EQ(shown[0].section('\t', 3, 3), "OK");
    EXPECT_FALSE(QFile::exists(dir.filePath("no/such/folder/ERR.txt")));
}
