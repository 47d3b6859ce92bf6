// The record editors: one keystroke that completes a last name in the contact
// editor over 20,000 contacts (target under 16 ms), and opening the
// new-patient editor with 40 fields over 100,000 patients, the account
// proposal included (target under 100 ms).
#include "BenchTimes.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include "BenchDefinitions.h"
#include "AppInfo.h"
#include "Connection.h"
#include "DefinitionFile.h"
#include "Globals.h"
#include "cPatient.h"
#include "records/EntryLineEdit.h"
#include "records/frmEntryModule.h"
#include "records/frmPatients.h"
#include "records/frmRefMgr.h"
#include "settings.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"
#include "startup/fieldStructure.h"
#include "startup/mainModule.h"
#include "ui.h"

namespace {

// The random draws below use bounded(26) for this table and bounded(10) for the endings, so those
// bounds must change together with the number of entries.
const char* const kSyllables[] = {"Al", "Ber", "Car", "Dun", "El", "Fer", "Gar", "Har", "Ing", "Jo",
                                  "Kel", "Lan", "Mor", "Nor", "Ol", "Par", "Quin", "Ros", "Smi", "Tor",
                                  "Ul", "Van", "Wil", "Xa", "Yor", "Zim"};
const char* const kEndings[] = {"son", "ley", "ton", "man", "ez", "ski", "th", "ner", "well", "ford"};

// A temporary practice database together with the process-wide globals the editors work on. The
// constructor points gVars at its own connection, so the newest instance is the one in use. The
// contacts benchmark therefore has to run before the first patients benchmark, which is the order
// in which they are registered.
struct PracticeDb {
    QTemporaryDir dir;
    std::shared_ptr<platform::db::Connection> cn = std::make_shared<platform::db::Connection>();

    PracticeDb()
    {
        // Both settings locations move into the temporary directory before the application setup
        // below, so the run is kept apart from the settings of whoever starts it.
        qputenv("SCRIVANA_USER_SETTINGS", (dir.path() + "/user").toUtf8());
        qputenv("SCRIVANA_MACHINE_SETTINGS", (dir.path() + "/machine.ini").toUtf8());
        if (!cn->openFile(dir.path() + "/practice.db", true))
            qFatal("cannot open the practice database");
        if (!benchdefs::createTables(*cn, {"Referrals", "ContactTypes", "transmedia", "stateprovince", "Patients",
                                           "DBFields", "DBFieldGroups", "WSData", "Classes", "ReferralKey"}))
            qFatal("cannot make a table");
        setupApplicationInfo();
        gVars = std::make_shared<CKZVVars>();
        gVars->setConnection(cn);
        gCurrentUser = std::make_shared<cUser>();
        // An empty answer list, so that no message box holds up the run waiting for a reply.
        ui::setScriptedAnswers({});
        gReadIngREFERRAL_FIELDS_CLCTN();
        // The rows that the generated data refers to by number 1: contact type and media
        // preference in contacts(), field group in patients(). A change of these IDs must be
        // carried into the inserts there.
        cn->execute("insert into ContactTypes (ContactTypeID,type) values (1,'Referring Physician')");
        cn->execute("insert into transmedia (ID,media,isdefault) values (1,'postal mail',?)", {true});
        cn->execute("insert into DBFieldGroups (DBFieldGroupID,GroupName,TableName,Ordinal) values (1,'Patients','Patients',0)");
    }

    void contacts(int n)
    {
        // A fixed seed gives the same names on every run, which keeps timings comparable.
        QRandomGenerator rng(7);
        // One transaction around the inserts; otherwise each row would be committed by itself and
        // the set-up would take far longer.
        cn->beginTransaction();
        for (int i = 1; i <= n; ++i) {
            // Two syllables and an ending, for example "Smi", "Tor" and "son" giving "SmiTorson".
            // There are 26 x 26 x 10 = 6,760 possible names, so 20,000 contacts necessarily
            // contain duplicates.
            const QString last =
                QString(kSyllables[rng.bounded(26)]) + kSyllables[rng.bounded(26)] + kEndings[rng.bounded(10)];
            cn->execute("insert into Referrals (number,firstName,lastName,ContactTypeID,mediapref) values (?,?,?,1,1)",
                        {i, "Ann" + QString::number(i), last});
        }
        cn->commitTransaction();
    }

    void patients(int n, int fields)
    {
        const QStringList columns = {"PatientID", "AccountNumber", "lastName", "firstName", "birthDate", "Sex",
                                     "address", "City", "State", "zipCode", "HomePhone", "MiddleName", "Address2",
                                     "WorkPhone", "Email", "SSnumber", "dateOfInjury", "insuranceCarrier",
                                     "claimNumber"};
        const QStringList types = {"text", "text", "text", "text", "date", "list:M/F", "text", "text", "text",
                                   "zipCode", "phone", "text", "text", "phone", "email", "ssnumber", "date",
                                   "text", "text"};
        // Past the 19 real columns the list starts over with the index appended, and
        // nameTranslation then holds the plain column name. With 40 fields, i = 19 gives
        // "PatientID19" translated to "PatientID", and i = 39 gives "AccountNumber39". The columns
        // and types lists are read with the same index and must stay equally long.
        for (int i = 0; i < fields; ++i) {
            const int c = i % columns.size();
            const QString name = i < columns.size() ? columns[c] : columns[c] + QString::number(i);
            cn->execute("insert into DBFields (ID,Code,fieldName,fieldCaption,nameTranslation,DBFieldGroupID,dataType,"
                        "maxLength,displayType,indexed,required,ordinal,InitialValueRuleID) values "
                        "(?,0,?,?,?,1,'dbText',50,?,0,0,?,0)",
                        {i + 1, name, name, i < columns.size() ? QString() : columns[c], types[c], i + 1});
        }
        QRandomGenerator rng(42);
        cn->beginTransaction();
        // Account numbers follow the patient IDs without gaps: 100,000 patients take 100001 to
        // 200000.
        for (int i = 1; i <= n; ++i)
            cn->execute("insert into Patients (PatientID,AccountNumber,Deleted,lastName,firstName) values (?,?,'0',?,?)",
                        {QString::number(i), QString::number(100000 + i),
                         QString(kSyllables[rng.bounded(26)]) + kEndings[rng.bounded(10)], "Pat"});
        cn->commitTransaction();
    }
};

// One practice database per benchmark, kept to the end of the run: the
// program's connection globals must not outlive the application object.
PracticeDb& contactsDb()
{
    // Filled on the first call only. The benchmark library may call a benchmark function several
    // times while it settles on an iteration count, and those calls share this data.
    static PracticeDb* db = [] {
        auto* d = new PracticeDb;
        d->contacts(20000);
        return d;
    }();
    return *db;
}

PracticeDb& patientsDb()
{
    static PracticeDb* db = [] {
        auto* d = new PracticeDb;
        d->patients(100000, 40);
        return d;
    }();
    return *db;
}

void BM_CompleteLastName(benchmark::State& state)
{
    // Called ahead of the timing loop, so that filling the database is not measured.
    contactsDb();
    frmRefMgr form;
    form.show();
    EntryLineEdit* last = form.refBox[3];
    last->setFocus();
    const QString keys = "SmiWilGarTorZim";
    int k = 0;
    for (auto _ : state) {
        // Putting the two-letter prefix back is preparation and stays outside the measured time.
        state.PauseTiming();
        {
            SystemActionGuard quiet;
            // Neighbouring letters of keys form the prefix, wrapping at its 15 characters: k = 0
            // gives "Sm", k = 3 gives "Wi", k = 14 gives "ms".
            last->setText(QString(keys[k % keys.size()]) + keys[(k + 1) % keys.size()].toLower());
        }
        last->setCursorPosition(2);
        state.ResumeTiming();
        // The third letter cycles from a to e, so k = 0 types "Sma" and k = 3 types "Wid".
        // keyClick delivers the key events before it returns, so the work done in their handlers
        // is inside the timing.
        QTest::keyClick(last, 'a' + k % 5);
        ++k;
    }
}
BENCHMARK(BM_CompleteLastName)->Unit(benchmark::kMillisecond);

// The proposal alone: the next patient ID and account number over 100,000 patients.
void BM_ProposeAccountNumber(benchmark::State& state)
{
    patientsDb();
    gEditPatient = std::make_shared<cPatient>();
    for (auto _ : state)
        benchmark::DoNotOptimize(gEditPatient->GetNextFreeID());
}
// Measured for information; main holds only the other two benchmarks to a target.
BENCHMARK(BM_ProposeAccountNumber)->Unit(benchmark::kMillisecond);

// Each iteration builds a new patient and a new form and also destroys the form, so the time
// covers construction, loading and teardown.
void BM_OpenNewPatientEditor(benchmark::State& state)
{
    patientsDb();
    for (auto _ : state) {
        gEditPatient = std::make_shared<cPatient>();
        frmPatients form;
        // Connected before AllSet so that the handler is in place when the form loads; the account
        // proposal it fetches counts towards the opening time.
        QObject::connect(&form, &frmPatients::OnLoad, &form, [&form] {
            form.patBox[form.AccountNumberBox]->setText(gEditPatient->GetNextFreeID());
        });
        form.AllSet();
        benchmark::DoNotOptimize(form.patBox.size());
    }
}
BENCHMARK(BM_OpenNewPatientEditor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchresult::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchresult::under("keystroke completing a last name, 20,000 contacts", reporter.ms("BM_CompleteLastName"), 16,
                       "ms");
    benchresult::under("new-patient editor with 40 fields, 100,000 patients", reporter.ms("BM_OpenNewPatientEditor"),
                       100, "ms", 1);
    benchmark::Shutdown();
    // These globals would otherwise be destroyed after main returns, when app no longer exists.
    gEditPatient.reset();
    gCurrentUser.reset();
    gVars.reset();
    return 0;
}
