#pragma once

#include <QtGui/qwindowdefs.h>

// What the screen-share controller tells its capture workers.
struct CaptureSettings {
    enum State { Waiting = 1, Stop = 2, Capture = 3 };

    int state = Waiting;
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
    int mode = 0;          // the share mode; 2 captures the source window's own content
    WId sourceWindow = 0;  // the shared window in mode 2 (0: the desktop)
};
