#include "displaycheck.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace kvos {

std::string DisplayProblem(int argc, char** argv) {
    const char* name = std::getenv("DISPLAY");
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0) return std::string();
        if (std::strcmp(argv[i], "-display") == 0 && i + 1 < argc) name = argv[i + 1];
    }
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform && std::strncmp(platform, "xcb", 3) != 0) return std::string();
    if (!name || !*name) return "no display: DISPLAY is not set (run it on a desktop, or under xvfb-run)";
    // The connection and its authorisation, as Qt's will be made; Xlib's set-up on top of it (its first
    // requests, its tables) cost several times as much and told nothing more.
    xcb_connection_t* connection = xcb_connect(name, nullptr);
    const bool refused = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (refused)
        return std::string("cannot open the display \"") + name +
               "\": no X server there takes this user's connection (DISPLAY, XAUTHORITY)";
    return std::string();
}

}  // namespace kvos
