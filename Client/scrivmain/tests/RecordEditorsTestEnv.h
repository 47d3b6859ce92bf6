/*
 * Surrounds the record editors with what they expect of the running program. The constructor
 * creates and fills tables, reads the contact field list, then puts lambdas into the process-wide
 * record host that append a line of text to `tree`. A test seeds fields, contacts and links
 * through the helpers, runs an editor, and compares `tree` and links() with what it expects.
 */
#pragma once
// A scratch practice database for the record editors: contact, link, patient,
// worksheet and reference tables with their resource rows, the contact field
// list, and the main window's tree answered by a recording fake.
#include <QApplication>
#include <QStringList>

#include "PatientsTestSupport.h"
#include "RecordsDbEnv.h"
#include "records/RecordHost.h"
#include "records/frmEntryModule.h"
#include "startup/fieldStructure.h"

namespace recordeditors {

struct PatientField {
    QString name;
    QString displayType;
    int required = 0;
    int maxLength = 50;
    QString translation;
    QString caption;  // the field's name when empty
};

struct Env : recordsdb::Env {
    QStringList tree;  // what the editors asked of the tree
    // Read by the host's lambda at call time, so a test may change it midway; the
    // setCurrentPatient hook records the request but leaves this value as it was.
    QString currentPatient = "P1";

    explicit Env(dbtest::Kind kind) : recordsdb::Env(kind)
    {
        tables({"ReferralKey", "Referrals", "ContactTypes", "transmedia", "printinfo", "stateprovince", "Patients",
                "DBFieldGroups", "DBFields", "WSData", "Classes", "Documents"});
        recordstest::loadRows(cn.get(), "transmedia");
        recordstest::loadRows(cn.get(), "ContactTypes");
        recordstest::loadRows(cn.get(), "stateprovince");
        recordstest::loadRows(cn.get(), "DBFieldGroups");
        gReadIngREFERRAL_FIELDS_CLCTN();
        gbTypingAssist = false;
        gDragonEnabled = false;
        RecordHost& h = recordHost();
        // Starts from a fresh host, so a hook left by earlier code and not set below is gone.
        h = RecordHost();
        h.currentPatientID = [this] { return currentPatient; };
        h.setCurrentPatient = [this](const QString& id, const QString& n) { tree << "current " + id + "|" + n; };
        h.renamePatientInTreeView = [this](const QString& id, const QString& n) { tree << "renamePatient " + id + "|" + n; };
        h.addReferralNode = [this](const QString& p, long n) { tree << QString("addReferral %1|%2").arg(p).arg(n); };
        h.renameReferralInTreeView = [this](long n, const QString& t) { tree << QString("renameReferral %1|%2").arg(n).arg(t); };
        h.setCurrentReferralID = [this](const QString& k) { tree << "currentReferral " + k; };
        h.deleteReferralCompletely = [this] { tree << "deleteReferral"; };
        h.newContact = [this] { tree << "newContact"; };
    }
    // The lambdas hold `this`; the host is reset here, before the base destructor releases the
    // connection, so none outlives this object.
    ~Env() { recordHost() = RecordHost(); }

    // The patient field list, in this order.
    void patientFields(const QList<PatientField>& fields)
    {
        // A failed ASSERT returns from this helper alone; the calling test goes on with the
        // failure recorded.
        ASSERT_TRUE(cn->execute("delete from DBFields"));
        int id = 1;
        for (const PatientField& f : fields) {
            // The running number is both ID and ordinal, so the third field given gets 3 in each,
            // and list order becomes field order.
            ASSERT_TRUE(cn->execute("insert into DBFields (ID,Code,fieldName,fieldCaption,nameTranslation,DBFieldGroupID,"
                                    "dataType,maxLength,displayType,indexed,required,ordinal,InitialValueRuleID) "
                                    "values (?,0,?,?,?,1,'dbText',?,?,0,?,?,0)",
                                    {id, f.name, f.caption.isEmpty() ? f.name : f.caption, f.translation, f.maxLength, f.displayType,
                                     f.required, id}))
                << cn->lastError().toStdString();
            ++id;
        }
    }
    // The patient fields of a new practice.
    void standardPatientFields()
    {
        ASSERT_TRUE(cn->execute("delete from DBFields"));
        recordstest::loadRows(cn.get(), "DBFields");
    }

    void contact(long number, const QString& first, const QString& last, const QVariant& type = 1,
                 const QString& column = QString(), const QString& value = QString())
    {
        ASSERT_TRUE(cn->execute("insert into Referrals (number,firstName,lastName,ContactTypeID,mediapref) values (?,?,?,?,1)",
                                {qlonglong(number), first, last, type}))
            << cn->lastError().toStdString();
        // A column name cannot be bound as a parameter, so it is spliced into the SQL; the value
        // is bound.
        if (!column.isEmpty())
            ASSERT_TRUE(cn->execute("update Referrals set [" + column + "]=? where number=?", {value, qlonglong(number)}));
    }
    void link(long key, long number, const QString& patient)
    {
        ASSERT_TRUE(cn->execute("insert into ReferralKey (rfKeyID,number,patientID) values (?,?,?)",
                                {qlonglong(key), qlonglong(number), patient}));
    }
    // Probes keys 1 to 20 in turn, so the text is ordered by key, not by insertion; a higher key
    // or a null number is left out. link(3, 7, "P2") followed by link(1, 5, "P1") gives "1:5:P1
    // 3:7:P2".
    QString links()
    {
        QStringList out;
        auto rs = cn->scalar("select count(*) from ReferralKey");
        Q_UNUSED(rs);
        for (int k = 1; k <= 20; ++k) {
            const QVariant n = cn->scalar("select number from ReferralKey where rfKeyID=?", {k});
            if (n.isValid() && !n.isNull())
                out << QString("%1:%2:%3").arg(k).arg(n.toLongLong()).arg(
                           cn->scalar("select patientID from ReferralKey where rfKeyID=?", {k}).toString());
        }
        return out.join(" ");
    }
};

}  // namespace recordeditors
