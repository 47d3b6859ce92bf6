/*
 * Turns settings, envelope addresses and finished message bytes into one blocking libcurl transfer
 * and its outcome into a SendResult. send() sets every option on a new handle, and readCallback
 * feeds the message to libcurl while curl_easy_perform runs. The reply code is read before the
 * handle is freed, then the libcurl result and that code together choose the failure class. Calls
 * share only the one-time libcurl start-up.
 */
#include "SmtpClient.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>

#include "settings.h"

namespace mail {

namespace {

// Holds a pointer, not a copy, so the message must outlive the transfer.
struct Upload {
    const QByteArray* data;
    qsizetype pos = 0;
};

// Hands over the next piece that fits. For 100 bytes left and room for 64 it gives 64, then 36,
// then 0, which tells libcurl the upload is complete.
size_t readCallback(char* buffer, size_t size, size_t items, void* user)
{
    auto* u = static_cast<Upload*>(user);
    const size_t room = size * items;
    const size_t left = size_t(u->data->size() - u->pos);
    const size_t n = std::min(room, left);
    std::memcpy(buffer, u->data->constData() + u->pos, n);
    u->pos += qsizetype(n);
    return n;
}

// Starts libcurl once per process, even if several worker threads send their first message
// together.
void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

SendResult SmtpClient::send(const SmtpSettings& s, const QString& from, const QStringList& recipients,
                            const QByteArray& message)
{
    globalInit();
    SendResult result;
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.description = "The mail library could not be started.";
        return result;
    }
    // A port of zero or less means the usual one for the security mode; 2525 would be kept in
    // either mode.
    const int port = s.port > 0 ? s.port : (s.security == Security::Tls ? 465 : 587);
    const QByteArray url =
        (s.security == Security::Tls ? "smtps://" : "smtp://") + s.server.toUtf8() + ":" + QByteArray::number(port);
    QString caFile = s.caFile;
    if (caFile.isEmpty())
        platform::settings::machineGet("Scrivana", "MailCAFile", caFile);
    const QByteArray ca = caFile.toLocal8Bit();
    const QByteArray fromBytes = "<" + from.toUtf8() + ">";
    const QByteArray user = s.user.toUtf8();
    const QByteArray password = s.password.toUtf8();
    curl_slist* rcpt = nullptr;
    for (const QString& r : recipients)
        rcpt = curl_slist_append(rcpt, ("<" + r.toUtf8() + ">").constData());
    char errbuf[CURL_ERROR_SIZE] = {0};
    Upload upload{&message};

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate names the host in the URL.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(s.timeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(s.timeoutSeconds));
    // Less than one byte a second for the whole time-out aborts a stalled transfer, which the
    // connect time-out would not catch.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(s.timeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    if (!user.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, fromBytes.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readCallback);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(message.size()));
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);

    emit progress("Connecting to " + s.server + "...");
    const CURLcode rc = curl_easy_perform(curl);
    // Stays 0 when no server reply was received, which the code below relies on.
    long reply = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply);
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);

    if (rc == CURLE_OK) {
        result.code = Ok;
        result.afterConnect = true;
        result.description = "Success";
        emit progress("Message sent.");
        return result;
    }
    QString detail = QString::fromUtf8(errbuf).trimmed();
    QString text = QString::fromUtf8(curl_easy_strerror(rc));
    if (!detail.isEmpty() && detail != text)
        text += ": " + detail;
    if (reply > 0)
        text += " (server replied " + QString::number(reply) + ")";
    // The password never reaches a description, whatever a library wrote.
    if (!s.password.isEmpty())
        text.replace(s.password, "<hidden>");
    result.description = text;
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
        result.code = HostNotFound;
        break;
    case CURLE_OPERATION_TIMEDOUT:
        result.code = NotReachable;
        result.afterConnect = reply > 0;
        break;
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_USE_SSL_FAILED:
        result.code = OtherFailure;
        break;
    default:
        result.afterConnect = true;
        // A 451 becomes TemporaryRefusal; a 550 becomes OtherFailure.
        result.code = (reply >= 400 && reply < 500) ? TemporaryRefusal : OtherFailure;
        break;
    }
    return result;
}

}  // namespace mail
