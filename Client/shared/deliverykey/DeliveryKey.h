#pragma once
// The key under which the table DocumentDeliveries keeps one item of a
// document's delivery (its document, its contact, its medium), and the states
// of the item's row. The main program claims an item under it before the item
// goes; the schema library's upgrade gives the rows kept before the key theirs.
#include <QString>

namespace deliverykey {

// The states of an item's row: claimed by a session and under way, delivered,
// or a fax left to the fax server when the program ended while it was sending.
inline constexpr const char* kSending = "Sending";
inline constexpr const char* kDelivered = "Delivered";
inline constexpr const char* kHandedOver = "Handed over";

// The medium as the record names it: the practice's file copy is "File".
QString mediumName(const QString& medium);
// The item's key: document, contact number (0 for the file copy) and medium,
// joined by "|". The contact and the medium hold no "|", so the key names one
// item whatever the document's key holds.
QString itemKey(const QString& documentID, const QString& referralID, const QString& medium);

}  // namespace deliverykey
