#pragma once
// One row of Insertables: the customizer window's current insertable. Loads
// its row by uid within its specialty and takes a whole row at once
// (announced with OnLoad).
#include <QObject>
#include <QString>

#include "Connection.h"

class CKZVInsertable : public QObject {
    Q_OBJECT
public:
    explicit CKZVInsertable(QObject* parent = nullptr);

    QString Industry() const { return mIndustry; }
    void setIndustry(const QString& v) { mIndustry = v; }
    QString mnuLevel1() const { return mLevel1; }
    QString mnuLevel2() const { return mLevel2; }
    QString level3() const { return mLevel3; }
    void setMnuLevel1(const QString& v) { mLevel1 = v; }
    void setMnuLevel2(const QString& v) { mLevel2 = v; }
    void setLevel3(const QString& v) { mLevel3 = v; }
    // Accepted and ignored.
    QString insName() const { return QString(); }
    void setInsName(const QString&) {}
    // Kept as text, as typed or as the shortest decimal of the stored single.
    QString Ordinal() const { return mOrdinal; }
    void setOrdinal(const QString& v) { mOrdinal = v; }
    QString Specialty() const { return mSpecialty; }
    void setSpecialty(const QString& v) { mSpecialty = v; }
    QString Class() const { return mClass; }
    QString Class2() const { return mClass2; }
    QString Class3() const { return mClass3; }
    QString Class4() const { return mClass4; }
    void setClass(const QString& v) { mClass = v; }
    void setClass2(const QString& v) { mClass2 = v; }
    void setClass3(const QString& v) { mClass3 = v; }
    void setClass4(const QString& v) { mClass4 = v; }
    QString insText() const { return mInsText; }
    void setInsText(const QString& v) { mInsText = v; }
    QString fileName() const { return mFileName; }
    void setFileName(const QString& v) { mFileName = v; }
    bool Existing() const { return mExisting; }
    void setExisting(bool v) { mExisting = v; }

    void setConnection(const platform::db::ConnectionPtr& cn);
    platform::db::ConnectionPtr Connection() const { return mConnection; }
    bool ConnectionISValid() const { return mConnectionISValid; }

    QString UID() const { return mUID; }
    // Stores the uid; loads the row of Specialty when Existing and a valid connection are set.
    void setUID(const QString& uid);

    // Takes a whole row, then raises OnLoad.
    void GetInsertableData(const QString& pClass, const QString& pClass2, const QString& pClass3,
                           const QString& pClass4, const QString& pLevel1, const QString& pLevel2,
                           const QString& pLevel3, const QString& pUID, const QString& pInsText, double pOrdinal,
                           const QString& pSpecialty);

    // The shortest decimal text of a single (1.2 stays "1.2").
    static QString ordinalText(double v);

signals:
    void RaiseException(const QString& thsException);
    void OnLoad();

private:
    QString mLevel1, mLevel2, mLevel3;
    QString mClass, mClass2, mClass3, mClass4;
    QString mInsText;
    QString mUID;
    QString mOrdinal;
    QString mSpecialty;
    QString mIndustry;
    QString mFileName;
    bool mExisting = false;
    platform::db::ConnectionPtr mConnection;
    bool mConnectionISValid = false;
};
