#pragma once

// Product drafts may hold a link to the app's App Store page where a bundle ID belongs; before the draft is
// saved each such link is replaced by the bundle ID the store's public lookup reports for it.

#include <qcoro/qcorofwd.h>

#include <optional>
#include <string>

class QThreadPool;

namespace bw {

class AppStoreLinkResolver;
struct ProductDraft;

// Walks the App Store kinds (iPhone, then Mac): an identifier that is an App Store link is looked up on one
// of the pool's threads and replaced by the app's bundle ID; anything else stays as it is. The first failed
// lookup ends the walk and its message is returned: the connector's own sentence, or the unreachable-store
// sentence for any other failure. Kinds resolved before it keep their bundle ID. Never throws; the draft
// must outlive the task.
QCoro::Task<std::optional<std::string>> resolveAppStoreLinks(ProductDraft& draft, const AppStoreLinkResolver& resolver,
                                                             QThreadPool* pool);

} // namespace bw
