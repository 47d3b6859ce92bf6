#include "modPrintCfg.h"

#include "PagewrightGlobals.h"
#include "SQLData.h"
#include "document/CCfgSettingA.h"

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
    return cfg.CfgIsValid() && cfg.Description().compare(description, Qt::CaseInsensitive) == 0;
}

SaveTransaction::SaveTransaction()
{
    if (!gConnection || !gConnection->isOpen())
        return;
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
    mDone = true;
    if (!mOwn)
        return true;
    if (gConnection->commitTransaction())
        return true;
    gConnection->rollbackTransaction();
    return false;
}

}  // namespace pagewright
