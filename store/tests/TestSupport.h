/*
 * Helpers for tests that load whole files, find the source tree and run counting queries. The
 * Database overload of count opens a read and passes its connection to the other overload, so both
 * decode the result alike.
 */
#pragma once

#include "base/testing/TemporaryFolder.h"
#include "store/ColumnCoding.h"
#include "store/Database.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <stdlib.h>

namespace bw::testsupport {

// A file that cannot be opened gives an empty string.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::filesystem::path sourceDir() {
    const char* dir = std::getenv("BW_SOURCE_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::path(BW_STORE_SOURCE_DIR).parent_path();
}

// The query must return a row whose first column is an integer.
inline std::int64_t count(Connection& c, const std::string& sql, const SqlParams& params = {}) {
    auto row = c.queryOne(sql, params);
    return std::get<std::int64_t>((*row)[0]);
}

inline std::int64_t count(Database& db, const std::string& sql, const SqlParams& params = {}) {
    return db.read([&](Connection& c) { return count(c, sql, params); });
}

} // namespace bw::testsupport
