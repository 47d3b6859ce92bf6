#pragma once
// One row of Classes, loaded by ID on the customizer's connection or taken
// from a row read elsewhere (MyRS).
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "Connection.h"

class CKZVClass : public QObject {
    Q_OBJECT
public:
    explicit CKZVClass(QObject* parent = nullptr);

    long ID() const { return mID; }
    // Stores the ID and loads the row of Classes with it (raises OnLoad when found).
    void setID(long id);
    QString ClassName() const { return mClassName; }
    void setClassName(const QString& v) { mClassName = v; }
    QString DisplayName() const { return mDisplayName; }
    void setDisplayName(const QString& v) { mDisplayName = v; }
    QString DetailName() const { return mDetailName; }
    void setDetailName(const QString& v) { mDetailName = v; }
    QString MenuHeading() const { return mMenuHeading; }
    void setMenuHeading(const QString& v) { mMenuHeading = v; }

    void setConnection(const platform::db::ConnectionPtr& cn);
    platform::db::ConnectionPtr Connection() const { return mConnection; }
    bool ConnectionISValid() const { return mConnectionISValid; }

    // Takes the values of a Classes row (column names without regard to case), then raises OnLoad.
    void setMyRS(const QVariantMap& row);
    QVariantMap MyRS() const { return mRow; }

    bool Existing() const { return mExisting; }
    void setExisting(bool v) { mExisting = v; }

signals:
    void OnLoad();
    void SystemException(const QString& thsException);

private:
    long mID = 0;
    QString mClassName, mDisplayName, mDetailName, mMenuHeading;
    QString mSpecialty;
    bool mModified = false;
    QVariantMap mRow;
    bool mExisting = false;
    platform::db::ConnectionPtr mConnection;
    bool mConnectionISValid = false;
};
