// The print configuration record over a real installation, on SQLite and PostgreSQL.
#include <QSignalSpy>

#include "DocumentTestEnv.h"
#include "PreviewControl.h"

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {
// Runs CCfgSettingA, the object that carries one printconfig row, against a real installation,
// once per backend. SetUp builds a new DocEnv for every parameterized test, and make() hands out
// objects bound to the connection in gVars. The tests set values on such an object, then read the
// table with env->cell, so memory and database are checked separately. The two plain TESTs use no
// environment: one calls a static function, the other needs a connection that was never opened.
class PrintConfiguration : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        STEST_SKIP_WITHOUT_SERVER(GetParam());
        env = std::make_unique<dtest::DocEnv>(GetParam());
        DTEST_REQUIRE(*env);
    }
    std::unique_ptr<dtest::DocEnv> env;
    std::unique_ptr<CCfgSettingA> make()
    {
        auto c = std::make_unique<CCfgSettingA>();
        c->setDBConnection(gVars->Connection());
        return c;
    }
};

TEST(PrintConfigurationType, TheDescriptionNamesTheDocumentType)
{
    // "Exam Correspondence" holds two type words and must give 2, so Correspondence outranks Exam
    // although it comes later in the text. Case does not matter, and a description with no type
    // word, or an empty one, gives 0.
    const struct {
        const char* description;
        long type;
    } cases[] = {{"Exam - Standard", 1},          {"Correspondence - Standard", 2}, {"Prescription - Standard", 3},
                 {"Exam Correspondence", 2},       {"exam - lower case", 1},         {"Letterhead only", 0},
                 {"PRESCRIPTION pad", 3},          {"", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CCfgSettingA::docTypeOfDescription(c.description), c.type) << c.description;
}

TEST_P(PrintConfiguration, TheSeededStandardConfigurationsLoad)
{
    const struct {
        long id;
        const char* description;
        long type;
        long hdr;
    } cases[] = {{1, "Exam - Standard", 1, 1}, {2, "Correspondence - Standard", 2, 0}, {3, "Prescription - Standard", 3, 0}};
    for (const auto& c : cases) {
        auto cfg = make();
        // The spy is attached before setConfigID because the load signals during that call;
        // attached later, it would count 0.
        QSignalSpy set(cfg.get(), &CCfgSettingA::OnCfgSet);
        cfg->setConfigID(c.id);
        EXPECT_TRUE(cfg->CfgIsValid());
        EXPECT_EQ(set.count(), 1);
        EXPECT_EQ(cfg->Description(), c.description);
        EXPECT_EQ(cfg->DocType(), c.type);
        EXPECT_EQ(cfg->TemplateHdrCfg(), c.hdr);
        EXPECT_EQ(cfg->DocumentPaperType(), 1);  // Letter
        EXPECT_EQ(cfg->TopMargin(), 1440.0f);
        EXPECT_EQ(cfg->LeftMargin(), 1440.0f);
        EXPECT_TRUE(cfg->Letterhead1stPgOnly());
        EXPECT_TRUE(cfg->PrintLetterhead());
        EXPECT_TRUE(cfg->PageFooterPg2On());
        EXPECT_EQ(cfg->NumberOfCopies(), 1);
    }
}

TEST_P(PrintConfiguration, AMissingNumberKeepsWhatWasLoaded)
{
    auto cfg = make();
    cfg->setConfigID(2);
    // Created after the load of 2, so its count covers the request for 99 alone.
    QSignalSpy set(cfg.get(), &CCfgSettingA::OnCfgSet);
    cfg->setConfigID(99);
    EXPECT_EQ(set.count(), 0);
    EXPECT_TRUE(cfg->CfgIsValid());
    EXPECT_EQ(cfg->Description(), "Correspondence - Standard");
    // The number asked for is kept even though no row was found: the object now says 99 while its
    // contents are those of 2. CfgIsValid stays true as well, so the missing OnCfgSet is what
    // tells a caller that nothing was loaded.
    EXPECT_EQ(cfg->ConfigID(), 99);
}

TEST_P(PrintConfiguration, AddUpdateAndTheSingleColumnSetters)
{
    // With the seeded rows gone, the two additions below receive the numbers 1 and 2.
    ASSERT_TRUE(env->cn()->execute("delete from printconfig"));
    auto cfg = make();
    QList<long> added;
    QObject::connect(cfg.get(), &CCfgSettingA::OnAddNewCfg, [&](long& id) { added << id; });
    cfg->setTopMargin(720);
    cfg->setFooterText("It's ours");
    cfg->setPrintPageFooter(true);
    // The apostrophes here and in the footer would end an SQL literal early if the values were
    // pasted in unescaped.
    ASSERT_TRUE(cfg->AddNewCfg("Exam - O'Brien's"));
    ASSERT_TRUE(cfg->AddNewCfg("Exam - Second"));
    EXPECT_EQ(added, QList<long>({1, 2}));
    EXPECT_EQ(env->cell("select description from printconfig where printCfgID=1"), "Exam - O'Brien's");
    EXPECT_EQ(env->cell("select footertext from printconfig where printCfgID=1"), "It's ours");
    // A true flag is stored as -1, not 1; false is 0.
    EXPECT_EQ(env->cell("select Print_pgftr from printconfig where printCfgID=1").toInt(), -1);

    // UpdateCfg writes the layout columns, never the footer nor the demographics list.
    ASSERT_TRUE(env->cn()->execute("update printconfig set tmpltHdrCfg=4 where printCfgID=1"));
    // Makes row 1 the target of the calls below and reads in the 4 just written by SQL, so that
    // UpdateCfg does not work from an older value in memory.
    cfg->setConfigID(1);
    cfg->setFooterText("changed in memory");
    cfg->setFooterline(true);
    cfg->setDescription("Exam - Renamed; drop table printconfig");
    cfg->setLeftMargin(1000);
    ASSERT_TRUE(cfg->UpdateCfg());
    EXPECT_EQ(env->cell("select description from printconfig where printCfgID=1"),
              "Exam - Renamed; drop table printconfig");
    EXPECT_EQ(env->cell("select lfmargin from printconfig where printCfgID=1").toDouble(), 1000.0);
    EXPECT_EQ(env->cell("select footertext from printconfig where printCfgID=1"), "It's ours");
    EXPECT_EQ(env->cell("select footerline from printconfig where printCfgID=1").toInt(), 0);
    EXPECT_EQ(env->cell("select tmpltHdrCfg from printconfig where printCfgID=1"), "4");

    // Unlike setFooterText, which changes memory alone, the setters with a capital S write their
    // one column at once; no UpdateCfg follows here.
    EXPECT_TRUE(cfg->SetFooterText("Dr. O'Neil's office"));
    EXPECT_EQ(env->cell("select footertext from printconfig where printCfgID=1"), "Dr. O'Neil's office");
    EXPECT_TRUE(cfg->SetFooterLine(true));
    EXPECT_EQ(env->cell("select footerline from printconfig where printCfgID=1").toInt(), -1);
    EXPECT_TRUE(cfg->SetPaperType(5));
    EXPECT_EQ(cfg->DocumentPaperType(), 5);
    EXPECT_EQ(env->cell("select papertype from printconfig where printCfgID=1"), "5");
    EXPECT_TRUE(cfg->SetEnvelopeType(20));
    EXPECT_EQ(env->cell("select envtype from printconfig where printCfgID=1"), "20");

    // Only the four margin columns may be named.
    const struct {
        // The last name begins with a valid column, yet inserted into an update it would set
        // tpmargin to 0 and a second column to 500. The whole name has to match, not its
        // beginning.
        const char* column;
        bool ok;
    } margins[] = {{"tpmargin", true}, {"btmargin", true}, {"description", false}, {"tpmargin=0,printer", false}};
    for (const auto& m : margins) {
        // Emptied each round, so the check below sees this call's messages alone: a refusal shows
        // something, a success nothing.
        ui::clearTranscript();
        EXPECT_EQ(cfg->SetMargin(m.column, 500), m.ok) << m.column;
        EXPECT_EQ(ui::transcript().isEmpty(), m.ok) << m.column;
    }
    EXPECT_EQ(env->cell("select tpmargin from printconfig where printCfgID=1").toDouble(), 500.0);
    EXPECT_EQ(env->cell("select description from printconfig where printCfgID=1"),
              "Exam - Renamed; drop table printconfig");
    EXPECT_TRUE(cfg->DeleteCfg());
    EXPECT_EQ(env->cell("select count(*) from printconfig"), "1");
}

TEST_P(PrintConfiguration, TheConfigurationOfADocumentByItsKey)
{
    // The comma runs addPatient first and drops its result; k receives the key of the document
    // saved for that patient.
    const QString k = (env->addPatient("P1", "A", "B", "F"), env->saveNewDocument("P1", "x", 2));
    auto cfg = make();
    EXPECT_EQ(cfg->GetPrintCfgFromDocumentID(k).toString(), "2");
    EXPECT_FALSE(cfg->GetPrintCfgFromDocumentID("nothing").isValid());
}

TEST_P(PrintConfiguration, PageSetupThroughThePreviewControlAndThePaperOfAPass)
{
    preview::PreviewControl vs;
    gVars->setVSView(&vs);
    auto cfg = make();
    cfg->setConfigID(1);
    bool changed = false;

    // No printer: nothing can be set up.
    ui::setScriptedPrinters({});
    // Checked only where the control reports no printer, since the message cannot be expected
    // otherwise.
    if (vs.printerName().isEmpty()) {
        ui::clearTranscript();
        cfg->ShowPrintSetupDialog(1, changed);
        EXPECT_TRUE(stest::transcriptText().contains("No printer drivers loaded.  Cannot configure without a printer."));
        EXPECT_FALSE(changed);
    }

    ui::setScriptedPrinters({"Laser"});
    struct Case {
        const char* answer;
        bool changed;
        long paper;
        float left;
    };
    // The expected paper and margin are the state after each answer. OK without an edit counts as
    // unchanged, just like Cancel. The editing case stands last because its values stay in cfg.
    const Case cases[] = {{"<Cancel>", false, 1, 1440}, {"OK", false, 1, 1440}, {"paper=Legal;left=720", true, 5, 720}};
    for (const Case& c : cases) {
        // The control starts each round with the configuration's own values, so a plain OK finds
        // no difference.
        vs.setPaperSize(static_cast<int>(cfg->DocumentPaperType()));
        vs.setMarginLeft(cfg->LeftMargin());
        ui::setScriptedAnswers({c.answer});
        changed = false;
        cfg->ShowPrintSetupDialog(1, changed);
        EXPECT_EQ(changed, c.changed) << c.answer;
        EXPECT_EQ(cfg->DocumentPaperType(), c.paper) << c.answer;
        EXPECT_EQ(cfg->LeftMargin(), c.left) << c.answer;
    }
    // The dialog call itself stored the new values; the test never calls UpdateCfg.
    EXPECT_EQ(env->cell("select papertype from printconfig where printCfgID=1"), "5");
    EXPECT_EQ(env->cell("select lfmargin from printconfig where printCfgID=1").toDouble(), 720.0);

    // A pass takes the configuration's margins and paper; a paper code the
    // printer does not offer keeps the control's paper and says so.
    gCurrentCfg.reset();
    VSViewSetMarginsAndPaperSize(cfg.get());
    EXPECT_EQ(vs.paperSize(), 5);
    EXPECT_EQ(vs.marginLeft(), 720);
    // Changes memory only. The control keeps the 5 from the pass before, and the failure goes both
    // to the user and to the error log.
    cfg->setDocumentPaperType(999);
    ui::clearTranscript();
    VSViewSetMarginsAndPaperSize(cfg.get());
    EXPECT_EQ(vs.paperSize(), 5);
    EXPECT_TRUE(stest::transcriptText().contains(
        "Previous paper size is no longer available.  Please re-select from the current choices."));
    EXPECT_TRUE(env->errLogText().contains("VSViewModule.VSViewSetMarginsAndPaperSize: Unable to set paper size"));
    ui::setScriptedPrinters({});
    // vs lives on this test's stack, so the global pointer must be cleared before it is destroyed.
    gVars->setVSView(nullptr);
}

TEST(PrintConfigurationConnection, AClosedConnectionIsReportedByTheDatabaseNameOnly)
{
    auto closed = std::make_shared<platform::db::Connection>();
    CCfgSettingA cfg;
    QStringList texts;
    // Connected before setDBConnection, which can report the failure while it runs.
    QObject::connect(&cfg, &CCfgSettingA::SystemException, [&](const QString& t, const QString&) { texts << t; });
    cfg.setDBConnection(closed);
    EXPECT_FALSE(cfg.ConnectionIsOpen());
    // Counted after ConnectionIsOpen, so asking for the state must not add a second report.
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].startsWith("Error in CCfgSetting.DBConnection: unable to set connection "));
    EXPECT_FALSE(texts[0].contains("Password", Qt::CaseInsensitive));
}

// The parameter selects the backend. The name function labels anything but 0 PostgreSQL, so a
// third value would need its own label.
INSTANTIATE_TEST_SUITE_P(Backends, PrintConfiguration, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "SQLite" : "PostgreSQL"; });

}  // namespace
