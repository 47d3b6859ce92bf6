// GLib's headers use "signals" as a name: they come before any Qt header.
#ifdef SCRIV_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

#include "startup/passwordKeyring.h"

#include <QByteArray>
#include <QtGlobal>

namespace keyring {

namespace {
// The two kinds of secret the program keeps, each under its own schema.
enum class Kind { Logon, DialUp, Mail };

#ifdef SCRIV_HAVE_LIBSECRET
// Gives the schema under which a kind of password is filed. The schema name takes part in
// libsecret's matching, so one installation and user can hold a log-on, a dial-up and a mail
// password side by side. Changing a name would leave passwords already saved under the old one
// unfound. The schemas are static because libsecret is handed pointers to them.
const SecretSchema* schemaOf(Kind kind)
{
    static const SecretSchema logon = {"org.corvalent.Scrivana.Logon",
                                       SECRET_SCHEMA_NONE,
                                       {
                                           {"installation", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SecretSchemaAttributeType(0)},
                                       },
                                       0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    // Copied from logon, so the attributes stay the same for all kinds; logon must be initialised
    // before the two copies.
    static SecretSchema dialup = [] {
        SecretSchema s = logon;
        s.name = "org.corvalent.Scrivana.DialUp";
        return s;
    }();
    static SecretSchema mail = [] {
        SecretSchema s = logon;
        s.name = "org.corvalent.Scrivana.Mail";
        return s;
    }();
    return kind == Kind::Logon ? &logon : kind == Kind::Mail ? &mail : &dialup;
}
#endif

// Saves a password under its kind, installation and user; storing again for the same three
// replaces the earlier one. The label is only what a keyring manager displays and plays no part in
// finding the entry.
bool storeWith(Kind kind, const QString& installation, const QString& user, const QString& password,
               const QString& labelText)
{
#ifdef SCRIV_HAVE_LIBSECRET
    if (!available())
        return false;
    // Named variables keep the UTF-8 bytes alive during the call, which receives bare pointers
    // into them.
    const QByteArray inst = installation.toUtf8(), usr = user.toUtf8(), pw = password.toUtf8();
    const QByteArray label = labelText.toUtf8();
    GError* error = nullptr;
    // The attributes follow as name and value pairs closed by nullptr; the names must be those of
    // the schema. The call waits for the keyring service to answer, which can include the user
    // unlocking the keyring, so the calling thread stands still meanwhile.
    const gboolean ok = secret_password_store_sync(schemaOf(kind), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                   pw.constData(), nullptr, &error, "installation",
                                                   inst.constData(), "user", usr.constData(), nullptr);
    if (error)
        g_error_free(error);
    return ok;
#else
    Q_UNUSED(kind);
    Q_UNUSED(installation);
    Q_UNUSED(user);
    Q_UNUSED(password);
    Q_UNUSED(labelText);
    return false;
#endif
}

// Writes to password only when an entry was found; on false the caller's text is unchanged.
bool lookupWith(Kind kind, const QString& installation, const QString& user, QString& password)
{
#ifdef SCRIV_HAVE_LIBSECRET
    if (!available())
        return false;
    const QByteArray inst = installation.toUtf8(), usr = user.toUtf8();
    GError* error = nullptr;
    gchar* pw = secret_password_lookup_sync(schemaOf(kind), nullptr, &error, "installation", inst.constData(),
                                            "user", usr.constData(), nullptr);
    if (error)
        g_error_free(error);
    // Null stands both for no saved entry and for a failed request, so the caller cannot tell them
    // apart; either way the password has to come from elsewhere.
    if (!pw)
        return false;
    password = QString::fromUtf8(pw);
    // The returned text belongs to the caller and comes from libsecret's own allocator, so it is
    // released with the matching function, after QString has taken its copy.
    secret_password_free(pw);
    return true;
#else
    Q_UNUSED(kind);
    Q_UNUSED(installation);
    Q_UNUSED(user);
    Q_UNUSED(password);
    return false;
#endif
}

// Reports nothing: an entry that did not exist and a request that failed both pass silently.
void clearWith(Kind kind, const QString& installation, const QString& user)
{
#ifdef SCRIV_HAVE_LIBSECRET
    if (!available())
        return;
    const QByteArray inst = installation.toUtf8(), usr = user.toUtf8();
    GError* error = nullptr;
    secret_password_clear_sync(schemaOf(kind), nullptr, &error, "installation", inst.constData(), "user",
                               usr.constData(), nullptr);
    if (error)
        g_error_free(error);
#else
    Q_UNUSED(kind);
    Q_UNUSED(installation);
    Q_UNUSED(user);
#endif
}
}  // namespace

// Asked at the start of each store, lookup and clear, so callers need not test it first. True
// means only that a bus address is set; the keyring service may still fail to answer, and the
// operation then reports its own failure.
bool available()
{
#ifdef SCRIV_HAVE_LIBSECRET
    // Without a session bus there is no keyring to ask (and asking would try to start one).
    return !qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").isEmpty();
#else
    return false;
#endif
}

// The user's name goes into the label as well, so that entries of several users can be told apart
// in a keyring manager.
bool storePassword(const QString& installation, const QString& user, const QString& password)
{
    return storeWith(Kind::Logon, installation, user, password, "Scrivana log-on of " + user);
}

bool lookupPassword(const QString& installation, const QString& user, QString& password)
{
    return lookupWith(Kind::Logon, installation, user, password);
}

void clearPassword(const QString& installation, const QString& user) { clearWith(Kind::Logon, installation, user); }

// Kept apart from the log-on password by its kind alone: the same installation and user may be
// given to both without one replacing the other.
bool storeDialupPassword(const QString& installation, const QString& user, const QString& password)
{
    return storeWith(Kind::DialUp, installation, user, password, "Scrivana dial-up connection of " + user);
}

bool lookupDialupPassword(const QString& installation, const QString& user, QString& password)
{
    return lookupWith(Kind::DialUp, installation, user, password);
}

void clearDialupPassword(const QString& installation, const QString& user)
{
    clearWith(Kind::DialUp, installation, user);
}

bool storeMailPassword(const QString& installation, const QString& user, const QString& password)
{
    return storeWith(Kind::Mail, installation, user, password, "Scrivana mail server log-on of " + user);
}

bool lookupMailPassword(const QString& installation, const QString& user, QString& password)
{
    return lookupWith(Kind::Mail, installation, user, password);
}

// Removes only the mail entry; log-on and dial-up passwords of the same user stay.
void clearMailPassword(const QString& installation, const QString& user)
{
    clearWith(Kind::Mail, installation, user);
}

}  // namespace keyring
