#pragma once
// The log-on's remembered password lives in the desktop keyring (Secret
// Service through libsecret), never in a settings file. Without a keyring that
// answers, nothing is remembered.
#include <QString>

namespace keyring {

// True when this build has keyring support and a session bus to reach it.
bool available();
// Stores the password for the user at the installation; false when not stored.
bool storePassword(const QString& installation, const QString& user, const QString& password);
// Reads it back; false when there is none.
bool lookupPassword(const QString& installation, const QString& user, QString& password);
// Forgets it.
void clearPassword(const QString& installation, const QString& user);

// The user's dial-up password of batch delivery, kept apart from the log-on's.
bool storeDialupPassword(const QString& installation, const QString& user, const QString& password);
bool lookupDialupPassword(const QString& installation, const QString& user, QString& password);
void clearDialupPassword(const QString& installation, const QString& user);

// The user's SMTP password of batch delivery.
bool storeMailPassword(const QString& installation, const QString& user, const QString& password);
bool lookupMailPassword(const QString& installation, const QString& user, QString& password);
void clearMailPassword(const QString& installation, const QString& user);

}  // namespace keyring
