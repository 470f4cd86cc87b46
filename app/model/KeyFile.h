#pragma once

// Reading a key file the owner chose (an App Store Connect .p8 key, a Google service-account .json): a
// regular file of at most a megabyte whose bytes are UTF-8 text, read off the GUI thread and waited for only
// so long (a FIFO never opens, a file on a hung mount never answers). A refused file says why in a sentence
// for the sheet; neither the sentence nor anything else ever repeats the file's contents.

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace bw {

struct KeyFileText {
    // The file's text exactly as read; none when the file was refused.
    std::optional<std::string> text;
    // Why it was refused ("That file is too large to be a key file."); empty when it was read.
    std::string refusal;
};

// A key file is a few kilobytes; anything far larger is not one, and is not read whole.
inline constexpr std::int64_t largestKeyFile = 1024 * 1024;
// How long the sheet waits for a key file to be read.
inline constexpr std::chrono::milliseconds keyFileReadLimit{5000};

// Reads the file on the calling thread; it never blocks on a FIFO or a device (they are refused unopened).
KeyFileText readKeyFileNow(const std::filesystem::path& file);

// Reads the file on a thread of its own and resumes on the calling (GUI) thread with its text or why it was
// refused; after `limit` it gives up with a refusal, leaving the thread to end by itself.
QCoro::Task<KeyFileText> readKeyFile(std::filesystem::path file, std::chrono::milliseconds limit = keyFileReadLimit);

} // namespace bw
