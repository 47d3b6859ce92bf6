/*
 * Queues one PDF file as a CUPS job and turns the outcome into a Result. Printed means that the
 * scheduler gave a job number, not that paper came out.
 */
#include "CupsPrint.h"

#include <cups/cups.h>

namespace preview {

CupsPrint::Result CupsPrint::submit(const QString& printer, const QString& pdfPath, const QString& title,
                                    QString* message)
{
    // cupsAddOption allocates the array and may move it, so it starts null and is freed once the
    // job is sent.
    cups_option_t* options = nullptr;
    int count = 0;
    count = cupsAddOption("document-format", "application/pdf", count, &options);
    const QByteArray name = printer.toUtf8();
    const QByteArray file = pdfPath.toLocal8Bit();
    const QByteArray jobTitle = (title.isEmpty() ? QString("Scrivana document") : title).toUtf8();
    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, name.constData(), file.constData(), jobTitle.constData(),
                                   count, options);
    cupsFreeOptions(count, options);
    if (job > 0)
        return Printed;
    // A job number of 0 means failure; the reason is read before another CUPS request can replace
    // it.
    const ipp_status_t status = cupsLastError();
    if (message)
        *message = QString::fromUtf8(cupsLastErrorString());
    switch (status) {
    case IPP_STATUS_ERROR_NOT_FOUND:
    case IPP_STATUS_ERROR_NOT_POSSIBLE:
        return NoSuchPrinter;
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
    case IPP_STATUS_ERROR_BUSY:
    case IPP_STATUS_ERROR_TIMEOUT:
        return NotAccepting;
    default:
        return Failed;
    }
}

}  // namespace preview
