#pragma once

#include <QByteArray>

// What the X server offers, each asked on a short-lived connection of its own. An empty display
// name means $DISPLAY; without a reachable server every answer is false.
namespace X11Capabilities {

// Synthetic key events can be posted.
bool hasXTest(const QByteArray& displayName = {});
// Raw key events of every keyboard can be observed (XInput 2.2).
bool hasXInput2(const QByteArray& displayName = {});

} // namespace X11Capabilities
