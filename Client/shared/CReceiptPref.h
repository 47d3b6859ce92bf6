#pragma once
// One transmission medium a contact prefers for receiving documents: the
// medium's number in table transmedia and its name ("email", "fax", "postal mail").
#include <QString>

class CReceiptPref {
public:
    CReceiptPref() = default;
    CReceiptPref(short id, const QString& media) : mID(id), mMedia(media) {}

    short ID() const { return mID; }
    void setID(short v) { mID = v; }
    QString Media() const { return mMedia; }
    void setMedia(const QString& v) { mMedia = v; }

private:
    short mID = 0;
    QString mMedia;
};
