// The end of a program: typed input asked about at a close that can ask,
// kept in a readable file at an end that cannot (no box on the way), said at
// the next start; a second signal ends the process at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <csignal>
#include <unistd.h>

#include "ProgramEnd.h"
#include "settings.h"
#include "BoxRefusal.h"
#include "ui.h"

namespace {
int argc = 1;
char arg0[] = "test_programend_layer";
char* argv[] = {arg0, nullptr};
QApplication& app()
{
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// The user's settings and data folders of the test's own.
struct OwnUser {
    QTemporaryDir dir;
    QStringList logged;
    OwnUser()
    {
        qputenv("SCRIVANA_USER_SETTINGS", (dir.path() + "/settings").toUtf8());
        qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
        app();
        ui::clearTranscript();
        programend::Program p;
        p.settingsApplication = "testprogram";
        p.name = "Test Program";
        p.log = [this](const QString& source, const QString& line) { logged << source + ": " + line; };
        p.end = [] {};
        programend::install(p);
    }
    ~OwnUser() { programend::uninstall(); }
    QStringList kept() const
    {
        QStringList out;
        for (const QString& f : QDir(programend::ownFolder()).entryList({"*-unsaved-*.txt"}, QDir::Files))
            out << programend::ownFolder() + "/" + f;
        return out;
    }
};

QString fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A form as the programs build theirs: captions left of their boxes, a
// password box, a grid whose cell can be edited.
struct Form {
    QDialog dialog;
    QLineEdit* name;
    QLineEdit* password;
    QTableWidget* grid;
    Form()
    {
        dialog.setWindowTitle("Patient Editor");
        auto* layout = new QVBoxLayout(&dialog);
        auto* caption = new QLabel("Last Name:", &dialog);
        name = new QLineEdit("Baker", &dialog);
        caption->setBuddy(name);
        password = new QLineEdit("secret-typed", &dialog);
        password->setEchoMode(QLineEdit::Password);
        grid = new QTableWidget(2, 1, &dialog);
        grid->setHorizontalHeaderLabels({"Problem"});
        grid->setItem(0, 0, new QTableWidgetItem("Headache"));
        grid->setItem(1, 0, new QTableWidgetItem(""));
        layout->addWidget(caption);
        layout->addWidget(name);
        layout->addWidget(password);
        layout->addWidget(grid);
    }
    void show()
    {
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QTest::qWait(50);  // its entries are taken once it has come up
    }
    // Typing into the grid's second cell, its editor left open.
    void typeIntoCell(const QString& text)
    {
        grid->setCurrentCell(1, 0);
        grid->editItem(grid->item(1, 0));
        QWidget* editor = grid->indexWidget(grid->model()->index(1, 0));
        ASSERT_TRUE(editor);
        QTest::keyClicks(editor, text);
    }
};
}  // namespace

// What a window holds, written readably: its captions and values, the text
// of a cell's editor still open, never a password.
TEST(ProgramEndLayer, AWindowsEntriesAreDescribedByTheirCaptions)
{
    OwnUser user;
    Form f;
    f.show();
    f.typeIntoCell("Back pain");
    const QString text = programend::describeTypedInput(&f.dialog);
    EXPECT_TRUE(text.contains("Last Name: Baker")) << text.toStdString();
    EXPECT_TRUE(text.contains("(row 2, Problem): Back pain")) << text.toStdString();
    EXPECT_FALSE(text.contains("secret-typed")) << text.toStdString();
}

// The end that cannot ask: the window's unsaved entries (the open cell
// editor committed first) in a file of the user's own folder, the log and
// the notice say where, and no box comes up meanwhile (each one asked for
// is logged); the next start says it once. A window whose entries are as
// it showed them keeps nothing.
TEST(ProgramEndLayer, AnEndThatCannotAskKeepsTheEntriesAndRaisesNoBox)
{
    OwnUser user;
    Form changed, untouched;
    changed.show();
    untouched.show();
    programend::holdInput(&changed.dialog);
    programend::holdInput(&untouched.dialog);
    QTest::keyClicks(changed.name, "-Smith");
    changed.typeIntoCell("Back pain");

    ui::setScriptedAnswers({"Yes"});
    programend::Holder asking;
    asking.unsaved = [] { return true; };
    asking.keepItself = [](const QString&) {
        // A box asked for on the way is not shown: it takes its default.
        EXPECT_EQ(ui::MsgBox("Save the layout failed.", ui::YesNo + ui::DefaultButton2), ui::No);
    };
    QWidget third;
    programend::holdInput(&third, asking);
    programend::endUnattended(programend::signalCause(SIGTERM));
    EXPECT_TRUE(programend::unattendedEndRunning());
    EXPECT_TRUE(ui::boxesRefused());

    // The committed cell is the grid's now.
    EXPECT_EQ(changed.grid->item(1, 0)->text(), "Back pain");
    const QStringList kept = user.kept();
    ASSERT_EQ(kept.size(), 1) << kept.join(' ').toStdString();
    EXPECT_TRUE(QFileInfo(kept[0]).fileName().startsWith("Patient_Editor-unsaved-")) << kept[0].toStdString();
    const QString text = fileText(kept[0]);
    EXPECT_TRUE(text.contains("Last Name: Baker-Smith")) << text.toStdString();
    EXPECT_TRUE(text.contains("Back pain")) << text.toStdString();
    EXPECT_TRUE(text.contains("signal TERM")) << text.toStdString();
    EXPECT_TRUE(text.startsWith("Test Program kept these entries of the window \"Patient Editor\" when it was ended "
                                "without a chance to ask ("))
        << text.toStdString();
    EXPECT_FALSE(text.contains("secret-typed"));
    EXPECT_TRUE(user.logged.join('\n').contains("they were kept in " + kept[0] + "."))
        << user.logged.join('\n').toStdString();
    EXPECT_TRUE(user.logged.join('\n').contains("A box was not shown, as the program was ending (answered No)"))
        << user.logged.join('\n').toStdString();
    EXPECT_TRUE(ui::transcript().join('\n').contains("NotShown.MsgBox\t")) << ui::transcript().join('\n').toStdString();
    // The scripted answer was not used up by the box nobody saw.
    QString next;
    EXPECT_TRUE(ui::nextScriptedAnswer(next));
    EXPECT_EQ(next, "Yes");

    // The next start (boxes shown again) says it once.
    ui::refuseBoxes({});
    ui::clearTranscript();
    ui::setScriptedAnswers({});
    programend::tellKeptAtLastEnd();
    programend::tellKeptAtLastEnd();
    const QStringList told = ui::transcript();
    ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
    EXPECT_TRUE(told[0].startsWith("MsgBox.Information\tUnsaved text kept\tOn ")) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains("the window \"Patient Editor\" held entries that were not saved")) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(kept[0])) << told[0].toStdString();
}

// A close that cannot save (what the window saves to is gone): that
// window's unsaved entries alone are kept, the file and the log naming the
// true cause; the sentence returned says where, for the caller's own box,
// and nothing waits for the next start. A window holding nothing unsaved
// keeps nothing.
TEST(ProgramEndLayer, ACloseThatCannotSaveKeepsThatWindowsEntriesAndSaysWhere)
{
    OwnUser user;
    Form typed, other, untouched;
    typed.show();
    other.show();
    untouched.show();
    programend::holdInput(&typed.dialog);
    programend::holdInput(&other.dialog);
    programend::holdInput(&untouched.dialog);
    QTest::keyClicks(typed.name, "-Smith");
    QTest::keyClicks(other.name, "-Jones");

    EXPECT_EQ(programend::keepInputOf(&untouched.dialog, "the database could not be opened again"), QString());
    EXPECT_EQ(user.kept(), QStringList());

    const QString said = programend::keepInputOf(&typed.dialog, "the database could not be opened again");
    const QStringList kept = user.kept();
    ASSERT_EQ(kept.size(), 1) << kept.join(' ').toStdString();
    EXPECT_EQ(said, "The window \"Patient Editor\" held entries that were not saved when the database could not be "
                    "opened again: they were kept in " + kept[0] + ".");
    const QString text = fileText(kept[0]);
    EXPECT_TRUE(text.startsWith("Test Program kept these entries of the window \"Patient Editor\" when the database "
                                "could not be opened again, on "))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Last Name: Baker-Smith")) << text.toStdString();
    EXPECT_FALSE(text.contains("Jones"));
    EXPECT_FALSE(text.contains("secret-typed"));
    EXPECT_EQ(user.logged, QStringList{"programend: " + said});

    ui::clearTranscript();
    programend::tellKeptAtLastEnd();
    EXPECT_EQ(ui::transcript(), QStringList());
}

// A folder that cannot take the file (a file where the folder should be, a
// practice folder that does not hold the practice, none at all): the
// user's own folder takes it, and why is said.
TEST(ProgramEndLayer, AFolderThatCannotTakeTheFileLeavesItInTheUsersOwnFolder)
{
    OwnUser user;
    QTemporaryDir practice;
    QDir(practice.path()).mkpath("Database");
    QFile(practice.path() + "/Database/scrivmain.mdb").open(QIODevice::WriteOnly);
    // (An empty workgroup file is none: the folder would not hold the practice.)
    QFile workgroup(practice.path() + "/KZV1.MDW");
    ASSERT_TRUE(workgroup.open(QIODevice::WriteOnly) && workgroup.write("workgroup") > 0);
    workgroup.close();
    QFile blocker(practice.path() + "/patientDocs");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QTemporaryDir away;  // holds no practice

    const struct {
        const char* why;
        QString folder, practice, stem;
        bool elsewhere;
    } cases[] = {
        {"a folder that can be made", practice.path() + "/kept/P1", practice.path(), "P1", false},
        {"a file where the folder should be", practice.path() + "/patientDocs/P1", practice.path(), "P1", true},
        {"a practice folder away", away.path() + "/patientDocs/P1", away.path(), "P1", true},
        {"a stem that names another folder", practice.path() + "/kept/P1", practice.path(), "..\\x/../y", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const programend::Kept k = programend::keepText(c.folder, c.practice, c.stem, "Blood pressure: 120/80");
        ASSERT_FALSE(k.path.isEmpty()) << k.failure.toStdString();
        EXPECT_EQ(fileText(k.path), "Blood pressure: 120/80");
        EXPECT_EQ(QFileInfo(k.path).absolutePath(), c.elsewhere ? programend::ownFolder() : c.folder);
        EXPECT_EQ(k.elsewhereBecause.isEmpty(), !c.elsewhere) << k.elsewhereBecause.toStdString();
        EXPECT_FALSE(QFileInfo(k.path).fileName().contains("..")) << k.path.toStdString();
        if (c.elsewhere)
            EXPECT_TRUE(k.elsewhereBecause.startsWith("the folder " + QDir::cleanPath(c.folder) + " could not take"))
                << k.elsewhereBecause.toStdString();
    }
    EXPECT_TRUE(QFileInfo(practice.path() + "/patientDocs").isFile());
    EXPECT_FALSE(QFileInfo::exists(away.path() + "/patientDocs"));
}

// A close that can ask: the open cell editor is committed first (so that a
// value typed there counts), then each window holding unsaved entries is
// asked its question; the first kept stops the close and leaves the others
// unasked. With the user changing, only the windows that go with the user.
TEST(ProgramEndLayer, ACloseThatCanAskAsksEachWindowHoldingUnsavedEntries)
{
    OwnUser user;
    Form grid;
    grid.show();
    QStringList asked;
    programend::Holder first;
    first.unsaved = [&] { return grid.grid->item(1, 0)->text() == "Back pain"; };
    first.ask = [&] {
        asked << "grid";
        return ui::MsgBox("Are you sure you want to cancel the changes made to this Nip?", ui::YesNo) == ui::Yes;
    };
    first.goesWithUser = true;
    programend::holdInput(&grid.dialog, first);
    Form other;
    other.show();
    programend::Holder second;
    second.ask = [&] {
        asked << "other";
        return true;
    };
    programend::holdInput(&other.dialog, second);
    QTest::keyClicks(other.name, "x");
    grid.typeIntoCell("Back pain");

    ui::setScriptedAnswers({"No"});
    EXPECT_FALSE(programend::askAboutHeldInput());
    EXPECT_EQ(asked, QStringList{"grid"});
    asked.clear();
    ui::setScriptedAnswers({"Yes"});
    EXPECT_TRUE(programend::askAboutHeldInput(true));
    EXPECT_EQ(asked, QStringList{"grid"});
    asked.clear();
    ui::setScriptedAnswers({"Yes"});
    EXPECT_TRUE(programend::askAboutHeldInput());
    EXPECT_EQ(asked, (QStringList{"grid", "other"}));
    // Asking let nothing go.
    EXPECT_EQ(grid.grid->item(1, 0)->text(), "Back pain");
    EXPECT_FALSE(programend::unattendedEndRunning());
}

// A program whose end waits on something that never answers (its steps
// block): the first TERM starts the end, the second ends the process at
// once, with the signal's status, the line in its error log.
TEST(ProgramEndLayer, ASecondSignalEndsTheProgramAtOnce)
{
    if (qEnvironmentVariableIsSet("PROGRAMEND_CHILD")) {
        OwnUser user;
        programend::Program p;
        p.settingsApplication = "testprogram";
        p.errorLogFile = [] { return qEnvironmentVariable("PROGRAMEND_CHILD"); };
        p.steps = [](const QString&, bool) {
            std::fputs("steps running\n", stdout);
            std::fflush(stdout);
            // A server that never answers.
            for (;;)
                ::pause();
        };
        programend::install(p);
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
        QApplication::exec();
        return;
    }
    app();
    QTemporaryDir dir;
    const QString errorLog = dir.path() + "/ERR.txt";
    QFile(errorLog).open(QIODevice::WriteOnly);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PROGRAMEND_CHILD", errorLog);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=ProgramEndLayer.ASecondSignalEndsTheProgramAtOnce"});
    ASSERT_TRUE(child.waitForStarted(10000));
    const auto waitFor = [&](const QByteArray& line) {
        QByteArray out;
        QDeadlineTimer deadline(20000);
        while (!out.contains(line) && !deadline.hasExpired() && child.state() == QProcess::Running) {
            child.waitForReadyRead(200);
            out += child.readAllStandardOutput();
        }
        return out.contains(line);
    };
    ASSERT_TRUE(waitFor("ready"));
    ::kill(pid_t(child.processId()), SIGTERM);
    ASSERT_TRUE(waitFor("steps running"));
    ::kill(pid_t(child.processId()), SIGTERM);
    ASSERT_TRUE(child.waitForFinished(5000)) << "the second signal did not end it";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 128 + SIGTERM);
    EXPECT_TRUE(fileText(errorLog).contains("ended at once by a second signal")) << fileText(errorLog).toStdString();
}
