#pragma once
// Our own preview document file (".kzv"): a magic text, the format number,
// then the document name, the page size and every page's display list with
// pictures as PNG, closed by a checksum of all that, so a damaged file is
// recognised before anything of it is shown.
#include "DisplayList.h"

#include <QList>
#include <QString>

namespace preview {

struct KzvDocument {
    QString name;
    QSizeF pageSize;  // twips
    QList<Page> pages;
};

class KzvFile {
public:
    static constexpr quint32 FormatVersion = 1;
    static const char* magic();

    static bool save(const QString& path, const KzvDocument& doc, QString* error);
    // A file that is not ours, damaged or written by a newer version is refused
    // with a message; doc is then unchanged.
    static bool load(const QString& path, KzvDocument& doc, QString* error);
};

}  // namespace preview
