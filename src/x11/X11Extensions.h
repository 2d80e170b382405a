#pragma once

#include <optional>

typedef struct _XDisplay Display;

// What an X server offers beyond the core protocol. Errors of the queries are trapped; a null
// display has nothing.
namespace X11Extensions {

// Synthetic key events can be posted (XTest).
bool hasXTest(Display* display);

// The XInput extension's major opcode when the server speaks XInput 2.2 (raw key events of
// every keyboard); nothing otherwise. Raw events arrive as generic events carrying this opcode.
std::optional<int> xInput2Opcode(Display* display);

} // namespace X11Extensions
