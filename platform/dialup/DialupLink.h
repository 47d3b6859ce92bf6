#pragma once
// Dial-up connections as this program knows them: the phonebook is the
// machine-wide group "Dialup", its key "Entries" naming the entries in order
// (comma-separated) and each entry's "<name>/Connect", "<name>/Disconnect",
// "<name>/Status" (exit 0 while connected) commands and "<name>/UserName".
// Commands are argument vectors ({name} replaced inside single arguments);
// the user name and password reach Connect on its standard input only.
// Without entries the machine is on the LAN only.
#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;

namespace dialup {

class DialupLink : public QObject {
    Q_OBJECT
public:
    explicit DialupLink(QObject* parent = nullptr);
    ~DialupLink() override;

    enum State { Dialling = 2, Connected = 8192, Disconnected = 8193 };

    void reload();  // reads the phonebook again
    int count() const { return int(mEntries.size()); }
    QString name(int index) const { return mEntries.value(index); }
    bool select(const QString& entry);
    QString current() const { return mCurrent; }
    // The entry's stored user name (the password is the caller's).
    void loadDialParams();
    QString userName() const { return mUser; }
    void setUserName(const QString& v) { mUser = v; }
    void setPassword(const QString& v) { mPassword = v; }
    // Starts the entry's Connect command; state changes come as signals.
    bool dial();
    void hangUp();
    // The current entry's Status command exits with 0.
    bool connected() const;
    QString errorText() const { return mError; }
    bool dialling() const { return mProc != nullptr; }

signals:
    void stateChanged(int state);

private:
    QString entrySetting(const QString& key) const;
    QStringList argv(const QString& key) const;

    QStringList mEntries;
    QString mCurrent;
    QString mUser;
    QString mPassword;
    QString mError;
    QProcess* mProc = nullptr;
};

}  // namespace dialup
