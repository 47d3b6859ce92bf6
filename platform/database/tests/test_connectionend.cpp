// A program's end with connections still held by its globals: Qt's registry
// of connections ends after main() returns, so a connection that reached it
// from its destructor then crashed the program as it ended. The probe
// program holds one in a global on each way it can be left there.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "BuildPaths.h"
#include "DbTestEnv.h"

TEST(ConnectionEnd, AConnectionHeldByAGlobalEndsWithItsProgram)
{
    const struct {
        const char* name;
        bool needsServer;
        // What the end says of a connection it had to close; empty when none was left.
        const char* said;
    } cases[] = {
        {"held", false, "was still held when the application ended: closed."},
        {"held-server", true, "was still held when the application ended: closed."},
        {"never-opened", false, ""},
        {"failed-open", false, ""},
        {"workgroup", false, "was still held when the application ended: closed."},
        {"no-application", false, "was still held when the program ended: closed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsServer && !dbtest::serverAvailable())
            continue;
        QTemporaryDir dir;
        QProcess p;
        p.start(QString::fromUtf8(CONNECTION_END_PROBE_PATH), {c.name, dir.path()});
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
        if (*c.said)
            EXPECT_TRUE(err.contains(c.said)) << err.toStdString();
        else
            EXPECT_FALSE(err.contains("was still held")) << err.toStdString();
    }
}
