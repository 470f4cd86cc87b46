#pragma once

// The application's own crash reports: when the process is about to die of a fatal signal (a bad memory
// access, an abort, a bad instruction or arithmetic), a short text file is written into the crash report
// folder and the signal then takes its usual course. The file names the signal, the version and the call
// stack's code addresses with their symbols, nothing of the process's memory: never a core dump, which would
// hold keys and texts.

#include <filesystem>

namespace bw {

// Installs the handler once per process; the folder is made (mode 0700) when missing. Reports are named
// "Brackenwright-<seconds since 1970>-<process id>.txt" and created exclusively. Returns false when the folder
// could not be made (the handler is then not installed).
bool installCrashReporter(const std::filesystem::path& folder);

} // namespace bw
