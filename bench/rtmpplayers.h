#pragma once

// Many RTMP players in a few threads, for measuring a media node from outside: each speaks what
// `ffmpeg -i rtmp://… -c copy` speaks to the node (handshake, connect, createStream, play with the
// URL's application and name), then counts the audio and video messages that arrive, reading nothing
// into a demuxer. A node's cost per player is what is measured; the players' own cost stays small
// beside it (libavformat readers, one thread each, spent some 2.6 ms of CPU per player per second
// here, as much as the node itself).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/error.h>
}

namespace rtmpplayers {

inline double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What one play saw, shared by its owner and the thread that reads it.
struct Stats {
    std::atomic<double> openMs{-1}, firstPacketMs{-1}, firstVideoMs{-1}, endedMs{-1};
    // How far behind live the latest picture came: its arrival less its stream time, over the least that
    // difference has been for this play (the play at its most live). A player that falls behind gets its
    // pictures later and later; one that catches up gets them faster than the stream has them.
    std::atomic<double> lagMs{-1};
    std::atomic<int> packets{0}, video{0}, error{0};  // error: an AVERROR code, when it ended
    // Video messages that carry no picture (an H.264 decoder configuration or end of sequence), not counted
    // in `video`; pictures whose stream time is not after the one before (a picture twice).
    std::atomic<int> videoHeaders{0}, repeated{0};
    std::atomic<bool> ended{false};
    std::atomic<bool> abandoned{false};  // its owner is gone: close it
};

// AMF0 values, as far as reading a command's name, transaction and the numbers after them needs.
class Amf {
public:
    Amf(const uint8_t* data, size_t size) : m_p(data), m_end(data + size) {}
    bool ok() const { return m_ok; }
    std::string string() {
        if (!need(3) || *m_p != 2) return fail(), std::string();
        const size_t n = size_t(m_p[1]) << 8 | m_p[2];
        m_p += 3;
        if (!need(n)) return fail(), std::string();
        std::string s(reinterpret_cast<const char*>(m_p), n);
        m_p += n;
        return s;
    }
    double number() {
        if (!need(9) || *m_p != 0) return fail(), 0.0;
        uint64_t bits = 0;
        for (int i = 1; i <= 8; ++i) bits = bits << 8 | m_p[i];
        m_p += 9;
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    void skip() {
        if (!need(1)) return fail();
        const uint8_t type = *m_p++;
        switch (type) {
        case 0: return advance(8);
        case 1: return advance(1);
        case 2: return advance(length(2));
        case 3: return properties();
        case 5: case 6: return;
        case 8: advance(4); return properties();
        case 10: {
            const size_t n = length(4);
            for (size_t i = 0; i < n && m_ok; ++i) skip();
            return;
        }
        case 11: return advance(10);
        case 12: return advance(length(4));
        default: return fail();
        }
    }

private:
    bool need(size_t n) const { return m_ok && size_t(m_end - m_p) >= n; }
    void fail() { m_ok = false; }
    void advance(size_t n) {
        if (!need(n)) return fail();
        m_p += n;
    }
    size_t length(int bytes) {
        if (!need(size_t(bytes))) return fail(), 0;
        size_t n = 0;
        for (int i = 0; i < bytes; ++i) n = n << 8 | *m_p++;
        return n;
    }
    void properties() {
        while (m_ok) {
            const size_t key = length(2);
            if (key == 0 && need(1) && *m_p == 9) return advance(1);
            advance(key);
            skip();
        }
    }
    const uint8_t* m_p;
    const uint8_t* m_end;
    bool m_ok = true;
};

class AmfWriter {
public:
    AmfWriter& string(const std::string& s) {
        m_out.push_back(2);
        return raw(s);
    }
    AmfWriter& number(double d) {
        m_out.push_back(0);
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        for (int i = 7; i >= 0; --i) m_out.push_back(uint8_t(bits >> (i * 8)));
        return *this;
    }
    AmfWriter& boolean(bool b) {
        m_out.push_back(1);
        m_out.push_back(b ? 1 : 0);
        return *this;
    }
    AmfWriter& null() {
        m_out.push_back(5);
        return *this;
    }
    AmfWriter& begin() {
        m_out.push_back(3);
        return *this;
    }
    AmfWriter& key(const std::string& k) { return raw(k); }
    AmfWriter& end() {
        m_out.insert(m_out.end(), {0, 0, 9});
        return *this;
    }
    const std::vector<uint8_t>& bytes() const { return m_out; }

private:
    AmfWriter& raw(const std::string& s) {
        m_out.push_back(uint8_t(s.size() >> 8));
        m_out.push_back(uint8_t(s.size()));
        m_out.insert(m_out.end(), s.begin(), s.end());
        return *this;
    }
    std::vector<uint8_t> m_out;
};

// One play's connection, owned by the loop that reads it.
class Connection {
public:
    Connection(std::shared_ptr<Stats> stats, double start, std::string host, std::string app, std::string name)
        : m_stats(std::move(stats)), m_start(start), m_host(std::move(host)), m_app(std::move(app)),
          m_name(std::move(name)) {}
    ~Connection() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int fd() const { return m_fd; }
    double lastReadMs() const { return m_lastRead; }
    const std::shared_ptr<Stats>& stats() const { return m_stats; }

    // Starts the connect; false when it failed at once (ended then).
    bool connectTo(const sockaddr_storage& address, socklen_t size) {
        m_fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_fd < 0) return end(AVERROR(errno));
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), size) < 0 && errno != EINPROGRESS)
            return end(AVERROR(errno));
        m_lastRead = NowMs();
        // C0 and C1: version 3, time, zero, and 1528 bytes of anything.
        m_out.push_back(3);
        m_out.resize(1 + 1536, 0);
        for (size_t i = 9; i < m_out.size(); ++i) m_out[i] = uint8_t(i * 7);
        return true;
    }

    // Reads and writes what the socket allows; false once the play ended.
    bool service(uint8_t* buffer, size_t size) {
        if (!flush()) return false;
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, size, 0);
            if (n == 0) return end(AVERROR_EOF);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                if (errno == EINTR) continue;
                return end(AVERROR(errno));
            }
            m_lastRead = NowMs();
            m_received += uint64_t(n);
            if (!take(buffer, size_t(n))) return end(AVERROR_INVALIDDATA);
            if (size_t(n) < size) break;
        }
        if (m_ackWindow && m_received - m_acked >= m_ackWindow) {
            m_acked = m_received;
            const uint32_t seq = uint32_t(m_received);
            const uint8_t body[4] = {uint8_t(seq >> 24), uint8_t(seq >> 16), uint8_t(seq >> 8), uint8_t(seq)};
            message(2, 3, 0, body, 4);
        }
        return flush();
    }
    bool wantsWrite() const { return m_sent < m_out.size(); }
    bool end(int error) {
        if (!m_stats->ended) {
            m_stats->error = error;
            m_stats->endedMs = NowMs() - m_start;
            m_stats->ended = true;
        }
        return false;
    }

private:
    bool flush() {
        while (m_sent < m_out.size()) {
            const ssize_t n = ::send(m_fd, m_out.data() + m_sent, m_out.size() - m_sent, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOTCONN) return true;
                if (errno == EINTR) continue;
                return end(AVERROR(errno));
            }
            m_sent += size_t(n);
        }
        m_out.clear();
        m_sent = 0;
        return true;
    }

    // One message in chunks of our chunk size (all we send is small: one chunk).
    void message(uint32_t csid, uint8_t type, uint32_t stream, const uint8_t* body, size_t size) {
        size_t done = 0;
        bool first = true;
        while (first || done < size) {
            const size_t n = std::min(size - done, size_t(m_sendChunk));
            if (first) {
                m_out.push_back(uint8_t(csid));
                const uint8_t header[11] = {0, 0, 0, uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size), type,
                                            uint8_t(stream), uint8_t(stream >> 8), uint8_t(stream >> 16),
                                            uint8_t(stream >> 24)};
                m_out.insert(m_out.end(), header, header + 11);
            } else {
                m_out.push_back(uint8_t(0xC0 | csid));
            }
            m_out.insert(m_out.end(), body + done, body + done + n);
            done += n;
            first = false;
        }
    }
    void command(uint32_t stream, const AmfWriter& amf) { message(3, 20, stream, amf.bytes().data(), amf.bytes().size()); }

    bool take(const uint8_t* data, size_t size) {
        if (m_handshake < 3073) {
            const size_t n = std::min(size, size_t(3073 - m_handshake));
            if (m_handshake < 1 + 1536) {
                const size_t from = m_handshake;
                const size_t upto = std::min(size_t(1 + 1536), m_handshake + n);
                if (from == 0 && n > 0 && data[0] != 3) return false;
                for (size_t i = std::max<size_t>(from, 1); i < upto; ++i) m_s1.push_back(data[i - from]);
            }
            m_handshake += n;
            data += n;
            size -= n;
            if (m_handshake < 3073) return true;
            // C2 echoes S1; then our chunk size, and connect.
            m_out.insert(m_out.end(), m_s1.begin(), m_s1.end());
            m_s1.clear();
            m_s1.shrink_to_fit();
            const uint8_t chunk[4] = {0, 0, 0x10, 0};  // 4096
            message(2, 1, 0, chunk, 4);
            m_sendChunk = 4096;
            const std::string tcUrl = "rtmp://" + m_host + "/" + m_app;
            command(0, AmfWriter()
                           .string("connect")
                           .number(1)
                           .begin()
                           .key("app").string(m_app)
                           .key("flashVer").string("LNX 9,0,124,2")
                           .key("tcUrl").string(tcUrl)
                           .key("fpad").boolean(false)
                           .key("capabilities").number(15)
                           .key("audioCodecs").number(4071)
                           .key("videoCodecs").number(252)
                           .key("videoFunction").number(1)
                           .end());
        }
        m_in.insert(m_in.end(), data, data + size);
        size_t at = 0;
        while (at < m_in.size()) {
            const size_t used = chunk(m_in.data() + at, m_in.size() - at);
            if (used == size_t(-1)) return false;
            if (used == 0) break;
            at += used;
        }
        m_in.erase(m_in.begin(), m_in.begin() + long(at));
        return true;
    }

    struct Incoming {
        uint32_t length = 0, stream = 0, timestamp = 0, delta = 0;
        uint8_t type = 0;
        uint8_t avcPacketType = 1;  // of a video message: 0 configuration, 1 picture, 2 end of sequence
        bool extended = false;
        uint32_t got = 0;
        std::vector<uint8_t> body;  // kept only for the messages read here
    };

    // One chunk from `data`: the bytes it took, 0 when it is not all here yet, -1 when it makes no sense.
    size_t chunk(const uint8_t* data, size_t size) {
        if (size < 1) return 0;
        const uint8_t fmt = data[0] >> 6;
        uint32_t csid = data[0] & 0x3F;
        size_t at = 1;
        if (csid == 0) {
            if (size < 2) return 0;
            csid = 64 + data[1];
            at = 2;
        } else if (csid == 1) {
            if (size < 3) return 0;
            csid = 64 + data[1] + (uint32_t(data[2]) << 8);
            at = 3;
        }
        static const size_t kHeader[4] = {11, 7, 3, 0};
        if (size < at + kHeader[fmt]) return 0;
        Incoming& in = m_streams[csid];
        const uint8_t* h = data + at;
        uint32_t stamp = 0;
        if (fmt <= 2) stamp = uint32_t(h[0]) << 16 | uint32_t(h[1]) << 8 | h[2];
        if (fmt <= 1) {
            in.length = uint32_t(h[3]) << 16 | uint32_t(h[4]) << 8 | h[5];
            in.type = h[6];
        }
        if (fmt == 0) in.stream = uint32_t(h[7]) | uint32_t(h[8]) << 8 | uint32_t(h[9]) << 16 | uint32_t(h[10]) << 24;
        at += kHeader[fmt];
        if (fmt <= 2) in.extended = stamp == 0xFFFFFF;
        if (in.extended) {
            if (size < at + 4) return 0;
            if (fmt <= 2)
                stamp = uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 |
                        data[at + 3];
            at += 4;
        }
        if (fmt <= 2) {  // a new message; a type 3 chunk after a whole one starts one of the same header
            in.got = 0;
            in.body.clear();
        }
        const uint32_t left = in.length - in.got;
        const uint32_t n = std::min(left, m_readChunk);
        if (size < at + n) return 0;
        if (in.got == 0) {  // a message's first chunk: its time, absolute (type 0) or after the last one's
            if (fmt == 0) in.timestamp = 0;
            if (fmt <= 2) in.delta = stamp;
            in.timestamp += in.delta;
            // An H.264 video tag: codec id 7 in the first byte, the packet type in the second.
            in.avcPacketType = in.type == 9 && n >= 2 && (data[at] & 0x0F) == 7 ? data[at + 1] : 1;
        }
        const bool keep = in.type != 8 && in.type != 9;
        if (keep) {
            if (in.length > (1u << 20)) return size_t(-1);
            in.body.insert(in.body.end(), data + at, data + at + n);
        }
        in.got += n;
        at += n;
        if (in.got >= in.length) {
            if (!complete(in)) return size_t(-1);
            in.body.clear();
            in.got = 0;
        }
        return at;
    }

    bool complete(Incoming& in) {
        const double at = NowMs() - m_start;
        const std::vector<uint8_t>& b = in.body;
        switch (in.type) {
        case 8:
        case 9:
            if (m_stats->firstPacketMs < 0) m_stats->firstPacketMs = at;
            if (in.type == 9 && in.avcPacketType != 1) {
                ++m_stats->videoHeaders;
            } else if (in.type == 9) {
                if (m_stats->firstVideoMs < 0) m_stats->firstVideoMs = at;
                ++m_stats->video;
                if (m_pictures++ > 0 && int32_t(in.timestamp - m_lastPicture) <= 0) ++m_stats->repeated;
                m_lastPicture = in.timestamp;
                const double late = at - double(in.timestamp);
                m_mostLive = std::min(m_mostLive, late);
                m_stats->lagMs = late - m_mostLive;
            }
            ++m_stats->packets;
            return true;
        case 1:  // set chunk size
            if (b.size() < 4) return false;
            m_readChunk = (uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]) & 0x7FFFFFFF;
            return m_readChunk > 0;
        case 5:  // window acknowledgement size
            if (b.size() >= 4) m_ackWindow = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
            return true;
        case 4:  // user control: a ping is answered
            if (b.size() >= 6 && b[0] == 0 && b[1] == 6) {
                uint8_t pong[6] = {0, 7, b[2], b[3], b[4], b[5]};
                message(2, 4, 0, pong, 6);
            }
            return true;
        case 20: {
            Amf amf(b.data(), b.size());
            const std::string name = amf.string();
            const double transaction = amf.number();
            if (!amf.ok()) return true;
            if (name == "_result" && transaction == 1) {
                command(0, AmfWriter().string("createStream").number(2).null());
            } else if (name == "_result" && transaction == 2) {
                amf.skip();
                const double stream = amf.number();
                if (!amf.ok()) return false;
                m_playStream = uint32_t(stream);
                command(m_playStream, AmfWriter().string("play").number(0).null().string(m_name).number(-1000));
            } else if (name == "_error") {
                m_stats->error = AVERROR(EACCES);
                return false;
            } else if (name == "onStatus") {
                const std::string text(b.begin(), b.end());
                if (text.find("NetStream.Play.Start") != std::string::npos && m_stats->openMs < 0)
                    m_stats->openMs = at;
                else if (text.find("NetStream.Play.Failed") != std::string::npos ||
                         text.find("NetStream.Play.StreamNotFound") != std::string::npos)
                    return false;
            }
            return true;
        }
        default:
            return true;
        }
    }

    std::shared_ptr<Stats> m_stats;
    const double m_start;
    const std::string m_host, m_app, m_name;
    int m_fd = -1;
    double m_lastRead = 0;
    std::vector<uint8_t> m_out, m_in, m_s1;
    size_t m_sent = 0, m_handshake = 0;
    uint32_t m_sendChunk = 128, m_readChunk = 128, m_ackWindow = 0, m_playStream = 0;
    uint64_t m_received = 0, m_acked = 0;
    double m_mostLive = 1e300;  // the least arrival less stream time of this play's pictures
    uint64_t m_pictures = 0;
    uint32_t m_lastPicture = 0;  // the stream time of the latest picture
    std::map<uint32_t, Incoming> m_streams;
};

// A thread with its epoll set, reading every connection given to it; one without a byte for
// `timeoutMs` ends as timed out, as libavformat's rw_timeout does.
class Loop {
public:
    explicit Loop(double timeoutMs) : m_timeoutMs(timeoutMs) {
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.ptr = nullptr;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &e);
        m_thread = std::thread([this] { run(); });
    }
    ~Loop() {
        m_stop = true;
        const uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one);
        m_thread.join();
        ::close(m_wake);
        ::close(m_epoll);
    }
    // The reading thread's id, for its CPU time (/proc/self/task/<tid>/stat); 0 until it runs.
    pid_t tid() const { return m_tid; }
    void add(std::unique_ptr<Connection> connection) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_incoming.push_back(std::move(connection));
        }
        const uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one);
    }

private:
    void watch(Connection* c, bool add) {
        epoll_event e{};
        e.events = EPOLLIN | EPOLLRDHUP | (c->wantsWrite() ? EPOLLOUT : 0u);
        e.data.ptr = c;
        ::epoll_ctl(m_epoll, add ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, c->fd(), &e);
    }
    void drop(Connection* c) {
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, c->fd(), nullptr);
        m_connections.erase(c);
    }
    void run() {
        m_tid = ::gettid();
        std::vector<uint8_t> buffer(256 * 1024);
        std::vector<epoll_event> events(256);
        double lastSweep = NowMs();
        while (!m_stop) {
            const int n = ::epoll_wait(m_epoll, events.data(), int(events.size()), 100);
            for (int i = 0; i < n; ++i) {
                auto* c = static_cast<Connection*>(events[size_t(i)].data.ptr);
                if (!c) {
                    uint64_t count;
                    (void)!::read(m_wake, &count, sizeof count);
                    std::vector<std::unique_ptr<Connection>> incoming;
                    {
                        std::lock_guard<std::mutex> lock(m_mutex);
                        incoming.swap(m_incoming);
                    }
                    for (auto& one : incoming) {
                        Connection* raw = one.get();
                        m_connections[raw] = std::move(one);
                        watch(raw, true);
                    }
                    continue;
                }
                if (m_connections.find(c) == m_connections.end()) continue;
                const bool writable = c->wantsWrite();
                if (!c->service(buffer.data(), buffer.size())) {
                    drop(c);
                    continue;
                }
                if (writable != c->wantsWrite()) watch(c, false);
            }
            const double now = NowMs();
            if (now - lastSweep < 100) continue;
            lastSweep = now;
            for (auto it = m_connections.begin(); it != m_connections.end();) {
                Connection* c = it->first;
                ++it;
                if (c->stats()->abandoned) {
                    drop(c);
                } else if (now - c->lastReadMs() > m_timeoutMs) {
                    c->end(AVERROR(ETIMEDOUT));
                    drop(c);
                }
            }
        }
    }

    const double m_timeoutMs;
    int m_epoll = -1, m_wake = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<pid_t> m_tid{0};
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Connection>> m_incoming;
    std::map<Connection*, std::unique_ptr<Connection>> m_connections;
    std::thread m_thread;
};

// The loops every player shares: a few threads, however many players.
inline std::vector<std::unique_ptr<Loop>>& Loops() {
    static std::vector<std::unique_ptr<Loop>> loops = [] {
        std::vector<std::unique_ptr<Loop>> made;
        for (int i = 0; i < 2; ++i) made.push_back(std::make_unique<Loop>(10000));
        return made;
    }();
    return loops;
}

inline Loop& LoopFor(size_t index) { return *Loops()[index % Loops().size()]; }

// The reading threads' ids (those that run yet).
inline std::vector<pid_t> ReaderThreads() {
    std::vector<pid_t> tids;
    for (const auto& loop : Loops())
        if (loop->tid()) tids.push_back(loop->tid());
    return tids;
}

// Starts a play of `url` (rtmp://host[:port]/app[?query]/name[?query]) on one of the loops.
inline std::shared_ptr<Stats> Play(const std::string& url, double start) {
    auto stats = std::make_shared<Stats>();
    static std::atomic<size_t> next{0};
    const std::string prefix = "rtmp://";
    const size_t hostEnd = url.find('/', prefix.size());
    const size_t nameAt = url.rfind('/');
    if (url.rfind(prefix, 0) != 0 || hostEnd == std::string::npos || nameAt <= hostEnd) {
        stats->error = AVERROR(EINVAL);
        stats->ended = true;
        return stats;
    }
    const std::string hostPort = url.substr(prefix.size(), hostEnd - prefix.size());
    const size_t colon = hostPort.rfind(':');
    const std::string host = colon == std::string::npos ? hostPort : hostPort.substr(0, colon);
    const std::string port = colon == std::string::npos ? "1935" : hostPort.substr(colon + 1);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    auto connection = std::make_unique<Connection>(stats, start, hostPort, url.substr(hostEnd + 1, nameAt - hostEnd - 1),
                                                   url.substr(nameAt + 1));
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
        connection->end(AVERROR(EHOSTUNREACH));
        return stats;
    }
    sockaddr_storage address{};
    std::memcpy(&address, found->ai_addr, found->ai_addrlen);
    const socklen_t size = found->ai_addrlen;
    ::freeaddrinfo(found);
    if (connection->connectTo(address, size)) LoopFor(next++).add(std::move(connection));
    return stats;
}

}  // namespace rtmpplayers
