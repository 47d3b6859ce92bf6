/*
 * Runs cPatient against scratch databases and checks what it stored by plain SQL beside it. A
 * record takes its fields from the DBFields definitions, its values from GetPatient or WriteField,
 * and goes to the patient table through PutPatient; several records made before one of them stores
 * play the part of several workstations. The appinfo providers decide which connection and table a
 * record uses, and they outlast a single record, so whoever sets them clears them again. Most
 * tests belong to one fixture that runs on SQLite and PostgreSQL, while the ODBC, numbering and
 * definition checks stand alone.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "AppInfo.h"
#include "Attachment.h"
#include "DbTestEnv.h"
#include "Encounter.h"
#include "PatientsTestSupport.h"
#include "RecordsTestSupport.h"
#include "SharedTestSupport.h"
#include "SQLData.h"
#include "cPatient.h"
#include "ui.h"

using dbtest::Kind;

// A practice database with the patient fields of a new practice, the patient
// table, documents, encounters and attachments; the record takes it as both
// the main and the patient connection.
class PatientRecord : public ::testing::TestWithParam<Kind> {
protected:
    // Declared before db, so it is built first and is still there when the scratch database is
    // destroyed.
    sharedtest::Env env;
    std::unique_ptr<dbtest::ScratchDb> db;
    // Shared by the records that make() returns within one test, so an expectation on its size or
    // on lines[0] covers them together.
    QStringList lines;  // the error sink's lines

    void SetUp() override
    {
        SCRIV_SKIP_WITHOUT_SERVER(GetParam());
        db = std::make_unique<dbtest::ScratchDb>(GetParam());
        // The helpers use fatal assertions, which leave only the helper itself; this wrapper makes
        // a failure there end SetUp as well.
        ASSERT_NO_FATAL_FAILURE(patientstest::seedPatientFields(cn()));
        ASSERT_NO_FATAL_FAILURE(patientstest::createTables(cn(), {"Patients", "Documents"}));
        ASSERT_NO_FATAL_FAILURE(recordstest::createTables(cn(), {"Encounter", "Attachment"}));
        platform::db::Connection* main = cn();
        // The provider holds a bare pointer into db. TearDown clears it before the fixture's
        // members are destroyed, so it does not outlive the connection.
        appinfo::setMainConnectionProvider([main] { return main; });
        appinfo::setPatientConnectionProvider({});
        appinfo::setPatientTableProvider({});
    }
    // Runs after a skip or a failure in SetUp too, when db may still be null, so it touches
    // nothing but the providers. It also cleans up for a test that set its own provider and left
    // early on a failed ASSERT.
    void TearDown() override
    {
        appinfo::setMainConnectionProvider({});
        appinfo::setPatientConnectionProvider({});
        appinfo::setPatientTableProvider({});
    }
    platform::db::Connection* cn() { return db->cn.get(); }
    std::unique_ptr<cPatient> make()
    {
        auto p = std::make_unique<cPatient>();
        // The sink captures the fixture, so a record from here must not outlive the test that made
        // it.
        p->setErrorSink([this](const QString& l) { lines << l; });
        return p;
    }
    // With no mark given, Deleted is stored as NULL, which the tests tell apart from "", "0" and
    // "False". The ASSERT inside requires a void return and does not stop the calling test.
    void addPatient(const QString& id, const QString& account, const QString& last, const QString& first,
                    const QVariant& deleted = QVariant())
    {
        ASSERT_TRUE(cn()->execute("INSERT INTO Patients([PatientID],[AccountNumber],[lastName],[firstName],[Deleted]) "
                                  "VALUES(?,?,?,?,?)",
                                  {id, account, last, first, deleted}))
            << cn()->lastError().toStdString();
    }
    // An unmarked document holds empty text in its deleted column, where an unmarked patient holds
    // NULL; the expectations on the two tables differ accordingly.
    void addDocument(const QString& key, const QString& patient, const QString& deleted = QStringLiteral(""))
    {
        ASSERT_TRUE(cn()->execute("INSERT INTO Documents([ReferenceID],[PatientID],[DocText],[deleted]) VALUES(?,?,?,?)",
                                  {key, patient, "text", deleted}))
            << cn()->lastError().toStdString();
    }
    // Gives NULL a text of its own, so that a column emptied by a store ("") can be told from one
    // not written ("<null>"). A query that finds no row gives "<null>" as well.
    QString cell(const QString& sql, const QVariantList& params = {})
    {
        const QVariant v = cn()->scalar(sql, params);
        return v.isNull() ? QString("<null>") : v.toString();
    }
};

TEST_P(PatientRecord, FieldsComeFromTheDefinitionsInTheirOrder)
{
    // A definition with a negative code is no field of the record.
    ASSERT_TRUE(cn()->execute("INSERT INTO DBFields([ID],[Code],[fieldName],[fieldCaption],[DBFieldGroupID],[dataType],"
                              "[maxLength],[displayType],[required],[ordinal]) VALUES(99,-1,'hidden','Hidden',1,"
                              "'dbText',5,'text',0,0.5)"));
    auto p = make();
    // Nineteen fields, 0 to 18. Had the definition with code -1 been taken, the last index would
    // be 19.
    EXPECT_EQ(p->LastFieldIndex(), 18);
    // The second argument picks what is read of the field: 0 is its value, 1 its caption, 5 its
    // name in upper case. The first is an index here, which shows the order of the definitions.
    EXPECT_EQ(p->ReadField("0", 5).toString(), "PATIENTID");
    EXPECT_EQ(p->ReadField("1", 5).toString(), "LASTNAME");
    EXPECT_EQ(p->ReadField("2", 5).toString(), "FIRSTNAME");
    EXPECT_EQ(p->ReadField("18", 5).toString(), "ACCOUNTNUMBER");
    EXPECT_EQ(p->ReadField("hidden", 0).toString(), "[INVALID FIELD]");
    EXPECT_EQ(p->ReadField("birthDate", 1).toString(), "Date of Birth");
    EXPECT_EQ(p->ReadField("lastName", 2).toInt(), 1);
    EXPECT_EQ(p->ReadField("lastName", 3).toInt(), 50);
    EXPECT_EQ(p->ReadField("Sex", 4).toString(), "list:Male/Female");
    // These give the name with the letter case of its definition, unlike the upper-case name read
    // with 5.
    EXPECT_EQ(p->FieldnameForPatientID(), "patientID");
    EXPECT_EQ(p->FieldnameForFirstName(), "firstName");
    EXPECT_EQ(p->FieldnameForLastName(), "lastName");
    EXPECT_EQ(p->PatientID(), "");
    EXPECT_FALSE(p->Deleted());
    EXPECT_TRUE(lines.isEmpty()) << lines.join("\n").toStdString();
}

TEST_P(PatientRecord, ReadFieldFindsAFieldByNameOrIndex)
{
    auto p = make();
    // WriteField answers null when it took the value and the text "[INVALID FIELD]" when no field
    // has the name, so success is tested with isNull.
    ASSERT_TRUE(p->WriteField("lastName", "Smith").isNull());
    const QString index = QString::number(1);  // lastName
    // A name is matched without regard to letter case or blanks around it, and a text holding a
    // number is taken as an index.
    for (const QString& name : {QString("LASTNAME"), QString("  lastname  "), index, QString(" 1 ")})
        EXPECT_EQ(p->ReadField(name, 0).toString(), "Smith") << name.toStdString();
    EXPECT_EQ(p->ReadField("nosuchfield", 0).toString(), "[INVALID FIELD]");
    // One past the last index quietly gives empty text. That differs from an unknown name, which
    // gives "[INVALID FIELD]", and from -1 below, which gives an invalid value and a line in the
    // error sink.
    EXPECT_EQ(p->ReadField(QString::number(p->LastFieldIndex() + 1), 0).toString(), "");
    EXPECT_EQ(p->ReadField("lastName", 5).toString(), "LASTNAME");
    EXPECT_FALSE(p->ReadField("lastName", 6).isValid());
    EXPECT_EQ(p->WriteField("nosuchfield", "x").toString(), "[INVALID FIELD]");
    EXPECT_TRUE(lines.isEmpty());
    // An index below 0 names no field.
    EXPECT_FALSE(p->ReadField("-1", 0).isValid());
    EXPECT_EQ(lines.size(), 1);
}

TEST_P(PatientRecord, ANewPatientIsInsertedOnceAndThenUpdated)
{
    auto p = make();
    // One call makes two proposals: it returns the account number and leaves the patient ID in the
    // record, where PatientID() reads it.
    EXPECT_EQ(p->GetNextFreeID(), "1");  // the first account number
    EXPECT_EQ(p->PatientID(), "1");
    // The proposal alone does not fill the field, so the caller writes the account number into the
    // record.
    p->WriteField("AccountNumber", "1");
    p->WriteField("lastName", "O'Brien");
    p->WriteField("firstName", "Ann");
    p->WriteField("birthDate", "3/4/1950");
    ASSERT_TRUE(p->PutPatient());
    EXPECT_EQ(cell("SELECT COUNT(*) FROM Patients"), "1");
    EXPECT_EQ(cell("SELECT lastName FROM Patients WHERE PatientID=?", {"1"}), "O'Brien");
    // The store also put the proposed ID into the patientID field, which this test did not write.
    EXPECT_EQ(p->ReadField("patientID", 0).toString(), "1");

    // The second store changes the same row.
    p->WriteField("firstName", "Anne");
    ASSERT_TRUE(p->PutPatient()) << lines.join("\n").toStdString();
    EXPECT_EQ(cell("SELECT COUNT(*) FROM Patients"), "1");
    EXPECT_EQ(cell("SELECT firstName FROM Patients WHERE PatientID=?", {"1"}), "Anne");
    // Only what changed is written: the live patient's mark is left as it was.
    EXPECT_EQ(cell("SELECT Deleted FROM Patients WHERE PatientID=?", {"1"}), "<null>");
    EXPECT_TRUE(lines.isEmpty()) << lines.join("\n").toStdString();

    // A fresh record has to read from the database, so these values cannot come from what p still
    // holds in memory.
    auto q = make();
    ASSERT_TRUE(q->GetPatient("1"));
    EXPECT_EQ(q->ReadField("firstName", 0).toString(), "Anne");
    EXPECT_EQ(q->ReadField("birthDate", 0).toString(), "3/4/1950");
    EXPECT_EQ(q->PatientID(), "1");
}

TEST_P(PatientRecord, ANewPatientWithoutAnIdIsNotStored)
{
    auto p = make();
    p->WriteField("lastName", "Nobody");
    // Neither GetPatient nor GetNextFreeID was called and the patientID field is empty, so there
    // is no key to insert under.
    EXPECT_FALSE(p->PutPatient());
    EXPECT_EQ(cell("SELECT COUNT(*) FROM Patients"), "0");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains("no patient ID")) << lines[0].toStdString();
    // The patient-ID field serves as the key when no ID was proposed.
    p->WriteField("patientID", "P7");
    // The refusal left the record's values in place: the last name written before it is stored
    // now.
    EXPECT_TRUE(p->PutPatient());
    EXPECT_EQ(p->PatientID(), "P7");
    EXPECT_EQ(cell("SELECT lastName FROM Patients WHERE PatientID=?", {"P7"}), "Nobody");
}

TEST_P(PatientRecord, ClearingThePatientIdFieldNeverBlanksTheKey)
{
    addPatient("12", "A1", "Smith", "John");
    auto p = make();
    ASSERT_TRUE(p->GetPatient("12"));
    p->WriteField("patientID", "");
    p->WriteField("Deleted", "");
    p->WriteField("lastName", "Smyth");
    // The row is found by the key that GetPatient loaded, "12", and not by the field as it stands.
    // With the emptied field as key the update would miss the row.
    ASSERT_TRUE(p->PutPatient()) << lines.join("\n").toStdString();
    EXPECT_EQ(cell("SELECT lastName FROM Patients WHERE PatientID=?", {"12"}), "Smyth");
    EXPECT_EQ(cell("SELECT COUNT(*) FROM Patients"), "1");
}

TEST_P(PatientRecord, GetPatientOfAMissingIdEmptiesTheValuesAndLaterUpdatesNothing)
{
    addPatient("5", "A5", "Doe", "Jane");
    auto p = make();
    ASSERT_TRUE(p->GetPatient("5"));
    EXPECT_EQ(p->ReadField("lastName", 0).toString(), "Doe");
    EXPECT_FALSE(p->GetPatient("404"));
    // Goes through the whole field list, because a single value left over from patient 5 could
    // later be stored under another ID.
    for (int i = 0; i <= p->LastFieldIndex(); ++i)
        EXPECT_EQ(p->ReadField(QString::number(i), 0).toString(), "") << i;
    // The record now stands for the patient asked for, so a following store
    // updates that (missing) row and cannot blank the patient loaded before.
    EXPECT_EQ(p->PatientID(), "404");
    // Having no documents is shown as a list of one empty string, not as an empty list. Code that
    // needs the number must ask DocumentCount().
    EXPECT_EQ(p->DocumentIDs(), QStringList{QString()});
    p->WriteField("lastName", "Ghost");
    EXPECT_FALSE(p->PutPatient());
    EXPECT_EQ(cell("SELECT COUNT(*) FROM Patients"), "1");
    EXPECT_EQ(cell("SELECT lastName FROM Patients WHERE PatientID='5'"), "Doe");
    // A store that reaches no row is a failure with one line in the sink, not a silent success.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("cPatient.PutPatient modified a patient's record, but affected 0 & Records using: "))
        << lines[0].toStdString();
    EXPECT_FALSE(lines[0].contains("Ghost"));  // no patient data in the log
}

TEST_P(PatientRecord, DeletedIsAnyNonEmptyTextAndIsWrittenBackAsOne)
{
    addPatient("1", "A1", "Zero", "Flag", "0");
    addPatient("2", "A2", "Null", "Flag");
    addPatient("3", "A3", "Empty", "Flag", "");
    auto p = make();
    ASSERT_TRUE(p->GetPatient("1"));
    // "0" is text like another here, so it marks the patient deleted. The store then writes the
    // mark as "1", although the test changed no field.
    EXPECT_TRUE(p->Deleted());
    ASSERT_TRUE(p->PutPatient());
    EXPECT_EQ(cell("SELECT Deleted FROM Patients WHERE PatientID='1'"), "1");
    ASSERT_TRUE(p->GetPatient("2"));
    EXPECT_FALSE(p->Deleted());
    ASSERT_TRUE(p->GetPatient("3"));
    EXPECT_FALSE(p->Deleted());
    // The mark older installers wrote on live patients: live, stored back empty.
    addPatient("4", "A4", "Old", "Installer", "False");
    ASSERT_TRUE(p->GetPatient("4"));
    // "False" is the one non-empty text in these cases that does not mean deleted.
    EXPECT_FALSE(p->Deleted());
    ASSERT_TRUE(p->PutPatient());
    EXPECT_EQ(cell("SELECT Deleted FROM Patients WHERE PatientID='4'"), "");
}

// Two records of one patient loaded before either stores, as two
// workstations hold them: a store writes the fields its record changed, each
// only while the row holds what was loaded; a field the other stored
// meanwhile stops the whole store and is named. The deleted mark is written
// only when the record changed it.
TEST_P(PatientRecord, AStoreWritesWhatChangedAndNeverWhatAnotherChangedMeanwhile)
{
    struct Case {
        const char* first;   // "field=value;..." stored first
        const char* second;  // stored second
        bool secondStored;
        const char* elsewhere;  // the fields named, joined by ","
        const char* after;      // "column=value;..." read back
    };
    // In the second case both records loaded an empty HomePhone. The first stores 0111, so the
    // second finds 0111 where it expects the empty value and is refused as a whole: its City,
    // which nobody else touched, stays NULL. In the third case both want Joliet, so the row
    // already holds the wanted value and State is stored.
    const Case cases[] = {
        {"birthDate=3/4/1950;address=1 Oak St;City=Peoria;State=IL;zipCode=61602", "HomePhone=(309) 555-0100", true, "",
         "birthDate=3/4/1950;address=1 Oak St;City=Peoria;zipCode=61602;HomePhone=(309) 555-0100"},
        {"HomePhone=(309) 555-0111", "HomePhone=(309) 555-0122;City=Joliet", false, "HomePhone",
         "HomePhone=(309) 555-0111;City=<null>"},
        // The same value typed on both is no clash.
        {"City=Joliet;zipCode=60431", "City=Joliet;State=IL", true, "", "City=Joliet;zipCode=60431;State=IL"},
        // A field emptied there and changed here.
        {"address=", "address=2 Elm Rd;City=Joliet", false, "address", "address=;City=<null>"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        // The IDs run B1 to B4 in the order of the cases, and the checks after this loop use B1,
        // B2 and B3 again. Reordering the cases changes the rows those checks start from.
        const QString id = QString("B%1").arg(++n);
        addPatient(id, id, "Baker", "Bo");
        // Gives the address a value to lose, so that the last case can empty it on one side and
        // change it on the other.
        ASSERT_TRUE(cn()->execute("UPDATE Patients SET address='9 Old Rd' WHERE PatientID=?", {id}));
        auto a = make();
        auto b = make();
        ASSERT_TRUE(a->GetPatient(id));
        // Both must load before either stores; loaded later, b would see what a wrote and there
        // would be no clash.
        ASSERT_TRUE(b->GetPatient(id));
        const auto write = [](cPatient& p, const QString& fields) {
            // The value is what follows the first "=", so it may contain "=" but not ";".
            for (const QString& f : fields.split(';'))
                p.WriteField(f.section('=', 0, 0), f.section('=', 1));
        };
        write(*a, c.first);
        ASSERT_TRUE(a->PutPatient()) << lines.join("\n").toStdString();
        write(*b, c.second);
        EXPECT_EQ(b->PutPatient(), c.secondStored);
        // After a store that went through, the list must be empty, so a caller can take a name in
        // it as the reason for a refusal.
        EXPECT_EQ(b->FieldsChangedElsewhere().join(","), c.elsewhere);
        for (const QString& f : QString(c.after).split(';'))
            EXPECT_EQ(cell("SELECT [" + f.section('=', 0, 0) + "] FROM Patients WHERE PatientID=?", {id}),
                      f.section('=', 1))
                << f.toStdString();
        EXPECT_EQ(cell("SELECT lastName FROM Patients WHERE PatientID=?", {id}), "Baker");
    }
    EXPECT_TRUE(lines.isEmpty()) << lines.join("\n").toStdString();

    // A patient deleted on another workstation since a record loaded it
    // (marked, or its row gone) takes no store of that record: nothing is
    // written, it stays deleted, and the record says so.
    const struct {
        // A way of deleting the patient, run after the stale record has loaded, and what its
        // Deleted column then reads. With the row gone, cell() gives "<null>".
        const char* how;
        QString id;
        std::function<bool()> deleteIt;
        QString deletedAfter;
    } deletions[] = {
        {"marked deleted", "B1",
         [&] {
             auto other = make();
             return other->GetPatient("B1") && other->DeletePatient();
         },
         "1"},
        {"its row gone", "B3", [&] { return cn()->execute("DELETE FROM Patients WHERE PatientID='B3'"); }, "<null>"},
    };
    for (const auto& d : deletions) {
        SCOPED_TRACE(d.how);
        auto stale = make();
        ASSERT_TRUE(stale->GetPatient(d.id));
        ASSERT_TRUE(d.deleteIt());
        // The second change sets the first name back to the loaded "Bo", so nothing differs from
        // the row any more. The store is refused all the same: the deletion is noticed even with
        // no field to write.
        for (const char* change : {"firstName=Bob", "firstName=Bo"}) {
            stale->WriteField(QString(change).section('=', 0, 0), QString(change).section('=', 1));
            EXPECT_FALSE(stale->PutPatient());
            EXPECT_TRUE(stale->DeletedElsewhere());
            // A deletion is reported by itself, not as a list of clashing fields, so a caller
            // should ask DeletedElsewhere() separately.
            EXPECT_TRUE(stale->FieldsChangedElsewhere().isEmpty());
        }
        EXPECT_EQ(cell("SELECT Deleted FROM Patients WHERE PatientID=?", {d.id}), d.deletedAfter);
        EXPECT_NE(cell("SELECT firstName FROM Patients WHERE PatientID=?", {d.id}), "Bob");
    }
    EXPECT_TRUE(lines.isEmpty()) << lines.join("\n").toStdString();
    // A record that changed nothing writes nothing, and a second store of one
    // that did compares with what it stored.
    auto same = make();
    ASSERT_TRUE(same->GetPatient("B2"));
    ASSERT_TRUE(same->PutPatient());
    same->WriteField("City", "Elgin");
    ASSERT_TRUE(same->PutPatient());
    // The row holds Elgin from the store before. If the record still compared with the NULL it
    // loaded, its own Elgin would look like another workstation's change.
    same->WriteField("City", "Aurora");
    ASSERT_TRUE(same->PutPatient()) << same->FieldsChangedElsewhere().join(",").toStdString();
    EXPECT_EQ(cell("SELECT City FROM Patients WHERE PatientID='B2'"), "Aurora");
}

// Two workstations begin a new patient at once and are offered the same
// account number: the one that keeps it and stores second takes the next
// free one; a number typed over the offer is stored as typed.
TEST_P(PatientRecord, AnOfferedAccountNumberTakenMeanwhileGivesWayToTheNextFreeOne)
{
    addPatient("1", "100", "First", "One");
    auto a = make();
    auto b = make();
    // Making an offer reserves nothing in the database, so two records get the same one until one
    // of them stores.
    EXPECT_EQ(a->GetNextFreeID(), "101");
    EXPECT_EQ(b->GetNextFreeID(), "101");
    EXPECT_EQ(a->ProposedAccountNumber(), "101");
    for (cPatient* p : {a.get(), b.get()}) {
        // Writing the offered number unchanged keeps it an offer, which PutPatient may replace.
        // Another value makes it a typed number.
        p->WriteField("AccountNumber", p->ProposedAccountNumber());
        p->WriteField("lastName", p == a.get() ? "Early" : "Late");
    }
    ASSERT_TRUE(a->PutPatient()) << lines.join("\n").toStdString();
    // 101 went to the first record a moment ago, so this store moves on to 102 and puts that into
    // the AccountNumber field.
    ASSERT_TRUE(b->PutPatient()) << lines.join("\n").toStdString();
    EXPECT_EQ(cell("SELECT AccountNumber FROM Patients WHERE lastName='Early'"), "101");
    EXPECT_EQ(cell("SELECT AccountNumber FROM Patients WHERE lastName='Late'"), "102");
    EXPECT_EQ(b->ReadField("AccountNumber", 0).toString(), "102");
    // The store uses the offer up; a later store must not take the number for a proposal and
    // change it.
    EXPECT_TRUE(b->ProposedAccountNumber().isEmpty());
    // Typed over the offer: stored as typed, taken or not.
    auto c = make();
    EXPECT_EQ(c->GetNextFreeID(), "103");
    c->WriteField("AccountNumber", "101");
    c->WriteField("lastName", "Typed");
    // Two patients now share account number 101. Unlike the patient ID, a typed account number is
    // not refused for being taken.
    ASSERT_TRUE(c->PutPatient()) << lines.join("\n").toStdString();
    EXPECT_EQ(cell("SELECT AccountNumber FROM Patients WHERE lastName='Typed'"), "101");
    EXPECT_TRUE(lines.isEmpty()) << lines.join("\n").toStdString();
}

TEST_P(PatientRecord, NextFreeIdCountsNumbersAndAccountNumbersCarry)
{
    struct Case {
        QStringList ids;
        QStringList accounts;
        const char* patientID;
        const char* account;
    };
    // Patient IDs use the highest whole number plus one and pass over other texts: "9", "10",
    // "abc" give 11. Account numbers are counted that way only if the filled ones are all whole
    // numbers. Otherwise the greatest text is incremented, again and again until the result is
    // free: "Z9" gives "AA0", which is taken, so "AA1" is offered.
    const Case cases[] = {
        {{}, {}, "1", "1"},
        {{"9", "10", "abc"}, {"A99", "A12", "B"}, "11", "C"},  // the greatest account text is "B"
        {{"0041"}, {"A99"}, "42", "B00"},
        {{"7"}, {"ZZ"}, "8", "AAA"},
        {{"x1", "y2"}, {"41"}, "1", "42"},
        {{"1", "2"}, {"9", "10"}, "3", "11"},           // numbers by their value, not their text
        {{"1", "2", "3"}, {"0099", "100", "7"}, "4", "101"},
        {{"1", "2"}, {"9", "A1"}, "3", "A2"},           // not all numbers: the lettered rule
        {{"1", "2"}, {"Z9", "AA0"}, "3", "AA1"},        // "Z9" gives "AA0", which exists
        {{"1", "2"}, {"z9", "aa0"}, "3", "AA1"},        // existing numbers compare without regard to case
        {{"1", "5", "3"}, {"7", "", "3"}, "6", "8"},     // gaps stay: the highest plus one
        {{" 12 ", "9"}, {" 40 ", "B7"}, "10", "B8"},     // with blanks around it, a number counts as text
        {{"-5", "1.5", "12345678901234567890"}, {"a_1", "A^9"}, "1", "a_2"},  // no whole numbers of up to 18 digits;
                                                                             // "_" sorts after "^" in lower case
        {{"99", "100"}, {"Ab", "aC"}, "101", "aD"},      // the greatest text without regard to case, as stored
    };
    for (const Case& c : cases) {
        // Empties the table so that the numbers of the case before do not count in this one.
        ASSERT_TRUE(cn()->execute("DELETE FROM Patients"));
        for (int i = 0; i < c.ids.size(); ++i)
            addPatient(c.ids[i], c.accounts.value(i), "L", "F");
        auto p = make();
        // Has to come before the check of PatientID(), which has no proposal to show until this
        // call has made one.
        EXPECT_EQ(p->GetNextFreeID(), c.account) << c.ids.join(",").toStdString();
        EXPECT_EQ(p->PatientID(), c.patientID) << c.ids.join(",").toStdString();
    }
}

TEST_P(PatientRecord, AProposedIdTakenMeanwhileGivesWayToTheNextFreeOne)
{
    addPatient("1", "1", "First", "One");
    // Two workstations open the new-patient editor at once: both are offered "2".
    auto a = make();
    auto b = make();
    EXPECT_EQ(a->GetNextFreeID(), "2");
    EXPECT_EQ(b->GetNextFreeID(), "2");
    EXPECT_EQ(a->PatientID(), "2");
    EXPECT_EQ(b->PatientID(), "2");
    // The two account numbers differ on purpose, so that the patient ID is the one thing the
    // records clash over.
    a->WriteField("AccountNumber", "2");
    a->WriteField("lastName", "Early");
    b->WriteField("AccountNumber", "3");
    b->WriteField("lastName", "Late");
    ASSERT_TRUE(a->PutPatient()) << lines.join("\n").toStdString();
    // ID 2 is taken by now. The record must find 3 and insert there, without touching the row of
    // "Early".
    ASSERT_TRUE(b->PutPatient()) << lines.join("\n").toStdString();
    EXPECT_EQ(a->PatientID(), "2");
    EXPECT_EQ(b->PatientID(), "3");
    // The field follows the ID that was really taken; left at "2" it would name the other patient.
    EXPECT_EQ(b->ReadField("patientID", 0).toString(), "3");
    EXPECT_EQ(cell("SELECT lastName FROM Patients WHERE PatientID=?", {"2"}), "Early");
    EXPECT_EQ(cell("SELECT lastName FROM Patients WHERE PatientID=?", {"3"}), "Late");
    EXPECT_TRUE(lines.isEmpty()) << lines.join("\n").toStdString();
    // The second store updates the row the record took.
    b->WriteField("firstName", "Later");
    ASSERT_TRUE(b->PutPatient()) << lines.join("\n").toStdString();
    EXPECT_EQ(cell("SELECT firstName FROM Patients WHERE PatientID=?", {"3"}), "Later");
    EXPECT_EQ(cell("SELECT COUNT(*) FROM Patients"), "3");

    // An ID the user typed is never replaced: a taken one is refused.
    auto c = make();
    c->WriteField("patientID", "3");
    c->WriteField("lastName", "Typed");
    // No proposal was made, so the ID comes from the field and counts as typed. Moving it to a
    // free one would file the patient under an ID the user did not choose.
    EXPECT_FALSE(c->PutPatient());
    EXPECT_EQ(cell("SELECT lastName FROM Patients WHERE PatientID=?", {"3"}), "Late");
    EXPECT_EQ(cell("SELECT COUNT(*) FROM Patients"), "3");
}

TEST_P(PatientRecord, ProposalsOverNumericColumnsOfAnOutsideSource)
{
    // An outside patient table whose ID and account columns hold numbers.
    platform::db::Connection* outside = cn();
    // The last number of a column is its index kind; 2 makes PatientID the key of the table.
    QList<platform::db::ColumnSpec> cols{{"PatientID", "dbLong", 0, 2},
                                         {"AccountNumber", "dbLong", 0, 0},
                                         {"Deleted", "dbText", 1, 0},
                                         {"lastName", "dbText", 50, 0},
                                         {"firstName", "dbText", 50, 0}};
    ASSERT_TRUE(outside->createTable("PATNUM", cols)) << outside->lastError().toStdString();
    // The values tell numeric order from text order. By value the highest are 17 and 120, which
    // give 18 and 121; compared as text, "8" and "9" would be the greatest.
    for (const auto& [id, account] : {std::pair{4, 40}, std::pair{17, 9}, std::pair{8, 120}})
        ASSERT_TRUE(outside->execute("INSERT INTO PATNUM(PatientID,AccountNumber,lastName) VALUES(?,?,'N')",
                                     {id, account}));
    // Leaves just fields that PATNUM has a column for, since a record with a field missing from
    // its table stores nothing. This is done before the record is made, so that it starts from the
    // shortened definitions.
    ASSERT_TRUE(cn()->execute("DELETE FROM DBFields WHERE fieldName NOT IN ('patientID','AccountNumber','lastName',"
                              "'firstName')"));
    appinfo::setPatientTableProvider([] { return QString("PATNUM"); });
    auto p = make();
    EXPECT_EQ(p->GetNextFreeID(), "121");
    EXPECT_EQ(p->PatientID(), "18");
    p->WriteField("AccountNumber", "121");
    p->WriteField("lastName", "Numbered");
    ASSERT_TRUE(p->PutPatient()) << lines.join("\n").toStdString();
    EXPECT_EQ(cell("SELECT lastName FROM PATNUM WHERE PatientID=18"), "Numbered");
    EXPECT_TRUE(lines.isEmpty()) << lines.join("\n").toStdString();
    // The record goes before the provider that names its table is cleared.
    p.reset();
    appinfo::setPatientTableProvider({});
}

// An outside patient system reached over ODBC (the server's own driver): its
// dialect is unknown, so the proposals compare what they read; a proposal
// taken meanwhile still gives way to the next free ID.
TEST(PatientRecordOdbc, ProposalsAndAClashOnAnOutsideSource)
{
    // This test has no fixture, so it does the skipping itself and clears the providers at its
    // end.
    if (!dbtest::serverAvailable() || dbtest::pgOdbcDriver().isEmpty())
        GTEST_SKIP() << "no PostgreSQL server or ODBC driver for this run";
    sharedtest::Env env;
    dbtest::ScratchDb db(dbtest::Kind::PostgreSQL);
    platform::db::Connection* main = db.cn.get();
    ASSERT_NO_FATAL_FAILURE(patientstest::seedPatientFields(main));
    ASSERT_NO_FATAL_FAILURE(patientstest::createTables(main, {"Patients", "Documents"}));
    // "10" must beat "9", and "x" must not count, to reach 11. The account numbers are not all
    // numbers, so their greatest text, "B", gives "C".
    for (const auto& [id, account] : {std::pair{"9", "A9"}, std::pair{"10", "A12"}, std::pair{"x", "B"}})
        ASSERT_TRUE(main->execute("INSERT INTO Patients([PatientID],[AccountNumber],[lastName]) VALUES(?,?,'N')",
                                  {id, account}));
    // Declared before the connection that depends on its files, so the directory is removed after
    // that connection is gone.
    QTemporaryDir odbc;
    ASSERT_TRUE(dbtest::writeOdbcFiles(odbc.path(), db.pgName));
    platform::db::Connection outside;
    ASSERT_TRUE(outside.openOdbc("DSN=ScrivTestPG", dbtest::superUser(), QString())) << outside.lastError().toStdString();
    appinfo::setMainConnectionProvider([main] { return main; });
    // Both connections reach the same scratch database, main by the native driver and this one
    // over ODBC. A row inserted through main therefore looks to the record like the work of
    // another workstation.
    appinfo::setPatientConnectionProvider([&outside] { return &outside; });
    appinfo::setPatientTableProvider({});
    {
        QStringList lines;
        cPatient p;
        p.setErrorSink([&lines](const QString& l) { lines << l; });
        EXPECT_EQ(p.GetNextFreeID(), "C");
        EXPECT_EQ(p.PatientID(), "11");
        // Takes the proposed ID 11 between the offer and the store, which then has to settle on
        // 12.
        ASSERT_TRUE(main->execute("INSERT INTO Patients([PatientID],[AccountNumber],[lastName]) VALUES('11','C','M')"));
        p.WriteField("AccountNumber", "D");
        p.WriteField("lastName", "Odbc");
        EXPECT_TRUE(p.PutPatient()) << lines.join("\n").toStdString();
        EXPECT_EQ(p.PatientID(), "12");
        EXPECT_EQ(main->scalar("SELECT lastName FROM Patients WHERE PatientID='12'").toString(), "Odbc");
    }
    appinfo::setMainConnectionProvider({});
    appinfo::setPatientConnectionProvider({});
}

TEST(PatientRecordIds, IncrementIdCountsAndCarries)
{
    // A whole number is counted up as a number, so "0041" loses its zeros and "-5" becomes "-4".
    // Other text is raised from its last character: 9 turns to 0 and Z to A, each carrying to the
    // left, and a carry out of the front adds an "A". So "9Z" gives "A0A". A raised letter comes
    // out in upper case while the untouched ones stay, hence "aC".
    const std::pair<const char*, const char*> cases[] = {
        {"", "1"},      {"0041", "42"}, {"41", "42"},   {"AB9", "AC0"}, {"Z9", "AA0"},
        {"9Z", "A0A"},  {"ab", "aC"},   {"A99", "B00"}, {"ZZ", "AAA"},  {"zz", "AAA"},
        {"A-1", "A-2"}, {"-5", "-4"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(cPatient::IncrementID(in), out) << in;
}

TEST_P(PatientRecord, ExistenceTestsBindTheirValues)
{
    addPatient("1", "A1", "O'Brien", "Ann");
    addPatient("2", "A2", "Gone", "Away", "1");
    auto p = make();
    // Added after the record was made and still found below: the tests ask the database and not a
    // list read earlier.
    addPatient("Q-9", "A9", "Cased", "Cy");
    EXPECT_TRUE(p->PatientExists("1"));
    // The quotes are part of the value looked for. Pasted into the statement, this text would make
    // the condition true for the rows of the table and report a patient who does not exist.
    EXPECT_FALSE(p->PatientExists("1' OR '1'='1"));
    EXPECT_TRUE(p->PatientExists("2"));    // deleted patients keep their IDs
    // Matching without regard to letter case must hold on both backends, or an ID free on one
    // would be taken on the other.
    EXPECT_TRUE(p->PatientExists("q-9"));  // as the database compares text
    EXPECT_TRUE(p->AccountNumExists("A2"));
    EXPECT_FALSE(p->AccountNumExists("A3"));
    EXPECT_TRUE(p->NameExists("O'Brien", "Ann"));
    EXPECT_TRUE(p->NameExists("Gone", "Away"));  // deleted patients count
    EXPECT_FALSE(p->NameExists("O'Brien", "Bob"));
    // The questions are put without showing a box, even for values with quotes in them.
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
}

TEST_P(PatientRecord, DocumentsOfThePatientAreListed)
{
    addPatient("1", "A1", "With", "Docs");
    addPatient("2", "A2", "No", "Docs");
    addDocument("1-01022003-1-a", "1");
    addDocument("1-01022003-1-b", "1", "1");  // deleted documents are listed too
    // Belongs to a patient other than the one loaded, so a listing without the patient condition
    // would count three.
    addDocument("3-01022003-1-a", "3");
    auto p = make();
    ASSERT_TRUE(p->GetPatient("1"));
    EXPECT_EQ(p->DocumentCount(), 2);
    QStringList ids = p->DocumentIDs();
    // Sorted here because the test asks nothing about the order in which the record lists them.
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"1-01022003-1-a", "1-01022003-1-b"}));
    ASSERT_TRUE(p->GetPatient("2"));
    EXPECT_EQ(p->DocumentCount(), 0);
    EXPECT_EQ(p->DocumentIDs(), QStringList{QString()});
}

TEST_P(PatientRecord, DeletePatientMarksDocumentsAndRowAndRemovesNothing)
{
    addPatient("1", "A1", "To", "Delete");
    addPatient("2", "A2", "Other", "One");
    // The three documents are one to be marked, one marked already and one of another patient.
    // Afterwards two carry the mark, and d3 must keep its empty one.
    addDocument("d1", "1");
    addDocument("d2", "1", "1");
    addDocument("d3", "2");
    auto p = make();
    ASSERT_TRUE(p->GetPatient("1"));
    p->DeletePatient();
    EXPECT_TRUE(p->Deleted());
    EXPECT_EQ(cell("SELECT COUNT(*) FROM Documents WHERE deleted='1'"), "2");
    EXPECT_EQ(cell("SELECT deleted FROM Documents WHERE ReferenceID='d3'"), "");
    EXPECT_EQ(cell("SELECT Deleted FROM Patients WHERE PatientID='1'"), "1");
    EXPECT_EQ(cell("SELECT Deleted FROM Patients WHERE PatientID='2'"), "<null>");
    // Deleting sets marks and nothing else; both tables keep their number of rows.
    EXPECT_EQ(cell("SELECT COUNT(*) FROM Patients"), "2");
    EXPECT_EQ(cell("SELECT COUNT(*) FROM Documents"), "3");
}

// A patient one of whose documents a workstation holds (its user editing
// it) is not deleted: nothing is marked, and the documents held are named in
// key order with their holders. The stale lock of a document deleted before
// holds nothing back. Once the locks are given back, the delete goes through.
TEST_P(PatientRecord, DeletePatientIsRefusedWhileOneOfItsDocumentsIsHeld)
{
    addPatient("1", "A1", "To", "Delete");
    addDocument("d1", "1");
    addDocument("d2", "1");
    addDocument("d3", "1");
    addDocument("gone", "1", "1");
    ASSERT_TRUE(cn()->execute("UPDATE Documents SET TemplateName='Visit', ExamDate='3/4/2025' WHERE PatientID='1'"));
    // A held document has Locked at -1 and the holder's name in LockedBy. The lambda returns
    // nothing because ASSERT_TRUE needs a void function.
    const auto lock = [&](const QString& key, const QString& holder) {
        ASSERT_TRUE(cn()->execute("UPDATE Documents SET Locked=-1, LockedBy=? WHERE ReferenceID=?", {holder, key}));
    };
    // Locked in the order d3, d1, so that the order of the list below cannot come from the order
    // of locking.
    ASSERT_NO_FATAL_FAILURE(lock("d3", "nurse"));
    ASSERT_NO_FATAL_FAILURE(lock("d1", "doctor"));
    ASSERT_NO_FATAL_FAILURE(lock("gone", "nurse"));
    auto p = make();
    ASSERT_TRUE(p->GetPatient("1"));
    // The second round shows that a refusal leaves the record able to try again, and that the list
    // of held documents is built anew: appended to, it would have four entries.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_FALSE(p->DeletePatient());
        // The refusal must leave the record itself unmarked too, or the window would show a
        // deletion that did not happen.
        EXPECT_FALSE(p->Deleted());
        const QList<cPatient::HeldDocument> held = p->HeldDocuments();
        ASSERT_EQ(held.size(), 2);
        EXPECT_EQ(held[0].key, "d1");
        EXPECT_EQ(held[0].holder, "doctor");
        EXPECT_EQ(held[0].title, "Visit");
        EXPECT_EQ(held[0].examDate.toString(), "3/4/2025");
        EXPECT_EQ(held[1].key, "d3");
        EXPECT_EQ(held[1].holder, "nurse");
        EXPECT_EQ(cell("SELECT Deleted FROM Patients WHERE PatientID='1'"), "<null>");
        // The one marked document is "gone", marked before. A count above 1 would mean that the
        // free document d2 was marked before the held ones were noticed.
        EXPECT_EQ(cell("SELECT COUNT(*) FROM Documents WHERE deleted='1'"), "1");
    }
    // Frees d1 and d3 but leaves the lock on "gone", so the delete that follows succeeds with that
    // stale lock still in place.
    ASSERT_TRUE(cn()->execute("UPDATE Documents SET Locked=0, LockedBy='' WHERE ReferenceID IN ('d1','d3')"));
    EXPECT_TRUE(p->DeletePatient());
    EXPECT_TRUE(p->HeldDocuments().isEmpty());
    EXPECT_TRUE(p->Deleted());
    EXPECT_EQ(cell("SELECT Deleted FROM Patients WHERE PatientID='1'"), "1");
    // The three documents marked now and the one marked before.
    EXPECT_EQ(cell("SELECT COUNT(*) FROM Documents WHERE deleted='1'"), "4");
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
}

TEST_P(PatientRecord, FullAddressJoinsWhatIsThere)
{
    struct Case {
        const char* address;
        const char* city;
        const char* state;
        const char* zip;
        const char* full;
        const char* compact;
    };
    // The parts are trimmed, and the comma appears only between a city and a state. The separator
    // after the street stays even with nothing around it, as does the blank before a lone zip
    // code: "12345" alone gives a line break, a blank and the number. A caller cannot test for an
    // empty address by comparing with "".
    const Case cases[] = {
        {"1 Main St", "Springfield", "IL", "62701", "1 Main St\r\nSpringfield, IL 62701", "1 Main St. Springfield, IL 62701"},
        {"", "", "", "12345", "\r\n 12345", ".  12345"},
        {"  ", " Springfield ", "", "", "\r\nSpringfield", ". Springfield"},
        {"", "", " IL", "", "\r\nIL", ". IL"},
        {"", "", "", "", "\r\n", ". "},
    };
    auto p = make();
    // One record serves the whole table. The four fields are written each time, empty ones
    // included, so nothing of the case before shows through.
    for (const Case& c : cases) {
        p->WriteField("address", c.address);
        p->WriteField("City", c.city);
        p->WriteField("State", c.state);
        p->WriteField("zipCode", c.zip);
        EXPECT_EQ(p->FullAddress(false).toString(), c.full) << c.full;
        EXPECT_EQ(p->FullAddress(true).toString(), c.compact) << c.compact;
    }
}

TEST_P(PatientRecord, AColumnMissingFromThePatientTableStoresNothing)
{
    // A field defined after the table was made, and one whose translation is
    // not a name at all.
    ASSERT_TRUE(cn()->execute("INSERT INTO DBFields([ID],[Code],[fieldName],[fieldCaption],[nameTranslation],"
                              "[DBFieldGroupID],[dataType],[maxLength],[displayType],[required],[ordinal]) "
                              "VALUES(50,1,'extra','Extra',?,1,'dbText',5,'text',0,50)",
                              {"x]; DROP TABLE Patients; --"}));
    auto p = make();
    // Without an ID the store would be refused for that reason, and the missing column would not
    // be reached.
    ASSERT_TRUE(p->WriteField("patientID", "1").isNull());
    p->WriteField("extra", "value");
    // The translation serves as the column's name and must be one the table has. A single field
    // without a column stops both the store and the load, so no patient is kept in part.
    EXPECT_FALSE(p->PutPatient());
    EXPECT_FALSE(p->GetPatient("1"));
    EXPECT_TRUE(cn()->hasTable("Patients"));
    EXPECT_EQ(cell("SELECT COUNT(*) FROM Patients"), "0");
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines[0].contains("no column x]; DROP TABLE Patients; --")) << lines[0].toStdString();
}

TEST_P(PatientRecord, PatientRowsComeFromTheOutsideSource)
{
    // The outside database: another SQLite file with its own patient table,
    // whose last-name column has another name.
    QTemporaryDir dir;
    // Declared after the directory, so the connection is closed before the directory holding its
    // file is removed.
    platform::db::Connection outside;
    ASSERT_TRUE(outside.openFile(dir.path() + "/outside.db", true));
    QList<platform::db::ColumnSpec> cols;
    for (const char* name : {"PatientID", "AccountNumber", "Deleted", "FamilyName", "firstName"})
        cols << platform::db::ColumnSpec{name, "dbText", 50, 0};
    ASSERT_TRUE(outside.createTable("PATREC", cols));
    ASSERT_TRUE(outside.execute("INSERT INTO PATREC(PatientID,AccountNumber,FamilyName,firstName) VALUES('7','A7','Far','Away')"));
    // Only the name fields are kept, the last name translated.
    ASSERT_TRUE(cn()->execute("DELETE FROM DBFields WHERE fieldName NOT IN ('patientID','lastName','firstName')"));
    ASSERT_TRUE(cn()->execute("UPDATE DBFields SET nameTranslation='FamilyName' WHERE fieldName='lastName'"));
    // The same ID on the main connection with other names: a read or write that went to the wrong
    // database would show "Local" or change it.
    addPatient("7", "L7", "Local", "Row");
    addDocument("7-doc", "7");
    appinfo::setPatientConnectionProvider([&outside] { return &outside; });
    appinfo::setPatientTableProvider([] { return QString("PATREC"); });

    auto p = make();
    EXPECT_EQ(p->FieldnameForLastName(), "FamilyName");
    ASSERT_TRUE(p->GetPatient("7")) << lines.join("\n").toStdString();
    EXPECT_EQ(p->ReadField("lastName", 0).toString(), "Far");
    EXPECT_EQ(p->DocumentCount(), 1);  // documents stay on the main connection
    EXPECT_TRUE(p->NameExists("Far", "Away"));
    EXPECT_FALSE(p->NameExists("Local", "Row"));
    // AccountNumber is found although its definition was removed above; the record uses this
    // column by its fixed name.
    EXPECT_TRUE(p->AccountNumExists("A7"));
    p->WriteField("lastName", "Near");
    ASSERT_TRUE(p->PutPatient()) << lines.join("\n").toStdString();
    EXPECT_EQ(outside.scalar("SELECT FamilyName FROM PATREC WHERE PatientID='7'").toString(), "Near");
    EXPECT_EQ(cell("SELECT lastName FROM Patients WHERE PatientID='7'"), "Local");
    // A7 and 7 in the outside table give A8 and 8. Counted from the local table, the account
    // number would be L8.
    EXPECT_EQ(p->GetNextFreeID(), "A8");
    EXPECT_EQ(p->PatientID(), "8");
    p.reset();
    // The provider refers to a local connection, so it is cleared while that connection still
    // exists.
    appinfo::setPatientConnectionProvider({});
    appinfo::setPatientTableProvider({});
}

TEST_P(PatientRecord, ARecordWithItsOwnConnectionUsesItForEverything)
{
    QTemporaryDir dir;
    platform::db::Connection other;
    ASSERT_TRUE(other.openFile(dir.path() + "/vault.db", true));
    // The record reads its field definitions through its own connection as well, so this database
    // needs its own DBFields.
    ASSERT_NO_FATAL_FAILURE(patientstest::seedPatientFields(&other));
    ASSERT_NO_FATAL_FAILURE(patientstest::createTables(&other, {"Patients", "Documents"}));
    ASSERT_TRUE(other.execute("INSERT INTO Patients(PatientID,lastName) VALUES('9','Vault')"));
    // Same ID, other name: "Main" read back below would show that the record had used the
    // fixture's connection.
    addPatient("9", "A9", "Main", "Db");
    // The hosting program's providers point elsewhere; the record ignores them.
    appinfo::setPatientTableProvider([] { return QString("Elsewhere"); });
    // No table called "Elsewhere" was made, so asking the provider for the name would make the
    // load fail.
    cPatient p(&other);
    ASSERT_TRUE(p.GetPatient("9"));
    EXPECT_EQ(p.ReadField("lastName", 0).toString(), "Vault");
    appinfo::setPatientTableProvider({});
}

TEST_P(PatientRecord, EncountersAndAttachmentsOfThePatient)
{
    addPatient("1", "A1", "With", "Encounters");
    for (int id : {10, 11})
        ASSERT_TRUE(cn()->execute("INSERT INTO Encounter([EncounterID],[EncounterMethodID],[PatientID],[ProviderID],"
                                  "[LocationID],[Outgoing],[Transport]) VALUES(?,?,?,?,?,?,?)",
                                  {id, 1, "1", 1, 0, -1, 0}))
            << cn()->lastError().toStdString();
    ASSERT_TRUE(cn()->execute("INSERT INTO Attachment([AttachmentID],[EncounterID],[Description],[Deleted],[Locked]) "
                              "VALUES(?,?,?,?,?)",
                              {3, 10, "scan", "False", 0}))
        << cn()->lastError().toStdString();
    auto p = make();
    p->setConnection(cn());
    std::shared_ptr<Encounter> e;
    EXPECT_EQ(p->EncounterCount(), 0);
    // The result is the other way round from the record's other methods: true means there is no
    // such encounter, false that it was found and handed out.
    EXPECT_TRUE(p->EncounterGet(1, e));
    EXPECT_FALSE(p->EncounterLet(std::make_shared<Encounter>()));  // not loaded yet
    ASSERT_TRUE(p->GetPatient("1"));
    p->LoadEncounters();
    ASSERT_EQ(p->EncounterCount(), 2);
    // Positions count from 1, so with two encounters 1 is valid and 3 is past the end.
    ASSERT_FALSE(p->EncounterGet(1, e));
    ASSERT_TRUE(e);
    const long first = e->EncounterID();
    // Either encounter may come first; the test does not rely on an order.
    EXPECT_TRUE(first == 10 || first == 11);
    EXPECT_TRUE(p->EncounterGet(3, e));
    // A failed get also empties the caller's pointer, which still held the first encounter. The
    // next call therefore passes a null encounter, and that is refused.
    EXPECT_FALSE(e);
    EXPECT_FALSE(p->EncounterLet(e));
    auto dup = std::make_shared<Encounter>();
    dup->setConnection(cn());
    dup->setEncounterID(10);
    EXPECT_FALSE(p->EncounterLet(dup));  // the key is taken
    EXPECT_EQ(p->EncounterCount(), 2);

    std::shared_ptr<Attachment> a;
    // As with encounters, false means found. The 3 is the attachment's ID and not a position,
    // since the patient has just this one; the record finds it through encounter 10.
    EXPECT_FALSE(p->AttachmentGet(3, a));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Description(), "scan");
    EXPECT_EQ(a->EncounterID(), 10);
}

TEST(PatientFieldsOfANewPractice, EachHasItsColumnInThePatientTable)
{
    // The field definitions a new practice starts with and the patient table's
    // definition must agree, or a new practice cannot store a patient.
    sharedtest::Env env;
    dbtest::ScratchDb db(Kind::SQLite);
    ASSERT_NO_FATAL_FAILURE(patientstest::seedPatientFields(db.cn.get()));
    // Names are compared in lower case, because definitions and columns write the same name
    // differently, as in "patientID" and "PatientID".
    QStringList columns;
    for (const auto& c : patientstest::tableColumns("Patients"))
        columns << c.name.toLower();
    // The record uses these columns under fixed names, so the table needs them whatever the field
    // definitions say.
    for (const char* literal : {"patientid", "deleted", "accountnumber"})
        EXPECT_TRUE(columns.contains(literal)) << literal;
    SQLData rs;
    // Picks the group "Patients" and drops negative codes, which are no fields of the record; a
    // definition left out here needs no column.
    ASSERT_TRUE(rs.SQL(db.cn.get(),
                       "select fieldName,nameTranslation from DBFields INNER JOIN DBFieldGroups ON "
                       "DBFields.DBFieldGroupID=DBFieldGroups.DBFieldGroupID Where DBFieldGroups.GroupName='Patients' "
                       "and Code>=0",
                       0));
    QStringList fields;
    while (!rs.Eof()) {
        const QString name = rs.Data("fieldName").toString();
        // A translation, where there is one, is the column's real name; without it the field name
        // itself is used.
        const QString column = rs.Data("nameTranslation").toString().isEmpty() ? name : rs.Data("nameTranslation").toString();
        EXPECT_TRUE(columns.contains(column.toLower())) << name.toStdString();
        fields << name.toLower();
        rs.NextRow();
    }
    // The fields the program reads by name: the nine patient columns and the address block.
    for (const char* name : {"patientid", "firstname", "lastname", "birthdate", "sex", "ssnumber", "dateofinjury",
                             "insurancecarrier", "claimnumber", "accountnumber", "address", "city", "state", "zipcode"})
        EXPECT_TRUE(fields.contains(name)) << name;
}

// Runs the fixture's tests once for each backend and puts the backend's name into the test name,
// so a failure shows which one it came from.
INSTANTIATE_TEST_SUITE_P(Backends, PatientRecord, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const ::testing::TestParamInfo<Kind>& i) { return dbtest::kindName(i.param); });
