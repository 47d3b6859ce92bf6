/*
 * Gives each test its own temporary folder, slot table and settable clock. SetUp enters the folder
 * before the test body runs, because userlog.txt is written relative to the current directory, and
 * points ERR.txt at the "program" folder inside it. Tests move time by assigning clock.now.
 */
#pragma once
// In-process presence tests: a fresh slot table, a clock the test sets, and
// the logs in a temporary folder that is also the current directory.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "modTrack.h"

namespace presencetest {

inline void ensureApp()
{
    // Static because QCoreApplication keeps referring to argc and argv after its constructor
    // returns.
    static int argc = 1;
    static char name[] = "test_scrivpresence";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

struct TestClock {
    QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(10, 0, 0));
};

class PresenceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        ASSERT_TRUE(dir.isValid());
        previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        QDir().mkpath(dir.path() + "/program");
        modTrack::reset();
        modTrack::setProgramDirectory(dir.path() + "/program");
        modTrack::setClock([this] { return clock.now; });
    }
    void TearDown() override
    {
        // The clock function captures this fixture, so it must go before the fixture does.
        modTrack::setClock({});
        QDir::setCurrent(previous);
    }
    QString readFile(const QString& path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QString userLog() const { return readFile(dir.path() + "/userlog.txt"); }
    QString errLog() const { return readFile(dir.path() + "/program/ERR.txt"); }

    QTemporaryDir dir;
    QString previous;
    TestClock clock;
};

}  // namespace presencetest
