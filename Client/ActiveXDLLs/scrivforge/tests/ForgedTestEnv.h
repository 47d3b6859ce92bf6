/*
 * Sets up an installation and the customizer's globals on one shared administrator's connection,
 * cn, which also answers the tests' own queries. If a step fails, cn stays null and ok() is false,
 * so tests go through FORGED_ENV, which skips or stops before such an environment is used. The
 * destructor lets go of the connection before the installation itself is removed.
 */
#pragma once
// A test installation with the sample family-practice library, the customizer's
// process-wide values pointing at it (administrator's connection, specialty,
// folders), and the boxes scripted.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "CScrivforgeVars.h"
#include "ComposeTestEnv.h"
#include "Module1.h"
#include "TestInstallation.h"
#include "ui.h"

namespace forgedtest {

inline bool serverAvailable() { return !qEnvironmentVariable("SCRIVANA_PG_HOST").isEmpty(); }

struct Env {
    std::unique_ptr<testinst::TestInstallation> inst;
    platform::db::ConnectionPtr cn;
    QString why;

    explicit Env(int kind, bool admin = true)
    {
        testinst::Options o;
        // Kind 0 is SQLite and every other number PostgreSQL; the macro below tests for 1, so 0
        // and 1 are the values to use.
        o.kind = kind == 0 ? testinst::Kind::SQLite : testinst::Kind::PostgreSQL;
        inst = std::make_unique<testinst::TestInstallation>(o);
        if (!inst->ok()) {
            why = inst->error();
            return;
        }
        inst->applyToThisProcess();
        cn = platform::db::ConnectionPtr(inst->connectAsAdmin().release());
        if (!cn || !cn->isOpen() || !ctest::installSampleLibrary(cn.get(), &why)) {
            cn.reset();
            return;
        }
        scrivforge::gSharedDir = inst->root();
        scrivforge::gProgDir = inst->programDir();
        scrivforge::gCurrentTable = "Insertables";
        scrivforge::gCustVars = std::make_unique<CScrivforgeVars>();
        scrivforge::gCustVars->setConnection(cn);
        scrivforge::gCustVars->setSpecialty("FamilyPractice");
        // The connection is the administrator's either way. With admin false it is the
        // customizer's own refusal that a test sees, not one by the database.
        scrivforge::gCustVars->setCanChange(admin);
        ui::clearTranscript();
        // An empty script: a test that expects a question sets its own answers after this.
        ui::setScriptedAnswers({});
    }
    ~Env()
    {
        ui::clearScript();
        // The test is needed because a constructor that returned early may have left no gCustVars.
        // The customizer's hold on the connection goes first, then cn; inst, a member, is
        // destroyed only after this body.
        if (scrivforge::gCustVars)
            scrivforge::gCustVars->releaseConnection();
        scrivforge::gCustVars.reset();
        cn.reset();
    }
    bool ok() const { return bool(cn); }

    // Needs ok(): cn is null in an environment that failed.
    QVariant scalar(const QString& sql, const QVariantList& params = {}) const { return cn->scalar(sql, params); }
    long count(const QString& sql, const QVariantList& params = {}) const
    {
        return long(cn->scalar(sql, params).toLongLong());
    }
};

// Skips a PostgreSQL case when no server runs for the tests.
#define FORGED_ENV(env, kind, ...)                                               \
    if ((kind) == 1 && !forgedtest::serverAvailable())                           \
        GTEST_SKIP() << "no PostgreSQL server for the tests";                    \
    forgedtest::Env env((kind), ##__VA_ARGS__);                                  \
    ASSERT_TRUE(env.ok()) << env.why.toStdString()

}  // namespace forgedtest
