/*
 * Pins how a field's stored display type text becomes a numeric code and a list of choices, and
 * what a default-constructed field record holds.
 */
#include <gtest/gtest.h>

#include "startup/fieldStructure.h"
#include "records/frmEntryModule.h"

TEST(DisplayTypes, StoredTextsGiveTheirCodes)
{
    // Case and leading blanks count: "Text" and " text" give 0. Code 3 needs only the start
    // "list", so "listing" gets it and "lis" doesn't.
    const std::pair<const char*, short> cases[] = {
        {"text", 1},          {"date", 2},          {"list:M/F", 3},  {"list", 3},     {"listing", 3},
        {"specialformat", 4}, {"phone", 5},         {"ssnumber", 6},  {"zipCode", 7},  {"email", 8},
        {"unspecified", 0},   {"", 0},              {"List:a/b", 0},  {"LIST:a/b", 0}, {"Text", 0},
        {"zipcode", 0},       {"lis", 0},           {" text", 0},
    };
    for (const auto& [text, code] : cases)
        EXPECT_EQ(iGetDisplayTypeCode(text), code) << text;
}

TEST(DisplayTypes, AListsChoicesFollowItsPrefix)
{
    EXPECT_EQ(listChoicesOf("list:Yes/No"), (QStringList{"Yes", "No"}));
    // Unlike the code lookup, which gives 0 for "LIST:a/b", splitting accepts the prefix in
    // capitals.
    EXPECT_EQ(listChoicesOf("LIST:Yes/No"), (QStringList{"Yes", "No"}));
    EXPECT_EQ(listChoicesOf("List:M/F/U"), (QStringList{"M", "F", "U"}));
    EXPECT_EQ(listChoicesOf("list:Only"), QStringList{"Only"});
}

TEST(FieldStructure, ANewRecordIsEmpty)
{
    // No braces here, so the zeros must come from the type's own initialisation.
    const scrivmain::fieldStructure f;
    EXPECT_EQ(f.Code, 0);
    EXPECT_EQ(f.maxLength, 0);
    EXPECT_EQ(f.indexed, 0);
    EXPECT_EQ(f.required, 0);
    EXPECT_EQ(f.ControlIndex, 0);
    EXPECT_EQ(f.Ordinal, 0.0);
    EXPECT_TRUE(f.fieldName.isEmpty() && f.fieldCaption.isEmpty() && f.dataType.isEmpty() && f.displayType.isEmpty() &&
                f.Value.isEmpty() && f.nameTranslation.isEmpty());
}
