// A program for the hand-over test: "ui_scripted_program LEVEL N [M ...]" asks
// N Yes/No boxes titled "level LEVEL", then, when more counts follow, starts
// itself as level LEVEL+1 with them and the rest of the script and waits for
// it, then asks one more box (its answers have been handed over by then).
#include <QApplication>
#include <QProcess>

#include "ScriptHandOver.h"
#include "ui.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return 2;
    const int level = args.takeFirst().toInt();
    const int count = args.takeFirst().toInt();
    const QString title = "level " + QString::number(level);
    for (int i = 0; i < count; ++i)
        ui::MsgBox("Box " + QString::number(i + 1), ui::YesNo + ui::DefaultButton2, title);
    if (args.isEmpty())
        return 0;
    QProcess child;
    child.setProcessEnvironment(ui::childEnvironment());
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), QStringList{QString::number(level + 1)} + args);
    if (!child.waitForFinished(60000) || child.exitCode() != 0)
        return 3;
    ui::MsgBox("After the child", ui::YesNo + ui::DefaultButton2, title);
    return 0;
}
