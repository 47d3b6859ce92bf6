/*
 * Translates between numeric paper codes, Qt page sizes and sizes in twips. One switch holds the
 * table, and both lookups by code go through it. The lookup by size walks a fixed list of codes
 * and takes the first whose size in twips is close enough, giving 0 when there is none.
 */
#include "PaperSizes.h"

#include <QList>
#include <QPair>
#include <cmath>

namespace preview {

namespace {
// Codes as stored configurations carry them, the first of each size being the
// one a size maps back to.
QPageSize sizeOf(int code)
{
    switch (code) {
    case 1: case 2: case 18: return QPageSize(QPageSize::Letter);
    case 3: case 17: return QPageSize(QPageSize::Tabloid);
    case 4: return QPageSize(QPageSize::Ledger);
    case 5: return QPageSize(QPageSize::Legal);
    case 6: return QPageSize(QSizeF(5.5, 8.5), QPageSize::Inch, "Statement");
    case 7: return QPageSize(QPageSize::Executive);
    case 8: return QPageSize(QPageSize::A3);
    case 9: case 10: return QPageSize(QPageSize::A4);
    case 11: return QPageSize(QPageSize::A5);
    case 12: return QPageSize(QPageSize::JisB4);
    case 13: return QPageSize(QPageSize::JisB5);
    case 14: return QPageSize(QSizeF(8.5, 13), QPageSize::Inch, "Folio");
    case 15: return QPageSize(QPageSize::Quarto);
    case 16: return QPageSize(QSizeF(10, 14), QPageSize::Inch, "10x14");
    case 19: return QPageSize(QPageSize::Envelope9);
    case 20: return QPageSize(QPageSize::Envelope10);
    case 21: return QPageSize(QPageSize::Envelope11);
    case 22: return QPageSize(QPageSize::Envelope12);
    case 23: return QPageSize(QPageSize::Envelope14);
    case 27: return QPageSize(QPageSize::EnvelopeDL);
    case 28: return QPageSize(QPageSize::EnvelopeC5);
    case 29: return QPageSize(QPageSize::EnvelopeC3);
    case 30: return QPageSize(QPageSize::EnvelopeC4);
    case 31: return QPageSize(QPageSize::EnvelopeC6);
    case 37: return QPageSize(QPageSize::EnvelopeMonarch);
    // An invalid size marks an unknown code, and the callers test for it.
    default: return QPageSize();
    }
}

const QList<int>& knownCodes()
{
    // The order decides which code a size gets: 2, 10, 17 and 18 repeat sizes of earlier codes and
    // stand last, so Letter gives 1 and A4 gives 9. A code added to the switch but not here would
    // not be found from its size.
    static const QList<int> codes = {1, 5, 9, 3, 4, 6, 7, 8, 11, 12, 13, 14, 15, 16, 19, 20, 21,
                                     22, 23, 27, 28, 29, 30, 31, 37, 2, 10, 17, 18};
    return codes;
}
}  // namespace

QPageSize pageSizeFromCode(int code, bool* ok)
{
    QPageSize size = sizeOf(code);
    if (ok)
        *ok = size.isValid();
    return size.isValid() ? size : QPageSize(QPageSize::Letter);
}

int codeFromPageSize(const QPageSize& size)
{
    if (!size.isValid())
        return 0;
    const QSizeF want = size.size(QPageSize::Millimeter) * (1440 / 25.4);
    for (int code : knownCodes()) {
        const QSizeF have = paperSizeTwips(code);
        // A tolerance of 15 twips, about 0.26 mm, absorbs rounding between units. Width is
        // compared with width, so a landscape size must be turned upright before the call.
        if (std::abs(have.width() - want.width()) < 15 && std::abs(have.height() - want.height()) < 15)
            return code;
    }
    return 0;
}

QSizeF paperSizeTwips(int code)
{
    const QPageSize size = sizeOf(code);
    if (!size.isValid())
        return QSizeF();
    // From the size's own units: the inch figures QPageSize gives are rounded.
    const QSizeF def = size.definitionSize();
    double perUnit = 1440;
    switch (size.definitionUnits()) {
    case QPageSize::Millimeter: perUnit = 1440 / 25.4; break;
    // A point is 20 twips, so 612 points give 12240.
    case QPageSize::Point: perUnit = 20; break;
    case QPageSize::Inch: perUnit = 1440; break;
    // Sizes defined in other units are converted by way of points.
    default: {
        const QSizeF pt = size.size(QPageSize::Point);
        return QSizeF(std::round(pt.width() * 20), std::round(pt.height() * 20));
    }
    }
    return QSizeF(std::round(def.width() * perUnit), std::round(def.height() * perUnit));
}

}  // namespace preview
