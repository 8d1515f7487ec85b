#include "common/ReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

namespace {

std::string DirName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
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

// The mode a new file gets from open(..., 0666): 0666 less the umask. Read
// from the kernel, since asking umask() means setting it, which would race
// with other threads creating files.
mode_t NewFileMode() {
    mode_t mask = 022;
    if (FILE* f = fopen("/proc/self/status", "re")) {
        char line[256];
        while (fgets(line, sizeof line, f)) {
            unsigned value = 0;
            if (sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value);
                break;
            }
        }
        fclose(f);
    }
    return 0666 & ~mask;
}

// A new, empty file of its own in `folder`, -1 on failure. Its name is short
// and fixed in length, so that any destination name the system accepts also
// leaves room for it; mkstemp creates it exclusively (O_EXCL), never opening
// a file or link someone else put there.
int CreateIn(const std::string& folder, std::string& name) {
    name = folder + "/.mirasoku-XXXXXX";
    return mkostemp(name.data(), O_CLOEXEC);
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
    // The same for the folder that receives the new file: one marked
    // read-only keeps its files, also for root.
    const std::string folder = DirName(target);
    struct stat folderStat {};
    if (stat(folder.c_str(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode) || (folderStat.st_mode & 0222) == 0 ||
        access(folder.c_str(), W_OK) != 0) {
        return false;
    }

    std::string temp;
    const int fd = CreateIn(folder, temp);
    if (fd < 0) return false;
    bool ok = true;
    if (exists) {
        // Giving the file to its old owner works for root and is refused to
        // others, whose file it then becomes, as with any new file. The mode
        // is set after, as a change of owner clears the set-id bits.
        if (st.st_uid != geteuid() || st.st_gid != getegid()) (void)!fchown(fd, st.st_uid, st.st_gid);
        ok = fchmod(fd, st.st_mode & 07777) == 0;
    } else {
        // mkstemp makes the file private (0600); a new file gets the usual mode.
        ok = fchmod(fd, NewFileMode()) == 0;
    }
    ok = ok && WriteAll(fd, data, size) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);  // the rename itself on disk; a failure here loses nothing written
        close(dir);
    }
    return true;
}
