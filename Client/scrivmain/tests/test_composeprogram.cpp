// Composing and saving a new exam through the whole program: scrivmain started
// on a test installation with the sample Family Practice library, driven by
// speech synthesised at test time (--speech-input), its boxes, dialogs and
// menus answered from the answers file; the stored document read back from
// the database.
#include <QDeadlineTimer>
#include <QSettings>

#include "ComposeTestEnv.h"
#include "Profile.h"
#include "ProgramRun.h"
#include "SpeechTestAudio.h"
#include "StartupTestEnv.h"
#include "VoiceTestEnv.h"

namespace {

const QString S = QString(QChar(0x00A7));

// The spoken commands, each followed by enough silence for the command to run
// before the next one is heard.
bool speakCommands(const QStringList& texts, const QString& out)
{
    QTemporaryDir tmp;
    QStringList parts;
    for (int i = 0; i < texts.size(); ++i) {
        const QString raw = tmp.filePath(QString("raw%1.wav").arg(i));
        const QString part = tmp.filePath(QString("part%1.wav").arg(i));
        if (!speechtest::run("espeak-ng", {"-v", "en-us", "-s", "150", "-w", raw, texts.at(i)}))
            return false;
        if (!speechtest::run("sox", {raw, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", part, "pad",
                                     "0.3", "2.5"}))
            return false;
        parts << part;
    }
    const QString joined = tmp.filePath("joined.wav");
    QStringList args = parts;
    args << joined;
    if (!speechtest::run("sox", args))
        return false;
    QFile::remove(out);
    return speechtest::run(
        "sox", {"-R", "-m", joined, "|sox -R " + joined + " -p synth whitenoise vol 0.003", "-b", "16", out});
}

class ComposeProgram : public ::testing::TestWithParam<int> {
protected:
    std::unique_ptr<testinst::TestInstallation> inst;
    QTemporaryDir audio;

    void SetUp() override
    {
        STEST_SKIP_WITHOUT_SERVER(GetParam());
        testinst::Options o;
        o.kind = stest::instKind(GetParam());
        inst = std::make_unique<testinst::TestInstallation>(o);
        ASSERT_TRUE(inst->ok()) << inst->error().toStdString();
        auto admin = inst->connectAsAdmin();
        QString why;
        ASSERT_TRUE(ctest::installSampleLibrary(admin.get(), &why)) << why.toStdString();
        // The sample library's voice commands for the two insertables used here.
        ASSERT_NO_FATAL_FAILURE(voicetest::addCommand(admin.get(), 9012, "ID_INSERT_FP-CC-002",
                                                      "Get Insertable Well child check", "insert",
                                                      "FP-CC-002/Insertables/CC", "FamilyPractice"));
        ASSERT_NO_FATAL_FAILURE(voicetest::addCommand(admin.get(), 9031, "ID_INSERT_FP-ALLERGY-002",
                                                      "Get Insertable Drug allergy", "insert",
                                                      "FP-ALLERGY-002/Insertables/ALLERGY", "FamilyPractice"));
        // The user's library and speech profile; an editor font this machine has and no question
        // about the missing header configuration, so that only the steps of the run ask anything.
        for (const auto& [key, value] : {std::pair<QString, QString>{"_SPECIALTY", "FamilyPractice"},
                                         std::pair<QString, QString>{"_DragonProfile", "Dr Test"},
                                         std::pair<QString, QString>{"_EditorFontName", "DejaVu Sans Mono"},
                                         std::pair<QString, QString>{"_DontAskHdrCfg", "True"}}) {
            admin->execute("delete from UserDB where [Key]=?", {inst->userName() + key});
            ASSERT_TRUE(admin->execute("insert into UserDB ([Key],[Value]) values (?,?)",
                                       {inst->userName() + key, value}))
                << admin->lastError().toStdString();
        }
        const QString folder = inst->root() + "/Speech";
        ASSERT_TRUE(speech::Profile::create(folder, "Dr Test").ok());
        speech::Profile p;
        ASSERT_TRUE(speech::Profile::load(folder, "Dr Test", p).ok());
        p.setSetupDone(true);
        p.setCalibrated(true);
        ASSERT_TRUE(p.save().ok());
    }
};

TEST_P(ComposeProgram, ANewExamIsComposedFromTheSampleLibraryAndSaved)
{
    const QString wav = audio.filePath("run.wav");
    ASSERT_TRUE(speakCommands({"Add New Patient", "New Document", "Get Insertable Well child check",
                               "Choose her father", "Get Insertable Drug allergy", "Take Default Values",
                               "Undo Last Change", "Redo That", "Save Document"},
                              wav))
        << "espeak-ng and sox are needed";

    ptest::Program p(*inst);
    p.start({inst->root(), inst->userName(), inst->password(), "Log On",
             // The patient editor: the patient the exam is for.
             "Save;PATIENTID=1|LASTNAME=Lee|FIRSTNAME=Ann|SEX=F|BIRTHDATE=2/3/1960",
             // The recipients dialog, then the template menu.
             "Select Template", "Office Visits|Problem Visits|Follow-up Visit"},
            {}, {"--speech-input", wav});
    auto cn = inst->connectAsUser();
    QDeadlineTimer deadline(150000);
    QString docKey;
    while (!deadline.hasExpired() && p.proc.state() == QProcess::Running) {
        docKey = cn->scalar("select ReferenceID from Documents").toString();
        if (!docKey.isEmpty())
            break;
        p.proc.waitForFinished(500);
    }
    p.proc.waitForFinished(3000);
    p.terminate();
    EXPECT_EQ(p.finish(), 0);
    ASSERT_FALSE(docKey.isEmpty()) << p.transcript().join("\n").toStdString() << "\n" << p.dailyLog().toStdString();
    qDebug().noquote() << p.transcript().join("\n");
}

INSTANTIATE_TEST_SUITE_P(Backends, ComposeProgram, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param == 0 ? "SQLite" : "PostgreSQL"; });

}  // namespace
