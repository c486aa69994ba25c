/*
 * Turns pushed I420 pictures and microphone sound into one FLV stream and sends it to the URL in
 * the settings. Pictures arrive on the caller's thread and sound through the microphone handlers;
 * both land in bounded queues under m_mutex, and m_wake rouses the sender thread, which does the
 * encoding, muxing and writing. Each kind of media has its own clock that maps capture times onto
 * stream times counted from Start. Blocking network calls run against m_ioDeadlineMs, which
 * Interrupt checks. Start launches both threads, and Stop lets the sender drain the queues and
 * encoders before it joins them.
 */
#include "livepublisher.h"
#include "liveaverror.h"
#include "threadstart.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>

#include "livemic.h"
#include "livepicturestages.h"
#include "log.h"

namespace {
// Stream times start this far in, so the AAC encoder's priming lands at a positive time.
const long long kLeadMs = 100;

// Microseconds on a steady clock with no meaningful zero: only differences between two readings
// are used, for the stage times.
long long SteadyUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

// The queues and the wanted values are built from m_settings, not from the moved-from parameter,
// so m_settings must stay declared before them in the class.
LivePublisher::LivePublisher(Settings settings, FailureHandler onFailure)
    : m_settings(std::move(settings)),
      m_onFailure(std::move(onFailure)),
      m_video(m_settings.videoQueue),
      m_audio(m_settings.audioQueue),
      m_wantWidth(m_settings.encode.width),
      m_wantHeight(m_settings.encode.height),
      m_micOn(m_settings.micOn),
      m_micDevice(m_settings.micDevice) {}

// Destroying a std::thread that is still joinable ends the process, so the threads are joined here
// at the latest.
LivePublisher::~LivePublisher() { Stop(); }

void LivePublisher::Start() {
    // A running publisher ignores a second Start. m_stop is not cleared here, so one object serves
    // one publish.
    if (m_sender.joinable()) return;
    // libavcodec and libx264 would chat on stderr; failures are logged here.
    static std::once_flag quiet;
    // The log level belongs to the whole process, so it is set once however many publishers start.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
    // Must come before the threads: NowMs counts from it, and both threads read it without a lock.
    m_started = std::chrono::steady_clock::now();
    LivePictureStages::Take();  // the stage times said at the stop are this publish's
    m_sender = StartThread([this] { RunSender(); });
    m_mic = StartThread([this] { RunMic(); });
}

// Must not be called from one of the handlers: they run on the threads joined here, and a thread
// cannot join itself.
void LivePublisher::Stop() {
    if (!m_sender.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The deadline is stored before m_stop because Interrupt reads both without the lock. The
        // other way round it could see the stop with the old deadline of 0 and cut off the final
        // flush.
        m_stopDeadlineMs = NowMs() + m_settings.stopTimeoutMs;
        m_stop = true;
    }
    // The flag was set under the mutex, so a thread that has just found nothing to do cannot miss
    // this wake.
    m_wake.notify_all();
    m_sender.join();
    m_mic.join();
}

// Milliseconds since Start. The I/O deadlines, the stop deadline and the stream times share this
// scale, so they can be compared directly.
long long LivePublisher::NowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_started)
        .count();
}

// The first item pins its capture time to the present plus the lead; later ones keep their capture
// distance from it. A first picture captured at 5000 and pushed at 40 ms gets 140, and one
// captured at 5033 gets 173, however late it is pushed.
long long LivePublisher::StreamTime(long long captureMs, StreamClock* clock) {
    if (!clock->set) {
        clock->set = true;
        clock->firstCapture = captureMs;
        clock->firstStream = NowMs() + kLeadMs;
    }
    return clock->firstStream + (captureMs - clock->firstCapture);
}

void LivePublisher::PushVideo(const char* data, int length, const AVE::VideoCaptureFormat& format,
                              unsigned long long referenceTime, unsigned int timeScale) {
    if (!m_settings.video) return;
    const int width = format.width, height = format.height;
    // Chroma planes are half size rounded up: a width of 5 needs 3 chroma bytes per row.
    const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    // The copy below relies on these checks: every row it reads lies within length, and no stride
    // is shorter than its row. The size limit also keeps the sums small.
    bool whole = data && format.pixel_format == AVE::PIXEL_FORMAT_I420 && width > 0 && height > 0 &&
                 width <= 8192 && height <= 8192 && format.strides[0] >= width &&
                 format.strides[1] >= chromaWidth && format.strides[2] >= chromaWidth &&
                 static_cast<long long>(length) >=
                     static_cast<long long>(format.strides[0]) * height +
                         static_cast<long long>(format.strides[1] + format.strides[2]) * chromaHeight;
    // The reference time counts in units of 1/timeScale second: 45000 at a scale of 90000 is 500
    // ms. A scale of 0 means it is in milliseconds already.
    long long captureMs = timeScale ? static_cast<long long>(referenceTime * 1000 / timeScale)
                                    : static_cast<long long>(referenceTime);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!whole) {
        // Only the first bad picture is logged, so a source that keeps sending them cannot flood
        // the log.
        if (m_videoInvalid++ == 0)
            LogWrite(LOG_ERROR,
                     "live sdk: a pushed picture is not a whole I420 frame, dropped (and any more)");
        return;
    }
    // The slot may be a used one with an earlier picture's values, so every field is written
    // again. It is filled under the lock, which keeps the sender from popping a half-copied
    // picture.
    LiveVideoFrame& frame = m_video.Push();
    frame.width = width;
    frame.height = height;
    frame.timeMs = StreamTime(captureMs, &m_videoClock);
    m_lastPushMs = NowMs();
    m_lastPushStreamMs = frame.timeMs;
    frame.pushedUs = SteadyUs();
    // The stored picture has no row padding: 1280x720 takes 921600 + 2 * 230400 = 1382400 bytes,
    // whatever the strides were.
    frame.data.resize(static_cast<size_t>(width) * height +
                      2 * static_cast<size_t>(chromaWidth) * chromaHeight);
    uint8_t* to = frame.data.data();
    const uint8_t* from = reinterpret_cast<const uint8_t*>(data);
    const int rows[3] = {height, chromaHeight, chromaHeight};
    const int bytes[3] = {width, chromaWidth, chromaWidth};
    for (int plane = 0; plane < 3; ++plane) {
        for (int row = 0; row < rows[plane]; ++row) {
            // Only the visible bytes of a row are taken: with a stride of 1344 and a width of
            // 1280, the last 64 are skipped.
            std::memcpy(to, from + static_cast<size_t>(row) * format.strides[plane], bytes[plane]);
            to += bytes[plane];
        }
        from += static_cast<size_t>(format.strides[plane]) * rows[plane];
    }
    m_videoQueueMost = std::max(m_videoQueueMost, m_video.Size());
    m_wake.notify_all();
}

void LivePublisher::RequestKeyframe() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_keyframeWanted = true;
    }
    m_wake.notify_all();
}

// Only notes the wish; EncodeVideo acts on it at the next picture, since the encoder belongs to
// the sender thread. A size that is not positive leaves the previous wish standing.
void LivePublisher::SetEncodeSize(int width, int height) {
    if (width <= 0 || height <= 0) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wantWidth = width;
    m_wantHeight = height;
}

void LivePublisher::SetMic(bool on, const std::string& device) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_micOn = on;
        m_micDevice = device;
    }
    m_wake.notify_all();
}

// The lock covers the queues and their high mark. The sent counts, encoder size and connection
// state are atomics that the sender updates without it.
LivePublisher::Stats LivePublisher::GetStats() const {
    Stats stats;
    std::lock_guard<std::mutex> lock(m_mutex);
    stats.videoPushed = m_video.Pushed();
    stats.videoDropped = m_video.Dropped();
    stats.videoQueued = m_video.Size();
    stats.videoQueueMost = m_videoQueueMost;
    stats.videoQueueCapacity = m_video.Capacity();
    stats.audioDropped = m_audio.Dropped();
    stats.videoSent = m_videoSent;
    stats.audioSent = m_audioSent;
    stats.encodeWidth = m_encodeWidth;
    stats.encodeHeight = m_encodeHeight;
    stats.connected = m_connected;
    return stats;
}

// libavformat polls this during blocking network calls, and 1 makes the call give up. With a stall
// timeout of 5000, a write begun at 8000 ms is cut off once NowMs passes 13000.
int LivePublisher::Interrupt(void* opaque) {
    auto* self = static_cast<LivePublisher*>(opaque);
    long long now = self->NowMs();
    // Before the connection stands there is nothing to flush, so a stop ends the attempt at once.
    // Afterwards the flush may go on until the stop deadline.
    if (self->m_stop && (!self->m_connected || now > self->m_stopDeadlineMs)) return 1;
    long long deadline = self->m_ioDeadlineMs;
    return deadline > 0 && now > deadline ? 1 : 0;
}

// ---- sender thread ------------------------------------------------------------------------------------

void LivePublisher::MaybeStarted() {
    if (!m_connected) return;
    if (!m_settings.video && !m_micOpened) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Without pictures the microphone is all the stream carries.
        if (m_micOn) return;
    }
    // The sender and the microphone thread can both get here; the exchange lets just one of them
    // call the handler, and m_mutex is no longer held then.
    if (m_startedSaid.exchange(true)) return;
    if (m_onStarted) m_onStarted();
}

void LivePublisher::RunSender() {
    std::string error;
    bool ok = Connect(&error);
    if (ok) MaybeStarted();
    while (ok) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(
                lock, [this] { return m_stop || m_keyframeWanted || !m_video.Empty() || !m_audio.Empty(); });
        }
        // Leaves without popping anything: the drain after the loop sends what is still queued.
        if (m_stop) break;
        ok = SendQueued(false, &error);
    }
    if (ok && m_connected) {
        // Stopping: what was captured before the stop still goes out.
        ok = SendQueued(true, &error);
        if (ok && m_videoEncoder.IsOpen() && !m_videoEncoder.Flush([this](AVPacket* p) {
                return Write(p, m_videoStream, &m_lastVideoDts, false);
            }))
            ok = false;
        if (ok && !m_audioEncoder.Flush(
                      [this](AVPacket* p) { return Write(p, m_audioStream, &m_lastAudioDts, false); }))
            ok = false;
    }
    // Runs after a failed Connect too, so it has to cope with a half-built output. It comes before
    // the failure handler, which therefore finds the connection closed.
    Disconnect(ok);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_audio.Dropped() > 0)
            LogWrite(LOG_NOTE,
                     "live sdk: %lld sound chunks left out: they came faster than the sender could send them",
                     m_audio.Dropped());
    }
    // Errors during a stop are not reported: the stop deadline itself can make the last writes
    // fail.
    if (!ok && !m_stop) {
        LogWrite(LOG_ERROR, "live sdk: publishing failed: %s", error.c_str());
        if (m_onFailure) m_onFailure(error);
    }
}

bool LivePublisher::Connect(std::string* error) {
    std::string failure;
    if (m_settings.video) {
        LiveVideoEncoder::Settings encode = m_settings.encode;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            encode.width = m_wantWidth;
            encode.height = m_wantHeight;
        }
        // The encoders open before the muxer is set up, because the streams below copy their
        // parameters from the encoder contexts.
        if (!m_videoEncoder.Open(encode, &failure)) {
            *error = failure;
            return false;
        }
        m_encodeWidth = m_videoEncoder.Current().width;
        m_encodeHeight = m_videoEncoder.Current().height;
    }
    if (!m_audioEncoder.Open(m_settings.audioBitrate, &failure)) {
        *error = failure;
        return false;
    }
    int result = avformat_alloc_output_context2(&m_output, nullptr, "flv", nullptr);
    if (result < 0) {
        *error = "no FLV muxer: " + AvError(result);
        return false;
    }
    // Set before the URL is opened, so that writing the header and later packets can be
    // interrupted as well.
    m_output->interrupt_callback = AVIOInterruptCB{&LivePublisher::Interrupt, this};
    m_startDts = AV_NOPTS_VALUE;
    m_output->flags |= AVFMT_FLAG_FLUSH_PACKETS;
    if (m_settings.video) {
        m_videoStream = avformat_new_stream(m_output, nullptr);
        avcodec_parameters_from_context(m_videoStream->codecpar, m_videoEncoder.Context());
        m_videoStream->time_base = AVRational{1, 1000};
    }
    // The sound stream is declared even while the microphone is off: streams must exist before the
    // header is written, so a later SetMic could not add one.
    m_audioStream = avformat_new_stream(m_output, nullptr);
    avcodec_parameters_from_context(m_audioStream->codecpar, m_audioEncoder.Context());
    m_audioStream->time_base = AVRational{1, 1000};

    AVDictionary* options = nullptr;
    av_dict_set(&options, "rtmp_live", "live", 0);
    av_dict_set(&options, "tcp_nodelay", "1", 0);
    // One time limit covers both opening the connection and writing the header.
    m_ioDeadlineMs = NowMs() + m_settings.connectTimeoutMs;
    result = avio_open2(&m_output->pb, m_settings.url.c_str(), AVIO_FLAG_WRITE, &m_output->interrupt_callback,
                        &options);
    // Frees the options that were not consumed and resets the pointer to null, so the dictionary
    // can be filled afresh for the muxer.
    av_dict_free(&options);
    if (result < 0) {
        m_ioDeadlineMs = 0;
        *error = "cannot reach the media server: " + AvError(result);
        return false;
    }
    av_dict_set(&options, "flvflags", "no_duration_filesize", 0);
    result = avformat_write_header(m_output, &options);
    av_dict_free(&options);
    m_ioDeadlineMs = 0;
    if (result < 0) {
        *error = "the media server took no stream header: " + AvError(result);
        return false;
    }
    // Set only after the header is written: from here on a stop gets its flush time, and
    // Disconnect may write a trailer.
    m_connected = true;
    return true;
}

void LivePublisher::Disconnect(bool flush) {
    if (m_output) {
        // A trailer needs a written header and a link that still works; after a failure it is left
        // out.
        if (m_connected && flush) {
            m_ioDeadlineMs = NowMs() + m_settings.stallTimeoutMs;
            av_write_trailer(m_output);
            m_ioDeadlineMs = 0;
        }
        // Freeing the context does not close the I/O it was given, so that is closed first.
        if (m_output->pb) avio_closep(&m_output->pb);
        avformat_free_context(m_output);
        m_output = nullptr;
    }
    m_videoStream = m_audioStream = nullptr;
    m_connected = false;
    m_videoEncoder.Close();
    m_audioEncoder.Close();
}

// Sends all queued sound, then one picture, or every picture when all is set. One picture per
// round lets sound that came during its encoding go out before the next. The lock is held only for
// each pop, so pushes do not wait for encoding or the network.
bool LivePublisher::SendQueued(bool all, std::string* error) {
    LiveAudioChunk& chunk = m_spentAudio;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_audio.Pop(chunk)) break;
        }
        if (!m_audioEncoder.Encode(
                chunk, [this](AVPacket* p) { return Write(p, m_audioStream, &m_lastAudioDts, false); })) {
            *error = "sending sound failed";
            return false;
        }
    }
    LiveVideoFrame& frame = m_spentVideo;
    do {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_video.Pop(frame)) break;
        }
        if (!EncodeVideo(frame, error)) return false;
    } while (all);
    // The flag is cleared even when there is no video encoder; left set, it would keep the
    // sender's wait from ever sleeping.
    if (m_keyframeWanted.exchange(false) && m_videoEncoder.IsOpen()) {
        // If the last picture had stream time 4000 and came 250 ms ago, the repeat goes out at
        // 4250.
        long long timeMs;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The picture's stream time moved on by the time it waited since it came.
            timeMs = m_lastPushStreamMs + (NowMs() - m_lastPushMs);
        }
        m_videoEncoder.RequestKeyframe();
        if (!m_videoEncoder.RepeatAsKeyframe(timeMs, [this](AVPacket* p) { return WriteVideo(p); })) {
            *error = "sending pictures failed";
            return false;
        }
    }
    return true;
}

bool LivePublisher::EncodeVideo(const LiveVideoFrame& frame, std::string* error) {
    if (!m_videoEncoder.IsOpen()) return true;
    auto sink = [this](AVPacket* p) { return WriteVideo(p); };
    // Starts from the current settings, so a reopened encoder differs in size only.
    LiveVideoEncoder::Settings want = m_videoEncoder.Current();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // I420 encoding wants even sizes: 641 becomes 640, and 1 becomes 2 rather than 0.
        want.width = std::max(2, m_wantWidth & ~1);
        want.height = std::max(2, m_wantHeight & ~1);
    }
    if (want.width != m_videoEncoder.Current().width || want.height != m_videoEncoder.Current().height) {
        // A new size is a new encoder: the old one hands over what it holds, the new one starts with a
        // keyframe and its own SPS/PPS, which the next packet carries to the muxer.
        if (!m_videoEncoder.Flush(sink)) {
            *error = "sending pictures failed";
            return false;
        }
        std::string failure;
        if (!m_videoEncoder.Open(want, &failure)) {
            *error = failure;
            return false;
        }
        m_encodeWidth = m_videoEncoder.Current().width;
        m_encodeHeight = m_videoEncoder.Current().height;
        // Set after the flush above, so the old encoder's last packets do not carry the new
        // header.
        m_newVideoHeader = true;
    }
    // This picture takes over a pending request, so SendQueued need not repeat it as a keyframe
    // afterwards.
    if (m_keyframeWanted.exchange(false)) m_videoEncoder.RequestKeyframe();
    const long long start = SteadyUs();
    m_videoWriteUs = 0;
    if (!m_videoEncoder.Encode(frame, sink)) {
        *error = "sending pictures failed";
        return false;
    }
    LivePictureStages::Add(LivePictureStages::kQueue, (start - frame.pushedUs) / 1000.0);
    // Packets are written from inside Encode, so their time is taken out: 12 ms in all with 4 ms
    // of writing counts as 8 ms encoding and 4 ms sending.
    LivePictureStages::Add(LivePictureStages::kEncode, (SteadyUs() - start - m_videoWriteUs) / 1000.0);
    if (m_videoWriteUs > 0) LivePictureStages::Add(LivePictureStages::kSend, m_videoWriteUs / 1000.0);
    return true;
}

bool LivePublisher::WriteVideo(AVPacket* packet) {
    const bool header = m_newVideoHeader;
    m_newVideoHeader = false;
    return Write(packet, m_videoStream, &m_lastVideoDts, header);
}

// Makes the packet's times fit for FLV, then writes it under a stall deadline. False ends the
// publish; a sound packet left out on purpose returns true.
bool LivePublisher::Write(AVPacket* packet, AVStream* stream, long long* lastDts, bool newHeader) {
    if (!stream || !m_output) return false;
    if (packet->dts == AV_NOPTS_VALUE) packet->dts = packet->pts;
    // FLV counts time from the first packet written, of either stream, and refuses anything earlier
    // ("Invalid argument"). The two streams have clocks of their own and sound leaves its encoder a frame
    // late, so the first packets come in either order. A picture from before that start is moved up to it
    // (it may be the keyframe the rest depend on); sound from before it is left out.
    if (m_startDts == AV_NOPTS_VALUE) {
        m_startDts = packet->dts;
    } else if (packet->dts < m_startDts) {
        // With a start at 100, a picture at 80 is written at 100, while sound at 80 is skipped
        // without counting as an error.
        if (stream == m_audioStream) return true;
        packet->dts = m_startDts;
    }
    // Each stream's times must rise for FLV; the encoders keep them so, this only guards the edge.
    if (packet->dts <= *lastDts) packet->dts = *lastDts + 1;
    // A packet whose decoding time was raised must not be shown before it is decoded.
    if (packet->pts < packet->dts) packet->pts = packet->dts;
    *lastDts = packet->dts;
    packet->stream_index = stream->index;
    // Writing the header may change a stream's time base, so the milliseconds are converted to
    // whatever it is now.
    av_packet_rescale_ts(packet, AVRational{1, 1000}, stream->time_base);
    if (newHeader) {
        const AVCodecContext* context = m_videoEncoder.Context();
        uint8_t* side = av_packet_new_side_data(packet, AV_PKT_DATA_NEW_EXTRADATA, context->extradata_size);
        if (side) std::memcpy(side, context->extradata, context->extradata_size);
    }
    // Renewed for each packet, so it limits a single stall and not the length of the publish.
    m_ioDeadlineMs = NowMs() + m_settings.stallTimeoutMs;
    const long long start = SteadyUs();
    // Writes straight away without interleaving the streams, so pictures are not held back while
    // the microphone is silent.
    int result = av_write_frame(m_output, packet);
    // Adds up, because one picture can yield several packets.
    if (stream == m_videoStream) m_videoWriteUs += SteadyUs() - start;
    m_ioDeadlineMs = 0;
    if (result < 0) {
        LogWrite(LOG_ERROR, "live sdk: writing to the media server failed: %s", AvError(result).c_str());
        return false;
    }
    if (stream == m_audioStream && m_audioSent == 0)
        LogWrite(LOG_NOTE, "live sdk: the first sound sent, at %lld ms of the stream",
                 static_cast<long long>(packet->dts));
    (stream == m_videoStream ? m_videoSent : m_audioSent)++;
    return true;
}

// ---- microphone thread --------------------------------------------------------------------------------

void LivePublisher::RunMic() {
    LiveMic::Handlers handlers;
    handlers.sound = [this](const int16_t* samples, long frames, unsigned rate, unsigned channels,
                            long long captureMs) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            LiveAudioChunk& chunk = m_audio.Push();
            chunk.rate = rate;
            chunk.channels = channels;
            chunk.timeMs = StreamTime(captureMs, &m_audioClock);
            // Samples are interleaved, so 480 frames of 2 channels are 960 values. They are copied
            // before the handler returns.
            chunk.samples.assign(samples, samples + frames * channels);
        }
        m_wake.notify_all();
    };
    handlers.opened = [this] {
        // Set before the call: whichever of the connection and the microphone comes second then
        // finds both in place.
        m_micOpened = true;
        MaybeStarted();
    };
    handlers.failed = [this](const std::string& reason) {
        if (m_onMicFailure) m_onMicFailure(reason);
    };
    handlers.microphoneGone = [this](bool gone, const std::string&) {
        if (m_onMicGone) m_onMicGone(gone);
    };
    LiveMic mic(
        !m_settings.video, std::move(handlers), [this] { return NowMs(); }, LiveMic::Timing());
    bool want = false;
    std::string device;
    // The first pass does not wait, so a microphone already switched on in the settings is opened
    // at once.
    for (int waitMs = 0;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // A change of the microphone or the stop ends the wait early.
            if (waitMs > 0)
                m_wake.wait_for(lock, std::chrono::milliseconds(waitMs),
                                [&] { return m_stop || m_micOn != want || m_micDevice != device; });
            if (m_stop) break;
            want = m_micOn;
            device = m_micDevice;
        }
        // Called without m_mutex, which the sound handler locks itself. The result is how long to
        // wait before the next turn.
        waitMs = mic.Turn(want, device);
    }
    mic.Close();
}
