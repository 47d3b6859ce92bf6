#pragma once
// The catch-all of a procedure that traps its own failures: whatever escapes
// the body goes to the procedure's handler as a number and a description, the
// way the procedure writes its error-log line, and the procedure then ends
// with its neutral result.
#include <QString>
#include <exception>
#include <new>

template <typename Body, typename Handler>
bool trapFailure(Body&& body, Handler&& onFailure)
{
    try {
        body();
        return true;
    } catch (const std::bad_alloc&) {
        onFailure(7, QStringLiteral("Out of memory"));
    } catch (const std::exception& e) {
        onFailure(440, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        onFailure(440, QStringLiteral("Automation error"));
    }
    return false;
}

// "number:description on line n" of the catch-all lines; the failing line is
// not known to C++ code, so it is written as 0.
inline QString failureLineText(int number, const QString& description)
{
    return QString::number(number) + ":" + description + " on line 0";
}
