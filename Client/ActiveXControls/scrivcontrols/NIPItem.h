#pragma once
// The record of one NIP field: its definition, its place in the group's
// layout, the panel's controls for it and its value in the loaded encounter.
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QWidget>
#include <optional>

struct NIPItem {
    long ID = 0;
    QString TableName;
    QString GroupName;
    long GroupID = 0;
    QString fieldName;     // as stored: the name of the field's column
    QString FieldNameNew;  // a new name not saved yet
    QString Caption;
    short maxLength = 0;
    QString dataType;      // "dbText" for fields made here; empty for loaded ones
    QString displayType;   // "TEXT", "COMBOBOX", "COMBOBOX-RESTRICTED", "LIST", "LIST-MULTIPLE", "LIST-EDITCONTENT"
    short InitialValueRule = 0;  // 0 the default, 1 the value of the patient's latest encounter
    short indexed = 0;
    float Ordinal = 0;
    std::optional<QList<QPointer<QWidget>>> Buttons;
    QPointer<QWidget> Control;
    short ControlIndex = 0;
    short ControlIndexLabel = 0;
    short RowIndex = 0;
    short ColIndex = 0;
    QVariant value;
    QVariantList ValueList;  // element i holds value number i + 1
    QVariant DefaultValue;
    QVariant ValueOriginal;
    QVariantList ChoiceList;  // element i holds choice number i + 1
    bool Edited = false;
    bool StructureChanged = false;
    bool NewlyCreated = false;
};
