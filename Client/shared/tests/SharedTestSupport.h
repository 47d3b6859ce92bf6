#pragma once
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "AppInfo.h"
#include "ui.h"

namespace sharedtest {

inline QApplication& app()
{
    static int argc = 1;
    static char arg0[] = "test_shared";
    static char* argv[] = {arg0, nullptr};
    // Never destroyed: Qt SQL's own statics are gone by the time exit handlers run.
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// A private program folder for ERR.txt and private settings files.
struct Env {
    QTemporaryDir dir;
    Env()
    {
        app();
        qputenv("SCRIVANA_MACHINE_SETTINGS", (dir.path() + "/machine.ini").toUtf8());
        qputenv("SCRIVANA_USER_SETTINGS", (dir.path() + "/user").toUtf8());
        appinfo::setErrorLogFolder(dir.path());
        ui::setApplicationTitle("Scrivana");
        ui::setScriptedAnswers({});
        ui::clearTranscript();
    }
    QString errLog() const
    {
        QFile f(dir.path() + "/ERR.txt");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

}  // namespace sharedtest
