// Preloaded into the updater by the crash sweep: counts the calls that change
// the card and kills the process with SIGKILL at one of them, before it
// takes effect.
//
// CARD_CRASH_ROOT     the card's root folder; only calls on paths below it,
//                     or on descriptors opened there, count
// CARD_CRASH_TALLY    a file outside the card that holds the count, so that
//                     it goes on across the exec of a new updater
// CARD_CRASH_AT       the call to die at; without it the calls are only counted
// CARD_CRASH_JOURNAL  a file outside the card that gets a line per counted
//                     call: its number, the call, the path
//
// Counted: open, openat and creat for writing (any open on the card is
// followed), write, pwrite, writev, rename, renameat, renameat2, unlink,
// unlinkat, remove, rmdir, mkdir, mkdirat, truncate, ftruncate, fsync and
// fdatasync, with glibc's 64-bit and checked variants.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

// Descriptors from this number up are not followed, so calls on them are not counted.
#define MAX_FDS 65536

// The root as given and as realpath resolves it. Paths are compared with both, since the updater
// may use either spelling.
static char card_root[PATH_MAX];
static char card_real[PATH_MAX];
// Calls are numbered from 1, so 0 means that no call is fatal.
static long crash_at;
// Points into the mapped tally file. It stays NULL when the sweep is not set up or the mapping
// fails, and then the wrappers just pass their calls on.
static _Atomic long* tally;
static int journal = -1;
// One mark per descriptor: nonzero while it stands for something opened on the card. Calls that
// get a descriptor and no path are judged by this.
static unsigned char on_card_fd[MAX_FDS];

// Runs as the library is loaded, before the updater's main. Without a root and a tally it returns
// early and leaves tally NULL.
__attribute__((constructor)) static void card_crash_start(void)
{
    const char* root = getenv("CARD_CRASH_ROOT");
    const char* tally_path = getenv("CARD_CRASH_TALLY");
    if (!root || !*root || !tally_path || !*tally_path)
        return;
    snprintf(card_root, sizeof card_root, "%s", root);
    size_t n = strlen(card_root);
    // "/mnt/card//" becomes "/mnt/card", because below() expects the slash right after the root. A
    // lone "/" is kept.
    while (n > 1 && card_root[n - 1] == '/')
        card_root[--n] = '\0';
    // A root that cannot be resolved is used as given in both places.
    if (!realpath(card_root, card_real))
        snprintf(card_real, sizeof card_real, "%s", card_root);
    const char* at = getenv("CARD_CRASH_AT");
    crash_at = at ? strtol(at, NULL, 10) : 0;
    // Straight to the kernel: these files lie outside the card and must not count.
    const int fd = (int)syscall(SYS_openat, AT_FDCWD, tally_path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Setting the length fills a new file with zeros, so the count starts at 0, and leaves an
    // existing count of that size alone. It also has to come before the mapping is used: touching
    // a page beyond the file's end would raise SIGBUS.
    if (fd >= 0 && syscall(SYS_ftruncate, fd, (long)sizeof(long)) == 0) {
        void* shared = mmap(NULL, sizeof(long), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (shared != MAP_FAILED)
            tally = shared;
    }
    // The mapping outlives the descriptor. Being shared with the file, it also keeps the count
    // when the process is killed.
    if (fd >= 0)
        syscall(SYS_close, fd);
    const char* journal_path = getenv("CARD_CRASH_JOURNAL");
    if (journal_path && *journal_path)
        journal = (int)syscall(SYS_openat, AT_FDCWD, journal_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

// A prefix alone is not enough: for the root "/card", "/card" and "/card/a" match, but "/cards/a"
// does not. An empty root matches nothing.
static int below(const char* path, const char* root)
{
    const size_t n = strlen(root);
    return n > 0 && strncmp(path, root, n) == 0 && (path[n] == '/' || path[n] == '\0');
}

// The path as the kernel would start from: absolute as given, or below the
// working folder or the folder that dirfd names.
static void absolute(int dirfd, const char* path, char* out, size_t size)
{
    if (path[0] == '/') {
        snprintf(out, size, "%s", path);
        return;
    }
    char base[PATH_MAX] = "";
    if (dirfd == AT_FDCWD) {
        if (!getcwd(base, sizeof base))
            base[0] = '\0';
    } else {
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
        // readlink adds no terminator and gives -1 on failure, so one byte is kept free and the
        // end is set by hand; a failure leaves an empty base.
        const ssize_t n = readlink(link, base, sizeof base - 1);
        base[n > 0 ? n : 0] = '\0';
    }
    snprintf(out, size, "%s/%s", base, path);
}

// Fills out with the full path even when the answer is no. count_rename depends on that to name
// both ends of a rename when one of them lies elsewhere.
static int path_on_card(int dirfd, const char* path, char* out, size_t size)
{
    if (!tally || !path)
        return 0;
    absolute(dirfd, path, out, size);
    return below(out, card_root) || below(out, card_real);
}

static int fd_on_card(int fd)
{
    return tally && fd >= 0 && fd < MAX_FDS && on_card_fd[fd];
}

// Stores a 0 as well as a 1: descriptor numbers are reused, and a mark left by an earlier file
// must not pass to the next one.
static void follow(int fd, int on_card)
{
    if (fd >= 0 && fd < MAX_FDS)
        on_card_fd[fd] = (unsigned char)on_card;
}

static void count(const char* call, const char* path)
{
    // The fetch returns the count before this call, hence + 1. Being atomic, it gives two threads
    // different numbers, so one call alone can match crash_at.
    const long n = atomic_fetch_add(tally, 1) + 1;
    // The line is written before the kill below, so the journal's last line names the call that
    // was fatal.
    if (journal >= 0) {
        char line[PATH_MAX + 64];
        const int length = snprintf(line, sizeof line, "%ld %s %s\n", n, call, path);
        // snprintf returns the length the text would have had. When the text was cut, the bytes to
        // write are limited to what the buffer holds without its terminator.
        if (length > 0)
            syscall(SYS_write, journal, line, (size_t)(length < (int)sizeof line ? length : (int)sizeof line - 1));
    }
    // Tested for equality, so a process started later on the same tally is already past this
    // number and runs on.
    if (crash_at > 0 && n == crash_at)
        syscall(SYS_kill, getpid(), SIGKILL);
}

// Whether the call counts depends on the descriptor's mark. The path is looked up for the journal,
// so a file renamed or unlinked since it was opened still counts.
static void count_fd(const char* call, int fd)
{
    if (!fd_on_card(fd))
        return;
    char link[64];
    char path[PATH_MAX] = "";
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    path[n > 0 ? n : 0] = '\0';
    count(call, path);
}

static void count_path(const char* call, int dirfd, const char* path)
{
    // Room for a folder and a relative path, each under PATH_MAX, with the slash between them:
    // 4095 + 1 + 4095 and the terminator make 8192.
    char full[PATH_MAX * 2];
    if (path_on_card(dirfd, path, full, sizeof full))
        count(call, full);
}

// Finds the next definition after this library's own, normally glibc's. Calling the plain name
// from inside a wrapper would enter the wrapper again. The type comes from the function's
// declaration, so one must be in sight.
#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

// O_CREAT and O_TRUNC count without write access too, as they change the card by themselves.
// O_RDONLY is 0, so a plain read gives 0.
static int writes(int flags)
{
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
}

// Counts an open that may write on the card; whether the descriptor it
// gives is the card's.
static int opening(const char* call, int dirfd, const char* path, int flags)
{
    char full[PATH_MAX * 2];
    const int on_card = path_on_card(dirfd, path, full, sizeof full);
    if (on_card && writes(flags))
        count(call, full);
    // Also true for an open that only reads: a folder is opened that way to be synced, and that
    // fsync has to count.
    return on_card;
}

// Takes the real call's result and passes it on. A failed open gives -1, which follow() ignores,
// and nothing here touches errno.
static int opened(int fd, int on_card)
{
    follow(fd, on_card);
    return fd;
}

static mode_t mode_of(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
}

// The order matters: the open is counted, and may be fatal, before the real call, and the
// descriptor is marked after it. The mode is passed on each time; the real function ignores it
// when the flags create nothing.
#define OPEN(name)                                                                             \
    int name(const char* path, int flags, ...)                                                 \
    {                                                                                          \
        va_list args;                                                                          \
        va_start(args, flags);                                                                 \
        const mode_t mode = mode_of(flags, args);                                              \
        va_end(args);                                                                          \
        const int on_card = opening(#name, AT_FDCWD, path, flags);                             \
        return opened(REAL(name)(path, flags, mode), on_card);                                 \
    }

#define OPENAT(name)                                                                           \
    int name(int dirfd, const char* path, int flags, ...)                                      \
    {                                                                                          \
        va_list args;                                                                          \
        va_start(args, flags);                                                                 \
        const mode_t mode = mode_of(flags, args);                                              \
        va_end(args);                                                                          \
        const int on_card = opening(#name, dirfd, path, flags);                                \
        return opened(REAL(name)(dirfd, path, flags, mode), on_card);                          \
    }

// glibc's checked forms, called where the flags create no file.
#define CHECKED_OPEN(name)                                                                     \
    int name(const char* path, int flags)                                                      \
    {                                                                                          \
        const int on_card = opening(#name, AT_FDCWD, path, flags);                             \
        return opened(REAL(name)(path, flags), on_card);                                       \
    }

#define CHECKED_OPENAT(name)                                                                   \
    int name(int dirfd, const char* path, int flags)                                           \
    {                                                                                          \
        const int on_card = opening(#name, dirfd, path, flags);                                \
        return opened(REAL(name)(dirfd, path, flags), on_card);                                \
    }

// creat has no flags argument, so the flags it stands for are written out; on the card it
// therefore counts each time.
#define CREAT(name)                                                                            \
    int name(const char* path, mode_t mode)                                                    \
    {                                                                                          \
        const int on_card = opening(#name, AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC);      \
        return opened(REAL(name)(path, mode), on_card);                                        \
    }

// Declared here because REAL takes each function's type from its declaration.
int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);
int __openat_2(int dirfd, const char* path, int flags);
int __openat64_2(int dirfd, const char* path, int flags);

// Preloading replaces functions by name, so each variant the updater may be linked to needs a
// wrapper of its own.
OPEN(open)
OPEN(open64)
OPENAT(openat)
OPENAT(openat64)
CHECKED_OPEN(__open_2)
CHECKED_OPEN(__open64_2)
CHECKED_OPENAT(__openat_2)
CHECKED_OPENAT(__openat64_2)
CREAT(creat)
CREAT(creat64)

int close(int fd)
{
    // Cleared before the real close: once the number is free another thread may be given it, and
    // clearing afterwards could wipe out the new file's mark.
    follow(fd, 0);
    return REAL(close)(fd);
}

ssize_t write(int fd, const void* data, size_t size)
{
    // Counts calls, not bytes. As the count comes first, dying at call 5 leaves calls 1 to 4
    // carried out and none of this one's data written.
    count_fd("write", fd);
    return REAL(write)(fd, data, size);
}

ssize_t writev(int fd, const struct iovec* parts, int count_of_parts)
{
    count_fd("writev", fd);
    return REAL(writev)(fd, parts, count_of_parts);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset)
{
    count_fd("pwrite", fd);
    return REAL(pwrite)(fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset)
{
    count_fd("pwrite64", fd);
    return REAL(pwrite64)(fd, data, size, offset);
}

int ftruncate(int fd, off_t length)
{
    count_fd("ftruncate", fd);
    return REAL(ftruncate)(fd, length);
}

int ftruncate64(int fd, off64_t length)
{
    count_fd("ftruncate64", fd);
    return REAL(ftruncate64)(fd, length);
}

int fsync(int fd)
{
    // A sync changes no contents, but counting it lets the sweep stop the updater between its last
    // write and the step after the sync.
    count_fd("fsync", fd);
    return REAL(fsync)(fd);
}

int fdatasync(int fd)
{
    count_fd("fdatasync", fd);
    return REAL(fdatasync)(fd);
}

int truncate(const char* path, off_t length)
{
    // Judged by its path, as there is no descriptor to look up.
    count_path("truncate", AT_FDCWD, path);
    return REAL(truncate)(path, length);
}

int truncate64(const char* path, off64_t length)
{
    count_path("truncate64", AT_FDCWD, path);
    return REAL(truncate64)(path, length);
}

// A rename counts once, when either name lies on the card.
static void count_rename(const char* call, int from_dir, const char* from, int to_dir, const char* to)
{
    char full[PATH_MAX * 2];
    char target[PATH_MAX * 2];
    // Both ends are worked out before the test below, not within it, because the journal line
    // needs both paths even when the first one already decides.
    const int from_card = path_on_card(from_dir, from, full, sizeof full);
    const int to_card = path_on_card(to_dir, to, target, sizeof target);
    if (from_card || to_card) {
        // Holds two full paths, the arrow and the terminator: 2 * 8191 + 4 + 1 = 16387 of 16392
        // bytes. count() then cuts the line to its own buffer.
        char both[PATH_MAX * 4 + 8];
        snprintf(both, sizeof both, "%s -> %s", full, target);
        count(call, both);
    }
}

int rename(const char* from, const char* to)
{
    count_rename("rename", AT_FDCWD, from, AT_FDCWD, to);
    return REAL(rename)(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to)
{
    count_rename("renameat", from_dir, from, to_dir, to);
    return REAL(renameat)(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags)
{
    // Counted before the outcome is known, so a rename that the flags make fail, as
    // RENAME_NOREPLACE can, takes a number too.
    count_rename("renameat2", from_dir, from, to_dir, to);
    return REAL(renameat2)(from_dir, from, to_dir, to, flags);
}

int unlink(const char* path)
{
    count_path("unlink", AT_FDCWD, path);
    return REAL(unlink)(path);
}

int unlinkat(int dirfd, const char* path, int flags)
{
    // Covers folders as well: with AT_REMOVEDIR in the flags this call removes one.
    count_path("unlinkat", dirfd, path);
    return REAL(unlinkat)(dirfd, path, flags);
}

int remove(const char* path)
{
    // glibc's remove does its unlink or rmdir internally, past the wrappers here, so it counts
    // once and under this name.
    count_path("remove", AT_FDCWD, path);
    return REAL(remove)(path);
}

int rmdir(const char* path)
{
    count_path("rmdir", AT_FDCWD, path);
    return REAL(rmdir)(path);
}

int mkdir(const char* path, mode_t mode)
{
    // A folder that already exists makes the real call fail, yet the call has been counted.
    count_path("mkdir", AT_FDCWD, path);
    return REAL(mkdir)(path, mode);
}

int mkdirat(int dirfd, const char* path, mode_t mode)
{
    // A relative path is completed from dirfd's entry in /proc, so the journal shows it in full.
    count_path("mkdirat", dirfd, path);
    return REAL(mkdirat)(dirfd, path, mode);
}
