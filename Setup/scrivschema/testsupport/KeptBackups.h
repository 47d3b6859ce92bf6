#pragma once
// A practice's working days between its backups, as the roads that back it
// up meet them (the user manager's Backup, the upgrade, the wizard's update):
// it loses most of its patients, then an encounter, then an NIP field group,
// and then grows back and beyond; then it loses documents and patients while
// others as many are written. And what the practice has ever held, looked
// for in the backups (file copies and server dumps alike).
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

#include "Connection.h"
#include "NipGroup.h"
#include "Recordset.h"

namespace testinst {

// One day's change, and what the backup after it leaves under Backup.
struct BackupDay {
    const char* what;
    std::function<bool(platform::db::Connection&)> change;
    int keptAfter;    // kept backups that stay beside the new one
    int removedNow;   // kept backups the day's backup removes
    const char* said = nullptr;  // what the backup's words say of it, when it matters
};

inline bool addPatients(platform::db::Connection& cn, int from, int to)
{
    for (int i = from; i <= to; ++i)
        if (!cn.execute("INSERT INTO Patients([PatientID],[lastName]) VALUES(?,'Kept')",
                        {QString("P%1").arg(i, 2, 10, QChar('0'))}))
            return false;
    return true;
}

// Documents D<from> to D<to> of the patient.
inline bool addDocuments(platform::db::Connection& cn, const QString& patient, int from, int to)
{
    for (int i = from; i <= to; ++i)
        if (!cn.execute("INSERT INTO Documents([ReferenceID],[PatientID],[DocText],[deleted]) "
                        "VALUES(?,?,'A letter','')",
                        {QString("D%1").arg(i, 2, 10, QChar('0')), patient}))
            return false;
    return true;
}
// A record lost as no program of the suite loses one (they mark it deleted): gone from its table.
inline bool loseRecords(platform::db::Connection& cn, const QString& table, const QString& key, const QStringList& ids)
{
    for (const QString& id : ids)
        if (!cn.execute("DELETE FROM " + table + " WHERE " + key + "=?", {id}))
            return false;
    return true;
}

inline bool addEncounter(platform::db::Connection& cn, int id)
{
    return cn.execute("INSERT INTO Encounter([EncounterID],[EncounterMethodID],[PatientID],[Description]) "
                      "VALUES(?,5,'P01','Visit')",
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
// at first; a backup after each day. Then documents; some lost while others
// as many are written, and patients lost while others are registered: by
// their number the practice holds as much as before, but a lost one is held
// by its key in a kept backup until it is back.
inline QList<BackupDay> lossesThenGrowth()
{
    using Cn = platform::db::Connection;
    const auto lose = [](const QString& table, const QString& key, const QStringList& ids) {
        return [=](Cn& cn) { return loseRecords(cn, table, key, ids); };
    };
    return {
        {"the practice as it was",
         [](platform::db::Connection& cn) {
             QString error;
             return addPatients(cn, 1, 6) && addEncounter(cn, 1) && addEncounter(cn, 2) && addEncounter(cn, 3) &&
                    addNipGroup(cn, "NIP_Custom1", 2, &error);
         },
         0, 0},
        {"most patients lost",
         [](platform::db::Connection& cn) { return cn.execute("DELETE FROM Patients WHERE PatientID<>'P01'"); }, 1, 0},
        {"one encounter deleted, as on any working day",
         [](platform::db::Connection& cn) { return cn.execute("DELETE FROM Encounter WHERE EncounterID=3"); }, 2, 0},
        {"a second loss: the NIP group deleted",
         [](platform::db::Connection& cn) { return deleteNipGroup(cn, "NIP_Custom1"); }, 3, 0},
        // Still short of the encounter and the group: every kept backup holds more of one.
        {"the patients back, and one more", [](platform::db::Connection& cn) { return addPatients(cn, 2, 7); }, 3, 0},
        {"the encounter and the group back",
         [](platform::db::Connection& cn) {
             QString error;
             return addEncounter(cn, 3) && addNipGroup(cn, "NIP_Custom1", 2, &error);
         },
         0, 3},
        {"one more patient", [](platform::db::Connection& cn) { return addPatients(cn, 8, 8); }, 0, 0},
        {"six documents written", [](Cn& cn) { return addDocuments(cn, "P01", 1, 3) && addDocuments(cn, "P02", 4, 6); },
         0, 0},
        {"a patient's three documents lost", lose("Documents", "ReferenceID", {"D01", "D02", "D03"}), 1, 0,
         "3 documents the practice no longer has"},
        {"three documents written for another patient the next day",
         [](Cn& cn) { return addDocuments(cn, "P03", 7, 9); }, 1, 0, "3 documents the practice no longer has"},
        {"two patients lost and two others registered the same day",
         [](Cn& cn) {
             return loseRecords(cn, "Patients", "PatientID", {"P07", "P08"}) && addPatients(cn, 9, 10);
         },
         2, 0, "2 patients the practice no longer has"},
        {"two documents lost and three written the same day",
         [](Cn& cn) {
             return loseRecords(cn, "Documents", "ReferenceID", {"D04", "D05"}) && addDocuments(cn, "P04", 10, 12);
         },
         3, 0, "2 patients and 5 documents the practice no longer has"},
        {"the lost patients and documents back",
         [](Cn& cn) {
             return addPatients(cn, 7, 8) && addDocuments(cn, "P01", 1, 3) && addDocuments(cn, "P02", 4, 5);
         },
         0, 3, "holds every patient and document it held, and at least as many rows of each other table."},
        {"a patient with a document more, and nothing lost",
         [](Cn& cn) { return addPatients(cn, 11, 11) && addDocuments(cn, "P11", 13, 13); }, 0, 0},
    };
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

// The practice's patients, encounters and NIP values, each by its key.
class RecordsHeld {
public:
    // Adds what the database holds now.
    bool note(platform::db::Connection& cn)
    {
        for (const auto& [table, key] : kKeys) {
            if (!cn.hasTable(table))
                continue;
            QStringList keys;
            if (!firstColumn(cn, "SELECT " + key + " FROM " + table, keys))
                return false;
            for (const QString& k : keys)
                mHeld.insert(table.toLower() + ":" + k);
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
    static inline const QList<QPair<QString, QString>> kKeys = {
        {"Patients", "PatientID"}, {"Encounter", "EncounterID"}, {"NIP_Custom1", "EncounterID"},
        {"Documents", "ReferenceID"}};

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
        for (const auto& [table, key] : kKeys) {
            QStringList keys;
            if (cn.hasTable(table) && firstColumn(cn, "SELECT " + key + " FROM " + table, keys))
                for (const QString& k : keys)
                    into.insert(table.toLower() + ":" + k);
        }
    }
    // The data lines of a server's dump (COPY text form), by the key's column.
    static void readDump(const QString& path, QSet<QString>& into)
    {
        QStringList args{"--data-only", "--file=-"};
        for (const auto& [table, key] : kKeys)
            args << "--table=" + table.toLower();
        QProcess p;
        p.start("pg_restore", args << path);
        if (!p.waitForFinished(120000))
            return;
        QString table;
        int at = -1;
        for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
            if (!table.isEmpty()) {
                if (line == "\\.")
                    table.clear();
                else if (at >= 0)
                    into.insert(table + ":" + line.split('\t').value(at));
                continue;
            }
            static const QRegularExpression copy("^COPY \\S+\\.\"?(\\w+)\"? \\((.*)\\) FROM stdin;$");
            const QRegularExpressionMatch m = copy.match(line);
            if (!m.hasMatch())
                continue;
            table = m.captured(1).toLower();
            at = -1;
            QStringList columns = m.captured(2).split(',');
            for (int i = 0; i < columns.size(); ++i)
                for (const auto& [t, key] : kKeys)
                    if (t.toLower() == table && columns[i].trimmed().remove('"').compare(key, Qt::CaseInsensitive) == 0)
                        at = i;
        }
    }

    QSet<QString> mHeld;
};

}  // namespace testinst
