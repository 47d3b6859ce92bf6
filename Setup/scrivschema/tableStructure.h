#pragma once
// One table of a database definition.
#include <QList>
#include <QString>
#include <memory>

#include "fieldStructure.h"

class tableStructure {
public:
    QString tablename;
    short tablelength = 0;  // kept for the interface; nothing sets or reads it
    FieldCollection Fields = newFieldCollection();
};

using TableCollection = std::shared_ptr<QList<tableStructure>>;
