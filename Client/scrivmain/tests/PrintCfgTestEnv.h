#pragma once
// A logged-on test installation for the print-configuration and style
// editors, on SQLite (0) and PostgreSQL (1), with the editors registered and
// helpers that act in the next modal window as the user would.
#include <QApplication>
#include <QComboBox>
#include <QSignalSpy>
#include <QTimer>
#include <functional>

#include "DocumentTestEnv.h"
#include "SQLData.h"
#include "editor/Companions.h"
#include "mainModule.h"
#include "printcfg/PrintCfgEditors.h"
#include "settings.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace pctest {

class Fixture : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        STEST_SKIP_WITHOUT_SERVER(GetParam());
        env = std::make_unique<dtest::DocEnv>(GetParam());
        DTEST_REQUIRE(*env);
        registerPrintCfgEditors();
    }
    void TearDown() override
    {
        ui::setScriptedPrinters({});
        if (gVars)
            gVars->setVSView(nullptr);
        env.reset();
    }
    std::unique_ptr<dtest::DocEnv> env;
    QString cell(const QString& sql, const QVariantList& params = {}) const { return env->cell(sql, params); }
    int count(const QString& sql, const QVariantList& params = {}) const { return cell(sql, params).toInt(); }
};

// Runs act on the modal window of type T once it is shown (polling the event loop).
template <class T>
void onModal(std::function<void(T*)> act, int tries = 400)
{
    QTimer::singleShot(tries == 400 ? 0 : 5, [act, tries] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
            act(w);
            return;
        }
        if (tries > 0)
            onModal<T>(act, tries - 1);
        else
            ADD_FAILURE() << "no modal " << T::staticMetaObject.className() << " appeared";
    });
}

// Chooses an entry of a list as a click does.
inline void choose(QComboBox* c, int index)
{
    c->setCurrentIndex(index);
    emit c->activated(index);
}

inline QString userSetting(const QString& key, const QString& def = "<none>")
{
    return GetSetting("scrivmain.exe", "printCfg", key, def);
}

}  // namespace pctest
