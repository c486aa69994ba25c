/*
 * Captures screen areas and single windows as 32-bit frames with the mouse cursor drawn in.
 * grabScreen() clips the area to the screen and grabWindow() names the window's offscreen pixmap;
 * both then read pixels through readDrawable(), use compose() where the source does not fill the
 * frame, and finish with drawCursor(). The frame only borrows its pixels from the shared segment,
 * m_lastImage or m_composed, so it holds no longer than until the next grab or prepare(). The
 * public methods that use extensions take extensionLock() shared, and the private helpers rely on
 * their caller holding it.
 */
#include "x11screengrabber.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cursorblender.h"
#include "grabclip.h"
#include "log.h"
#include "x11errortrap.h"

// X headers last: their macros (None, Bool, Status) clash with Qt's.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>

namespace kvos {

namespace {
// Larger cursor images than this are not a cursor the server would really show.
constexpr int kMaxCursorSide = 1024;

// A null image counts as unusable, so a failed XGetImage result can be passed straight in. Packed
// 24-bit or big-endian pixels are refused because compose() and the frame stride assume four bytes
// a pixel in B,G,R,X order.
bool UsableImage(const XImage* image) {
    return image && image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->data;
}
}  // namespace

X11ScreenGrabber::X11ScreenGrabber(bool allowShm, const char* displayName) {
    m_display = X11ErrorTrap::openDisplay(displayName);
    if (!m_display) {
        const char* name = displayName ? displayName : getenv("DISPLAY");
        LogWrite(LOG_ERROR, "screen grab: cannot open display \"%s\"", name ? name : "");
        return;
    }
    const int screen = DefaultScreen(m_display);
    Visual* visual = DefaultVisual(m_display, screen);
    m_root = RootWindow(m_display, screen);
    m_depth = DefaultDepth(m_display, screen);
    m_visual = visual;
    // Frames are handed on as B,G,R,X bytes: anything else would need a per-pixel conversion.
    if (visual->c_class != TrueColor || (m_depth != 24 && m_depth != 32) || visual->red_mask != 0xff0000 ||
        visual->green_mask != 0xff00 || visual->blue_mask != 0xff || ImageByteOrder(m_display) != LSBFirst) {
        LogWrite(LOG_ERROR, "screen grab: unsupported screen format (depth %d), capture disabled", m_depth);
        // Closed before the shared lock below is taken: closeDisplay() wants the same lock
        // exclusively, so this thread must not hold it.
        X11ErrorTrap::closeDisplay(m_display);
        m_display = nullptr;
        return;
    }

    std::shared_lock<std::shared_mutex> extensions(X11ErrorTrap::extensionLock());
    int event = 0, error = 0, major = 0, minor = 0;
    if (XFixesQueryExtension(m_display, &event, &error)) {
        major = 4;
        minor = 0;
        m_haveFixes = XFixesQueryVersion(m_display, &major, &minor) && major >= 1;
    }
    if (!m_haveFixes) LogWrite(LOG_WARMING, "screen grab: no XFixes, the cursor is not drawn");
    if (XCompositeQueryExtension(m_display, &event, &error)) {
        major = 0;
        minor = 4;
        // XCompositeNameWindowPixmap, which grabWindow() relies on, came with version 0.2, so 0.1
        // is refused and any major version above 0 passes.
        m_haveComposite = XCompositeQueryVersion(m_display, &major, &minor) && (major > 0 || minor >= 2);
    }
    m_method = allowShm && setUpShm() ? Method::Shm : Method::GetImage;
}

X11ScreenGrabber::~X11ScreenGrabber() {
    if (!m_display) return;
    {
        std::shared_lock<std::shared_mutex> extensions(X11ErrorTrap::extensionLock());
        unredirect();
        releaseLastImage();
        releaseShm();
    }
    X11ErrorTrap::closeDisplay(m_display);
}

bool X11ScreenGrabber::setUpShm() {
    if (!XShmQueryExtension(m_display)) {
        LogWrite(LOG_NOTE, "screen grab: no MIT-SHM, using XGetImage");
        return false;
    }
    m_shmInfo = new XShmSegmentInfo();
    return true;
}

void X11ScreenGrabber::releaseShm() {
    if (m_shmImage) {
        // Neither belongs to the image: XDestroyImage would free both.
        m_shmImage->data = nullptr;
        m_shmImage->obdata = nullptr;
        XDestroyImage(m_shmImage);
        m_shmImage = nullptr;
    }
    auto* info = static_cast<XShmSegmentInfo*>(m_shmInfo);
    if (m_shmAttached) {
        XShmDetach(m_display, info);
        // Xlib only buffers the detach; the sync has the server let go before the memory is
        // unmapped here.
        XSync(m_display, False);
        m_shmAttached = false;
    }
    if (m_shmAddress) {
        shmdt(m_shmAddress);
        m_shmAddress = nullptr;
    }
    m_shmCapacity = 0;
    delete info;
    m_shmInfo = nullptr;
}

// Makes m_shmImage fit the size; false sends the caller to XGetImage. The XImage is rebuilt for a
// new size, but the segment only when it is too small: at four bytes a pixel 1920x1080 takes
// 8294400 bytes, and a later 1280x720 with 3686400 fits in the same one.
bool X11ScreenGrabber::ensureShmImage(int width, int height) {
    if (m_shmImage && m_shmImage->width == width && m_shmImage->height == height) return true;
    auto* info = static_cast<XShmSegmentInfo*>(m_shmInfo);
    if (m_shmImage) {
        m_shmImage->data = nullptr;
        m_shmImage->obdata = nullptr;
        XDestroyImage(m_shmImage);
        m_shmImage = nullptr;
    }
    XImage* image = XShmCreateImage(m_display, static_cast<Visual*>(m_visual), unsigned(m_depth), ZPixmap,
                                    nullptr, info, unsigned(width), unsigned(height));
    if (!image) return false;
    const size_t bytes = size_t(image->bytes_per_line) * size_t(height);
    if (bytes > m_shmCapacity) {
        if (m_shmAttached) {
            XShmDetach(m_display, info);
            XSync(m_display, False);
            m_shmAttached = false;
        }
        if (m_shmAddress) shmdt(m_shmAddress);
        m_shmAddress = nullptr;
        m_shmCapacity = 0;
        m_shmId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        // shmat() reports failure with -1, not null, so a failed shmget() is given the same value.
        void* address = m_shmId >= 0 ? shmat(m_shmId, nullptr, 0) : reinterpret_cast<void*>(-1);
        bool attached = false;
        if (address != reinterpret_cast<void*>(-1)) {
            m_shmAddress = address;
            info->shmid = m_shmId;
            info->shmaddr = static_cast<char*>(address);
            info->readOnly = False;
            X11ErrorTrap trap(m_display);
            // XShmAttach returns before the server has tried the segment; sync() brings the error.
            // It also makes sure the server is attached before the segment is marked for removal.
            attached = XShmAttach(m_display, info) && trap.sync() == 0;
        }
        // Marked for removal at once: it goes away with the last detach, even if the process dies.
        if (m_shmId >= 0) shmctl(m_shmId, IPC_RMID, nullptr);
        if (!attached) {
            // A remote display or no shared memory left: the copying path still works.
            LogWrite(LOG_WARMING, "screen grab: shared memory unusable, using XGetImage");
            if (m_shmAddress) shmdt(m_shmAddress);
            m_shmAddress = nullptr;
            image->data = nullptr;
            image->obdata = nullptr;
            XDestroyImage(image);
            // Nothing sets the method back, so later grabs go straight to XGetImage and do not
            // retry the attach.
            m_method = Method::GetImage;
            return false;
        }
        m_shmAttached = true;
        m_shmCapacity = bytes;
    }
    image->data = info->shmaddr;
    m_shmImage = image;
    return true;
}

// Xlib allocated these pixels itself, so XDestroyImage may free them too. A frame that points into
// them is invalid after this.
void X11ScreenGrabber::releaseLastImage() {
    if (m_lastImage) XDestroyImage(m_lastImage);
    m_lastImage = nullptr;
}

// Sets rows and stride for the rectangle, which has to lie inside the drawable or the server
// answers with an error. Shared memory serves only drawables of the screen's depth, since the shm
// image is created with it. When no segment can be had the call goes on to XGetImage, but a failed
// XShmGetImage ends the grab.
bool X11ScreenGrabber::readDrawable(unsigned long drawable, int depth, const QRect& rect, bool useShm,
                                    const uint8_t** rows, int* stride) {
    if (useShm && depth == m_depth && ensureShmImage(rect.width(), rect.height())) {
        X11ErrorTrap trap(m_display);
        if (!XShmGetImage(m_display, drawable, m_shmImage, rect.x(), rect.y(), AllPlanes) ||
            !UsableImage(m_shmImage))
            return false;
        *rows = reinterpret_cast<const uint8_t*>(m_shmImage->data);
        *stride = m_shmImage->bytes_per_line;
        return true;
    }
    releaseLastImage();
    X11ErrorTrap trap(m_display);
    m_lastImage = XGetImage(m_display, drawable, rect.x(), rect.y(), unsigned(rect.width()),
                            unsigned(rect.height()), AllPlanes, ZPixmap);
    if (!UsableImage(m_lastImage)) return false;
    *rows = reinterpret_cast<const uint8_t*>(m_lastImage->data);
    *stride = m_lastImage->bytes_per_line;
    return true;
}

// Only the size of part counts, as rows already starts at its corner; it has to fit the frame at
// the offset. With a frame 400 wide, a part 300 wide and offset (100, 0), the frame stride is 1600
// and 1200 bytes are copied to byte 400 of each line. Null rows leave the frame black.
uint8_t* X11ScreenGrabber::compose(const QSize& size, const uint8_t* rows, int stride, const QRect& part,
                                   const QPoint& offset) {
    const size_t frameStride = size_t(size.width()) * 4;
    m_composed.assign(frameStride * size_t(size.height()), 0);
    for (int y = 0; rows && y < part.height(); ++y)
        memcpy(&m_composed[(size_t(offset.y()) + y) * frameStride + size_t(offset.x()) * 4],
               rows + size_t(y) * size_t(stride), size_t(part.width()) * 4);
    return m_composed.data();
}

// The origin is the root position of the frame's top left pixel. With the pointer at (500, 300),
// hot spot (4, 4) and origin (100, 50) the image goes to (396, 246). It is drawn into frame->data
// in place, which may be the shared segment; the next read overwrites it.
void X11ScreenGrabber::drawCursor(ScreenFrame* frame, int originX, int originY) {
    if (!m_haveFixes) return;
    XFixesCursorImage* cursor = XFixesGetCursorImage(m_display);
    if (!cursor) return;
    if (cursor->width > 0 && cursor->height > 0 && cursor->width <= kMaxCursorSide &&
        cursor->height <= kMaxCursorSide && cursor->pixels) {
        CursorImage image;
        image.x = cursor->x;
        image.y = cursor->y;
        image.width = cursor->width;
        image.height = cursor->height;
        image.xhot = cursor->xhot;
        image.yhot = cursor->yhot;
        image.argb.resize(size_t(cursor->width) * cursor->height);
        // Xlib hands each 32-bit pixel in an unsigned long.
        for (size_t i = 0; i < image.argb.size(); ++i) image.argb[i] = uint32_t(cursor->pixels[i]);
        // The image is placed by its hot spot, so the drawn tip is where the pointer really is.
        CursorBlender::draw(frame->data, frame->stride, frame->width, frame->height, image,
                            image.x - image.xhot - originX, image.y - image.yhot - originY);
    }
    XFree(cursor);
}

QSize X11ScreenGrabber::screenSize() {
    if (!m_display) return {};
    // Asked each time: the screen may be resized (RandR) while a share runs.
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    X11ErrorTrap trap(m_display);
    if (!XGetGeometry(m_display, m_root, &root, &x, &y, &width, &height, &border, &depth)) return {};
    return QSize(int(width), int(height));
}

bool X11ScreenGrabber::grabScreen(const QRect& area, ScreenFrame* frame) {
    if (!m_display || !frame) return fail("no display");
    std::shared_lock<std::shared_mutex> extensions(X11ErrorTrap::extensionLock());
    if (area.width() <= 0 || area.height() <= 0 || area.width() > kMaxSide || area.height() > kMaxSide)
        return fail("bad capture area");
    const QSize screen = screenSize();
    if (screen.isEmpty()) return fail("no screen size");
    const GrabClip clip = GrabClip::compute(area, screen);

    // These stay null and 0 when no part of the area is on the screen. A stride of 0 cannot match
    // the frame's, so compose() then delivers a black frame and the grab still succeeds.
    const uint8_t* rows = nullptr;
    int stride = 0;
    if (!clip.source.isEmpty() &&
        !readDrawable(m_root, m_depth, clip.source, m_method == Method::Shm, &rows, &stride))
        return fail("cannot read the screen");
    frame->width = area.width();
    frame->height = area.height();
    frame->stride = area.width() * 4;
    if (!clip.clipped && stride == frame->stride)
        frame->data = const_cast<uint8_t*>(rows);  // our own segment or image: no copy
    else
        frame->data = compose(area.size(), rows, stride, clip.source, clip.offset);
    drawCursor(frame, area.x(), area.y());
    succeed();
    return true;
}

// Creates and touches the segment ahead of the first grab, so that grab does not pay for it. An
// area of 2560x1440 on a 1920x1080 screen prepares 1920x1080. The picture read here is not used,
// and failures are not reported.
void X11ScreenGrabber::prepare(const QSize& area) {
    if (!m_display || m_method != Method::Shm) return;
    std::shared_lock<std::shared_mutex> extensions(X11ErrorTrap::extensionLock());
    // The part on the screen is what grabScreen reads into the segment.
    const QSize size = area.boundedTo(screenSize());
    if (size.isEmpty() || size.width() > kMaxSide || size.height() > kMaxSide) return;
    if (!ensureShmImage(size.width(), size.height())) return;
    // Fresh pages fault on the first touch in each process: ours here, the server's in one read.
    memset(m_shmImage->data, 0, size_t(m_shmImage->bytes_per_line) * size_t(size.height()));
    X11ErrorTrap trap(m_display);
    XShmGetImage(m_display, m_root, m_shmImage, 0, 0, AllPlanes);
    trap.sync();
}

bool X11ScreenGrabber::grabWindow(WId window, const QSize& size, ScreenFrame* frame) {
    if (!m_display || !frame) return fail("no display");
    if (!m_haveComposite) return fail("no XComposite for window content");
    std::shared_lock<std::shared_mutex> extensions(X11ErrorTrap::extensionLock());
    if (!window || size.width() <= 0 || size.height() <= 0 || size.width() > kMaxSide ||
        size.height() > kMaxSide)
        return fail("bad window capture");

    X11ErrorTrap trap(m_display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, Window(window), &attributes)) return fail("window is gone");
    if (attributes.map_state != IsViewable) return fail("window is not shown");
    // The redirection is kept between grabs of the same window, and one window at most holds it:
    // changing over releases the old one first.
    if (m_redirected != window) {
        unredirect();
        // Kept offscreen by the server, so covered parts still have their content; the screen looks the same.
        XCompositeRedirectWindow(m_display, Window(window), CompositeRedirectAutomatic);
        if (trap.sync()) return fail("cannot redirect the window");
        m_redirected = window;
    }
    // Named anew each time: a resize gives the window a new pixmap.
    const Pixmap pixmap = XCompositeNameWindowPixmap(m_display, Window(window));
    if (trap.sync()) return fail("cannot name the window pixmap");
    const int border = attributes.border_width;
    // The pixmap includes the window's border, which is skipped. An 800x600 window with border 2
    // grabbed at 1000x600 is read as 800x600 from (2, 2), and compose() leaves the 200 columns on
    // the right black.
    const QRect part(border, border, std::min(size.width(), attributes.width),
                     std::min(size.height(), attributes.height));
    const uint8_t* rows = nullptr;
    int stride = 0;
    const bool read = readDrawable(pixmap, attributes.depth, part, false, &rows, &stride);
    // The image is already a copy on our side, so the pixmap's name can go whether or not the read
    // worked.
    XFreePixmap(m_display, pixmap);
    if (!read) return fail("cannot read the window");

    frame->width = size.width();
    frame->height = size.height();
    frame->stride = size.width() * 4;
    if (part.size() == size && stride == frame->stride)
        frame->data = const_cast<uint8_t*>(rows);
    else
        frame->data = compose(size, rows, stride, QRect(QPoint(0, 0), part.size()), QPoint(0, 0));

    int originX = 0, originY = 0;
    Window child = 0;
    // (0, 0) is the corner inside the border, the same pixel the frame starts with. If the
    // translation fails, the frame is still delivered, without a cursor.
    if (XTranslateCoordinates(m_display, Window(window), m_root, 0, 0, &originX, &originY, &child))
        drawCursor(frame, originX, originY);
    succeed();
    return true;
}

void X11ScreenGrabber::unredirect() {
    if (!m_redirected) return;
    X11ErrorTrap trap(m_display);
    XCompositeUnredirectWindow(m_display, Window(m_redirected), CompositeRedirectAutomatic);
    trap.sync();  // a window that is gone took its redirection with it
    m_redirected = 0;
}

// Returns false so that a grab can end with it in one statement. Only succeed() clears the flag,
// so a different reason during the same run is not logged.
bool X11ScreenGrabber::fail(const char* what) {
    // Once per run of failures: a worker retries 16 times a second.
    if (!m_failing) LogWrite(LOG_ERROR, "screen grab failed: %s", what);
    m_failing = true;
    return false;
}

void X11ScreenGrabber::succeed() {
    if (m_failing) LogWrite(LOG_DEBUG, "screen grab works again");
    m_failing = false;
}

}  // namespace kvos
