#pragma once

#include <cstddef>
#include <vector>

#include "screengrabber.h"

typedef struct _XDisplay Display;
struct _XImage;

namespace kvos {

struct CursorImage;

// ScreenGrabber on X11: areas of the root window through XShm (XGetImage when shared memory cannot be
// used), window content through XComposite, the cursor from XFixes. Needs a TrueColor screen of 24 or 32
// bits; any other refuses every grab with a log line.
class X11ScreenGrabber : public ScreenGrabber {
public:
    enum class Method { None, Shm, GetImage };

    // Opens its own connection to the display (null: $DISPLAY). allowShm false forces XGetImage.
    explicit X11ScreenGrabber(bool allowShm = true, const char* displayName = nullptr);
    ~X11ScreenGrabber() override;

    bool isOpen() const override { return m_display != nullptr; }
    Method method() const { return m_method; }

    QSize screenSize() override;
    bool grabScreen(const QRect& area, ScreenFrame* frame) override;
    bool grabWindow(WId window, const QSize& size, ScreenFrame* frame) override;
    void prepare(const QSize& area) override;

    X11ScreenGrabber(const X11ScreenGrabber&) = delete;
    X11ScreenGrabber& operator=(const X11ScreenGrabber&) = delete;

private:
    bool setUpShm();
    void releaseShm();
    bool ensureShmImage(int width, int height);
    // Reads a rectangle of a drawable; the rows stay in the shm segment or the last XImage.
    bool readDrawable(unsigned long drawable, int depth, const QRect& rect, bool useShm, const uint8_t** rows,
                      int* stride);
    // Frame of `size` with `rows` at `offset` and black around them.
    uint8_t* compose(const QSize& size, const uint8_t* rows, int stride, const QRect& part,
                     const QPoint& offset);
    void drawCursor(ScreenFrame* frame, int originX, int originY);
    void releaseLastImage();
    void unredirect();
    bool fail(const char* what);
    void succeed();

    Display* m_display = nullptr;
    unsigned long m_root = 0;
    int m_depth = 0;
    void* m_visual = nullptr;
    Method m_method = Method::None;
    bool m_haveFixes = false;
    bool m_haveComposite = false;

    // Shared memory: one segment, grown when a larger area is asked for.
    bool m_shmAttached = false;
    int m_shmId = -1;
    void* m_shmAddress = nullptr;
    size_t m_shmCapacity = 0;
    void* m_shmInfo = nullptr;  // XShmSegmentInfo
    _XImage* m_shmImage = nullptr;

    _XImage* m_lastImage = nullptr;  // the fallback's and the window grab's picture, kept until the next grab
    std::vector<uint8_t> m_composed;  // frames with parts off the screen
    unsigned long m_redirected = 0;   // the window kept in an offscreen pixmap for grabWindow
    bool m_failing = false;           // the last grab failed and said so in the log
};

}  // namespace kvos
