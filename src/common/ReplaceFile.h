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
// owner. Anything else (a device, a pipe, a folder, a read-only file, a missing
// folder) fails and is left as it was, as does a failed write.
bool ReplaceFile(const std::string& path, const void* data, size_t size);
