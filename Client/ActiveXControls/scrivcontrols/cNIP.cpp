/*
 * Holds the groups of configurable fields recorded for an encounter, their definitions and their
 * values, and moves both between memory and the database. LoadStructure fills mGroups and mItems,
 * Load then puts one encounter's values into the same items, and Save writes back the values that
 * differ from those loaded. Structure edits change the items first and reach the tables through
 * SaveStructure, whereas CreateGroup, DeleteGroup and DeleteField act on the database at once.
 * Group and field indexes count from 1 throughout. Writes run inside an Operation, and stored data
 * is compared with what was loaded so that another workstation's changes are not overwritten.
 */
#include "cNIP.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <stdexcept>

#include "AppInfo.h"
#include "Connection.h"
#include "PatientMark.h"
#include "RecordSupport.h"
#include "SQLData.h"
#include "cPatient.h"
#include "dbxadminModule.h"

using platform::db::Connection;

namespace {

// The error number of a failed statement or catalog step, as the query class reports it.
constexpr long kProviderError = -2147217900;
// Held in capitals because names are put in capitals before the test. A field whose name ends this
// way shares the row of the field named by the rest: "Pain_Comments" goes beside "Pain".
const QString kComments = "_COMMENTS";
const QString kAdminsOnly = "cNip: only members of the Admins group can change the NIP structure";

// The line is the position of the failed statement or step within the operation, not a source
// line. Callers pass 0 when the failure came before anything ran.
void logFailure(const QString& prefix, long number, const QString& description, int line)
{
    vErrLogWrite(prefix + QString::number(number) + ":" + description + " on line " + QString::number(line));
}

// The display types whose values are kept as a list joined by "|".
bool isMultiValue(const QString& displayType)
{
    // The match is exact, so it relies on display types being held trimmed and in capitals, as
    // LoadStructure and setDisplayType leave them.
    static const QString kMultiple = "LIST-MULTIPLE";
    static const QString kEditContent = "LIST-EDITCONTENT";
    return displayType == kMultiple || displayType == kEditContent;
}

// Null and unset both become empty text, so a column that holds null and one that holds "" look
// alike in the items. StoredDefinition keeps the raw values where that difference matters.
QString text(const QVariant& v) { return v.isValid() && !v.isNull() ? v.toString() : QString(); }

// A yes/no column as the record classes read it; the usual whole numbers are
// read without making text of them, once per choice row.
bool isSet(const QVariant& v)
{
    // Any number but zero counts as set, which covers the -1 that writeChoiceRows stores for a
    // default choice. Other column types go through the shared flag reader.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        return v.toLongLong() != 0;
    default:
        return records::readFlag(v);
    }
}

// A value as it is written: nothing set is empty text.
QVariant storedValue(const QVariant& v) { return v.isValid() && !v.isNull() ? v : QVariant(QString()); }

// A bad index is a caller's mistake and ends in an exception rather than an empty answer. Members
// that take a third index report only g and f here, so the message does not show which list
// position was wrong.
[[noreturn]] void outOfRange(const char* member, int g, int f)
{
    throw std::out_of_range(std::string("cNIP::") + member + ": index (" + std::to_string(g) + ", " +
                            std::to_string(f) + ") outside the NIP structure");
}

}  // namespace

// One write of the object: its own transaction, or a savepoint inside the
// caller's, so a failure undoes only what the operation did. Statements are
// counted, so a failure names the position of the statement that failed.
class cNIP::Operation {
public:
    explicit Operation(Connection* cn) : mCn(cn)
    {
        // When the caller already has a transaction open, a savepoint stands in for one of our
        // own, and mNested decides from then on which pair of statements ends the operation.
        mNested = cn->inTransaction();
        mStarted = mNested ? cn->execute("SAVEPOINT scriv_nip_operation") : cn->beginTransaction();
    }
    ~Operation()
    {
        // Any way out without a commit, an exception included, undoes the work. Nothing is undone
        // when the start itself failed or when commit or rollback already ended the operation.
        if (mStarted && !mEnded)
            rollback();
    }
    bool started() const { return mStarted; }
    // Inside the caller's transaction, which commits or undoes it.
    bool nested() const { return mNested; }
    int line() const { return mLine; }

    // Runs one statement through the query object; a failure gives its text.
    bool run(SQLData& q, const QString& sql, const QVariantList& params, QString& error)
    {
        // Counted before the statement runs, so line() already names this statement when it fails.
        ++mLine;
        if (q.SQL(mCn, sql, 1, 0, params))
            return true;
        error = mCn->lastError();
        return false;
    }
    // Counts a catalog step.
    void step() { ++mLine; }

    bool commit(QString& error)
    {
        const bool ok = mNested ? mCn->execute("RELEASE SAVEPOINT scriv_nip_operation") : mCn->commitTransaction();
        // mEnded stays false after a failed commit, so the caller's failure path or the destructor
        // can still roll back.
        if (!ok) {
            error = mCn->lastError();
            return false;
        }
        mEnded = true;
        return true;
    }
    void rollback()
    {
        // Set before the statements run, so the destructor does not roll back a second time.
        mEnded = true;
        if (mNested) {
            // Rolling back to a savepoint undoes the work but leaves the savepoint itself on the
            // stack. The release after it removes the savepoint, so the caller's transaction goes
            // on as it was before the operation.
            mCn->execute("ROLLBACK TO SAVEPOINT scriv_nip_operation");
            mCn->execute("RELEASE SAVEPOINT scriv_nip_operation");
        } else {
            mCn->rollbackTransaction();
        }
    }

private:
    Connection* mCn;
    bool mNested = false;
    bool mStarted = false;
    bool mEnded = false;
    int mLine = 0;
};

cNIP::cNIP() = default;
cNIP::~cNIP() = default;

bool cNIP::isListType(const QString& displayType)
{
    // These are the types whose choices LoadStructure reads. For the others the choices in
    // DBFieldValues are never loaded, which SaveStructure has to allow for when it compares
    // choices.
    static const QStringList kListTypes = {"COMBOBOX", "COMBOBOX-RESTRICTED", "LIST", "LIST-EDITCONTENT",
                                           "LIST-MULTIPLE"};
    return kListTypes.contains(displayType);
}

bool cNIP::isValidFieldName(const QString& name)
{
    // One letter and up to 63 more characters make the limit of 64. The name becomes a column
    // name, and EncounterID is refused in any case because each data table made here already has
    // that column as its key.
    static const QRegularExpression kName("^[A-Za-z][A-Za-z0-9_]{0,63}$");
    return kName.match(name).hasMatch() && name.compare("EncounterID", Qt::CaseInsensitive) != 0;
}

// ---------------------------------------------------------------------------
// Indexes

cNIP::Group& cNIP::group(int g)
{
    // Indexes run from 1 to the number of groups, so 0 is refused here too, and g - 1 is the place
    // in the vector.
    if (g < 1 || g > static_cast<int>(mGroups.size()))
        outOfRange("group", g, 0);
    return mGroups[g - 1];
}

const cNIP::Group& cNIP::group(int g) const { return const_cast<cNIP*>(this)->group(g); }

NIPItem& cNIP::at(int g, int f)
{
    // The bound is the length of the row, not the group's fieldCount. As growFields gives every
    // row the same length, a group with 2 fields accepts index 5 when another group has 5, and
    // answers with a blank item. Loops over real fields must therefore stop at fieldCount.
    if (g < 1 || g > static_cast<int>(mItems.size()) || f < 1 || f > static_cast<int>(mItems[g - 1].size()))
        outOfRange("item", g, f);
    return mItems[g - 1][f - 1];
}

const NIPItem& cNIP::at(int g, int f) const { return const_cast<cNIP*>(this)->at(g, f); }

const NIPItem& cNIP::item(int g, int f) const { return at(g, f); }

// Keeps the rows of all groups equally long, and they only ever grow. Growing can move the items
// in memory, so a NIPItem reference or pointer taken before this call must not be used after it.
// CreateField and LoadStructure take theirs afterwards for that reason.
void cNIP::growFields(int count)
{
    if (count <= mLargestFieldCount)
        return;
    mLargestFieldCount = count;
    for (auto& row : mItems)
        row.resize(count);
}

// ---------------------------------------------------------------------------
// Per-field properties

QString cNIP::TableName(int g) const { return group(g).tableName; }
QString cNIP::GroupName(int g) const { return group(g).groupName; }
QString cNIP::groupKey(int g) const { return group(g).groupID; }

// A negative index gives an empty answer in this and the next four getters, but 0 or an index past
// the end still throws through at(). The getters and setters further down throw for negative
// indexes as well.
long cNIP::GroupID(int g, int f) const { return g < 0 || f < 0 ? 0 : at(g, f).GroupID; }
QString cNIP::fieldName(int g, int f) const { return g < 0 || f < 0 ? QString() : at(g, f).fieldName; }
QString cNIP::Caption(int g, int f) const { return g < 0 || f < 0 ? QString() : at(g, f).Caption; }
short cNIP::maxLength(int g, int f) const { return g < 0 || f < 0 ? 0 : at(g, f).maxLength; }
QString cNIP::dataType(int g, int f) const { return g < 0 || f < 0 ? QString() : at(g, f).dataType; }

void cNIP::setFieldName(int g, int f, const QString& name)
{
    NIPItem& it = at(g, f);
    // The new name waits in FieldNameNew while fieldName keeps the stored one, because the column
    // and the choice rows are still found under the old name until SaveStructure renames them.
    if (name != it.fieldName) {
        it.FieldNameNew = name;
        it.StructureChanged = true;
    }
}

void cNIP::setCaption(int g, int f, const QString& caption)
{
    NIPItem& it = at(g, f);
    // StructureChanged is what makes SaveStructure look at an existing field, so setting the same
    // caption again costs no write.
    if (caption != it.Caption) {
        it.Caption = caption;
        it.StructureChanged = true;
    }
}

void cNIP::setMaxLength(int g, int f, short value)
{
    NIPItem& it = at(g, f);
    if (value != it.maxLength) {
        it.maxLength = value;
        it.StructureChanged = true;
    }
}

QString cNIP::displayType(int g, int f) const { return at(g, f).displayType; }

void cNIP::setDisplayType(int g, int f, const QString& type)
{
    NIPItem& it = at(g, f);
    if (type != it.displayType) {
        // Kept in the form that isListType and isMultiValue compare with: " list " becomes "LIST".
        it.displayType = type.trimmed().toUpper();
        it.StructureChanged = true;
    }
}

// The control and grid positions belong to the panel in memory. Setting them does not mark the
// structure as changed, and SaveStructure does not write them.
short cNIP::ControlIndex(int g, int f) const { return at(g, f).ControlIndex; }
void cNIP::setControlIndex(int g, int f, short value) { at(g, f).ControlIndex = value; }
short cNIP::ControlIndexLabel(int g, int f) const { return at(g, f).ControlIndexLabel; }
void cNIP::setControlIndexLabel(int g, int f, short value) { at(g, f).ControlIndexLabel = value; }
short cNIP::RowIndex(int g, int f) const { return at(g, f).RowIndex; }
void cNIP::setRowIndex(int g, int f, short value) { at(g, f).RowIndex = value; }
short cNIP::ColIndex(int g, int f) const { return at(g, f).ColIndex; }
void cNIP::setColIndex(int g, int f, short value) { at(g, f).ColIndex = value; }

short cNIP::InitialValueRule(int g, int f) const { return at(g, f).InitialValueRule; }

void cNIP::setInitialValueRule(int g, int f, short value)
{
    NIPItem& it = at(g, f);
    if (value != it.InitialValueRule) {
        it.InitialValueRule = value;
        it.StructureChanged = true;
    }
}

QVariant cNIP::DefaultValue(int g, int f) const { return at(g, f).DefaultValue; }
void cNIP::setDefaultValue(int g, int f, const QVariant& value) { at(g, f).DefaultValue = value; }

// The ordinal is held as a float and rounded to the nearest whole number here, halves away from
// zero.
short cNIP::Ordinal(int g, int f) const { return static_cast<short>(std::lround(at(g, f).Ordinal)); }

void cNIP::setOrdinal(int g, int f, short p)
{
    // Moves the field's whole row to place p, shifting the rows between by one. From row 4 to 2,
    // row 2 becomes 3, row 3 becomes 4 and row 4 becomes 2; from 2 to 4, rows 3 and 4 become 2 and
    // 3. A p of 0 or less, or the row it already has, changes nothing. RowIndex itself stays as
    // loaded, so the new order shows in Ordinal only.
    const short r = at(g, f).RowIndex;
    if (p <= 0 || p == r)
        return;
    const int d = r > p ? 1 : -1;
    const short lo = std::min(r, p);
    const short hi = std::max(r, p);
    const int count = group(g).fieldCount;
    // Every field first takes its row as its ordinal, so stored ordinals with gaps or repeats
    // become 1, 2, 3 before the shift. All fields are marked because any of them may now differ
    // from its stored ordinal.
    for (int i = 1; i <= count; ++i) {
        NIPItem& it = at(g, i);
        it.Ordinal = it.RowIndex;
        it.StructureChanged = true;
    }
    for (int i = 1; i <= count; ++i) {
        NIPItem& it = at(g, i);
        if (it.RowIndex < lo || it.RowIndex > hi)
            continue;
        // The test is on the row, not on the field, so a comments field that shares row r moves to
        // p together with its partner.
        it.Ordinal = it.RowIndex == r ? p : it.Ordinal + d;
    }
}

QVariant cNIP::ChoiceList(int g, int f, int i) const
{
    const NIPItem& it = at(g, f);
    if (i < 1 || i > it.ChoiceList.size())
        outOfRange("ChoiceList", g, f);
    return it.ChoiceList[i - 1];
}

// Setting a position past the end lengthens the list, and the positions skipped hold unset values.
// The item is fetched again after that, and writing always marks the structure as changed, even
// with an equal value.
void cNIP::setChoiceList(int g, int f, int i, const QVariant& value)
{
    if (i < 1)
        outOfRange("ChoiceList", g, f);
    if (i > ChoiceListCount(g, f))
        setChoiceListCount(g, f, static_cast<short>(i));
    NIPItem& it = at(g, f);
    it.ChoiceList[i - 1] = value;
    it.StructureChanged = true;
}

short cNIP::ChoiceListCount(int g, int f) const { return static_cast<short>(at(g, f).ChoiceList.size()); }

void cNIP::setChoiceListCount(int g, int f, short count)
{
    NIPItem& it = at(g, f);
    if (count < 0)
        outOfRange("ChoiceListCount", g, f);
    // An unchanged length leaves StructureChanged alone. A longer list gets unset values at its
    // end, and a shorter one loses its last choices.
    if (count == it.ChoiceList.size())
        return;
    it.ChoiceList.resize(count);
    it.StructureChanged = true;
}

short cNIP::FieldCount(int g) const { return group(g).fieldCount; }
short cNIP::RowCount(int g) const { return group(g).rowCount; }

// ---------------------------------------------------------------------------
// Panel members

QList<QPointer<QWidget>> cNIP::FieldButtons(int g, int f) const
{
    const NIPItem& it = at(g, f);
    return it.Buttons ? *it.Buttons : QList<QPointer<QWidget>>();
}

// Adds to the field's buttons rather than replacing them, so calling it twice with the same button
// lists it twice. The list is made with the first button. It holds guarded pointers, so an entry
// turns null when its widget is destroyed.
void cNIP::setFieldButtons(int g, int f, QWidget* button)
{
    NIPItem& it = at(g, f);
    if (!it.Buttons)
        it.Buttons.emplace();
    it.Buttons->append(button);
}

QWidget* cNIP::FieldControl(int g, int f) const { return at(g, f).Control; }
void cNIP::setFieldControl(int g, int f, QWidget* control) { at(g, f).Control = control; }

// ---------------------------------------------------------------------------
// Loading the structure

void cNIP::LoadStructure(Connection* pConnection)
{
    // The connection is kept even when it is null. In that case the structure already loaded stays
    // in place and only the column cache is emptied.
    mConnection = pConnection;
    mColumnsOf.clear();
    if (!pConnection)
        return;
    mGroups.clear();
    mItems.clear();
    mStoredDefinitions.clear();
    mLargestFieldCount = 0;
    mRowCountMax = 0;

    SQLData q;
    // The outer join keeps groups that have no fields yet, and the grouping brings each group down
    // to one row. The order of this read fixes the index g that the rest of the class uses.
    q.SQL(pConnection,
          "Select DBFieldGroups.DBFieldGroupID, DBFieldGroups.GroupName, DBFieldGroups.TableName From "
          "DBFieldGroups LEFT OUTER JOIN DBFields ON DBFields.DBFieldGroupID=DBFieldGroups.DBFieldGroupID "
          "Where DBFieldGroups.DBFieldGroupID>1 GROUP BY DBFieldGroups.DBFieldGroupID, DBFieldGroups.GroupName, "
          "DBFieldGroups.TableName, DBFieldGroups.Ordinal Order By DBFieldGroups.Ordinal, "
          "DBFieldGroups.DBFieldGroupID",
          0, 0);
    while (!q.Eof()) {
        Group grp;
        grp.tableName = text(q.Data("TableName"));
        grp.groupName = text(q.Data("GroupName"));
        grp.groupID = text(q.Data("DBFieldGroupID"));
        mGroups.push_back(grp);
        q.NextRow();
    }
    // A read that broke off ends the loop just like the last row does, so it has to be asked for
    // separately. Otherwise a part of the groups would pass for all of them.
    if (q.ReadFailed())
        return structureNotRead();
    q.CloseRS();

    // Each row starts with one blank item, so at(g, 1) is valid even for a group without fields.
    // mLargestFieldCount has to agree with that length, or growFields would judge wrongly.
    mItems.assign(mGroups.size(), std::vector<NIPItem>(1));
    mLargestFieldCount = mGroups.empty() ? 0 : 1;
    int current = 1;
    int rowCounter = 1;

    // The index of each group's table, so the fields find their group at once.
    QHash<QString, int> groupOfTable;
    // Runs from the last group to the first because insert replaces an earlier entry: when two
    // groups name the same table, the lower index wins.
    for (int g = static_cast<int>(mGroups.size()); g >= 1; --g)
        groupOfTable.insert(mGroups[g - 1].tableName, g);

    // The rows come by group key first, so each group's fields arrive together, but in another
    // order than mGroups may have. Within a group they go by ordinal and then by name, which puts
    // a field ahead of its comments field when both have the same ordinal.
    q.SQL(pConnection,
          "Select DBFieldGroups.GroupName, DBFields.ID, DBFieldGroups.TableName, DBFieldGroups.DBFieldGroupID, "
          "maxlength, fieldName,fieldCaption,displaytype,InitialValueRuleID,DBFields.Ordinal From DBFields "
          "INNER JOIN DBFieldGroups ON DBFields.DBFieldGroupID=DBFieldGroups.DBFieldGroupID Where "
          "DBFieldGroups.DBFieldGroupID>1 and DBFields.FieldName<>'EncounterID' Order By "
          "DBFieldGroups.DBFieldGroupID, DBFieldGroups.Ordinal, DBFields.Ordinal, DBFields.fieldname",
          0, 0);
    while (!mGroups.empty() && !q.Eof()) {
        const QString table = text(q.Data("TableName"));
        if (table != mGroups[current - 1].tableName) {
            // 0 can mean "not found" because group indexes start at 1. A field of a table that is
            // not among the groups read, such as one of a group added between the two reads, is
            // skipped.
            const int found = groupOfTable.value(table, 0);
            if (found == 0) {
                q.NextRow();
                continue;
            }
            current = found;
            // The counters start afresh for each group. That is right only because the query
            // delivers a group's fields in one unbroken stretch.
            mGroups[current - 1].fieldCount = 0;
            rowCounter = 1;
        }
        Group& grp = mGroups[current - 1];
        const int f = ++grp.fieldCount;
        // Has to come before the reference to the item is taken, since growing a row can move its
        // items.
        growFields(f);
        NIPItem& it = mItems[current - 1][f - 1];
        it = NIPItem();
        it.NewlyCreated = false;
        it.fieldName = text(q.Data("fieldName"));

        const QString upper = it.fieldName.toUpper();
        // A comments field takes column 2 in the row of its partner and uses up no row number.
        // PAIN, PAIN_COMMENTS and SLEEP get rows 1, 1 and 2 with columns 1, 2 and 1, and the group
        // has 2 rows. The partner is looked for among the fields read so far, so it must sort
        // before its comments.
        if (upper.endsWith(kComments)) {
            it.ColIndex = 2;
            const QString base = upper.left(upper.size() - kComments.size());
            for (int i = 1; i <= f; ++i) {
                if (mItems[current - 1][i - 1].fieldName.toUpper() == base) {
                    it.RowIndex = mItems[current - 1][i - 1].RowIndex;
                    break;
                }
            }
        } else {
            it.ColIndex = 1;
            it.RowIndex = static_cast<short>(rowCounter++);
        }
        grp.rowCount = static_cast<short>(rowCounter - 1);
        mRowCountMax = std::max(mRowCountMax, grp.rowCount);

        it.ID = q.Data("ID").toInt();
        it.Caption = text(q.Data("fieldCaption"));
        it.GroupName = text(q.Data("GroupName"));
        it.TableName = table;
        it.GroupID = q.Data("DBFieldGroupID").toInt();
        it.displayType = text(q.Data("displaytype")).trimmed().toUpper();
        it.maxLength = static_cast<short>(q.Data("maxlength").toInt());
        it.InitialValueRule = static_cast<short>(q.Data("InitialValueRuleID").toInt());
        it.Ordinal = q.Data("Ordinal").toFloat();
        it.ChoiceList.clear();
        // Two forms are kept of each column. The raw value is what SaveStructure expects to find
        // still stored, and the cleaned one shows whether the item was edited. Without the second,
        // a null caption or a display type in small letters would count as an edit.
        StoredDefinition& stored = mStoredDefinitions[it.ID];
        stored.caption = q.Data("fieldCaption");
        stored.maxLength = q.Data("maxlength");
        stored.displayType = q.Data("displaytype");
        stored.rule = q.Data("InitialValueRuleID");
        stored.ordinal = q.Data("Ordinal");
        stored.captionText = it.Caption;
        stored.displayTypeText = it.displayType;
        stored.maxLengthValue = it.maxLength;
        stored.ruleValue = it.InitialValueRule;
        stored.ordinalValue = it.Ordinal;
        q.NextRow();
    }
    // Read only when there are groups: a failure of the groups' read is the one said.
    if (!mGroups.empty() && q.ReadFailed())
        return structureNotRead();
    q.CloseRS();

    // Groups with fields start without values; their list fields are found by
    // group key and small-letter name for their choices.
    QHash<QString, QList<NIPItem*>> listFields;
    std::set<long> listGroups;
    for (int g = 1; g <= GroupCount(); ++g) {
        bool cascade = false;
        // An empty list means the group has no named field, so there is nothing to prepare. The
        // cascade answer is not used here.
        if (GetFieldList(g, cascade).isEmpty())
            continue;
        for (int f = 1; f <= mGroups[g - 1].fieldCount; ++f) {
            NIPItem& it = mItems[g - 1][f - 1];
            it.value = QString();
            it.ValueOriginal = QString();
            it.ChoiceList.clear();
            it.ValueList.clear();
            if (!isListType(it.displayType))
                continue;
            // The pointers go into mItems, which does not grow again in this method, so they hold
            // until it ends. The tab separates the group key from the name, so the two cannot run
            // together into another field's key.
            listFields[QString::number(it.GroupID) + "\t" + it.fieldName.toLower()].append(&it);
            listGroups.insert(it.GroupID);
        }
    }

    // The choice lists, a group at a time: sorting all the practice's choices
    // in one statement had SQLite take a sort area as large as the table, given
    // back and taken afresh on every load. A field's choices come together in
    // their order; its list is made at its final size, as growing thousands of
    // small lists a choice at a time fragments the heap.
    QVariantList run;
    QVariant runDefault;
    const QList<NIPItem*>* runFields = nullptr;
    // Closes the run of one field name: hands its choices to the fields they belong to and clears
    // the run for the next. A name that matches no list field has a null runFields, and its
    // choices are dropped.
    auto endRun = [&] {
        if (runFields) {
            for (NIPItem* it : *runFields) {
                // Appended: the name spelt otherwise may have sorted apart.
                it->ChoiceList.reserve(it->ChoiceList.size() + run.size());
                it->ChoiceList.append(run);
                if (runDefault.isValid())
                    it->DefaultValue = runDefault;
            }
        }
        run.clear();
        runDefault = QVariant();
        runFields = nullptr;
    };
    for (const long groupId : listGroups) {
        // The name comes first in the order, so each spelling of a name forms one run. Within it
        // the choices come by ordinal, which becomes their order in ChoiceList.
        q.SQL(pConnection,
              "Select fieldValue,defaultvalue,FieldName,Ordinal From DBFieldValues Where DBFieldGroupID=? "
              "Order By FieldName, Ordinal",
              0, 0, {QVariant::fromValue<qlonglong>(groupId)});
        const QString prefix = QString::number(groupId) + "\t";
        QVariant runName;
        bool started = false;
        while (!q.Eof()) {
            const QVariant name = q.Data("FieldName");
            // The started flag makes the first row open a run even when its name is null and could
            // equal the unset runName.
            if (!started || name != runName) {
                endRun();
                const auto found = listFields.constFind(prefix + text(name).toLower());
                runFields = found == listFields.constEnd() ? nullptr : &found.value();
                runName = name;
                started = true;
            }
            if (runFields) {
                const QVariant choice = q.Data("fieldValue");
                run.append(choice);
                // When several rows are marked as default, the last one in the order stands.
                if (isSet(q.Data("defaultvalue")))
                    runDefault = choice;
            }
            q.NextRow();
        }
        // The loop closes a run only when the next name appears, so the last run has to be closed
        // here. It must also happen before the next group, whose keys have another prefix.
        endRun();
        if (q.ReadFailed())
            return structureNotRead();
        q.CloseRS();
    }
    // The choices are known only now, so they are added to the stored definitions in a second
    // pass. SaveStructure compares the database with these copies to see whether someone else
    // changed the choices.
    for (int g = 1; g <= GroupCount(); ++g)
        for (int f = 1; f <= mGroups[g - 1].fieldCount; ++f) {
            const NIPItem& it = mItems[g - 1][f - 1];
            const auto stored = mStoredDefinitions.find(it.ID);
            if (stored != mStoredDefinitions.end()) {
                stored->choices = it.ChoiceList;
                stored->defaultValue = it.DefaultValue;
            }
        }
    // Reached only when every read succeeded. Until it is set, each Load tries to read the
    // structure again.
    mStructureLoaded = true;
}

void cNIP::structureNotRead()
{
    // Said by the query class. No group stands for the practice's: the
    // structure stays unread, and is read again at the next load.
    mGroups.clear();
    mItems.clear();
    mStoredDefinitions.clear();
    mLargestFieldCount = 0;
    mRowCountMax = 0;
    mStructureLoaded = false;
}

// Joins the names with commas, leaving out blank ones and logging them. An empty result serves the
// callers as the sign that the group has no usable field. cascade turns true as soon as one named
// field has a rule other than 0, which tells Load that values from an earlier encounter may be
// needed.
QString cNIP::GetFieldList(int g, bool& cascade) const
{
    cascade = false;
    QString list;
    const int count = group(g).fieldCount;
    for (int f = 1; f <= count; ++f) {
        const NIPItem& it = at(g, f);
        if (it.fieldName.trimmed().isEmpty()) {
            vErrLogWrite("cNip.GetFieldList-Trying to add a blank field to a select list");
            continue;
        }
        list += it.fieldName + ",";
        if (it.InitialValueRule != 0)
            cascade = true;
    }
    // A name and its comma make at least two characters, so the last comma goes and an empty list
    // is left alone.
    if (list.size() >= 2)
        list.chop(1);
    return list.trimmed();
}

QString cNIP::columnOf(const QString& table, const QString& column) const
{
    // The column names of a table are read once and kept under their small-letter form, giving
    // back the spelling the database uses. mayChangeStructure and LoadStructure empty this cache,
    // since a rename or a drop would leave old names in it.
    auto it = mColumnsOf.find(table.toLower());
    if (it == mColumnsOf.end()) {
        QHash<QString, QString> names;
        for (const QString& c : mConnection->columns(table))
            names.insert(c.toLower(), c);
        it = mColumnsOf.insert(table.toLower(), names);
    }
    const QString found = it->value(column.toLower());
    // A column made since (by another workstation too) is looked up afresh.
    return found.isEmpty() ? mConnection->catalogColumnName(table, column) : found;
}

QList<QPair<int, QString>> cNIP::selectableFields(int g, QString& table) const
{
    QList<QPair<int, QString>> out;
    const Group& grp = group(g);
    // Gives the fields that can really be read, each with its index and the column's spelling in
    // the catalog. The table name comes back empty when the table is missing, and then the list is
    // empty too. Fields without a column are logged and left out, so one stray definition does not
    // make the whole select fail.
    table = mConnection->catalogTableName(grp.tableName);
    if (table.isEmpty()) {
        vErrLogWrite("cNip: the data table " + grp.tableName + " of group " + grp.groupName + " does not exist");
        return out;
    }
    for (int f = 1; f <= grp.fieldCount; ++f) {
        const QString name = at(g, f).fieldName;
        if (name.trimmed().isEmpty())
            continue;
        const QString column = columnOf(table, name);
        if (column.isEmpty()) {
            vErrLogWrite("cNip: the field " + name + " of group " + grp.groupName + " has no column in table " +
                         table);
            continue;
        }
        out.append({f, column});
    }
    return out;
}

// ---------------------------------------------------------------------------
// Values

QVariant cNIP::value(int g, int f) const { return at(g, f).value; }

// Only marks the field as touched; whether it is written is decided in Save by comparing with
// ValueOriginal. For the display types joined by "|" Save takes ValueList and not this value.
void cNIP::setValue(int g, int f, const QVariant& value)
{
    NIPItem& it = at(g, f);
    it.value = value;
    it.Edited = true;
}

QVariant cNIP::ValueList(int g, int f, int i) const
{
    const NIPItem& it = at(g, f);
    if (i < 1 || i > it.ValueList.size())
        outOfRange("ValueList", g, f);
    return it.ValueList[i - 1];
}

// Works like setChoiceList: a position past the end lengthens the list, with unset values between,
// which Save writes as empty parts.
void cNIP::setValueList(int g, int f, int i, const QVariant& value)
{
    if (i < 1)
        outOfRange("ValueList", g, f);
    if (i > ValueListCount(g, f))
        setValueListCount(g, f, static_cast<short>(i));
    NIPItem& it = at(g, f);
    it.ValueList[i - 1] = value;
    it.Edited = true;
}

short cNIP::ValueListCount(int g, int f) const { return static_cast<short>(at(g, f).ValueList.size()); }

void cNIP::setValueListCount(int g, int f, short count)
{
    if (count < 0)
        outOfRange("ValueListCount", g, f);
    NIPItem& it = at(g, f);
    // Marks the field as edited even when the length stays the same. That does no harm, because
    // Save still compares the joined text with the original.
    it.ValueList.resize(count);
    it.Edited = true;
}

void cNIP::Load(long pEncounterID, const QString& pPatientID, bool CreateNew)
{
    // Everything remembered from the encounter before is cleared first, including a pending save
    // the caller never confirmed. Otherwise SaveCommitted could later put the old encounter's
    // values into the new one's originals.
    mEncounterID = pEncounterID;
    mPatientID = pPatientID;
    mCreateNew = CreateNew;
    mKnownEncounter.reset();
    mPendingKnown.reset();
    mPendingOriginal.clear();
    mChangedElsewhere.clear();
    mPatientDeletedElsewhere = false;
    mGroupsDeletedElsewhere.clear();
    mValuesRead = true;
    // The structure is read once and used again for later encounters. If it cannot be read there
    // are no groups, and the loop below does nothing.
    if (!mStructureLoaded)
        LoadStructure(mConnection);
    if (!mConnection)
        return;
    // The values of a stored encounter belong to its row: a save finding the
    // row gone writes nothing.
    if (!CreateNew && mConnection->scalar("Select [EncounterID] From [Encounter] Where [EncounterID]=?",
                                          {qlonglong(pEncounterID)})
                          .isValid())
        mKnownEncounter = pEncounterID;

    for (int g = 1; g <= GroupCount(); ++g) {
        bool cascade = false;
        if (GetFieldList(g, cascade).isEmpty())
            continue;
        QString table;
        // Fields without a column are left out of the select, so a field's index and its place in
        // the result can differ. With fields 1 to 3 and no column for field 2, position holds -1,
        // 0, -1 and 1, entry 0 being unused.
        const QList<QPair<int, QString>> fields = selectableFields(g, table);
        // Each field's position in the select, -1 for one left out.
        std::vector<int> position(mGroups[g - 1].fieldCount + 1, -1);
        QStringList own;
        const QString quotedTable = table.isEmpty() ? QString() : mConnection->quoteIdentifier(table);
        for (const auto& [f, column] : fields) {
            position[f] = static_cast<int>(own.size());
            own << mConnection->quoteIdentifier(column);
        }

        SQLData row;
        bool haveRow = false;
        // A new NIP takes none of its values from its own row (it has none
        // yet): it is not read, so a table another session holds says no
        // busy server for a NIP that then opens all the same.
        if (!own.isEmpty() && !CreateNew) {
            row.SQL(mConnection, "Select " + own.join(",") + " From " + quotedTable + " Where [EncounterID]=?", 0, 0,
                    {qlonglong(pEncounterID)});
            // An encounter without a row in this table is normal and gives empty values. A read
            // that failed looks the same in the items, so mValuesRead is the only thing that tells
            // them apart.
            haveRow = row.State() == 1 && !row.Eof();
            if (row.ReadFailed())
                mValuesRead = false;
        }
        SQLData latest;
        bool haveLatest = false;
        // Needed only when a new encounter has at least one field with a rule. Its fields are
        // named with their table because the joined tables share column names such as EncounterID.
        if (cascade && CreateNew && !own.isEmpty()) {
            // The patient's latest encounter with a row here: latest date, then highest key.
            QStringList qualified;
            for (const QString& column : own)
                qualified << quotedTable + "." + column;
            latest.SQL(mConnection,
                       "Select " + qualified.join(",") + " From " + quotedTable + " INNER JOIN Encounter ON " +
                           "Encounter.EncounterID=" + quotedTable + ".[EncounterID] Where Encounter.PatientID=? " +
                           "Order By Encounter.EncounterDate DESC, Encounter.EncounterID DESC LIMIT 1",
                       0, 0, {pPatientID});
            haveLatest = latest.State() == 1 && !latest.Eof();
            if (latest.ReadFailed())
                mValuesRead = false;
        }

        for (int f = 1; f <= mGroups[g - 1].fieldCount; ++f) {
            NIPItem& it = mItems[g - 1][f - 1];
            // For a new encounter each field counts as edited from the start, so that defaults and
            // values carried over are stored even if the user touches nothing.
            it.Edited = CreateNew;
            const int pos = position[f];
            if (CreateNew) {
                // A rule below 1 gives the field's default choice, any other takes the value of
                // the patient's latest encounter, or empty text when there is none.
                if (it.InitialValueRule < 1)
                    it.value = storedValue(it.DefaultValue).toString();
                else
                    it.value = haveLatest && pos >= 0 ? text(latest.Data(pos)) : QString();
                // Nothing is stored for a new NIP: every field is written.
                it.ValueOriginal = QVariant();
            } else {
                it.value = haveRow && pos >= 0 ? text(row.Data(pos)) : QString();
                // The original is the same text as the value, so an untouched field compares as
                // equal in Save, and one that was null and is left empty is not written.
                it.ValueOriginal = it.value;
            }
            it.ValueList.clear();
            if (isMultiValue(it.displayType)) {
                const QString joined = it.value.toString();
                // Blank text gives an empty list, where split alone would give one empty part.
                // "A||B" gives three parts, the middle one empty, and Save joins them to the same
                // text again.
                if (!joined.trimmed().isEmpty())
                    for (const QString& part : joined.split('|'))
                        it.ValueList.append(part);
            }
        }
    }
}

bool cNIP::PatientDeletedNow()
{
    // Answers true only when the patient is known to be deleted; a mark that could not be read
    // counts as not deleted here, unlike in Save. The save outcome changes only on a true answer.
    mPatientDeletedElsewhere = patientmark::readNow(mConnection, mPatientID) == patientmark::Mark::Deleted;
    if (mPatientDeletedElsewhere)
        mSaveOutcome = records::ChangeOutcome::NoRow;
    return mPatientDeletedElsewhere;
}

bool cNIP::Save()
{
    // Failed stands from the start, so each early way out reports it unless a more exact outcome
    // is set on the way.
    mSaveOutcome = records::ChangeOutcome::Failed;
    mChangedElsewhere.clear();
    mPatientDeletedElsewhere = false;
    mGroupsDeletedElsewhere.clear();
    mPendingOriginal.clear();
    mPendingKnown.reset();
    if (!mConnection || mConnection->State() != 1) {
        logFailure("Error in cNip.Save: ", kProviderError, "Attempt to query while ADO Connection not open", 0);
        return false;
    }
    Operation op(mConnection);
    QString error;
    if (!op.started()) {
        logFailure("Error in cNip.Save: ", kProviderError, mConnection->lastError(), 0);
        return false;
    }
    // Ends a failed save: logs with the statement's position, undoes the work and forgets what was
    // noted for SaveCommitted, since none of it is stored.
    const auto fail = [&](const QString& description) {
        logFailure("Error in cNip.Save: ", kProviderError, description, op.line());
        op.rollback();
        mPendingOriginal.clear();
        mGroupsDeletedElsewhere.clear();
        return false;
    };
    // The encounter's row is held to the end, so it cannot go meanwhile.
    QString readEncounter = "Select [EncounterID] From [Encounter] Where [EncounterID]=?";
    if (mConnection->backend() == platform::db::Backend::PostgreSQL)
        readEncounter += " For Share";
    bool read = false;
    op.step();
    // A failed query and a missing row both give an unset value. The read flag parts them: the
    // first ends the save, the second goes on to the test below.
    const bool encounterThere = mConnection->scalar(readEncounter, {qlonglong(mEncounterID)}, &read).isValid();
    if (!read)
        return fail(mConnection->lastError());
    // A missing row is refused only when this same encounter was seen stored before, at Load or by
    // a committed save. A new encounter whose row is not there yet passes.
    if (!encounterThere && mKnownEncounter == mEncounterID) {
        op.rollback();
        vErrLogWrite("cNip.Save: the encounter " + QString::number(mEncounterID) +
                     " has been deleted since it was loaded; nothing was saved");
        mSaveOutcome = records::ChangeOutcome::NoRow;
        return false;
    }
    // So is the patient's: the values of a patient another workstation
    // deleted would go where no tree shows them.
    {
        op.step();
        QString why;
        // An unread mark ends the save, since writing without knowing could leave values under a
        // deleted patient.
        const patientmark::Mark mark = patientmark::readForWrite(mConnection, mPatientID, &why);
        if (mark == patientmark::Mark::Unread)
            return fail("the encounter's patient could not be read: " + why);
        if (mark == patientmark::Mark::Deleted) {
            op.rollback();
            vErrLogWrite("cNip.Save: the patient of encounter " + QString::number(mEncounterID) +
                         " has been deleted on another workstation; nothing was saved");
            mSaveOutcome = records::ChangeOutcome::NoRow;
            mPatientDeletedElsewhere = true;
            return false;
        }
    }

    SQLData q;
    QList<QPair<int, int>> elsewhere;
    for (int g = 1; g <= GroupCount(); ++g) {
        const Group& grp = mGroups[g - 1];
        QString table;
        bool groupGone = false;
        // The fields changed since the load or the last save, each with what was stored then.
        QList<records::ColumnChange> changes;
        QList<int> changed;
        for (int f = 1; f <= grp.fieldCount; ++f) {
            const NIPItem& it = mItems[g - 1][f - 1];
            // Edited stays set after a save. What keeps a second save from writing the same values
            // again is the comparison with ValueOriginal below, which SaveCommitted brings up to
            // date.
            if (!it.Edited)
                continue;
            QVariant stored;
            // Builds the text the column will hold. For a list it joins the parts: "Mild" and
            // "Daily" become "Mild|Daily", and an empty list becomes empty text.
            if (isMultiValue(it.displayType)) {
                QStringList parts;
                for (const QVariant& v : it.ValueList)
                    parts << text(v);
                stored = parts.join('|');
            } else {
                stored = storedValue(it.value);
            }
            // An unset original means nothing is known to be stored, as for a new encounter, so
            // the field is written whatever its value.
            if (it.ValueOriginal.isValid() && records::sameStoredValue(stored, it.ValueOriginal))
                continue;
            // Done at the first changed field of the group, so a group without changes costs no
            // query. As table is still empty at that point, so is changes, and leaving the loop
            // for a deleted group abandons no change already gathered.
            if (table.isEmpty()) {
                // A group deleted on another workstation since the structure
                // was loaded takes none of its values. (Its row is not held:
                // only an administrator may lock it. A delete from here on
                // drops the table after this save, or makes its write fail.)
                bool readRow = false;
                op.step();
                const QVariant stored =
                    mConnection->scalar("Select [TableName] From [DBFieldGroups] Where [DBFieldGroupID]=?",
                                        {grp.groupID.toLongLong()}, &readRow);
                if (!readRow)
                    return fail(mConnection->lastError());
                if (!stored.isValid() || stored.toString().compare(grp.tableName, Qt::CaseInsensitive) != 0) {
                    groupGone = true;
                    break;
                }
                table = mConnection->catalogTableName(grp.tableName);
                if (table.isEmpty())
                    return fail("the data table " + grp.tableName + " does not exist");
            }
            const QString column = columnOf(table, it.fieldName);
            if (column.isEmpty())
                return fail("the field " + it.fieldName + " has no column in table " + table);
            // Carries the value found at load along with the new one, so the write can tell
            // whether someone else changed the column meanwhile.
            changes.append({column, it.ValueOriginal, stored, 1L});
            changed << f;
        }
        // A deleted group does not stop the save. The other groups are still written, and the
        // caller learns from mGroupsDeletedElsewhere which one was left out.
        if (groupGone) {
            vErrLogWrite("cNip.Save: the group " + grp.groupName + " has been deleted since the NIP was loaded; its "
                         "values were not saved");
            mGroupsDeletedElsewhere << g;
            continue;
        }
        if (changes.isEmpty())
            continue;
        QStringList clash;
        op.step();
        // The outcome decides the rest: written goes on to the pending list, a clash is gathered,
        // no row leads to an insert, and a failure ends the whole save.
        switch (records::writeChangedColumns(mConnection, table, "EncounterID", qlonglong(mEncounterID), changes,
                                             &clash, nullptr, nullptr, &error)) {
        case records::ChangeOutcome::Written:
            break;
        case records::ChangeOutcome::ChangedElsewhere:
            // The others are looked at too, so the user hears of every one.
            for (int k = 0; k < changes.size(); ++k)
                if (clash.contains(changes[k].column))
                    elsewhere.append({g, changed[k]});
            continue;
        case records::ChangeOutcome::NoRow: {
            // The encounter has no row in this group yet: one with the changed values.
            q.InsertListClear();
            for (const records::ColumnChange& c : changes)
                q.InsertListAdd(c.column, c.value, -1L);
            q.InsertListAdd("EncounterID", qlonglong(mEncounterID), 0L);
            if (!op.run(q, "Insert Into " + mConnection->quoteIdentifier(table) + " " + q.InsertListGet(),
                        q.InsertListValues(), error))
                return fail(error);
            break;
        }
        case records::ChangeOutcome::Failed:
            return fail(error);
        }
        // Noted but not yet made the new originals, because the transaction can still be undone,
        // by this method or by the caller.
        for (int k = 0; k < changes.size(); ++k)
            mPendingOriginal.append({g, changed[k], changes[k].value});
    }
    // One clash undoes the groups already written as well, so a save is stored as a whole or not
    // at all. The fields listed are pairs of group and field index.
    if (!elsewhere.isEmpty()) {
        op.rollback();
        mPendingOriginal.clear();
        mGroupsDeletedElsewhere.clear();
        mChangedElsewhere = elsewhere;
        mSaveOutcome = records::ChangeOutcome::ChangedElsewhere;
        return false;
    }
    if (!op.commit(error))
        return fail(error);
    mSaveOutcome = records::ChangeOutcome::Written;
    // Only an encounter whose row was really seen counts as known later. A row not there at this
    // save must not make the next one take the encounter for deleted.
    if (encounterThere)
        mPendingKnown = mEncounterID;
    // Inside the caller's transaction the values are not final yet. The caller has to call
    // SaveCommitted after its own commit, or the next save compares with outdated originals and
    // may see its own values as someone else's change.
    if (!op.nested())
        SaveCommitted();
    return true;
}

void cNIP::SaveCommitted()
{
    // The indexes are checked because the structure may have been read again, with fewer groups or
    // fields, between the save and the caller's commit.
    for (const Pending& p : std::as_const(mPendingOriginal))
        if (p.g >= 1 && p.g <= GroupCount() && p.f >= 1 && p.f <= mGroups[p.g - 1].fieldCount)
            mItems[p.g - 1][p.f - 1].ValueOriginal = p.stored;
    if (mPendingKnown)
        mKnownEncounter = mPendingKnown;
    mPendingOriginal.clear();
    mPendingKnown.reset();
}

// ---------------------------------------------------------------------------
// Structure editing

bool cNIP::mayChangeStructure(const char* operation) const
{
    // Emptied even when the change is then refused; that only costs a fresh lookup of the names.
    mColumnsOf.clear();  // the structure is about to change
    if (!mConnection || mConnection->State() != 1) {
        logFailure(QString("Error in cNip.") + operation + ": ", kProviderError,
                   "Attempt to query while ADO Connection not open", 0);
        return false;
    }
    // A practice folder that is away (a share that went) is said as that, once
    // for the action, never as a right the account lacks: its workgroup is
    // not there to ask.
    if (!mConnection->awayPracticeFolder().isEmpty()) {
        bPracticeFolderAwayTold(mConnection);
        return false;
    }
    if (!mConnection->isMemberOf(mConnection->userName(), "Admins")) {
        vErrLogWrite(kAdminsOnly);
        return false;
    }
    return true;
}

// Compares with the names the other fields will have after the save, in any case of letters: if
// field 1 is "Pain" waiting to become "Ache", then "ache" is refused for field 2. f is the field
// being renamed, which may keep its own name; CreateField passes 0, which leaves out none.
bool cNIP::fieldNameAccepted(int g, int f, const QString& name, const char* operation) const
{
    if (!isValidFieldName(name)) {
        vErrLogWrite(QString("cNip.") + operation + ": the field name \"" + name +
                     "\" is not a letter followed by letters, digits or underscores (at most 64), or is "
                     "EncounterID");
        return false;
    }
    for (int i = 1; i <= group(g).fieldCount; ++i) {
        if (i == f)
            continue;
        const NIPItem& other = at(g, i);
        const QString otherName = other.FieldNameNew.isEmpty() ? other.fieldName : other.FieldNameNew;
        if (otherName.compare(name, Qt::CaseInsensitive) == 0) {
            vErrLogWrite(QString("cNip.") + operation + ": the field name \"" + name +
                         "\" is already used in group " + group(g).groupName);
            return false;
        }
    }
    return true;
}

bool cNIP::CreateField(int g, int& f, const QString& pFieldName, const QString& pCaption, short pMaxLength,
                       const QString& pDisplayType, short pInitialValueRule, const QVariantList& pChoiceList,
                       const QString& pDefaultChoice)
{
    // On success f receives the new field's index. The field exists in memory only until
    // SaveStructure writes it; Group::fieldCount grows only after the checks, so a refusal leaves
    // the group unchanged.
    if (g < 0) {
        vErrLogWrite("cNip.CreateField error: pGroupIndex=" + QString::number(g));
        return false;
    }
    if (g == 0 || g > GroupCount()) {
        logFailure("Error in cNip.CreateField: ", 9, "Subscript out of range", 0);
        return false;
    }
    if (!fieldNameAccepted(g, 0, pFieldName, "CreateField"))
        return false;
    Group& grp = mGroups[g - 1];
    f = ++grp.fieldCount;
    growFields(f);
    NIPItem& it = mItems[g - 1][f - 1];
    it = NIPItem();
    it.NewlyCreated = true;
    it.GroupName = grp.groupName;
    it.GroupID = grp.groupID.toLong();
    it.TableName = grp.tableName;
    it.dataType = "dbText";
    it.FieldNameNew = pFieldName;
    it.Caption = pCaption;
    it.maxLength = pMaxLength;
    it.displayType = pDisplayType;
    it.InitialValueRule = pInitialValueRule;
    it.ChoiceList = pChoiceList;
    it.DefaultValue = pDefaultChoice;
    it.StructureChanged = true;
    // A comments field takes its partner's ordinal, so both sort together at the next load and the
    // name decides which comes first.
    if (pFieldName.toUpper().endsWith(kComments)) {
        const QString base = pFieldName.left(pFieldName.size() - kComments.size());
        for (int i = 1; i < f; ++i) {
            if (at(g, i).fieldName.compare(base, Qt::CaseInsensitive) == 0) {
                it.Ordinal = at(g, i).Ordinal;
                break;
            }
        }
    } else {
        // fieldCount already includes the new field: the fourth field of a group gets 5. It sorts
        // last as long as the stored ordinals are no higher than the number of fields.
        it.Ordinal = static_cast<float>(grp.fieldCount + 1);
    }
    return true;
}

bool cNIP::EditField(int g, int f, const QString& pFieldName, const QString& pCaption, short pMaxLength,
                     const QString& pDisplayType, short pInitialValueRule, const QVariantList& pChoiceList,
                     const QString& pDefaultChoice, short pOrdinal)
{
    NIPItem& it = at(g, f);
    // Checked before anything is assigned, so a refused name leaves the field as it was.
    if (!fieldNameAccepted(g, f, pFieldName, "EditField"))
        return false;
    it.FieldNameNew = pFieldName;
    it.Caption = pCaption;
    it.maxLength = pMaxLength;
    it.displayType = pDisplayType;
    it.InitialValueRule = pInitialValueRule;
    it.ChoiceList = pChoiceList;
    it.DefaultValue = pDefaultChoice;
    it.StructureChanged = true;
    // Moves the row last. An ordinal of 0 or less keeps the present order.
    setOrdinal(g, f, pOrdinal);
    return true;
}

bool cNIP::CreateTableInDatabase(const QString& table, QString& error)
{
    if (!mConnection) {
        error = "Attempt to query while ADO Connection not open";
        logFailure("Error in cNip.CreateTableInDatabase:", kProviderError, error, 0);
        return false;
    }
    // The table starts with its key column alone; the fields are added one by one by
    // CreateFieldInDatabase. Unlike that method this one logs its own failure, so CreateGroup does
    // not log it again.
    if (!mConnection->createTable(table, {{"EncounterID", "dbLong", 0, 2}}, &error)) {
        logFailure("Error in cNip.CreateTableInDatabase:", kProviderError, error, 1);
        return false;
    }
    return true;
}

bool cNIP::CreateFieldInDatabase(const QString& name, const QString& typeName, short indexKind, short width,
                                 const QString& table, QString& error)
{
    if (!mConnection) {
        error = "Attempt to query while ADO Connection not open";
        return false;
    }
    QString type = typeName;
    // An unknown type word is logged and text is used instead, so the field is still made. A
    // failure to add the column comes back in error for the caller to log.
    if (!platform::db::isKnownTypeWord(type)) {
        vErrLogWrite("*Error in cNip.CreateFieldInDatabase: Unable to create field of type " + typeName +
                     ".  Using text data type as default instead.");
        type = "dbText";
    }
    return mConnection->addColumn(table, {name, type, width, indexKind}, &error);
}

bool cNIP::storedChoices(const QString& fieldName, long groupID, QVariantList& choices, QVariant& defaultValue,
                         QString& error)
{
    choices.clear();
    defaultValue = QVariant();
    // The order LoadStructure reads them in: names spelt otherwise come as runs of their own.
    SQLData q;
    if (!q.SQL(mConnection,
               "Select fieldValue,defaultvalue From DBFieldValues Where [FieldName]=? and [DBFieldGroupID]=? "
               "Order By FieldName, Ordinal",
               0, 0, {fieldName, qlonglong(groupID)})) {
        error = mConnection->lastError();
        return false;
    }
    // Gathers the choices just as LoadStructure does, the last row marked as default winning,
    // because SaveStructure compares the two results for equality.
    for (; !q.Eof(); q.NextRow()) {
        const QVariant choice = q.Data("fieldValue");
        choices.append(choice);
        if (isSet(q.Data("defaultvalue")))
            defaultValue = choice;
    }
    q.CloseRS();
    return true;
}

// Writes a field's choices as fresh rows instead of changing the old ones. Each statement adds to
// line, which the caller adds to its operation's own count for the log. It opens no transaction,
// so a caller that must not be left with deleted choices runs it inside an Operation.
bool cNIP::writeChoiceRows(const NIPItem& it, bool deleteFirst, QString& error, int& line)
{
    SQLData q;
    const auto run = [&](const QString& sql, const QVariantList& params) {
        ++line;
        if (q.SQL(mConnection, sql, 1, 0, params))
            return true;
        error = mConnection->lastError();
        return false;
    };
    if (deleteFirst &&
        !run("Delete From DBFieldValues Where [FieldName]=? and [DBFieldGroupID]=?",
             {it.fieldName, qlonglong(it.GroupID)}))
        return false;
    // The delete above uses the old name and the inserts use the new one, which is how the choices
    // follow a renamed field.
    const QString name = it.FieldNameNew.isEmpty() ? it.fieldName : it.FieldNameNew;
    for (int c = 1; c <= it.ChoiceList.size(); ++c) {
        const QVariant& choice = it.ChoiceList[c - 1];
        q.InsertListClear();
        q.InsertListAdd("FieldName", name, 1L);
        q.InsertListAdd("DBFieldGroupID", qlonglong(it.GroupID), 0L);
        q.InsertListAdd("FieldValue", text(choice), 1L);
        // The default is marked by comparing texts. The choices "Yes" and "No" with default "No"
        // give the rows Yes, 0, 1 and No, -1, 2. A choice that appears twice is marked twice.
        q.InsertListAdd("DefaultValue", text(it.DefaultValue) == text(choice) ? -1 : 0, 0L);
        q.InsertListAdd("Ordinal", c, 0L);
        if (!run("Insert Into DBFieldValues " + q.InsertListGet(), q.InsertListValues()))
            return false;
    }
    return true;
}

bool cNIP::SaveStructure()
{
    mStructureOutcome = records::ChangeOutcome::Failed;
    mDefinitionClashes.clear();
    if (!mayChangeStructure("SaveStructure"))
        return false;
    Operation op(mConnection);
    QString error;
    int line = 0;
    // The position logged is the sum of two counts: the operation's own steps and the statements
    // run by writeChoiceRows.
    const auto fail = [&](const QString& description) {
        logFailure("Error in cNip.SaveStructure: ", kProviderError, description, op.line() + line);
        op.rollback();
        return false;
    };
    if (!op.started())
        return fail(mConnection->lastError());
    SQLData q;
    for (int g = 1; g <= GroupCount(); ++g) {
        const Group& grp = mGroups[g - 1];
        for (int f = 1; f <= grp.fieldCount; ++f) {
            NIPItem& it = mItems[g - 1][f - 1];
            if (it.NewlyCreated) {
                // The name is final from here on, since a new field has no older name in the
                // database to be found under.
                it.fieldName = it.FieldNameNew;
                if (!writeChoiceRows(it, false, error, line))
                    return fail(error);
                op.step();
                // A group's table may be missing, and is then made before the first column is
                // added to it.
                if (!mConnection->hasTable(grp.tableName) && !CreateTableInDatabase(grp.tableName, error)) {
                    vErrLogWrite("cNip.SaveStructure - could not create Table: " + grp.tableName);
                    op.rollback();
                    return false;
                }
                op.step();
                if (!CreateFieldInDatabase(it.FieldNameNew, it.dataType, it.indexed, it.maxLength, grp.tableName,
                                           error))
                    return fail(error);
                op.step();
                qlonglong newID = 0;
                // The lambda fills the row for the key it is handed. The key that was stored comes
                // back in newID and becomes the item's ID, under which its definition is
                // remembered after the commit.
                const bool inserted = records::insertWithNewKey(
                    mConnection, "DBFields", "ID",
                    [&it](SQLData& lists, qlonglong key) {
                        lists.InsertListAdd("ID", key, 0L);
                        lists.InsertListAdd("Code", 1, 0L);
                        lists.InsertListAdd("FieldName", it.fieldName, 1L);
                        lists.InsertListAdd("FieldCaption", it.Caption, 1L);
                        lists.InsertListAdd("DBFieldGroupID", qlonglong(it.GroupID), 0L);
                        lists.InsertListAdd("MaxLength", int(it.maxLength), 0L);
                        lists.InsertListAdd("dataType", it.dataType, 1L);
                        lists.InsertListAdd("DisplayType", it.displayType, 1L);
                        lists.InsertListAdd("Indexed", 0, 0L);
                        lists.InsertListAdd("Required", 0, 0L);
                        lists.InsertListAdd("Ordinal", double(it.Ordinal), 0L);
                        lists.InsertListAdd("InitialValueRuleID", int(it.InitialValueRule), 0L);
                    },
                    newID, error);
                if (!inserted)
                    return fail(error);
                it.ID = newID;
            } else if (it.StructureChanged) {
                // What changed since the load, each only while the row holds what was loaded.
                const auto found = mStoredDefinitions.constFind(it.ID);
                // When nothing was loaded for this ID, known is false and each column is written
                // whatever its value.
                const StoredDefinition loaded = found != mStoredDefinitions.constEnd() ? *found : StoredDefinition();
                const bool known = found != mStoredDefinitions.constEnd();
                const QString name = it.FieldNameNew.isEmpty() ? it.fieldName : it.FieldNameNew;
                const bool renamed = name != it.fieldName;
                QList<records::ColumnChange> changes;
                // The definition row takes the new name first; the column and the choice rows
                // follow further down, after the clash checks.
                if (renamed)
                    changes.append({"FieldName", it.fieldName, name, 1L});
                if (!known || it.Caption != loaded.captionText)
                    changes.append({"FieldCaption", loaded.caption, it.Caption, 1L});
                if (!known || it.maxLength != loaded.maxLengthValue)
                    changes.append({"MaxLength", loaded.maxLength, int(it.maxLength), 0L});
                if (!known || it.displayType != loaded.displayTypeText)
                    changes.append({"DisplayType", loaded.displayType, it.displayType, 1L});
                if (!known || it.InitialValueRule != loaded.ruleValue)
                    changes.append({"InitialValueRuleID", loaded.rule, int(it.InitialValueRule), 0L});
                if (!known || it.Ordinal != loaded.ordinalValue)
                    changes.append({"Ordinal", loaded.ordinal, double(it.Ordinal), 0L});
                QStringList clash;
                op.step();
                const records::ChangeOutcome outcome = records::writeChangedColumns(
                    mConnection, "DBFields", "ID", qlonglong(it.ID), changes, &clash, nullptr, nullptr, &error);
                if (outcome == records::ChangeOutcome::Failed)
                    return fail(error);
                if (outcome == records::ChangeOutcome::NoRow) {
                    // Deleted since the load (by another workstation): nothing is written.
                    logFailure("Error in cNip.SaveStructure: ", kProviderError,
                               "updated 0 record(s) for field " + it.fieldName + " in group " + it.GroupName,
                               op.line() + line);
                    mDefinitionClashes.append({g, f, {}});
                    continue;
                }
                // The choices are written again when they changed or follow a new name,
                // while the stored ones are still those loaded (or already the new ones).
                const bool newChoices = !known || it.ChoiceList != loaded.choices ||
                                        text(it.DefaultValue) != text(loaded.defaultValue);
                // Only for fields loaded as a list type. The choices of other types were not read,
                // so any stored rows would look like a change made by someone else.
                if ((newChoices || renamed) && known && isListType(loaded.displayTypeText)) {
                    QVariantList choices;
                    QVariant defaultValue;
                    op.step();
                    if (!storedChoices(it.fieldName, it.GroupID, choices, defaultValue, error))
                        return fail(error);
                    const bool asLoaded =
                        choices == loaded.choices && text(defaultValue) == text(loaded.defaultValue);
                    const bool asNew = choices == it.ChoiceList && text(defaultValue) == text(it.DefaultValue);
                    if (!asLoaded && !asNew)
                        clash << "Choices";
                }
                // The rename and the choices are left out for this field, but the loop goes on, so
                // the caller hears of every clash at once. Everything is undone after the loop.
                if (!clash.isEmpty()) {
                    mDefinitionClashes.append({g, f, clash});
                    continue;
                }
                if (renamed) {
                    op.step();
                    // Needs the old name, which fieldName still holds here.
                    if (!mConnection->renameColumn(grp.tableName, it.fieldName, name, &error))
                        return fail(error);
                }
                if ((newChoices || renamed) && !writeChoiceRows(it, true, error, line))
                    return fail(error);
            }
        }
    }
    if (!mDefinitionClashes.isEmpty()) {
        op.rollback();
        // An entry without column names stands for a definition that is gone. One such entry makes
        // the outcome NoRow, even when other fields merely clash.
        const bool deleted = std::any_of(mDefinitionClashes.cbegin(), mDefinitionClashes.cend(),
                                         [](const DefinitionClash& c) { return c.columns.isEmpty(); });
        mStructureOutcome = deleted ? records::ChangeOutcome::NoRow : records::ChangeOutcome::ChangedElsewhere;
        return false;
    }
    if (!op.commit(error))
        return fail(error);
    mStructureOutcome = records::ChangeOutcome::Written;
    // What is stored now is what the next save compares with (a save inside
    // the caller's transaction keeps comparing with what was loaded).
    if (!op.nested())
        for (int g = 1; g <= GroupCount(); ++g)
            for (int f = 1; f <= mGroups[g - 1].fieldCount; ++f) {
                const NIPItem& it = mItems[g - 1][f - 1];
                if (!it.StructureChanged && !it.NewlyCreated)
                    continue;
                StoredDefinition& stored = mStoredDefinitions[it.ID];
                // Each chained assignment sets the cleaned form and the raw form from the same
                // value, so they agree as they do after a load.
                stored.caption = stored.captionText = it.Caption;
                stored.maxLength = int(stored.maxLengthValue = it.maxLength);
                stored.displayType = stored.displayTypeText = it.displayType;
                stored.rule = int(stored.ruleValue = it.InitialValueRule);
                stored.ordinal = double(stored.ordinalValue = it.Ordinal);
                stored.choices = it.ChoiceList;
                stored.defaultValue = it.DefaultValue;
            }
    return true;
}

bool cNIP::DeleteField(int g, int f)
{
    const NIPItem& it = at(g, f);
    if (!mayChangeStructure("DeleteField"))
        return false;
    Operation op(mConnection);
    QString error;
    const auto fail = [&](const QString& description) {
        logFailure("Error in cNip.DeleteField: ", kProviderError, description, op.line());
        op.rollback();
        return false;
    };
    if (!op.started())
        return fail(mConnection->lastError());
    SQLData q;
    // Uses the stored name, not a new one still waiting in FieldNameNew. Choices, definition and
    // column go in one operation, so a failed drop brings the first two back. The items in memory
    // keep the field until the structure is loaded again.
    if (!op.run(q, "Delete from DBFieldValues Where [FieldName]=? and [DBFieldGroupID]=?",
                {it.fieldName, qlonglong(it.GroupID)}, error))
        return fail(error);
    if (!op.run(q, "Delete From DBFields Where [ID]=?", {qlonglong(it.ID)}, error))
        return fail(error);
    op.step();
    const QString table = mConnection->catalogTableName(it.TableName);
    if (table.isEmpty()) {
        vErrLogWrite("Error in cNip.DeleteField: deleting field, but table does not exist:" + it.TableName);
    } else if (mConnection->catalogColumnName(table, it.fieldName).isEmpty()) {
        // A definition whose column is already gone can still be removed.
        vErrLogWrite("Error in cNip.DeleteField: deleting field, but column does not exist:" + it.fieldName);
    } else if (!mConnection->dropColumn(table, it.fieldName, &error)) {
        return fail(error);
    }
    if (!op.commit(error))
        return fail(error);
    return true;
}

bool cNIP::CreateGroup(const QString& GroupName)
{
    if (GroupName.trimmed().isEmpty()) {
        vErrLogWrite("cNip.CreateGroup: a group needs a name");
        return false;
    }
    if (!mayChangeStructure("CreateGroup"))
        return false;
    Group grp;
    grp.groupName = GroupName;
    mGroups.push_back(grp);
    // The new row gets the length the others have, at least 1. growFields then raises the recorded
    // length from 0 to 1 when this is the first group.
    mItems.emplace_back(std::max(mLargestFieldCount, 1));
    growFields(1);
    const int n = GroupCount();

    Operation op(mConnection);
    QString error;
    const auto fail = [&](const QString& description) {
        logFailure("Error in cNip.CreateGroup:", kProviderError, description, op.line());
        op.rollback();
        return false;
    };
    if (!op.started())
        return fail(mConnection->lastError());

    // The next table number after the highest one in use.
    SQLData q;
    op.step();
    if (!q.SQL(mConnection, "Select TableName From DBFieldGroups", 0, 0))
        return fail(mConnection->lastError());
    // Only names of exactly this form count, in any case of letters, and they are compared as
    // numbers: with NIP_Custom9 and nip_custom10 in use the next is NIP_Custom11. Gaps are not
    // filled, and with none in use the first is NIP_Custom1.
    static const QRegularExpression kNumbered("^NIP_Custom(\\d+)$", QRegularExpression::CaseInsensitiveOption);
    qlonglong highest = 0;
    while (!q.Eof()) {
        const auto m = kNumbered.match(text(q.Data("TableName")).trimmed());
        if (m.hasMatch())
            highest = std::max(highest, m.captured(1).toLongLong());
        q.NextRow();
    }
    q.CloseRS();
    const QString table = "NIP_Custom" + QString::number(highest + 1);

    op.step();
    bool ok = false;
    const QVariant maxOrdinal = mConnection->scalar("Select Max([Ordinal]) as MaxOrdinal From DBFieldGroups", {}, &ok);
    if (!ok)
        return fail(mConnection->lastError());
    // The new group sorts last: one above the highest ordinal, or 0 when there is none.
    const double ordinal = maxOrdinal.isNull() || !maxOrdinal.isValid() ? 0 : maxOrdinal.toDouble() + 1;

    op.step();
    if (!CreateTableInDatabase(table, error)) {
        op.rollback();
        return false;
    }
    op.step();
    qlonglong id = 0;
    if (!records::insertWithNewKey(
            mConnection, "DBFieldGroups", "DBFieldGroupID",
            [&](SQLData& lists, qlonglong key) {
                lists.InsertListAdd("DBFieldGroupID", key, 0L);
                lists.InsertListAdd("GroupName", GroupName, 1L);
                lists.InsertListAdd("TableName", table, 1L);
                lists.InsertListAdd("Ordinal", ordinal, 0L);
            },
            id, error))
        return fail(error);
    if (!op.commit(error))
        return fail(error);
    // The key and the table name are given to the item only after the commit, so they always name
    // a group that was stored.
    mGroups[n - 1].groupID = QString::number(id);
    mGroups[n - 1].tableName = table;
    return true;
}

bool cNIP::DeleteGroup(int g)
{
    const Group& grp = group(g);
    if (!mayChangeStructure("DeleteGroup"))
        return false;
    Operation op(mConnection);
    QString error;
    const auto fail = [&](const QString& description) {
        logFailure("Error in cNip.DeleteGroup:", kProviderError, description, op.line());
        op.rollback();
        return false;
    };
    if (!op.started())
        return fail(mConnection->lastError());
    const qlonglong id = grp.groupID.toLongLong();
    SQLData q;
    // The fields and choices go before the group they refer to. The chain stops at the first
    // failure, and error then holds that statement's text.
    if (!op.run(q, "Delete From DBFields Where [DBFieldGroupID]=?", {id}, error) ||
        !op.run(q, "Delete From DBFieldValues Where [DBFieldGroupID]=?", {id}, error) ||
        !op.run(q, "Delete From DBFieldGroups Where [DBFieldGroupID]=?", {id}, error))
        return fail(error);
    op.step();
    // A table already missing is no failure, so a group can still be removed when only its
    // definition is left.
    if (mConnection->hasTable(grp.tableName) && !mConnection->dropTable(grp.tableName))
        return fail(mConnection->lastError());
    if (!op.commit(error))
        return fail(error);
    return true;
}
