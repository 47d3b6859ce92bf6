/*
 * Checks how a user's preferences are loaded from UserDB, changed in memory and written back, once
 * for each backend in RECORDSDB_PARAMS. A load starts from defaults and replaces those for which a
 * readable row exists; setters note the keys they change, and SaveUser writes the noted keys and
 * empties the list. The tests plant and read rows with the shared key/value procedures, so that
 * cUser is not checked against itself. The dial-up password takes another path, through a secret
 * store which the fixture replaces with a hash in memory.
 */
#include <gtest/gtest.h>

#include <QHash>
#include <functional>

#include "RecordsDbEnv.h"
#include "mainModule.h"  // the shared key/value procedures
#include "startup/cUser.h"

using dbtest::Kind;

namespace {
// The letterhead expected for a document type that has no row. The comparison is exact, so the CR
// LF line ends matter.
const QString kSample = "Header Line 1\r\nHeader Line 2\r\nHeader Line 3\r\nHeader Line 4\r\nHeader Line 5";

// Every preference as text, to compare whole objects.
QStringList snapshot(const cUser& u)
{
    // The order here must match the list in AUserWithoutRowsHasTheDefaults position by position; a
    // preference added in one place has to be added at the same place in the other. The password
    // is left out and checked on its own.
    QStringList s;
    s << u.DragonUsername() << u.Specialty() << u.Signature() << u.TimerInterval() << u.EditorFontName()
      << u.EditorFontSize() << QString::number(u.SaveCopyType()) << u.AlwaysPromptForSaveOptions()
      << QString::number(u.DontAskHdrCfg()) << u.VSViewZoomFactor() << u.PatientGreeting();
    for (short t = 0; t <= 3; ++t)
        s << u.Header(t);
    s << u.Batch_UseCurrentPatient() << u.Batch_UseDateRange() << u.Batch_DateRangeIndex() << u.Batch_UseNotPrinted()
      << u.Batch_UseFinalized() << u.Batch_UseManual() << u.Batch_InternetConnectionType()
      << QString::number(u.Batch_InternetConnectAutomatically()) << u.Batch_InternetConnectionName()
      << u.Batch_InternetConnectionLogonName() << u.Batch_TransmissionPrefs_Deliver()
      << u.Batch_TransmissionPrefs_Print() << QString::number(u.Batch_EmailAttachmentPrefs()) << u.Batch_EmailFromName()
      << u.Batch_EmailFromAddress() << u.Batch_EmailMailServer() << u.Batch_SenderFaxNumber()
      << u.Batch_SenderFaxCompany() << u.Batch_SenderFaxDepartment() << u.Batch_SenderVoiceNumber()
      << QString::number(u.TextboxHeight()) << QString::number(u.TreeviewWidth()) << QString::number(u.MainPanelWidth());
    return s;
}
}  // namespace

// TearDown also runs after a skipped or failed SetUp, when env may still be empty; resetting an
// empty pointer does no harm.
class CurrentUser : public ::testing::TestWithParam<Kind> {
protected:
    std::unique_ptr<recordsdb::Env> env;
    QHash<QString, QString> keyring;  // the test's desktop keyring
    // Set to false, it makes store and lookup fail as a desktop without a keyring would; clear
    // still removes entries.
    bool keyringAnswers = true;

    void SetUp() override
    {
        SCRIV_SKIP_WITHOUT_SERVER(GetParam());
        env = std::make_unique<recordsdb::Env>(GetParam());
        ASSERT_NO_FATAL_FAILURE(env->tables({"ProgUtils", "UserDB"}));
        cUser::SecretStore s;
        s.store = [this](const QString& i, const QString& u, const QString& p) {
            if (!keyringAnswers)
                return false;
            keyring[i + "|" + u] = p;
            return true;
        };
        s.lookup = [this](const QString& i, const QString& u, QString& p) {
            // A missing entry is reported as a failure and p is left as it was, so the caller can
            // tell it from an empty password.
            if (!keyringAnswers || !keyring.contains(i + "|" + u))
                return false;
            p = keyring.value(i + "|" + u);
            return true;
        };
        s.clear = [this](const QString& i, const QString& u) { keyring.remove(i + "|" + u); };
        cUser::setSecretStore(s);
    }
    void TearDown() override
    {
        // The store is shared by all cUser objects and its lambdas hold this fixture's address, so
        // it has to be replaced before the fixture goes away.
        cUser::setSecretStore({});
        env.reset();
    }
    // The key carries the prefix of the user "drx"; the tests must load that name to find the
    // planted rows.
    void store(const QString& key, const QString& value) { ASSERT_TRUE(gSetValue("UserDB", "drx_" + key, value)); }
    QString stored(const QString& key) { return gGetValue("UserDB", "drx_" + key, "<none>"); }
    int rows() { return env->cell("SELECT COUNT(*) FROM UserDB").toInt(); }
};

TEST_P(CurrentUser, AUserWithoutRowsHasTheDefaults)
{
    cUser u;
    u.LoadUser("drx");
    EXPECT_EQ(u.Name(), "drx");
    const QStringList expected = {"", "", "", "2000", "Courier", "10", "0", "False", "0", "168", "", kSample, kSample,
                                  kSample, kSample, "False", "False", "0", "False", "False", "False", "", "1", "", "",
                                  "True", "True", "1", "My Name", "My Email Address", "mail.example.com", "123-4567",
                                  "Your Company", "Your Department", "Your Voice Number", "3900", "2520", "10000"};
    EXPECT_EQ(snapshot(u), expected);
    EXPECT_EQ(u.Batch_InternetConnectionLogonPassword(), "");
    EXPECT_TRUE(u.changeList().isEmpty());
    u.SaveUser();
    EXPECT_EQ(rows(), 0);  // nothing changed, nothing written
}

TEST_P(CurrentUser, StoredValuesAreReadByTheirKind)
{
    struct Case {
        const char* key;
        const char* value;
        std::function<QString(const cUser&)> get;
        const char* expected;
    };
    // Each kind of value has its own reading. Numbers are taken from the start of the text, so
    // "1500 ms" gives 1500 and "  9000x" gives 9000, and halves go to the even neighbour: 12.5
    // gives 12, 4100.5 gives 4100. DONT_ASK_SAVE_OPTIONS is stored inverted, so "0" reads as True.
    // "true" counts for BatchPrefNotPrinted, but neither "true" for DontAskHdrCfg nor "TRUE" for
    // InternetConnectionAutomatic does.
    const Case cases[] = {
        {"DragonProfile", "drx voice", [](const cUser& u) { return u.DragonUsername(); }, "drx voice"},
        {"TIMER_INTERVAL", "1500 ms", [](const cUser& u) { return u.TimerInterval(); }, "1500"},
        {"EditorFontSize", "12.5", [](const cUser& u) { return u.EditorFontSize(); }, "12"},
        {"SAVE_OPTIONS", "abc", [](const cUser& u) { return QString::number(u.SaveCopyType()); }, "0"},
        {"DONT_ASK_SAVE_OPTIONS", "0", [](const cUser& u) { return u.AlwaysPromptForSaveOptions(); }, "True"},
        {"DontAskHdrCfg", "true", [](const cUser& u) { return QString::number(u.DontAskHdrCfg()); }, "0"},
        {"VSViewZoomFactor", "100", [](const cUser& u) { return u.VSViewZoomFactor(); }, "100"},
        {"BatchPrefNotPrinted", "true", [](const cUser& u) { return u.Batch_UseNotPrinted(); }, "True"},
        {"BatchPrefSelectManually", "-1", [](const cUser& u) { return u.Batch_UseManual(); }, "True"},
        {"TransmissionPrefs-Print", "0", [](const cUser& u) { return u.Batch_TransmissionPrefs_Print(); }, "False"},
        {"InternetConnectionAutomatic", "TRUE",
         [](const cUser& u) { return QString::number(u.Batch_InternetConnectAutomatically()); }, "0"},
        {"EmailAttachmentPrefs", "2", [](const cUser& u) { return QString::number(u.Batch_EmailAttachmentPrefs()); }, "2"},
        {"TEXT_VIEW", "4100.5", [](const cUser& u) { return QString::number(u.TextboxHeight()); }, "4100"},
        {"Main_Panel_Width", "  9000x", [](const cUser& u) { return QString::number(u.MainPanelWidth()); }, "9000"},
        {"Header", "Dr. A", [](const cUser& u) { return u.Header(0); }, "Dr. A"},
        {"CorrespondenceHeader", "Dr. B\r\nStreet", [](const cUser& u) { return u.Header(2); }, "Dr. B\r\nStreet"},
        {"Signature", "", [](const cUser& u) { return u.Signature(); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Without this the rows of earlier cases would still be there and a later case could pass
        // because of them.
        ASSERT_TRUE(env->cn->execute("DELETE FROM UserDB"));
        store(c.key, c.value);
        cUser u;
        u.LoadUser("drx");
        EXPECT_EQ(c.get(u), c.expected);
    }
    // The lenient readings above, even "abc" as 0 for SAVE_OPTIONS, are not logged as errors.
    EXPECT_TRUE(env->errLog().isEmpty()) << env->errLog().toStdString();
}

TEST_P(CurrentUser, AnUnreadableValueKeepsItsDefaultAndTheRestIsRead)
{
    store("VSViewZoomFactor", "big");
    // This one is a number, yet it is refused like the texts around it and the default 2000 stays.
    store("TIMER_INTERVAL", "99999");
    store("BatchPrefNotPrinted", "maybe");
    store("DONT_ASK_SAVE_OPTIONS", "");
    store("Signature", "Dr. X");
    store("ExamHeader", "Exam head");
    cUser u;
    u.LoadUser("drx");
    EXPECT_EQ(u.VSViewZoomFactor(), "168");
    EXPECT_EQ(u.TimerInterval(), "2000");
    EXPECT_EQ(u.Batch_UseNotPrinted(), "False");
    EXPECT_EQ(u.AlwaysPromptForSaveOptions(), "False");
    EXPECT_EQ(u.Signature(), "Dr. X");
    EXPECT_EQ(u.Header(1), "Exam head");
    const QString log = env->errLog();
    for (const char* key : {"VSViewZoomFactor", "TIMER_INTERVAL", "BatchPrefNotPrinted", "DONT_ASK_SAVE_OPTIONS"})
        EXPECT_TRUE(log.contains(QString("the stored value of ") + key)) << key;
    // One entry for each of the four refused rows; the readable Signature and ExamHeader add none.
    EXPECT_EQ(log.count("Error in cUser.LoadUser"), 4);
}

TEST_P(CurrentUser, OnlyChangedPreferencesAreWritten)
{
    store("EditorFontSize", "12");
    cUser u;
    u.LoadUser("drx");
    // A setter compares the converted value with the current one: "12.0" becomes 12, which is what
    // was loaded, so no change is noted. The calls below repeat defaults or loaded values in the
    // same way.
    u.setEditorFontSize("12");
    u.setEditorFontSize("12.0");
    u.setSpecialty("");
    u.setBatch_TransmissionPrefs_Deliver("true");  // already True
    u.setBatch_InternetConnectAutomatically(true);
    u.setTextboxHeight(3900);
    EXPECT_TRUE(u.changeList().isEmpty());

    u.setVSViewZoomFactor("100");
    u.setAlwaysPromptForSaveOptions("True");
    u.setBatch_SenderVoiceNumber("Your Voice Number");  // the same text still counts
    u.setHeader(2, "Dr. C");
    u.setBatch_UseManual("1");
    u.setDontAskHdrCfg(true);
    u.setSaveCopyType(4);
    // Keys stand in the order in which they were set. SenderVoiceNumber is listed although its
    // text equals the default, unlike the Specialty set to its own empty default above.
    EXPECT_EQ(u.changeList(),
              (QStringList{"VSViewZoomFactor", "DONT_ASK_SAVE_OPTIONS", "SenderVoiceNumber", "CorrespondenceHeader",
                           "BatchPrefSelectManually", "DontAskHdrCfg", "SAVE_OPTIONS"}));
    u.SaveUser();
    EXPECT_TRUE(u.changeList().isEmpty());
    EXPECT_EQ(stored("VSViewZoomFactor"), "100");
    // Stored inverted: prompting is True, so the "don't ask" row holds 0.
    EXPECT_EQ(stored("DONT_ASK_SAVE_OPTIONS"), "0");
    EXPECT_EQ(stored("SenderVoiceNumber"), "Your Voice Number");
    // Only the letterhead that was changed: the other types keep no row.
    EXPECT_EQ(stored("Header"), "<none>");
    EXPECT_EQ(stored("ExamHeader"), "<none>");
    EXPECT_EQ(stored("CorrespondenceHeader"), "Dr. C");
    EXPECT_EQ(stored("PrescriptionHeader"), "<none>");
    EXPECT_EQ(stored("BatchPrefSelectManually"), "True");
    EXPECT_EQ(stored("DontAskHdrCfg"), "True");
    EXPECT_EQ(stored("SAVE_OPTIONS"), "4");
    EXPECT_EQ(stored("EditorFontSize"), "12");
    // Seven rows from the change list and the EditorFontSize row planted at the start.
    EXPECT_EQ(rows(), 8);

    // Half values go to the even neighbour; a text that is no number is refused.
    u.setEditorFontSize("10.5");
    EXPECT_EQ(u.EditorFontSize(), "10");
    u.setEditorFontSize("large");
    EXPECT_EQ(u.EditorFontSize(), "10");
    u.setAlwaysPromptForSaveOptions("perhaps");
    EXPECT_EQ(u.AlwaysPromptForSaveOptions(), "True");
    // 10.5 became 10, which differs from the loaded 12 and is therefore listed; the refused
    // "large" and "perhaps" left both the values and the list alone.
    EXPECT_EQ(u.changeList(), QStringList{"EditorFontSize"});
}

// A letterhead changed for one document type is saved under that type's key
// alone: the other types keep no row (their sample is never stored for them),
// and a row written meanwhile elsewhere (the wizard's Exam letterhead) is left
// as it is.
TEST_P(CurrentUser, SavingOneTypesLetterheadWritesNoOtherType)
{
    // The position in this list is the document type number, 0 to 3.
    const QStringList keys = {"Header", "ExamHeader", "CorrespondenceHeader", "PrescriptionHeader"};
    for (short t = 0; t <= 3; ++t) {
        SCOPED_TRACE(t);
        ASSERT_TRUE(env->cn->execute("DELETE FROM UserDB"));
        cUser u;
        u.LoadUser("drx");
        u.setHeader(t, "Lindenhof\r\nMain Street");
        // The second text replaces the first before the save, so one row with the later text is
        // expected.
        u.setHeader(t, "Lindenhof Family Practice\r\nMain Street");
        ASSERT_TRUE(u.SaveUser());
        for (short other = 0; other <= 3; ++other)
            EXPECT_EQ(stored(keys[other]), other == t ? "Lindenhof Family Practice\r\nMain Street" : "<none>")
                << keys[other].toStdString();
        EXPECT_EQ(rows(), 1);
        cUser again;
        again.LoadUser("drx");
        for (short other = 0; other <= 3; ++other)
            EXPECT_EQ(again.Header(other), other == t ? "Lindenhof Family Practice\r\nMain Street" : kSample);
    }

    ASSERT_TRUE(env->cn->execute("DELETE FROM UserDB"));
    store("ExamHeader", "Exam head");
    cUser u;
    u.LoadUser("drx");
    // The row changes after u has loaded it, so u still holds the old "Exam head". A save that
    // wrote every letterhead would put that old text back over the wizard's.
    store("ExamHeader", "Exam head from the wizard");
    u.setHeader(2, "Letters head");
    ASSERT_TRUE(u.SaveUser());
    EXPECT_EQ(stored("ExamHeader"), "Exam head from the wizard");
    EXPECT_EQ(stored("CorrespondenceHeader"), "Letters head");
    EXPECT_EQ(rows(), 2);
}

TEST_P(CurrentUser, LetterheadsOutsideTheDocumentTypesAreRefused)
{
    cUser u;
    u.LoadUser("drx");
    // The valid types are 0 to 3, and the 3 in the logged message is the last of them. Reading
    // type 4 gives an empty text, and setting type 5 changes nothing; each leaves one log entry.
    EXPECT_EQ(u.Header(4), "");
    u.setHeader(5, "Nope");
    EXPECT_TRUE(u.changeList().isEmpty());
    const QString log = env->errLog();
    EXPECT_TRUE(log.contains("cUser.Header GET Property: Program attempted to retrieve header for doctype(4) but "
                             "gDocTypeCount=3"));
    EXPECT_TRUE(log.contains("cUser.Header LET Property: Program attempted to set header=Nope for doctype(5) but "
                             "gDocTypeCount=3"));
    EXPECT_EQ(log.count("cUser.Header"), 2);
}

TEST_P(CurrentUser, EveryPreferenceSurvivesASaveAndALoad)
{
    cUser u;
    u.LoadUser("drx");
    // Every value set here differs from its default. One that equalled it could come back right
    // from a load even if it had not been saved.
    u.setDragonUsername("profile");
    u.setSpecialty("FamilyPractice");
    u.setSignature("Dr. Sig");
    u.setTimerInterval("1200");
    u.setEditorFontName("Arial");
    u.setEditorFontSize("14");
    u.setSaveCopyType(2);
    u.setAlwaysPromptForSaveOptions("True");
    u.setDontAskHdrCfg(true);
    u.setVSViewZoomFactor("90");
    u.setPatientGreeting("Dear (firstName),");
    for (short t = 0; t <= 3; ++t)
        u.setHeader(t, "Head " + QString::number(t));
    u.setBatch_UseCurrentPatient("True");
    u.setBatch_UseDateRange("True");
    u.setBatch_DateRangeIndex("3");
    u.setBatch_UseNotPrinted("True");
    u.setBatch_UseFinalized("True");
    u.setBatch_UseManual("True");
    u.setBatch_InternetConnectionType("Dial-up");
    u.setBatch_InternetConnectAutomatically(false);
    u.setBatch_InternetConnectionName("Office line");
    u.setBatch_InternetConnectionLogonName("dialer");
    u.setBatch_TransmissionPrefs_Deliver("False");
    u.setBatch_TransmissionPrefs_Print("False");
    u.setBatch_EmailAttachmentPrefs(2);
    u.setBatch_EmailFromName("Practice");
    u.setBatch_EmailFromAddress("office@example.org");
    u.setBatch_EmailMailServer("smtp.example.org");
    u.setBatch_SenderFaxNumber("555-0100");
    u.setBatch_SenderFaxCompany("Clinic");
    u.setBatch_SenderFaxDepartment("Front");
    u.setBatch_SenderVoiceNumber("555-0101");
    u.setTextboxHeight(4000);
    u.setTreeviewWidth(3000);
    u.setMainPanelWidth(12000);
    u.SaveUser();
    cUser v;
    v.LoadUser("drx");
    EXPECT_EQ(snapshot(v), snapshot(u));
    // Guards against setters that do nothing: two snapshots full of defaults would also be equal.
    EXPECT_NE(snapshot(v), snapshot(cUser()));
}

TEST_P(CurrentUser, TheDialUpPasswordIsKeptInTheKeyringNeverInUserDB)
{
    cUser u;
    u.LoadUser("drx");
    u.setBatch_InternetConnectionLogonPassword("s3cret!");
    u.SaveUser();
    EXPECT_EQ(stored("InternetConnectionLogonPassWord"), "<none>");
    // Looks through the values of all rows, in case the password was written under some other key.
    EXPECT_EQ(env->cell("SELECT COUNT(*) FROM UserDB WHERE [Value] LIKE '%s3cret%'"), "0");
    EXPECT_EQ(keyring.size(), 1);
    cUser v;
    v.LoadUser("drx");
    EXPECT_EQ(v.Batch_InternetConnectionLogonPassword(), "s3cret!");
    // Emptying it removes it from the keyring.
    v.setBatch_InternetConnectionLogonPassword("");
    v.SaveUser();
    EXPECT_TRUE(keyring.isEmpty());

    // Without a keyring it lives for the session only.
    keyringAnswers = false;
    cUser w;
    w.LoadUser("drx");
    w.setBatch_InternetConnectionLogonPassword("other");
    w.SaveUser();
    // The save could not hand the password to the keyring, but the object keeps it in memory.
    // Neither a row in UserDB nor a line in the logs may show it.
    EXPECT_EQ(w.Batch_InternetConnectionLogonPassword(), "other");
    EXPECT_EQ(rows(), 0);
    EXPECT_FALSE(env->errLog().contains("other"));
    EXPECT_FALSE(env->dailyLog().contains("other"));
}

TEST_P(CurrentUser, APasswordLeftInUserDBMovesToTheKeyring)
{
    store("InternetConnectionLogonPassWord", "legacy-pw");
    cUser u;
    u.LoadUser("drx");
    // Moved at once, not at a save that may never come.
    EXPECT_EQ(stored("InternetConnectionLogonPassWord"), "");
    EXPECT_EQ(keyring.values(), QStringList{"legacy-pw"});
    EXPECT_EQ(u.Batch_InternetConnectionLogonPassword(), "legacy-pw");
    u.SaveUser();
    // The later save must not write the password back into the row.
    EXPECT_EQ(stored("InternetConnectionLogonPassWord"), "");
    EXPECT_EQ(keyring.values(), QStringList{"legacy-pw"});

    // Without a keyring the password stays where it is until one answers: nothing is lost.
    keyring.clear();
    keyringAnswers = false;
    store("InternetConnectionLogonPassWord", "legacy-2");
    cUser w;
    w.LoadUser("drx");
    EXPECT_EQ(w.Batch_InternetConnectionLogonPassword(), "legacy-2");
    // The row may be emptied after the keyring has taken the password, not before; here the
    // keyring refused it, so the row still holds the one stored copy.
    EXPECT_EQ(stored("InternetConnectionLogonPassWord"), "legacy-2");
}

INSTANTIATE_TEST_SUITE_P(Backends, CurrentUser, RECORDSDB_PARAMS);
