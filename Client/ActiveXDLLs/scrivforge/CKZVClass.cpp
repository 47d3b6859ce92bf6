/*
 * Holds one row of Classes as typed properties: setID fetches the row and hands it to setMyRS,
 * which fills the fields and raises OnLoad, or SystemException when the ID is no number.
 */
#include "CKZVClass.h"

#include "Module1.h"
#include "SQLData.h"

using namespace scrivforge;

CKZVClass::CKZVClass(QObject* parent) : QObject(parent) {}

void CKZVClass::setConnection(const platform::db::ConnectionPtr& cn)
{
    mConnection = cn;
    if (cn && cn->State() == 1)
        mConnectionISValid = true;
}

void CKZVClass::setID(long id)
{
    mID = id;
    // When no row has this ID, the new ID is kept, the other fields stay as they were and OnLoad
    // is not raised.
    const CustRows rows = readRows("select * from Classes where ID=?", {qlonglong(id)});
    if (!rows.isEmpty())
        setMyRS(rows.first());
}

void CKZVClass::setMyRS(const QVariantMap& row)
{
    mRow = row;
    if (row.isEmpty())
        return;
    auto value = [&](const char* name) {
        for (auto it = row.constBegin(); it != row.constEnd(); ++it)
            if (it.key().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return it.value();
        return QVariant();
    };
    bool ok = true;
    const QVariant id = value("ID");
    // A null ID becomes 0, while a text such as "abc" clears ok and ends the load before any other
    // field is set.
    mID = id.isNull() ? 0 : long(id.toLongLong(&ok));
    if (!ok) {
        emit SystemException("Error in CKZVClass Property Set MyRS: 13 Type mismatch");
        return;
    }
    mClassName = value("className").toString();
    mDisplayName = value("displayName").toString();
    mMenuHeading = value("menu").toString();
    mDetailName = value("detailName").toString();
    const QVariant m = value("modified");
    // A text counts as true only when it reads "true" in any case; other types go through toBool.
    mModified = m.typeId() == QMetaType::QString ? m.toString().compare("true", Qt::CaseInsensitive) == 0 : m.toBool();
    mSpecialty = value("specialty").toString();
    emit OnLoad();
}
