// Widgets need an application object; tests run offscreen and never reach a keyring.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

namespace {

// The tests of a suite named "SmallScreen" run on a screen of 800 by 600
// pixels, the smallest the program is laid out for, instead of the offscreen
// platform's own 800 by 800. CTest runs each test in a process of its own,
// chosen by its filter, so the screen is set before the application is made,
// through a description of the offscreen platform's screens; the name of
// that file, to be removed once read, or an empty one.
QString useTheScreenOfTheSuite(int argc, char** argv)
{
    bool small = false;
    for (int i = 1; i < argc; ++i)
        small = small || QByteArray(argv[i]).startsWith("--gtest_filter=SmallScreen.");
    if (!small || !qgetenv("QT_QPA_PLATFORM").startsWith("offscreen"))
        return {};
    const QString path =
        QDir::temp().filePath(QString("scrivana-screen-%1.json").arg(QCoreApplication::applicationPid()));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(R"({"synchronousWindowSystemEvents": false, "windowFrameMargins": true, "screens": [)"
               R"({"name": "small", "x": 0, "y": 0, "width": 800, "height": 600,)"
               R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + path.toUtf8());
    return path;
}

// The user's data and settings folders (what the program keeps for its user:
// copies kept at an end, damaged copies, desktop settings) are this test
// process's own, under those the run gave: a test run beside it never finds,
// counts or takes what this one wrote there. Removed as the process ends.
std::unique_ptr<QTemporaryDir> ownUserFolders()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir(base).exists())
        base = QDir::tempPath();
    auto own = std::make_unique<QTemporaryDir>(base + "/test-process-XXXXXX");
    if (!own->isValid())
        return nullptr;
    for (const char* folder : {"data", "config"})
        QDir(own->path()).mkpath(folder);
    qputenv("XDG_DATA_HOME", QFile::encodeName(own->path() + "/data"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(own->path() + "/config"));
    return own;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::unique_ptr<QTemporaryDir> userFolders = ownUserFolders();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    const QString screen = useTheScreenOfTheSuite(argc, argv);
    QApplication app(argc, argv);
    if (!screen.isEmpty())
        QFile::remove(screen);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
