/*
 * Holds one printer record for the whole process and carries its settings between the print dialog
 * and QPrinter objects. The record is made from the system default when first asked for. The
 * dialog works on a separate copy, so cancelling changes nothing; confirming writes the copy back,
 * and applyProcessPrinter later puts the record onto a given printer.
 */
#include "modPrinter.h"

#include <QPrinter>
#include <QPrinterInfo>
#include <QStringList>
#include <optional>

#include "ui.h"

namespace {
std::optional<ProcessPrinter>& printerSlot()
{
    // Empty means not looked up yet: gPrinter fills it, and a reset empties it so that the next
    // call asks the system again.
    static std::optional<ProcessPrinter> p;
    return p;
}

int duplexOf(const QPrinterInfo& info)
{
    if (info.isNull())
        return 0;
    switch (info.defaultDuplexMode()) {
    case QPrinter::DuplexLongSide: return 2;
    case QPrinter::DuplexShortSide: return 3;
    default: return 1;
    }
}

ProcessPrinter defaultPrinter()
{
    ProcessPrinter p;
    p.DeviceName = ui::defaultPrinterName();
    const QPrinterInfo info = QPrinterInfo::printerInfo(p.DeviceName);
    p.Duplex = duplexOf(info);
    if (!info.isNull() && info.defaultPageSize().isValid())
        p.PaperSize = info.defaultPageSize().id();
    return p;
}
}  // namespace

ProcessPrinter& gPrinter()
{
    auto& slot = printerSlot();
    if (!slot)
        slot = defaultPrinter();
    return *slot;
}

// Destroys the record itself, so a reference taken from gPrinter earlier must not be used
// afterwards.
void resetProcessPrinter() { printerSlot().reset(); }

void applyProcessPrinter(QPrinter& printer)
{
    const ProcessPrinter& p = gPrinter();
    if (!p.DeviceName.isEmpty() && QPrinterInfo::availablePrinterNames().contains(p.DeviceName))
        printer.setPrinterName(p.DeviceName);
    printer.setCopyCount(std::max(1, p.Copies));
    // Duplex 0 matches no branch and leaves the printer's own mode as it is.
    if (p.Duplex == 2)
        printer.setDuplex(QPrinter::DuplexLongSide);
    else if (p.Duplex == 3)
        printer.setDuplex(QPrinter::DuplexShortSide);
    else if (p.Duplex == 1)
        printer.setDuplex(QPrinter::DuplexNone);
    printer.setPageOrientation(p.Orientation == 2 ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setPageSize(QPageSize(p.PaperSize));
    if (p.PrintQuality > 0)
        printer.setResolution(p.PrintQuality);
}

bool bShowPrintDialog(QWidget* owner, int& firstPage, int& lastPage, int& copies, long flags)
{
    ProcessPrinter& current = gPrinter();
    ui::PrintSettings s;
    s.printerName = current.DeviceName;
    // The caller's range is both the preselected one and the limit: 1 to 5 offers pages 1 to 5.
    s.fromPage = firstPage;
    s.toPage = lastPage;
    s.minPage = firstPage;
    s.maxPage = lastPage;
    s.copies = std::max(1, copies);
    s.duplex = current.Duplex;
    s.orientation = current.Orientation;
    s.paperSize = current.PaperSize;
    s.resolution = current.PrintQuality;
    s.allowPageRange = !(flags & PD_NOPAGENUMS);
    s.allowSelection = !(flags & PD_NOSELECTION);
    s.allowPrintToFile = !(flags & (PD_DISABLEPRINTTOFILE | PD_HIDEPRINTTOFILE));
    if (!ui::PrintDialog(s, QString(), owner))
        return false;

    // Another printer chosen: it becomes the process's printer when the system
    // has a printer of that name.
    if (s.printerName.compare(current.DeviceName, Qt::CaseInsensitive) != 0) {
        // Takes the system's spelling of the name; without a match the former device name stays.
        for (const QString& name : ui::printerNames()) {
            if (name.compare(s.printerName, Qt::CaseInsensitive) == 0) {
                current.DeviceName = name;
                break;
            }
        }
    }
    current.Copies = s.copies;
    current.Duplex = s.duplex;
    current.Orientation = s.orientation;
    current.PaperSize = s.paperSize;
    // A resolution of 0 keeps the former quality.
    if (s.resolution > 0)
        current.PrintQuality = s.resolution;

    firstPage = s.fromPage;
    lastPage = s.toPage;
    copies = s.copies;
    return true;
}
