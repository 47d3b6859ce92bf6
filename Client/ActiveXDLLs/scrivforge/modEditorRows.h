#pragma once
// Rows of a bound query for the customizer's editors, by position: each
// editor's statements name their columns, so positions are as written.
#include <QList>
#include <QString>
#include <QVariant>

namespace platform::db {
class Connection;
}

using EditorRows = QList<QVariantList>;

// Runs the query; false (and the reason) when it could not run or its rows
// broke off before their end (no rows then: a read that failed is no answer).
// A lost connection or a busy server is said then, once for the user's
// action; any other failure is the caller's to say. A Null value reads as the
// empty text.
bool selectRows(platform::db::Connection* cn, const QString& sql, const QVariantList& params, EditorRows& rows,
                QString* error = nullptr);
// The customizer's connection, or null while it has none.
platform::db::Connection* editorConnection();

// A LIKE pattern that finds the text anywhere, "%" and "_" taken literally;
// the statement follows the LIKE parameter with kLikeEscape.
QString likeContains(const QString& text);
inline constexpr const char* kLikeEscape = " ESCAPE '!'";
