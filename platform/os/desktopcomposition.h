#pragma once

namespace kvos {

// Whether see-through windows show what lies below them. On X11 that needs a compositing manager; without
// one the transparent parts of a window show black, on the screen and in every screen grab.
class DesktopComposition {
public:
    // True off X11 (other platforms, offscreen tests) and on X11 while a compositing manager runs.
    static bool translucentWindows();
};

}  // namespace kvos
