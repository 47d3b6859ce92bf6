#pragma once
// The rows of the patient table as one block of bytes, so that ten thousand
// patients travel as one value instead of a list of lists of variants.
// Each cell is a tag byte: 0 Null, then its type (4 bytes, big-endian); 1 text, then its UTF-8 length (4 bytes,
// big-endian) and bytes; 2 any other value, then its length and the value
// as QDataStream writes a QVariant.
#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QVariant>
#include <QtEndian>

namespace patienttable {

class Writer {
public:
    void add(const QVariant& v)
    {
        if (v.isNull()) {
            mData.append('\0');
            appendNumber(static_cast<quint32>(v.typeId()));
        } else if (v.typeId() == QMetaType::QString) {
            mData.append('\1');
            appendBlock(v.toString().toUtf8());
        } else {
            QByteArray other;
            {
                QDataStream ds(&other, QIODevice::WriteOnly);
                ds.setVersion(QDataStream::Qt_6_4);
                ds << v;
            }
            mData.append('\2');
            appendBlock(other);
        }
    }
    QByteArray take() { return std::move(mData); }

private:
    void appendNumber(quint32 n)
    {
        char bytes[4];
        qToBigEndian<quint32>(n, bytes);
        mData.append(bytes, 4);
    }
    void appendBlock(const QByteArray& b)
    {
        appendNumber(static_cast<quint32>(b.size()));
        mData.append(b);
    }
    QByteArray mData;
};

// The rows, columnCount values each; an empty list when the bytes are damaged.
inline QList<QVariantList> decode(const QByteArray& data, int columnCount)
{
    QList<QVariantList> rows;
    if (columnCount <= 0)
        return rows;
    const char* p = data.constData();
    const char* end = p + data.size();
    QVariantList row;
    row.reserve(columnCount);
    while (p < end) {
        const char tag = *p++;
        QVariant v;
        if (end - p < 4)
            return {};
        if (tag == '\0') {
            const int type = static_cast<int>(qFromBigEndian<quint32>(p));
            p += 4;
            // A Null keeps its column's type, as the database layer gives it.
            v = QVariant(QMetaType(type));
        } else {
            const quint32 len = qFromBigEndian<quint32>(p);
            p += 4;
            if (static_cast<quint32>(end - p) < len)
                return {};
            if (tag == '\1') {
                v = QString::fromUtf8(p, static_cast<qsizetype>(len));
            } else if (tag == '\2') {
                QDataStream ds(QByteArray::fromRawData(p, static_cast<qsizetype>(len)));
                ds.setVersion(QDataStream::Qt_6_4);
                ds >> v;
            } else {
                return {};
            }
            p += len;
        }
        row << v;
        if (row.size() == columnCount) {
            rows << row;
            row.clear();
            row.reserve(columnCount);
        }
    }
    return row.isEmpty() ? rows : QList<QVariantList>();
}

}  // namespace patienttable
