#pragma once
// The scene lock. The host's setters edit the scene (node transforms and hierarchy, parameter
// blocks, references, environment, time, scene globals) under SceneEdit; a thread other than
// the main thread that reads the scene while the main thread may edit it (ActiveShade's run
// thread) reads under SceneRead. Both guard one recursive mutex, so edits nest in edits and
// reads of the same thread.
//
// Work that reads the scene without the lock (a render that evaluates maps per sample) stops
// first: the outermost edit of a thread calls the edit listeners before it takes the mutex,
// and sceneEditPending() holds from then until that edit ends, so that no such work starts
// meanwhile. A listener runs on the editing thread and must not wait for a thread that may be
// waiting for the scene lock.
namespace host {

class SceneEdit {
public:
    SceneEdit();
    ~SceneEdit();
    SceneEdit(const SceneEdit&) = delete;
    SceneEdit& operator=(const SceneEdit&) = delete;
};

class SceneRead {
public:
    SceneRead();
    ~SceneRead();
    SceneRead(const SceneRead&) = delete;
    SceneRead& operator=(const SceneRead&) = delete;
};

using SceneEditListener = void (*)(void* data);
// A listener is called once per outermost edit; a second identical registration is ignored.
// Removal waits until no call of that listener runs.
void addSceneEditListener(SceneEditListener listener, void* data);
void removeSceneEditListener(SceneEditListener listener, void* data);
// True from the listeners' call of an edit until that edit ends (on any thread).
bool sceneEditPending();

} // namespace host
