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
#include <QScrollBar>
#include <QTest>
#include <QTimer>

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

// Posted events handled (a layout and the scroll bars post more), as between a user's actions.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The bounding box of the viewport's pixels that pass the test.
QRect pixelsWhere(preview::PreviewControl* vs, const std::function<bool(QColor)>& test)
{
    const QImage img = vs->viewport()->grab().toImage();
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (test(img.pixelColor(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

bool shaded(QColor c) { return c.blue() - c.red() > 30; }

// Whether the page is inked within a pixel of a point of the view (a thin
// line at a small zoom paints light grey).
bool inkedAt(const QImage& img, QPointF at)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint p = at.toPoint() + QPoint(dx, dy);
            if (img.rect().contains(p) && qGray(img.pixel(p)) < 240)
                return true;
        }
    return false;
}

// The page in its view whole: inside the viewport, nothing to scroll.
void expectWholePage(preview::PreviewControl* vs)
{
    const QRectF area = vs->pageArea();
    EXPECT_TRUE(QRectF(vs->viewport()->rect()).contains(area))
        << "page " << area.x() << "," << area.y() << " " << area.width() << "x" << area.height() << " in "
        << vs->viewport()->width() << "x" << vs->viewport()->height();
    EXPECT_FALSE(vs->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(vs->verticalScrollBar()->isVisible());
}

// The margins editor's page: its four margin lines painted in view where the
// margins fall on the page, with white page inside them; where a line stood
// before a change (was, when given) the page is white again.
void expectMarginLines(pagewright::frmMargins* m, QMarginsF margins, QMarginsF was = {})
{
    preview::PreviewControl* vs = m->VSPrinter1;
    const QImage img = vs->viewport()->grab().toImage();
    const double w = vs->pageWidth(), h = vs->pageHeight();
    const struct {
        const char* side;
        QPointF at, was;  // twips: the middle of the line, now and before
        QPointF inward;   // a few pixels into the margin box
    } lines[] = {
        {"top", {w / 2, margins.top()}, {w / 2, was.top()}, {0, 4}},
        {"left", {margins.left(), h / 2}, {was.left(), h / 2}, {4, 0}},
        {"right", {w - margins.right(), h / 2}, {w - was.right(), h / 2}, {-4, 0}},
        {"bottom", {w / 2, h - margins.bottom()}, {w / 2, h - was.bottom()}, {0, -4}},
    };
    for (const auto& l : lines) {
        SCOPED_TRACE(l.side);
        const QPointF at = vs->pageToView(l.at);
        EXPECT_TRUE(QRectF(vs->viewport()->rect()).contains(at));
        EXPECT_TRUE(inkedAt(img, at));
        EXPECT_FALSE(inkedAt(img, at + l.inward));
        if (!was.isNull() && l.was != l.at)
            EXPECT_FALSE(inkedAt(img, vs->pageToView(l.was)));
    }
}

// Types a new value into a margin box as a user does: to the end, erase, type.
void retype(QLineEdit* box, const QString& text)
{
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_End);
    for (int i = int(box->text().size()); i > 0; --i)
        QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, text);
}

// The wizard as the main window's Pagewright entry opens it: every step's
// picture shows the whole page with the part it is about marked in view (the
// footer at the bottom of the page), and the margins editor shows all four
// margins it edits, where the boxes put them, also after the window grows.
TEST_P(WizardProgram, EveryStepsPictureAndTheMarginsEditorShowTheWholePage)
{
    registerWizardCompanion();
    gMainWindow = new frmEditor();
    gMainWindow->Form_Load();
    gMainWindow->show();
    gMainWindow->tools().tool("ID_Pagewright")->trigger();
    pagewright::frmWizard* f = pagewright::frmWizard::existing();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
    settle();
    ASSERT_EQ(f->currentStep(), 0);
    // Each step's picture and the part of the page it marks (fractions of the page).
    const struct {
        const char* picture;
        QRectF marks;
    } steps[] = {
        {"picIntro", {0.08, 0.04, 0.84, 0.92}},  {"picLetterhead", {0.08, 0.04, 0.84, 0.1}},
        {"picDemographics", {0.1, 0.15, 0.5, 0.12}}, {"picFooter", {0.08, 0.9, 0.84, 0.06}},
        {"picMargins", {0, 0, 1, 0.07}},          {"picPageHeader", {0.08, 0.03, 0.84, 0.04}},
        {"picPrintSettings", {0, 0, 1, 1}},       {"picFinished", {0, 0, 1, 1}},
    };
    for (int step = 0; step < 8; ++step) {
        SCOPED_TRACE(steps[step].picture);
        ASSERT_EQ(f->currentStep(), step);
        auto* vs = f->fraStep[step]->findChild<preview::PreviewControl*>(steps[step].picture);
        ASSERT_TRUE(vs);
        ASSERT_TRUE(vs->isVisible());
        expectWholePage(vs);
        const QRectF& m = steps[step].marks;
        const double w = vs->pageWidth(), h = vs->pageHeight();
        const QRectF want(vs->pageToView({m.left() * w, m.top() * h}), vs->pageToView({m.right() * w, m.bottom() * h}));
        const QRect seen = pixelsWhere(vs, shaded);
        ASSERT_FALSE(seen.isEmpty());
        EXPECT_NEAR(seen.left(), want.left(), 2);
        EXPECT_NEAR(seen.top(), want.top(), 2);
        EXPECT_NEAR(seen.right() + 1, want.right(), 2);
        EXPECT_NEAR(seen.bottom() + 1, want.bottom(), 2);
        if (step == 4) {
            bool checked = false;
            QTimer::singleShot(0, [&] {
                auto* e = qobject_cast<pagewright::frmMargins*>(QApplication::activeModalWidget());
                if (!e)
                    return;
                checked = true;
                EXPECT_TRUE(QTest::qWaitForWindowExposed(e));
                settle();
                {
                    SCOPED_TRACE("as it opens");
                    expectWholePage(e->VSPrinter1);
                    expectMarginLines(e, QMarginsF(1440, 1440, 1440, 1440));
                }
                {
                    SCOPED_TRACE("right 2 inches, bottom 1.5");
                    retype(e->txtMarginRight, "2");
                    retype(e->txtMarginBottom, "1.5");
                    settle();
                    EXPECT_EQ(e->marginRight(), 2880);
                    EXPECT_EQ(e->marginBottom(), 2160);
                    expectWholePage(e->VSPrinter1);
                    expectMarginLines(e, QMarginsF(1440, 1440, 2880, 2160), QMarginsF(1440, 1440, 1440, 1440));
                }
                {
                    SCOPED_TRACE("the window dragged larger");
                    const int before = e->VSPrinter1->zoom();
                    e->resize(e->width() + 300, e->height() + 300);
                    settle();
                    EXPECT_GT(e->VSPrinter1->zoom(), before);
                    expectWholePage(e->VSPrinter1);
                    expectMarginLines(e, QMarginsF(1440, 1440, 2880, 2160));
                }
                QTest::mouseClick(e->cmdCancel, Qt::LeftButton);
            });
            QTest::mouseClick(f->cmdEditMargins, Qt::LeftButton);
            EXPECT_TRUE(checked) << "no margins editor opened";
        }
        if (step < 7) {
            QTest::mouseClick(f->cmdNav[3], Qt::LeftButton);
            settle();
        }
    }
    f->cmdNav[1]->click();
    delete gMainWindow.data();
}

INSTANTIATE_TEST_SUITE_P(Databases, WizardProgram, ::testing::Values(0, 1));

}  // namespace
