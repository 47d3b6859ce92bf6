/*
 * Gives the control library its own error log: messages are stamped with the time and appended to
 * a file, and encounters reach that writer through an error sink.
 */
#include "dbxadminModule.h"

#include <QDir>
#include <QFile>

#include "AppInfo.h"
#include "Encounter.h"
#include "modLogs.h"
#include "ui.h"
#include "settings.h"

namespace dbxadminModule {

void Main() {}

void vErrLogWrite(const QString& message)
{
    QFile f(appinfo::errorLogPath());
    const QByteArray line = (generalDateTime() + " " + message + "\r\n").toUtf8();
    // The lines may carry patient text.
    bool ok = platform::settings::keepPrivate(f.fileName()) && f.open(QIODevice::Append);
    if (ok)
        ok = f.write(line) == line.size();
    // Buffered text may reach the disk only on closing, so a full disk can show itself this late;
    // the error is therefore read after close().
    if (ok) {
        f.close();
        ok = f.error() == QFileDevice::NoError;
    }
    if (!ok)
        ui::MsgBox("Error writing to Error Log File! \nThis Error - " + QString::number(int(f.error())) + " " +
                       f.errorString(),
                   ui::OKOnly);
}

Attachment::ErrorSink errorSink()
{
    return [](const QString& line) { vErrLogWrite(line); };
}

void useLibraryLog(Encounter& encounter) { encounter.setErrorSink(errorSink()); }

}  // namespace dbxadminModule
