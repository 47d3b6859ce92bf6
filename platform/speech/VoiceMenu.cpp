/*
 * Keeps the phrases of one voice menu and works out which item a spoken text belongs to. Changes
 * to items, lists, window or the active flag are reported to EngineState through menusChanged().
 * Matching is a chain: expansions() fills list references with their entries, resolutions()
 * settles phrases shared by several items, and match() looks the heard words up in the result.
 * Nothing in that chain is cached, so each call sees the current items and lists.
 */
#include "VoiceMenu.h"

#include <QRegularExpression>
#include <QWidget>

#include "Engine.h"
#include "EngineState.h"
#include "Grammar.h"

namespace speech {

struct VoiceMenu::Private {
    QString application;
    QString name;
    // Kept in the order added. Expansion::itemIndex is a position in this list, so it holds only
    // until the items change.
    QList<Item> items;
    QMap<QString, QStringList> lists;
    // Turns null by itself when the widget is destroyed; isHeard() is then false.
    QPointer<QWidget> window;
    bool active = false;
    QString preferred;
};

VoiceMenu::VoiceMenu() : d(std::make_unique<Private>()) {}

// Blank names and names already in use are refused with a null result. The caller owns the menu.
std::unique_ptr<VoiceMenu> VoiceMenu::create(const QString& application, const QString& name, int language,
                                             const QString& dialect, int flags, Status* status)
{
    Q_UNUSED(language);
    Q_UNUSED(dialect);
    Q_UNUSED(flags);
    Engine& e = Engine::instance();
    if (name.trimmed().isEmpty()) {
        if (status)
            *status = Status::failure(ErrBadArgument, "A voice menu needs a name.");
        return nullptr;
    }
    if (e.menuNamed(name)) {
        if (status)
            *status = Status::failure(ErrMenuNameInUse, "The voice menu name \"" + name + "\" is in use.");
        return nullptr;
    }
    // Plain new, because the constructor is private and std::make_unique cannot reach it.
    std::unique_ptr<VoiceMenu> m(new VoiceMenu());
    m->d->application = application;
    m->d->name = name;
    // Registered only after its names are set. EngineState gets a bare pointer, which the
    // destructor takes out again.
    EngineState::get().addMenu(m.get());
    if (status)
        *status = Status::success();
    return m;
}

VoiceMenu::~VoiceMenu() { EngineState::get().removeMenu(this); }

QString VoiceMenu::application() const { return d->application; }
QString VoiceMenu::name() const { return d->name; }

Status VoiceMenu::addItem(long id, const QString& phrase, const QString& category, const QString& description,
                          const std::optional<QString>& specialty)
{
    // List references are cut out before looking for words. "<UFChooseList>" alone leaves none but
    // is accepted, because the list supplies the words and may be filled later.
    if (grammar::words(QString(phrase).remove(QRegularExpression("<[^>]*>"))).isEmpty() &&
        !phrase.contains('<'))
        return Status::failure(ErrBadArgument, "The voice command \"" + phrase + "\" has no words to say.");
    d->items.append(Item{id, phrase, category, description, specialty});
    EngineState::get().menusChanged();
    return Status::success();
}

// Identifiers are not checked for duplicates when added, so every item with this one goes. An
// unchanged size means there was none, which is an error and reports no change.
Status VoiceMenu::removeItem(long id)
{
    const qsizetype before = d->items.size();
    d->items.removeIf([id](const Item& i) { return i.id == id; });
    if (d->items.size() == before)
        return Status::failure(ErrBadArgument, QString("The voice menu has no item %1.").arg(id));
    EngineState::get().menusChanged();
    return Status::success();
}

void VoiceMenu::clearItems()
{
    d->items.clear();
    EngineState::get().menusChanged();
}

QList<VoiceMenu::Item> VoiceMenu::items() const { return d->items; }

void VoiceMenu::setPreferredSpecialty(const QString& specialty) { d->preferred = specialty; }

void VoiceMenu::setWindow(QWidget* window)
{
    d->window = window;
    EngineState::get().menusChanged();
}

QWidget* VoiceMenu::window() const { return d->window; }

void VoiceMenu::setActive(bool active)
{
    // Setting the same state again must not report a change.
    if (d->active == active)
        return;
    d->active = active;
    EngineState::get().menusChanged();
}

bool VoiceMenu::isActive() const { return d->active; }

bool VoiceMenu::isHeard() const
{
    // A popup of the window (a menu, a completer) leaves the window active.
    return d->active && d->window && d->window->isActiveWindow() && Engine::instance().isRegistered();
}

void VoiceMenu::setList(const QString& listName, const QStringList& entries)
{
    d->lists.insert(listName, entries);
    EngineState::get().menusChanged();
}

QStringList VoiceMenu::list(const QString& listName) const { return d->lists.value(listName); }

// With the entries "1" and "2", "Choose <UFChooseList>" gives the texts "Choose 1" and "Choose 2".
// Several references multiply: lists of 2 and 3 entries give 6 expansions.
QList<VoiceMenu::Expansion> VoiceMenu::expansions() const
{
    static const QRegularExpression ref("<([^>]*)>");
    QList<Expansion> out;
    for (int idx = 0; idx < d->items.size(); ++idx) {
        const Item& it = d->items.at(idx);
        // Every way of filling the item's list references, as spoken words and
        // as the text handed back.
        QList<QPair<QStringList, QString>> partial{{QStringList(), QString()}};
        int pos = 0;
        auto m = ref.globalMatch(it.phrase);
        // Appends a literal piece to every variant built so far, as words for matching and
        // unchanged as text to hand back.
        auto addText = [&](const QString& text) {
            const QStringList w = grammar::words(text);
            for (auto& p : partial) {
                p.first << w;
                p.second += text;
            }
        };
        while (m.hasNext()) {
            const auto r = m.next();
            addText(it.phrase.mid(pos, r.capturedStart() - pos));
            pos = r.capturedEnd();
            QList<QPair<QStringList, QString>> next;
            // Pairs each entry with each variant so far. An unknown or empty list leaves no
            // variants, so the item yields nothing until setList() fills it.
            for (const QString& entry : d->lists.value(r.captured(1))) {
                const QStringList w = grammar::words(entry);
                // An entry without words cannot be told apart by ear, so it makes no variant.
                if (w.isEmpty())
                    continue;
                for (const auto& p : partial)
                    next.append({p.first + w, p.second + entry});
            }
            partial = next;
        }
        addText(it.phrase.mid(pos));
        for (const auto& p : partial) {
            if (!p.first.isEmpty())
                out.append(Expansion{p.first, p.second.trimmed(), idx});
        }
    }
    return out;
}

// Keeps one winner for each spoken text by comparing every new candidate with the best so far.
QHash<QString, VoiceMenu::Heard> VoiceMenu::resolutions() const
{
    // The lower rank wins: 0 for the preferred specialty in any letter case, 1 for no specialty, 2
    // for another one. Without a preferred specialty no item reaches 0.
    auto rank = [this](const Item& i) {
        if (i.specialty && !d->preferred.isEmpty() && i.specialty->compare(d->preferred, Qt::CaseInsensitive) == 0)
            return 0;
        return i.specialty ? 2 : 1;
    };
    QHash<QString, Heard> out;
    QHash<QString, int> bestIndex;
    for (const Expansion& e : expansions()) {
        const QString key = e.words.join(' ');
        const Item& cand = d->items.at(e.itemIndex);
        auto b = bestIndex.find(key);
        if (b != bestIndex.end()) {
            const Item& best = d->items.at(*b);
            // Item 7 without a specialty beats item 3 of a specialty that is not preferred, as 1
            // is less than 2. If both have none, 3 wins by its identifier. On a full tie the
            // earlier one stays.
            if (!(rank(cand) < rank(best) || (rank(cand) == rank(best) && cand.id < best.id)))
                continue;
        }
        bestIndex[key] = e.itemIndex;
        out[key] = Heard{cand.id, e.phrase};
    }
    return out;
}

// Blanks are evened out to fit the keys, which are joined with single blanks, but letter case is
// not changed here. Without a match the outputs stay untouched.
bool VoiceMenu::match(const QString& words, long* id, QString* phrase) const
{
    const QHash<QString, Heard> all = resolutions();
    const auto it = all.find(words.simplified());
    if (it == all.end())
        return false;
    if (id)
        *id = it->id;
    if (phrase)
        *phrase = it->phrase;
    return true;
}

}  // namespace speech
