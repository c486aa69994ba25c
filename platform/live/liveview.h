#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVFrame;
struct SwsContext;
typedef struct _XDisplay Display;
typedef struct _XImage XImage;
typedef struct _XGC* GC;

// Draws a player's pictures into an X window on a connection of its own: each picture is scaled and
// converted in one step into its rectangle of an image the window's size, made with the window, and only
// that rectangle is sent (through shared memory where the server offers MIT-SHM, over the socket
// otherwise). The black bars around it are filled by the server when the window is exposed or resized. The
// window's size comes from its ConfigureNotify events, not from a round trip per picture. One thread only.
class LiveView {
public:
    LiveView();
    ~LiveView();
    LiveView(const LiveView&) = delete;
    LiveView& operator=(const LiveView&) = delete;

    // Connects to the X server once; false when there is none.
    bool Open();
    // The connection's descriptor to wait on (-1 before Open).
    int Fd() const;
    // The window to draw in (0: none). A window that is gone or not 24-bit RGB is not drawn in.
    void SetWindow(unsigned long window);
    // Handles the window's events that are waiting (resize, expose, drawing done); redraws as they ask.
    void HandleEvents();
    // Shows `picture` (kept for redrawing on resize); false when nothing could be drawn.
    bool Show(const AVFrame* picture);
    bool SharedMemory() const { return m_shm; }
    // Whether the image pictures are drawn into is made: it is once a window is set, before any picture.
    bool ImageReady() const { return m_image != nullptr; }

private:
    bool EnsureImage();
    void ReleaseImage();
    void Draw(bool scale, bool bars);
    void WaitForPut();
    void ScaleI420(const AVFrame* picture, int width, int height, uint8_t* target, int stride);

    Display* m_display = nullptr;
    bool m_shm = false;
    int m_completionEvent = -1;
    bool m_told = false;

    unsigned long m_window = 0;
    GC m_gc = nullptr;
    void* m_visual = nullptr;
    int m_depth = 0;
    int m_width = 0, m_height = 0;

    XImage* m_image = nullptr;
    void* m_shmInfo = nullptr;      // XShmSegmentInfo of m_image when shared
    std::vector<uint8_t> m_pixels;  // m_image's pixels when not shared
    bool m_putPending = false;      // the server may still read the shared image

    SwsContext* m_scaler = nullptr;  // pictures not in 4:2:0
    std::vector<uint8_t> m_planes;   // a 4:2:0 picture scaled, before its conversion
    AVFrame* m_last = nullptr;       // the picture shown last, for redraws at another size
    int m_left = 0, m_top = 0, m_fitWidth = 0, m_fitHeight = 0;  // its rectangle in the window
};
