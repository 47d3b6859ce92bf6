#pragma once
// The design settings a host form keeps for one of its controls: one text per
// key. Reading a key that is absent gives the caller's default; writing a
// value equal to the default stores nothing, so the default applies again
// when the settings are read back.
#include <QMap>
#include <QString>
#include <QStringList>

class PropertyBag {
public:
    PropertyBag() = default;
    PropertyBag(std::initializer_list<std::pair<const QString, QString>> values) : mValues(values) {}

    QString ReadProperty(const QString& name, const QString& defaultValue = QString()) const
    {
        auto it = mValues.constFind(name);
        return it == mValues.constEnd() ? defaultValue : it.value();
    }
    void WriteProperty(const QString& name, const QString& value, const QString& defaultValue = QString())
    {
        if (value == defaultValue)
            mValues.remove(name);
        else
            mValues.insert(name, value);
    }

    bool contains(const QString& name) const { return mValues.contains(name); }
    QStringList keys() const { return mValues.keys(); }
    void clear() { mValues.clear(); }

private:
    QMap<QString, QString> mValues;
};
