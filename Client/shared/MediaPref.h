#pragma once
// The stored form of a contact's preferred transmission media (column
// Referrals.mediapref): the IDs of the media, one decimal digit each, in
// transmedia order, read as one 16-bit number (media 1 and 3 are stored as
// 13). The contact editor writes it and the recipients read it back, both
// through these two procedures.
#include <QList>
#include <QString>
#include <QVariant>

namespace mediapref {

// The number for the media IDs in the order given. False, with *why naming
// the cause, when one cannot be stored: an ID of 0 or above 9, or a number
// above 32767. No IDs give 0.
bool encode(const QList<short>& ids, short& value, QString* why = nullptr);

// The media IDs of a stored value, digit by digit; Null, empty and 0 give
// none. A character that is no digit ends the list (*ok turns false); the
// digits before it are kept.
QList<short> decode(const QVariant& stored, bool* ok = nullptr);

}  // namespace mediapref
