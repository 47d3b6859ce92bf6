#pragma once
// Key/value settings of the database (ProgUtils, UserDB) and record numbers.
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace platform::db {
class Connection;
}

// On the main connection (appinfo::mainConnection()).
QString gGetValue(const QString& tableName, const QString& key, const QString& defaultValue);
bool gSetValue(const QString& tableName, const QString& key, const QString& value);
// On a given connection (other deliverables keep their own).
QString gGetValue(platform::db::Connection* cn, const QString& tableName, const QString& key,
                  const QString& defaultValue);
bool gSetValue(platform::db::Connection* cn, const QString& tableName, const QString& key,
               const QString& value);

QString gFixQuotes(const QString& text);
long lGetNextID(const QString& tableName, bool decrement);
long lGetNextID(platform::db::Connection* cn, const QString& tableName, bool decrement);
long gGetMaxID(platform::db::Connection* cn, const QString& tableName, const QString& columnName);
long gGetNextStandardDocID();
QVariant gArrayMax(const QVariantList& values);
QVariant gArrayMin(const QVariantList& values);
