#pragma once
// The practice's certificates: each machine holds its own certificate and key
// and the practice CA that signed every certificate of the practice. A
// connection trusts that CA only, never the system's store.
#include <QSslConfiguration>
#include <QString>

namespace platform::remoting {

struct TlsFiles {
    QString certificateFile;
    QString keyFile;
    QString caFile;
    bool isEmpty() const { return certificateFile.isEmpty() && keyFile.isEmpty() && caFile.isEmpty(); }
};

// Loads the three files into a configuration for mutual TLS 1.2 or newer
// against the practice CA. A missing file, a file that holds no certificate
// or key, an expired certificate or a key file that other users may read is
// refused, with a message naming the file.
bool loadTlsConfiguration(const TlsFiles& files, QSslConfiguration& config, QString* error);

// How a peer is known: the common name of its certificate.
QString certificateIdentity(const QSslCertificate& certificate);

}  // namespace platform::remoting
