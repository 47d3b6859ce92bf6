#pragma once
// The patients tab's fixture: the main window loaded in a test installation
// (SQLite or PostgreSQL), with helpers that add patients and documents and
// read the tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "Connection.h"
#include "DbTestEnv.h"
#include "EditorTestEnv.h"
#include "GeometryAtSizes.h"
#include "Globals.h"
#include "frmMain.h"
#include "patients/AttachmentManager.h"
#include "patients/PatientsTab.h"
#include "patients/PatientsTreeModel.h"
#include "TreeMenuRoad.h"
#include "ui.h"

namespace patientstest {

using etest::EditorEnv;

class PatientsTabTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        STEST_SKIP_WITHOUT_SERVER(GetParam());
        env = std::make_unique<EditorEnv>(GetParam());
        DTEST_REQUIRE(*env);
        w = env->load();
        tab = w->patientsPage;
        ui::clearTranscript();
    }
    void TearDown() override
    {
        if (gMainWindow)
            delete gMainWindow.data();
        env.reset();
    }
    // The real attachment manager, when a test opened it, closed and freed.
    void releaseAttachmentManager()
    {
        attachmentManagerFactory() = nullptr;
        if (vault::frmMain* m = vault::frmMain::existing()) {
            m->unload();
            delete m;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    platform::db::Connection* cn() { return gVars->Connection().get(); }
    void patient(const QString& id, const QString& last, const QString& first, const QVariant& deleted = QVariant())
    {
        ASSERT_TRUE(cn()->execute("INSERT INTO [Patients]([PatientID],[AccountNumber],[lastName],[firstName],[Deleted])"
                                  " VALUES(?,?,?,?,?)",
                                  {id, "A" + id, last, first, deleted}))
            << cn()->lastError().toStdString();
    }
    void document(const QString& key, const QString& patientID, int type, const QVariant& finalized,
                  const QVariant& deleted = QVariant())
    {
        ASSERT_TRUE(cn()->execute("INSERT INTO [Documents]([ReferenceID],[PatientID],[DocText],[TemplateName],"
                                  "[doctype],[examdate],[deleted]) VALUES(?,?,?,?,?,?,?)",
                                  {key, patientID, "text of " + key, "T" + key, type, "3/4/2026", deleted}));
        if (finalized.isValid())
            ASSERT_TRUE(cn()->execute("INSERT INTO [printinfo]([referenceID],[finalized]) VALUES(?,?)",
                                      {key, finalized.isNull() ? QVariant() : finalized}));
    }
    // Makes every write `op` ("UPDATE" or "DELETE") to `table` fail, as a
    // database that refuses the statement does; undone by allowWrites.
    void refuseWrites(const QString& table, const QString& op)
    {
        const QString name = "refuse_" + op.toLower() + "_" + table.toLower();
        if (cn()->backend() == platform::db::Backend::PostgreSQL) {
            // The program's role may not define functions: the server's own user does.
            const QString db = cn()->scalar("SELECT current_database()").toString();
            ASSERT_TRUE(dbtest::serverAdmin("CREATE OR REPLACE FUNCTION refuse_write() RETURNS trigger AS "
                                            "'BEGIN RAISE EXCEPTION ''refused''; END' LANGUAGE plpgsql",
                                            db));
            ASSERT_TRUE(dbtest::serverAdmin("CREATE TRIGGER " + name + " BEFORE " + op + " ON " + table.toLower() +
                                                " FOR EACH STATEMENT EXECUTE FUNCTION refuse_write()",
                                            db));
        } else {
            ASSERT_TRUE(cn()->execute("CREATE TRIGGER " + name + " BEFORE " + op + " ON [" + table +
                                      "] BEGIN SELECT RAISE(ABORT, 'refused'); END"))
                << cn()->lastError().toStdString();
        }
    }
    void allowWrites(const QString& table, const QString& op)
    {
        const QString name = "refuse_" + op.toLower() + "_" + table.toLower();
        if (cn()->backend() == platform::db::Backend::PostgreSQL)
            ASSERT_TRUE(dbtest::serverAdmin("DROP TRIGGER " + name + " ON " + table.toLower(),
                                            cn()->scalar("SELECT current_database()").toString()));
        else
            ASSERT_TRUE(cn()->execute("DROP TRIGGER " + name)) << cn()->lastError().toStdString();
    }
    QStringList rootTexts()
    {
        QStringList l;
        for (int i = 0; i < tab->model()->rootCount(); ++i)
            l << tab->model()->rootNode(i)->text;
        return l;
    }
    QStringList childKeys(const QString& key)
    {
        QStringList l;
        PatientsTreeModel::Node* n = tab->nodeByKey(key);
        for (int i = 0; n && i < n->childCount(); ++i)
            l << n->child(i)->key;
        return l;
    }
    void search(const QString& value)
    {
        tab->txtSearchVal[0]->setText(value);
        w->WriteTreeview();
    }
    // Where a node of the tree shows, in its viewport.
    QPoint pointOf(const QString& key)
    {
        PatientsTreeModel::Node* n = tab->nodeByKey(key);
        EXPECT_TRUE(n) << key.toStdString();
        if (!n)
            return {};
        const QModelIndex at = tab->model()->indexOf(n);
        tab->treeViewP->scrollTo(at);
        return tab->treeViewP->visualRect(at).center();
    }
    // A click on the node, and a double click when `twice`, as a user makes them.
    void clickNode(const QString& key, bool twice = false)
    {
        const QPoint at = pointOf(key);
        QTest::mouseClick(tab->treeViewP->viewport(), Qt::LeftButton, {}, at);
        if (twice)
            QTest::mouseDClick(tab->treeViewP->viewport(), Qt::LeftButton, {}, at);
        settleEvents();
    }
    // The entry of the tree's own menu on the node, chosen as a user does: a
    // right click on the node, a click on the entry of the menu that opens.
    void chooseFromTreeMenu(const QString& key, const QString& caption)
    {
        const QPoint at = pointOf(key);
        QTest::mouseClick(tab->treeViewP->viewport(), Qt::LeftButton, {}, at);
        const bool offered = treemenuroad::chooseFromNodeMenu(tab, at, caption);
        EXPECT_TRUE(offered) << caption.toStdString() << " is not offered";
    }
    std::unique_ptr<EditorEnv> env;
    frmEditor* w = nullptr;
    PatientsTab* tab = nullptr;
};

}  // namespace patientstest
