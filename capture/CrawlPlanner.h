#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace bw {

// Which further pages of a site to capture after its first page: pure, no state, safe from any thread.
namespace CrawlPlanner {

// Of the links found on a captured page, those that lead to other ordinary pages of the same site (the base
// address's host, with or without "www."), one per path, without query and fragment, ordered by page keyword
// (pricing and plans first, sign-in pages last) and then by path depth, equal ones in page order; at most
// `limit` of them.
std::vector<std::string> pickPages(const std::vector<std::string>& links, const std::string& base, std::size_t limit);

} // namespace CrawlPlanner

} // namespace bw
