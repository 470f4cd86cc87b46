#pragma once

#include "platform/HttpSession.h"

#include <functional>
#include <memory>
#include <string>

namespace bw {

// Fetches the body at a web address; throws HttpError when there is none to use. Safe to call from any thread.
using FetchFunction = std::function<std::string(const std::string& url)>;

// The standard fetcher for pages and public store lookups: a GET with a 20-second time-out, following
// redirects (to https only); the body of a status from 200 to 299, else HttpError badServerResponse.
// Transport failures are thrown as the session reports them.
FetchFunction standardFetcher(std::shared_ptr<HttpSession> session);
// Over the process-wide session.
FetchFunction standardFetcher();

} // namespace bw
