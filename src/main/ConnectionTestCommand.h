#pragma once

#include <chrono>

// `voxmere --test-connection`: one real recognition session with the saved settings and half a
// second of silence, without a display and without the running Voxmere. Prints the answer on
// stdout and answers 0, or prints the refusal on stderr and answers 2. Writes no history.
namespace ConnectionTestCommand {

// Longer than every phase of a session together would ever let it take.
inline constexpr std::chrono::milliseconds bound{60000};

int run();

} // namespace ConnectionTestCommand
