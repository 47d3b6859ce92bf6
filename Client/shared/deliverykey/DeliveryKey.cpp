/*
 * Builds the text key of a delivery item; a blank medium counts as "File".
 */
#include "DeliveryKey.h"

namespace deliverykey {

QString mediumName(const QString& medium)
{
    return medium.trimmed().isEmpty() ? QStringLiteral("File") : medium.trimmed();
}

QString itemKey(const QString& documentID, const QString& referralID, const QString& medium)
{
    // A contact that is blank or no number becomes 0, and "007" becomes 7.
    return documentID + "|" + QString::number(referralID.trimmed().toLongLong()) + "|" + mediumName(medium);
}

}  // namespace deliverykey
