#include "base/FileSystemCause.h"

#include <cerrno>
#include <cstring>

namespace bw {

std::string fileSystemCause(int error) {
    if (error == ENOSPC || error == EDQUOT) return "The disk is full.";
    std::string description = std::strerror(error);
    if (!description.empty() && description.back() != '.') description += '.';
    return description;
}

bool isDiskUnwritable(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG || error == EROFS || error == EIO;
}

} // namespace bw
