/*
 * Holds one insertable in memory and fills it either from the Insertables table, by uid and
 * specialty, or from values handed over by the caller. A load by uid needs the specialty, the
 * existing mark and an open connection to be set first, since setUID reads all three at the moment
 * it is called. Only the hand-over raises OnLoad; the load by uid is silent.
 */
#include "CKZVInsertable.h"

#include <QLocale>

#include "Module1.h"
#include "SQLData.h"

CKZVInsertable::CKZVInsertable(QObject* parent) : QObject(parent) {}

QString CKZVInsertable::ordinalText(double v)
{
    // The single's shortest decimal, written with a point whatever the locale.
    return scrivforge::floatText(float(v));
}

void CKZVInsertable::setConnection(const platform::db::ConnectionPtr& cn)
{
    mConnection = cn;
    if (cn && cn->State() == 1)
        mConnectionISValid = true;
}

void CKZVInsertable::setUID(const QString& uid)
{
    // Kept even when no load follows, so a new record can be given its uid; when no row is found,
    // the other fields keep their earlier values.
    mUID = uid;
    if (!mExisting || !mConnectionISValid)
        return;
    SQLData rs;
    if (!rs.SQL(mConnection, "select * from Insertables where uid=? and specialty=?", 0, 1, {uid, mSpecialty}) ||
        rs.Eof())
        return;
    mClass = rs.Data("Class").toString();
    mClass2 = rs.Data("Class2").toString();
    mClass3 = rs.Data("Class3").toString();
    mClass4 = rs.Data("Class4").toString();
    mLevel1 = rs.Data("level1").toString();
    mLevel2 = rs.Data("level2").toString();
    mLevel3 = rs.Data("level3").toString();
    mUID = rs.Data("uid").toString();
    mInsText = rs.Data("instext").toString();
    mOrdinal = ordinalText(rs.Data("ordinal").toDouble());
    mSpecialty = rs.Data("specialty").toString();
}

void CKZVInsertable::GetInsertableData(const QString& pClass, const QString& pClass2, const QString& pClass3,
                                       const QString& pClass4, const QString& pLevel1, const QString& pLevel2,
                                       const QString& pLevel3, const QString& pUID, const QString& pInsText,
                                       double pOrdinal, const QString& pSpecialty)
{
    mClass = pClass;
    mClass2 = pClass2;
    mClass3 = pClass3;
    mClass4 = pClass4;
    mLevel1 = pLevel1;
    mLevel2 = pLevel2;
    mLevel3 = pLevel3;
    mUID = pUID;
    mInsText = pInsText;
    mOrdinal = ordinalText(pOrdinal);
    mSpecialty = pSpecialty;
    emit OnLoad();
}
