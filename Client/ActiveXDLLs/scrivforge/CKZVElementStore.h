#pragma once
// The writes of templates and insertables, shared by the customizer window
// and the COM entry: each save or delete is one transaction, new keys are
// taken inside it with the table's writers kept apart, every value is bound,
// and a failure leaves the stored rows as they were.
#include <QString>
#include <QStringList>

namespace platform::db {
class Connection;
}

namespace CKZVElementStore {

struct TemplateRow {
    long ID = 0;
    QString level1, level2, level3, templateName, clsList;
    short docType = 1;
    float ordinal = 0;
};

struct InsertableRow {
    QString level1, level2, level3, insText, uid, Class, Class2, Class3, Class4;
    QString ordinal;  // as the record keeps it
};

struct Outcome {
    bool ok = false;
    // Columns another workstation changed since the window loaded the row,
    // which this save changed too: nothing was written.
    QStringList changedElsewhere;
    QString key;               // the ID (decimal) or uid the row was stored under
    bool keyReplaced = false;  // another workstation had taken the key shown
    int count = 0;             // rows of that key in the specialty before an update
    QString error;
};

// "i" + the first four letters of the specialty in small letters + "_usr_".
QString uidPrefix(const QString& specialty);
// The first of `first`, prefix + 2, prefix + 3, ... that no insertable of the
// specialty uses; empty on failure (error set).
QString firstFreeUid(platform::db::Connection* cn, const QString& specialty, const QString& first,
                     QString* error = nullptr);
// The highest ID of the table plus 1 (1 when empty); 0 when it cannot be read.
qlonglong nextID(platform::db::Connection* cn, const QString& table);
// Whether another row of the table and specialty has the three levels
// (ownKey: the ID of a template or uid of an insertable being edited, left out).
bool menuPathTaken(platform::db::Connection* cn, const QString& table, const QString& specialty,
                   const QString& level1, const QString& level2, const QString& level3, const QString& ownKey,
                   bool& taken, QString* error = nullptr);

// Inserts (new, or an edited row no longer there) or updates the template.
// An update writes only the columns that differ from `loaded` (the row as
// the window loaded it), each while the stored value is still the loaded one
// (or already the new one); when another workstation changed one of them,
// nothing is written and changedElsewhere names them. Without `loaded` every
// column is written. A template renamed takes the specialty's voice commands
// of the name stored at the save along, in the same transaction.
Outcome saveTemplate(platform::db::Connection* cn, const QString& specialty, const TemplateRow& row, bool isNew,
                     const TemplateRow* loaded);
// The same for an insertable (its uid and specialty name the row).
Outcome saveInsertable(platform::db::Connection* cn, const QString& specialty, const InsertableRow& row,
                       bool isNew, const InsertableRow* loaded = nullptr);

bool deleteTemplate(platform::db::Connection* cn, const QString& specialty, long id, QString* error = nullptr);
bool deleteInsertable(platform::db::Connection* cn, const QString& specialty, const QString& uid,
                      QString* error = nullptr);
// The template or insertable with that ID, in the specialty of its row; false
// with an error when there is none.
bool deleteByID(platform::db::Connection* cn, const QString& table, long id, QString* error = nullptr);

// The number's text as stored: the single's shortest decimal, with a point.
double boundOrdinal(float v);

}  // namespace CKZVElementStore
