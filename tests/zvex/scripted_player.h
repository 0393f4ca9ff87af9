#pragma once
// Control side of the scripted player library used by the engine tests. The
// library exports the four player entry points plus these functions; a test
// reaches them with dlsym on the handle the engine loaded (dlopen returns the
// same library, so both sides share its state).

#include <cstdint>

#include "player/orvaplayer.h"

extern "C" {
// Clears recorded lines and arguments; a new Tarnel starts from this state.
typedef void (*ScriptedResetFn)();
// Number of lines received through cmd_direct, and a copy of line i; "taken"
// counts only those that reached a player inside the library (the others are
// dropped, as the real library drops them).
typedef int (*ScriptedLineCountFn)();
typedef int (*ScriptedLineFn)(int index, char* out, int capacity);
typedef int (*ScriptedTakenCountFn)();
typedef int (*ScriptedTakenFn)(int index, char* out, int capacity);
// The argument vector of the last Tarnel call: count and a copy of entry i.
typedef int (*ScriptedArgcFn)();
typedef int (*ScriptedArgFn)(int index, char* out, int capacity);
// Runs one report on the player thread and waits until the engine returned.
// Returns 0, or -1 when no player runs. For queries, *answer gets the int.
typedef int (*ScriptedPostFn)(int code, int* answer);
typedef int (*ScriptedPostRectsFn)(int code, OrvaRect* out);  // OrvaRect[2]
typedef int (*ScriptedPostEventFn)(int code);
typedef int (*ScriptedPostStreamFn)(uint32_t frameCount);
typedef int (*ScriptedPostLengthFn)(float seconds);
typedef int (*ScriptedPostFrameFn)(uint32_t frameIndex, float seconds, uint32_t width,
                                   uint32_t height);
// The next Tarnel waits at its entry, before it takes its arguments and quit
// state, until released; held reports 1 while it waits. Force-quit ends the
// running player as a "quit" line would.
typedef void (*ScriptedHoldNextStartFn)();
typedef int (*ScriptedStartHeldFn)();
typedef void (*ScriptedReleaseStartFn)();
typedef void (*ScriptedForceQuitFn)();
// 1 while Tarnel runs.
typedef int (*ScriptedRunningFn)();
// A player that stops answering, as one whose sound output hangs does: from
// the next turn of its loop (kStuckInCore: no line, no quit flag, no posted
// report is taken) or right after it reported its stop (kStuckAfterStop: it
// never returns); or a core slow to start (kStuckStarting: after entering and
// reporting 22 and its quit flag, before it is ready). Stick 0 lets it go on;
// stuck tells whether it is held now.
enum { kStuckInCore = 1, kStuckAfterStop = 2, kStuckStarting = 3 };
typedef void (*ScriptedStickFn)(int where);
typedef int (*ScriptedStuckFn)();
}
