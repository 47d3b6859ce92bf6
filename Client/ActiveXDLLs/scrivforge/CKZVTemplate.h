#pragma once
// One row of Templates: the customizer window's current template and the
// template item editor's record. Loads its row by ID, takes a whole row at
// once (announced with OnLoad) and turns its class list into class names and
// display names.
#include <QObject>
#include <QString>
#include <QStringList>

#include "Connection.h"

class CKZVTemplate : public QObject {
    Q_OBJECT
public:
    explicit CKZVTemplate(QObject* parent = nullptr);

    QString fileName() const { return mFileName; }
    void setFileName(const QString& v) { mFileName = v; }

    // The class names of ClassList at 0..n-1 and one empty element at n.
    QStringList getClassNames();
    // ItemList from the display names of all the classes of ClassList; returns it.
    QString setItemList();
    // The display names (current specialty) at 0..n-1 and one empty element at
    // n; ItemList becomes them joined by ",".
    QStringList getItemNames();

    long ID() const { return mID; }
    // Stores the ID; loads the row when Existing and a valid connection are set.
    void setID(long id);

    QString ClassList() const { return mClassList; }
    // Also rebuilds the item names.
    void setClassList(const QString& v);
    QString ItemList() const { return mItemList; }
    void setItemList(const QString& v) { mItemList = v; }

    QString mnuLevel1() const { return mLevel1; }
    QString mnuLevel2() const { return mLevel2; }
    QString mnuLevel3() const { return mLevel3; }
    void setMnuLevel1(const QString& v) { mLevel1 = v; }
    void setMnuLevel2(const QString& v) { mLevel2 = v; }
    void setMnuLevel3(const QString& v) { mLevel3 = v; }

    float Ordinal() const { return mOrdinal; }
    void setOrdinal(float v) { mOrdinal = v; }

    QString TemplateClass() const { return mTemplateClass; }
    void setTemplateClass(const QString& v) { mTemplateClass = v; }
    QString TemplateName() const { return mTemplateName; }
    void setTemplateName(const QString& v) { mTemplateName = v; }
    QString TemplateSpecialty() const { return mSpecialty; }
    void setTemplateSpecialty(const QString& v) { mSpecialty = v; }

    // The customizer's connection (the record keeps it; it never opens one of its own).
    void setConnection(const platform::db::ConnectionPtr& cn);
    platform::db::ConnectionPtr Connection() const { return mConnection; }
    bool ConnectionISValid() const { return mConnectionISValid; }

    short DocType() const { return mDocType; }
    // 0 stores 1 and writes 1 back into the caller's variable.
    void setDocType(short& v);
    void setDocType(int v)
    {
        short s = short(v);
        setDocType(s);
    }

    bool Existing() const { return mExisting; }
    void setExisting(bool v) { mExisting = v; }

    // Every value of `from`, its key, document type, item list and "existing"
    // mark included, so that a copy edited and handed back is saved as the
    // same template. Nothing is loaded and no event is raised.
    void copyFrom(const CKZVTemplate& from);

    // Takes a whole row, then raises OnLoad.
    void GetTemplateData(long pID, const QString& pLevel1, const QString& pLevel2, const QString& pLevel3,
                         const QString& pClsList, short pDocType, const QString& pTemplateName,
                         const QString& pSpecialty, double pOrdinal);

signals:
    void RaiseException(const QString& thsException);
    void OnLoad();

private:
    long mID = 0;
    QString mLevel1, mLevel2, mLevel3;
    QString mTemplateClass;
    short mDocType = 0;
    QString mTemplateName;
    QString mFileName;
    QString mClassList;
    QString mItemList;
    float mOrdinal = 0;
    QString mSpecialty;
    QStringList mClassNames;
    QStringList mItemNames;
    bool mExisting = false;
    platform::db::ConnectionPtr mConnection;
    bool mConnectionISValid = false;
};
