// The specialty of a template library's name, as the user manager, the
// command creator, the customizer, the start-up and the upgrade take it.
#include <gtest/gtest.h>

#include "LibrarySpecialty.h"

TEST(LibrarySpecialty, TheNameLessItsTemplatesEnding)
{
    const std::pair<const char*, const char*> cases[] = {
        {"CardiologyTemplates", "Cardiology"},
        {"OrthopedistTemplates", "Orthopedist"},
        {"Ob/GynTemplates", "Ob/Gyn"},          // one specialty, "/" and all
        {"Family PracticeTemplates", "Family Practice"},
        {"Neurologytemplates", "Neurology"},    // the ending in any letter case
        {"XTemplates", "X"},
        {"Templates", ""},                      // nothing before the ending
        {"Cardiology", ""},                     // no ending: no specialty (not "C")
        {"FamilyPracticeClasses", ""},          // a library of another table
        {"Templ", ""},                          // shorter than the ending
        {"TemplatesCardiology", ""},
        {"", ""},
    };
    for (const auto& [name, specialty] : cases)
        EXPECT_EQ(specialtyFromLibraryName(QString::fromUtf8(name)), QString::fromUtf8(specialty)) << name;
}
