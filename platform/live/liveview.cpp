#include "liveview.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "log.h"
#include "x11errortrap.h"

namespace {
// A shared image the server has not answered for in this long is taken as done (the put failed).
const int kPutWaitMs = 100;
}  // namespace

LiveView::LiveView() = default;

LiveView::~LiveView() {
    av_frame_free(&m_last);
    sws_freeContext(m_scaler);
    if (!m_display) return;
    {
        std::shared_lock<std::shared_mutex> extensions(kvos::X11ErrorTrap::extensionLock());
        ReleaseImage();
    }
    if (m_gc) XFreeGC(m_display, m_gc);
    kvos::X11ErrorTrap::closeDisplay(m_display);
}

bool LiveView::Open() {
    if (m_display) return true;
    m_display = kvos::X11ErrorTrap::openDisplay();
    if (!m_display) return false;
    std::shared_lock<std::shared_mutex> extensions(kvos::X11ErrorTrap::extensionLock());
    m_shm = XShmQueryExtension(m_display);
    if (m_shm) m_completionEvent = XShmGetEventBase(m_display) + ShmCompletion;
    LogWrite(LOG_NOTE, "live player: pictures drawn %s",
             m_shm ? "through shared memory (MIT-SHM)" : "over the X connection (no MIT-SHM)");
    return true;
}

int LiveView::Fd() const { return m_display ? ConnectionNumber(m_display) : -1; }

void LiveView::SetWindow(unsigned long window) {
    if (!m_display || window == m_window) return;
    {
        std::shared_lock<std::shared_mutex> extensions(kvos::X11ErrorTrap::extensionLock());
        ReleaseImage();
    }
    if (m_gc) XFreeGC(m_display, m_gc);
    m_gc = nullptr;
    if (m_window) {
        kvos::X11ErrorTrap trap(m_display);
        XSelectInput(m_display, m_window, NoEventMask);
        trap.sync();  // the old window may be gone already
    }
    m_window = 0;
    if (!window) return;
    XWindowAttributes attributes;
    kvos::X11ErrorTrap trap(m_display);
    // Asked once; from now on the window's events tell its size.
    XSelectInput(m_display, window, StructureNotifyMask | ExposureMask);
    const Status got = XGetWindowAttributes(m_display, window, &attributes);
    GC gc = XCreateGC(m_display, window, 0, nullptr);
    if (trap.sync() != 0 || !got) {
        // The window is gone; the GC was made for nothing.
        return;
    }
    if (attributes.depth < 24 || attributes.visual->red_mask != 0xff0000 ||
        attributes.visual->blue_mask != 0xff) {
        if (!m_told) LogWrite(LOG_ERROR, "live player: the view's visual is not 24-bit RGB, not drawn");
        m_told = true;
        XFreeGC(m_display, gc);
        return;
    }
    XSetForeground(m_display, gc, 0);  // black in a 24-bit TrueColor visual
    XSetGraphicsExposures(m_display, gc, False);
    m_gc = gc;
    m_window = window;
    m_visual = attributes.visual;
    m_depth = attributes.depth;
    m_width = attributes.width;
    m_height = attributes.height;
    if (m_last) {
        Draw(true, true);
    } else {
        std::shared_lock<std::shared_mutex> extensions(kvos::X11ErrorTrap::extensionLock());
        EnsureImage();
    }
}

void LiveView::HandleEvents() {
    if (!m_display) return;
    bool resized = false, exposed = false;
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == m_completionEvent) {
            m_putPending = false;
        } else if (event.xany.window != m_window) {
            continue;
        } else if (event.type == ConfigureNotify) {
            if (event.xconfigure.width != m_width || event.xconfigure.height != m_height) {
                m_width = event.xconfigure.width;
                m_height = event.xconfigure.height;
                resized = true;
            }
        } else if (event.type == Expose) {
            exposed = true;
        } else if (event.type == DestroyNotify) {
            std::shared_lock<std::shared_mutex> extensions(kvos::X11ErrorTrap::extensionLock());
            ReleaseImage();
            XFreeGC(m_display, m_gc);
            m_gc = nullptr;
            m_window = 0;
            return;
        }
    }
    if (m_last && m_window && (resized || exposed)) {
        Draw(resized || !m_image, true);
    } else if (m_window && resized) {
        std::shared_lock<std::shared_mutex> extensions(kvos::X11ErrorTrap::extensionLock());
        EnsureImage();
    }
}

bool LiveView::Show(const AVFrame* picture) {
    if (!m_window || picture->width <= 0 || picture->height <= 0) return false;
    const bool newSize = !m_last || m_last->width != picture->width || m_last->height != picture->height;
    if (!m_last) m_last = av_frame_alloc();
    av_frame_unref(m_last);
    if (!m_last || av_frame_ref(m_last, picture) < 0) return false;
    // A picture of another size has other bars.
    Draw(true, newSize);
    return m_image != nullptr;
}

void LiveView::WaitForPut() {
    // The server reads the shared image after the put: writing the next picture before it is done would
    // tear the one on screen. Other events stay queued for HandleEvents.
    XEvent event;
    for (int waited = 0; m_putPending && waited < kPutWaitMs; waited += 5) {
        if (XCheckTypedEvent(m_display, m_completionEvent, &event)) break;
        pollfd wait{ConnectionNumber(m_display), POLLIN, 0};
        poll(&wait, 1, 5);
    }
    m_putPending = false;
}

bool LiveView::EnsureImage() {
    // The window's size, which any picture's rectangle fits in: made as the window comes or changes, not
    // when the first picture is due. Its pages are touched here too, since faulting in fresh memory for a
    // whole picture took that picture tens of milliseconds on a busy machine.
    const int width = m_width, height = m_height;
    if (m_image && m_image->width == width && m_image->height == height) return true;
    ReleaseImage();
    if (width <= 0 || height <= 0) return false;
    // The planes of a picture scaled, before its conversion: at most the window's size.
    m_planes.assign(size_t(width) * height + 2 * size_t((width + 1) / 2) * ((height + 1) / 2), 0);
    auto* visual = static_cast<Visual*>(m_visual);
    if (m_shm) {
        auto* info = new XShmSegmentInfo();
        XImage* image = XShmCreateImage(m_display, visual, unsigned(m_depth), ZPixmap, nullptr, info,
                                        unsigned(width), unsigned(height));
        const size_t bytes = image ? size_t(image->bytes_per_line) * size_t(height) : 0;
        info->shmid = image ? shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600) : -1;
        void* address = info->shmid >= 0 ? shmat(info->shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
        bool attached = false;
        if (address != reinterpret_cast<void*>(-1)) {
            info->shmaddr = static_cast<char*>(address);
            info->readOnly = True;
            kvos::X11ErrorTrap trap(m_display);
            attached = XShmAttach(m_display, info) && trap.sync() == 0;
        }
        // Marked for removal at once: it goes away with the last detach, even if the process dies.
        if (info->shmid >= 0) shmctl(info->shmid, IPC_RMID, nullptr);
        if (attached) {
            image->data = info->shmaddr;
            std::memset(image->data, 0, bytes);
            m_image = image;
            m_shmInfo = info;
            return true;
        }
        // A remote display or no shared memory left: the copying path still works.
        LogWrite(LOG_WARMING, "live player: shared memory unusable, pictures go over the X connection");
        if (address != reinterpret_cast<void*>(-1)) shmdt(address);
        if (image) {
            image->data = nullptr;
            XDestroyImage(image);
        }
        delete info;
        m_shm = false;
    }
    m_pixels.assign(size_t(width) * height * 4, 0);
    m_image = XCreateImage(m_display, visual, unsigned(m_depth), ZPixmap, 0,
                           reinterpret_cast<char*>(m_pixels.data()), unsigned(width), unsigned(height), 32,
                           width * 4);
    return m_image != nullptr;
}

void LiveView::ReleaseImage() {
    if (!m_image) return;
    if (m_shmInfo) {
        WaitForPut();
        auto* info = static_cast<XShmSegmentInfo*>(m_shmInfo);
        XShmDetach(m_display, info);
        XSync(m_display, False);
        shmdt(info->shmaddr);
        delete info;
        m_shmInfo = nullptr;
    }
    m_image->data = nullptr;  // ours, not Xlib's to free
    m_image->obdata = nullptr;
    XDestroyImage(m_image);
    m_image = nullptr;
    m_pixels.clear();
}

void LiveView::ScaleI420(const AVFrame* picture, int width, int height, uint8_t* target, int stride) {
    const bool full = picture->format == AV_PIX_FMT_YUVJ420P;
    auto convert = full ? libyuv::J420ToARGB : libyuv::I420ToARGB;  // ARGB in libyuv is B, G, R, A in memory
    if (width == picture->width && height == picture->height) {
        convert(picture->data[0], picture->linesize[0], picture->data[1], picture->linesize[1],
                picture->data[2], picture->linesize[2], target, stride, width, height);
        return;
    }
    const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    m_planes.resize(size_t(width) * height + 2 * size_t(chromaWidth) * chromaHeight);
    uint8_t* y = m_planes.data();
    uint8_t* u = y + size_t(width) * height;
    uint8_t* v = u + size_t(chromaWidth) * chromaHeight;
    libyuv::I420Scale(picture->data[0], picture->linesize[0], picture->data[1], picture->linesize[1],
                      picture->data[2], picture->linesize[2], picture->width, picture->height, y, width, u,
                      chromaWidth, v, chromaWidth, width, height, libyuv::kFilterBilinear);
    convert(y, width, u, chromaWidth, v, chromaWidth, target, stride, width, height);
}

void LiveView::Draw(bool scale, bool bars) {
    if (!m_window || !m_last || m_width <= 0 || m_height <= 0) return;
    std::shared_lock<std::shared_mutex> extensions(kvos::X11ErrorTrap::extensionLock());
    const int width = m_width, height = m_height;
    const AVFrame* picture = m_last;
    // Fit the picture, aspect kept; the bars around it are black.
    int fitWidth = width, fitHeight = int(int64_t(picture->height) * width / picture->width);
    if (fitHeight > height) {
        fitHeight = height;
        fitWidth = int(int64_t(picture->width) * height / picture->height);
    }
    fitWidth = std::max(fitWidth, 1);
    fitHeight = std::max(fitHeight, 1);
    const int left = (width - fitWidth) / 2, top = (height - fitHeight) / 2;
    if (fitWidth != m_fitWidth || fitHeight != m_fitHeight) scale = bars = true;
    if (left != m_left || top != m_top) bars = true;
    m_fitWidth = fitWidth;
    m_fitHeight = fitHeight;
    m_left = left;
    m_top = top;
    // The image holds the picture only: the bars are filled by the server.
    const bool fresh = !m_image || m_image->width != width || m_image->height != height;
    if (!EnsureImage()) return;
    if (fresh) scale = true;
    if (scale) {
        auto* target = reinterpret_cast<uint8_t*>(m_image->data);
        const int stride = m_image->bytes_per_line;
        if (picture->format == AV_PIX_FMT_YUV420P || picture->format == AV_PIX_FMT_YUVJ420P) {
            // libyuv's scale and conversion together cost about two thirds of swscale's one pass.
            WaitForPut();
            ScaleI420(picture, fitWidth, fitHeight, target, stride);
        } else {
            m_scaler = sws_getCachedContext(m_scaler, picture->width, picture->height,
                                            AVPixelFormat(picture->format), fitWidth, fitHeight,
                                            AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (!m_scaler) {
                if (!m_told) LogWrite(LOG_ERROR, "live player: cannot convert the stream's pictures");
                m_told = true;
                return;
            }
            WaitForPut();
            // Straight into the image the server reads: one pass from the decoder's planes to its pixels.
            uint8_t* targets[4] = {target, nullptr, nullptr, nullptr};
            const int strides[4] = {stride, 0, 0, 0};
            sws_scale(m_scaler, picture->data, picture->linesize, 0, picture->height, targets, strides);
        }
    }
    if (bars) {
        XRectangle rects[4];
        int count = 0;
        auto add = [&](int x, int y, int w, int h) {
            if (w > 0 && h > 0)
                rects[count++] = XRectangle{short(x), short(y), (unsigned short)w, (unsigned short)h};
        };
        add(0, 0, width, m_top);
        add(0, m_top + m_fitHeight, width, height - m_top - m_fitHeight);
        add(0, m_top, m_left, m_fitHeight);
        add(m_left + m_fitWidth, m_top, width - m_left - m_fitWidth, m_fitHeight);
        if (count) XFillRectangles(m_display, m_window, m_gc, rects, count);
    }
    if (m_shmInfo) {
        WaitForPut();
        XShmPutImage(m_display, m_window, m_gc, m_image, 0, 0, m_left, m_top, unsigned(m_fitWidth),
                     unsigned(m_fitHeight), True);
        m_putPending = true;
    } else {
        XPutImage(m_display, m_window, m_gc, m_image, 0, 0, m_left, m_top, unsigned(m_fitWidth),
                  unsigned(m_fitHeight));
    }
    XFlush(m_display);
}
