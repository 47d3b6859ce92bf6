/*
 * Holds one template in memory, filled from the Templates table by ID, from a whole row handed
 * over, or from another record. The class list, a comma-separated text, is the source of the class
 * names and display names; the latter come from getClsDsplyNm, class by class. setClassList
 * rebuilds the display names at once, while a load by ID stores the list alone, so the names stay
 * as they were until they are asked for again.
 */
#include "CKZVTemplate.h"

#include "Module1.h"
#include "SQLData.h"

using namespace scrivforge;

namespace {
// "a,b" gives a and b; the empty list gives nothing.
QStringList splitList(const QString& list)
{
    // Splitting an empty text would give one empty element, which would then be looked up as a
    // class, hence the test.
    return list.isEmpty() ? QStringList() : list.split(',');
}
}  // namespace

CKZVTemplate::CKZVTemplate(QObject* parent) : QObject(parent) {}

QStringList CKZVTemplate::getClassNames()
{
    mClassNames = splitList(mClassList);
    mClassNames << QString();
    return mClassNames;
}

QStringList CKZVTemplate::getItemNames()
{
    const QStringList classes = splitList(mClassList);
    QStringList names;
    for (const QString& c : classes)
        names << getClsDsplyNm(c);
    // Joined before the empty end element is added, so the list gets no trailing comma.
    mItemList = names.join(',');
    mItemNames = names;
    mItemNames << QString();
    return mItemNames;
}

QString CKZVTemplate::setItemList()
{
    QStringList names;
    for (const QString& c : splitList(mClassList))
        names << getClsDsplyNm(c);
    mItemList = names.join(',');
    return mItemList;
}

void CKZVTemplate::setClassList(const QString& v)
{
    mClassList = v;
    getItemNames();
}

void CKZVTemplate::setConnection(const platform::db::ConnectionPtr& cn)
{
    mConnection = cn;
    if (cn && cn->State() == 1)
        mConnectionISValid = true;
}

void CKZVTemplate::setDocType(short& v)
{
    if (v == 0)
        v = 1;
    mDocType = v;
}

void CKZVTemplate::setID(long id)
{
    mID = id;
    if (!mExisting || !mConnectionISValid)
        return;
    SQLData rs;
    if (!rs.SQL(mConnection, "select * from Templates where ID=?", 0, 0, {qlonglong(id)}) || rs.Eof())
        return;
    mID = long(rs.Data("ID").toLongLong());
    mLevel1 = rs.Data("level1").toString();
    mLevel2 = rs.Data("level2").toString();
    mLevel3 = rs.Data("level3").toString();
    mClassList = rs.Data("clsList").toString();
    const int dt = rs.Data("docType").toInt();
    // A null, zero or negative document type reads as 1.
    mDocType = short(dt < 1 ? 1 : dt);
    mTemplateName = rs.Data("templateName").toString();
    mSpecialty = rs.Data("specialty").toString();
    mOrdinal = rs.Data("ordinal").toFloat();
}

void CKZVTemplate::copyFrom(const CKZVTemplate& from)
{
    mExisting = from.mExisting;
    mID = from.mID;
    mLevel1 = from.mLevel1;
    mLevel2 = from.mLevel2;
    mLevel3 = from.mLevel3;
    mSpecialty = from.mSpecialty;
    mClassList = from.mClassList;
    mItemList = from.mItemList;
    mClassNames = from.mClassNames;
    mItemNames = from.mItemNames;
    // A source whose document type was not set yet (0) leaves this record's own type in place.
    if (from.mDocType != 0)
        mDocType = from.mDocType;
    mTemplateName = from.mTemplateName;
    mTemplateClass = from.mTemplateClass;
    mOrdinal = from.mOrdinal;
    mFileName = from.mFileName;
    mConnection = from.mConnection;
    mConnectionISValid = from.mConnectionISValid;
}

void CKZVTemplate::GetTemplateData(long pID, const QString& pLevel1, const QString& pLevel2, const QString& pLevel3,
                                   const QString& pClsList, short pDocType, const QString& pTemplateName,
                                   const QString& pSpecialty, double pOrdinal)
{
    mID = pID;
    mLevel1 = pLevel1;
    mLevel2 = pLevel2;
    mLevel3 = pLevel3;
    mSpecialty = pSpecialty;  // the item names below are looked up in it
    setClassList(pClsList);
    mDocType = short(pDocType < 1 ? 1 : pDocType);
    mTemplateName = pTemplateName;
    mOrdinal = float(pOrdinal);
    emit OnLoad();
}
