/*
 * Checks how CTAPI turns telephone numbers into a canonical form and a dial string, with and
 * without stored dialing rules, and what its dialog reports. The fixture points the machine
 * settings at a temporary folder, so a test that does not call rules() runs without any. Each test
 * stores its rules before it builds the CTAPI object. Dialogs take their answers from a scripted
 * list, and the tests read the transcript to see what was shown.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "AppInfo.h"
#include "startup/CTAPI.h"
#include "settings.h"
#include "ui.h"

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {
struct Telephony : ::testing::Test {
    QTemporaryDir dir;
    void SetUp() override
    {
        // QApplication keeps references to argc and argv for its whole life, so they are static
        // and outlive SetUp.
        static int argc = 1;
        static char arg0[] = "t";
        static char* argv[] = {arg0, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
        qputenv("SCRIVANA_MACHINE_SETTINGS", (dir.path() + "/machine.ini").toUtf8());
        appinfo::setErrorLogFolder(dir.path());
        ui::setScriptedAnswers({});
        ui::clearTranscript();
    }
    void rules()
    {
        // A failed assertion here leaves this helper alone; the calling test goes on without the
        // rules.
        telephony::DialingRules r;
        r.modemName = "ttyS0";
        r.areaCode = "617";
        r.outsideLinePrefix = "9";
        ASSERT_TRUE(telephony::saveRules(r));
    }
};

TEST_F(Telephony, CanonicalFormsAndErrorTexts)
{
    EXPECT_EQ(CTAPI::canonicalNumber("1-212-555-1234"), "+1 (212) 555-1234");
    EXPECT_EQ(CTAPI::canonicalNumber(" 11212 555 1234 "), "+1 (212) 555-1234");
    EXPECT_EQ(CTAPI::canonicalNumber("555-1234"), "+1 555-1234");
    EXPECT_EQ(CTAPI::lineErrorText(static_cast<long>(0x80000004)), "Unknown Error");
    EXPECT_EQ(CTAPI::lineErrorText(static_cast<long>(0x80000099)), "Unknown Error");
    EXPECT_EQ(CTAPI::lineErrorText(static_cast<long>(0x80000048)), "Operation Failed");
    EXPECT_EQ(CTAPI::lineErrorText(static_cast<long>(0x80000001)), "Allocated");
}

TEST_F(Telephony, WithoutRulesTheNumberIsLeftAlone)
{
    CTAPI t;
    EXPECT_EQ(t.deviceId(), -1);
    QString n = "1-212-555-1234";
    EXPECT_EQ(t.TranslatePhoneNumber(n), "1-212-555-1234");
    EXPECT_EQ(n, "1-212-555-1234");
}

TEST_F(Telephony, WithRulesTheNumberIsTranslated)
{
    rules();
    CTAPI t;
    QString n = "1-212-555-1234";
    EXPECT_EQ(t.TranslatePhoneNumber(n), "9,12125551234");  // tone mark dropped
    // The argument is rewritten in canonical form, while the return value is the dial string:
    // prefix 9, a comma for the pause, then 1, 212 and 5551234.
    EXPECT_EQ(n, "+1 (212) 555-1234");
    QString local = "555 1234";
    EXPECT_EQ(t.TranslatePhoneNumber(local), "9,5551234");
}

TEST_F(Telephony, DialingPropertiesSampleAddress)
{
    rules();
    CTAPI t;
    ui::setScriptedAnswers({"Cancel"});
    t.DisplayDialingPropertiesDialog(nullptr, "");
    ASSERT_EQ(ui::transcript().size(), 1);
    EXPECT_EQ(ui::transcript()[0], "Dialog\tDialing Properties\t1\tOK|Cancel\tCancel");
}

// Rules that cannot be saved are reported, never dropped in silence.
TEST_F(Telephony, RulesThatCannotBeSavedAreReported)
{
    rules();
    // A prefix edited into the settings by hand that is no dial string.
    ASSERT_TRUE(platform::settings::machinePut("Telephony", "OutsideLinePrefix", "9;ATZ"));
    CTAPI t;
    ui::setScriptedAnswers({"OK"});
    t.DisplayDialingPropertiesDialog(nullptr, "");
    // The first entry is the dialog itself, the second the report of the failed save.
    ASSERT_EQ(ui::transcript().size(), 2);
    EXPECT_TRUE(ui::transcript()[1].contains("The dialing rules were not saved.")) << ui::transcript()[1].toStdString();
    EXPECT_TRUE(ui::transcript()[1].contains("may hold only digits")) << ui::transcript()[1].toStdString();
}

}  // namespace
