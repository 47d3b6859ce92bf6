#pragma once
// The print dialog of the main program and the process's printer: the printer
// that printing uses, with the copies, duplex, orientation, paper size and
// quality that the dialog last set.
#include <QPageSize>
#include <QString>

class QPrinter;
class QWidget;

// Flags of the print dialog the callers pass.
enum PrintDialogFlags : long {
    PD_SELECTION = 0x1,
    PD_PAGENUMS = 0x2,
    PD_NOSELECTION = 0x4,
    PD_NOPAGENUMS = 0x8,
    PD_COLLATE = 0x10,
    PD_DISABLEPRINTTOFILE = 0x80000,
    PD_HIDEPRINTTOFILE = 0x100000,
};

struct ProcessPrinter {
    QString DeviceName;   // empty when the machine has no printer
    int Copies = 1;
    int Duplex = 0;       // 1 one-sided, 2 long edge, 3 short edge; 0 the printer has none
    int Orientation = 1;  // 1 portrait, 2 landscape
    QPageSize::PageSizeId PaperSize = QPageSize::Letter;
    int PrintQuality = 0; // dots per inch; 0 the printer's own
};

// The process's printer; at first the system's default printer.
ProcessPrinter& gPrinter();
// Back to the system's default printer (tests, and after the printers changed).
void resetProcessPrinter();
// Sets a printer up as the process's printer says (its name only when the
// system knows that printer).
void applyProcessPrinter(QPrinter& printer);

// Shows the print dialog with the process's printer, the page range first to
// last and the copies. True when the user confirmed: the chosen printer
// becomes the process's printer (when it is one of the system's printers), its
// settings are taken over, and the chosen first and last page and copies are
// written back. False when cancelled, the arguments then unchanged.
bool bShowPrintDialog(QWidget* owner, int& firstPage, int& lastPage, int& copies, long flags);
