#pragma once

// Whether the desktop blends translucent windows. Without a compositing manager on X11 the
// transparent corners of a rounded window would show as black, so shaped windows clip instead.
namespace DesktopCompositing {
bool translucentWindowsBlend();
} // namespace DesktopCompositing
