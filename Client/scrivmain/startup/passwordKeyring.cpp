// GLib's headers use "signals" as a name: they come before any Qt header.
#ifdef SCRIV_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

#include "startup/passwordKeyring.h"

#include <QByteArray>
#include <QtGlobal>

namespace keyring {

#ifdef SCRIV_HAVE_LIBSECRET
namespace {
const SecretSchema* schema()
{
    static const SecretSchema s = {"org.corvalent.Scrivana.Logon",
                                   SECRET_SCHEMA_NONE,
                                   {
                                       {"installation", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SecretSchemaAttributeType(0)},
                                   },
                                   0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

const SecretSchema* dialupSchema()
{
    static const SecretSchema s = {"org.corvalent.Scrivana.DialUp",
                                   SECRET_SCHEMA_NONE,
                                   {
                                       {"installation", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SecretSchemaAttributeType(0)},
                                   },
                                   0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

bool storeWith(const SecretSchema* sc, const QString& installation, const QString& user, const QString& password,
               const QString& labelText)
{
    if (!available())
        return false;
    const QByteArray inst = installation.toUtf8(), usr = user.toUtf8(), pw = password.toUtf8();
    const QByteArray label = labelText.toUtf8();
    GError* error = nullptr;
    const gboolean ok = secret_password_store_sync(sc, SECRET_COLLECTION_DEFAULT, label.constData(), pw.constData(),
                                                   nullptr, &error, "installation", inst.constData(), "user",
                                                   usr.constData(), nullptr);
    if (error)
        g_error_free(error);
    return ok;
}

bool lookupWith(const SecretSchema* sc, const QString& installation, const QString& user, QString& password)
{
    if (!available())
        return false;
    const QByteArray inst = installation.toUtf8(), usr = user.toUtf8();
    GError* error = nullptr;
    gchar* pw = secret_password_lookup_sync(sc, nullptr, &error, "installation", inst.constData(), "user",
                                            usr.constData(), nullptr);
    if (error)
        g_error_free(error);
    if (!pw)
        return false;
    password = QString::fromUtf8(pw);
    secret_password_free(pw);
    return true;
}

void clearWith(const SecretSchema* sc, const QString& installation, const QString& user)
{
    if (!available())
        return;
    const QByteArray inst = installation.toUtf8(), usr = user.toUtf8();
    GError* error = nullptr;
    secret_password_clear_sync(sc, nullptr, &error, "installation", inst.constData(), "user", usr.constData(),
                               nullptr);
    if (error)
        g_error_free(error);
}
}  // namespace
#endif

bool available()
{
#ifdef SCRIV_HAVE_LIBSECRET
    // Without a session bus there is no keyring to ask (and asking would try to start one).
    return !qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").isEmpty();
#else
    return false;
#endif
}

bool storePassword(const QString& installation, const QString& user, const QString& password)
{
#ifdef SCRIV_HAVE_LIBSECRET
    if (!available())
        return false;
    const QByteArray inst = installation.toUtf8(), usr = user.toUtf8(), pw = password.toUtf8();
    const QByteArray label = ("Scrivana log-on of " + user).toUtf8();
    GError* error = nullptr;
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                   pw.constData(), nullptr, &error, "installation",
                                                   inst.constData(), "user", usr.constData(), nullptr);
    if (error)
        g_error_free(error);
    return ok;
#else
    Q_UNUSED(installation);
    Q_UNUSED(user);
    Q_UNUSED(password);
    return false;
#endif
}

bool lookupPassword(const QString& installation, const QString& user, QString& password)
{
#ifdef SCRIV_HAVE_LIBSECRET
    if (!available())
        return false;
    const QByteArray inst = installation.toUtf8(), usr = user.toUtf8();
    GError* error = nullptr;
    gchar* pw = secret_password_lookup_sync(schema(), nullptr, &error, "installation", inst.constData(), "user",
                                            usr.constData(), nullptr);
    if (error)
        g_error_free(error);
    if (!pw)
        return false;
    password = QString::fromUtf8(pw);
    secret_password_free(pw);
    return true;
#else
    Q_UNUSED(installation);
    Q_UNUSED(user);
    Q_UNUSED(password);
    return false;
#endif
}

void clearPassword(const QString& installation, const QString& user)
{
#ifdef SCRIV_HAVE_LIBSECRET
    if (!available())
        return;
    const QByteArray inst = installation.toUtf8(), usr = user.toUtf8();
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "installation", inst.constData(), "user",
                               usr.constData(), nullptr);
    if (error)
        g_error_free(error);
#else
    Q_UNUSED(installation);
    Q_UNUSED(user);
#endif
}

bool storeDialupPassword(const QString& installation, const QString& user, const QString& password)
{
#ifdef SCRIV_HAVE_LIBSECRET
    return storeWith(dialupSchema(), installation, user, password, "Scrivana dial-up connection of " + user);
#else
    Q_UNUSED(installation);
    Q_UNUSED(user);
    Q_UNUSED(password);
    return false;
#endif
}

bool lookupDialupPassword(const QString& installation, const QString& user, QString& password)
{
#ifdef SCRIV_HAVE_LIBSECRET
    return lookupWith(dialupSchema(), installation, user, password);
#else
    Q_UNUSED(installation);
    Q_UNUSED(user);
    Q_UNUSED(password);
    return false;
#endif
}

void clearDialupPassword(const QString& installation, const QString& user)
{
#ifdef SCRIV_HAVE_LIBSECRET
    clearWith(dialupSchema(), installation, user);
#else
    Q_UNUSED(installation);
    Q_UNUSED(user);
#endif
}

}  // namespace keyring
