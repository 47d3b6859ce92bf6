#pragma once
// The main window's tools by identifier ("ID_Save", "ID_Undo", ...): every
// menu entry and strip button is a QAction registered here under its tool ID,
// so the code that sets a tool's state never needs to know where it stands.
#include <QHash>
#include <QPointer>
#include <functional>
#include <QString>
#include <QStringList>

class QAction;

class ToolRegistry {
public:
    void add(const QString& id, QAction* tool);
    // Forgets the tool (the action itself stays with its owner).
    void remove(const QString& id);
    // Null when no tool has that ID. An ID the registry does not hold yet is
    // offered to the on-demand maker, which may make its tool now.
    QAction* tool(const QString& id) const;
    bool contains(const QString& id) const { return tool(id) != nullptr; }
    QStringList ids() const;
    // Makes the tool of an ID not registered yet, or returns null: the items of
    // a long run-time menu get their QAction only when one is first needed.
    void setOnDemand(std::function<QAction*(const QString& id)> make) { mOnDemand = std::move(make); }

    // State setters; an unknown ID is ignored (a tool the user removed from
    // the layout has nothing to set).
    void setEnabled(const QString& id, bool on);
    void setVisible(const QString& id, bool on);
    void setCaption(const QString& id, const QString& caption);
    bool isEnabled(const QString& id) const;
    bool isVisible(const QString& id) const;
    QString caption(const QString& id) const;

private:
    QHash<QString, QPointer<QAction>> mTools;
    std::function<QAction*(const QString& id)> mOnDemand;
};
