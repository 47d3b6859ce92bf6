// Speech through the whole program: scrivmain started with --speech-input, the
// user's speech profile ready, the run's audio synthesised at test time.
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
    explicit SpeechProgram(const testinst::Options& o) : inst(o) {}

    void prepare()
    {
        ASSERT_TRUE(inst.ok()) << inst.error().toStdString();
        auto admin = inst.connectAsAdmin();
        QString why;
        ASSERT_TRUE(ctest::installSampleLibrary(admin.get(), &why)) << why.toStdString();
        ASSERT_NO_FATAL_FAILURE(voicetest::addCommand(admin.get(), 9001, "ID_TMPLT_Annual Physical Exam",
                                                      "Get Annual Physical Exam", "template",
                                                      "Annual Physical Exam/Templates/tmplt", "FamilyPractice"));
        for (const auto& [key, value] : {std::pair<QString, QString>{"_SPECIALTY", "FamilyPractice"},
                                         std::pair<QString, QString>{"_DragonProfile", "Dr Test"}}) {
            admin->execute("delete from UserDB where [Key]=?", {inst.userName() + key});
            ASSERT_TRUE(admin->execute("insert into UserDB ([Key],[Value]) values (?,?)",
                                       {inst.userName() + key, value}))
                << admin->lastError().toStdString();
        }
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
