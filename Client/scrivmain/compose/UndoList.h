#pragma once
// The compose window's own undo list: whole-text snapshots with the caret and
// selection recorded before the change that produced each text. Indexes 0 to
// 30 are used (the baseline and 30 changes); the oldest change goes first.
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>

// The undo list (entries "offset¥©¥©length¥©¥©text").
extern std::array<QString, 32> gUndoList;

class UndoList {
public:
    static const QString kSeparator;  // "¥©¥©"
    static QString entry(qint32 selStart, qint32 selLength, const QString& text);

    struct Restore {
        QString text;
        qint32 selStart = 0;
        qint32 selLength = 0;
    };

    // vPushUndo: a new list with this text as its baseline.
    void push(const QString& text, qint32 selStart, qint32 selLength);
    // vUndoSnapshotOnChange; nothing for an empty text.
    void snapshot(const QString& text, qint32 selStart, qint32 selLength);
    // UndoLastAction; nothing when nothing is left (and ready is cleared).
    std::optional<Restore> undo();
    // redoLastAction; nothing at the end of the list.
    std::optional<Restore> redo();
    void reset() { level = 0; }

    void setPending(qint32 selStart, qint32 selLength)
    {
        pendingSelStart = selStart;
        pendingSelLength = selLength;
    }

    qint16 level = 0;  // mCurrent_Undo_Level
    qint16 total = 0;  // mTotal_Num_Levels_Current_Undo
    bool ready = false;  // mUndoReady
    qint32 pendingSelStart = 0;
    qint32 pendingSelLength = 0;
};
