// Writing a file so that its old content is replaced only by a complete new
// one, and only where a regular file belongs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Where a replacement of a path writes: the file at the end of the path's
// chain of symbolic links.
struct ReplaceTarget {
    // That file's path; its folder's without links where the folder exists.
    std::string path;
    bool exists = false;       // something is there already
    bool throughLink = false;  // the path given is itself a symbolic link
    // Only for a path through a link: the file, or for one not there yet the
    // folder that would get it, belongs to another user than the one running
    // the program; the file lies in a system folder (InSystemFolder).
    bool otherOwner = false;
    bool systemFolder = false;
};
// False when the chain of links is too long or cannot be read.
bool FindReplaceTarget(const std::string& path, ReplaceTarget& target);

// Whether a path without links lies in a folder of the system: the root
// folder itself, or anything under /bin, /boot, /dev, /etc, /lib and its
// variants (/lib32, /lib64, /libx32), /opt, /proc, /root, /run, /sbin, /srv,
// /sys, /usr or /var, except within `home`, the user's home folder (ignored
// when empty or the root folder).
bool InSystemFolder(std::string_view path, std::string_view home);

// The home folder of the user running the program, from the user database,
// without links; empty when it cannot be had.
std::string UserHomeFolder();

// Writes `size` bytes to `path` through a new file beside the destination that
// is renamed into place once complete. A symbolic link is followed to the file
// it names, and that file is replaced while the link stays; a link to another
// user's file or into a system folder (ReplaceTarget) is refused. The
// destination must be a regular file that may be written (its permission bits
// allow writing, whoever runs the program) or must not exist yet; a replaced
// file keeps its permissions and, where the system allows, its owner. The
// folder that holds it must allow writing the same way. Anything else (a
// device, a pipe, a folder, a read-only file, a missing or read-only folder)
// fails and is left as it was, as does a failed write; the new file is removed
// on every failure. It has a short name of its own, so any destination name the
// system accepts works.
bool ReplaceFile(const std::string& path, const void* data, size_t size);
