#pragma once

// What a failed file-system call's error number means to the owner.

#include <string>

namespace bw {

// As a sentence: "The disk is full." for a disk or quota that has no room left, else the system's own
// description ("Permission denied.").
std::string fileSystemCause(int error);

// Whether the error number says the disk takes no more writes (no space, over quota, over the largest file
// size, read-only, failing): every later write to it fails the same way.
bool isDiskUnwritable(int error);

} // namespace bw
