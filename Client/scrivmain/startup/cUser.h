#pragma once
// The logged-on user of the main program: log-on name, the password typed at
// log-on, and the preferences kept in UserDB under "<user>_<key name>".
// Setters note each effective change; SaveUser writes back only those.
#include <QString>
#include <QStringList>

class cUser {
public:
    cUser() = default;

    QString Name() const { return mName; }

    // Typed at log-on; never written to UserDB.
    QString Password() const { return mPassword; }
    void setPassword(const QString& value);

    // The user's specialty library; empty means none chosen yet.
    QString Specialty() const { return mSpecialty; }
    // An empty or unchanged text is ignored. A new library makes an open main
    // window reload its command and macro menus.
    void setSpecialty(const QString& value);

    // Fills the object from UserDB of the main connection.
    void LoadUser(const QString& userName);
    // Writes the preferences changed since the last load or save.
    void SaveUser();

    // Names of the preferences changed since the last load or save, in order.
    QStringList changeList() const { return mChanged; }

private:
    QString mName;
    QString mPassword;
    QString mSpecialty;
    QStringList mChanged;
};
