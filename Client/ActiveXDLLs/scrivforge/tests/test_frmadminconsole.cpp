// The library console: modes, Create with its files and settings, the list,
// Set and Install, and the refusals.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include "ForgedTestEnv.h"
#include "ShareMount.h"
#include "frmAdminConsole.h"
#include "frmEditTemplate.h"
#include "frmUsrFldEdit.h"
#include "settings.h"

namespace {

// A file that cannot be opened reads as an empty array, just as an empty file does, so tests that
// care whether a file is there ask QFile::exists as well.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads one setting of the DBAdmin section, where a library is entered in both directions: DB1
// holds the stub derm, and the key derm holds the number 1. The tests take an empty result to mean
// that the key is not there.
QString key(const QString& k) { return GetSetting("scrivforge.dll", "DBAdmin", k); }

// Plays the program that hosts the console: the two callbacks given to the host record what Set
// hands over, in setTo and onlySpecialty. Both lambdas capture this, so the object has to stay
// where it was built and outlive any console that may call them.
struct ConsoleEnv {
    forgedtest::Env& env;
    AdminConsoleHost host;
    QString onlySpecialty;
    platform::db::ConnectionPtr setTo;

    explicit ConsoleEnv(forgedtest::Env& e, bool admin = true) : env(e)
    {
        host.sharedDir = e.inst->root();
        host.programDir = e.inst->programDir();
        host.isAdmin = admin;
        // The connection is recorded before the customizer gets it, so setTo tells that the
        // callback ran whatever the customizer then makes of the connection. The value returned is
        // the customizer's own judgement of it.
        host.setConnection = [this](platform::db::ConnectionPtr cn) {
            setTo = cn;
            scrivforge::gCustVars->setConnection(cn);
            return scrivforge::gCustVars->ConnectionISValid();
        };
        host.setOnlySpecialty = [this](const QString& s) { onlySpecialty = s; };
    }
    std::unique_ptr<frmAdminConsole> console()
    {
        auto c = std::make_unique<frmAdminConsole>(host);
        // The list is filled by this explicit call, so settings that a test wants listed must be
        // saved before it asks for a console.
        c->vLoadPreviousLibraries();
        return c;
    }
    // Built from host.sharedDir at the time of the call, so it follows a test that points the host
    // at another path.
    QString folder(const QString& stub) const { return host.sharedDir + "/Database/" + stub; }
};

void typeLibrary(frmAdminConsole& c, const QString& specialty, const QString& industry, const QString& stub,
                 const QString& version)
{
    // A successful Create leaves the console on the existing library option, so New is chosen
    // again before the fields are filled. The second create in one test depends on that.
    c.optLibraryNew->setChecked(true);
    c.txtSpecialty->setText(specialty);
    c.txtIndustry->setText(industry);
    c.txtStub->setText(stub);
    c.txtVersion->setText(version);
}

TEST(LibraryConsole, OpensInNewModeWithAnEmptyListAndFiltersTheVersion)
{
    FORGED_ENV(env, 0);
    ConsoleEnv ce(env);
    auto c = ce.console();
    EXPECT_TRUE(c->optLibraryNew->isChecked());
    EXPECT_TRUE(c->txtSpecialty->isEnabled());
    EXPECT_FALSE(c->lstPrevious->isEnabled());
    c->show();
    c->txtVersion->setFocus();
    // Typed key by key so that the field's filter sees each character: the second point and the x
    // are dropped, the digits stay, and 1.2.3x becomes 1.23.
    QTest::keyClicks(c->txtVersion, "1.2.3x");
    EXPECT_EQ(c->txtVersion->text(), "1.23");
    c->txtSpecialty->setText("Derm");
    c->txtIndustry->setText("Medical");
    c->txtStub->setText("derm");
    EXPECT_TRUE(c->cmdCreate->isEnabled());
    // The other three fields are still filled here, so the zero version alone is what turns Create
    // off.
    c->txtVersion->setText("0");
    EXPECT_FALSE(c->cmdCreate->isEnabled());
}

TEST(LibraryConsole, CreateWritesTheLibraryItsListFileAndSettingsAndDeletesTheDefinitions)
{
    FORGED_ENV(env, 0);
    ConsoleEnv ce(env);
    auto c = ce.console();
    typeLibrary(*c, "Dermatology", "Medical", "derm", "2.5");
    c->cmdCreate_Click();
    const QString dir = ce.folder("derm");
    EXPECT_TRUE(QFile::exists(dir + "/derm.mdb"));
    // The definitions are a working file of the generation. They must be gone after a success and,
    // as checked at the end of this test, after a cancel too.
    EXPECT_FALSE(QFile::exists(dir + "/dbdefs.txt"));
    // The order is specialty, version, stub, industry, each line closed by CR LF. The version is
    // written with three decimals here, so the typed 2.5 becomes 2.500, while the DB1Version
    // setting keeps it as typed.
    EXPECT_EQ(fileBytes(dir + "/Setup.LST"), QByteArray("Dermatology\r\n2.500\r\nderm\r\nMedical\r\n"));
    EXPECT_EQ(key("DB1"), "derm");
    EXPECT_EQ(key("derm"), "1");
    EXPECT_EQ(key("DB1Specialty"), "Dermatology");
    EXPECT_EQ(key("DB1Industry"), "Medical");
    EXPECT_EQ(key("DB1Version"), "2.5");
    EXPECT_TRUE(c->optLibraryExisting->isChecked());
    ASSERT_EQ(c->lstPrevious->count(), 1);
    EXPECT_EQ(c->lstPrevious->item(0)->text(), "derm");
    EXPECT_TRUE(fileBytes(dir + "/derm.txt").contains("Table Templates created successfully."));

    platform::db::Connection lib;
    ASSERT_TRUE(lib.openFile(dir + "/derm.mdb"));
    QStringList tables = lib.tables();
    // Folding the names to lower case and sorting them makes the comparison independent of the
    // case and order in which tables() reports them.
    for (QString& t : tables)
        t = t.toLower();
    tables.sort();
    // An exact match, so an additional table would fail it. UserFieldValues and sysFldID are not
    // there yet; makeLibraryWithTheEditors finds them once the library has been Set.
    EXPECT_EQ(tables, (QStringList{"classes", "insertables", "templates", "userfields"}));
    EXPECT_TRUE(lib.hasColumn("UserFields", "UFValList"));

    // The definition text, as written.
    const QString defs = frmAdminConsole::szBuildDBDefsText();
    EXPECT_TRUE(defs.startsWith("[Classes]\r\n1,ID,identifying number,0,dbLong,2\r\n1,className,Class Name,75,dbText,0"));
    EXPECT_TRUE(defs.contains("1,detailName,displayName,50,dbText,0\r\n"));
    EXPECT_TRUE(defs.endsWith("1,modified,modified,0,dbBoolean,0\r\n\r\n"));
    // A blank line closes the block of each of the four tables, the last one included, which is
    // why the text also has to end with one.
    EXPECT_EQ(defs.count("\r\n\r\n"), 4);

    // A second create of the same stub keeps its number.
    typeLibrary(*c, "Dermatology", "Medical", "derm", "3");
    ui::setScriptedAnswers({"Cancel"});
    c->cmdCreate_Click();
    // Version 3 was typed for this attempt, so the 2.5 still stored shows that the settings are
    // not touched before the generation has succeeded.
    EXPECT_EQ(key("DB1Version"), "2.5") << "a cancelled generation enters nothing";
    EXPECT_TRUE(ui::transcript().join("\n").contains("was not created"));
    // The first library's list file has to survive the cancelled attempt as well, still with 2.500
    // and not 3.000.
    EXPECT_EQ(fileBytes(dir + "/Setup.LST"), QByteArray("Dermatology\r\n2.500\r\nderm\r\nMedical\r\n"));
    EXPECT_FALSE(QFile::exists(dir + "/dbdefs.txt"));
}

TEST(LibraryConsole, RefusesABadStubAndANonAdministrator)
{
    FORGED_ENV(env, 0);
    {
        ConsoleEnv ce(env);
        auto c = ce.console();
        // The stub becomes a folder name below Database, so a step to the parent, a path separator
        // and a leading blank are each refused before anything is entered in the settings.
        for (const QString& bad : {QString("../up"), QString("a/b"), QString(" lead")}) {
            typeLibrary(*c, "X", "Medical", bad, "1");
            ui::clearTranscript();
            c->cmdCreate_Click();
            EXPECT_TRUE(ui::transcript().join("\n").contains("cannot be used")) << bad.toStdString();
            EXPECT_TRUE(key("DB1").isEmpty());
        }
        // Taken from the Database folder, ../up would lead to a folder named up directly in the
        // installation's root, so that is the place to look for a stray one.
        EXPECT_FALSE(QFile::exists(env.inst->root() + "/up"));
        // Something other than a folder at the library's place.
        QFile f(ce.folder("taken"));
        // QFile makes no parent folders, so this also relies on the Database folder being there
        // already.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        typeLibrary(*c, "X", "Medical", "taken", "1");
        ui::clearTranscript();
        c->cmdCreate_Click();
        EXPECT_TRUE(ui::transcript().join("\n").contains("already stands"));
        EXPECT_TRUE(key("DB1").isEmpty());
    }
    ConsoleEnv ce(env, false);
    // Built directly and not through console(), so display() is the first call this console gets
    // and has to refuse with no list loaded beforehand.
    frmAdminConsole c(ce.host);
    ui::clearTranscript();
    c.display();
    EXPECT_TRUE(ui::transcript().join("\n").contains("Admins group"));
    EXPECT_FALSE(c.isVisible());
}

// The console up on a further workstation whose share goes away under it:
// Create, Set and Install, clicked, each say the practice folder in the
// log-on's words in one box, twice; nothing is begun or made where the
// share was, nothing is entered in the settings, and the console stays with
// what was typed. The share back, Create makes the library.
TEST(LibraryConsole, WithTheShareGoneEachActionSaysThePracticeFolderAndKeepsTheEntries)
{
    FORGED_ENV(env, 0);
    QTemporaryDir ws;
    const QString at = ws.path() + "/mnt/practice";
    sharemount::Share share(env.inst->root(), at);
    ConsoleEnv ce(env);
    // The same installation root, reached through the mount path. It is set before the console is
    // built so that the console works with the path that is later taken away.
    ce.host.sharedDir = at;
    auto c = ce.console();
    c->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.get()));
    c->optLibraryNew->click();
    for (const auto& [field, text] : {std::pair{c->txtSpecialty, "Dermatology"}, std::pair{c->txtIndustry, "Medical"},
                                      std::pair{c->txtStub, "derm"}, std::pair{c->txtVersion, "2"}}) {
        // Real clicks and keys go to the window, which is why the test first waits for it to be
        // exposed.
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClicks(field, text);
    }
    share.takeAway();
    const QString away = platform::settings::practiceFolderAwayText(at);
    // The second round shows that a refusal leaves the console able to refuse again in the same
    // words, with its entries intact.
    for (int round = 0; round < 2; ++round) {
        for (const auto& [button, notDone] : {std::pair{c->cmdCreate, "The library was not created."},
                                              std::pair{c->cmdSet, "The library was not set."},
                                              std::pair{c->cmdInstall, "The library was not installed."}}) {
            SCOPED_TRACE(std::string(notDone) + " round " + std::to_string(round));
            ui::clearTranscript();
            // Set and Install are the existing library's: shown enabled as they are with one picked.
            button->setEnabled(true);
            // Qt ignores a click on a disabled button, so without enabling it first Set and
            // Install would show no box and the count below would be 0.
            QTest::mouseClick(button, Qt::LeftButton);
            const QStringList shown = ui::transcript();
            // This has to be an ASSERT because shown[0] is read next. The transcript holds its
            // texts escaped, so the expected words, with their line breaks, go through escapeField
            // before they are compared.
            ASSERT_EQ(shown.size(), 1) << shown.join("\n").toStdString();
            EXPECT_TRUE(shown[0].contains(ui::escapeField(away + "\n\n" + notDone))) << shown[0].toStdString();
            EXPECT_TRUE(c->isVisible());
            EXPECT_EQ(c->txtStub->text(), "derm");
            EXPECT_EQ(c->txtSpecialty->text(), "Dermatology");
        }
    }
    // While the share is away its path is an ordinary local folder. Anything found there would
    // have been written to the workstation and not to the practice.
    EXPECT_EQ(share.inEmptyFolder(), QStringList());
    EXPECT_TRUE(key("DB1").isEmpty());
    EXPECT_TRUE(ce.setTo == nullptr);

    share.bringBack();
    ui::clearTranscript();
    // Nothing is typed again: the entries made before the share went away are enough for Create to
    // succeed now.
    QTest::mouseClick(c->cmdCreate, Qt::LeftButton);
    EXPECT_TRUE(QFile::exists(at + "/Database/derm/derm.mdb")) << ui::transcript().join("\n").toStdString();
    EXPECT_EQ(key("DB1"), "derm");
}

TEST(LibraryConsole, TheListReadsPastGapsAndDropsOnlyAMissingLibrarysKeys)
{
    FORGED_ENV(env, 0);
    ConsoleEnv ce(env);
    for (const QString& s : {QString("alpha"), QString("gamma")}) {
        QDir().mkpath(ce.folder(s));
        QFile f(ce.folder(s) + "/" + s + ".mdb");
        // Opening for writing leaves an empty file, which shows that the listing goes by the file
        // being there and does not need a readable database.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The entries are 1 alpha, 2 beta without a file, no 3 at all, and 4 gamma. A loader that
    // stopped at the first missing number would never reach gamma.
    SaveSetting("scrivforge.dll", "DBAdmin", "DB1", "alpha");
    SaveSetting("scrivforge.dll", "DBAdmin", "alpha", "1");
    SaveSetting("scrivforge.dll", "DBAdmin", "DB2", "beta");
    SaveSetting("scrivforge.dll", "DBAdmin", "beta", "2");
    SaveSetting("scrivforge.dll", "DBAdmin", "DB2Specialty", "Beta");
    SaveSetting("scrivforge.dll", "DBAdmin", "DB4", "gamma");
    SaveSetting("scrivforge.dll", "DBAdmin", "gamma", "4");
    auto c = ce.console();
    QStringList listed;
    for (int i = 0; i < c->lstPrevious->count(); ++i)
        listed << c->lstPrevious->item(i)->text();
    EXPECT_EQ(listed, (QStringList{"alpha", "gamma"}));
    EXPECT_TRUE(key("DB2").isEmpty());
    EXPECT_TRUE(key("DB2Specialty").isEmpty());
    // Just the numbered keys of the missing library go. The key that leads from its stub back to
    // the number stays, so beta still reads 2.
    EXPECT_EQ(key("beta"), "2");
    EXPECT_EQ(key("DB1"), "alpha");
    EXPECT_TRUE(c->optLibraryExisting->isChecked());

    // A pick whose number key is gone leaves Set and Install disabled.
    DeleteSetting("scrivforge.dll", "DBAdmin", "gamma");
    ui::clearTranscript();
    // Row 1 is gamma, since beta is not listed. Selecting it makes the console look up the number
    // stored under the stub, which has just been deleted.
    c->lstPrevious->setCurrentRow(1);
    EXPECT_TRUE(ui::transcript().join("\n").contains("Error: Library not found. Try adding this library again."));
    EXPECT_FALSE(c->cmdSet->isEnabled());
    EXPECT_FALSE(c->cmdInstall->isEnabled());
}

// The parameter chooses the practice's database, 0 for SQLite and 1 for PostgreSQL. The library
// being installed is an .mdb file in either case.
class ConsoleOnBackends : public ::testing::TestWithParam<int> {};

// Creates the Dermatology library "derm" with the console, Sets it and, with the
// editors, adds a class with its default insertable, a field with a value and a
// template. The customizer is pointed back at the practice afterwards.
void makeLibraryWithTheEditors(forgedtest::Env& env, ConsoleEnv& ce)
{
    auto c = ce.console();
    typeLibrary(*c, "Dermatology", "Medical", "derm", "1");
    c->cmdCreate_Click();
    ASSERT_TRUE(QFile::exists(ce.folder("derm") + "/derm.mdb"));
    // Set needs a picked library. The list already holds derm because Create refreshes it, and as
    // the sole entry it is row 0.
    c->lstPrevious->setCurrentRow(0);
    ASSERT_TRUE(c->cmdSet->isEnabled());
    c->cmdSet_Click();
    // Filled by the host's setConnection callback, so a null here means that Set never reached the
    // host.
    ASSERT_TRUE(ce.setTo);
    EXPECT_EQ(ce.onlySpecialty, "Dermatology");
    EXPECT_EQ(scrivforge::gCustVars->Connection(), ce.setTo);
    // Set completes the library before handing it over: this table and the next are not among the
    // four that Create makes.
    EXPECT_TRUE(ce.setTo->hasTable("UserFieldValues"));
    EXPECT_TRUE(ce.setTo->hasTable("sysFldID"));
    EXPECT_TRUE(ce.setTo->hasColumn("UserFields", "SubSpecialty"));
    // A plain pointer that owns nothing. It must not be used once the customizer and setTo have
    // let go of the connection at the end.
    auto* lib = ce.setTo.get();
    // The editors now work on the library: a class with its default insertable, and a field with a value.
    scrivforge::gCustVars->setSpecialty("Dermatology");
    scrivforge::gCustVars->setCanChange(true);
    {
        frmEditTemplate t;
        // No template is loaded, since the editor is opened here for its class pane alone.
        t.setTemplate(nullptr);
        t.setSpecialty("Dermatology", QString(), "T");
        t.setupDisplay(ce.setTo);
        t.cmdNewClass_Click();
        t.txtItemName->setText("Rash");
        t.txtClassName->setText("rash");
        t.txtClsMenu->setText("Skin");
        t.txtClsDetail->setText("Rash");
        t.txtClsOrdinal->setText("1");
        t.cmdUpdateClass_Click();
    }
    ASSERT_EQ(lib->scalar("select count(*) from Classes where className = 'rash'").toInt(), 1);
    // The row itself came from saving the class above. Here it just gets a text that the install
    // tests can recognise in the practice, with a placeholder for the Color field made below.
    ASSERT_TRUE(lib->execute("update Insertables set insText = 'A {Color} rash.' where Class = 'rash'"));
    {
        frmUsrFldEdit u;
        u.setLoadingField(true);
        u.setValues("", "Dermatology");
        u.setLoadingField(false);
        u.optAuto[1]->setChecked(true);
        u.txtDisplayText->setText("Color");
        u.txtUFDescription->setText("colour");
        u.cmdCreateUF_Click();
        u.txtAddValue->setText("red");
        u.cmdAddValue_Click();
        ASSERT_TRUE(u.UpdateUFChanges());
    }
    ASSERT_TRUE(lib->execute("insert into Templates (ID, doctype, level1, level2, level3, templateName, clsList, "
                             "specialty, ordinal, modified) values (1, 1, 'Derm', 'Visit', 'Rash', 'Rash visit', "
                             "'rash', 'Dermatology', 1, 1)"));
    // The customizer goes back to the practice first, then setTo drops the test's own reference.
    // Keeping either would leave the library held open when the install begins.
    scrivforge::gCustVars->setConnection(env.cn);
    scrivforge::gCustVars->setSpecialty("FamilyPractice");
    ce.setTo.reset();
}

// Installs "derm" through the console, the scripted answers taking its questions.
QString installThroughTheConsole(ConsoleEnv& ce, const QStringList& answers)
{
    // A new console has to find derm through the settings and the folder, not through anything
    // left over from Create or Set.
    auto c = ce.console();
    c->lstPrevious->setCurrentRow(0);
    // The answers must be in place before the click, because the questions come up while it runs.
    // Clearing the transcript limits the returned text to this one install.
    ui::setScriptedAnswers(answers);
    ui::clearTranscript();
    c->cmdInstall_Click();
    return ui::transcript().join("\n");
}

TEST_P(ConsoleOnBackends, SetGivesTheCustomizerTheLibraryAndInstallBringsItsRowsIntoThePractice)
{
    FORGED_ENV(env, GetParam());
    ConsoleEnv ce(env);
    makeLibraryWithTheEditors(env, ce);
    // An ASSERT that fails inside the helper ends the helper and not this test, so without this
    // check the install would run on a half-made library.
    if (HasFatalFailure())
        return;
    const QString shown = installThroughTheConsole(ce, {"OK"});
    EXPECT_TRUE(shown.contains("was installed")) << shown.toStdString();
    // The install writes to the same log in the library's folder that Create reported its tables
    // in.
    const QString log = QString::fromUtf8(fileBytes(ce.folder("derm") + "/derm.txt"));
    EXPECT_TRUE(log.contains("Begin Install Dermatology library")) << log.toStdString();
    auto* practice = env.cn.get();
    EXPECT_EQ(practice->scalar("select count(*) from Classes where specialty = 'Dermatology' and className = 'rash'")
                  .toInt(),
              1);
    EXPECT_EQ(practice->scalar("select insText from Insertables where specialty = 'Dermatology'").toString(),
              "A {Color} rash.");
    EXPECT_EQ(practice->scalar("select UFValue from UserFieldValues where specialty = 'Dermatology'").toString(),
              "red");
    EXPECT_EQ(practice->scalar("select clsList from Templates where specialty = 'Dermatology'").toString(), "rash");
}

// Installing the library again after the practice changed two of its rows: the
// class (not marked as customised) and the insertable (marked). Each answer to
// the two questions gives its own rows.
struct ReinstallCase {
    const char* name;
    QStringList answers;  // the install's confirmation, the class question, then the insertable's
    // The number of conflict forms, not counting the confirmation. It is 1 when the first answer
    // is given for all, and still 2 when the script runs out, because the forms come up all the
    // same.
    int questions;
    const char* classDisplayName;  // the practice's class row afterwards
    const char* insertableText;    // the practice's insertable afterwards
    bool extraRows;                // "Keep Both": the library's rows beside the practice's
};

TEST_P(ConsoleOnBackends, InstallingAgainOverChangedPracticeRowsTakesTheAnswersToTheConflictQuestions)
{
    // In "same for all" the suffix ;all carries the class answer over to the insertable, so the
    // second form is not shown. When the answers run out, the outcome is that of "keep": a
    // question without an answer leaves the practice's rows as they are.
    const QList<ReinstallCase> cases = {
        {"keep", {"OK", "Keep Original Data", "Keep My Changes"}, 2, "My rash", "My rash text", false},
        {"use new", {"OK", "Use New Record", "Use New Record"}, 2, "Rash", "A {Color} rash.", false},
        {"keep both", {"OK", "Keep Both", "Keep Both"}, 2, "My rash", "My rash text", true},
        {"mixed", {"OK", "Use New Record", "Keep My Changes"}, 2, "Rash", "My rash text", false},
        {"same for all", {"OK", "Use New Record;all"}, 1, "Rash", "A {Color} rash.", false},
        {"answers run out", {"OK"}, 2, "My rash", "My rash text", false},
    };
    for (const ReinstallCase& rc : cases) {
        SCOPED_TRACE(rc.name);
        // Each case gets a practice and a library of its own. Shared ones would carry the
        // additional rows of "keep both" into the cases after it.
        FORGED_ENV(env, GetParam());
        ConsoleEnv ce(env);
        makeLibraryWithTheEditors(env, ce);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(installThroughTheConsole(ce, {"OK"}).contains("was installed"));
        auto* practice = env.cn.get();
        // The uid is what identifies the insertable from here on, both for changing it and for
        // finding a copy, whose uid starts with this one.
        const QString uid =
            practice->scalar("select uid from Insertables where specialty = 'Dermatology' and Class = 'rash'")
                .toString();
        ASSERT_FALSE(uid.isEmpty());
        // Meanwhile the practice changes the rows.
        ASSERT_TRUE(practice->execute("update Classes set displayName = ?, modified = 0 where specialty = ? and "
                                      "className = ?",
                                      {"My rash", "Dermatology", "rash"}));
        ASSERT_TRUE(practice->execute("update Insertables set insText = ?, modified = -1 where uid = ?",
                                      {"My rash text", uid}));

        const QString shown = installThroughTheConsole(ce, rc.answers);
        EXPECT_TRUE(shown.contains("was installed")) << shown.toStdString();
        // Transcript lines are fields separated by tabs. Those starting with Form are the conflict
        // forms with their title in the second field; other entries, such as message boxes, are
        // passed over.
        const QStringList lines = ui::transcript();
        QStringList questions;
        for (const QString& l : lines)
            if (l.startsWith("Form\t"))
                questions << l.split('\t').value(1);
        QStringList expected{"Verifying new data from the table 'Classes'",
                             "Verifying new data from the table 'Insertables'"};
        // The order counts: Classes is asked about before Insertables. With questions at 1, mid(0,
        // 1) leaves just the Classes title to be expected.
        EXPECT_EQ(questions, expected.mid(0, rc.questions)) << shown.toStdString();

        EXPECT_EQ(practice
                      ->scalar("select displayName from Classes where specialty = ? and className = ?",
                               {"Dermatology", "rash"})
                      .toString(),
                  rc.classDisplayName)
            << shown.toStdString();
        EXPECT_EQ(practice->scalar("select insText from Insertables where uid = ?", {uid}).toString(),
                  rc.insertableText)
            << shown.toStdString();
        // A row kept beside the practice's own gets _Added and more text behind its name. The
        // practice's plain rash is too short for this pattern and is not counted.
        const long extraClasses =
            practice->scalar("select count(*) from Classes where specialty = ? and className like ?",
                             {"Dermatology", "rash_Added %"})
                .toLongLong();
        const long extraInsertables =
            practice->scalar("select count(*) from Insertables where specialty = ? and uid like ?",
                             {"Dermatology", uid + "_Added %"})
                .toLongLong();
        EXPECT_EQ(extraClasses, rc.extraRows ? 1 : 0);
        EXPECT_EQ(extraInsertables, rc.extraRows ? 1 : 0);
        if (rc.extraRows)
            EXPECT_EQ(practice
                          ->scalar("select insText from Insertables where specialty = ? and uid like ?",
                                   {"Dermatology", uid + "_Added %"})
                          .toString(),
                      "A {Color} rash.");
        // Rows nobody changed stay single, whatever the answers.
        EXPECT_EQ(practice->scalar("select count(*) from UserFields where specialty = ?", {"Dermatology"}).toInt(),
                  1);
        EXPECT_EQ(practice->scalar("select count(*) from UserFieldValues where specialty = ?", {"Dermatology"})
                      .toInt(),
                  1);
        EXPECT_EQ(practice->scalar("select count(*) from Templates where specialty = ?", {"Dermatology"}).toInt(),
                  1);
    }
}

// The name generator ends the test names in SQLite or PostgreSQL instead of 0 or 1, so a failure
// or a test filter names the database.
INSTANTIATE_TEST_SUITE_P(Backends, ConsoleOnBackends, ::testing::Values(0, 1),
                         [](const auto& i) { return i.param == 0 ? "SQLite" : "PostgreSQL"; });

}  // namespace
