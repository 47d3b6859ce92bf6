#pragma once
// A practice's working days between its backups, as the roads that back it
// up meet them (the user manager's Backup, the upgrade, the wizard's update):
// it loses most of its patients, then an encounter, then an NIP field group,
// and then grows back and beyond; then it loses notes and patients while
// others are written, registered and numbered by the programs' own numbering,
// which gives a lost record's number or key to a new one once no table holds
// it any more; then damage leaves every key and count whole, beside a
// patient's birth date corrected, which is no loss. And what the
// practice has ever held, each record by its key and what it is, looked for
// in the backups (file copies and server dumps alike).
#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "Connection.h"
#include "NipGroup.h"
#include "RecordSupport.h"
#include "Recordset.h"
#include "ServerDump.h"
#include "cPatient.h"
#include "mainModule_text.h"

namespace testinst {

// One day's change, and what the backup after it leaves under Backup.
struct BackupDay {
    const char* what;
    std::function<bool(platform::db::Connection&)> change;
    int keptAfter;    // kept backups that stay beside the new one
    int removedNow;   // kept backups the day's backup removes
    const char* said = nullptr;  // what the backup's words say of it, when it matters
    // A correction the words say as one (no loss), when the day made one.
    std::function<QString()> corrected = nullptr;
};

// Patient <i>'s names and birth date: each patient is a person of its own.
inline QStringList patientIdentity(int i)
{
    return {"Lastname" + QString::number(i), "Firstname" + QString::number(i),
            QDate(1950, 1, 1).addDays(37 * i).toString("M/d/yyyy")};
}

// Patients numbered <from> to <to> with their own names, put in by number (a
// patient given back from a backup, or a fixture's).
inline bool addPatients(platform::db::Connection& cn, int from, int to)
{
    for (int i = from; i <= to; ++i) {
        const QStringList who = patientIdentity(i);
        if (!cn.execute("INSERT INTO Patients([PatientID],[AccountNumber],[lastName],[firstName],[birthDate]) "
                        "VALUES(?,?,?,?,?)",
                        {QString::number(i), QString::number(i), who[0], who[1], who[2]}))
            return false;
    }
    return true;
}

// A patient registered as the patient editor registers one: the number and
// the account number from the program's own numbering, stored by the
// program's own record. Its number, or empty (with the reason in *error).
inline QString registerPatient(platform::db::Connection& cn, const QString& last, const QString& first,
                               const QString& born, QString* error = nullptr)
{
    cPatient p(&cn);
    QStringList said;
    p.setErrorSink([&said](const QString& line) { said << line; });
    const QString account = p.GetNextFreeID();
    p.WriteField("AccountNumber", account);
    p.WriteField("lastName", last);
    p.WriteField("firstName", first);
    p.WriteField("birthDate", born);
    if (!p.PutPatient()) {
        if (error)
            *error = said.join("; ") + p.StoreFailure();
        return {};
    }
    return p.PatientID();
}

// A patient's field corrected as Patient Properties stores it: her record
// loaded, the field written, the record stored. Empty, or what went wrong.
inline QString correctPatient(platform::db::Connection& cn, const QString& id, const QString& field,
                              const QString& value)
{
    cPatient p(&cn);
    QStringList said;
    p.setErrorSink([&said](const QString& line) { said << line; });
    if (!p.GetPatient(id))
        return "patient " + id + " not found";
    if (!p.WriteField(field, value).toString().isEmpty())
        return "no field " + field;
    if (!p.PutPatient())
        return "not stored: " + said.join("; ") + p.StoreFailure();
    return {};
}

// A note written as the main program writes one: its key the patient's,
// today's and the template's, taken by the program's own numbering, and its
// row and print information stored. The key, or empty.
inline QString writeNote(platform::db::Connection& cn, const QString& patient, const QString& templateID,
                         const QString& text)
{
    const QString key = records::freeDocumentKey(&cn, patient + "-" + gMakeDateString(QDate::currentDate()) + "-" +
                                                           templateID);
    if (key.isEmpty())
        return {};
    const bool written =
        cn.execute("INSERT INTO Documents([ReferenceID],[PatientID],[DocText],[TemplateName],[deleted]) "
                   "VALUES(?,?,?,'Office Visit','')",
                   {key, patient, text}) &&
        cn.execute("INSERT INTO printinfo([referenceID],[docprinted],[envprinted],[finalized],[docdate],[printCfgID]) "
                   "VALUES(?,0,0,0,?,0)",
                   {key, QDate::currentDate().toString("M/d/yyyy")});
    return written ? key : QString();
}

// A note saved again as the main program saves one: its new text, its save stamp raised.
inline bool saveNoteAgain(platform::db::Connection& cn, const QString& key, const QString& text)
{
    return cn.execute("UPDATE Documents SET DocText=?, SaveStamp=Coalesce(SaveStamp,0)+1 WHERE ReferenceID=?",
                      {text, key});
}

// Documents D<from> to D<to> of the patient, put in by their keys.
inline bool addDocuments(platform::db::Connection& cn, const QString& patient, int from, int to)
{
    for (int i = from; i <= to; ++i)
        if (!cn.execute("INSERT INTO Documents([ReferenceID],[PatientID],[DocText],[deleted]) "
                        "VALUES(?,?,?,'')",
                        {QString("D%1").arg(i, 2, 10, QChar('0')), patient, "A letter, the " + QString::number(i) + "."}))
            return false;
    return true;
}
// A record lost as no program of the suite loses one (they mark it deleted):
// gone from its table, while the other tables keep what they hold of it.
inline bool loseRecords(platform::db::Connection& cn, const QString& table, const QString& key, const QStringList& ids)
{
    for (const QString& id : ids)
        if (!cn.execute("DELETE FROM " + table + " WHERE " + key + "=?", {id}))
            return false;
    return true;
}
// A note lost with every trace of it, as a restore of an older database loses the newest.
inline bool loseNoteWhole(platform::db::Connection& cn, const QString& key)
{
    for (const char* t : {"Documents", "printinfo", "DocumentContacts", "Pictures"})
        if (cn.hasTable(t) && !cn.execute(QString("DELETE FROM ") + t + " WHERE " +
                                              (QString(t) == "DocumentContacts" ? "documentID" : "referenceID") + "=?",
                                          {key}))
            return false;
    return true;
}

inline bool addEncounter(platform::db::Connection& cn, int id)
{
    return cn.execute("INSERT INTO Encounter([EncounterID],[EncounterMethodID],[PatientID],[Description]) "
                      "VALUES(?,5,'1','Visit')",
                      {id});
}

// What a practice makes by hand beside its records: two templates of its
// own, and a letterhead and a signature of the user `user` (UserDB).
inline bool addTwoTemplates(platform::db::Connection& cn)
{
    for (const char* name : {"Office Visit", "Referral Letter"})
        if (!cn.execute("INSERT INTO Templates(ID,specialty,templateName,modified) "
                        "VALUES((SELECT Coalesce(Max(ID),0)+1 FROM Templates),'ENT',?,0)",
                        {QString(name)}))
            return false;
    return true;
}
inline bool addLetterheadAndSignature(platform::db::Connection& cn, const QString& user)
{
    for (const char* key : {"_ExamHeader", "_Signature"})
        if (!cn.execute("INSERT INTO UserDB([Key],[Value]) VALUES(?,'Dr. Test')", {user + key}))
            return false;
    return true;
}

// Six patients, three encounters and an NIP group of two encounters' values
// at first; a backup after each day. Then notes; some lost while others are
// written, and patients lost while others are registered, each numbered by
// the programs' own numbering: where a table still holds a lost note's key
// the new one takes another, and where nothing holds the lost one's number or
// key (the newest, lost whole, as a restore of an older database loses them)
// the new one takes it, before the next backup. Either way a lost one is
// held, as it was, by a kept backup until it is back itself; one whose key
// another took stays kept. Then damage that leaves every key and count whole
// (a note's text cut with no save): the note under its key is not the one
// the backup before holds, which is kept; a patient's birth date corrected
// the same day is said as a correction, no patient lost. Each day's backup is made on a day of its own: see
// backupMadeDaysAgo.
inline QList<BackupDay> lossesThenGrowth()
{
    using Cn = platform::db::Connection;
    struct Notes {
        QStringList first;   // patient 1's three notes of one template, written on the same day
        QStringList texts;
        QString lostWhole;   // patient 2's note lost with every trace
    };
    const auto notes = std::make_shared<Notes>();
    // Each registered patient a person of its own; the numbers they were given.
    const auto newcomers = std::make_shared<QStringList>();
    const auto registered = [newcomers](Cn& cn, int n) {
        for (int i = 0; i < n; ++i) {
            const int k = int(newcomers->size()) + 1;
            const QString id = registerPatient(cn, "Newcomer" + QString::number(k), "Registered",
                                               QDate(1980, 2, 2).addDays(k).toString("M/d/yyyy"));
            if (id.isEmpty())
                return false;
            *newcomers << id;
        }
        return true;
    };
    return {
        {"the practice as it was",
         [](Cn& cn) {
             QString error;
             for (int i = 1; i <= 6; ++i) {
                 const QStringList who = patientIdentity(i);
                 if (registerPatient(cn, who[0], who[1], who[2]) != QString::number(i))
                     return false;
             }
             return addEncounter(cn, 1) && addEncounter(cn, 2) && addEncounter(cn, 3) &&
                    addNipGroup(cn, "NIP_Custom1", 2, &error);
         },
         0, 0},
        {"most patients lost", [](Cn& cn) { return cn.execute("DELETE FROM Patients WHERE PatientID<>'1'"); }, 1, 0,
         "5 patients the practice no longer has"},
        {"one encounter deleted, as on any working day",
         [](Cn& cn) { return cn.execute("DELETE FROM Encounter WHERE EncounterID=3"); }, 2, 0},
        {"a second loss: the NIP group deleted", [](Cn& cn) { return deleteNipGroup(cn, "NIP_Custom1"); }, 3, 0},
        // Still short of the encounter and the group: every kept backup holds more of one.
        {"the patients back themselves, and one more registered",
         [registered](Cn& cn) { return addPatients(cn, 2, 6) && registered(cn, 1); }, 3, 0},
        {"the encounter and the group back",
         [](Cn& cn) {
             QString error;
             return addEncounter(cn, 3) && addNipGroup(cn, "NIP_Custom1", 2, &error);
         },
         0, 3},
        {"one more patient registered, and six notes written",
         [notes, registered](Cn& cn) {
             if (!registered(cn, 1))
                 return false;
             for (int i = 0; i < 3; ++i) {
                 const QString text = "Patient 1, visit " + QString::number(i + 1) + ": the knee is better.";
                 const QString key = writeNote(cn, "1", "12", text);
                 if (key.isEmpty())
                     return false;
                 notes->first << key;
                 notes->texts << text;
             }
             for (int i = 0; i < 3; ++i)
                 if (writeNote(cn, "2", QString::number(20 + i), "Patient 2, letter " + QString::number(i)).isEmpty())
                     return false;
             return true;
         },
         0, 0},
        {"patient 1's three notes lost (their print information left)",
         [notes](Cn& cn) { return loseRecords(cn, "Documents", "ReferenceID", notes->first); }, 1, 0,
         "3 documents the practice no longer has"},
        {"three notes written for that patient with that template the same day",
         [](Cn& cn) {
             for (int i = 0; i < 3; ++i)
                 if (writeNote(cn, "1", "12", "Patient 1, another visit " + QString::number(i)).isEmpty())
                     return false;
             return true;
         },
         1, 0, "3 documents the practice no longer has"},
        // A loss and the new record under its number or key between the same two backups:
        // the backup before holds the lost one, and is kept for it.
        {"the two newest patients lost with every trace (a restore of an older database), and two others "
         "registered the same day, who take their numbers",
         [registered, newcomers](Cn& cn) {
             return loseRecords(cn, "Patients", "PatientID", {"7", "8"}) && registered(cn, 2) &&
                    newcomers->mid(newcomers->size() - 2) == QStringList{"7", "8"};
         },
         2, 0, "2 patients the practice no longer has"},
        {"patient 2's newest note lost with every trace, and another note of that template written, which "
         "takes its key",
         [notes](Cn& cn) {
             notes->lostWhole = cn.scalar("SELECT Max(ReferenceID) FROM Documents WHERE PatientID='2'").toString();
             const QString templateID = notes->lostWhole.section('-', 2, 2);
             return !notes->lostWhole.isEmpty() && loseNoteWhole(cn, notes->lostWhole) &&
                    writeNote(cn, "2", templateID, "Patient 2, a letter to another doctor") == notes->lostWhole;
         },
         3, 0, "1 document the practice no longer has"},
        {"patient 1's lost notes back themselves",
         [notes](Cn& cn) {
             for (int i = 0; i < notes->first.size(); ++i)
                 if (!cn.execute("INSERT INTO Documents([ReferenceID],[PatientID],[DocText],[TemplateName],[deleted]) "
                                 "VALUES(?,'1',?,'Office Visit','')",
                                 {notes->first[i], notes->texts[i]}))
                     return false;
             return true;
         },
         2, 1, "holds every patient and document it held, those it was kept for as they were, and at least as many "
               "rows of each other table."},
        // Damage that leaves every key and count whole: the backup before is kept. Beside it a
        // patient's birth date corrected (she has no notes): no loss, said as a correction.
        {"a note's text cut to its first words, and a patient's birth date corrected",
         [notes](Cn& cn) {
             return cn.execute("UPDATE Documents SET DocText='Patient 1,' WHERE ReferenceID=?", {notes->first.first()}) &&
                    cn.execute("UPDATE Patients SET birthDate='1/1/1900' WHERE PatientID='3'");
         },
         3, 0, "(1 document the practice no longer has)",
         [] {
             const QStringList was = patientIdentity(3);
             return "1 patient corrected since the earlier backup, none lost (each under the same number, with the "
                    "same documents): patient 3 (" + was[0] + ", " + was[1] + ", born " + was[2] + ") is now " +
                    was[0] + ", " + was[1] + ", born 1/1/1900.";
         }},
    };
}

// Each of a run of backups is made on a day of its own, the last today: the
// latest backup at `backup`, made before the one about to be made, is dated
// back to the day before that one's (`daysAgo`, counted back from today).
inline bool backupMadeDaysAgo(const QString& backup, int daysAgo)
{
    QFile f(backup);
    if (!f.exists())
        return true;
    return f.open(QIODevice::ReadWrite) &&
           f.setFileTime(QDateTime(QDate::currentDate().addDays(-daysAgo), QTime(18, 0)),
                         QFileDevice::FileModificationTime);
}

// The copy of a damaged database that a damage message says it kept; empty
// when it names none.
inline QString damagedCopyNamedIn(const QString& words)
{
    static const QRegularExpression named("A copy of it as it is now is kept as (\\S+)\\.(\\s|$)");
    const QRegularExpressionMatch m = named.match(words);
    return m.hasMatch() ? m.captured(1) : QString();
}

// The files of a folder but the copies of a damaged database kept there.
inline QStringList filesButDamagedCopies(const QString& folder)
{
    QStringList files;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name))
        if (!name.contains("-damaged-"))
            files << name;
    return files;
}

// The kept backups in a folder, by path.
inline QStringList keptBackupsIn(const QString& folder)
{
    QStringList kept;
    for (const QString& name : QDir(folder).entryList({"*-kept-*"}, QDir::Files))
        kept << folder + "/" + name;
    return kept;
}

// What is wrong with a backup's words (alone, or among a program's other
// output), given the kept backups that stay and how many it removed; empty
// when they name each of them and their number, and say nothing of kept
// backups when none is due.
inline QString keptWordsProblem(const QString& words, const QStringList& kept, int removed)
{
    if (kept.isEmpty() && removed == 0)
        return words.contains("kept backup") || words.contains("it is kept as")
                   ? "words where none are due: " + words
                   : QString();
    QStringList problems;
    // The first line sums them up: the kept backups that stay, else those removed.
    const QString summary = words.section('\n', 0, 0);
    if (!kept.isEmpty()) {
        const QString number = QString::number(kept.size()) + (kept.size() == 1 ? " kept backup (" : " kept backups (");
        if (!summary.contains(number))
            problems << "no \"" + number + "\" in the first line";
        for (const QString& k : kept)
            if (!words.contains("  " + k + " (made "))
                problems << "the kept backup " + k + " is not named";
    }
    if (words.count(" is removed: ") != removed)
        problems << QString::number(removed) + " removals due";
    const QString gone = QString::number(removed) + (removed == 1 ? " kept backup " : " kept backups ");
    if (removed > 0 && !(summary.contains(gone) && summary.contains(removed == 1 ? " is removed, " : " are removed, ")))
        problems << "no \"" + gone + "\" removed in the first line";
    return problems.isEmpty() ? QString() : problems.join("; ") + " in: " + words;
}
// The same for the backup after a day, and what the words say of that day.
inline QString keptWordsProblem(const QString& words, const QStringList& kept, const BackupDay& day)
{
    QString problem = keptWordsProblem(words, kept, day.removedNow);
    if (day.said && !words.contains(QString::fromUtf8(day.said)))
        problem += QString(problem.isEmpty() ? "" : "; ") + "no \"" + day.said + "\" in: " + words;
    if (day.corrected && !words.contains(day.corrected()))
        problem += QString(problem.isEmpty() ? "" : "; ") + "no \"" + day.corrected() + "\" in: " + words;
    return problem;
}

// The values of a query's first column; false when it fails.
inline bool firstColumn(platform::db::Connection& cn, const QString& sql, QStringList& values)
{
    platform::db::Recordset rs;
    if (!rs.open(cn, sql, {}, platform::db::Recordset::Static, nullptr))
        return false;
    for (; !rs.eof(); rs.moveNext())
        values << rs.value(0).toString();
    return true;
}

// The practice's patients, documents, encounters and NIP values, each by its
// key and, for a patient or a document, what it is (a patient's names and
// birth date, a document's patient and text): another record under a lost
// one's key is not it.
class RecordsHeld {
public:
    // Adds what the database holds now.
    bool note(platform::db::Connection& cn)
    {
        for (const Kind& k : kinds()) {
            if (!cn.hasTable(k.table))
                continue;
            platform::db::Recordset rs;
            if (!rs.open(cn, "SELECT " + k.columns.join(", ") + " FROM " + k.table, {},
                         platform::db::Recordset::Static, nullptr))
                return false;
            for (; !rs.eof(); rs.moveNext()) {
                QStringList values;
                for (int i = 0; i < k.columns.size(); ++i)
                    values << rs.value(i).toString();
                mHeld.insert(record(k, values));
            }
        }
        return true;
    }
    // What the practice ever held that no backup under `folder` holds.
    QStringList missingFrom(const QString& folder) const
    {
        QSet<QString> backedUp;
        for (const QString& name : QDir(folder).entryList(QDir::Files))
            readBackup(folder + "/" + name, backedUp);
        QStringList missing;
        for (const QString& r : mHeld)
            if (!backedUp.contains(r))
                missing << r;
        missing.sort();
        return missing;
    }
    int size() const { return int(mHeld.size()); }

private:
    struct Kind {
        QString table;
        QStringList columns;  // the key first
    };
    static const QList<Kind>& kinds()
    {
        static const QList<Kind> k = {{"Patients", {"PatientID", "lastName", "firstName", "birthDate"}},
                                      {"Encounter", {"EncounterID"}},
                                      {"NIP_Custom1", {"EncounterID"}},
                                      {"Documents", {"ReferenceID", "PatientID", "DocText"}}};
        return k;
    }
    // "patients:7:Lastname7|Firstname7|..." (a long text by its digest).
    static QString record(const Kind& k, const QStringList& values)
    {
        QStringList what = values.mid(1);
        for (QString& v : what)
            if (v.size() > 64)
                v = QString::fromLatin1(QCryptographicHash::hash(v.toUtf8(), QCryptographicHash::Sha1).toHex());
        return k.table.toLower() + ":" + values.value(0) + ":" + what.join('|');
    }

    static void readBackup(const QString& path, QSet<QString>& into)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return;
        if (f.read(5) == "PGDMP") {
            readDump(path, into);
            return;
        }
        f.close();
        platform::db::Connection cn;
        if (!cn.openFile(path, false))
            return;
        for (const Kind& k : kinds()) {
            platform::db::Recordset rs;
            if (!cn.hasTable(k.table) || !rs.open(cn, "SELECT " + k.columns.join(", ") + " FROM " + k.table, {},
                                                  platform::db::Recordset::Static, nullptr))
                continue;
            for (; !rs.eof(); rs.moveNext()) {
                QStringList values;
                for (int i = 0; i < k.columns.size(); ++i)
                    values << rs.value(i).toString();
                into.insert(record(k, values));
            }
        }
    }
    // The data lines of a server's dump (COPY text form), by the columns' names.
    static void readDump(const QString& path, QSet<QString>& into)
    {
        QStringList args{"--data-only", "--file=-"};
        for (const Kind& k : kinds())
            args << "--table=" + k.table.toLower();
        QProcess p;
        p.start("pg_restore", args << path);
        if (!p.waitForFinished(120000))
            return;
        const Kind* kind = nullptr;
        QList<int> at;
        for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
            if (kind) {
                if (line == "\\.") {
                    kind = nullptr;
                    continue;
                }
                const QList<QByteArray> fields = line.split('\t');
                QStringList values;
                for (int i : at)
                    values << (i < 0 || i >= fields.size() || fields[i] == "\\N" ? QString()
                                                                              : platform::db::dumpValue(fields[i]));
                into.insert(record(*kind, values));
                continue;
            }
            static const QRegularExpression copy("^COPY \\S+\\.\"?(\\w+)\"? \\((.*)\\) FROM stdin;$");
            const QRegularExpressionMatch m = copy.match(QString::fromUtf8(line));
            if (!m.hasMatch())
                continue;
            for (const Kind& k : kinds())
                if (k.table.toLower() == m.captured(1).toLower())
                    kind = &k;
            if (!kind)
                continue;
            QStringList columns = m.captured(2).split(',');
            for (QString& c : columns)
                c = c.trimmed().remove('"');
            at.clear();
            for (const QString& want : kind->columns) {
                int found = -1;
                for (int i = 0; i < columns.size(); ++i)
                    if (columns[i].compare(want, Qt::CaseInsensitive) == 0)
                        found = i;
                at << found;
            }
        }
    }

    QSet<QString> mHeld;
};

}  // namespace testinst
