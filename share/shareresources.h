#pragma once

// The images of the share frame and the pickers live in this static library; a static library's resources
// are registered only when asked for, so every window that shows them calls init() first.
class ShareResources {
public:
    static void init();
};
