/*
 * Runs the modal window in which a member of the Admins group creates a specialty library, points
 * the customizer at one, or installs one into the practice's database. The text boxes and the
 * library list both feed one current record, MyLibrary: typing fills it through textChanged, a
 * pick fills it from the settings. Create turns the record into a folder, a database, a list file
 * and a settings entry, in that order, and stops at the first failure. Set and Install work on a
 * picked library, whose database path is derived from its stub. Create and Install start a fresh
 * updater, which also decides where log lines go.
 */
#include "frmAdminConsole.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "CKZVDBUpdate.h"
#include "DefinitionFile.h"
#include "LibrarySetupList.h"
#include "mainModule_files.h"
#include "modButtonRow.h"
#include "modLogs.h"
#include "settings.h"
#include "ui.h"
#include "ProgramEnd.h"

using platform::db::Connection;

namespace {
const char kApp[] = "scrivforge.dll";
// A library takes several keys here: its stub is a key that holds its number n, DBn holds the
// stub, and DBnIndustry, DBnSpecialty and DBnVersion hold the rest. A stub "derm" with number 3
// reads derm=3 and DB3=derm.
const char kSection[] = "DBAdmin";
const char kRefusedNotAdmin[] = "The library console is for members of the Admins group only.";

QString setting(const QString& key) { return GetSetting(kApp, kSection, key); }
void putSetting(const QString& key, const QString& value) { SaveSetting(kApp, kSection, key, value); }
void removeSetting(const QString& key)
{
    // An empty key would remove the whole section.
    if (!key.isEmpty())
        DeleteSetting(kApp, kSection, key);
}
}  // namespace

frmAdminConsole::frmAdminConsole(const AdminConsoleHost& host, QWidget* parent) : QDialog(parent), mHost(host)
{
    setObjectName("frmAdminConsole");
    setWindowTitle("Library Management");
    auto* top = new QVBoxLayout(this);
    auto* Frame1 = new QGroupBox(this);
    Frame1->setObjectName("Frame1");
    auto* grid = new QGridLayout(Frame1);
    optLibraryNew = new QRadioButton("New", Frame1);
    optLibraryNew->setObjectName("optLibrary1");
    optLibraryExisting = new QRadioButton("Existing", Frame1);
    optLibraryExisting->setObjectName("optLibrary0");
    lstPrevious = new QListWidget(Frame1);
    lstPrevious->setObjectName("lstPrevious");
    auto box = [&](QLineEdit*& edit, QLabel*& label, const char* name, const char* lname, const char* caption) {
        edit = new QLineEdit(Frame1);
        edit->setObjectName(name);
        label = new QLabel(caption, Frame1);
        label->setObjectName(lname);
    };
    box(txtSpecialty, lblSpecialty, "txtSpecialty", "lblSpecialty", "Specialty:");
    box(txtIndustry, lblIndustry, "txtIndustry", "lblIndustry", "Industry:");
    box(txtStub, lblStub, "txtStub", "lblStub", "Stub:");
    box(txtVersion, lblVersion, "txtVersion", "lblVersion", "Version:");
    grid->addWidget(optLibraryNew, 0, 0);
    grid->addWidget(optLibraryExisting, 0, 2);
    int row = 1;
    for (auto [l, e] : {std::pair{lblSpecialty, txtSpecialty}, {lblIndustry, txtIndustry}, {lblStub, txtStub},
                        {lblVersion, txtVersion}}) {
        grid->addWidget(l, row, 0);
        grid->addWidget(e, row, 1);
        ++row;
    }
    // Spans rows 1 to 4, beside the four label and box rows added by the loop; a fifth row would
    // need a larger span.
    grid->addWidget(lstPrevious, 1, 2, 4, 1);
    top->addWidget(Frame1);
    auto* buttons = new QHBoxLayout;
    cmdCreate = addRowButton(buttons, this, "cmdCreate", "Create");
    cmdSet = addRowButton(buttons, this, "cmdSet", "Set");
    cmdInstall = addRowButton(buttons, this, "cmdInstall", "Install");
    cmdClose = addRowButton(buttons, this, "cmdClose", "Close");
    top->addLayout(buttons);
    // Nothing is typed or picked yet. textChanged turns Create on once the record is valid, and
    // lstPrevious_Click turns Set and Install on after a successful pick.
    cmdCreate->setEnabled(false);
    cmdSet->setEnabled(false);
    cmdInstall->setEnabled(false);

    // toggled fires for the button that goes off as well as for the one that comes on; the test
    // makes one switch run optLibrary_Click once.
    connect(optLibraryNew, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            optLibrary_Click(1);
    });
    connect(optLibraryExisting, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            optLibrary_Click(0);
    });
    connect(lstPrevious, &QListWidget::itemSelectionChanged, this, &frmAdminConsole::lstPrevious_Click);
    for (QLineEdit* e : {txtSpecialty, txtIndustry, txtStub, txtVersion})
        connect(e, &QLineEdit::textChanged, this, &frmAdminConsole::textChanged);
    txtVersion->installEventFilter(this);
    connect(cmdCreate, &QPushButton::clicked, this, &frmAdminConsole::cmdCreate_Click);
    connect(cmdSet, &QPushButton::clicked, this, &frmAdminConsole::cmdSet_Click);
    connect(cmdInstall, &QPushButton::clicked, this, &frmAdminConsole::cmdInstall_Click);
    connect(cmdClose, &QPushButton::clicked, this, &frmAdminConsole::cmdClose_Click);
    // Entries typed here and not saved are kept in a file at an end of the
    // program that cannot ask.
    programend::holdInput(this);
}

// Defined here, where CKZVDBUpdate.h is included: the header has just a forward declaration, and
// the unique_ptr member needs the complete type to delete it.
frmAdminConsole::~frmAdminConsole() = default;

QString frmAdminConsole::libraryFolder() const { return pathInsideFolder(databaseFolder(), MyLibrary.StubName); }

// The stub names both the folder and the file: "derm" gives Database/derm/derm.mdb below the
// shared folder. An invalid stub or a refused path gives an empty string, which callers must treat
// as no library.
QString frmAdminConsole::libraryDatabase(const QString& stub) const
{
    if (!CKZVDBUpdate::bIsValidStubName(stub))
        return QString();
    const QString folder = pathInsideFolder(databaseFolder(), stub);
    return folder.isEmpty() ? QString() : pathInsideFolder(folder, stub + ".mdb");
}

void frmAdminConsole::display()
{
    // The group is checked before the list is loaded, because loading can also remove settings
    // entries.
    if (!mHost.isAdmin) {
        ui::MsgBox(kRefusedNotAdmin, ui::OKOnly + ui::Exclamation, "Library Management");
        return;
    }
    vLoadPreviousLibraries();
    exec();
}

void frmAdminConsole::vLoadPreviousLibraries()
{
    lstPrevious->clear();
    // Every "DB" + n is read, also after a gap, so that one missing library
    // does not hide those numbered after it.
    QList<int> numbers;
    // Matches the bare entry keys: DB3 is taken, DB3Industry is not, since the digits must run to
    // the end.
    static const QRegularExpression dbKey("^DB(\\d+)$", QRegularExpression::CaseInsensitiveOption);
    for (const QString& k : GetAllSettingKeys(kApp, kSection)) {
        const auto m = dbKey.match(k);
        if (m.hasMatch())
            numbers << m.captured(1).toInt();
    }
    // Sorted as numbers, so DB2 is listed before DB10; as text they would stand the other way
    // round.
    std::sort(numbers.begin(), numbers.end());
    for (int n : numbers) {
        const QString stub = setting("DB" + QString::number(n));
        if (stub.isEmpty())
            continue;
        // The number kept under the stub's own key. If it is 0 or absent, an entry without a
        // database is left out of the list but its keys stay.
        const int i = setting(stub).toInt();
        const QString db = libraryDatabase(stub);
        if (!db.isEmpty() && QFileInfo(db).isFile()) {
            lstPrevious->addItem(stub);
        } else if (i != 0) {
            // Only this entry's own keys go; the stub's number stays for a later create.
            const QString p = "DB" + QString::number(n);
            for (const QString& suffix : {QString(), QString("Industry"), QString("Specialty"), QString("Version")})
                removeSetting(p + suffix);
        }
    }
    // setChecked emits toggled just when the state changes. If the button is already on, the
    // handler is called directly, so a second load still sets the inputs up.
    if (lstPrevious->count() > 0) {
        if (optLibraryExisting->isChecked())
            optLibrary_Click(0);
        optLibraryExisting->setChecked(true);
    } else {
        if (optLibraryNew->isChecked())
            optLibrary_Click(1);
        optLibraryNew->setChecked(true);
    }
}

void frmAdminConsole::optLibrary_Click(int index) { vEnableInputs(index == 1); }

// Switches between typing a new library and picking an existing one. Going to New also throws away
// the current record and the pick; going to Existing keeps the record.
void frmAdminConsole::vEnableInputs(bool bNew)
{
    for (QWidget* w : std::initializer_list<QWidget*>{txtSpecialty, txtIndustry, txtStub, txtVersion, lblSpecialty,
                                                      lblIndustry, lblStub, lblVersion})
        w->setEnabled(bNew);
    lstPrevious->setEnabled(!bNew);
    // The option not in use is greyed by its palette and stays enabled, since the user must be
    // able to click it to change the mode.
    const QPalette pal = QApplication::palette();
    QPalette grey = pal;
    grey.setColor(QPalette::WindowText, pal.color(QPalette::Disabled, QPalette::WindowText));
    optLibraryNew->setPalette(bNew ? pal : grey);
    optLibraryExisting->setPalette(bNew ? grey : pal);
    if (!bNew)
        cmdCreate->setEnabled(false);
    if (bNew) {
        // clear() runs textChanged for a box that held text, and mLoading lets the emptied version
        // box set Version to 0 there. The record is replaced afterwards as well, because a box
        // that was already empty sends no signal.
        mLoading = true;
        for (QLineEdit* e : {txtSpecialty, txtIndustry, txtStub, txtVersion})
            e->clear();
        mLoading = false;
        MyLibrary = CKZVLibrary();
        lstPrevious->clearSelection();
        lstPrevious->setCurrentRow(-1);
        cmdInstall->setEnabled(false);
        cmdSet->setEnabled(false);
    }
}

void frmAdminConsole::textChanged()
{
    MyLibrary.Specialty = txtSpecialty->text();
    MyLibrary.Industry = txtIndustry->text();
    MyLibrary.StubName = txtStub->text();
    // A version box emptied by the user keeps the last number: select "2.5" and delete it, and
    // Version stays 2.5. Emptied while mLoading is set, it becomes 0.
    if (!txtVersion->text().isEmpty())
        MyLibrary.Version = txtVersion->text().toFloat();
    else if (mLoading)
        MyLibrary.Version = 0;
    // The boxes also show picked libraries, so validity is not enough: txtSpecialty is enabled in
    // New mode, which keeps Create off for an existing library.
    cmdCreate->setEnabled(MyLibrary.IsValidLibrary() && txtSpecialty->isEnabled());
}

bool frmAdminConsole::eventFilter(QObject* watched, QEvent* event)
{
    // Returning false hands the key on to the box, returning true swallows it.
    if (watched == txtVersion && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        const QString t = k->text();
        if (k->key() == Qt::Key_Backspace || k->key() == Qt::Key_Delete || k->key() == Qt::Key_Left ||
            k->key() == Qt::Key_Right || k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab)
            return false;
        // isDigit also accepts digits of other scripts; the limit of 128 leaves 0 to 9.
        if (t.size() == 1 && t[0].isDigit() && t[0].unicode() < 128)
            return false;
        if (t == "." && !txtVersion->text().contains('.'))
            return false;
        return true;  // dropped
    }
    return QDialog::eventFilter(watched, event);
}

void frmAdminConsole::lstPrevious_Click()
{
    QListWidgetItem* item = lstPrevious->currentItem();
    // After clearSelection the current item can still be set, so it counts as a pick just when it
    // is also selected.
    const QString stub = item && item->isSelected() ? item->text() : QString();
    if (stub.isEmpty()) {
        cmdSet->setEnabled(false);
        cmdInstall->setEnabled(false);
        return;
    }
    const bool found = bLoadLibrary(stub);
    // cmdSet_Click builds the database path from this stub, not from MyLibrary.
    mPickedStub = stub;
    // A pick that found nothing leaves nothing to set or install.
    cmdSet->setEnabled(found);
    cmdInstall->setEnabled(found);
    cmdCreate->setEnabled(false);
}

// Fills the record by way of the stub's number: derm=3 leads to DB3 and its companions. Returns
// false, after a message, if there is no number or DBn is empty.
bool frmAdminConsole::bLoadLibrary(const QString& stub)
{
    MyLibrary = CKZVLibrary();
    const int i = setting(stub).toInt();
    bool found = false;
    if (i != 0) {
        const QString p = "DB" + QString::number(i);
        MyLibrary.StubName = stub;
        MyLibrary.MetaNumber = i;
        MyLibrary.StubName = setting(p);
        MyLibrary.Industry = setting(p + "Industry");
        MyLibrary.Specialty = setting(p + "Specialty");
        MyLibrary.Version = setting(p + "Version").toFloat();
        // A number alone proves nothing: vLoadPreviousLibraries removes a lost library's DBn keys
        // but leaves the number under its stub. The name read from DBn decides.
        found = !MyLibrary.StubName.isEmpty();
    }
    if (!found)
        ui::MsgBox("Error: Library not found. Try adding this library again.", ui::OKOnly);
    // Run after a failure too, so the boxes do not go on showing the library picked before.
    vShowLibrary();
    return found;
}

void frmAdminConsole::vShowLibrary()
{
    // A setText can run textChanged, which refills the record from boxes that partly hold the old
    // library. The copy supplies the values and is put back at the end, so the record ends as it
    // was loaded.
    const CKZVLibrary shown = MyLibrary;
    mLoading = true;
    txtSpecialty->setText(shown.Specialty);
    txtIndustry->setText(shown.Industry);
    txtStub->setText(shown.StubName);
    txtVersion->setText(shown.Version == 0 && shown.StubName.isEmpty() ? QString() : shown.versionText());
    mLoading = false;
    MyLibrary = shown;
}

void frmAdminConsole::newUpdate()
{
    // Replaces the updater of an earlier run, and with it the log name set on that one. The direct
    // connections handle a message inside the emitting call, before the update goes on.
    mUpdate = std::make_unique<CKZVDBUpdate>();
    connect(mUpdate.get(), &CKZVDBUpdate::SendMessage, this, [this](const QString& m) { logUpdate(m); },
            Qt::DirectConnection);
    connect(mUpdate.get(), &CKZVDBUpdate::SystemException, this, [this](const QString& m) { logUpdate(m); },
            Qt::DirectConnection);
    connect(mUpdate.get(), &CKZVDBUpdate::OnValidDBDefinition, this,
            [] { ui::MsgBox("DB Definition validated", ui::OKOnly); }, Qt::DirectConnection);
}

QString frmAdminConsole::logFilePath() const
{
    if (mUpdate && !mUpdate->LogFileName().isEmpty())
        return mUpdate->LogFileName();
    return databaseFolder() + "/dblog.txt";
}

void frmAdminConsole::logUpdate(const QString& text)
{
    // Never in a practice folder that is away (a share that went while the window was up).
    if (!platform::settings::practicePathRefusal(mHost.sharedDir, logFilePath()).isEmpty())
        return;
    QFile f(logFilePath());
    if (f.open(QIODevice::Append | QIODevice::Text))
        f.write((generalDateTime() + " " + text + "\n").toUtf8());
}

// ---- Create ----

QString frmAdminConsole::szBuildDBDefsText()
{
    // A row has 14 slots, and a shorter section ends at its nullptr. [Insertables] fills all 14
    // without a terminator, so there the loop stops at the end of the row; one more column needs a
    // larger array.
    static const char* const sections[][14] = {
        {"[Classes]", "1,ID,identifying number,0,dbLong,2", "1,className,Class Name,75,dbText,0",
         "1,displayName,displayName,35,dbText,0", "1,detailName,displayName,50,dbText,0",
         "1,menu,menu filter,75,dbText,0", "1,specialty,Specialty,25,dbText,0", "1,ordinal,Ordinal,0,dbSingle,0",
         "1,modified,modified,0,dbBoolean,0", nullptr},
        {"[UserFields]", "1,ID,identifying number,0,dbLong,2", "1,UFText,Displayed Text,255,dbText,0",
         "1,UFName,BkMark Name,255,dbText,0", "1,UFValList,List of Values,0,dbMemo,0",
         "1,specialty,Specialty,25,dbText,0", "1,modified,modified,0,dbBoolean,0", nullptr},
        {"[Insertables]", "1,ID,identifying number,0,dbLong,2", "1,Class,Main Document Class,75,dbText,0",
         "1,Class2,Class 2,75,dbText,0", "1,Class3,Class 3,75,dbText,0", "1,Class4,Class 4,75,dbText,0",
         "1,level1,Level 1,125,dbText,0", "1,level2,Level2,125,dbText,0", "1,level3,3rd Level,125,dbText,0",
         "1,insText,Text of Insertable,0,dbMemo,0", "1,specialty,Specialty,25,dbText,0",
         "1,uid,Universal ID,75,dbText,0", "1,ordinal,Ordinal,0,dbSingle,0", "1,modified,modified,0,dbBoolean,0"},
        {"[Templates]", "1,ID,identifying number,0,dbLong,2", "1,doctype,Document Type,0,dbInteger,0",
         "1,level1,Level 1,125,dbText,0", "1,level2,Level2,125,dbText,0", "1,level3,3rd Level,125,dbText,0",
         "1,templateName,Name of Template,125,dbText,0", "1,clsList,Document Items,255,dbText,0",
         "1,specialty,Specialty,25,dbText,0", "1,ordinal,Ordinal,0,dbSingle,0",
         "1,modified,modified,0,dbBoolean,0", nullptr},
    };
    QString text;
    for (const auto& section : sections) {
        for (const char* line : section) {
            if (!line)
                break;
            text += QString::fromLatin1(line) + "\r\n";
        }
        text += "\r\n";
    }
    return text;
}

bool frmAdminConsole::bWriteDBDefsFile()
{
    const QString folder = libraryFolder();
    if (folder.isEmpty())
        return false;
    // The refusal test comes before mkdir, so no folder is made in a place that is away. mkdir
    // makes one level: a missing Database folder is a failure here, not something to create.
    if (!QFileInfo(folder).isDir() &&
        (!platform::settings::practicePathRefusal(mHost.sharedDir, folder).isEmpty() ||
         !QDir(databaseFolder()).mkdir(MyLibrary.StubName)))
        return false;
    QFile f(folder + "/dbdefs.txt");
    // Opened without the Text flag, so the CR LF pairs already in the text are not translated a
    // second time on Windows.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = (szBuildDBDefsText() + "\r\n").toLatin1();
    // A short write or a failed flush counts as failure, so a truncated definition is not passed
    // on to the updater.
    return f.write(bytes) == bytes.size() && f.flush();
}

// The path comes from the current record, so the stub must not change between writing the file and
// this call.
void frmAdminConsole::vDeleteDBDefsFile()
{
    const QString folder = libraryFolder();
    if (!folder.isEmpty() && QFileInfo::exists(folder + "/dbdefs.txt"))
        QFile::remove(folder + "/dbdefs.txt");
}

bool frmAdminConsole::vWriteSetupLST(QString* error)
{
    scrivlib::LibraryInfo info;
    info.specialty = MyLibrary.Specialty;
    info.version = double(MyLibrary.Version);
    info.stubName = MyLibrary.StubName;
    info.industry = MyLibrary.Industry;
    return scrivlib::writeSetupList(libraryFolder() + "/Setup.LST", info, error);
}

void frmAdminConsole::vSavePreviousLibraries()
{
    const QString stub = MyLibrary.StubName;
    int i = setting(stub).toInt();
    // The stub's number is kept if DBn still names it. Otherwise the first free number is used:
    // with derm=3, DB3 empty and DB1 the one entry in use, derm becomes 2.
    if (i == 0 || setting("DB" + QString::number(i)).compare(stub, Qt::CaseInsensitive) != 0) {
        i = 1;
        while (!setting("DB" + QString::number(i)).isEmpty())
            ++i;
    }
    const QString p = "DB" + QString::number(i);
    putSetting(stub, QString::number(i));
    putSetting(p, stub);
    putSetting(p + "Industry", MyLibrary.Industry);
    putSetting(p + "Specialty", MyLibrary.Specialty);
    putSetting(p + "Version", MyLibrary.versionText());
    MyLibrary.MetaNumber = i;
}

bool frmAdminConsole::practiceFolderAwayTold(const QString& notDone)
{
    if (mHost.sharedDir.isEmpty() || !platform::settings::practiceFolderAway(mHost.sharedDir))
        return false;
    ui::MsgBox(platform::settings::practiceFolderAwayText(mHost.sharedDir) + "\n\n" + notDone,
               ui::OKOnly + ui::Exclamation);
    return true;
}

void frmAdminConsole::cmdCreate_Click()
{
    if (!mHost.isAdmin) {
        ui::MsgBox(kRefusedNotAdmin, ui::OKOnly + ui::Exclamation);
        return;
    }
    if (practiceFolderAwayTold("The library was not created."))
        return;
    vCreateLibraryDB();
}

// Files are written after the checks have passed. A failed step ends the method, so the settings
// entry, written last, stands for a library whose database and list file were both made.
void frmAdminConsole::vCreateLibraryDB()
{
    if (!MyLibrary.IsValidLibrary()) {
        ui::MsgBox("One or more values were not entered for the new Library. Please try again after entering all "
                   "required values.",
                   ui::OKOnly);
        return;
    }
    // The stub names a folder and a file: a plain name only.
    if (!CKZVDBUpdate::bIsValidStubName(MyLibrary.StubName) || libraryFolder().isEmpty()) {
        ui::MsgBox("The stub name " + MyLibrary.StubName +
                       " cannot be used as a folder and file name. Please enter a plain name.",
                   ui::OKOnly);
        return;
    }
    const QFileInfo folderInfo(libraryFolder());
    // A real folder of that name is accepted and reused; a file or a link is refused, even a link
    // that leads to a folder.
    if (folderInfo.exists() && (!folderInfo.isDir() || folderInfo.isSymLink())) {
        ui::MsgBox("Something other than a library folder already stands at " + libraryFolder() +
                       ". Please choose another stub name.",
                   ui::OKOnly);
        return;
    }
    // The list file must be writable as well before anything is made.
    scrivlib::LibraryInfo info{MyLibrary.Specialty, double(MyLibrary.Version), MyLibrary.StubName,
                               MyLibrary.Industry};
    QByteArray listText;
    QString why;
    if (!scrivlib::setupListText(info, listText, &why)) {
        ui::MsgBox("The library cannot be created: " + why, ui::OKOnly);
        return;
    }
    newUpdate();
    if (!bWriteDBDefsFile()) {
        logUpdate("Unable to create DB Definition file.");
        vDeleteDBDefsFile();
        ui::MsgBox("Unable to create DB Definition file.", ui::OKOnly);
        return;
    }
    const QString folder = libraryFolder();
    CKZVDBUpdate* u = mUpdate.get();
    u->setNewInstallation(true);
    u->setNewLibrary(true);
    u->setDBDefinitionFile(folder + "/dbdefs.txt");
    u->setResultDB(folder + "/" + MyLibrary.StubName + ".mdb");
    // Names the log beside the database, derm/derm.txt for a stub "derm"; vInstallLibrary names
    // the same file.
    u->setLogFileName(folder + "/" + MyLibrary.StubName + ".txt");
    u->setProgramDir(mHost.sharedDir);
    u->setIncludedRSCTables({});
    u->setVersionNumber("1");
    QApplication::setOverrideCursor(Qt::WaitCursor);
    u->GenerateDB();
    QApplication::restoreOverrideCursor();
    // Removed before the result is tested, so it goes after success and failure alike.
    vDeleteDBDefsFile();
    if (!u->GenerateDBSucceeded()) {
        // Nothing is entered for a library that was not made.
        logUpdate("The library database " + MyLibrary.StubName + " was not created.");
        ui::MsgBox("The library database was not created; no list file and no list entry were written. See " +
                       logFilePath() + " for details.",
                   ui::OKOnly + ui::Exclamation);
        return;
    }
    if (!vWriteSetupLST(&why)) {
        logUpdate("Unable to write Setup.LST: " + why);
        ui::MsgBox("The library database was created, but its list file could not be written: " + why,
                   ui::OKOnly + ui::Exclamation);
        return;
    }
    // This and the list entry must come before vEnableInputs(true), which replaces MyLibrary with
    // an empty record.
    vSavePreviousLibraries();
    lstPrevious->addItem(MyLibrary.StubName);
    vEnableInputs(true);
    // Checking Existing runs vEnableInputs(false) through toggled: the boxes just emptied are
    // locked and the list is opened.
    optLibraryExisting->setChecked(true);
}

// ---- Set ----

bool frmAdminConsole::addEditorTables(Connection& cn, QString* error)
{
    // What the editors write and a console-made library lacks, as the practice's definition has it.
    const TableCollection defs = ReadDefinitionFile(mHost.programDir + "/tbldata.txt");
    if (!defs) {
        *error = "The table definitions " + mHost.programDir + "/tbldata.txt cannot be read.";
        return false;
    }
    // The pointer returned leads into defs, so it must not be used after this method ends.
    auto find = [&](const QString& name) -> const tableStructure* {
        for (const tableStructure& t : *defs)
            if (t.tablename.compare(name, Qt::CaseInsensitive) == 0)
                return &t;
        return nullptr;
    };
    auto spec = [](const fieldStructure& f) {
        platform::db::ColumnSpec c;
        c.name = f.FieldName;
        c.typeWord = f.dataType;
        c.maxLength = f.maxLength;
        c.indexed = f.indexed > 0 ? f.indexed : 0;
        return c;
    };
    // Tables already there are skipped, so a run that failed at the second table can be repeated.
    for (const char* table : {"UserFieldValues", "sysFldID"}) {
        if (cn.hasTable(table))
            continue;
        const tableStructure* t = find(table);
        if (!t) {
            *error = QString("No definition of ") + table;
            return false;
        }
        QList<platform::db::ColumnSpec> cols;
        for (const fieldStructure& f : *t->Fields)
            cols << spec(f);
        if (!cn.createTable(table, cols, error))
            return false;
    }
    // szBuildDBDefsText gives UserFields no SubSpecialty column, so the first Set adds it. A
    // definition that lacks this column is no error, unlike a missing table definition above.
    if (cn.hasTable("UserFields") && !cn.hasColumn("UserFields", "SubSpecialty")) {
        const tableStructure* t = find("UserFields");
        if (t)
            for (const fieldStructure& f : *t->Fields)
                if (f.FieldName.compare("SubSpecialty", Qt::CaseInsensitive) == 0)
                    return cn.addColumn("UserFields", spec(f), error);
    }
    return true;
}

void frmAdminConsole::cmdSet_Click()
{
    if (practiceFolderAwayTold("The library was not set."))
        return;
    const QString db = libraryDatabase(mPickedStub);
    auto cn = std::make_shared<Connection>();
    QString why;
    // The tests stop at the first failure, so tables are added after the file has been opened.
    // `why` is filled by addEditorTables; the other failures show the message without a log line.
    if (db.isEmpty() || !QFileInfo(db).isFile() || !cn->openFile(db) || !addEditorTables(*cn, &why)) {
        if (!why.isEmpty())
            logUpdate("Error setting connection: " + why);
        ui::MsgBox("Error setting connection.", ui::OKOnly);
        return;
    }
    // A missing callback counts as a refusal, and the console then stays open for another pick.
    if (!mHost.setConnection || !mHost.setConnection(cn)) {
        ui::MsgBox("Error setting connection.", ui::OKOnly);
        return;
    }
    if (mHost.setOnlySpecialty)
        mHost.setOnlySpecialty(MyLibrary.Specialty);
    accept();
}

// ---- Install ----

void frmAdminConsole::cmdInstall_Click()
{
    if (!mHost.isAdmin) {
        ui::MsgBox(kRefusedNotAdmin, ui::OKOnly + ui::Exclamation);
        return;
    }
    if (practiceFolderAwayTold("The library was not installed."))
        return;
    if (ui::MsgBox("Are you sure you want to install the library " + MyLibrary.StubName + " to the main program?",
                   ui::OKCancel, "Install current library?") != ui::OK)
        return;
    const bool ok = vInstallLibrary();
    // The outcome is shown before the console closes.
    if (ok)
        ui::MsgBox("The library " + MyLibrary.StubName + " was installed.", ui::OKOnly + ui::Information);
    else
        ui::MsgBox("Errors were reported installing the library " + MyLibrary.StubName + ". See " + logFilePath() +
                       " for details.",
                   ui::OKOnly + ui::Exclamation);
    accept();
}

bool frmAdminConsole::vInstallLibrary()
{
    const QString stub = MyLibrary.StubName;
    newUpdate();
    CKZVDBUpdate* u = mUpdate.get();
    u->setLibSpecialty(MyLibrary.Specialty);
    u->setLibIndustry(MyLibrary.Industry);
    u->setVersionNumber(MyLibrary.versionText());
    u->setStubName(stub);
    u->setResultDB(databaseFolder() + "/scrivmain.mdb");
    u->setProgramDir(mHost.programDir);
    const QString db = libraryDatabase(stub);
    // Cuts the four characters of ".mdb" and puts ".txt" in their place: derm/derm.mdb gives
    // derm/derm.txt.
    if (!db.isEmpty())
        u->setLogFileName(db.left(db.size() - 4) + ".txt");
    // setLibraryDB and UpdateLibrary do their work inside the conditions below, so the order of
    // the tests is the order of the installation, and one that fails keeps the later ones from
    // running.
    bool result = false;
    if (db.isEmpty()) {
        logUpdate("Error in frmQuillstack.DoUpdate: 75 Refused: " + stub + " is not a plain stub name.");
    } else if (!QFileInfo(db).isFile()) {
        logUpdate("Error in frmQuillstack.DoUpdate: 53 Could not find file '" + db + "'.");
    } else if (!u->setLibraryDB(db)) {
        logUpdate("Error in frmQuillstack.DoUpdate: -2147467259 " + u->lastPutError());
    } else if (u->UpdateLibrary()) {
        result = true;
    } else {
        logUpdate("Errors were reported updating Library " + u->LibSpecialty() + " (" + stub +
                  ") from frmQuillstack.DoUpdate.");
    }
    QApplication::restoreOverrideCursor();
    return result;
}

void frmAdminConsole::cmdClose_Click() { reject(); }
