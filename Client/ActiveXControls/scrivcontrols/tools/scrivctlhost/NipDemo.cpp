/*
 * Fills a practice database with a fixed set of NIP groups and fields, working through cNIP. A
 * static table holds the set; one pass over it makes the groups and a second makes the fields,
 * each step on a freshly loaded cNIP. The command-line entry opens the database, applies the
 * account's rights and checks for Admins before it hands its connection to that work. A failed
 * step stops the run, and its reason travels back in the error text to stderr.
 */
#include "NipDemo.h"

#include <QDir>
#include <QTextStream>
#include <cstdio>

#include "Connection.h"
#include "RecordSupport.h"
#include "cNIP.h"

namespace nipdemo {

namespace {
// The table below fills these members by position, so their order here and there must agree. An
// empty defaultChoice means no choice is preset.
struct Field {
    const char* name;
    const char* caption;
    short maxLength;
    const char* displayType;
    short rule;
    QStringList choices;
    const char* defaultChoice;
};
struct Group {
    const char* name;
    QList<Field> fields;
};

// Order counts: fields are made as listed, so "Pulse" must stand before "Pulse_Comments", which
// looks for it.
const QList<Group>& demoGroups()
{
    static const QList<Group> groups = {
        {"Vital Signs",
         {{"BloodPressure", "Blood pressure", 20, "TEXT", 0, {}, ""},
          {"Pulse", "Pulse", 10, "TEXT", 0, {}, ""},
          {"Pulse_Comments", "Pulse comments", 200, "TEXT", 0, {}, ""},
          {"Temperature", "Temperature", 10, "TEXT", 0, {}, ""},
          {"Position", "Position", 20, "COMBOBOX", 0, {"Sitting", "Standing", "Lying"}, "Sitting"},
          {"Rhythm", "Rhythm", 20, "LIST", 0, {"Regular", "Irregular"}, ""}}},
        {"History",
         {{"Conditions", "Conditions", 255, "LIST-MULTIPLE", 0,
           {"None", "Asthma", "Diabetes", "Hypertension"}, "None"},
          {"Smoking", "Smoking", 50, "TEXT", 1, {}, ""}}},
        {"Problem List",
         {{"Problems", "Problems", 255, "LIST-EDITCONTENT", 1, {"Back pain", "Headache", "Hypertension"}, ""},
          {"Problems_Comments", "Problem comments", 255, "TEXT", 1, {}, ""}}},
    };
    return groups;
}
}  // namespace

bool makeDemoStructure(platform::db::Connection* cn, QString& error)
{
    {
        // A single group of any name is enough to stop here, so a second run does not double the
        // set.
        cNIP existing;
        existing.LoadStructure(cn);
        if (existing.GroupCount() > 0)
            return true;
    }
    for (const Group& g : demoGroups()) {
        cNIP n;
        n.LoadStructure(cn);
        if (!n.CreateGroup(g.name)) {
            error = QString("The NIP group \"%1\" could not be made (see ERR.txt).").arg(g.name);
            return false;
        }
    }
    // One field at a time, each saved and read back as the panel does, so a
    // comments field finds its base field and takes its place.
    for (const Group& g : demoGroups()) {
        for (const Field& f : g.fields) {
            cNIP n;
            n.LoadStructure(cn);
            // Group numbers start at 1. A name not found leaves gi one past the end, such as 4
            // with three groups, and the test below reports it.
            int gi = 1;
            while (gi <= n.GroupCount() && n.GroupName(gi) != g.name)
                ++gi;
            QVariantList choices;
            for (const QString& c : f.choices)
                choices << c;
            int index = 0;
            // Evaluation stops at the first failure: CreateField never gets a group number past
            // the end, and SaveStructure runs only after a field was made.
            if (gi > n.GroupCount() ||
                !n.CreateField(gi, index, f.name, f.caption, f.maxLength, f.displayType, f.rule, choices,
                               f.defaultChoice) ||
                !n.SaveStructure()) {
                error = QString("The NIP field \"%1\" could not be made (see ERR.txt).").arg(f.name);
                return false;
            }
        }
    }
    return true;
}

int runFromCommandLine(const QString& sharedFolder, const QString& user)
{
    QTextStream in(stdin);
    // At the end of input this is a null string, which is then tried as the password.
    const QString password = in.readLine();
    const QDir shared(sharedFolder);
    platform::db::Connection cn;
    if (!cn.open(shared.filePath("Database/scrivmain.mdb"), shared.filePath("KZV1.MDW"), user, password)) {
        std::fprintf(stderr, "Cannot open the practice database: %s\n", qPrintable(cn.lastError()));
        return 2;
    }
    records::applyAccountRights(&cn, user);
    // The NIP structure is the practice's: only its administrators change it.
    if (!cn.isMemberOf(cn.userName(), "Admins")) {
        std::fprintf(stderr, "Only members of the Admins group can customize the NIP: %s is none; nothing was "
                             "made.\n",
                     qPrintable(user));
        return 1;
    }
    QString error;
    if (!makeDemoStructure(&cn, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    return 0;
}

}  // namespace nipdemo
