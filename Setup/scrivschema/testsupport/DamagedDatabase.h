#pragma once
// A practice database file damaged as a disk or a careless copy damages one.
#include <QFile>
#include <QString>

namespace testinst {

enum class Damage {
    Emptied,    // nothing left of it (a copy that failed at its start)
    Truncated,  // its first half only
    Malformed,  // its last page overwritten: only a check of every page finds it
};

inline const char* damageName(Damage d)
{
    return d == Damage::Emptied ? "emptied" : d == Damage::Truncated ? "truncated" : "malformed";
}

inline bool damageDatabase(const QString& path, Damage d)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    const qint64 size = f.size();
    switch (d) {
    case Damage::Emptied:
        return f.resize(0);
    case Damage::Truncated:
        return f.resize(size / 2);
    case Damage::Malformed: {
        const qint64 page = 4096;
        return size > 2 * page && f.seek(size - page) && f.write(QByteArray(page, '\xff')) == page;
    }
    }
    return false;
}

}  // namespace testinst
