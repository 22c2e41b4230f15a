/*
 * An outermost edit on a thread raises a shared count, calls the listeners, then takes the one
 * recursive mutex that reads take too. The destructor releases the mutex first and drops the count
 * last.
 */
#include "SceneLock.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace host {
namespace {

std::recursive_mutex& sceneMutex() {
    static std::recursive_mutex m;
    return m;
}

struct Listeners {
    std::shared_mutex lock; // shared while listeners are called, exclusive to change the list
    std::vector<std::pair<SceneEditListener, void*>> entries;
};

Listeners& listeners() {
    // Built on first use, so a static initializer elsewhere can already register a listener.
    static Listeners l;
    return l;
}

std::atomic<int> gPendingEdits {0};
// Nesting is counted per thread; the shared count rises by one per editing thread, so with two
// threads editing it stays non-zero until both end.
thread_local int tEditDepth = 0;

} // namespace

SceneEdit::SceneEdit() {
    if (tEditDepth++ == 0) {
        gPendingEdits.fetch_add(1);
        Listeners& l = listeners();
        // Held shared across the calls, so a listener must not add or remove listeners: the
        // exclusive lock would wait for this one.
        std::shared_lock<std::shared_mutex> guard(l.lock);
        for (const auto& [listener, data] : l.entries) listener(data);
    }
    sceneMutex().lock();
}

SceneEdit::~SceneEdit() {
    sceneMutex().unlock();
    if (--tEditDepth == 0) gPendingEdits.fetch_sub(1);
}

SceneRead::SceneRead() { sceneMutex().lock(); }

SceneRead::~SceneRead() { sceneMutex().unlock(); }

void addSceneEditListener(SceneEditListener listener, void* data) {
    Listeners& l = listeners();
    std::unique_lock<std::shared_mutex> guard(l.lock);
    const auto entry = std::make_pair(listener, data);
    if (std::find(l.entries.begin(), l.entries.end(), entry) == l.entries.end()) l.entries.push_back(entry);
}

void removeSceneEditListener(SceneEditListener listener, void* data) {
    Listeners& l = listeners();
    std::unique_lock<std::shared_mutex> guard(l.lock);
    l.entries.erase(std::remove(l.entries.begin(), l.entries.end(), std::make_pair(listener, data)), l.entries.end());
}

bool sceneEditPending() { return gPendingEdits.load() != 0; }

} // namespace host
