#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace bw::testsupport {

// A file of core/tests/fixtures/ as bytes, found under BW_SOURCE_DIR (the checkout) or else the working folder;
// empty when it cannot be read.
inline std::string coreFixture(const std::string& name) {
    const char* root = std::getenv("BW_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : ".") + "/core/tests/fixtures/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace bw::testsupport
