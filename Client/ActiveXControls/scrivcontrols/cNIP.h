#pragma once
// The practice-defined NIP structure (groups of fields, each group with a data
// table of its own, list fields with choice lists) and the values of one
// encounter. Group and field indexes are 1-based; an index outside the arrays
// throws std::out_of_range, except that the name, caption, type, length and
// group ID getters answer empty values for a negative index.
//
// The object works on the host's connection, handed to LoadStructure. Users
// create a new object whenever they need the structure read afresh: the
// structure operations leave the one in memory partly out of date.
//
// Every write runs in one transaction: its own, or, when the caller holds one
// on the connection, inside the caller's (a failure then undoes only the
// operation's own part, and the caller ends the transaction). Changing the
// structure needs a member of the workgroup's "Admins" group; values can be
// loaded and saved by any user.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <optional>
#include <vector>

#include "NIPItem.h"
#include "RecordChanges.h"

namespace platform::db {
class Connection;
}

class cNIP {
public:
    cNIP();
    ~cNIP();
    cNIP(const cNIP&) = delete;
    cNIP& operator=(const cNIP&) = delete;

    // Structure -----------------------------------------------------------
    QString TableName(int g) const;
    QString GroupName(int g) const;
    // The group's DBFieldGroupID.
    QString groupKey(int g) const;
    long GroupID(int g, int f) const;
    QString fieldName(int g, int f) const;
    void setFieldName(int g, int f, const QString& text);
    QString Caption(int g, int f) const;
    void setCaption(int g, int f, const QString& text);
    short maxLength(int g, int f) const;
    void setMaxLength(int g, int f, short value);
    QString dataType(int g, int f) const;
    QString displayType(int g, int f) const;
    void setDisplayType(int g, int f, const QString& text);
    short ControlIndex(int g, int f) const;
    void setControlIndex(int g, int f, short value);
    short ControlIndexLabel(int g, int f) const;
    void setControlIndexLabel(int g, int f, short value);
    short InitialValueRule(int g, int f) const;
    void setInitialValueRule(int g, int f, short value);
    short RowIndex(int g, int f) const;
    void setRowIndex(int g, int f, short value);
    short ColIndex(int g, int f) const;
    void setColIndex(int g, int f, short value);
    QVariant DefaultValue(int g, int f) const;
    void setDefaultValue(int g, int f, const QVariant& value);
    // The sort position, to the nearest whole number. Setting it moves the
    // field's row (with its comments companion) to that position.
    short Ordinal(int g, int f) const;
    void setOrdinal(int g, int f, short position);
    QVariant ChoiceList(int g, int f, int pChoiceIndex) const;
    void setChoiceList(int g, int f, int pChoiceIndex, const QVariant& value);
    short ChoiceListCount(int g, int f) const;
    void setChoiceListCount(int g, int f, short count);

    short FieldCount(int g) const;
    short GroupCount() const { return static_cast<short>(mGroups.size()); }
    short RowCount(int g) const;
    short RowCountMax() const { return mRowCountMax; }

    // Reads groups, fields and choice lists over the connection (none: stays empty).
    void LoadStructure(platform::db::Connection* pConnection);
    bool structureLoaded() const { return mStructureLoaded; }
    platform::db::Connection* connection() const { return mConnection; }

    // The group's field names in field order joined by ","; cascade tells
    // whether any field takes the latest encounter's value.
    QString GetFieldList(int g, bool& cascade) const;

    // Values of an encounter ------------------------------------------------
    QVariant value(int g, int f) const;
    void setValue(int g, int f, const QVariant& value);
    QVariant ValueList(int g, int f, int pValueIndex) const;
    void setValueList(int g, int f, int pValueIndex, const QVariant& value);
    short ValueListCount(int g, int f) const;
    void setValueListCount(int g, int f, short count);
    void setEncounterID(long id) { mEncounterID = id; }
    long EncounterID() const { return mEncounterID; }

    // The values of encounter pEncounterID, or with CreateNew those of a new
    // NIP of the patient: defaults, or the patient's latest encounter's values.
    void Load(long pEncounterID, const QString& pPatientID, bool CreateNew);
    // Whether the last Load read every group's values whole: false when a
    // read failed or its rows broke off (said by the query class), and the
    // values are then none of what is stored.
    bool valuesRead() const { return mValuesRead; }
    // Writes the values changed since the load (or the last save) under
    // EncounterID, each only while its column still holds what was loaded, so
    // that what another workstation saved meanwhile is kept. False (nothing
    // written) on failure, and when refused: another workstation changed one
    // of those fields, or deleted the encounter, or deleted the patient (its
    // mark read in the save's transaction, patientmark). The values of a group another workstation deleted since are not
    // written; the others are (GroupsDeletedElsewhere).
    // Inside the caller's transaction, SaveCommitted follows the caller's commit.
    bool Save();
    // How the last Save ended, and the fields (group, field) it was refused for.
    records::ChangeOutcome SaveOutcome() const { return mSaveOutcome; }
    QList<QPair<int, int>> FieldsChangedElsewhere() const { return mChangedElsewhere; }
    // The last Save (or PatientDeletedNow) found the patient deleted by
    // another workstation: the outcome is NoRow.
    bool PatientDeletedElsewhere() const { return mPatientDeletedElsewhere; }
    // Before anything of a new NIP is written: true, as after such a Save,
    // when its patient is marked deleted now.
    bool PatientDeletedNow();
    // The groups whose changed values the last Save did not write, another
    // workstation having deleted them since the structure was loaded.
    QList<int> GroupsDeletedElsewhere() const { return mGroupsDeletedElsewhere; }
    // After a Save inside the caller's transaction, once the caller has
    // committed: what it wrote is what the next Save compares with.
    void SaveCommitted();

    // Structure editing -----------------------------------------------------
    // pChoiceList holds the choices in order. CreateField adds a field in
    // memory and returns its index in f; EditField changes field (g, f) and
    // moves it to pOrdinal. Both refuse a name that cannot name a column of the
    // group's table.
    bool CreateField(int g, int& f, const QString& pFieldName, const QString& pCaption, short pMaxLength,
                     const QString& pDisplayType, short pInitialValueRule, const QVariantList& pChoiceList,
                     const QString& pDefaultChoice);
    bool EditField(int g, int f, const QString& pFieldName, const QString& pCaption, short pMaxLength,
                   const QString& pDisplayType, short pInitialValueRule, const QVariantList& pChoiceList,
                   const QString& pDefaultChoice, short pOrdinal);
    // Writes the new and changed definitions, their columns and choice lists;
    // a changed definition only in what changed since LoadStructure, and only
    // while its row still holds what was loaded. False (nothing written) on
    // failure, and when refused: another workstation changed one of those
    // properties or deleted the field (StructureSaveOutcome, and
    // DefinitionsChangedElsewhere which ones).
    bool SaveStructure();
    records::ChangeOutcome StructureSaveOutcome() const { return mStructureOutcome; }
    // A definition property (by its column in DBFields, "Choices" for the
    // choice list) that another workstation changed too, or whose field it deleted.
    struct DefinitionClash {
        int g, f;
        QStringList columns;  // empty when the field was deleted
    };
    QList<DefinitionClash> DefinitionsChangedElsewhere() const { return mDefinitionClashes; }
    bool DeleteField(int g, int f);
    bool CreateGroup(const QString& GroupName);
    bool DeleteGroup(int g);

    // A group's data table with its key column "EncounterID"; logs a failure.
    bool CreateTableInDatabase(const QString& table, QString& error);
    // A column of a data table; an unknown type name gives a text column after a log line.
    bool CreateFieldInDatabase(const QString& name, const QString& typeName, short indexKind, short width,
                               const QString& table, QString& error);

    // For the panel's sheet ---------------------------------------------------
    // The buttons attached to a field; a field without any gives an empty list.
    QList<QPointer<QWidget>> FieldButtons(int g, int f) const;
    void setFieldButtons(int g, int f, QWidget* button);
    QWidget* FieldControl(int g, int f) const;
    void setFieldControl(int g, int f, QWidget* control);

    const NIPItem& item(int g, int f) const;

    // The display types that carry a choice list.
    static bool isListType(const QString& displayType);
    // A name that can name a column of a data table.
    static bool isValidFieldName(const QString& name);

private:
    struct Group {
        QString tableName;
        QString groupName;
        QString groupID;
        short fieldCount = 0;
        short rowCount = 0;
    };
    class Operation;

    NIPItem& at(int g, int f);
    const NIPItem& at(int g, int f) const;
    Group& group(int g);
    const Group& group(int g) const;
    void growFields(int count);
    // The catalog spelling of a column of a table, from the connection's catalog
    // read once per table and object; empty when the table has no such column.
    QString columnOf(const QString& table, const QString& column) const;
    // Fields of group g whose columns exist, with their catalog spellings.
    QList<QPair<int, QString>> selectableFields(int g, QString& table) const;
    bool mayChangeStructure(const char* operation) const;
    bool fieldNameAccepted(int g, int f, const QString& name, const char* operation) const;
    bool writeChoiceRows(const NIPItem& it, bool deleteFirst, QString& error, int& line);
    // The choices and the default choice stored for a field, read as LoadStructure reads them.
    bool storedChoices(const QString& fieldName, long groupID, QVariantList& choices, QVariant& defaultValue,
                       QString& error);
    // A field's definition as LoadStructure read it (or the last SaveStructure wrote it).
    struct StoredDefinition {
        QVariant caption, maxLength, displayType, rule, ordinal;  // as stored
        QString captionText, displayTypeText;
        short maxLengthValue = 0, ruleValue = 0;
        float ordinalValue = 0;
        QVariantList choices;
        QVariant defaultValue;
    };

    platform::db::Connection* mConnection = nullptr;
    bool mStructureLoaded = false;
    // A read of the structure failed: nothing of it is kept.
    void structureNotRead();
    bool mValuesRead = true;
    std::vector<Group> mGroups;
    int mLargestFieldCount = 0;
    short mRowCountMax = 0;
    std::vector<std::vector<NIPItem>> mItems;  // [g-1][f-1]
    mutable QHash<QString, QHash<QString, QString>> mColumnsOf;  // by table, small letters
    long mEncounterID = 0;
    QString mPatientID;
    bool mCreateNew = false;
    // The encounter whose row was there at the load or a save: a save finding
    // it gone writes nothing.
    std::optional<long> mKnownEncounter;
    // The patient was live at the load: a save finding it deleted writes nothing.
    records::ChangeOutcome mSaveOutcome = records::ChangeOutcome::Written;
    QList<QPair<int, int>> mChangedElsewhere;
    bool mPatientDeletedElsewhere = false;
    QList<int> mGroupsDeletedElsewhere;
    // A save inside the caller's transaction, until the caller commits it.
    struct Pending {
        int g, f;
        QVariant stored;
    };
    QList<Pending> mPendingOriginal;
    std::optional<long> mPendingKnown;
    QHash<long, StoredDefinition> mStoredDefinitions;  // by field ID
    records::ChangeOutcome mStructureOutcome = records::ChangeOutcome::Written;
    QList<DefinitionClash> mDefinitionClashes;
};
