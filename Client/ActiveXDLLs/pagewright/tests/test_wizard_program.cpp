// The wizard from the main window: the Tools menu entry opens it through the
// companion factory, and the document on the Preview tab is laid out again
// after each save (read back from PDF with pdftotext -bbox).
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

#include "PreviewControl.h"
#include "WizardTestEnv.h"
#include "editor/Companions.h"
#include "editor/frmEditor.h"
#include "frmFooter.h"
#include "frmLetterhead.h"
#include "frmMargins.h"
#include "settings.h"

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {
struct Word {
    int page;
    double x0, y0;
    QString text;
};

QList<Word> pdfWords(const QString& pdf)
{
    QProcess p;
    p.start("pdftotext", {"-bbox", pdf, "-"});
    p.waitForFinished(60000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QList<Word> words;
    int page = 0;
    static const QRegularExpression re("<page |<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>");
    for (auto it = re.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith("<page")) {
            ++page;
            continue;
        }
        words << Word{page, m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3)};
    }
    return words;
}

const Word* find(const QList<Word>& words, const QString& text, int page)
{
    for (const Word& w : words)
        if (w.text == text && w.page == page)
            return &w;
    return nullptr;
}

class WizardProgram : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        STEST_SKIP_WITHOUT_SERVER(GetParam());
        env = std::make_unique<wtest::WizEnv>(GetParam());
        DTEST_REQUIRE(*env);
        companionFactories().wizard = nullptr;
    }
    void TearDown() override
    {
        companionFactories().wizard = nullptr;
        env.reset();
    }
    std::unique_ptr<wtest::WizEnv> env;
};

TEST_P(WizardProgram, TheWindowsToolNeedsTheFactoryAndReleasesTheWizardOnUnload)
{
    gMainWindow = new frmEditor();
    gMainWindow->Form_Load();
    QAction* entry = gMainWindow->tools().tool("ID_Pagewright");
    ASSERT_TRUE(entry);
    ui::clearTranscript();
    entry->trigger();
    EXPECT_TRUE(ui::transcript().isEmpty()) << "an empty slot is logged, not shown";
    QFile err(appinfo::errorLogPath());
    ASSERT_TRUE(err.open(QIODevice::ReadOnly));
    EXPECT_TRUE(err.readAll().contains("the companion wizard was not registered at start."));
    EXPECT_EQ(pagewright::frmWizard::existing(), nullptr);

    registerWizardCompanion();
    entry->trigger();
    ASSERT_NE(pagewright::frmWizard::existing(), nullptr);
    EXPECT_EQ(pagewright::gszLetterheadUser, env->inst->userName());
    entry->trigger();  // the one wizard runs already
    pagewright::frmWizard::existing()->cmdNav[1]->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(pagewright::frmWizard::existing(), nullptr);

    // A start that fails inside the creation is released at once.
    platform::settings::machineRemove("Pagewright", "LogLevel");
    entry->trigger();
    EXPECT_EQ(pagewright::frmWizard::existing(), nullptr);
    delete gMainWindow.data();
}

TEST_P(WizardProgram, ThePreviewShowsEachSave)
{
    DemoDocuments demo;
    QString error;
    ASSERT_TRUE(addDemoDocuments(demo, &error)) << error.toStdString();
    registerWizardCompanion();
    gMainWindow = new frmEditor();
    gMainWindow->Form_Load();
    auto* vs1 = gMainWindow->findChild<preview::PreviewControl*>("VS1");
    ASSERT_TRUE(vs1);
    ASSERT_TRUE(gMainWindow->PreviewDocumentByKey(demo.examKey));
    const auto pdf = [&](const QString& name) {
        const QString path = env->inst->root() + "/" + name + ".pdf";
        QString why;
        EXPECT_TRUE(vs1->savePdf(path, &why)) << why.toStdString();
        return pdfWords(path);
    };
    const QList<Word> before = pdf("before");
    const Word* chief = find(before, "Chief", 1);
    ASSERT_TRUE(chief);
    EXPECT_NEAR(chief->x0, 72, 3);  // one-inch left margin

    QAction* entry = gMainWindow->tools().tool("ID_Pagewright");
    ASSERT_TRUE(entry);
    entry->trigger();
    ASSERT_NE(pagewright::frmWizard::existing(), nullptr);

    {
        pagewright::frmLetterhead e;
        e.setConnection(pagewright::gConnection);
        e.Form_Load();
        e.rtbLetterhead->setText("Westbrook Wizardry Clinic");
        e.cmdSave->click();
    }
    {
        pagewright::frmFooter e;
        e.setConnection(pagewright::gConnection);
        e.Form_Load();
        e.rtbFooter->setText("Footerline from the wizard");
        e.optFooterAll[0]->click();  // every page
        e.cmdSave->click();
    }
    {
        pagewright::frmMargins e;
        e.setConnection(pagewright::gConnection);
        e.setDocumentType(1);
        e.Form_Load();
        e.txtMarginLeft->setText("2");
        e.cmdSave->click();
    }
    const QList<Word> after = pdf("after");
    EXPECT_TRUE(find(after, "Wizardry", 1));
    EXPECT_FALSE(find(before, "Wizardry", 1));
    EXPECT_TRUE(find(after, "Footerline", 1));  // now on page one too
    chief = find(after, "Chief", 1);
    ASSERT_TRUE(chief);
    EXPECT_NEAR(chief->x0, 144, 3);  // two inches
    pagewright::frmWizard::existing()->cmdNav[1]->click();
}

INSTANTIATE_TEST_SUITE_P(Databases, WizardProgram, ::testing::Values(0, 1));

}  // namespace
