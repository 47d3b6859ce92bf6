/*
 * Looks up actions by tool ID without owning them; each state setter and getter goes through
 * tool(), so even a query can make a tool on demand.
 */
#include "editor/ToolRegistry.h"

#include <QAction>

void ToolRegistry::add(const QString& id, QAction* tool)
{
    mTools.insert(id, tool);
}

void ToolRegistry::remove(const QString& id)
{
    mTools.remove(id);
}

QAction* ToolRegistry::tool(const QString& id) const
{
    // An action deleted elsewhere reads as null here, so its ID goes to the maker just like an
    // unknown one. The maker's result is not stored by this call.
    if (QAction* a = mTools.value(id).data())
        return a;
    return mOnDemand ? mOnDemand(id) : nullptr;
}

QStringList ToolRegistry::ids() const
{
    QStringList out;
    // Lists live registered actions without asking the maker; sorted afterwards because the hash
    // has no fixed order.
    for (auto it = mTools.cbegin(); it != mTools.cend(); ++it)
        if (it.value())
            out << it.key();
    out.sort();
    return out;
}

void ToolRegistry::setEnabled(const QString& id, bool on)
{
    if (QAction* a = tool(id))
        a->setEnabled(on);
}

void ToolRegistry::setVisible(const QString& id, bool on)
{
    if (QAction* a = tool(id))
        a->setVisible(on);
}

void ToolRegistry::setCaption(const QString& id, const QString& caption)
{
    if (QAction* a = tool(id))
        a->setText(caption);
}

bool ToolRegistry::isEnabled(const QString& id) const
{
    QAction* a = tool(id);
    return a && a->isEnabled();
}

bool ToolRegistry::isVisible(const QString& id) const
{
    QAction* a = tool(id);
    return a && a->isVisible();
}

QString ToolRegistry::caption(const QString& id) const
{
    QAction* a = tool(id);
    return a ? a->text() : QString();
}
