/*
 * Streams frames from a V4L2 device through buffers shared with the driver. open() picks and sets
 * a format, maps the buffers and creates a wake-up descriptor; start() queues the buffers, turns
 * streaming on and starts a thread on run(), which dequeues a buffer, converts it, passes the
 * frame to the callback and queues the buffer again. stop() wakes and joins that thread before
 * streaming is turned off. The descriptors, format and buffers are set up before the thread starts
 * and must stay unchanged while it runs, so they need no lock. release() undoes open(), even one
 * that failed halfway.
 */
#include "v4l2cameracapture.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "log.h"
#include "threadstart.h"

namespace kvos {

namespace {
constexpr unsigned kBufferCount = 4;
constexpr int kStallMs = 2000;

int FourccRank(uint32_t fourcc) {
    // YUYV needs no decoding; JPEG is the odd name some drivers give Motion-JPEG.
    switch (fourcc) {
        case V4L2_PIX_FMT_YUYV:
            return 0;
        case V4L2_PIX_FMT_MJPEG:
            return 1;
        default:
            return 2;
    }
}

// An unstated rate (0) counts as fast enough, so a silent driver is not put last. The margin lets
// a rate such as 14.995, a rounding short of 15, pass.
bool FastEnough(const V4l2CameraCapture::FormatOption& o) {
    return o.maxFps == 0 || o.maxFps >= CameraCapture::kFramesPerSecond - 0.01;
}

// Best of options of one size class: reaching 15 fps first, then the cheaper format, then the faster.
const V4l2CameraCapture::FormatOption* Pick(
    const std::vector<const V4l2CameraCapture::FormatOption*>& options) {
    // With 15 as the limit, MJPEG at 30 beats YUYV at 10, since only one is fast enough. YUYV at
    // 30 beats MJPEG at 60, since both are and the format decides. YUYV at 5 loses to MJPEG at 10,
    // since both are slow and the higher rate decides. The first of equals stays, and an empty
    // list gives null.
    const V4l2CameraCapture::FormatOption* best = nullptr;
    for (const auto* o : options) {
        if (!best) {
            best = o;
            continue;
        }
        const bool fast = FastEnough(*o), bestFast = FastEnough(*best);
        if (fast != bestFast) {
            if (fast) best = o;
        } else if (!fast && o->maxFps != best->maxFps) {
            if (o->maxFps > best->maxFps) best = o;
        } else if (FourccRank(o->fourcc) < FourccRank(best->fourcc)) {
            best = o;
        }
    }
    return best;
}

QByteArray FourccText(uint32_t fourcc) {
    char text[5] = {char(fourcc & 0xff), char((fourcc >> 8) & 0xff), char((fourcc >> 16) & 0xff),
                    char((fourcc >> 24) & 0xff), 0};
    return QByteArray(text);
}
}  // namespace

// Tries three groups in turn: the preferred size, the driver's current size, then a size picked by
// area. The pointers refer to elements of options, so only values are copied into the result.
V4l2CameraCapture::FormatChoice V4l2CameraCapture::chooseFormat(const std::vector<FormatOption>& options,
                                                                int currentWidth, int currentHeight) {
    std::vector<const FormatOption*> usable, preferred, current, small;
    for (const FormatOption& o : options) {
        if (!CameraFrameConverter::supports(o.fourcc) || o.width <= 0 || o.height <= 0 ||
            o.width > CameraFrameConverter::kMaxSide || o.height > CameraFrameConverter::kMaxSide)
            continue;
        usable.push_back(&o);
        if (o.width == kPreferredWidth && o.height == kPreferredHeight) preferred.push_back(&o);
        if (o.width == currentWidth && o.height == currentHeight) current.push_back(&o);
        // By area, not by side: 1600x500 is 800000 pixels and counts as small beside 921600. The
        // 64-bit product cannot overflow.
        if (int64_t(o.width) * o.height <= int64_t(kPreferredWidth) * kPreferredHeight) small.push_back(&o);
    }
    const FormatOption* chosen = Pick(preferred);
    if (!chosen) chosen = Pick(current);
    if (!chosen && !usable.empty()) {
        // Neither: the largest size up to 1280x720, else the smallest there is.
        auto area = [](const FormatOption* o) { return int64_t(o->width) * o->height; };
        const auto& pool = small.empty() ? usable : small;
        // The start values give way to a real area. With 640x480 and 1920x1080 usable, the pool is
        // the first alone and the target 307200; with 1600x1200 and 1920x1080 nothing is small,
        // and the minimum, 1920000, is taken.
        int64_t target = small.empty() ? INT64_MAX : 0;
        for (const auto* o : pool)
            target = small.empty() ? std::min(target, area(o)) : std::max(target, area(o));
        std::vector<const FormatOption*> sized;
        for (const auto* o : pool)
            if (area(o) == target) sized.push_back(o);
        chosen = Pick(sized);
    }
    FormatChoice choice;
    if (chosen) {
        choice.fourcc = chosen->fourcc;
        choice.width = chosen->width;
        choice.height = chosen->height;
    }
    return choice;
}

V4l2CameraCapture::V4l2CameraCapture(const QString& device) : m_device(device) {}

// The thread must be gone before release() unmaps the buffers it reads and closes its descriptors.
V4l2CameraCapture::~V4l2CameraCapture() {
    stop();
    release();
}

int V4l2CameraCapture::control(unsigned long request, void* argument) {
    int rc;
    do rc = ioctl(m_fd, request, argument);
    while (rc < 0 && errno == EINTR);
    return rc;
}

double V4l2CameraCapture::maxFrameRate(uint32_t fourcc, int width, int height) {
    double best = 0;
    v4l2_frmivalenum interval;
    memset(&interval, 0, sizeof interval);
    interval.pixel_format = fourcc;
    interval.width = uint32_t(width);
    interval.height = uint32_t(height);
    // Ends at the first index the driver rejects; the bound of 256 stops a driver that never
    // rejects one.
    for (interval.index = 0; interval.index < 256 && control(VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0;
         ++interval.index) {
        // The rate is the inverse of the interval: 1/30 s gives 30. For a range, the minimum is
        // the shortest interval and so the highest rate.
        const v4l2_fract& f =
            interval.type == V4L2_FRMIVAL_TYPE_DISCRETE ? interval.discrete : interval.stepwise.min;
        if (f.numerator > 0) best = std::max(best, double(f.denominator) / f.numerator);
        if (interval.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
    }
    // Still 0 when the driver lists no usable interval, which FastEnough() accepts.
    return best;
}

std::vector<V4l2CameraCapture::FormatOption> V4l2CameraCapture::queryOptions(int currentWidth,
                                                                             int currentHeight) {
    std::vector<FormatOption> options;
    v4l2_fmtdesc desc;
    memset(&desc, 0, sizeof desc);
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (desc.index = 0; desc.index < 64 && control(VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
        if (!CameraFrameConverter::supports(desc.pixelformat)) continue;
        v4l2_frmsizeenum size;
        memset(&size, 0, sizeof size);
        size.pixel_format = desc.pixelformat;
        for (size.index = 0; size.index < 256 && control(VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                const int w = int(size.discrete.width), h = int(size.discrete.height);
                options.push_back({desc.pixelformat, w, h, maxFrameRate(desc.pixelformat, w, h)});
                continue;
            }
            // A range: offer the sizes we would ask for, where they fit it.
            const v4l2_frmsize_stepwise& s = size.stepwise;
            for (const auto& [w, h] : {std::pair<int, int>{kPreferredWidth, kPreferredHeight},
                                       std::pair<int, int>{currentWidth, currentHeight}}) {
                if (w <= 0 || h <= 0 || uint32_t(w) < s.min_width || uint32_t(w) > s.max_width ||
                    uint32_t(h) < s.min_height || uint32_t(h) > s.max_height)
                    continue;
                // A size must also lie on the driver's grid: from a minimum of 160 in steps of 16,
                // 1280 fits (1120 divides evenly) but 1366 does not (1206 leaves 6). A step of 0
                // is not tested, as it would divide by zero.
                if ((s.step_width && (uint32_t(w) - s.min_width) % s.step_width) ||
                    (s.step_height && (uint32_t(h) - s.min_height) % s.step_height))
                    continue;
                options.push_back({desc.pixelformat, w, h, maxFrameRate(desc.pixelformat, w, h)});
            }
            break;
        }
    }
    return options;
}

bool V4l2CameraCapture::open() {
    if (m_fd >= 0) return true;
    const QByteArray path = QFile::encodeName(m_device);
    m_fd = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        LogWrite(LOG_ERROR, "camera: cannot open %s: %s", path.constData(), strerror(errno));
        return false;
    }
    v4l2_capability cap;
    memset(&cap, 0, sizeof cap);
    // A failed query counts as no capabilities, so the test below rejects it too. Device
    // capabilities, where given, describe this node rather than the whole device.
    const uint32_t own = control(VIDIOC_QUERYCAP, &cap) < 0          ? 0
                         : (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps
                                                                     : cap.capabilities;
    if (!(own & V4L2_CAP_VIDEO_CAPTURE) || !(own & V4L2_CAP_STREAMING)) {
        LogWrite(LOG_ERROR, "camera: %s is no streaming video capture device", path.constData());
        release();
        return false;
    }

    v4l2_format format;
    memset(&format, 0, sizeof format);
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    const bool haveCurrent = control(VIDIOC_G_FMT, &format) == 0;
    // Without a current format the size 0x0 is passed, which matches no option, since options need
    // positive sides.
    const FormatChoice choice = chooseFormat(queryOptions(haveCurrent ? int(format.fmt.pix.width) : 0,
                                                          haveCurrent ? int(format.fmt.pix.height) : 0),
                                             haveCurrent ? int(format.fmt.pix.width) : 0,
                                             haveCurrent ? int(format.fmt.pix.height) : 0);
    if (!choice.fourcc) {
        LogWrite(LOG_ERROR, "camera: %s offers neither YUYV nor Motion-JPEG", path.constData());
        release();
        return false;
    }
    memset(&format, 0, sizeof format);
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = uint32_t(choice.width);
    format.fmt.pix.height = uint32_t(choice.height);
    format.fmt.pix.pixelformat = choice.fourcc;
    format.fmt.pix.field = V4L2_FIELD_ANY;
    // The driver may adjust what it was asked for: what it answers is what it sends.
    if (control(VIDIOC_S_FMT, &format) < 0 || !CameraFrameConverter::supports(format.fmt.pix.pixelformat) ||
        format.fmt.pix.width == 0 || format.fmt.pix.height == 0 ||
        format.fmt.pix.width > uint32_t(CameraFrameConverter::kMaxSide) ||
        format.fmt.pix.height > uint32_t(CameraFrameConverter::kMaxSide)) {
        LogWrite(LOG_ERROR, "camera: %s refused the format %s %dx%d", path.constData(),
                 FourccText(choice.fourcc).constData(), choice.width, choice.height);
        release();
        return false;
    }
    m_fourcc = format.fmt.pix.pixelformat;
    m_width = int(format.fmt.pix.width);
    m_height = int(format.fmt.pix.height);
    // Where the driver gives no line length, it is worked out for YUYV, with four bytes for two
    // pixels: 1280 wide gives 2560, and an odd 641 is rounded up to 1284.
    m_stride = format.fmt.pix.bytesperline ? int(format.fmt.pix.bytesperline) : (m_width + 1) / 2 * 4;
    setFrameRate();
    if (!mapBuffers()) {
        release();
        return false;
    }
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        release();
        return false;
    }
    LogWrite(LOG_DEBUG, "camera: %s opened, %s %dx%d", path.constData(), FourccText(m_fourcc).constData(),
             m_width, m_height);
    return true;
}

void V4l2CameraCapture::setFrameRate() {
    v4l2_streamparm parm;
    memset(&parm, 0, sizeof parm);
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (control(VIDIOC_G_PARM, &parm) < 0 || !(parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)) {
        LogWrite(LOG_DEBUG, "camera: the driver keeps its own frame rate");
        return;
    }
    // The driver takes the time per frame, not the rate: 15 frames a second is 1/15.
    parm.parm.capture.timeperframe.numerator = 1;
    parm.parm.capture.timeperframe.denominator = kFramesPerSecond;
    if (control(VIDIOC_S_PARM, &parm) < 0)
        LogWrite(LOG_WARMING, "camera: frame rate not set: %s", strerror(errno));
}

bool V4l2CameraCapture::mapBuffers() {
    v4l2_requestbuffers request;
    memset(&request, 0, sizeof request);
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    // The driver may change the count. With fewer than two, it would have no buffer to fill while
    // run() holds one.
    if (control(VIDIOC_REQBUFS, &request) < 0 || request.count < 2) {
        LogWrite(LOG_ERROR, "camera: no capture buffers: %s", strerror(errno));
        return false;
    }
    for (unsigned i = 0; i < request.count; ++i) {
        v4l2_buffer buffer;
        memset(&buffer, 0, sizeof buffer);
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (control(VIDIOC_QUERYBUF, &buffer) < 0) return false;
        void* start = mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, buffer.m.offset);
        if (start == MAP_FAILED) {
            LogWrite(LOG_ERROR, "camera: cannot map buffer %u: %s", i, strerror(errno));
            return false;
        }
        // Recorded only once mapped, so release() after a failure unmaps exactly those that exist.
        m_buffers.push_back({start, buffer.length});
    }
    return true;
}

// Copes with a partly opened object and with repeated calls, since each resource is tested and
// then reset. The mappings go first, because a driver may refuse to free buffers that are still
// mapped.
void V4l2CameraCapture::release() {
    for (const Buffer& b : m_buffers) munmap(b.start, b.length);
    m_buffers.clear();
    if (m_fd >= 0) {
        v4l2_requestbuffers request;
        memset(&request, 0, sizeof request);
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        control(VIDIOC_REQBUFS, &request);  // count 0 frees the driver's buffers
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_wakeFd >= 0) ::close(m_wakeFd);
    m_wakeFd = -1;
}

bool V4l2CameraCapture::start(FrameCallback callback) {
    if (m_fd < 0 || m_wakeFd < 0 || !callback || m_running.load()) return false;
    if (m_thread.joinable()) stop();  // a thread that ended by itself (camera unplugged)
    // The driver fills only queued buffers, so all are handed over before streaming starts.
    for (unsigned i = 0; i < m_buffers.size(); ++i) {
        v4l2_buffer buffer;
        memset(&buffer, 0, sizeof buffer);
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (control(VIDIOC_QBUF, &buffer) < 0) {
            LogWrite(LOG_ERROR, "camera: cannot queue buffer %u: %s", i, strerror(errno));
            return false;
        }
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (control(VIDIOC_STREAMON, &type) < 0) {
        LogWrite(LOG_ERROR, "camera: %s does not start: %s", QFile::encodeName(m_device).constData(),
                 strerror(errno));
        control(VIDIOC_STREAMOFF, &type);  // takes the queued buffers back
        return false;
    }
    // run() does not read the wake-up descriptor, so the signal of an earlier stop() is still in
    // it. Left there, it would end the new thread at its first poll.
    uint64_t drained;
    while (read(m_wakeFd, &drained, sizeof drained) > 0) {
    }
    // Set before the thread exists: set afterwards, it could overwrite the false of a thread that
    // had already ended.
    m_running.store(true);
    m_thread = StartThread(&V4l2CameraCapture::run, this, std::move(callback));
    return true;
}

// Works on a thread that ended by itself too, and does nothing without one. It must not be called
// from the frame callback, as the thread would then join itself.
void V4l2CameraCapture::stop() {
    if (!m_thread.joinable()) return;
    const uint64_t one = 1;
    if (write(m_wakeFd, &one, sizeof one) < 0) LogWrite(LOG_ERROR, "camera: cannot wake the capture thread");
    m_thread.join();
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // After the join, so that no buffer is in use. This takes every buffer back from the driver,
    // and start() can queue them anew.
    control(VIDIOC_STREAMOFF, &type);
    m_running.store(false);
}

void V4l2CameraCapture::run(FrameCallback callback) {
    const QByteArray path = QFile::encodeName(m_device);
    bool dropping = false;
    for (;;) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        const int ready = poll(fds, 2, kStallMs);
        if (ready < 0 && errno == EINTR) continue;
        // The wake-up is tested before the camera, so stop() wins even when a frame is waiting.
        if (ready < 0 || (fds[1].revents & POLLIN)) break;
        if (ready == 0) continue;  // a stalled camera: keep waiting until stopped
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            LogWrite(LOG_ERROR, "camera: %s stopped delivering (unplugged?)", path.constData());
            break;
        }
        v4l2_buffer buffer;
        memset(&buffer, 0, sizeof buffer);
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (control(VIDIOC_DQBUF, &buffer) < 0) {
            if (errno == EAGAIN || errno == EIO) continue;
            LogWrite(LOG_ERROR, "camera: %s failed: %s", path.constData(), strerror(errno));
            break;
        }
        if (buffer.index >= m_buffers.size()) continue;
        const long long dequeuedUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count();
        const Buffer& mapped = m_buffers[buffer.index];
        int width = 0, height = 0;
        // The length is the smaller of what the driver reports and what is mapped, so the
        // converter is never told of bytes beyond the mapping.
        const bool ok = !(buffer.flags & V4L2_BUF_FLAG_ERROR) &&
                        m_converter.convert(m_fourcc, static_cast<const uint8_t*>(mapped.start),
                                            std::min<size_t>(buffer.bytesused, mapped.length), m_width,
                                            m_height, m_stride, &m_frame, &width, &height);
        if (ok) {
            if (dropping) LogWrite(LOG_DEBUG, "camera: frames are readable again");
            dropping = false;
            // The data lives in m_frame, which is handed to the converter again for the next
            // frame, so the callback must copy what it wants to keep.
            CameraFrame frame;
            frame.data = m_frame.data();
            frame.size = int(m_frame.size());
            frame.width = width;
            frame.height = height;
            frame.takenUs = dequeuedUs;
            callback(frame);
        } else if (!dropping) {
            LogWrite(LOG_WARMING, "camera: damaged or short frame dropped");
            dropping = true;
        }
        // Damaged frames go back too, or the driver would run out of buffers. It comes after the
        // callback, so a slow callback holds one buffer.
        if (control(VIDIOC_QBUF, &buffer) < 0) {
            LogWrite(LOG_ERROR, "camera: %s cannot requeue: %s", path.constData(), strerror(errno));
            break;
        }
    }
    // isRunning() turns false here even without stop(), but the thread stays joinable until stop()
    // or start() joins it.
    m_running.store(false);
}

}  // namespace kvos
