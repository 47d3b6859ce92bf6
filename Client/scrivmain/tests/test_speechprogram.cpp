// Speech through the whole program: scrivmain started with --speech-input, the
// user's speech profile ready, the run's audio synthesised at test time; a new
// exam composed by voice from the sample library and saved.
#include <QSettings>

#include "ComposeTestEnv.h"
#include "Profile.h"
#include "ProgramRun.h"
#include "SpeechTestAudio.h"
#include "StartupTestEnv.h"
#include "VoiceTestEnv.h"

namespace {

// A logged-on run of the real program on the sample library, with a ready
// speech profile named for the user and a voice command for one template.
struct SpeechProgram {
    testinst::TestInstallation inst;
    QTemporaryDir audio;
    // The account's speech user as the user manager stores it, and whether
    // its profile is made ready (checked and read) beforehand.
    QString speechUser = "Dr Test";
    bool readyProfile = true;
    explicit SpeechProgram(const testinst::Options& o) : inst(o) {}

    void prepare()
    {
        ASSERT_TRUE(inst.ok()) << inst.error().toStdString();
        auto admin = inst.connectAsAdmin();
        QString why;
        ASSERT_TRUE(ctest::installSampleLibrary(admin.get(), &why)) << why.toStdString();
        // The library's voice commands used here, as its installer writes them.
        ASSERT_NO_FATAL_FAILURE(voicetest::addCommand(admin.get(), 9001, "ID_TMPLT_Annual Physical Exam",
                                                      "Get Annual Physical Exam", "template",
                                                      "Annual Physical Exam/Templates/tmplt", "FamilyPractice"));
        ASSERT_NO_FATAL_FAILURE(voicetest::addCommand(admin.get(), 9012, "ID_INSERT_FP-CC-002",
                                                      "Get Insertable Well child check", "insert",
                                                      "FP-CC-002/Insertables/CC", "FamilyPractice"));
        ASSERT_NO_FATAL_FAILURE(voicetest::addCommand(admin.get(), 9031, "ID_INSERT_FP-ALLERGY-002",
                                                      "Get Insertable Drug allergy", "insert",
                                                      "FP-ALLERGY-002/Insertables/ALLERGY", "FamilyPractice"));
        for (const auto& [key, value] : {std::pair<QString, QString>{"_SPECIALTY", "FamilyPractice"},
                                         std::pair<QString, QString>{"_DragonProfile", speechUser}}) {
            admin->execute("delete from UserDB where [Key]=?", {inst.userName() + key});
            ASSERT_TRUE(admin->execute("insert into UserDB ([Key],[Value]) values (?,?)",
                                       {inst.userName() + key, value}))
                << admin->lastError().toStdString();
        }
        if (!readyProfile)
            return;
        const QString folder = inst.root() + "/Speech";
        ASSERT_TRUE(speech::Profile::create(folder, "Dr Test").ok());
        speech::Profile p;
        ASSERT_TRUE(speech::Profile::load(folder, "Dr Test", p).ok());
        p.setSetupDone(true);
        p.setCalibrated(true);
        ASSERT_TRUE(p.save().ok());
    }
};

}  // namespace

TEST(scrivmainSpeech, SpokenTemplateCommandWithoutAPatientAsksForOne)
{
    SpeechProgram s(testinst::Options{});
    ASSERT_NO_FATAL_FAILURE(s.prepare());
    const QString wav =
        speechtest::speakToFile(s.audio, "run.wav", {"the weather is fine today", "Get Annual Physical Exam"});
    ASSERT_FALSE(wav.isEmpty()) << "espeak-ng and sox are needed";

    ptest::Program p(s.inst);
    p.start({s.inst.root(), s.inst.userName(), s.inst.password(), "Log On", "OK"}, {}, {"--speech-input", wav});
    const QString asked = "Please select a patient before loading a document template.";
    ASSERT_TRUE(p.waitForTranscript(asked, 90000)) << p.transcript().join("\n").toStdString()
                                                   << p.dailyLog().toStdString();
    p.terminate();
    EXPECT_EQ(p.finish(), 0);

    // The other sentence ran nothing: the log-on form and the one question, besides
    // the font substitution notice this machine may show.
    QStringList shown = p.transcript();
    shown.removeIf([](const QString& l) { return l.contains("The editor font you have selected ["); });
    ASSERT_EQ(shown.size(), 2) << shown.join("\n").toStdString();
    EXPECT_TRUE(shown[0].startsWith("Form\tLog on to Scrivana"));
    EXPECT_EQ(shown[1], stest::line("MsgBox", "Scrivana", asked, "OK", "OK"));
    // Speech stays enabled for the next run.
    QSettings u(s.inst.userSettingsDir() + "/scrivmain.exe.ini", QSettings::IniFormat);
    EXPECT_NE(u.value("Startup/Enable_Dragon_Speech").toString(), "False");
}

// Speech tried without a microphone: the account's speech user chosen in the
// user manager (a new one, made at the first start) and the run's sound from
// a file, its command spoken at once. No microphone check or reading is asked
// for; the file is read and its command runs. The new profile is not marked
// as checked: a session with a microphone still checks it. The program runs
// on the test's own display: also on an X server with a window manager, which
// activates the window only after it is shown (X11.Speech below).
TEST(scrivmainSpeech, ASessionFromAFileReadsItWithoutAMicrophoneCheck)
{
    SpeechProgram s(testinst::Options{});
    s.speechUser = "*Create User:" + s.inst.userName();
    s.readyProfile = false;
    ASSERT_NO_FATAL_FAILURE(s.prepare());
    const QString wav = speechtest::speakToFile(s.audio, "run.wav", {"Get Annual Physical Exam"});
    ASSERT_FALSE(wav.isEmpty()) << "espeak-ng and sox are needed";

    ptest::Program p(s.inst);
    QProcessEnvironment display;
    display.insert("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", "offscreen"));
    p.start({s.inst.root(), s.inst.userName(), s.inst.password(), "Log On", "OK"}, display,
            {"--speech-input", wav});
    const QString asked = "Please select a patient before loading a document template.";
    const bool ran = p.waitForTranscript(asked, 90000);
    p.terminate();
    EXPECT_EQ(p.finish(), 0);
    QStringList shown = p.transcript();
    shown.removeIf([](const QString& l) { return l.contains("The editor font you have selected ["); });
    ASSERT_TRUE(ran) << shown.join("\n").toStdString() << p.dailyLog().toStdString();
    ASSERT_EQ(shown.size(), 2) << shown.join("\n").toStdString();
    EXPECT_TRUE(shown[0].startsWith("Form\tLog on to Scrivana"));
    EXPECT_EQ(shown[1], stest::line("MsgBox", "Scrivana", asked, "OK", "OK"));
    speech::Profile made;
    ASSERT_TRUE(speech::Profile::load(s.inst.root() + "/Speech", s.inst.userName(), made).ok());
    EXPECT_FALSE(made.setupDone());
    EXPECT_FALSE(made.calibrated());
}

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {

// A whole-program run on SQLite (0) and PostgreSQL (1).
class SpeechProgramDb : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { STEST_SKIP_WITHOUT_SERVER(GetParam()); }
};

const QString S = QString(QChar(0x00A7));


// A physician composes a new exam by voice: adds the patient (the editor's
// answers from the file), starts a new document, picks the template in the
// recipients dialog's menu, inserts two insertables, settles a field from its
// value list, takes the defaults, undoes and redoes that, and saves. Each
// command is followed by time enough to run before the next one is heard.
TEST_P(SpeechProgramDb, ANewExamComposedByVoiceIsSavedForTheNewPatient)
{
    testinst::Options o;
    o.kind = stest::instKind(GetParam());
    SpeechProgram s(o);
    ASSERT_NO_FATAL_FAILURE(s.prepare());
    // An editor font this machine has (the packages list holds it) and no question about
    // the missing header configuration: only the steps of the run ask anything.
    {
        auto admin = s.inst.connectAsAdmin();
        for (const auto& [key, value] : {std::pair<QString, QString>{"_EditorFontName", "DejaVu Sans Mono"},
                                         std::pair<QString, QString>{"_DontAskHdrCfg", "True"}}) {
            admin->execute("delete from UserDB where [Key]=?", {s.inst.userName() + key});
            ASSERT_TRUE(admin->execute("insert into UserDB ([Key],[Value]) values (?,?)",
                                       {s.inst.userName() + key, value}))
                << admin->lastError().toStdString();
        }
    }
    const QString wav = speechtest::speakToFile(
        s.audio, "run.wav",
        {"the weather is fine today", "Add New Patient", "New Document", "Get Insertable Well child check",
         "Next Field", "Select her father", "Get Insertable Drug allergy", "Take Default Values", "Undo Last Change",
         "Redo That", "Save Document"},
        "en-us", 2.5);
    ASSERT_FALSE(wav.isEmpty()) << "espeak-ng and sox are needed";

    ptest::Program p(s.inst);
    const QString patient = "Save;PATIENTID=1|LASTNAME=Lee|FIRSTNAME=Ann|SEX=F|BIRTHDATE=2/3/1960";
    const QString templateChoice = "Office Visits|Problem Visits|Follow-up Visit";
    p.start({s.inst.root(), s.inst.userName(), s.inst.password(), "Log On", patient, "Select Template", templateChoice},
            {}, {"--speech-input", wav});
    auto cn = s.inst.connectAsUser();
    QDeadlineTimer deadline(120000);
    QString key;
    while (key.isEmpty() && !deadline.hasExpired() && p.proc.state() == QProcess::Running) {
        key = cn->scalar("select ReferenceID from Documents").toString();
        if (key.isEmpty())
            p.proc.waitForFinished(500);
    }
    p.terminate();
    EXPECT_EQ(p.finish(), 0);
    QFile err(s.inst.programDir() + "/ERR.txt");
    err.open(QIODevice::ReadOnly);
    ASSERT_FALSE(key.isEmpty()) << "nothing was saved\n"
                                << p.transcript().join("\n").toStdString() << "\n"
                                << err.readAll().toStdString();

    // Only the steps of the run asked anything: the other sentence ran nothing.
    QStringList shown = p.transcript();
    ASSERT_EQ(shown.size(), 4) << shown.join("\n").toStdString();
    EXPECT_TRUE(shown[0].startsWith("Form\tLog on to Scrivana"));
    EXPECT_TRUE(shown[1].startsWith("Form\tPatient Properties\t")) << shown[1].toStdString();
    EXPECT_TRUE(shown[1].endsWith("\t" + patient));
    EXPECT_TRUE(shown[2].startsWith("dialog\tNew Document\t")) << shown[2].toStdString();
    EXPECT_TRUE(shown[2].endsWith("\tSelect Template"));
    EXPECT_EQ(shown[3].section('\t', 0, 1), "menu\tTemplates");
    EXPECT_EQ(shown[3].section('\t', 4), templateChoice);

    // The document: the new patient's exam from the chosen template, its items'
    // headings, the chosen value, the defaults taken again after the undo.
    EXPECT_EQ(cn->scalar("select count(*) from Documents").toLongLong(), 1);
    EXPECT_EQ(cn->scalar("select PatientID from Documents where ReferenceID=?", {key}).toString(), "1");
    EXPECT_EQ(cn->scalar("select TemplateName from Documents where ReferenceID=?", {key}).toString(), "Follow-up Visit");
    EXPECT_EQ(cn->scalar("select doctype from Documents where ReferenceID=?", {key}).toInt(), 1) << "an exam";
    const QString text = cn->scalar("select DocText from Documents where ReferenceID=?", {key}).toString();
    QStringList headings;
    for (const QString& line : text.split("\r\n"))
        if (line.startsWith(S))
            headings << line.section(':', 0, 0).mid(2);
    EXPECT_EQ(headings, (QStringList{"Chief Complaint", "History of Present Illness", "Medications", "Allergies",
                                     "Vital Signs", "Physical Examination", "Assessment", "Plan", "Follow-up"}));
    EXPECT_TRUE(text.contains("\r\nAnn Lee is brought in by her father for a routine well-child examination.\r\n"
                              "\r\nAllergic to penicillin, with a reaction of rash.\r\n\r\n" + S +
                              " History of Present Illness:"))
        << text.toStdString();
    EXPECT_FALSE(text.contains('{')) << "a field was left unsettled";
}

INSTANTIATE_TEST_SUITE_P(Backends, SpeechProgramDb, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param == 0 ? "SQLite" : "PostgreSQL"; });

}  // namespace
