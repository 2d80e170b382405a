#pragma once

// Checks the codec, the parsers and the stores without network, display, microphone, keyring or
// any of the user's files. Prints "Voxmere self-test passed" and answers 0, or prints one line
// saying what failed on stderr and answers 1.
namespace SelfTest {

int run();

} // namespace SelfTest
