#pragma once
// Printing of an image file: the print dialog (pages 1 to the file's count),
// then the chosen range and copies on the printer, each page fitted to the
// printable area and never enlarged.
#include <QString>

class QPrinter;
class QWidget;

namespace imaging {

enum class PrintOutcome { Printed, Cancelled, Failed };

// With target given (a PDF printer in tests), pages go there with the chosen
// range and copies instead of the chosen printer.
PrintOutcome printImageFile(const QString& path, QWidget* parent, QString* error = nullptr,
                            QPrinter* target = nullptr);
// Pages from..to (counted from 1), copies times.
bool printPages(const QString& path, QPrinter& printer, int from, int to, int copies, QString* error = nullptr);

}  // namespace imaging
