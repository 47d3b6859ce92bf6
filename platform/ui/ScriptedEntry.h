#pragma once
// Forms that a scripted run of a whole program (SCRIVANA_UI_ANSWERS) fills by
// itself: once shown, the form's entry runs after the events already queued,
// once however often it is asked for meanwhile. Tests in-process drive the
// controls themselves, so without the answers file nothing is scheduled.
#include <QObject>
#include <QTimer>
#include <utility>

namespace ui {

template <class Entry>
void scheduleScriptedEntry(QObject* form, bool& scheduled, Entry entry)
{
    if (qEnvironmentVariable("SCRIVANA_UI_ANSWERS").isEmpty() || scheduled)
        return;
    scheduled = true;
    QTimer::singleShot(0, form, [&scheduled, entry = std::move(entry)] {
        scheduled = false;
        entry();
    });
}

}  // namespace ui
