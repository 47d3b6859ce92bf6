/*
 * Checks how dialing rules turn a canonical number into the string a modem dials, and how the
 * rules are stored. The translation test fills a DialingRules in memory and reads the result
 * through the out parameter. The two storage tests first point SCRIVANA_MACHINE_SETTINGS into a
 * fresh temporary directory, so saveRules and loadRules start with nothing saved.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "telephony.h"

using namespace telephony;

TEST(DialingRules, TranslateFromTheLocation)
{
    DialingRules r;
    r.modemName = "ttyS0";
    r.areaCode = "617";
    r.outsideLinePrefix = "9";
    // The last row traced: T, then 9 and a comma for the outside line, 011 for another country,
    // then 44, 20 and 79460000.
    struct Case {
        const char* canonical;
        long options;
        const char* expected;
    } cases[] = {
        {"+1 (617) 555-1234", 0, "T9,5551234"},                         // same area: local
        {"+1 (212) 555-1234", 0, "T9,12125551234"},                     // long distance
        {"+1 555-1234", LINETRANSLATEOPTION_FORCELOCAL, "T9,5551234"},  // local by option
        {"+44 (20) 7946-0000", 0, "T9,01144207946" "0000"},              // another country
    };
    for (const auto& c : cases) {
        QString out;
        int country = 0;
        ASSERT_EQ(translateAddress(r, c.canonical, c.options, out, country), LINEERR_OK) << c.canonical;
        EXPECT_EQ(out, c.expected) << c.canonical;
    }
    QString out;
    int country = 0;
    EXPECT_EQ(translateAddress(r, "not a number", 0, out, country), LINEERR_INVALADDRESS);
    // The number is well formed, so the missing modem is the only thing left to cause this error.
    r.modemName.clear();
    EXPECT_EQ(translateAddress(r, "+1 555-1234", 0, out, country), LINEERR_NODEVICE);
}

TEST(DialingRules, SettingsRoundTripAndNoModemWithoutThem)
{
    QTemporaryDir dir;
    qputenv("SCRIVANA_MACHINE_SETTINGS", (dir.path() + "/machine.ini").toUtf8());
    DialingRules r;
    EXPECT_FALSE(loadRules(r));
    r.modemName = "ttyUSB0";
    r.areaCode = "212";
    r.toneDialing = false;
    ASSERT_TRUE(saveRules(r));
    DialingRules back;
    EXPECT_TRUE(loadRules(back));
    EXPECT_EQ(back.areaCode, "212");
    EXPECT_FALSE(back.toneDialing);
}

// Only dial characters reach the modem; rules with anything else are refused whole.
TEST(DialingRules, PrefixesHoldDialCharactersOnly)
{
    QTemporaryDir dir;
    qputenv("SCRIVANA_MACHINE_SETTINGS", (dir.path() + "/machine.ini").toUtf8());
    struct Case {
        const char* outside;
        const char* longDistance;
        const char* area;
        bool ok;
    };
    // The four accepted rows come first and the one with #31# is the last of them. The check after
    // the loop rests on this order: an accepted row added further down would become the stored
    // one.
    const Case cases[] = {
        {"9", "1", "212", true},     {"9,", "1", "", true},     {"*70,9", "1", "212", true},
        {"#31#", "", "212", true},   {"9;ATH", "1", "212", false}, {"9", "1+", "212", false},
        {"9", "1", "21 2", false},   {"W9", "1", "212", false},  {"9", "1", "2\n12", false},
    };
    for (const Case& c : cases) {
        DialingRules r;
        r.modemName = "ttyUSB0";
        r.outsideLinePrefix = c.outside;
        r.longDistancePrefix = c.longDistance;
        r.areaCode = c.area;
        QString why;
        EXPECT_EQ(saveRules(r, &why), c.ok) << c.outside << " " << c.longDistance << " " << c.area;
        if (!c.ok)
            EXPECT_TRUE(why.contains("only digits")) << why.toStdString();
    }
    DialingRules back;
    ASSERT_TRUE(loadRules(back));
    EXPECT_EQ(back.outsideLinePrefix, "#31#");  // the last accepted rules, untouched by the refused ones
}
