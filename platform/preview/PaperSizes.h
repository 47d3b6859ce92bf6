#pragma once
// Paper sizes by the numeric codes stored print configurations carry
// (1 Letter, 5 Legal, 9 A4, ...).
#include <QPageSize>
#include <QSizeF>

namespace preview {

// The page size of a code; false in *ok (and Letter) for a code we do not know.
QPageSize pageSizeFromCode(int code, bool* ok = nullptr);
// The code of a page size; 0 when it has none.
int codeFromPageSize(const QPageSize& size);
// Portrait size in twips; an empty size for an unknown code.
QSizeF paperSizeTwips(int code);

}  // namespace preview
