/* A slow disk for the tests: a FUSE file system that passes everything through to a folder of
 * the real disk, but writes at a set rate and holds every fsync for a set time, as a USB stick
 * or an SD card does. There is no other way to slow a disk down here: no device mapper, and no
 * I/O limits in cgroup v1.
 *
 *   slowfs BACKING MOUNTPOINT [--rate=BYTES_PER_SECOND] [--fsync-delay=MS] [-f] [-o writeback_cache]
 *
 * Writes from all threads share one rate: each write waits until the bytes before it would have
 * gone through. Unmount with `umount MOUNTPOINT` (as root) or `fusermount3 -u MOUNTPOINT`. */

#define FUSE_USE_VERSION 35
#define _GNU_SOURCE

#include <fuse3/fuse.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

struct options {
    unsigned long rate;        /* bytes per second; 0: unlimited */
    unsigned long fsync_delay; /* milliseconds */
};

static struct options g_opt = {2000000, 200};
static int g_backing = -1; /* the backing folder, opened before mounting over anything */
static pthread_mutex_t g_rate_lock = PTHREAD_MUTEX_INITIALIZER;
static double g_next_free; /* monotonic seconds at which the disk is free again */

static double now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static void sleep_until(double t)
{
    struct timespec ts;
    ts.tv_sec = (time_t)t;
    ts.tv_nsec = (long)((t - (double)ts.tv_sec) * 1e9);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, NULL) == EINTR) {
    }
}

/* The time the write of `bytes` takes at the set rate, after those queued before it. */
static void take_time(size_t bytes)
{
    if (g_opt.rate == 0)
        return;
    pthread_mutex_lock(&g_rate_lock);
    double start = now();
    if (g_next_free > start)
        start = g_next_free;
    g_next_free = start + (double)bytes / (double)g_opt.rate;
    const double done = g_next_free;
    pthread_mutex_unlock(&g_rate_lock);
    sleep_until(done);
}

/* FUSE gives absolute paths; the backing folder takes them relative to itself. */
static const char* rel(const char* path)
{
    while (*path == '/')
        ++path;
    return *path ? path : ".";
}

static int fail(void) { return -errno; }

static int fs_getattr(const char* path, struct stat* st, struct fuse_file_info* fi)
{
    if (fi)
        return fstat((int)fi->fh, st) < 0 ? fail() : 0;
    return fstatat(g_backing, rel(path), st, AT_SYMLINK_NOFOLLOW) < 0 ? fail() : 0;
}

static int fs_readlink(const char* path, char* buf, size_t size)
{
    ssize_t n = readlinkat(g_backing, rel(path), buf, size - 1);
    if (n < 0)
        return fail();
    buf[n] = '\0';
    return 0;
}

static int fs_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t off, struct fuse_file_info* fi,
                      enum fuse_readdir_flags flags)
{
    (void)off;
    (void)fi;
    (void)flags;
    int fd = openat(g_backing, rel(path), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return fail();
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return fail();
    }
    struct dirent* e;
    while ((e = readdir(dir)) != NULL) {
        struct stat st;
        memset(&st, 0, sizeof st);
        st.st_ino = e->d_ino;
        st.st_mode = (mode_t)(e->d_type << 12);
        if (fill(buf, e->d_name, &st, 0, 0))
            break;
    }
    closedir(dir);
    return 0;
}

static int fs_mkdir(const char* path, mode_t mode) { return mkdirat(g_backing, rel(path), mode) < 0 ? fail() : 0; }
static int fs_unlink(const char* path) { return unlinkat(g_backing, rel(path), 0) < 0 ? fail() : 0; }
static int fs_rmdir(const char* path) { return unlinkat(g_backing, rel(path), AT_REMOVEDIR) < 0 ? fail() : 0; }

static int fs_symlink(const char* target, const char* path)
{
    return symlinkat(target, g_backing, rel(path)) < 0 ? fail() : 0;
}

static int fs_rename(const char* from, const char* to, unsigned int flags)
{
    return renameat2(g_backing, rel(from), g_backing, rel(to), flags) < 0 ? fail() : 0;
}

static int fs_link(const char* from, const char* to)
{
    return linkat(g_backing, rel(from), g_backing, rel(to), 0) < 0 ? fail() : 0;
}

static int fs_chmod(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    if (fi)
        return fchmod((int)fi->fh, mode) < 0 ? fail() : 0;
    return fchmodat(g_backing, rel(path), mode, 0) < 0 ? fail() : 0;
}

static int fs_chown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi)
{
    if (fi)
        return fchown((int)fi->fh, uid, gid) < 0 ? fail() : 0;
    return fchownat(g_backing, rel(path), uid, gid, AT_SYMLINK_NOFOLLOW) < 0 ? fail() : 0;
}

static int fs_truncate(const char* path, off_t size, struct fuse_file_info* fi)
{
    if (fi)
        return ftruncate((int)fi->fh, size) < 0 ? fail() : 0;
    int fd = openat(g_backing, rel(path), O_WRONLY);
    if (fd < 0)
        return fail();
    int r = ftruncate(fd, size) < 0 ? fail() : 0;
    close(fd);
    return r;
}

static int fs_utimens(const char* path, const struct timespec tv[2], struct fuse_file_info* fi)
{
    if (fi)
        return futimens((int)fi->fh, tv) < 0 ? fail() : 0;
    return utimensat(g_backing, rel(path), tv, AT_SYMLINK_NOFOLLOW) < 0 ? fail() : 0;
}

static int fs_open(const char* path, struct fuse_file_info* fi)
{
    int fd = openat(g_backing, rel(path), fi->flags & ~O_NOFOLLOW);
    if (fd < 0)
        return fail();
    fi->fh = (uint64_t)fd;
    return 0;
}

static int fs_create(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    int fd = openat(g_backing, rel(path), fi->flags | O_CREAT, mode);
    if (fd < 0)
        return fail();
    fi->fh = (uint64_t)fd;
    return 0;
}

static int fs_read(const char* path, char* buf, size_t size, off_t off, struct fuse_file_info* fi)
{
    (void)path;
    ssize_t n = pread((int)fi->fh, buf, size, off);
    return n < 0 ? fail() : (int)n;
}

static int fs_write(const char* path, const char* buf, size_t size, off_t off, struct fuse_file_info* fi)
{
    (void)path;
    take_time(size);
    ssize_t n = pwrite((int)fi->fh, buf, size, off);
    return n < 0 ? fail() : (int)n;
}

static int fs_statfs(const char* path, struct statvfs* st)
{
    (void)path;
    return fstatvfs(g_backing, st) < 0 ? fail() : 0;
}

static int fs_release(const char* path, struct fuse_file_info* fi)
{
    (void)path;
    close((int)fi->fh);
    return 0;
}

static int fs_fsync(const char* path, int datasync, struct fuse_file_info* fi)
{
    (void)path;
    /* What is written is already through (at the rate); the flush itself costs its delay. */
    sleep_until(now() + (double)g_opt.fsync_delay / 1000.0);
    int r = datasync ? fdatasync((int)fi->fh) : fsync((int)fi->fh);
    return r < 0 ? fail() : 0;
}

static int fs_fallocate(const char* path, int mode, off_t off, off_t len, struct fuse_file_info* fi)
{
    (void)path;
    return fallocate((int)fi->fh, mode, off, len) < 0 ? fail() : 0;
}

/* Extended attributes by path: the program keeps its ring's position in one. */
static char* full_path(const char* path, char* out)
{
    snprintf(out, PATH_MAX, "/proc/self/fd/%d/%s", g_backing, rel(path));
    return out;
}

static int fs_setxattr(const char* path, const char* name, const char* value, size_t size, int flags)
{
    char p[PATH_MAX];
    return lsetxattr(full_path(path, p), name, value, size, flags) < 0 ? fail() : 0;
}

static int fs_getxattr(const char* path, const char* name, char* value, size_t size)
{
    char p[PATH_MAX];
    ssize_t n = lgetxattr(full_path(path, p), name, value, size);
    return n < 0 ? fail() : (int)n;
}

static int fs_listxattr(const char* path, char* list, size_t size)
{
    char p[PATH_MAX];
    ssize_t n = llistxattr(full_path(path, p), list, size);
    return n < 0 ? fail() : (int)n;
}

static int fs_removexattr(const char* path, const char* name)
{
    char p[PATH_MAX];
    return lremovexattr(full_path(path, p), name) < 0 ? fail() : 0;
}

static int fs_access(const char* path, int mask)
{
    return faccessat(g_backing, rel(path), mask, AT_SYMLINK_NOFOLLOW) < 0 ? fail() : 0;
}

static void* fs_init(struct fuse_conn_info* conn, struct fuse_config* cfg)
{
    (void)conn;
    /* Paths and attributes always come from the backing folder, never from a stale cache. */
    cfg->use_ino = 1;
    cfg->attr_timeout = 0;
    cfg->entry_timeout = 0;
    cfg->negative_timeout = 0;
    return NULL;
}

static const struct fuse_operations kOps = {
    .getattr = fs_getattr,
    .readlink = fs_readlink,
    .mkdir = fs_mkdir,
    .unlink = fs_unlink,
    .rmdir = fs_rmdir,
    .symlink = fs_symlink,
    .rename = fs_rename,
    .link = fs_link,
    .chmod = fs_chmod,
    .chown = fs_chown,
    .truncate = fs_truncate,
    .open = fs_open,
    .read = fs_read,
    .write = fs_write,
    .statfs = fs_statfs,
    .release = fs_release,
    .fsync = fs_fsync,
    .setxattr = fs_setxattr,
    .getxattr = fs_getxattr,
    .listxattr = fs_listxattr,
    .removexattr = fs_removexattr,
    .readdir = fs_readdir,
    .init = fs_init,
    .access = fs_access,
    .create = fs_create,
    .utimens = fs_utimens,
    .fallocate = fs_fallocate,
};

#define OPT(t, p) {t, offsetof(struct options, p), 1}
static const struct fuse_opt kOptSpec[] = {OPT("--rate=%lu", rate), OPT("--fsync-delay=%lu", fsync_delay),
                                           FUSE_OPT_END};

/* The first argument that is not an option is the backing folder; the rest go to FUSE. */
static int take_backing(void* data, const char* arg, int key, struct fuse_args* args)
{
    (void)args;
    char** backing = data;
    if (key == FUSE_OPT_KEY_NONOPT && !*backing) {
        *backing = realpath(arg, NULL);
        if (!*backing) {
            fprintf(stderr, "slowfs: %s: %s\n", arg, strerror(errno));
            exit(2);
        }
        return 0;
    }
    return 1;
}

int main(int argc, char** argv)
{
    struct fuse_args args = FUSE_ARGS_INIT(argc, argv);
    char* backing = NULL;
    if (fuse_opt_parse(&args, &g_opt, kOptSpec, NULL) < 0 || fuse_opt_parse(&args, &backing, NULL, take_backing) < 0)
        return 2;
    if (!backing) {
        fprintf(stderr, "usage: slowfs BACKING MOUNTPOINT [--rate=BYTES_PER_SECOND] [--fsync-delay=MS] [FUSE options]\n");
        return 2;
    }
    g_backing = open(backing, O_RDONLY | O_DIRECTORY);
    if (g_backing < 0) {
        fprintf(stderr, "slowfs: %s: %s\n", backing, strerror(errno));
        return 2;
    }
    free(backing);
    int r = fuse_main(args.argc, args.argv, &kOps, NULL);
    fuse_opt_free_args(&args);
    return r;
}
