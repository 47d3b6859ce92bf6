// Every window of the attachment manager and its host program's log-on, as a
// user meets them: no control outside its parent, none over another, no
// caption cut, at the window's size and at its smallest.
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>

#include "GeometryAtSizes.h"
#include "ImageView.h"
#include "VaultTestEnv.h"
#include "frmHostLogon.h"
#include "frmScan.h"

using namespace vault;
using vaulttest::Env;

namespace {
// The trace names the window on each failure reported inside, since several windows go through
// this one helper.
void checkModal(const std::string& what, const std::function<void()>& open)
{
    SCOPED_TRACE(what);
    expectModalGeometrySound(open);
}
}  // namespace

// The parameter is the kind of database handed to Env: 1 needs the practice's server, 0 does not.
class VaultGeometry : public ::testing::TestWithParam<int> {};

TEST_P(VaultGeometry, EveryWindowIsLaidOutSound)
{
    VAULT_SKIP_WITHOUT_SERVER(GetParam());
    Env env(GetParam());
    VAULT_REQUIRE(env);
    ASSERT_TRUE(env.addPatient("P1", "Okafor", "Ada", "A-1"));
    const struct {
        int id;
        const char* file;
    } attachments[] = {{1, "photo.bmp"}, {2, "letter.pdf"}};
    for (const auto& a : attachments) {
        // The encounter goes in before the attachment that refers to it. One id serves as both
        // keys, so attachment 2 hangs on encounter 2.
        env.admin->execute("INSERT INTO [Encounter]([EncounterID],[EncounterMethodID],[PatientID]) VALUES(?,5,'P1')",
                           {a.id});
        ASSERT_TRUE(env.admin->execute(
            "INSERT INTO [Attachment]([AttachmentID],[EncounterID],[Filename],[AttachmentType],[Origin],[Locked],"
            "[Deleted],[Category],[Description],[OriginDate],[Orientation]) "
            "VALUES(?,?,?,'Photo','origin',0,'False','4','desc','3/1/2024','Portrait')",
            {a.id, a.id, a.file}));
    }
    ASSERT_TRUE(vaulttest::writeImage(QDir(env.inst->attachmentsDir()).filePath("photo.bmp"), 240, 120));
    {
        // The inner block ends the QFile, which flushes and closes it before the manager starts.
        QFile pdf(QDir(env.inst->attachmentsDir()).filePath("letter.pdf"));
        ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
        pdf.write("%PDF-1.4\n");
    }
    frmMain* w = env.start();
    ASSERT_TRUE(w);
    {
        SCOPED_TRACE("no patient chosen");
        expectGeometrySoundAtItsSizes(w);
    }
    env.mgr->PatientSelect("A-1");
    {
        SCOPED_TRACE("a patient chosen");
        expectGeometrySoundAtItsSizes(w);
    }
    env.mgr->DocumentSelect("A-1", "2");
    {
        SCOPED_TRACE("a document shown by its type");
        expectGeometrySoundAtItsSizes(w);
    }
    // The picture is chosen after the PDF so that it is the current document when its thumbnail is
    // clicked below.
    env.mgr->DocumentSelect("A-1", "1");
    {
        SCOPED_TRACE("a picture shown");
        expectGeometrySoundAtItsSizes(w);
    }
    checkModal("the picture opened", [&] { QTest::mouseClick(w->imgAttThumbnail, Qt::LeftButton); });
    checkModal("scan or file", [&] { w->cmdNew->click(); });
    // The date of origin proposed (a date and a time) shows whole in its box.
    QTimer::singleShot(0, [] {
        if (auto* scan = qobject_cast<frmScan*>(QApplication::activeModalWidget())) {
            QLineEdit* date = scan->txtDateOfOrigin;
            QStyleOptionFrame opt;
            opt.initFrom(date);
            // This is the part of the box inside its frame, as the current style draws it, so the
            // check follows the style and not the outer width.
            const QRect text = date->style()->subElementRect(QStyle::SE_LineEditContents, &opt, date);
            // The text needs its own width and 4 pixels more: a date 120 pixels wide asks for at
            // least 124.
            EXPECT_LE(date->fontMetrics().horizontalAdvance(date->text()) + 4, text.width()) << date->text().toStdString();
            scan->close();
        }
    });
    // The click does not return while the scan window is up, so the check above has to be queued
    // first. It then runs in that window's modal loop, and its close() lets this line end.
    w->cmdNew->click();
    checkModal("about", [&] { w->mnuHelpAbout->trigger(); });
}

INSTANTIATE_TEST_SUITE_P(Databases, VaultGeometry, ::testing::Values(0, 1), vaulttest::kindName);

TEST(VaultHostGeometry, TheLogOnIsLaidOutSound)
{
    // Widgets need an application object, and this test builds no Env.
    vaulttest::app();
    ui::clearScript();  // the form itself, not its scripted answers
    QString user = "someone", password;
    // Nobody confirms the log-on here, so ask has to come back false.
    checkModal("log-on", [&] { EXPECT_FALSE(frmHostLogon::ask(user, password)); });
}
