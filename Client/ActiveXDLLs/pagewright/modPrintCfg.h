#pragma once
// The standard print configurations through the print-configuration record,
// and the one transaction of an editor's save.
#include <QString>

class CCfgSettingA;

namespace pagewright {

// Loads the row with that description into cfg (on the wizard's connection);
// False when there is none.
bool bLoadStandardCfg(const QString& description, CCfgSettingA& cfg);

// One save: begun on the wizard's connection unless one is running already;
// rolled back unless committed.
class SaveTransaction {
public:
    SaveTransaction();
    ~SaveTransaction();
    SaveTransaction(const SaveTransaction&) = delete;
    SaveTransaction& operator=(const SaveTransaction&) = delete;
    bool ok() const { return mOk; }
    // True when committed (or when an outer transaction will decide).
    bool commit();

private:
    bool mOwn = false;
    bool mOk = false;
    bool mDone = false;
};

}  // namespace pagewright
