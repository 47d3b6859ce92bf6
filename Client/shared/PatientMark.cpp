/*
 * Reads whether a patient's row carries the deleted mark, and tells the user and the host program
 * when a write was refused because of it. readForWrite and readNow share one reader, read, and
 * differ in whether the row is held. A mark that cannot be read comes back as Unread, so a caller
 * can tell a failure from a live patient. The box and the notice to the host are separate steps,
 * and a writer with a box of its own uses the second alone. The host's handler is one function for
 * the whole process, empty until it is set.
 */
#include "PatientMark.h"

#include <QApplication>
#include <QWidget>
#include <memory>

#include "AppInfo.h"
#include "Connection.h"
#include "cPatient.h"
#include "modLogs.h"
#include "ui.h"

namespace patientmark {

namespace {

// A static inside the function exists from the first call on, so the handler can be set at any
// point of the program's start.
std::function<void(const QString&)>& deletedHandler()
{
    static std::function<void(const QString&)> handler;
    return handler;
}

// Where the patients of a writer are: the host program's patient source for
// its own connection, else the Patients table the writer's connection holds.
std::unique_ptr<cPatient> readerFor(platform::db::Connection* writer)
{
    if (writer && writer != appinfo::mainConnection())
        return std::make_unique<cPatient>(writer);
    return std::make_unique<cPatient>();
}

Mark read(platform::db::Connection* writer, const QString& patientID, QString* why, cPatient* reader, bool hold,
          bool forUpdate)
{
    if (why)
        why->clear();
    // A record without a patient has no mark to refuse it, so this comes before the check of the
    // connection.
    if (patientID.isEmpty())
        return Mark::Live;
    if (!writer && !reader) {
        if (why)
            *why = "the database is not open";
        return Mark::Unread;
    }
    std::unique_ptr<cPatient> made;
    if (!reader) {
        made = readerFor(writer);
        reader = made.get();
    }
    // The reason of a read that fails is kept; the line goes where the reader's go.
    QString failure;
    const cPatient::ErrorSink sink = reader->errorSink();
    // The sink refers to the local failure, so the reader's own sink must be put back before this
    // function returns. Only the text after the first ": " is kept: "a: b: c" leaves "b: c", and a
    // line without ": " leaves nothing, which gives the general reason below.
    reader->setErrorSink([&failure, sink](const QString& line) {
        failure = line.section(": ", 1);
        if (sink)
            sink(line);
        else
            vErrorLog(line);
    });
    bool found = false;
    const std::optional<bool> live = reader->LiveNow(patientID, hold, &found, forUpdate);
    reader->setErrorSink(sink);
    if (!live) {
        if (why)
            *why = failure.isEmpty() ? QString("the patient could not be read") : failure;
        return Mark::Unread;
    }
    // No row at all is no patient another workstation deleted: the patients
    // of this program are only ever marked.
    return found && !*live ? Mark::Deleted : Mark::Live;
}

}  // namespace

Mark readForWrite(platform::db::Connection* writer, const QString& patientID, QString* why, cPatient* reader,
                  Hold hold)
{
    // This is only logged: the mark is still read and returned, but the hold on the row then has
    // no transaction of the writer to last through.
    if (writer && !writer->inTransaction())
        vErrorLog("patientmark.readForWrite: the mark of patient " + patientID +
                  " is read outside the write's transaction");
    return read(writer, patientID, why, reader, true, hold == Hold::Update);
}

Mark readNow(platform::db::Connection* writer, const QString& patientID, QString* why, cPatient* reader)
{
    return read(writer, patientID, why, reader, false, false);
}

QString patientOfEncounter(platform::db::Connection* cn, qlonglong encounterID, bool* ok)
{
    bool read = false;
    const QVariant id =
        cn ? cn->scalar("Select [PatientID] From [Encounter] Where [EncounterID]=?", {encounterID}, &read) : QVariant();
    // Without a connection this is false too, so an empty result means an encounter without a
    // patient only when *ok is true.
    if (ok)
        *ok = read;
    return id.isNull() ? QString() : id.toString();
}

QString patientDeletedText(const QString& outcome)
{
    return "Another workstation has deleted this patient.\r\n\r\n" + outcome;
}

QString entriesKeptText()
{
    return "Nothing was saved. Your entries are still in the window: copy what you need from them, then close the "
           "window without saving.";
}

QString nothingBegunText()
{
    return "Nothing can be saved under the patient any more. The patients list no longer shows the patient.";
}

void vTellPatientDeleted(const QString& patientID, const QString& outcome, QWidget* first)
{
    // One override cursor is taken off for the box and one put back after it, so a caller that
    // restores the cursor itself still finds one to remove.
    const bool busy = QApplication::overrideCursor() != nullptr;
    if (busy)
        QApplication::restoreOverrideCursor();
    ui::MsgBox(patientDeletedText(outcome), ui::Exclamation);
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    if (first)
        first->setFocus();
    vPatientDeletedTold(patientID);
}

void vPatientDeletedTold(const QString& patientID)
{
    if (deletedHandler())
        deletedHandler()(patientID);
}

void setPatientDeletedHandler(std::function<void(const QString& patientID)> handler)
{
    deletedHandler() = std::move(handler);
}

}  // namespace patientmark
