// The process's memory-guard exception thread.
//
// On a system that reports memory faults through exception messages, one thread serves
// them for the guard pages of lazily computed values. Here faults arrive as signals on
// the faulting thread itself, where the guard-page handler deals with them, so there is
// no thread to start or stop: the player's first and last references still call these
// at the same points, and they do nothing.
#pragma once

namespace Gelmo {

inline void startExceptionPortThread() {}
inline void stopExceptionPortThread() {}

} // namespace Gelmo
