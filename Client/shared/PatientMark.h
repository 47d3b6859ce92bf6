#pragma once
// The one rule of every write of a record that belongs to a patient (a
// document and its recipients and notes, an encounter and its NIP values, an
// attachment, a contact link, the patient's own row): the patient's deleted
// mark is read inside the transaction that writes, and the patient's row is
// held against Delete Patient until that transaction ends. On a file practice
// the transaction itself holds the database's write lock
// (Connection::beginTransaction); on a server the row is read FOR SHARE (FOR
// UPDATE by the writer of the row itself), and Delete Patient marks that row
// first, so it waits for such a write and every write after it reads the
// mark. A patient source outside the practice's database cannot be held: its
// mark is read just before the write.
//
// A write under a deleted patient is refused with one box (vTellPatientDeleted)
// that says another workstation deleted the patient; the host program then
// brings its patients tree up to date.
#include <QString>
#include <functional>

class cPatient;
class QWidget;

namespace platform::db {
class Connection;
}

namespace patientmark {

enum class Mark {
    Live,     // on file without its deleted mark (or no row at all: nothing to refuse)
    Deleted,  // its row marked deleted
    Unread,   // the mark could not be read: nothing may be written
};

// How a write holds the patient's row.
enum class Hold {
    Share,   // a record under the patient is written
    Update,  // the patient's row itself is written
};

// The patient's mark as a write on `writer` finds it; called inside the
// writer's transaction. `reader` reads it where the patients are (the
// patient source of the host program, or the writer's own Patients table);
// without one, one suited to the writer is made. `why`: the reason of Unread.
Mark readForWrite(platform::db::Connection* writer, const QString& patientID, QString* why = nullptr,
                  cPatient* reader = nullptr, Hold hold = Hold::Share);

// The mark as stored now, nothing held: for a look before anything is begun
// (a window about to open, a file about to be copied), the write itself
// reading it again.
Mark readNow(platform::db::Connection* writer, const QString& patientID, QString* why = nullptr,
             cPatient* reader = nullptr);

// The patient an encounter belongs to, read on `cn`; empty when the encounter
// has none. *ok false when it could not be read.
QString patientOfEncounter(platform::db::Connection* cn, qlonglong encounterID, bool* ok = nullptr);

// The text of the one box: that another workstation deleted the patient,
// then `outcome` (what was not saved, and where the user's entries or file are).
QString patientDeletedText(const QString& outcome);

// Shows the one box (the busy pointer put by while it is up; the focus then
// to `first`), then tells the host (setPatientDeletedHandler) so that its
// patients tree no longer shows the patient.
void vTellPatientDeleted(const QString& patientID, const QString& outcome, QWidget* first = nullptr);

// For a writer that says the refusal in a box of its own (the document's):
// tells the host as vTellPatientDeleted does.
void vPatientDeletedTold(const QString& patientID);

// What the host program does once a write was refused so (its patients tree
// brought up to date); none by default.
void setPatientDeletedHandler(std::function<void(const QString& patientID)> handler);

// The outcomes the windows say.
QString entriesKeptText();      // a window's entries kept
QString nothingBegunText();     // a window or command that would write under the patient

}  // namespace patientmark
