#pragma once
// A voice menu: the phrases one window listens for.
//
// A menu is heard only while it is active and its window is the active window
// (popups of that window do not change that). Phrases may name lists in angle
// brackets ("Choose <UFChooseList>"); a list is replaced whole by setList() and
// the new entries are heard from the next utterance. commandRecognized gives
// the item's phrase with the list reference replaced by the entry's original
// text ("Choose 2"), and the item's identifier.
//
// When one spoken phrase belongs to several items, the item whose specialty
// is the preferred one wins, then an item with no specialty, then the lowest
// identifier.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <optional>

#include "speech.h"

class QWidget;

namespace speech {

class VoiceMenu : public QObject {
    Q_OBJECT
public:
    struct Item {
        long id = 0;
        QString phrase;
        QString category;
        QString description;
        std::optional<QString> specialty;  // none: the item belongs to every library
    };

    // Creates a menu; null and *status ErrMenuNameInUse while a menu of that
    // name exists in this process. Language, dialect and flags are kept only.
    static std::unique_ptr<VoiceMenu> create(const QString& application, const QString& name, int language,
                                             const QString& dialect, int flags, Status* status = nullptr);
    ~VoiceMenu() override;

    QString application() const;
    QString name() const;

    Status addItem(long id, const QString& phrase, const QString& category = QString(),
                   const QString& description = QString(),
                   const std::optional<QString>& specialty = std::nullopt);
    Status removeItem(long id);
    void clearItems();
    QList<Item> items() const;

    // The specialty that wins when a phrase belongs to several items.
    void setPreferredSpecialty(const QString& specialty);

    void setWindow(QWidget* window);
    QWidget* window() const;
    void setActive(bool active);
    bool isActive() const;
    // Active, registered engine and its window is the active window.
    bool isHeard() const;

    // Replaces the entries of a named list whole.
    void setList(const QString& listName, const QStringList& entries);
    QStringList list(const QString& listName) const;

    // The item that a hypothesis (lower-case words) matches; the phrase comes
    // back with list entries in their original text. False when none.
    bool match(const QString& words, long* id, QString* phrase) const;

    // Every phrase the menu holds with its lists filled in: the spoken words,
    // the text handed back and the item it belongs to.
    struct Expansion {
        QStringList words;
        QString phrase;
        int itemIndex = 0;
    };
    QList<Expansion> expansions() const;

    // Every spoken words text the menu holds, with the item it goes to.
    struct Heard {
        long id = 0;
        QString phrase;
    };
    QHash<QString, Heard> resolutions() const;

signals:
    void commandRecognized(const QString& phrase, long id);

private:
    VoiceMenu();
    friend class Engine;
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace speech
