#pragma once
// The standard print configurations through the print-configuration record,
// and the one transaction of an editor's save.
#include <QString>
#include <QStringList>

class CCfgSettingA;

namespace pagewright {

// Loads the row with that description into cfg (on the wizard's connection);
// False when there is none.
bool bLoadStandardCfg(const QString& description, CCfgSettingA& cfg);

// Writes the layout columns the editor changed on cfg (the record it loaded
// when it opened, or at the save) under the record's rule: only what changed
// since, each while the row still holds the loaded value. Another
// workstation's change is said in one box naming it, and nothing is written;
// any other failure is logged under source. True on failure.
bool bUpdateCfg(CCfgSettingA& cfg, const QString& source);
// Says in one box that another workstation changed those columns of cfg's
// configuration since the editor showed it (and logs it under source).
void vSayChangedElsewhere(const CCfgSettingA& cfg, const QStringList& columns, const QString& source);
// Says a save's refusal (another workstation's change) in one box titled
// title, and logs it under source.
void vSayRefused(const QString& text, const QString& title, const QString& source);
// True once after vSayChangedElsewhere or vSayRefused said a refusal: the editor whose save
// it refused then says nothing more about it.
bool bTakeRefusalSaid();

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
