/* A PCM device with a real-time clock and no sound: playback frames are consumed and capture frames (silence)
 * produced at the stream's rate. Put under ALSA's file plugin, it gives a file-backed device the pace of a
 * sound card, so tests on machines without one read and write in real time.
 *
 *   pcm.paced { type kvpaced }   with   pcm_type.kvpaced { lib "/full/path/libasound_module_pcm_kvpaced.so" }
 */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

/* One open stream, allocated when the plugin opens and freed in kvpaced_close. Apart from the
   reset in kvpaced_prepare, hw is moved by advance() alone; last and carry keep the clock between
   calls, so calls at irregular moments still add up to the rate. */
typedef struct {
    snd_pcm_ioplug_t io;
    int timer;
    int running;
    double last;    /* seconds, when the position was last moved */
    double carry;   /* fraction of a frame not yet moved */
    snd_pcm_uframes_t hw; /* position, wraps at the boundary */
} kvpaced_t;

/* Monotonic, so setting the system time cannot make the stream jump. */
static double now_seconds(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

/* Frames from one position forward to another, where positions wrap at the boundary. With a
   boundary of 1000, from 990 to 10 is 1000 - 990 + 10 = 20. Equal positions give 0. */
static snd_pcm_uframes_t distance(const snd_pcm_ioplug_t* io, snd_pcm_uframes_t from, snd_pcm_uframes_t to) {
    snd_pcm_uframes_t boundary;
    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    snd_pcm_sw_params_current(io->pcm, sw);
    snd_pcm_sw_params_get_boundary(sw, &boundary);
    return to >= from ? to - from : boundary - from + to;
}

/* Moves the position by the time passed, never past what playback queued or capture has room for. */
static void advance(kvpaced_t* p) {
    snd_pcm_ioplug_t* io = &p->io;
    const double t = now_seconds();
    /* At 44100 Hz, 5 ms gives 220.5 frames: 220 are moved and 0.5 is carried, so the next 5 ms
       make 221. Without the carry each call would lose its fraction and the stream would run slow. */
    double due = (t - p->last) * io->rate + p->carry;
    p->last = t;
    if (!p->running) return;
    snd_pcm_uframes_t move = (snd_pcm_uframes_t)due;
    p->carry = due - (double)move;
    /* Playback can consume what the application has written beyond hw. Capture can fill what the
       unread frames leave free: with a buffer of 1024 and 1000 unread, 24. */
    snd_pcm_uframes_t limit;
    if (io->stream == SND_PCM_STREAM_PLAYBACK)
        limit = distance(io, p->hw, io->appl_ptr);
    else
        limit = io->buffer_size - distance(io, io->appl_ptr, p->hw);
    if (move >= limit) {
        /* Underrun or overrun: the clock waits for the application instead of running ahead. */
        move = limit;
        p->carry = 0;
    }
    snd_pcm_uframes_t boundary;
    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    snd_pcm_sw_params_current(io->pcm, sw);
    snd_pcm_sw_params_get_boundary(sw, &boundary);
    p->hw = (p->hw + move) % boundary;
}

static int kvpaced_start(snd_pcm_ioplug_t* io) {
    kvpaced_t* p = io->private_data;
    p->running = 1;
    /* The clock starts here, so time passed since opening or preparing does not count as sound.
       The 5 ms timer only wakes pollers; the number of frames comes from the elapsed time, not
       from the ticks. */
    p->last = now_seconds();
    p->carry = 0;
    struct itimerspec spec = {{0, 5000000}, {0, 5000000}};
    timerfd_settime(p->timer, 0, &spec, NULL);
    return 0;
}

static int kvpaced_stop(snd_pcm_ioplug_t* io) {
    kvpaced_t* p = io->private_data;
    p->running = 0;
    /* A zero time disarms the timer, so a stopped stream causes no wakeups. */
    struct itimerspec spec = {{0, 0}, {0, 0}};
    timerfd_settime(p->timer, 0, &spec, NULL);
    return 0;
}

static int kvpaced_prepare(snd_pcm_ioplug_t* io) {
    kvpaced_t* p = io->private_data;
    kvpaced_stop(io);
    p->hw = 0;
    return 0;
}

static snd_pcm_sframes_t kvpaced_pointer(snd_pcm_ioplug_t* io) {
    kvpaced_t* p = io->private_data;
    advance(p);
    return (snd_pcm_sframes_t)p->hw;
}

/* Playback samples are dropped and capture areas filled with silence; either way the whole size
   counts as done. The position does not move here, only with the clock. */
static snd_pcm_sframes_t kvpaced_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                          snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    if (io->stream == SND_PCM_STREAM_CAPTURE)
        snd_pcm_areas_silence(areas, offset, io->channels, size, io->format);
    return (snd_pcm_sframes_t)size;
}

static int kvpaced_poll_revents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds,
                                unsigned short* revents) {
    kvpaced_t* p = io->private_data;
    uint64_t ticks;
    (void)nfds;
    /* Reading clears the timer's expirations; left unread, the descriptor would stay readable and
       poll would return at once. It is non-blocking, so the read cannot hang when no tick is
       pending. */
    if (pfd[0].revents & POLLIN) (void)!read(p->timer, &ticks, sizeof ticks);
    advance(p);
    snd_pcm_sframes_t avail = snd_pcm_avail_update(io->pcm);
    *revents = 0;
    /* A tick alone is no event: while the stream runs, revents stays 0 until a full period is
       available. Stopped playback counts as writable whatever the room, so it can be filled before
       the start. */
    if (avail < 0)
        *revents = POLLERR;
    else if (!p->running && io->stream == SND_PCM_STREAM_PLAYBACK)
        *revents = POLLOUT;
    else if ((snd_pcm_uframes_t)avail >= io->period_size)
        *revents = io->stream == SND_PCM_STREAM_PLAYBACK ? POLLOUT : POLLIN;
    return 0;
}

static int kvpaced_poll_descriptors(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int space) {
    kvpaced_t* p = io->private_data;
    if (space < 1) return 0;
    pfd[0].fd = p->timer;
    pfd[0].events = POLLIN;
    pfd[0].revents = 0;
    return 1;
}

static int kvpaced_poll_descriptors_count(snd_pcm_ioplug_t* io) {
    (void)io;
    return 1;
}

static int kvpaced_close(snd_pcm_ioplug_t* io) {
    kvpaced_t* p = io->private_data;
    close(p->timer);
    free(p);
    return 0;
}

static const snd_pcm_ioplug_callback_t kvpaced_callbacks = {
    .start = kvpaced_start,
    .stop = kvpaced_stop,
    .pointer = kvpaced_pointer,
    .transfer = kvpaced_transfer,
    .close = kvpaced_close,
    .prepare = kvpaced_prepare,
    .poll_descriptors_count = kvpaced_poll_descriptors_count,
    .poll_descriptors = kvpaced_poll_descriptors,
    .poll_revents = kvpaced_poll_revents,
};

SND_PCM_PLUGIN_DEFINE_FUNC(kvpaced) {
    snd_config_iterator_t i, next;
    (void)root;
    snd_config_for_each(i, next, conf) {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id;
        if (snd_config_get_id(n, &id) < 0) continue;
        /* Any other field fails the open, so a misspelt option is not silently ignored. */
        if (strcmp(id, "comment") == 0 || strcmp(id, "type") == 0 || strcmp(id, "hint") == 0) continue;
        SNDERR("Unknown field %s", id);
        return -EINVAL;
    }
    kvpaced_t* p = calloc(1, sizeof *p);
    if (!p) return -ENOMEM;
    p->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (p->timer < 0) {
        free(p);
        return -errno;
    }
    p->io.version = SND_PCM_IOPLUG_VERSION;
    p->io.name = "kvpaced";
    p->io.callback = &kvpaced_callbacks;
    p->io.private_data = p;
    /* Makes ALSA take the reported pointer as one that wraps at the boundary, as hw does, and not
       at the buffer size. */
    p->io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA;
    /* If this fails, the timer and memory are released by hand. Once it has succeeded,
       snd_pcm_ioplug_delete closes the PCM and so calls kvpaced_close; releasing them here as well
       would free them twice. */
    int err = snd_pcm_ioplug_create(&p->io, name, stream, mode);
    if (err < 0) {
        close(p->timer);
        free(p);
        return err;
    }
    static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_MMAP_INTERLEAVED};
    static const unsigned int formats[] = {SND_PCM_FORMAT_S16_LE};
    if ((err = snd_pcm_ioplug_set_param_list(&p->io, SND_PCM_IOPLUG_HW_ACCESS, 2, access)) < 0 ||
        (err = snd_pcm_ioplug_set_param_list(&p->io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 8)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_RATE, 8000, 192000)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 1 << 20)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0) {
        snd_pcm_ioplug_delete(&p->io);
        return err;
    }
    *pcmp = p->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(kvpaced);
