// The client's stream player alone, for bench/watch_cost: plays URL into a 990x557 window of its own on
// the X server of DISPLAY (sound to the PCM device named, "null" for none) and prints the pictures shown
// so far once a second until it is killed or the stream ends.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "liveplayer.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: watch_cost_player URL [PCM]\n");
        return 2;
    }
    XInitThreads();
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
    const Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 990, 557, 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWBackPixel, &attributes);
    XStoreName(display, window, "watch_cost_player");
    XMapWindow(display, window);
    XSync(display, False);

    auto stats = std::make_shared<LivePlayerStats>();
    std::atomic<bool> ended{false};
    LivePlayer::Options options;
    options.url = argv[1];
    options.view = window;
    options.speaker = argc > 2 ? argv[2] : "null";
    options.openTimeoutMs = 20000;
    LivePlayer player(options, stats, [&](int) { ended = true; });
    player.Start();
    while (!ended) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        std::printf("shown %lld\n", stats->framesShown.load());
        std::fflush(stdout);
    }
    player.Stop();
    XCloseDisplay(display);
    return 0;
}
