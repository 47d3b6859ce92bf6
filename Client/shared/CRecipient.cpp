#include "CRecipient.h"

#include <limits>

#include "AppInfo.h"
#include "MediaPref.h"
#include "RecordSupport.h"
#include "SQLData.h"
#include "modLogs.h"

bool CRecipient::setRecType(long value)
{
    if (value < std::numeric_limits<short>::min() || value > std::numeric_limits<short>::max())
        return false;
    mRecType = static_cast<short>(value);
    if (mRecType == 1 && !mID.toString().isEmpty())
        loadReceiptPrefs();
    return true;
}

bool CRecipient::loadReceiptPrefs()
{
    mReceiptPrefs = QList<CReceiptPref>();
    qlonglong number = 0;
    // A contact is named by its number; anything else names no contact.
    if (!records::wholeNumber(mID, number))
        return true;
    SQLData q;
    q.SQL(appinfo::mainConnection(), "select [mediapref] from [Referrals] where [number]=?", 0, 0, {number});
    QVariant prefs;
    if (q.State() == 1 && !q.Eof())
        prefs = q.Data("mediapref");
    q.CloseRS();
    // 0 (or Null) is a contact who ticked no medium, not a preference for a medium 0.
    bool ok = true;
    for (const short id : mediapref::decode(prefs, &ok))
        mReceiptPrefs->push_back(CReceiptPref(id, GetReceiptTypeNameFromID(id)));
    // What was read before a character that is no digit is kept.
    if (!ok)
        vErrorLog("Error in CRecipient.RecType: 13 Type mismatch");
    return true;
}

QString CRecipient::GetReceiptTypeNameFromID(short mediaID) const
{
    SQLData q;
    q.SQL(appinfo::mainConnection(), "select [media] from [transmedia] where [ID]=?", 0, 0,
          {static_cast<int>(mediaID)});
    if (q.State() != 1 || q.Eof()) {
        vErrorLog("Error in GetReceiptTypeNameFromID: no data found for transmedia type " + QString::number(mediaID));
        return QString();
    }
    const QString media = q.Data("media").toString();
    q.CloseRS();
    return media;
}
