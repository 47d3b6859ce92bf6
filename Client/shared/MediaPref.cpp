/*
 * Packs a contact's preferred media into one short whose decimal digits are the medium IDs in
 * their order, and unpacks it again: 1, 3 and 2 become 132.
 */
#include "MediaPref.h"

namespace mediapref {

bool encode(const QList<short>& ids, short& value, QString* why)
{
    QString digits;
    for (short id : ids) {
        if (id < 1 || id > 9) {
            if (why)
                *why = QString("The preferred media cannot be stored: medium ID %1 is not a single digit from 1 to 9.")
                           .arg(id);
            return false;
        }
        digits += QChar('0' + id);
    }
    if (digits.isEmpty()) {
        value = 0;
        return true;
    }
    // Past five digits the number cannot fit whatever the IDs are.
    const qlonglong n = digits.size() > 5 ? 99999 + 1 : digits.toLongLong();
    // Five digits may or may not fit: 3, 2, 7, 6, 7 is stored as 32767, while 3, 2, 7, 6, 8 is
    // refused and value keeps its old content.
    if (n > 32767) {
        if (why)
            *why = "The preferred media cannot be stored: " + digits + " is above 32767.";
        return false;
    }
    value = static_cast<short>(n);
    return true;
}

QList<short> decode(const QVariant& stored, bool* ok)
{
    if (ok)
        *ok = true;
    QList<short> ids;
    const QString text = stored.isNull() ? QString() : stored.toString().trimmed();
    if (text.isEmpty() || text == "0")
        return ids;
    for (const QChar ch : text) {
        // Reading stops here but keeps the earlier digits: "12a" gives 1 and 2 with ok False.
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) {
            if (ok)
                *ok = false;
            break;
        }
        ids.append(static_cast<short>(ch.unicode() - '0'));
    }
    return ids;
}

}  // namespace mediapref
