#pragma once

#include "agents/ProviderFactory.h"

namespace bw {

// The command-line providers for plan connections: Claude Code for the Anthropic plan, Codex for the
// OpenAI plan. Any other connection gets none.
PlanProviderMaker planProviderMaker();

// The provider factory with the command-line providers wired in, as the application and the job
// performer use it.
ProviderFactory makeProviderFactory(APIKeyStore keyStore, std::shared_ptr<HttpSession> transport,
                                    APIBaseAddresses addresses = {});

} // namespace bw
