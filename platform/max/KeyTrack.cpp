#include "KeyTrack.h"

namespace host {
namespace {
// How many KeysAsGiven live on this thread.
thread_local int gKeysAsGiven = 0;
} // namespace

KeysAsGiven::KeysAsGiven() { ++gKeysAsGiven; }
KeysAsGiven::~KeysAsGiven() { --gKeysAsGiven; }
bool autoKeyAtZero() { return gKeysAsGiven == 0; }
} // namespace host
