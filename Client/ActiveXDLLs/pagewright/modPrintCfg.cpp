/*
 * Loads and saves print configurations on gConnection, tells the user when a save is refused, and
 * groups writes in a transaction. Return values differ in sense: bLoadStandardCfg is true on
 * success, bUpdateCfg on failure. Refusals shown in a box also set a flag that bTakeRefusalSaid
 * hands over once.
 */
#include "modPrintCfg.h"

#include "PagewrightGlobals.h"
#include "SQLData.h"
#include "document/CCfgSettingA.h"
#include "modLogs.h"
#include "modSubsDB.h"
#include "ui.h"

namespace pagewright {

bool bLoadStandardCfg(const QString& description, CCfgSettingA& cfg)
{
    SQLData q;
    if (!q.SQL(gConnection, "select printCfgID from printconfig where description=?", 0, 0, {description}) || q.Eof())
        return false;
    const long id = q.Data("printCfgID").toLongLong();
    q.CloseRS();
    cfg.setDBConnection(gConnection);
    cfg.setConfigID(id);
    // Checks the description again on the loaded record, ignoring case, so a different or invalid
    // record counts as not found.
    return cfg.CfgIsValid() && cfg.Description().compare(description, Qt::CaseInsensitive) == 0;
}

namespace {
bool gRefusalSaid = false;
}

void vSayChangedElsewhere(const CCfgSettingA& cfg, const QStringList& columns, const QString& source)
{
    const QString text = CCfgSettingA::changedElsewhereText(
        cfg.Description(), columns, "Close this editor and open it again to see what is stored there.");
    vSayRefused(text, "Print Configuration Changed", source);
}

void vSayRefused(const QString& text, const QString& title, const QString& source)
{
    wizardLog().add(source, text, 3);
    ui::MsgBox(text, ui::OKOnly | ui::Exclamation, title);
    gRefusalSaid = true;
}

// Reading clears the flag, so a second call returns false until another refusal is shown.
bool bTakeRefusalSaid()
{
    const bool said = gRefusalSaid;
    gRefusalSaid = false;
    return said;
}

bool bUpdateCfg(CCfgSettingA& cfg, const QString& source)
{
    bool found = true;
    QStringList elsewhere;
    QString why;
    if (cfg.UpdateCfg(&found, &elsewhere, &why))
        return false;
    // Columns changed elsewhere bring up a box; a missing row or another error goes to
    // vLogWriteFailure instead.
    if (!elsewhere.isEmpty())
        vSayChangedElsewhere(cfg, elsewhere, source);
    else
        modSubsDB::vLogWriteFailure(source, !found ? "No printconfig records for PrintCfgID: " +
                                                         QString::number(cfg.ConfigID()) + "."
                                                   : "Error: 0 " + why,
                                    2);
    return true;
}

SaveTransaction::SaveTransaction()
{
    if (!gConnection || !gConnection->isOpen())
        return;
    // Joins a transaction already running; its owner then decides on commit or rollback.
    if (gConnection->inTransaction()) {
        mOk = true;
        return;
    }
    mOwn = mOk = gConnection->beginTransaction();
}

SaveTransaction::~SaveTransaction()
{
    if (mOwn && !mDone)
        gConnection->rollbackTransaction();
}

bool SaveTransaction::commit()
{
    if (!mOk)
        return false;
    // Set before the attempt, so after a failed commit the destructor does not roll back a second
    // time.
    mDone = true;
    if (!mOwn)
        return true;
    if (gConnection->commitTransaction())
        return true;
    gConnection->rollbackTransaction();
    return false;
}

}  // namespace pagewright
