#pragma once
// The library validator's checks, without any window: broken user-field and
// class references in the specialty-library tables of a database, each with
// the place it was found. frmValidator shows what these report.
//
// Each check reads its tables once and tests in memory, so its time grows with
// the size of the library, not with its square. Only reads; changes nothing.
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

namespace platform::db {
class Connection;
class Recordset;
}

class LibraryValidator {
public:
    explicit LibraryValidator(platform::db::Connection* cn) : mCn(cn) {}

    // One line of the result: the validator's own text (a missing name, a
    // header line, an unused field) and where it stands (empty for headers).
    std::function<void(const QString& line, const QString& place)> finding;
    // The name being checked, for the status label.
    std::function<void(const QString& name)> status;
    // Asked between rows; true ends the check (the window pumps its events here).
    std::function<bool()> stopRequested;

    // Each returns false when a stop request ended it or a read of the library
    // failed or broke off (failure() then says why), true when it ran to the end.
    // 1: user fields written in insertables' texts.
    bool checkInsertables();
    // 2: classes named in templates' class lists, in each template's own specialty.
    bool checkClasses();
    // 3: user fields written in user-field values (part A), then user fields
    // that no value or insertable of their specialty uses (part B).
    bool checkUserFieldValues();
    bool checkValueFields();    // part A alone
    bool checkUnusedFields();   // part B alone

    // The next braced name of a text: text becomes what follows the first "}"
    // after the first "{", name what stood between. No "{": both empty.
    // A "{" without a "}" after it: name empty, text empty, unclosed True.
    static void FindField(QString& text, QString& name, bool* unclosed = nullptr);
    // The text before the first "," of a class list; the list keeps what follows.
    static QString FindClassField(QString& list);

    // Header lines, as the window lists them.
    static QString missingHeader(const QString& specialty);
    static QString unusedHeader(const QString& specialty);

    // Why the last check ended without its end: the read that failed (empty
    // after a stop request).
    QString failure() const { return mFailure; }

private:
    bool stop() const { return stopRequested && stopRequested(); }
    void report(const QString& line, const QString& place) const
    {
        if (finding)
            finding(line, place);
    }
    void showStatus(const QString& name) const
    {
        if (status)
            status(name);
    }
    // The user fields of the database, by specialty and text (letter case ignored).
    bool loadUserFieldKeys();
    // Opens a statement's rows; false, with the failure kept, when it cannot.
    bool opened(platform::db::Recordset& rs, const QString& sql);
    // After the rows: false, with the failure kept, when they broke off.
    bool readWhole(const platform::db::Recordset& rs);
    bool scanText(const QString& text, const QString& specialty, const QString& place, QString& lastHeader);

    platform::db::Connection* mCn;
    QSet<QString> mFieldKeys;
    bool mFieldKeysLoaded = false;
    QString mFailure;
};
