#pragma once
// One field of a table definition (a column, or a configurable patient field).
#include <QList>
#include <QString>
#include <memory>

class fieldStructure {
public:
    short Code = 0;
    QString fieldCaption;
    QString FieldName;
    QString dataType;
    short maxLength = 0;
    short indexed = 0;
    QString displayType;
    short required = 0;
    QString nameTranslation;
    double ordinal = 0;
    QString GroupName;
    QString tablename;
};

// A collection handed around by reference, as the hosts keep and share it.
// A null pointer stands for "no collection".
using FieldCollection = std::shared_ptr<QList<fieldStructure>>;

inline FieldCollection newFieldCollection() { return std::make_shared<QList<fieldStructure>>(); }
