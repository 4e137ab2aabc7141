/* An ALSA capture device for the end-to-end tests: it delivers the frame counter (frame n:
 * left = low 16 bits of n, right = high 16 bits) at real time, 44100 Hz S16_LE stereo, like a
 * microphone that waits for nobody. The counter follows the monotonic clock, so every opening
 * of the device agrees on which value belongs to which moment and what a reader missed is
 * visible as a jump. A reader that falls a whole buffer behind gets an overrun. While the file
 * named by `fail` exists the device is gone: it cannot be opened, and a running capture fails.
 *
 *   pcm_type.corvcounter { lib "/path/libasound_module_pcm_corvcounter.so" }
 *   pcm.!default {
 *       type corvcounter
 *       start 1            # the counter's value at `epoch` (default 1, so 0 is never a value)
 *       epoch "1234.5"     # CLOCK_MONOTONIC seconds; default: when the device is opened
 *       fail "/path/gone"  # optional
 *       log "/path/log"    # optional: one line per start, stop, overrun and failure
 *   }
 */

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#define RATE 44100u
#define CHANNELS 2u
#define FRAME_BYTES 4u

struct counter {
    snd_pcm_ioplug_t io;
    int timer;
    int64_t start_value;   /* the counter at the epoch */
    uint64_t epoch_ns;
    char *fail;
    char *log;
    uint64_t started_ns;   /* when the running capture began */
    uint64_t base;         /* the counter value of the running capture's first frame */
    uint64_t consumed;     /* frames handed to the reader since the start */
    int running;
    int overrun;           /* told once per start */
    int failed;
};

static uint64_t now_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

static uint64_t frames_in(uint64_t ns)
{
    return ns / 1000000000u * RATE + ns % 1000000000u * RATE / 1000000000u;
}

static void note(struct counter *c, const char *fmt, ...)
{
    if (!c->log)
        return;
    int fd = open(c->log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char line[256];
    int n = snprintf(line, sizeof line, "corvcounter %d: ", (int)getpid());
    va_list ap;
    va_start(ap, fmt);
    n += vsnprintf(line + n, sizeof line - (size_t)n, fmt, ap);
    va_end(ap);
    if (n > (int)sizeof line - 2)
        n = (int)sizeof line - 2;
    line[n++] = '\n';
    if (write(fd, line, (size_t)n) < 0) {
        /* a lost log line changes nothing for the reader */
    }
    close(fd);
}

static int gone(struct counter *c)
{
    if (!c->failed && c->fail && access(c->fail, F_OK) == 0) {
        c->failed = 1;
        note(c, "failing at value %llu", (unsigned long long)(c->base + c->consumed));
    }
    return c->failed;
}

/* Frames the clock has produced since the start that the reader has not taken. */
static uint64_t pending(const struct counter *c)
{
    uint64_t produced = frames_in(now_ns() - c->started_ns);
    return produced > c->consumed ? produced - c->consumed : 0;
}

static void arm(struct counter *c, int on)
{
    struct itimerspec spec;
    memset(&spec, 0, sizeof spec);
    if (on) {
        uint64_t ns = (uint64_t)c->io.period_size * 1000000000u / RATE;
        spec.it_interval.tv_sec = (time_t)(ns / 1000000000u);
        spec.it_interval.tv_nsec = (long)(ns % 1000000000u);
        spec.it_value = spec.it_interval;
    }
    timerfd_settime(c->timer, 0, &spec, NULL);
}

static int counter_start(snd_pcm_ioplug_t *io)
{
    struct counter *c = io->private_data;
    if (gone(c))
        return -ENODEV;
    c->started_ns = now_ns();
    c->base = (uint64_t)(c->start_value + (int64_t)frames_in(c->started_ns - c->epoch_ns));
    c->consumed = 0;
    c->running = 1;
    c->overrun = 0;
    arm(c, 1);
    note(c, "start at value %llu", (unsigned long long)c->base);
    return 0;
}

static int counter_stop(snd_pcm_ioplug_t *io)
{
    struct counter *c = io->private_data;
    if (c->running) {
        note(c, "stop at value %llu after %llu frames read", (unsigned long long)(c->base + c->consumed + pending(c)),
             (unsigned long long)c->consumed);
    }
    c->running = 0;
    arm(c, 0);
    return 0;
}

static snd_pcm_sframes_t counter_pointer(snd_pcm_ioplug_t *io)
{
    struct counter *c = io->private_data;
    if (gone(c))
        return -ENODEV;
    if (!c->running)
        return 0;
    uint64_t avail = pending(c);
    /* A full buffer counts as an overrun, so the position never moves a whole buffer between
       two calls and stays unambiguous modulo the buffer. */
    if (avail >= io->buffer_size) {
        if (!c->overrun++)
            note(c, "overrun at value %llu: %llu frames waiting", (unsigned long long)(c->base + c->consumed),
                 (unsigned long long)avail);
        return -EPIPE;
    }
    return (snd_pcm_sframes_t)((c->consumed + avail) % io->buffer_size);
}

static snd_pcm_sframes_t counter_transfer(snd_pcm_ioplug_t *io, const snd_pcm_channel_area_t *areas,
                                          snd_pcm_uframes_t offset, snd_pcm_uframes_t size)
{
    struct counter *c = io->private_data;
    if (gone(c))
        return -EIO;
    for (snd_pcm_uframes_t i = 0; i < size; i++) {
        uint32_t value = (uint32_t)(c->base + c->consumed + i);
        for (unsigned ch = 0; ch < CHANNELS; ch++) {
            const snd_pcm_channel_area_t *a = &areas[ch];
            unsigned char *p = (unsigned char *)a->addr + (a->first + (offset + i) * a->step) / 8;
            uint16_t half = ch == 0 ? (uint16_t)(value & 0xffff) : (uint16_t)(value >> 16);
            p[0] = (unsigned char)(half & 0xff);
            p[1] = (unsigned char)(half >> 8);
        }
    }
    c->consumed += size;
    return (snd_pcm_sframes_t)size;
}

static int counter_prepare(snd_pcm_ioplug_t *io)
{
    struct counter *c = io->private_data;
    if (gone(c))
        return -ENODEV;
    c->running = 0;
    c->consumed = 0;
    arm(c, 0);
    return 0;
}

static int counter_poll_revents(snd_pcm_ioplug_t *io, struct pollfd *pfd, unsigned int nfds, unsigned short *revents)
{
    struct counter *c = io->private_data;
    uint64_t ticks;
    (void)pfd;
    (void)nfds;
    while (read(c->timer, &ticks, sizeof ticks) > 0) {
    }
    if (gone(c))
        *revents = POLLERR;
    else
        *revents = c->running && pending(c) >= io->period_size ? POLLIN : 0;
    return 0;
}

static int counter_close(snd_pcm_ioplug_t *io)
{
    struct counter *c = io->private_data;
    if (c->running)
        counter_stop(io);
    close(c->timer);
    free(c->fail);
    free(c->log);
    free(c);
    return 0;
}

static const snd_pcm_ioplug_callback_t counter_callbacks = {
    .start = counter_start,
    .stop = counter_stop,
    .pointer = counter_pointer,
    .transfer = counter_transfer,
    .close = counter_close,
    .prepare = counter_prepare,
    .poll_revents = counter_poll_revents,
};

static int constrain(snd_pcm_ioplug_t *io)
{
    static const unsigned access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned format[] = {SND_PCM_FORMAT_S16_LE};
    int err;
    if ((err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, access)) < 0 ||
        (err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, format)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, CHANNELS, CHANNELS)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, RATE, RATE)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64 * FRAME_BYTES,
                                               RATE * FRAME_BYTES)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 128 * FRAME_BYTES,
                                               4 * RATE * FRAME_BYTES)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 1024)) < 0)
        return err;
    return 0;
}

static int config_string(snd_config_t *n, char **out)
{
    const char *s;
    int err = snd_config_get_string(n, &s);
    if (err < 0)
        return err;
    free(*out);
    *out = strdup(s);
    return *out ? 0 : -ENOMEM;
}

SND_PCM_PLUGIN_DEFINE_FUNC(corvcounter)
{
    snd_config_iterator_t i, next;
    struct counter *c = calloc(1, sizeof *c);
    char *epoch = NULL;
    int err = 0;
    (void)root;
    if (!c)
        return -ENOMEM;
    c->timer = -1;
    c->start_value = 1;
    snd_config_for_each(i, next, conf) {
        snd_config_t *n = snd_config_iterator_entry(i);
        const char *id;
        if (snd_config_get_id(n, &id) < 0)
            continue;
        if (!strcmp(id, "comment") || !strcmp(id, "type") || !strcmp(id, "hint"))
            continue;
        long v;
        if (!strcmp(id, "start")) {
            err = snd_config_get_integer(n, &v);
            c->start_value = v;
        }
        else if (!strcmp(id, "epoch"))
            err = config_string(n, &epoch);
        else if (!strcmp(id, "fail"))
            err = config_string(n, &c->fail);
        else if (!strcmp(id, "log"))
            err = config_string(n, &c->log);
        else {
            SNDERR("corvcounter: unknown field %s", id);
            err = -EINVAL;
        }
        if (err < 0)
            goto failed;
    }
    if (stream != SND_PCM_STREAM_CAPTURE) {
        SNDERR("corvcounter: capture only");
        err = -EINVAL;
        goto failed;
    }
    c->epoch_ns = epoch ? (uint64_t)(strtod(epoch, NULL) * 1e9) : now_ns();
    if (gone(c)) {
        err = -ENODEV;
        goto failed;
    }
    c->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (c->timer < 0) {
        err = -errno;
        goto failed;
    }
    c->io.version = SND_PCM_IOPLUG_VERSION;
    c->io.name = "frame counter at real time";
    c->io.poll_fd = c->timer;
    c->io.poll_events = POLLIN;
    c->io.mmap_rw = 0;
    c->io.callback = &counter_callbacks;
    c->io.private_data = c;
    err = snd_pcm_ioplug_create(&c->io, name, stream, mode);
    if (err < 0)
        goto failed;
    err = constrain(&c->io);
    if (err < 0) {
        snd_pcm_ioplug_delete(&c->io);
        free(epoch);
        return err;
    }
    note(c, "open, counter %lld at epoch", (long long)c->start_value);
    free(epoch);
    *pcmp = c->io.pcm;
    return 0;

failed:
    free(epoch);
    if (c->timer >= 0)
        close(c->timer);
    free(c->fail);
    free(c->log);
    free(c);
    return err;
}

SND_PCM_PLUGIN_SYMBOL(corvcounter);
