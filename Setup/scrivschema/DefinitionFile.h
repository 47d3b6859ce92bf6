#pragma once
// The database definition file: one section per table ("[Name]"), then one
// line per field "code,name,caption,maxLength,typeWord,indexed", sections
// separated by an empty line.
#include <QString>

#include "tableStructure.h"

// Reads a definition file. Returns no collection (null) when the file cannot be
// read or a line is malformed; nothing of the file is kept then.
TableCollection ReadDefinitionFile(const QString& path);

// The whole-number rule of the file's numeric items: blanks around it allowed,
// a fraction rounded half to even, 16-bit signed range. False when not a number.
bool parseDefinitionInteger(const QString& item, short& out);
