#pragma once
// Small helpers the print-configuration and style editors share: the main
// connection, the event time stamp, twips geometry and the reading of numbers
// out of box texts the way the forms show them.
#include <QString>

class QWidget;
namespace platform::db {
class Connection;
}

namespace printcfg {

// The process-wide main connection, or nothing before the log-on.
platform::db::Connection* mainCn();
// The current date and time as the events pass it.
QString nowText();
// Places a control by its designed position and size in twips.
void place(QWidget* w, double left, double top, double width, double height);
// The leading number of a text ("2.5\"" gives 2.5, "12pt" 12, "abc" 0), in C form.
double leadingNumber(const QString& text);
// A length in inches with one decimal and the inch mark ("2.5\"").
QString inchText(double inches);
// A value with at most one decimal in C form ("2.5", "3").
QString oneDecimal(double value);

}  // namespace printcfg
