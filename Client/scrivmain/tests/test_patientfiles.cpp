// What the programs write of a patient (attachments, pictures, the preview's
// files, the copies in the patient's folder, logs, and the folders that hold
// them) is never open to other local users: the owner's alone, or also the
// group that the machine setting FileGroup names. A copy the user saves to a
// place of their own through the Save dialog keeps the user's usual mode.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PatientsTabTestEnv.h"
#include "StartupTestEnv.h"
#include "TestInstallation.h"
#include "frmMain.h"
#include "frmScan.h"
#include "patients/vault/VaultAttachmentManager.h"
#include "settings.h"
#include "startup/cUser.h"

namespace {

struct Mode {
    unsigned bits = 0xffffu;
    gid_t group = gid_t(-1);
};

Mode modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {unsigned(st.st_mode & 07777), st.st_gid};
}

class PatientFiles : public patientstest::PatientsTabTest {
protected:
    void SetUp() override
    {
        // The mode a user's new files get on most machines: the programs must narrow it themselves.
        mOldMask = ::umask(0022);
        PatientsTabTest::SetUp();
    }
    void TearDown() override
    {
        releaseAttachmentManager();
        platform::settings::machineRemove("Scrivana", "FileGroup");
        PatientsTabTest::TearDown();
        ::umask(mOldMask);
    }
    // Files an attachment for the selected patient from a file of the user's,
    // through the attachment manager's New and its File button; its path.
    QString fileAttachment(const QString& chosen)
    {
        const QString folder = env->inst->attachmentsDir();
        const QStringList before = QDir(folder).entryList(QDir::Files);
        w->ID_NEW_ATTACHMENT();
        vault::frmMain* m = vault::frmMain::existing();
        EXPECT_TRUE(m) << ui::transcript().join("\n").toStdString();
        if (!m)
            return QString();
        ui::setScriptedAnswers({chosen});
        stest::whenModal([] {
            auto* scan = qobject_cast<vault::frmScan*>(QApplication::activeModalWidget());
            if (scan)
                QTimer::singleShot(0, scan, [scan] { scan->cmdFile->click(); });
        });
        m->cmdNew->click();
        QStringList added = QDir(folder).entryList(QDir::Files);
        for (const QString& f : before)
            added.removeAll(f);
        EXPECT_EQ(added.size(), 1) << added.join(' ').toStdString();
        return added.isEmpty() ? QString() : folder + "/" + added.first();
    }
    mode_t mOldMask = 0;
};

TEST_P(PatientFiles, NothingWrittenForAPatientIsOpenToOtherUsers)
{
    ASSERT_TRUE(env->demoOk);
    const QString patient = env->demo.patientID;
    const QString key = env->demo.examKey;
    QTemporaryDir own;
    const QString letter = own.path() + "/referral.pdf";
    {
        QFile f(letter);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4\n%%EOF\n");
    }
    const QString picture = own.path() + "/knee.png";
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::blue);
    ASSERT_TRUE(img.save(picture));
    registerAttachmentManager();
    gCurrentUser->setPassword(env->inst->password());  // as the log-on keeps it
    search("Sample");
    tab->setCurrentNode(tab->nodeByKey("PatientID:" + patient));

    const struct group* practice = ::getgrgid(::getegid());
    ASSERT_NE(practice, nullptr);
    struct Case {
        QString group;
        unsigned file, folder;
    };
    int round = 0;
    for (const Case& c : {Case{"", 0600u, 0700u}, Case{QString::fromLocal8Bit(practice->gr_name), 0640u, 0750u}}) {
        SCOPED_TRACE("FileGroup \"" + c.group.toStdString() + "\"");
        ++round;
        if (c.group.isEmpty())
            platform::settings::machineRemove("Scrivana", "FileGroup");
        else
            ASSERT_TRUE(platform::settings::machinePut("Scrivana", "FileGroup", c.group));
        QStringList written;  // what this round made, by the rule's file mode
        const auto expectRule = [&](const QString& path) {
            const Mode m = modeOf(path);
            EXPECT_EQ(m.bits, c.file) << path.toStdString();
            if (!c.group.isEmpty())
                EXPECT_EQ(m.group, practice->gr_gid) << path.toStdString();
        };

        written << fileAttachment(letter);

        // The exam with a picture from outside the shared folder, previewed and
        // saved with each kind of copy into the patient's folder.
        env->open(key);
        ASSERT_NE(w->currentDocument(), nullptr);
        env->click("ID_Compose");
        ui::setScriptedAnswers({picture, "Yes"});
        env->click("ID_InsertPicture");
        written << gSharedDir + "/pictures/" + key + "-" + QString::number(round) + ".png";
        env->click("ID_Preview");
        expectRule(gProgramDir + "/html/tmp.html");  // until the document is closed
        const QString folder = gSharedDir + "/patientDocs/" + patient;
        for (const auto& [type, ext] : {std::pair{1, ".txt"}, std::pair{2, ".doc"}, std::pair{3, ".kzv"},
                                        std::pair{4, ".html"}}) {
            gCurrentUser->setSaveCopyType(type);
            env->click("ID_Compose");
            QTest::keyClicks(w->composePage->txtEditor, " x");
            env->click("ID_Save");
            written << folder + "/" + key + ext;
        }
        gCurrentUser->setSaveCopyType(0);
        // Save As: into the patient's folder by the rule, to the user's own place by the user's mode.
        const QString chosen = folder + "/chosen.txt", mine = own.path() + "/mine.txt";
        QFile::remove(chosen);
        QFile::remove(mine);
        for (const QString& target : {chosen, mine}) {
            ui::setScriptedAnswers({target});
            env->click("ID_SaveAs...");
        }
        written << chosen;
        EXPECT_EQ(modeOf(mine).bits, 0644u);
        ASSERT_TRUE(w->closeDocument(false));

        for (const QString& path : written)
            expectRule(path);
        for (const QString& f : {gSharedDir + "/pictures", folder, gProgramDir + "/html", env->inst->attachmentsDir()})
            EXPECT_EQ(modeOf(f).bits & 0007, 0u) << f.toStdString();
        for (const QString& place : {gSharedDir, gProgramDir, env->inst->logDir()}) {
            const QStringList open = testinst::openToOthers(place);
            EXPECT_TRUE(open.isEmpty()) << open.join("\n").toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, PatientFiles, ::testing::Values(0, 1));

}  // namespace
