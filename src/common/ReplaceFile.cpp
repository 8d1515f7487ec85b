#include "common/ReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <string>

namespace {

std::string DirName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path a chain of symbolic links leads to, and what lies there: false
// when the chain is too long or cannot be read; `exists` false for a path
// with nothing at its end yet.
bool Resolve(std::string path, std::string& target, struct stat& st, bool& exists) {
    for (int depth = 0; depth < 40; ++depth) {
        if (lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) return false;
            exists = false;
            target = path;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            exists = true;
            target = path;
            return true;
        }
        char link[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
        if (n <= 0) return false;
        link[n] = '\0';
        path = link[0] == '/' ? std::string(link) : DirName(path) + "/" + link;
    }
    return false;
}

bool WriteAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A new, empty file beside the destination, named after it; -1 on failure.
int CreateBeside(const std::string& target, mode_t mode, std::string& name) {
    static std::atomic<unsigned> counter{0};
    const std::string stem = DirName(target) + "/." + BaseName(target) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = stem + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".tmp";
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

bool ReplaceFile(const std::string& path, const void* data, size_t size) {
    std::string target;
    struct stat st {};
    bool exists = false;
    if (path.empty() || !Resolve(path, target, st, exists)) return false;
    if (exists) {
        // Write permission from the bits themselves as well: root may write
        // anything, but a file marked read-only is not the program's to replace.
        if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0) return false;
    }

    std::string temp;
    // A new file gets the usual mode less the umask; a replaced one its own below.
    const int fd = CreateBeside(target, 0666, temp);
    if (fd < 0) return false;
    bool ok = true;
    if (exists) {
        // Giving the file to its old owner works for root and is refused to
        // others, whose file it then becomes, as with any new file. The mode
        // is set after, as a change of owner clears the set-id bits.
        if (st.st_uid != geteuid() || st.st_gid != getegid()) (void)!fchown(fd, st.st_uid, st.st_gid);
        ok = fchmod(fd, st.st_mode & 07777) == 0;
    }
    ok = ok && WriteAll(fd, data, size) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    const int dir = open(DirName(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);  // the rename itself on disk; a failure here loses nothing written
        close(dir);
    }
    return true;
}
