// On a server, what an account's boxes in the user manager allow is what any
// client can do with the practice's tables: a plain PostgreSQL client
// logged on as a Read-only account, as an account without Delete, as one
// with every permission and as an administrator, statement by statement on
// each table the practice writes. The administrators' tables are theirs; an
// account's own settings rows are its own; the rest follows Write, and
// deletes Delete.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>

#include "AccountStore.h"
#include "ChangeRights.h"
#include "UsersFixture.h"

namespace {

using platform::db::RightToDelete;
using platform::db::RightToRead;
using platform::db::RightToWrite;

// What a statement needs of the account that runs it.
enum Need { Free, Write, Delete, AdminTable, AdminRow, RightsRow };

struct Statement {
    QString sql;  // as a plain client writes it: %1 the account's name, %2 the administrator's
    Need need;
};

// A plain client of the server, logged on as the role: no layer of ours.
class PlainClient {
public:
    PlainClient(const QString& database, const QString& role, const QString& password)
        : mName("plain_" + QUuid::createUuid().toString(QUuid::Id128))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", mName);
        db.setHostName(qEnvironmentVariable("SCRIVANA_PG_HOST"));
        db.setPort(qEnvironmentVariable("SCRIVANA_PG_PORT", "5432").toInt());
        db.setDatabaseName(database);
        db.setUserName(role);
        db.setPassword(password);
        mOpen = db.open();
        if (!mOpen)
            mError = db.lastError().text();
    }
    ~PlainClient()
    {
        QSqlDatabase::database(mName, false).close();
        QSqlDatabase::removeDatabase(mName);
    }
    bool open() const { return mOpen; }
    QString error() const { return mError; }
    // Runs the statement and takes it back; true when the server took it.
    bool tryStatement(const QString& sql)
    {
        QSqlDatabase db = QSqlDatabase::database(mName, false);
        QSqlQuery q(db);
        q.exec("BEGIN");
        const bool ran = q.exec(sql);
        // The server's primary message, without its severity and state.
        mError = ran ? QString() : q.lastError().databaseText().section('\n', 0, 0).remove("ERROR:").trimmed();
        q.exec("ROLLBACK");
        return ran;
    }

private:
    QString mName;
    bool mOpen = false;
    QString mError;
};

class ServerRights : public userstest::UsersTest {};

TEST_P(ServerRights, WhatTheBoxesAllowIsWhatAnyClientCanDo)
{
    install(true);
    const QString database = inst().connectAsAdmin()->serverLink().database;
    const QString admin = inst().userName();
    auto adminCn = inst().connectAsAdmin();
    ASSERT_TRUE(adminCn && adminCn->isOpen());
    auto store = platform::db::AccountStore::forConnection(*adminCn);
    ASSERT_TRUE(store);
    // Rows of each table for the statements to meet, the administrator's settings among them.
    for (const QString& sql :
         {QString("INSERT INTO UserDB ([Key],[Value]) VALUES ('%1_Zoom','100')").arg(admin),
          QString("INSERT INTO UserDB ([Key],[Value]) VALUES ('%1_ExamHeader','Dr. Who')").arg(admin),
          QString("INSERT INTO UserDB ([Key],[Value]) VALUES ('businessName','The Practice')"),
          QString("INSERT INTO StandardDocs (referenceID, docText, docName) VALUES (9001,'text','Standard')"),
          QString("INSERT INTO tmpltHdrCfg (ID, name, fldlist) VALUES (9001,'Header','lastName')"),
          QString("INSERT INTO DocLockAudit (ID, ReferenceID, PreviousHolder, NewHolder) VALUES (9001,'D1','a','b')"),
          QString("INSERT INTO style_names (ID, name, type, userid, DocType) VALUES (9001,'Mine','custom','x',1)"),
          QString("INSERT INTO style_attr (ID, styleid, attr_name, attr_value) VALUES (9001,9001,'color','red')"),
          QString("INSERT INTO nextid (tablename, nextid) VALUES ('Counted',1)")})
        ASSERT_TRUE(adminCn->execute(sql)) << sql.toStdString() << ": " << adminCn->lastError().toStdString();

    const Statement statements[] = {
        {"UPDATE provider SET lastname = 'Changed'", AdminTable},
        {"INSERT INTO provider (providerid, scope, lastname) VALUES (9001, 1, 'New')", AdminTable},
        {"DELETE FROM provider", AdminTable},
        {"UPDATE contacttypes SET type = 'Changed'", AdminTable},
        {"INSERT INTO contacttypes (contacttypeid, type) VALUES (9001, 'New')", AdminTable},
        {"DELETE FROM contacttypes", AdminTable},
        {"DELETE FROM stateprovince", AdminTable},
        {"INSERT INTO userdb (key, value) VALUES ('%1_Font', 'Courier')", Free},
        {"UPDATE userdb SET value = '120' WHERE key = '%1_Zoom'", Free},
        {"DELETE FROM userdb WHERE key = '%1_Zoom'", Free},
        {"UPDATE userdb SET value = '50' WHERE key = '%2_Zoom'", AdminRow},
        {"INSERT INTO userdb (key, value) VALUES ('%1_ReferralHeader', 'My letterhead')", Free},
        {"UPDATE userdb SET value = 'Another letterhead' WHERE key = '%2_ExamHeader'", AdminRow},
        {"DELETE FROM userdb WHERE key = '%2_ExamHeader'", AdminRow},
        {"INSERT INTO userdb (key, value) VALUES ('%2_Font', 'Courier')", AdminRow},
        {"UPDATE userdb SET key = '%1_Stolen' WHERE key = '%2_ExamHeader'", AdminRow},
        {"UPDATE userdb SET value = 'Another' WHERE key = 'businessName'", AdminRow},
        {"UPDATE userdb SET value = '7' WHERE key = '%1_RIGHTS'", RightsRow},
        {"UPDATE progutils SET value = 'True' WHERE key = 'CONNECT_TO_OUTSIDE_DB' OR key = 'DBVersion'", AdminRow},
        {"INSERT INTO progutils (key, value) VALUES ('ARCHIVED_FOR', 'elsewhere')", AdminRow},
        {"UPDATE progutils SET value = value WHERE key = 'version'", Write},
        {"DELETE FROM progutils WHERE key = 'version'", Delete},
        {"UPDATE printconfig SET description = 'Changed'", Write},
        {"INSERT INTO printconfig (printcfgid, description) VALUES (9001, 'New')", Write},
        {"DELETE FROM printconfig", Delete},
        {"UPDATE style_names SET description = 'Changed' WHERE id = 9001", Write},
        {"DELETE FROM style_names WHERE id = 9001", Delete},
        {"INSERT INTO style_attr (id, styleid, attr_name, attr_value) VALUES (9002, 9001, 'size', '10')", Write},
        {"DELETE FROM style_attr WHERE styleid = 9001", Write},  // a style's save rewrites them
        {"INSERT INTO tmplthdrcfg (id, name, fldlist) VALUES (9002, 'Another', 'firstName')", Write},
        {"DELETE FROM tmplthdrcfg WHERE id = 9001", Delete},
        {"UPDATE standarddocs SET doctext = 'Changed'", Write},
        {"DELETE FROM standarddocs", Delete},
        {"UPDATE nextid SET nextid = nextid + 1 WHERE tablename = 'Counted'", Write},
        {"INSERT INTO doclockaudit (id, referenceid, previousholder, newholder) VALUES (9002, 'D2', 'a', 'b')",
         Write},
        {"DELETE FROM doclockaudit", Delete},
        // A NIP's value table an administrator made once the accounts were held back.
        {"INSERT INTO %3 (encounterid, pulse) VALUES (9002, '80')", Write},
        {"UPDATE %3 SET pulse = '90'", Write},
        {"DELETE FROM %3", Delete},
    };


    // The accounts, their boxes saved as the user manager's Save saves them.
    struct Account {
        const char* what;
        int rights;  // 0: the administrator
        QString name;
    };
    QList<Account> accounts = {{"Read only", RightToRead, {}},
                               {"no Delete", RightToRead | RightToWrite, {}},
                               {"every permission", RightToRead | RightToWrite | RightToDelete, {}},
                               {"the administrator", 0, admin}};
    for (Account& a : accounts) {
        if (!a.name.isEmpty())
            continue;
        a.name = uniqueName("acct");
        ASSERT_TRUE(store->createAccount(a.name, "Acct-pass-1", {"Users"})) << store->lastError().toStdString();
        mExtraRoles << a.name;
        ASSERT_TRUE(adminCn->execute("INSERT INTO UserDB ([Key],[Value]) VALUES (?,?)",
                                     {platform::db::changeRightsKey(a.name), QString::number(a.rights)}));
        ASSERT_TRUE(store->setChangeRights(a.name, a.rights)) << store->lastError().toStdString();
        ASSERT_TRUE(adminCn->execute("INSERT INTO UserDB ([Key],[Value]) VALUES (?,'100')", {a.name + "_Zoom"}));
    }

    // A table made at run time (as a NIP's new group makes one), after the guards were placed.
    const QString madeLater = "nipvalues_later";
    ASSERT_TRUE(adminCn->createTable(madeLater, {{"EncounterID", "dbLong", 0, 2}, {"Pulse", "dbText", 10, 0}}))
        << adminCn->lastError().toStdString();
    ASSERT_TRUE(adminCn->execute("INSERT INTO " + madeLater + " (EncounterID, Pulse) VALUES (9001, '70')"))
        << adminCn->lastError().toStdString();

    for (const Account& a : accounts) {
        SCOPED_TRACE(a.what);
        PlainClient client(database, a.name, a.rights ? QString("Acct-pass-1") : inst().password());
        ASSERT_TRUE(client.open()) << client.error().toStdString();
        for (const Statement& s : statements) {
            const QString sql = QString(s.sql).replace("%1", a.name).replace("%2", admin).replace("%3", madeLater);
            SCOPED_TRACE(sql.toStdString());
            Need refusedFor = Free;
            if (a.rights != 0) {
                if (s.need == AdminTable || s.need == AdminRow || s.need == RightsRow)
                    refusedFor = s.need;
                else if (s.need == Write && !(a.rights & RightToWrite))
                    refusedFor = Write;
                else if (s.need == Delete && !(a.rights & RightToDelete))
                    refusedFor = Delete;
            }
            const bool ran = client.tryStatement(sql);
            EXPECT_EQ(ran, refusedFor == Free) << client.error().toStdString();
            const QString said = client.error();
            switch (refusedFor) {
            case Free:
                break;
            case Write:
                EXPECT_EQ(said, platform::db::changeRefusalText(RightToWrite));
                break;
            case Delete:
                EXPECT_EQ(said, platform::db::changeRefusalText(RightToDelete));
                break;
            case AdminTable:
                EXPECT_TRUE(said.startsWith("permission denied for table")) << said.toStdString();
                break;
            case AdminRow:
                EXPECT_EQ(said, platform::db::administratorsOnlyRefusalText());
                break;
            case RightsRow:
                EXPECT_EQ(said, platform::db::rightsRowsRefusalText());
                break;
            }
        }
    }

    // Every table of the practice, whatever its name: a row added by the
    // Read-only account is refused by the rights (before any check of the
    // row's values), and a delete by the account without Delete is refused
    // wherever there is a row to delete, but for the rows a save rewrites.
    const QStringList tables = adminCn->tables();
    ASSERT_GT(tables.size(), 30);
    PlainClient readOnly(database, accounts[0].name, "Acct-pass-1");
    PlainClient noDelete(database, accounts[1].name, "Acct-pass-1");
    ASSERT_TRUE(readOnly.open() && noDelete.open());
    const QStringList refusals = {platform::db::changeRefusalText(RightToWrite),
                                  platform::db::administratorsOnlyRefusalText()};
    const QList<platform::db::GuardedTable> guarded = platform::db::guardedTablesWith({});
    for (const QString& t : tables) {
        SCOPED_TRACE(t.toStdString());
        const QString table = adminCn->quoteIdentifier(t);
        EXPECT_FALSE(readOnly.tryStatement("INSERT INTO " + table + " DEFAULT VALUES"));
        const QString said = readOnly.error();
        EXPECT_TRUE(refusals.contains(said) || said.startsWith("permission denied for table")) << said.toStdString();
        if (adminCn->scalar("SELECT COUNT(*) FROM " + table).toInt() == 0)
            continue;
        const bool rewritten = std::any_of(guarded.begin(), guarded.end(), [&](const platform::db::GuardedTable& g) {
            return g.rewrittenRows && g.table.compare(t, Qt::CaseInsensitive) == 0;
        });
        EXPECT_EQ(noDelete.tryStatement("DELETE FROM " + table), rewritten) << noDelete.error().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Server, ServerRights, ::testing::Values(dbtest::Kind::PostgreSQL), userstest::kindName);

}  // namespace
