/*
 * Builds a Qt TLS configuration from PEM files and reads the name by which a peer is known.
 * loadTlsConfiguration checks the certificate, then the key, then the CA file, and stops at the
 * first problem. The caller's configuration is assigned only after all checks have passed, so a
 * failure leaves it untouched.
 */
#include "TlsFiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslKey>

namespace platform::remoting {

namespace {
bool fail(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

// The what text gives the file's role in the messages, such as "key file".
bool readFile(const QString& path, const QString& what, QByteArray& data, QString* error)
{
    if (path.isEmpty())
        return fail(error, "No " + what + " is configured.");
    if (!QFileInfo::exists(path))
        return fail(error, "The " + what + " " + path + " does not exist.");
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(error, "The " + what + " " + path + " cannot be read: " + f.errorString());
    data = f.readAll();
    return true;
}

bool checkDates(const QSslCertificate& c, const QString& path, QString* error)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (c.expiryDate() < now)
        return fail(error, "The certificate in " + path + " has expired (" + c.expiryDate().toString(Qt::ISODate) + ").");
    if (c.effectiveDate() > now)
        return fail(error, "The certificate in " + path + " is not valid before " +
                               c.effectiveDate().toString(Qt::ISODate) + ".");
    return true;
}
}  // namespace

bool loadTlsConfiguration(const TlsFiles& files, QSslConfiguration& config, QString* error)
{
    QByteArray certData, keyData, caData;
    if (!readFile(files.certificateFile, "certificate file", certData, error))
        return false;
    // The machine's own certificate must come first in the file, as only its dates are checked;
    // intermediates may follow. A file without a PEM certificate, such as a key, gives an empty
    // list.
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certData, QSsl::Pem);
    if (chain.isEmpty() || chain.first().isNull())
        return fail(error, "The file " + files.certificateFile + " holds no certificate.");
    if (!checkDates(chain.first(), files.certificateFile, error))
        return false;

    // Both tests come before readFile would make them, because the permissions of a missing file
    // say nothing.
    if (files.keyFile.isEmpty())
        return fail(error, "No key file is configured.");
    if (!QFileInfo::exists(files.keyFile))
        return fail(error, "The key file " + files.keyFile + " does not exist.");
    // A key that others can read is no longer this machine's alone.
    const QFileDevice::Permissions p = QFileInfo(files.keyFile).permissions();
    // Only the bits for others count: mode 0644 is refused, 0640 passes.
    if (p & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther))
        return fail(error, "The key file " + files.keyFile +
                               " may be read by every user; allow only its owner (chmod 600).");
    if (!readFile(files.keyFile, "key file", keyData, error))
        return false;
    // QSslKey must be told the algorithm, so EC is tried first and RSA second. A key of another
    // kind stays null and is refused.
    QSslKey key(keyData, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    if (key.isNull())
        key = QSslKey(keyData, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
    if (key.isNull())
        return fail(error, "The file " + files.keyFile + " holds no private key.");

    if (!readFile(files.caFile, "CA file", caData, error))
        return false;
    const QList<QSslCertificate> ca = QSslCertificate::fromData(caData, QSsl::Pem);
    if (ca.isEmpty() || ca.first().isNull())
        return fail(error, "The file " + files.caFile + " holds no certificate.");
    // One CA certificate out of date refuses the whole file.
    for (const QSslCertificate& c : ca)
        if (!checkDates(c, files.caFile, error))
            return false;

    config = QSslConfiguration::defaultConfiguration();
    // Setting the list replaces the system's store and stops Qt from loading it on demand.
    config.setCaCertificates(ca);
    config.setLocalCertificateChain(chain);
    config.setPrivateKey(key);
    // On the server side this makes a client certificate mandatory; Qt's default there only asks
    // for one.
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    return true;
}

// Takes the first common name, or an empty string when the subject has none.
QString certificateIdentity(const QSslCertificate& certificate)
{
    const QStringList cn = certificate.subjectInfo(QSslCertificate::CommonName);
    return cn.isEmpty() ? QString() : cn.first();
}

}  // namespace platform::remoting
