// Speech in the real main window: a logged-on installation with the sample
// family-practice library installed by the library installer, a patient chosen
// on the patients tab, and speech synthesised at test time heard through the
// private sound server's microphone (or a WAV file where there is none).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>

#include "CKZVDBUpdate.h"
#include "EditorTestEnv.h"
#include "Engine.h"
#include "Microphone.h"
#include "Profile.h"
#include "SpeechTestAudio.h"
#include "compose/ComposeController.h"
#include "compose/frmTimer.h"
#include "patients/PatientsTab.h"
#include "patients/PatientsTree.h"
#include "voice/EditorSpeech.h"

using etest::EditorEnv;

namespace {

const char* const kAskForPatient = "Please select a patient before loading a document template.";

class SpeechWindow : public ::testing::TestWithParam<int> {
protected:
    std::unique_ptr<EditorEnv> env;
    frmEditor* w = nullptr;
    QTemporaryDir audio;
    int files = 0;

    void SetUp() override
    {
        STEST_SKIP_WITHOUT_SERVER(GetParam());
        env = std::make_unique<EditorEnv>(GetParam());
        DTEST_REQUIRE(*env);
        ASSERT_NO_FATAL_FAILURE(installSampleLibrary());
        gCurrentUser->setSpecialty("FamilyPractice");
        gCurrentUser->setDragonUsername("Dr Test");
        ASSERT_NO_FATAL_FAILURE(readyProfile("Dr Test"));
        env->addPatient("SP1", "Ann", "Lee", "F");
        gDragonEnabled = true;
        gSpeechStartupMessage.clear();
        ui::clearTranscript();
        w = env->load();
        QApplication::setActiveWindow(w);
        ASSERT_TRUE(gDragonEnabled) << gSpeechStartupMessage.toStdString();
        ASSERT_TRUE(speech::Engine::instance().isRegistered());
    }
    void TearDown() override
    {
        speech::Engine& e = speech::Engine::instance();
        e.microphone().setState(speech::Microphone::Off);
        e.setInputFile(QString());
        if (gMainWindow)
            delete gMainWindow.data();
        e.unregisterEngine();
        gDragonEnabled = false;
        ui::clearScript();
        env.reset();
    }

    // The sample library as a practice installs it: its database through the library installer.
    void installSampleLibrary()
    {
        CKZVDBUpdate u;
        QStringList exceptions;
        bool finished = false;
        QObject::connect(&u, &CKZVDBUpdate::SystemException, [&](const QString& s) { exceptions << s; });
        QObject::connect(&u, &CKZVDBUpdate::OnFinishLibraryUpdate, [&] { finished = true; });
        u.setLibSpecialty("FamilyPractice");
        u.setLibIndustry("Medical");
        u.setVersionNumber("1");
        u.setStubName("famprac");
        u.setResultDB(env->inst->databasePath());
        ASSERT_TRUE(u.setLibraryDB(qEnvironmentVariable("SCRIVANA_BINARY_DIR") +
                                   "/resources/library/delivery/familypractice/famprac.mdb"))
            << u.lastPutError().toStdString();
        u.setLogFileName(env->inst->programDir() + "/dblog.txt");
        ASSERT_TRUE(u.UpdateLibrary()) << exceptions.join("\n").toStdString();
        ASSERT_TRUE(finished);
        ASSERT_TRUE(exceptions.isEmpty()) << exceptions.join("\n").toStdString();
    }
    void readyProfile(const QString& name)
    {
        const QString folder = gSharedDir + "/Speech";
        ASSERT_TRUE(speech::Profile::create(folder, name).ok());
        speech::Profile p;
        ASSERT_TRUE(speech::Profile::load(folder, name, p).ok());
        p.setSetupDone(true);
        p.setCalibrated(true);
        ASSERT_TRUE(p.save().ok());
    }
    void choosePatient(const QString& id, const QString& lastName)
    {
        PatientsTab* tab = w->patientsPage;
        tab->txtSearchVal[0]->setText(lastName);
        w->WriteTreeview();
        PatientsTreeModel::Node* n = tab->nodeByKey("PatientID:" + id);
        ASSERT_TRUE(n);
        tab->setCurrentNode(n);
        ASSERT_EQ(w->CurrentPatientID(), id);
    }
    QString wav(const QStringList& texts)
    {
        return speechtest::speakToFile(audio, QString("s%1.wav").arg(++files), texts);
    }
    // Speaks the texts from a file and waits until every result is in and the
    // command timer had its chance.
    void sayFromFile(const QStringList& texts)
    {
        const QString path = wav(texts);
        ASSERT_FALSE(path.isEmpty()) << "espeak-ng and sox are needed";
        speech::Engine& e = speech::Engine::instance();
        ASSERT_TRUE(e.setInputFile(path).ok());
        ASSERT_TRUE(e.microphone().setState(speech::Microphone::On).ok());
        ASSERT_TRUE(e.waitUntilIdle(60000));
        // A recognised command runs from the command timer: its tick is awaited.
        QDeadlineTimer deadline(10000);
        while (frmTimer::instance()->isArmed() && !deadline.hasExpired())
            QTest::qWait(10);
        ASSERT_FALSE(frmTimer::instance()->isArmed()) << "the command timer did not tick";
    }
    // Speaks the text into the private sound server's microphone until done()
    // holds; without that server, from a file.
    void sayThroughTheMicrophone(const QString& text, const std::function<bool()>& done)
    {
        const QString fifo = qEnvironmentVariable("SCRIVANA_TEST_MICROPHONE");
        if (fifo.isEmpty() || qEnvironmentVariable("PULSE_SERVER").isEmpty()) {
            ASSERT_NO_FATAL_FAILURE(sayFromFile({text}));
            return;
        }
        const QString path = wav({text});
        ASSERT_FALSE(path.isEmpty()) << "espeak-ng and sox are needed";
        QFile in(path);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray samples = in.readAll().mid(44);
        // A second of the file's own hiss after the speech ends the utterance.
        samples += samples.left(16000 * 2 * 3 / 10).repeated(4);
        speech::Engine& e = speech::Engine::instance();
        ASSERT_TRUE(e.setInputFile(QString()).ok());
        w->MicrophoneStatus_Toggle();  // as Ctrl+/ or the button does
        ASSERT_EQ(e.microphone().state(), int(speech::Microphone::On)) << e.lastError().description.toStdString();
        // The pipe gives the server nothing while nobody writes: hiss goes on
        // until the microphone is off again.
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            const int fd = ::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
            if (fd < 0)
                return;
            const QByteArray hiss = samples.right(16000 * 2 / 10);
            QByteArray pending = samples;
            while (!stop) {
                if (pending.isEmpty())
                    pending = hiss;
                const ssize_t n = ::write(fd, pending.constData(), size_t(pending.size()));
                if (n > 0)
                    pending.remove(0, n);
                else
                    QThread::msleep(10);
            }
            ::close(fd);
        });
        for (int i = 0; i < 600 && !done(); ++i)
            QTest::qWait(50);
        w->MicrophoneStatus_Toggle();
        stop = true;
        writer.join();
        EXPECT_EQ(e.microphone().state(), int(speech::Microphone::Off));
    }
    // Opens the insertables popup as its tool does and speaks into it while it is open.
    void sayIntoTheInsertablesPopup(const QStringList& texts)
    {
        const QString path = wav(texts);
        ASSERT_FALSE(path.isEmpty()) << "espeak-ng and sox are needed";
        speech::Engine& e = speech::Engine::instance();
        // The audio starts once the popup runs, its voice menu active.
        QTimer::singleShot(0, [&] {
            e.setInputFile(path);
            e.microphone().setState(speech::Microphone::On);
        });
        // A popup no spoken click closed must not hold the test.
        bool watchdogFired = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            if (QWidget* p = QApplication::activePopupWidget()) {
                watchdogFired = true;
                p->close();
            }
        });
        watchdog.start(60000);
        // The popup itself opens, not a scripted answer in its place.
        ui::clearScript();
        CommandRegistry::instance().run("ID_TOOLBAR_INSERTABLES");
        ui::setScriptedAnswers({});
        watchdog.stop();
        EXPECT_FALSE(watchdogFired) << "the spoken clicks did not choose an insertable";
        ASSERT_TRUE(e.waitUntilIdle(60000));
    }
    QString text() const { return w->compose()->composeText(); }
};

TEST_P(SpeechWindow, SpokenRoadFromTemplateCommandToDictation)
{
    speech::Engine& e = speech::Engine::instance();
    EXPECT_EQ(e.microphone().state(), int(speech::Microphone::Off)) << "the microphone is off after set-up";
    EXPECT_TRUE(w->speech()->DgnMicBtn1->isVisibleTo(w));

    // No patient chosen: the command asks for one and opens nothing.
    ASSERT_NO_FATAL_FAILURE(sayFromFile({"Get Annual Physical Exam"}));
    EXPECT_TRUE(ui::transcript().join("\n").contains(kAskForPatient)) << ui::transcript().join("\n").toStdString();
    EXPECT_EQ(w->currentDocument(), nullptr);
    ASSERT_TRUE(e.setInputFile(QString()).ok());
    e.microphone().setState(speech::Microphone::Off);

    // With a patient chosen on the patients tab the same words open the template for her.
    ASSERT_NO_FATAL_FAILURE(choosePatient("SP1", "Lee"));
    ui::clearTranscript();
    ASSERT_NO_FATAL_FAILURE(
        sayThroughTheMicrophone("Get Annual Physical Exam", [this] { return w->currentDocument() != nullptr; }));
    ASSERT_NE(w->currentDocument(), nullptr) << ui::transcript().join("\n").toStdString();
    EXPECT_EQ(w->currentDocument()->PatientID, "SP1");
    EXPECT_EQ(w->selectedTabKey(), "tabCompose");
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
    EXPECT_EQ(w->compose()->mCurrent_Class_Id, "CC");

    // Spoken clicks walk the open insertables popup to a leaf; its text lands with its first field selected.
    ASSERT_NO_FATAL_FAILURE(
        sayIntoTheInsertablesPopup({"Click Reason for Visit", "Click Acute", "Click Acute complaint"}));
    EXPECT_TRUE(text().contains("who presents with {COUGH / SORE THROAT / FEVER / EAR PAIN / ABDOMINAL PAIN / "
                                "BACK PAIN} for {DURATION}."))
        << text().toStdString();
    QListWidget* values = w->composePage->lstDefaultValues;
    ASSERT_EQ(values->count(), 6);
    EXPECT_EQ(values->item(1)->text(), "sore throat");

    // "Choose 2" takes the second value of the open value list; the next field's list opens.
    ASSERT_NO_FATAL_FAILURE(sayFromFile({"Choose two"}));
    EXPECT_TRUE(text().contains("who presents with sore throat for {DURATION}.")) << text().toStdString();
    ASSERT_EQ(values->count(), 7);
    // "Select" names an entry by its words, digits spoken.
    ASSERT_NO_FATAL_FAILURE(sayFromFile({"Select 2 weeks"}));
    EXPECT_TRUE(text().contains("who presents with sore throat for 2 weeks.")) << text().toStdString();
    EXPECT_EQ(w->currentDocument()->PatientID, "SP1");

    // Other speech runs nothing and is dictated into the focused text box as one undo step.
    QPlainTextEdit* ed = w->composePage->txtEditor;
    ed->setFocus();
    const QString before = text();
    ui::clearTranscript();
    ASSERT_NO_FATAL_FAILURE(sayFromFile({"the patient reports a mild headache"}));
    EXPECT_NE(text(), before) << "nothing was dictated";
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
    EXPECT_EQ(w->currentDocument()->PatientID, "SP1");
    CommandRegistry::instance().run("ID_UNDO");
    EXPECT_EQ(text(), before) << "the dictation is one undo step";
}

INSTANTIATE_TEST_SUITE_P(Backends, SpeechWindow, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "SQLite" : "PostgreSQL"; });

}  // namespace
