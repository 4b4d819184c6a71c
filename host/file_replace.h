// Writing a whole file so that a failure never leaves half of it: the bytes go to a temporary
// file beside the target, which then takes the target's place.
#pragma once

#include <cstddef>
#include <string>

namespace vhost {

// Writes size bytes to path through path + ".part" and a rename. On failure the temporary file
// is removed, whatever was at path stays as it was, and reason says why (without the path).
bool replaceFile(const std::string& path, const void* data, size_t size, std::string& reason);

}  // namespace vhost
