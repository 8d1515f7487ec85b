// Writing a file so that its old content is replaced only by a complete new
// one, and only where a regular file belongs.
#pragma once

#include <cstddef>
#include <string>

// Writes `size` bytes to `path` through a new file beside the destination that
// is renamed into place once complete. A symbolic link is followed to the file
// it names. The destination must be a regular file that may be written (its
// permission bits allow writing, whoever runs the program) or must not exist
// yet; a replaced file keeps its permissions and, where the system allows, its
// owner. The folder that holds it must allow writing the same way. Anything
// else (a device, a pipe, a folder, a read-only file, a missing or read-only
// folder) fails and is left as it was, as does a failed write. The new file has
// a short name of its own, so any destination name the system accepts works.
bool ReplaceFile(const std::string& path, const void* data, size_t size);
