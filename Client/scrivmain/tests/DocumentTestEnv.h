#pragma once
// A logged-on test installation for the document classes: program and shared
// folders set, the patient source and its columns, the style group; a second
// workstation (connection and user) when a test needs one.
#include "StartupTestEnv.h"
#include "document/CCfgSettingA.h"
#include "document/CLoadedDoc.h"
#include "document/CStyleGroup.h"
#include "document/DemoDocuments.h"
#include "document/DocumentHost.h"
#include "document/VSViewModule.h"
#include "startup/mainModule_lookups.h"

namespace dtest {

inline testinst::Options options(int kind, bool userIsAdmin = false)
{
    testinst::Options o;
    o.kind = stest::instKind(kind);
    o.userIsAdmin = userIsAdmin;
    return o;
}

// A document stored for the patient as the editor stores a new one, dated
// 3/4/2025, of the type given and its print configuration: to the main
// contact, with copies to the others (0 is the patient); its key, empty when
// it was not stored.
inline QString storeDocument(const QString& patientID, long docType, const QString& title, const QString& text,
                             long mainContact, const QList<long>& copies = {})
{
    CLoadedDoc d;
    d.NewDocument = true;
    d.PatientID = patientID;
    d.DocType = docType;
    d.PrintCfg = docType;
    d.DateAdded = "3/4/2025";
    d.CreateNewDocID("7");
    d.setDocTitle(title);
    d.setExamDate("3/4/2025");
    d.AddDocContact(true, mainContact);
    for (const long copy : copies)
        d.AddDocContact(false, copy);
    d.setDocText(text);
    return d.SaveDocumentToDB() ? d.FileName() : QString();
}

// The practice's folders, patient source and styles, as the log-on leaves them.
inline void usePractice(const QString& programDir, const QString& root)
{
    gProgramDir = programDir;
    gSharedDir = root;
    QString why;
    gOpenPatientSource(&why);
    gLoadPatientFieldNames();
    gNewStyleGroup();
}

struct DocEnv : stest::Env {
    explicit DocEnv(int kind, bool userIsAdmin = false) : stest::Env(options(kind, userIsAdmin))
    {
        if (!ok())
            return;
        logOnDirectly();
        usePractice(inst->programDir(), inst->root());
    }
    ~DocEnv()
    {
        setDocumentHost(nullptr);
        gStyleGroup.reset();
        gCurrentCfg.reset();
        setTextExportFlag(false);
        setWordDocFlag(false);
    }
    platform::db::Connection* cn() const { return gVars->Connection().get(); }
    QString cell(const QString& sql, const QVariantList& params = {}) const
    {
        return cn()->scalar(sql, params).toString();
    }
    // Another connection to the same database, as another workstation opens it.
    platform::db::ConnectionPtr secondConnection() const
    {
        return std::shared_ptr<platform::db::Connection>(inst->connectAsUser().release());
    }
    void addPatient(const QString& id, const QString& first, const QString& last, const QString& sex,
                    const QString& birth = "1/2/1970")
    {
        ASSERT_TRUE(cn()->execute("INSERT INTO Patients (PatientID,firstName,lastName,Sex,birthDate,address,City,State,"
                                  "zipCode) VALUES (?,?,?,?,?,?,?,?,?)",
                                  {id, first, last, sex, birth, "1 Main St", "Springfield", "IL", "62701"}))
            << cn()->lastError().toStdString();
    }
    // A new document of the patient, saved; its key.
    QString saveNewDocument(const QString& patientID, const QString& text, long docType = 1)
    {
        return storeDocument(patientID, docType, "Visit", text, 0);
    }
};

}  // namespace dtest

#define DTEST_REQUIRE(env) STEST_REQUIRE(env)
