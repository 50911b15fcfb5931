#pragma once
// The one beep of the program. Every error that the user hears goes through
// Beep(); the sound itself is a handler installed by the editor (Qt's beep).
// Without a handler (the slfunc library, plain unit tests) Beep() is silent.
// Every call is counted, so tests can check that a failure beeped.
#include <cstdint>

namespace sl {

using BeepHandler = void (*)();

void Beep();
// Installs the sound; returns the previous handler. nullptr: silent.
BeepHandler SetBeepHandler(BeepHandler handler);
// Number of Beep() calls since the start of the process (or the last reset).
std::uint64_t BeepCount();
void ResetBeepCount();

}  // namespace sl
