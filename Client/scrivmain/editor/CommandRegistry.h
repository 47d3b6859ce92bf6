#pragma once
// The main window's command procedures by name: what a voice command, a
// Commands-menu pick or a macro step names in `procName` is called through
// here, never by any other lookup. The main window registers its public
// procedures that take no argument; a name not registered is unknown.
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

class CommandRegistry {
public:
    static CommandRegistry& instance();

    void add(const QString& name, std::function<void()> procedure);
    void remove(const QString& name);
    bool contains(const QString& name) const;
    // Calls the procedure; false when the name is unknown.
    bool run(const QString& name) const;
    QStringList names() const;
    void clear();

private:
    QHash<QString, std::function<void()>> mProcedures;
};
