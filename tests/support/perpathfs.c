// A pass-through FUSE file system for the tests: "perpathfs SOURCE MOUNTPOINT
// [--forget] [FUSE options]" shows the folder SOURCE at MOUNTPOINT, in the foreground.
// It runs on the high-level FUSE library without use_ino, as sshfs and many
// other FUSE file systems do: the library numbers each path on its own, so
// two hard links of one file show two inode numbers, and a path shows
// another number once the library forgot it. Rename flags are refused
// (EINVAL), as the library passes none on. With "--forget" after the mount
// point, the kernel is told all the time to forget the names of the top
// folder, and the library then forgets their numbers: a path shows another
// number whenever nothing held it in between, as it does on such a file
// system once the kernel dropped the file from its cache.

#define FUSE_USE_VERSION 26

#include <fuse.h>
#include <fuse_lowlevel.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

static int source = -1;
static int forgetting = 0;
static pthread_t forgetter;
static atomic_int stopping;

// Tells the kernel to drop each name of the top folder from its cache, over
// and over; a name it drops that nothing holds is forgotten by the library.
static void *forget(void *channel)
{
    while (!atomic_load(&stopping)) {
        const int fd = openat(source, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR *folder = fd < 0 ? NULL : fdopendir(fd);
        const struct dirent *entry;
        while (folder && (entry = readdir(folder)) != NULL && !atomic_load(&stopping)) {
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                fuse_lowlevel_notify_inval_entry(channel, FUSE_ROOT_ID, entry->d_name, strlen(entry->d_name));
        }
        if (folder)
            closedir(folder);
        usleep(1000);
    }
    return NULL;
}

static void *pp_init(struct fuse_conn_info *connection)
{
    (void)connection;
    if (forgetting) {
        struct fuse_chan *channel = fuse_session_next_chan(fuse_get_session(fuse_get_context()->fuse), NULL);
        forgetting = pthread_create(&forgetter, NULL, forget, channel) == 0;
    }
    return NULL;
}

static void pp_destroy(void *data)
{
    (void)data;
    if (forgetting) {
        atomic_store(&stopping, 1);
        pthread_join(forgetter, NULL);
    }
}

// The path below SOURCE, for the *at calls on its descriptor.
static const char *below(const char *path)
{
    return path[1] == '\0' ? "." : path + 1;
}

static int result(int done)
{
    return done < 0 ? -errno : 0;
}

static int pp_getattr(const char *path, struct stat *info)
{
    return result(fstatat(source, below(path), info, AT_SYMLINK_NOFOLLOW));
}

static int pp_fgetattr(const char *path, struct stat *info, struct fuse_file_info *file)
{
    (void)path;
    return result(fstat((int)file->fh, info));
}

static int pp_access(const char *path, int mode)
{
    return result(faccessat(source, below(path), mode, AT_SYMLINK_NOFOLLOW));
}

static int pp_readlink(const char *path, char *buffer, size_t size)
{
    const ssize_t length = readlinkat(source, below(path), buffer, size - 1);
    if (length < 0)
        return -errno;
    buffer[length] = '\0';
    return 0;
}

static int pp_opendir(const char *path, struct fuse_file_info *file)
{
    const int fd = openat(source, below(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    DIR *folder = fdopendir(fd);
    if (!folder) {
        const int error = errno;
        close(fd);
        return -error;
    }
    file->fh = (uint64_t)(uintptr_t)folder;
    return 0;
}

static int pp_readdir(const char *path, void *buffer, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info *file)
{
    (void)path;
    (void)offset;
    DIR *folder = (DIR *)(uintptr_t)file->fh;
    rewinddir(folder);
    for (;;) {
        errno = 0;
        const struct dirent *entry = readdir(folder);
        if (!entry)
            return -errno;
        struct stat info;
        memset(&info, 0, sizeof info);
        info.st_mode = (mode_t)DTTOIF(entry->d_type);
        if (fill(buffer, entry->d_name, &info, 0) != 0)
            return 0;
    }
}

static int pp_releasedir(const char *path, struct fuse_file_info *file)
{
    (void)path;
    closedir((DIR *)(uintptr_t)file->fh);
    return 0;
}

static int pp_fsyncdir(const char *path, int dataOnly, struct fuse_file_info *file)
{
    (void)path;
    DIR *folder = (DIR *)(uintptr_t)file->fh;
    return result(dataOnly ? fdatasync(dirfd(folder)) : fsync(dirfd(folder)));
}

static int pp_mkdir(const char *path, mode_t mode)
{
    return result(mkdirat(source, below(path), mode));
}

static int pp_rmdir(const char *path)
{
    return result(unlinkat(source, below(path), AT_REMOVEDIR));
}

static int pp_unlink(const char *path)
{
    return result(unlinkat(source, below(path), 0));
}

static int pp_symlink(const char *to, const char *path)
{
    return result(symlinkat(to, source, below(path)));
}

static int pp_rename(const char *from, const char *to)
{
    return result(renameat(source, below(from), source, below(to)));
}

static int pp_link(const char *from, const char *to)
{
    return result(linkat(source, below(from), source, below(to), 0));
}

static int pp_chmod(const char *path, mode_t mode)
{
    return result(fchmodat(source, below(path), mode, 0));
}

static int pp_chown(const char *path, uid_t user, gid_t group)
{
    return result(fchownat(source, below(path), user, group, AT_SYMLINK_NOFOLLOW));
}

static int pp_truncate(const char *path, off_t size)
{
    const int fd = openat(source, below(path), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    const int done = result(ftruncate(fd, size));
    close(fd);
    return done;
}

static int pp_ftruncate(const char *path, off_t size, struct fuse_file_info *file)
{
    (void)path;
    return result(ftruncate((int)file->fh, size));
}

static int pp_utimens(const char *path, const struct timespec times[2])
{
    return result(utimensat(source, below(path), times, AT_SYMLINK_NOFOLLOW));
}

static int pp_create(const char *path, mode_t mode, struct fuse_file_info *file)
{
    const int fd = openat(source, below(path), file->flags | O_CLOEXEC, mode);
    if (fd < 0)
        return -errno;
    file->fh = (uint64_t)fd;
    return 0;
}

static int pp_open(const char *path, struct fuse_file_info *file)
{
    const int fd = openat(source, below(path), file->flags | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    file->fh = (uint64_t)fd;
    return 0;
}

static int pp_read(const char *path, char *buffer, size_t size, off_t offset, struct fuse_file_info *file)
{
    (void)path;
    const ssize_t got = pread((int)file->fh, buffer, size, offset);
    return got < 0 ? -errno : (int)got;
}

static int pp_write(const char *path, const char *buffer, size_t size, off_t offset, struct fuse_file_info *file)
{
    (void)path;
    const ssize_t written = pwrite((int)file->fh, buffer, size, offset);
    return written < 0 ? -errno : (int)written;
}

static int pp_statfs(const char *path, struct statvfs *info)
{
    (void)path;
    return result(fstatvfs(source, info));
}

static int pp_flush(const char *path, struct fuse_file_info *file)
{
    (void)path;
    // A close of a duplicate stands for the flush that close() makes.
    const int fd = dup((int)file->fh);
    if (fd < 0)
        return -errno;
    return result(close(fd));
}

static int pp_release(const char *path, struct fuse_file_info *file)
{
    (void)path;
    close((int)file->fh);
    return 0;
}

static int pp_fsync(const char *path, int dataOnly, struct fuse_file_info *file)
{
    (void)path;
    return result(dataOnly ? fdatasync((int)file->fh) : fsync((int)file->fh));
}

static const struct fuse_operations operations = {
    .getattr = pp_getattr,
    .readlink = pp_readlink,
    .mkdir = pp_mkdir,
    .unlink = pp_unlink,
    .rmdir = pp_rmdir,
    .symlink = pp_symlink,
    .rename = pp_rename,
    .link = pp_link,
    .chmod = pp_chmod,
    .chown = pp_chown,
    .truncate = pp_truncate,
    .open = pp_open,
    .read = pp_read,
    .write = pp_write,
    .statfs = pp_statfs,
    .flush = pp_flush,
    .release = pp_release,
    .fsync = pp_fsync,
    .opendir = pp_opendir,
    .readdir = pp_readdir,
    .releasedir = pp_releasedir,
    .fsyncdir = pp_fsyncdir,
    .access = pp_access,
    .create = pp_create,
    .ftruncate = pp_ftruncate,
    .fgetattr = pp_fgetattr,
    .utimens = pp_utimens,
    .init = pp_init,
    .destroy = pp_destroy,
};

int main(int argc, char *argv[])
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s SOURCE MOUNTPOINT [--forget] [FUSE options]\n", argv[0]);
        return 2;
    }
    source = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (source < 0) {
        perror(argv[1]);
        return 1;
    }
    // The files are made with the modes asked for.
    umask(0);
    // The mount point, in the foreground, and the options given.
    char **arguments = calloc((size_t)argc + 1, sizeof *arguments);
    if (!arguments)
        return 1;
    int count = 0;
    arguments[count++] = argv[0];
    arguments[count++] = argv[2];
    arguments[count++] = "-f";
    for (int i = 3; i < argc; ++i) {
        if (strcmp(argv[i], "--forget") == 0)
            forgetting = 1;
        else
            arguments[count++] = argv[i];
    }
    const int done = fuse_main(count, arguments, &operations, NULL);
    free(arguments);
    return done;
}
