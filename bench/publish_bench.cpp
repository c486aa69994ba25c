// What a live publish costs and how late its pictures arrive, at 1280x720 and 15 frames a second:
// - EncodeCost: the H.264 encoder's processor time per picture, as a share of one core at 15 a second
//   (goal: at most 0.20). EncodeCostCommandLine: the same pictures through the ffmpeg command line with
//   the encoder's own options (LiveVideoEncoder::CommandLine), its processor time as the same share. The
//   verdict at the end says both, their ratio and whether the goal is met.
// - GlassToGlass: a publisher pushes pictures stamped with a counter through nginx's RTMP module on
//   loopback; a low-delay reader pulls the stream, decodes and reads the counter back. Latency from the
//   push to the decoded picture (goals: p50 <= 200 ms, p95 <= 350 ms) and from opening the play to the
//   first picture (goal: <= 1500 ms). nginx with its RTMP module (Debian nginx-light, libnginx-mod-rtmp)
//   is started here with a configuration of its own; without it the benchmark is skipped.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "livemediaurl.h"
#include "loopbackport.h"
#include "livepublisher.h"
#include "livevideoencoder.h"

// posix_spawn takes the child's environment as an argument; nginx and ffmpeg both get this
// process's own.
extern char** environ;

namespace {
const int kWidth = 1280, kHeight = 720, kFps = 15;
// The stamp is kBits blocks of kBlock pixels side by side: 16 * 64 = 1024 columns, which fits in
// the 1280 of a row. Sixteen bits hold counters from 0 to 65535.
const int kBits = 16, kBlock = 64;
const int kBitrate = 1000000;
const double kCostGoal = 0.20;  // of a core, at 15 pictures a second
// Negative means not measured. The two encoder benchmarks fill these in and main reads them once
// the benchmarks have run.
double g_clientShare = -1, g_commandLineShare = -1;

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Processor time of the whole process, summed over its threads, so work that an encoder hands to
// threads of its own counts too. Time spent asleep does not.
double ProcessCpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// A moving picture (gradients and a sliding bar, so the encoder has work) with `counter` stamped into
// the top-left corner as 16 black or white blocks.
void Paint(std::vector<uint8_t>& i420, int frame, int counter) {
    // I420 is a full-size Y plane followed by U and V at half width and half height: 921600 +
    // 230400 + 230400 = 1382400 bytes here.
    i420.resize(size_t(kWidth) * kHeight * 3 / 2);
    uint8_t* y = i420.data();
    for (int row = 0; row < kHeight; ++row)
        for (int x = 0; x < kWidth; ++x) {
            int value = (x + row + frame * 8) & 0xff;
            // The bar is inverted luma within 39 columns of its centre. The centre moves 24
            // columns a frame and wraps at the width: frame 54 gives 1296 % 1280 = 16.
            if (std::abs(x - (frame * 24) % kWidth) < 40) value = 255 - value;
            y[size_t(row) * kWidth + x] = uint8_t(value);
        }
    uint8_t* u = y + size_t(kWidth) * kHeight;
    uint8_t* v = u + size_t(kWidth / 2) * (kHeight / 2);
    for (int i = 0; i < kWidth / 2 * kHeight / 2; ++i) {
        u[i] = uint8_t(128 + ((i + frame) % 64) - 32);
        v[i] = uint8_t(128 - ((i / 7 + frame) % 64) + 32);
    }
    for (int bit = 0; bit < kBits; ++bit) {
        // Bit 0 is the leftmost block. Counter 5 is binary 101, so blocks 0 and 2 are white and
        // the rest black. 235 and 16 are the ends of video-range luma, far from the threshold of
        // 128 in ReadCounter.
        uint8_t luma = (counter >> bit) & 1 ? 235 : 16;
        for (int row = 0; row < kBlock; ++row)
            std::fill_n(y + size_t(row) * kWidth + bit * kBlock, kBlock, luma);
        // Chroma has half the resolution, so a block is 32 by 32 there; 128 is neutral and leaves
        // the stamp without colour.
        for (int row = 0; row < kBlock / 2; ++row) {
            std::fill_n(u + size_t(row) * (kWidth / 2) + bit * kBlock / 2, kBlock / 2, uint8_t(128));
            std::fill_n(v + size_t(row) * (kWidth / 2) + bit * kBlock / 2, kBlock / 2, uint8_t(128));
        }
    }
}

// Undoes the stamp of Paint: averages the luma of each block and takes a mean above 128 as a set
// bit. A picture of another size gives -1, since the blocks would not be where they are looked
// for.
int ReadCounter(const AVFrame* frame) {
    if (frame->width != kWidth || frame->height != kHeight) return -1;
    int counter = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        long sum = 0;
        // Only the middle 32 by 32 pixels of a block count, which keeps compression blur at its
        // edges out of the mean. Rows are stepped by linesize because a decoder may pad them
        // beyond the width.
        for (int row = kBlock / 4; row < kBlock * 3 / 4; ++row)
            for (int x = kBlock / 4; x < kBlock * 3 / 4; ++x)
                sum += frame->data[0][row * frame->linesize[0] + bit * kBlock + x];
        if (sum / ((kBlock / 2) * (kBlock / 2)) > 128) counter |= 1 << bit;
    }
    return counter;
}

// Describes the buffer that Paint fills: the strides equal the plane widths, 1280 and 640, as its
// rows have no padding. The two must change together.
AVE::VideoCaptureFormat Format() {
    AVE::VideoCaptureFormat format;
    format.width = kWidth;
    format.height = kHeight;
    format.strides[0] = kWidth;
    format.strides[1] = format.strides[2] = kWidth / 2;
    format.pixel_format = AVE::PIXEL_FORMAT_I420;
    return format;
}

// Sorts its own copy, so the caller's order survives. With 100 values a share of 0.95 picks index
// 95, the 96th smallest; the min keeps a share of 1 inside the array. No values give -1.
double Percentile(std::vector<double> values, double share) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * values.size()))];
}

// nginx with the RTMP module in the foreground, on a free loopback port, for the life of the object.
class Nginx {
public:
    Nginx() {
        const char* module = "/usr/lib/nginx/modules/ngx_rtmp_module.so";
        // An early return leaves m_pid at 0, which is how Running reports that there is no server.
        if (access("/usr/sbin/nginx", X_OK) != 0 || access(module, R_OK) != 0) return;
        // mkdtemp writes the final name over the X's, so this has to be a writable array, not a
        // pointer to a literal.
        char dir[] = "/tmp/kv-bench-nginx-XXXXXX";
        if (!mkdtemp(dir)) return;
        m_dir = dir;
        m_port = FreeLoopbackPort();
        std::ofstream conf(m_dir + "/nginx.conf");
        // With daemon and master_process off, nginx stays the very process spawned below, so the
        // pid in m_pid is the one to signal and reap. wait_key makes a player's video start at a
        // key frame, so the first-picture time includes the wait for one.
        conf << "load_module " << module << ";\n"
             << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << "pid " << m_dir << "/nginx.pid;\nlock_file " << m_dir << "/nginx.lock;\n"
             << "error_log " << m_dir << "/error.log warn;\n"
             << "events { worker_connections 64; }\n"
             // nginx-rtmp's own access log is under /var/log, which an ordinary user cannot write.
             << "rtmp { log_format nokeys '$remote_addr [$time_local] $command \"$app\" \"$name\"';\n"
             << "  access_log " << m_dir << "/access.log nokeys;\n"
             << "  server { listen 127.0.0.1:" << m_port << "; chunk_size 4096;\n"
             << "  application live { live on; wait_key on; } } }\n";
        // Flushes the text to disk before nginx is started to read it.
        conf.close();
        // -e: the error log nginx opens before it reads its configuration.
        std::string prefix = m_dir + "/", file = m_dir + "/nginx.conf", errors = m_dir + "/error.log";
        const char* argv[] = {"/usr/sbin/nginx", "-p", prefix.c_str(), "-c",
                              file.c_str(),      "-e", errors.c_str(), nullptr};
        // posix_spawn returns an error number, and the pid is not to be relied on after a failure,
        // hence the reset to 0.
        if (posix_spawn(&m_pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            m_pid = 0;
            return;
        }
        // Polls for up to 500 * 10 ms, about 5 seconds, until the port listens. If it still does
        // not, Stop clears m_pid and the benchmark is skipped.
        for (int i = 0; i < 500 && !LoopbackPortListens(m_port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!LoopbackPortListens(m_port)) Stop();
    }
    ~Nginx() {
        // The server goes first, so it is no longer writing logs in the directory when that is
        // removed. m_dir is empty if the constructor gave up before making one.
        Stop();
        if (!m_dir.empty()) std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    bool Running() const { return m_pid > 0; }
    std::string Base() const { return "rtmp://127.0.0.1:" + std::to_string(m_port) + "/live"; }

private:
    void Stop() {
        // Makes a second call harmless, and keeps kill from getting pid 0, which would signal this
        // process's whole group.
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        // Waits for the exit as well as reaping the child, so nginx is gone when Stop returns.
        waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }
    std::string m_dir;
    int m_port = 0;
    pid_t m_pid = 0;
};

// Pushes stamped pictures at 15 a second and remembers when each counter went in.
class StampedPush {
public:
    // The thread starts in the constructor body, when the mutex, map and flag it uses are already
    // built. The publisher is borrowed and must outlive this object.
    explicit StampedPush(LivePublisher* publisher) : m_publisher(publisher) {
        m_thread = std::thread([this] { Run(); });
    }
    ~StampedPush() {
        // Run looks at the flag once a round, so the join may wait for the current picture and its
        // sleep.
        m_quit = true;
        m_thread.join();
    }
    // Called from the playing thread while Run adds entries, hence the lock. False means no
    // picture with that counter has been pushed.
    bool PushedAt(int counter, Clock::time_point* when) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_pushed.find(counter);
        if (it == m_pushed.end()) return false;
        *when = it->second;
        return true;
    }

private:
    void Run() {
        std::vector<uint8_t> picture;
        Clock::time_point next = Clock::now();
        for (int counter = 1; !m_quit; ++counter) {
            // The full counter drives the motion, its low 16 bits the stamp. The stamp wraps after
            // 65536 pictures, about 73 minutes at 15 a second, and later times then replace the
            // earlier ones.
            Paint(picture, counter, counter & 0xffff);
            // Taken after painting, so the cost of drawing the picture is not part of the latency.
            Clock::time_point now = Clock::now();
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Stored before the push, so the reader can't meet a counter whose time is still
                // missing.
                m_pushed[counter & 0xffff] = now;
            }
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
            m_publisher->PushVideo(reinterpret_cast<const char*>(picture.data()), int(picture.size()),
                                   Format(), static_cast<unsigned long long>(ms), 1000);
            // The deadline advances by a fixed 66666 microseconds rather than from the current
            // time, so painting and pushing don't slow the rate. After a late round the sleep
            // shrinks until the schedule is caught up.
            next += std::chrono::microseconds(1000000 / kFps);
            std::this_thread::sleep_until(next);
        }
    }
    LivePublisher* m_publisher;
    std::atomic<bool> m_quit{false};
    std::mutex m_mutex;
    std::map<int, Clock::time_point> m_pushed;
    std::thread m_thread;
};

// firstPictureMs stays at -1 when the open failed or no picture was decoded.
struct PlayResult {
    double firstPictureMs = -1;
    std::vector<double> latenciesMs;
};

// Plays the stream with libavformat's low-delay options for `seconds` after its first picture.
PlayResult Play(const std::string& url, StampedPush& push, double seconds) {
    PlayResult result;
    // Started before the connection is made, so the first-picture time covers connecting, probing
    // and waiting for a decodable picture.
    Clock::time_point opened = Clock::now();
    AVFormatContext* input = nullptr;
    AVDictionary* options = nullptr;
    // These options cut what libavformat would read and hold back on opening; its usual probing
    // would add to the times measured here.
    av_dict_set(&options, "rtmp_live", "live", 0);
    av_dict_set(&options, "fflags", "nobuffer", 0);
    av_dict_set(&options, "flags", "low_delay", 0);
    av_dict_set(&options, "probesize", "32", 0);
    av_dict_set(&options, "analyzeduration", "0", 0);
    int status = avformat_open_input(&input, url.c_str(), nullptr, &options);
    // avformat_open_input leaves the options it didn't use in the dictionary, so that is freed on
    // success and failure alike. On failure it has already freed the context, and the early return
    // has nothing to close.
    av_dict_free(&options);
    if (status < 0) return result;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    Clock::time_point first{};
    while (av_read_frame(input, packet) >= 0) {
        AVStream* stream = input->streams[packet->stream_index];
        // The decoder is made at the first video packet, from the parameters the stream has by
        // then, because no stream information is gathered up front.
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !decoder) {
            const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
            decoder = avcodec_alloc_context3(codec);
            avcodec_parameters_to_context(decoder, stream->codecpar);
            decoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
            // Slice threads work within one picture. Frame threads would hold pictures back, about
            // one per extra thread, and that delay would show up as latency.
            decoder->thread_type = FF_THREAD_SLICE;
            if (avcodec_open2(decoder, codec, nullptr) < 0) break;
        }
        if (decoder && stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            avcodec_send_packet(decoder, packet) == 0) {
            while (avcodec_receive_frame(decoder, frame) == 0) {
                Clock::time_point now = Clock::now();
                Clock::time_point pushed;
                int counter = ReadCounter(frame);
                // Comes before the counter is checked, so a picture with an unreadable stamp still
                // counts as the first, though it adds no latency.
                if (result.firstPictureMs < 0) {
                    result.firstPictureMs = Ms(now - opened);
                    first = now;
                }
                if (counter >= 0 && push.PushedAt(counter, &pushed))
                    result.latenciesMs.push_back(Ms(now - pushed));
            }
        }
        av_packet_unref(packet);
        // The time runs from the first picture, not from the open. With seconds at 0 the play ends
        // right after the packet that gave that picture; a play without one is given up after 10
        // seconds.
        if (result.firstPictureMs >= 0 && Ms(Clock::now() - first) > seconds * 1000) break;
        if (result.firstPictureMs < 0 && Ms(Clock::now() - opened) > 10000) break;
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    // Still null if no video packet came, which avcodec_free_context accepts.
    avcodec_free_context(&decoder);
    avformat_close_input(&input);
    return result;
}

void EncodeCost(benchmark::State& state) {
    av_log_set_level(AV_LOG_ERROR);
    LiveVideoEncoder encoder;
    std::string error;
    if (!encoder.Open({kWidth, kHeight, kFps, kBitrate}, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // Thirty pictures, two seconds' worth, are painted ahead and used in rotation, so painting
    // stays out of the processor time. The 300 iterations go round them ten times.
    std::vector<LiveVideoFrame> frames(30);
    for (int i = 0; i < int(frames.size()); ++i) {
        frames[i].width = kWidth;
        frames[i].height = kHeight;
        Paint(frames[i].data, i, i);
    }
    long long pts = 0, bytes = 0;
    // Packets are counted for the bit rate and go nowhere else.
    auto sink = [&](AVPacket* packet) {
        bytes += packet->size;
        return true;
    };
    int i = 0;
    double cpuStart = ProcessCpuSeconds();
    for (auto _ : state) {
        LiveVideoFrame& frame = frames[i++ % frames.size()];
        // Time moves on by 1000 / 15 = 66 ms in whole numbers, also when the pictures start over,
        // so the encoder sees rising timestamps.
        frame.timeMs = pts;
        pts += 1000 / kFps;
        encoder.Encode(frame, sink);
    }
    // Processor seconds per picture; times 15 this is the share of a core. 0.01 s a picture would
    // give 0.15.
    double cpuPerFrame = (ProcessCpuSeconds() - cpuStart) / state.iterations();
    state.counters["core_share_at_15fps"] = cpuPerFrame * kFps;
    g_clientShare = cpuPerFrame * kFps;
    // Bytes as bits over the stream's playing time, not the time the encoding took: 300 pictures
    // last 20 s, so 2500000 bytes would be 1000 kbit/s.
    state.counters["kbit_per_s"] = bytes * 8.0 / (state.iterations() / double(kFps)) / 1000;
}

// The pictures of EncodeCost, 300 of them, through `ffmpeg` on a pipe; its processor time from wait4.
void EncodeCostCommandLine(benchmark::State& state) {
    std::vector<std::vector<uint8_t>> frames(30);
    for (int i = 0; i < int(frames.size()); ++i) Paint(frames[i], i, i);
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    const std::string fps = std::to_string(kFps);
    // Raw video has no header, so pixel format, size and rate have to stand before the -i they
    // describe.
    std::vector<std::string> args{
        "/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error",      "-f", "rawvideo", "-pix_fmt",
        "yuv420p",         "-s",           size,        "-framerate", fps,  "-i",       "-"};
    for (const std::string& arg : LiveVideoEncoder::CommandLine({kWidth, kHeight, kFps, kBitrate}))
        args.push_back(arg);
    // The null muxer throws the encoded stream away, so no file writing enters the cost. Reading
    // the pictures from the pipe does.
    for (const char* arg : {"-f", "null", "-"}) args.push_back(arg);
    std::vector<char*> argv;
    // argv points into the strings of args, which therefore must not grow or change from here
    // until the spawn.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int pictures = 300;
    signal(SIGPIPE, SIG_IGN);  // an ffmpeg that ends early is a failed write, not the end of the bench
    for (auto _ : state) {
        int in[2];
        if (pipe(in) != 0) return state.SkipWithError("no pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        // Without this the child would hold a write end of its own standard input and wait for an
        // end of file that can't come.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        pid_t pid = 0;
        const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // Once the parent's copy is gone, ffmpeg holds the sole read end. If it exits early, write
        // fails instead of blocking on a full pipe.
        close(in[0]);
        if (failed) {
            close(in[1]);
            return state.SkipWithError("no ffmpeg (scripts/bench installs it)");
        }
        bool written = true;
        for (int i = 0; i < pictures && written; ++i) {
            const std::vector<uint8_t>& frame = frames[i % frames.size()];
            // A picture is far larger than the pipe, so write blocks while ffmpeg catches up. An
            // error or a short count ends the loop and fails the run below.
            written = write(in[1], frame.data(), frame.size()) == ssize_t(frame.size());
        }
        // This is the end of input for ffmpeg. It must come before wait4, or the two processes
        // would wait for each other.
        close(in[1]);
        int status = 0;
        struct rusage usage {};
        // Reports the usage of this one child, user and system time, with the encoder's threads
        // included.
        wait4(pid, &status, 0, &usage);
        if (!written || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return state.SkipWithError("ffmpeg failed");
        const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        // 3 s of processor time for 300 pictures would be 0.01 s each and a share of 0.15, the
        // same measure as in EncodeCost.
        state.counters["core_share_at_15fps"] = cpu / pictures * kFps;
        g_commandLineShare = cpu / pictures * kFps;
    }
}

void GlassToGlass(benchmark::State& state) {
    av_log_set_level(AV_LOG_ERROR);
    avformat_network_init();
    // Outlives the publisher and the pushing thread, which are made anew inside the loop, so the
    // server is there until both have stopped.
    Nginx nginx;
    if (!nginx.Running()) {
        state.SkipWithError("nginx with the RTMP module is not installed");
        return;
    }
    for (auto _ : state) {
        LivePublisher::Settings settings;
        settings.url = livemedia::StreamUrl(nginx.Base(), "bench", "1", "benchkey");
        settings.encode = {kWidth, kHeight, kFps, kBitrate};
        LivePublisher publisher(settings, nullptr);
        publisher.Start();
        // Declared after publisher and so destroyed before it: the pushing thread is joined while
        // the publisher still exists. Pushing starts at once, before the connection is up.
        StampedPush push(&publisher);
        while (!publisher.GetStats().connected) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Some seven pictures go out in this half second, so the player joins a stream that is
        // already running.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::string play = nginx.Base() + "/bench";
        PlayResult main = Play(play, push, 10);
        std::vector<double> firsts{main.firstPictureMs};
        // Three more plays, each ending at its first picture, join the long one to give four start
        // times for the best and worst figures.
        for (int i = 0; i < 3; ++i) firsts.push_back(Play(play, push, 0).firstPictureMs);
        state.counters["p50_ms"] = Percentile(main.latenciesMs, 0.5);
        state.counters["p95_ms"] = Percentile(main.latenciesMs, 0.95);
        state.counters["pictures"] = double(main.latenciesMs.size());
        state.counters["first_picture_ms_worst"] = *std::max_element(firsts.begin(), firsts.end());
        state.counters["first_picture_ms_best"] = *std::min_element(firsts.begin(), firsts.end());
        state.counters["dropped"] = double(publisher.GetStats().videoDropped);
        if (main.latenciesMs.empty()) state.SkipWithError("no stamped picture came back");
    }
}
}  // namespace

// The fixed count makes this the same 300 pictures that EncodeCostCommandLine sends within its
// single iteration.
BENCHMARK(EncodeCost)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(EncodeCostCommandLine)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(GlassToGlass)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // No verdict is printed if EncodeCost was filtered out or skipped. A missed goal shows in the
    // text alone; the exit code stays 0.
    if (g_clientShare >= 0) {
        std::printf("encoder cost: %.3f of a core at 15 pictures a second (goal: at most %.2f): %s\n",
                    g_clientShare, kCostGoal, g_clientShare <= kCostGoal ? "met" : "NOT MET");
        // The share is a divisor below, so both the unset -1 and a zero are kept out.
        if (g_commandLineShare > 0)
            std::printf(
                "  the ffmpeg command line at the same settings: %.3f (client / command line %.2fx)\n",
                g_commandLineShare, g_clientShare / g_commandLineShare);
    }
    return 0;
}
