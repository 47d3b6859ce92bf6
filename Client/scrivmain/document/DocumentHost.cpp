/*
 * Holds the registered host window and reads class keys out of a text's headings. The host is not
 * owned here, so it must be unregistered with a null pointer before it is destroyed.
 */
#include "document/DocumentHost.h"

#include <QPointer>
#include <QStringList>

#include "document/CLoadedDoc.h"

namespace {
DocumentHost* gHost = nullptr;
}

void setDocumentHost(DocumentHost* host) { gHost = host; }
DocumentHost* documentHost() { return gHost; }

QString DocumentHost::ParseClassListFromComposeWindow(const CLoadedDoc& doc) { return classKeysOfText(doc.DocText()); }

QString classKeysOfText(const QString& text)
{
    const QChar section(0x00A7), accent(0x00B4);
    QStringList keys;
    int p = text.indexOf(section);
    while (p >= 0) {
        const int a = text.indexOf(accent, p);
        const int next = text.indexOf(section, p + 1);
        // Both accents must lie before the next section sign, so a heading without a key cannot
        // take the following one's: "§ A § B ´b´" gives only "b".
        if (a >= 0 && (next < 0 || a < next)) {
            const int b = text.indexOf(accent, a + 1);
            if (b > a + 1 && (next < 0 || b < next)) {
                const QString key = text.mid(a + 1, b - a - 1).trimmed();
                if (!key.isEmpty() && key.compare("end", Qt::CaseInsensitive) != 0 && !keys.contains(key))
                    keys << key;
            }
        }
        p = next;
    }
    return keys.join(',');
}
