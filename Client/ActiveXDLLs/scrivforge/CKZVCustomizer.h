#pragma once
// The customizer's door for the main program: opens the customizer window on
// a specialty, opens one template, insertable or user field for editing, and
// shuts the customizer down again. Everything it touches is the library's
// shared state (Module1), the one window and the record classes.
#include <QObject>
#include <QString>
#include <QVariant>

class frmCustomizer;

class CKZVCustomizer : public QObject {
    Q_OBJECT
public:
    enum KZVObjectType { Insertable = 0, Template = 1, UserField = 2, Class = 3 };
    enum KZVCustEditResultCodeType { ErrorOccurred = 0, Cancelled = 1, ObjectChanged = 2 };
    struct KZVCustEditResultType {
        QVariant Value;
        KZVCustEditResultCodeType Code = ErrorOccurred;
    };

    // Makes a new gCustVars on the host's connection (Module1::setHostConnection).
    explicit CKZVCustomizer(QObject* parent = nullptr);
    ~CKZVCustomizer() override;

    QString ProgDir() const { return mProgDir; }
    void setProgDir(const QString& dir);
    QString UserName() const { return mUserName; }
    void setUserName(const QString& name);
    void setSharedDir(const QString& dir);

    // Raises SystemException("Server OK"); always False.
    bool ServerOK(const QString& thsOK = QString());
    // Closes the window and releases the connection; always False, never asks, safe twice and while closing.
    bool ShutDown();
    void Show(const QString& Specialty);
    KZVCustEditResultType Edit(KZVObjectType KZVObject, long ID, const QString& Specialty);
    // Asks; on Yes deletes the template or insertable with that ID in its own specialty.
    void Delete(KZVObjectType KZVObject, long ID, const QString& Specialty);

    // The one window (loaded on first use).
    static frmCustomizer* window(bool create);

signals:
    void SystemException(const QString& thsException);

private:
    KZVCustEditResultType EditUserField(long ID);
    KZVCustEditResultType EditInsertable(long ID);
    KZVCustEditResultType EditTemplate(long ID);
    void bindWindow();
    static QString szObjectTypeName(int objectType, bool plural);

    QString mProgDir;
    QString mUserName;
};

// Fills the main window's customizer factory (main() calls it; tests too).
void registerCustomizerCompanion();
