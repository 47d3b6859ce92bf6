// The presence object's database members on SQLite and PostgreSQL: the
// patient table and key/value rows, opened with the object's own account.
#include <QSignalSpy>
#include <memory>

#include "AccountStore.h"
#include "ChangeRights.h"
#include "Connection.h"
#include "DbTestEnv.h"
#include "KZVUserObject.h"
#include "PatientTableCodec.h"
#include "PresenceTestSupport.h"
#include "Recordset.h"
#include "TestInstallation.h"
#include "settings.h"

using presencetest::PresenceFixture;

namespace {
// The tests compare this word for word with the first argument of SystemError. A missing log-on,
// an empty password and a wrong password all give this one text, so the caller can't tell them
// apart.
const QString kBadAccount = "Not a valid account name or password.";

// The cells are one flat run of values with no row ends in it, so the number of columns is what
// cuts them into rows. A table with no columns is expected to decode to no rows.
QList<QVariantList> rowsOf(const PatientTable& t) { return patienttable::decode(t.cells(), t.columns().size()); }

// Writes one key/value row directly, not through the presence object, so a test can set up what
// that object will read. The table name is joined into the SQL text, so pass only names the test
// itself chose; key and value are bound.
bool put(platform::db::Connection& cn, const QString& table, const QString& key, const QString& value)
{
    long n = 0;
    // Bound values follow the order of the question marks: value before key here, key before value
    // in the INSERT below.
    if (!cn.execute("UPDATE [" + table + "] SET [Value] = ? WHERE [Key] = ?", {value, key}, &n))
        return false;
    // The INSERT runs only when the UPDATE changed no row, so putting the same key twice leaves
    // one row with the later value.
    return n > 0 || cn.execute("INSERT INTO [" + table + "] ([Key], [Value]) VALUES (?, ?)", {key, value});
}

QString get(platform::db::Connection& cn, const QString& table, const QString& key)
{
    return cn.scalar("SELECT [Value] FROM [" + table + "] WHERE [Key] = ?", {key}).toString();
}

// Every row of a table through the database layer, for comparison.
QList<QVariantList> readAll(platform::db::Connection& cn, const QString& table, QStringList* columns)
{
    platform::db::Recordset rs;
    QString error;
    QList<QVariantList> rows;
    // A fatal ASSERT can't be used in a function that returns a value, so a failed open is
    // recorded as a test failure and the function goes on.
    EXPECT_TRUE(rs.open(cn, "SELECT * FROM " + cn.quoteIdentifier(cn.catalogTableName(table)), {},
                        platform::db::Recordset::ForwardOnly, &error))
        << error.toStdString();
    // The caller's list is emptied first, so it ends up with just this table's names, in the same
    // order in which the values of each row are read below.
    columns->clear();
    for (int i = 0; i < rs.fieldCount(); ++i)
        *columns << rs.fieldName(i);
    while (!rs.eof()) {
        QVariantList row;
        for (int i = 0; i < rs.fieldCount(); ++i)
            row << rs.value(i);
        rows << row;
        rs.moveNext();
    }
    return rows;
}
}  // namespace

// The parameter is the database kind, so each TEST_P runs once per backend. A test first calls
// install(), then opens its own connection for setting up or checking, and then gets a presence
// object from logOn().
class PresenceData : public PresenceFixture, public ::testing::WithParamInterface<dbtest::Kind> {
protected:
    void SetUp() override
    {
        // The base fixture is set up before the skip is decided. GTEST_SKIP in SetUp keeps the
        // test body from running at all.
        PresenceFixture::SetUp();
        if (GetParam() == dbtest::Kind::PostgreSQL && !dbtest::serverAvailable())
            GTEST_SKIP() << "no PostgreSQL server for this run";
    }
    // Makes a fresh installation on the backend under test. The check inside only records a
    // failure, because the function returns a value; callers therefore assert ok() again before
    // they use the result.
    std::unique_ptr<testinst::TestInstallation> install(bool admin)
    {
        testinst::Options o;
        o.kind = GetParam() == dbtest::Kind::SQLite ? testinst::Kind::SQLite : testinst::Kind::PostgreSQL;
        o.userIsAdmin = admin;
        auto inst = std::make_unique<testinst::TestInstallation>(o);
        EXPECT_TRUE(inst->ok()) << inst->error().toStdString();
        // KZVUserObject is given only a name and a password, so the installation is applied to the
        // process before any such object is made.
        inst->applyToThisProcess();
        return inst;
    }
    // Name and password are set before the log-on. A true result from logOnUser does not prove the
    // password: a wrong one gets through here and is refused only when data is asked for.
    std::unique_ptr<KZVUserObject> logOn(const testinst::TestInstallation& inst, const QString& password)
    {
        auto o = std::make_unique<KZVUserObject>();
        o->letUser(inst.userName());
        o->letPassword(password);
        EXPECT_TRUE(o->logOnUser());
        return o;
    }
};

TEST_P(PresenceData, OnlyALoggedOnObjectWithAValidAccountIsServed)
{
    auto inst = install(false);
    ASSERT_TRUE(inst->ok());
    auto cn = inst->connectAsAdmin();  // ProgUtils is the administrators'
    // With this setting on, a patient table is configured, so an empty answer below comes from the
    // account and not from the "No patient table is configured." case.
    ASSERT_TRUE(put(*cn, "ProgUtils", "NEW_DB_ONLY", "True"));

    struct Case {
        const char* what;
        bool logOn;
        QString password;
    };
    const QList<Case> cases = {
        {"not logged on", false, inst->password()},
        {"no password", true, ""},
        {"wrong password", true, "not-the-password"},
    };
    for (const Case& c : cases) {
        // Each case gets a new object, so no log-on or password is carried over from the case
        // before.
        auto o = std::make_unique<KZVUserObject>();
        o->letUser(inst->userName());
        o->letPassword(c.password);
        if (c.logOn)
            ASSERT_TRUE(o->logOnUser());
        // The spy starts after the log-on, so the count of one below belongs to getPatientTable
        // alone.
        QSignalSpy errors(o.get(), &KZVUserObject::SystemError);
        const PatientTable t = o->getPatientTable();
        EXPECT_TRUE(t.columns().isEmpty()) << c.what;
        EXPECT_TRUE(rowsOf(t).isEmpty()) << c.what;
        // This check is fatal because the next line reads errors[0], which does not exist when no
        // signal came.
        ASSERT_EQ(errors.count(), 1) << c.what;
        EXPECT_EQ(errors[0][0].toString(), kBadAccount) << c.what;
        EXPECT_FALSE(o->setValue("UserDB", "k", "v")) << c.what;
    }
    // The wrong password was used in the last case, so by now both logs have had their chance to
    // record it.
    EXPECT_FALSE(userLog().contains("not-the-password"));
    EXPECT_FALSE(errLog().contains("not-the-password"));
}

TEST_P(PresenceData, PatientTableIsACopyOfTheRowsAndASecondCallWorks)
{
    auto inst = install(false);
    ASSERT_TRUE(inst->ok());
    auto cn = inst->connectAsAdmin();  // ProgUtils is the administrators'
    ASSERT_TRUE(put(*cn, "ProgUtils", "NEW_DB_ONLY", "True"));
    // The values cover an apostrophe, a space inside a name and an empty first name; each must
    // come back unchanged.
    const QList<QStringList> patients = {{"P1", "O'Brien", "Mary Ann"}, {"P2", "Smith", "Jo"}, {"P3", "Lee", ""}};
    for (const QStringList& p : patients)
        ASSERT_TRUE(cn->execute("INSERT INTO [Patients] ([PatientID], [lastName], [firstName]) VALUES (?, ?, ?)",
                                {p[0], p[1], p[2]}));
    QStringList columns;
    // The expected rows are read from the same table through the database layer. They are compared
    // by position later, so both reads have to deliver rows and columns in the same order.
    const QList<QVariantList> expected = readAll(*cn, "Patients", &columns);
    ASSERT_EQ(expected.size(), 3);

    auto o = logOn(*inst, inst->password());
    // Both calls use the same object. The second shows that the first left nothing behind that
    // stops the table from being read again.
    for (int call = 1; call <= 2; ++call) {
        QSignalSpy errors(o.get(), &KZVUserObject::SystemError);
        const PatientTable t = o->getPatientTable();
        EXPECT_EQ(errors.count(), 0) << "call " << call;
        EXPECT_EQ(t.columns(), columns) << "call " << call;
        const QList<QVariantList> rows = rowsOf(t);
        EXPECT_EQ(t.rowCount(), expected.size()) << "call " << call;
        // Fatal, because the loop below indexes rows by the expected size. The line before checks
        // the count the table itself reports, this one the count after decoding.
        ASSERT_EQ(rows.size(), expected.size()) << "call " << call;
        for (int i = 0; i < expected.size(); ++i)
            EXPECT_EQ(rows[i], expected[i]) << "call " << call << " row " << i;
    }
}

TEST_P(PresenceData, NoPatientTableConfigured)
{
    auto inst = install(false);
    ASSERT_TRUE(inst->ok());
    auto cn = inst->connectAsAdmin();  // ProgUtils is the administrators'
    // Any of these three settings can point to a source of patients, so all are turned off to
    // reach the error.
    for (const char* key : {"NEW_DB_ONLY", "CONNECT_TO_OUTSIDE_DB", "IMPORT_TO_KZV"})
        ASSERT_TRUE(put(*cn, "ProgUtils", key, "False"));
    auto o = logOn(*inst, inst->password());
    QSignalSpy errors(o.get(), &KZVUserObject::SystemError);
    EXPECT_TRUE(o->getPatientTable().columns().isEmpty());
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors[0][0].toString(), "No patient table is configured.");
    // Imported patients live in our own table.
    ASSERT_TRUE(put(*cn, "ProgUtils", "IMPORT_TO_KZV", "True"));
    // The same object now succeeds without a new log-on, so the settings are read at each call.
    // The test adds no patients, which is why it looks at the columns and not at the rows.
    EXPECT_FALSE(o->getPatientTable().columns().isEmpty());
}

TEST_P(PresenceData, OutsideSourceComesFromTheMachineSettingsAndItsTableNameIsChecked)
{
    auto inst = install(false);
    ASSERT_TRUE(inst->ok());
    auto cn = inst->connectAsAdmin();  // ProgUtils is the administrators'
    // Two outside files: the one the machine settings name, and one a table row names.
    // (A file source lies inside the installation.)
    const QString good = inst->root() + "/outside.db";
    const QString planted = inst->root() + "/planted.db";
    // Both files hold a table of the same shape with one row each. Only the id differs, G1 or X1,
    // so the id in the answer tells which file was read.
    for (const QString& file : {good, planted}) {
        platform::db::Connection o;
        ASSERT_TRUE(o.openFile(file, true));
        ASSERT_TRUE(o.execute("CREATE TABLE patrec (id TEXT, name TEXT)"));
        ASSERT_TRUE(o.execute("INSERT INTO patrec VALUES (?, ?)", {file == good ? "G1" : "X1", "outside"}));
    }
    ASSERT_TRUE(platform::settings::machinePut("Scrivana", "EXTERNAL_DB_CONNSTR", "Driver=QSQLITE;Database=" + good));
    ASSERT_TRUE(put(*cn, "ProgUtils", "NEW_DB_ONLY", "False"));
    ASSERT_TRUE(put(*cn, "ProgUtils", "CONNECT_TO_OUTSIDE_DB", "True"));
    // This row has the same key as the machine setting but names the other file. Getting G1 below
    // shows that the machine setting decides and the table row is not followed.
    ASSERT_TRUE(put(*cn, "ProgUtils", "EXTERNAL_DB_CONNSTR", "Driver=QSQLITE;Database=" + planted));
    ASSERT_TRUE(put(*cn, "ProgUtils", "EXTERNAL_DB_TABLENAME", "patrec"));

    auto o = logOn(*inst, inst->password());
    PatientTable t = o->getPatientTable();
    ASSERT_EQ(rowsOf(t).size(), 1);
    EXPECT_EQ(rowsOf(t)[0].value(0).toString(), "G1");

    // Two names try to add a statement, the second by closing a quoted name first. sqlite_master
    // does exist in a SQLite file but is its own catalogue, and the last name exists nowhere.
    const QStringList hostile = {"patrec; DROP TABLE patrec", "patrec\" ; DELETE FROM patrec; --", "sqlite_master",
                                 "nosuchtable"};
    for (const QString& name : hostile) {
        ASSERT_TRUE(put(*cn, "ProgUtils", "EXTERNAL_DB_TABLENAME", name));
        // A new spy for each name, so one refused name must give exactly one error.
        QSignalSpy errors(o.get(), &KZVUserObject::SystemError);
        t = o->getPatientTable();
        EXPECT_TRUE(rowsOf(t).isEmpty()) << name.toStdString();
        EXPECT_EQ(errors.count(), 1) << name.toStdString();
    }
    platform::db::Connection check;
    ASSERT_TRUE(check.openFile(good));
    // The single row is still there, so neither the DROP nor the DELETE inside the names was run.
    EXPECT_EQ(check.scalar("SELECT COUNT(*) FROM patrec").toInt(), 1);
    EXPECT_TRUE(errLog().contains("Error in KZV.getPatientTable")) << errLog().toStdString();
}

TEST_P(PresenceData, SetValueWritesBoundValuesInTheKeyValueTablesOnly)
{
    auto inst = install(false);
    ASSERT_TRUE(inst->ok());
    auto cn = inst->connectAsUser();
    auto o = logOn(*inst, inst->password());

    struct Case {
        QString table, key, value;
        bool ok;
    };
    const QString me = inst->userName();
    // The first two cases write one key twice, and the count after the loop must be 1. The
    // lower-case "userdb" shows that the table name is accepted in other capitals too.
    const QList<Case> cases = {
        {"UserDB", me + "_Color", "blue", true},
        {"UserDB", me + "_Color", "green", true},  // the row is updated
        {"UserDB", me + "_Note", "it's 'quoted'", true},
        {"userdb", me + "_Lower", "x", true},
        {"UserDB", "O'Brien_Note", "x", false},        // another account's row: Admins only
        {"ProgUtils", "SOME_SETTING", "True", false},  // Admins only
        {"ProgUtils", "FaxPropertiesSet", "True", true},  // a value an account's work keeps, by Write
        {"Patients", "PatientID", "P9", false},
        {"UserDB; DROP TABLE UserDB", "k", "v", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(o->setValue(c.table, c.key, c.value), c.ok) << c.table.toStdString() << "/" << c.key.toStdString();
        // The stored value is read back only for accepted writes, since a refused table name can't
        // be put into a query. Refused keys are counted separately after the loop.
        if (c.ok)
            EXPECT_EQ(get(*cn, c.table, c.key), c.value) << c.key.toStdString();
    }
    EXPECT_EQ(cn->scalar("SELECT COUNT(*) FROM [UserDB] WHERE [Key] = ?", {me + "_Color"}).toInt(), 1);
    EXPECT_EQ(cn->scalar("SELECT COUNT(*) FROM [UserDB] WHERE [Key] = ?", {"O'Brien_Note"}).toInt(), 0);
    EXPECT_TRUE(cn->hasTable("UserDB"));
    EXPECT_EQ(cn->scalar("SELECT COUNT(*) FROM [ProgUtils] WHERE [Key] = ?", {"SOME_SETTING"}).toInt(), 0);
    EXPECT_TRUE(errLog().contains("Error in main.setValue: ")) << errLog().toStdString();

    // Before log-on: False, nothing written.
    auto early = std::make_unique<KZVUserObject>();
    // A name alone is not a log-on, so the write below must fail and leave no row.
    early->letUser("someone");
    EXPECT_FALSE(early->setValue("UserDB", "early_Key", "v"));
    EXPECT_EQ(cn->scalar("SELECT COUNT(*) FROM [UserDB] WHERE [Key] = ?", {"early_Key"}).toInt(), 0);

    // returnValue reads with the same rules.
    EXPECT_EQ(o->returnValue(*cn, "UserDB", me + "_Note"), "it's 'quoted'");
    // The two empty-handed answers differ: a missing key in an allowed table gives the marker
    // text, while a table outside the key/value tables gives an empty string.
    EXPECT_EQ(o->returnValue(*cn, "UserDB", "no such key"), "NO_VALUE_FOUND");
    EXPECT_EQ(o->returnValue(*cn, "Patients", "x"), "");
    EXPECT_FALSE(userLog().contains(inst->password()));
    EXPECT_FALSE(errLog().contains(inst->password()));
}

// The service's account is held to its permissions as the main program
// holds it: a Read-only account keeps its own settings, and neither the
// values of ProgUtils that need Write nor another account's settings.
TEST_P(PresenceData, AReadOnlyAccountKeepsItsOwnSettingsOnly)
{
    auto inst = install(false);
    ASSERT_TRUE(inst->ok());
    auto admin = inst->connectAsAdmin();
    // Another account's value is stored first, so the last line of the test can show it is still
    // "red" after the refused write.
    ASSERT_TRUE(put(*admin, "UserDB", inst->adminUser() + "_Color", "red"));
    ASSERT_TRUE(put(*admin, "UserDB", platform::db::changeRightsKey(inst->userName()),
                    QString::number(platform::db::RightToRead)));
    // On PostgreSQL the right is also set through the account store, in addition to the UserDB
    // row. The message allows for a null store, so a failure there is reported and does not crash.
    if (GetParam() == dbtest::Kind::PostgreSQL) {
        auto store = platform::db::AccountStore::forConnection(*admin);
        ASSERT_TRUE(store && store->setChangeRights(inst->userName(), platform::db::RightToRead))
            << (store ? store->lastError().toStdString() : std::string());
    }
    auto o = logOn(*inst, inst->password());
    const struct {
        QString table, key;
        bool ok;
    } cases[] = {
        {"UserDB", inst->userName() + "_Color", true},
        {"ProgUtils", "FaxPropertiesSet", false},
        {"UserDB", inst->adminUser() + "_Color", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.table + "/" + c.key).toStdString());
        EXPECT_EQ(o->setValue(c.table, c.key, "blue"), c.ok);
        // One comparison covers both outcomes: an accepted write must have stored "blue", and a
        // refused one must not have.
        EXPECT_EQ(get(*admin, c.table, c.key) == "blue", c.ok);
    }
    EXPECT_EQ(get(*admin, "UserDB", inst->adminUser() + "_Color"), "red");
}

// The same key is refused to an ordinary account in the SetValue test above. Here the account is
// an administrator, and the apostrophe in the value must survive.
TEST_P(PresenceData, AdminsMayWriteProgUtils)
{
    auto inst = install(true);
    ASSERT_TRUE(inst->ok());
    auto cn = inst->connectAsUser();
    auto o = logOn(*inst, inst->password());
    EXPECT_TRUE(o->setValue("ProgUtils", "SOME_SETTING", "a'b"));
    EXPECT_EQ(get(*cn, "ProgUtils", "SOME_SETTING"), "a'b");
}

TEST(PatientTableCells, ValuesComeBackWithTheirTypesAndDamageGivesNoRows)
{
    // An empty string and a null string stand side by side in the first row, because in Qt 6 they
    // are different variants. The second row adds text beyond ASCII, a double, a date with time
    // and a null int.
    const QList<QVariantList> rows = {
        {QString("O'Brien"), QString(), QVariant(QMetaType::fromType<QString>()), 42},
        {QString::fromUtf8("Müller ✓"), 3.25, QDateTime(QDate(2026, 3, 2), QTime(9, 30)), QVariant(QMetaType::fromType<int>())},
    };
    // The writer is told nothing about rows. Eight values go in one after the other, and decoding
    // with 4 columns makes two rows of them.
    patienttable::Writer w;
    for (const QVariantList& r : rows)
        for (const QVariant& v : r)
            w.add(v);
    const QByteArray cells = w.take();
    const QList<QVariantList> back = patienttable::decode(cells, 4);
    ASSERT_EQ(back.size(), rows.size());
    for (int i = 0; i < rows.size(); ++i)
        for (int k = 0; k < 4; ++k) {
            // Equal values are not enough, since QVariant can find numbers of different types
            // equal. The null flag and the type are therefore compared separately.
            EXPECT_EQ(back[i][k], rows[i][k]) << i << "," << k;
            EXPECT_EQ(back[i][k].isNull(), rows[i][k].isNull()) << i << "," << k;
            EXPECT_EQ(back[i][k].typeId(), rows[i][k].typeId()) << i << "," << k;
        }
    // Cut short, a wrong column count or an unknown tag: no rows, never a crash.
    EXPECT_TRUE(patienttable::decode(cells.left(cells.size() - 3), 4).isEmpty());
    // Eight cells in rows of 3 would leave two over, and the answer is then no rows at all, not
    // the two full ones.
    EXPECT_TRUE(patienttable::decode(cells, 3).isEmpty());
    QByteArray bad = cells;
    // The first byte is the tag of the first cell. If the codec ever gains a tag with this number,
    // the test needs another one.
    bad[0] = '\7';
    EXPECT_TRUE(patienttable::decode(bad, 4).isEmpty());
    EXPECT_TRUE(patienttable::decode(QByteArray(), 4).isEmpty());
}

// Without this line the TEST_P bodies would have no parameter to run with. The function turns the
// database kind into the last part of each test's name.
INSTANTIATE_TEST_SUITE_P(Backends, PresenceData, ::testing::Values(dbtest::Kind::SQLite, dbtest::Kind::PostgreSQL),
                         [](const ::testing::TestParamInfo<dbtest::Kind>& i) { return dbtest::kindName(i.param); });
