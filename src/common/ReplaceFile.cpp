#include "common/ReplaceFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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
bool Resolve(std::string path, std::string& target, struct stat& st, bool& exists, bool& throughLink) {
    throughLink = false;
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
        throughLink = true;
        char link[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
        if (n <= 0) return false;
        link[n] = '\0';
        path = link[0] == '/' ? std::string(link) : DirName(path) + "/" + link;
    }
    return false;
}

// The path with its folder's links resolved, or as it is when the folder
// cannot be resolved (it does not exist).
std::string WithoutFolderLinks(const std::string& path) {
    char* folder = realpath(DirName(path).c_str(), nullptr);
    if (folder == nullptr) return path;
    std::string resolved = folder;
    std::free(folder);
    return (resolved == "/" ? std::string() : resolved) + "/" + BaseName(path);
}

bool StartsWithFolder(std::string_view path, std::string_view folder) {
    return path.size() >= folder.size() && path.substr(0, folder.size()) == folder &&
           (path.size() == folder.size() || path[folder.size()] == '/');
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

// The new file beside the destination, until it is renamed into place: on
// every other way out it is closed and removed.
class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (m_fd >= 0) close(m_fd);
        if (!m_name.empty()) unlink(m_name.c_str());
    }

    // A new, empty file of its own in `folder`. Its name is short and fixed
    // in length, so that any destination name the system accepts also leaves
    // room for it; mkstemp creates it exclusively (O_EXCL), never opening a
    // file or link someone else put there.
    bool Create(const std::string& folder) {
        std::string name = folder + "/.mirasoku-XXXXXX";
        m_fd = mkostemp(name.data(), O_CLOEXEC);
        if (m_fd < 0) return false;
        m_name = std::move(name);
        return true;
    }
    int Fd() const { return m_fd; }
    bool Close() {
        const int fd = m_fd;
        m_fd = -1;
        return close(fd) == 0;
    }
    bool RenameTo(const std::string& target) {
        if (rename(m_name.c_str(), target.c_str()) != 0) return false;
        m_name.clear();
        return true;
    }

private:
    int m_fd = -1;
    std::string m_name;
};

// Whether the file, or for one not there yet its folder, is known to belong
// to another user than the running one.
bool OwnedByOther(const std::string& path, bool exists) {
    struct stat st {};
    if (stat(exists ? path.c_str() : DirName(path).c_str(), &st) != 0) return false;
    return st.st_uid != geteuid();
}

}  // namespace

bool InSystemFolder(std::string_view path, std::string_view home) {
    if (!home.empty() && home != "/" && StartsWithFolder(path, home)) return false;
    if (path == "/" || path.empty()) return true;
    static constexpr std::string_view kSystemFolders[] = {"/bin",   "/boot",   "/dev", "/etc",  "/lib",  "/lib32",
                                                          "/lib64", "/libx32", "/opt", "/proc", "/root", "/run",
                                                          "/sbin",  "/srv",    "/sys", "/usr",  "/var"};
    for (const std::string_view folder : kSystemFolders) {
        if (StartsWithFolder(path, folder)) return true;
    }
    return false;
}

std::string UserHomeFolder() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr) {
        return {};
    }
    char* home = realpath(found->pw_dir, nullptr);
    if (home == nullptr) return {};
    std::string resolved = home;
    std::free(home);
    return resolved;
}

bool FindReplaceTarget(const std::string& path, ReplaceTarget& target) {
    target = ReplaceTarget{};
    struct stat st {};
    std::string end;
    if (path.empty() || !Resolve(path, end, st, target.exists, target.throughLink)) return false;
    target.path = WithoutFolderLinks(end);
    if (!target.throughLink) return true;
    target.otherOwner = OwnedByOther(target.path, target.exists);
    target.systemFolder = target.path.front() == '/' && InSystemFolder(target.path, UserHomeFolder());
    return true;
}

bool ReplaceFile(const std::string& path, const void* data, size_t size) {
    ReplaceTarget found;
    if (!FindReplaceTarget(path, found)) return false;
    // A link planted where the user saves is no licence to write elsewhere.
    if (found.throughLink && (found.otherOwner || found.systemFolder)) return false;
    const std::string& target = found.path;
    struct stat st {};
    if (found.exists) {
        // Write permission from the bits themselves as well: root may write
        // anything, but a file marked read-only is not the program's to replace.
        if (lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 ||
            access(target.c_str(), W_OK) != 0) {
            return false;
        }
    }
    // The same for the folder that receives the new file: one marked
    // read-only keeps its files, also for root.
    const std::string folder = DirName(target);
    struct stat folderStat {};
    if (stat(folder.c_str(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode) || (folderStat.st_mode & 0222) == 0 ||
        access(folder.c_str(), W_OK) != 0) {
        return false;
    }

    TempFile temp;
    if (!temp.Create(folder)) return false;
    if (found.exists) {
        // Giving the file to its old owner works for root and is refused to
        // others, whose file it then becomes, as with any new file. The mode
        // is set after, as a change of owner clears the set-id bits.
        if (st.st_uid != geteuid() || st.st_gid != getegid()) (void)!fchown(temp.Fd(), st.st_uid, st.st_gid);
        if (fchmod(temp.Fd(), st.st_mode & 07777) != 0) return false;
    } else if (fchmod(temp.Fd(), NewFileMode()) != 0) {
        // mkstemp makes the file private (0600); a new file gets the usual mode.
        return false;
    }
    if (!WriteAll(temp.Fd(), data, size) || fsync(temp.Fd()) != 0) return false;
    if (!temp.Close() || !temp.RenameTo(target)) return false;
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);  // the rename itself on disk; a failure here loses nothing written
        close(dir);
    }
    return true;
}
