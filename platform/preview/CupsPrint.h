#pragma once
// Hands a finished PDF to the CUPS scheduler (the one CUPS_SERVER names, else
// the system's) and tells why it was refused, so a rejected job is reported
// instead of vanishing.
#include <QString>

namespace preview {

class CupsPrint {
public:
    enum Result { Printed, NoSuchPrinter, NotAccepting, Failed };
    static Result submit(const QString& printer, const QString& pdfPath, const QString& title, QString* message);
};

}  // namespace preview
