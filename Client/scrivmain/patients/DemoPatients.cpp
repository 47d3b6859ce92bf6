#include "patients/DemoPatients.h"

#include <QDate>
#include <QLocale>
#include <QStringList>

#include "Connection.h"
#include "Globals.h"
#include "startup/CKZVVars.h"

namespace {
bool exec(platform::db::Connection* cn, const QString& sql, const QVariantList& values, QString* error)
{
    if (cn->execute(sql, values))
        return true;
    if (error)
        *error = cn->lastError();
    return false;
}
}  // namespace

bool addDemoPatientRecords(QString* error)
{
    platform::db::Connection* cn = gVars && gVars->Connection() ? gVars->Connection().get() : nullptr;
    if (!cn) {
        if (error)
            *error = "no database connection";
        return false;
    }
    if (cn->scalar("SELECT COUNT(*) FROM [Patients] WHERE [PatientID] LIKE 'D0%'").toLongLong() > 0)
        return true;
    const QStringList last = {"Abbott", "Baker", "Carter", "Diaz", "Evans", "Foster", "Garcia", "Hughes",
                              "Ibsen", "Jensen", "Keller", "Lopez", "Miller", "Nguyen", "O'Brien", "Patel",
                              "Quinn", "Reyes", "Smith", "Smith", "Smithers", "Turner", "Underwood", "Vargas",
                              "Walsh", "Xu", "Young", "Zimmerman", "Morgan", "Hale"};
    const QStringList first = {"Ann", "Ben", "Clara", "Dev", "Ella", "Finn", "Gina", "Hank", "Ivy", "Jon",
                               "Kara", "Luis", "Mia", "Nam", "Sean", "Priya", "Ruth", "Rosa", "John", "John",
                               "Sam", "Tara", "Uma", "Vic", "Will", "Xia", "Yara", "Zed", "Maya", "Hugo"};
    if (!cn->beginTransaction()) {
        if (error)
            *error = cn->lastError();
        return false;
    }
    auto fail = [&] {
        cn->rollbackTransaction();
        return false;
    };
    const qlonglong contactBase = cn->scalar("SELECT COALESCE(MAX([number]),0) FROM [Referrals]").toLongLong();
    const qlonglong contactType = cn->scalar("SELECT COALESCE(MIN([ContactTypeID]),1) FROM [ContactTypes]").toLongLong();
    const char* contacts[][3] = {{"Gregory", "House", "MD"}, {"Lisa", "Cuddy", "MD"}, {"James", "Wilson", "DO"}};
    for (int c = 0; c < 3; ++c)
        if (!exec(cn,
                  "INSERT INTO [Referrals]([number],[firstName],[lastName],[degree],[ContactTypeID]) VALUES(?,?,?,?,?)",
                  {contactBase + c + 1, contacts[c][0], contacts[c][1], contacts[c][2], contactType}, error))
            return fail();
    qlonglong linkKey = cn->scalar("SELECT COALESCE(MAX([rfKeyID]),0) FROM [ReferralKey]").toLongLong();
    qlonglong recipKey = cn->scalar("SELECT COALESCE(MAX([ID]),0) FROM [DocumentContacts]").toLongLong();
    qlonglong encounter = cn->scalar("SELECT COALESCE(MAX([EncounterID]),0) FROM [Encounter]").toLongLong();
    qlonglong attachment = cn->scalar("SELECT COALESCE(MAX([AttachmentID]),0) FROM [Attachment]").toLongLong();
    const QDate base(2026, 3, 2);
    for (int i = 0; i < last.size(); ++i) {
        const QString id = QString("D%1").arg(i + 1, 4, 10, QChar('0'));
        const QVariant deleted = i == 7 ? QVariant(QString("1")) : QVariant();  // Hughes was deleted
        if (!exec(cn,
                  "INSERT INTO [Patients]([PatientID],[AccountNumber],[lastName],[firstName],[Sex],[Deleted]) "
                  "VALUES(?,?,?,?,?,?)",
                  {id, QString::number(20001 + i), last[i], first[i], i % 2 ? "F" : "M", deleted}, error))
            return fail();
        if (i % 3 == 2)  // every third patient has no records
            continue;
        // Documents of each type, the letters to a contact among them.
        for (int d = 0; d < 4; ++d) {
            const int type = d == 3 ? 2 : d + 1;
            const QString key = id + "-" + QString::number(d + 1);
            const QString date = QLocale::c().toString(base.addDays(i * 3 + d), "M/d/yyyy");
            const QString title = type == 1 ? "Office Visit" : type == 2 ? (d == 3 ? "Referral Letter" : "Patient Letter")
                                                                          : "Prescription";
            if (!exec(cn,
                      "INSERT INTO [Documents]([ReferenceID],[PatientID],[DocText],[TemplateName],[doctype],"
                      "[examdate],[specialty]) VALUES(?,?,?,?,?,?,?)",
                      {key, id, title + " for " + first[i] + " " + last[i] + ".", title, type, date,
                       "Family Practice"},
                      error))
                return fail();
            if (!exec(cn, "INSERT INTO [printinfo]([referenceID],[finalized],[docdate]) VALUES(?,?,?)",
                      {key, (i + d) % 2 ? -1 : 0, date}, error))
                return fail();
            if (d == 3) {
                const qlonglong contact = contactBase + 1 + (i % 3);
                if (!exec(cn, "INSERT INTO [ReferralKey]([rfKeyID],[number],[patientID]) VALUES(?,?,?)",
                          {++linkKey, contact, id}, error) ||
                    !exec(cn,
                          "INSERT INTO [DocumentContacts]([ID],[documentID],[Main_Recip],[referralID],[patientID]) "
                          "VALUES(?,?,?,?,?)",
                          {++recipKey, key, -1, contact, id}, error))
                    return fail();
            }
        }
        if (i == 0 || i == 4) {
            // A NIP encounter and an attachment row.
            if (!exec(cn,
                      "INSERT INTO [Encounter]([EncounterID],[EncounterMethodID],[PatientID],[EncounterDate],"
                      "[Description]) VALUES(?,?,?,?,?)",
                      {++encounter, 1, id, QDateTime(base.addDays(i), QTime(9, 30)), "Intake examination"}, error))
                return fail();
            if (!exec(cn,
                      "INSERT INTO [Encounter]([EncounterID],[EncounterMethodID],[PatientID],[EncounterDate],"
                      "[Description]) VALUES(?,?,?,?,?)",
                      {++encounter, 5, id, QDateTime(base.addDays(i), QTime(10, 0)), "Attachments"}, error))
                return fail();
            if (!exec(cn,
                      "INSERT INTO [Attachment]([AttachmentID],[EncounterID],[Description],[Deleted],[OriginDate])"
                      " VALUES(?,?,?,?,?)",
                      {++attachment, encounter, "Lab results", "False",
                       QLocale::c().toString(base.addDays(i), "M/d/yyyy")},
                      error))
                return fail();
        }
    }
    if (!cn->commitTransaction()) {
        if (error)
            *error = cn->lastError();
        return fail();
    }
    return true;
}
