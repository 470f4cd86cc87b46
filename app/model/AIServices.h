#pragma once

// What the model reaches through the owner's credentials or a system panel: the store paired with the key
// store, the provider of an AI connection, the month the usage figures cover, a project folder's location,
// and the file and folder choosers. Holds no state of its own beyond its references; copied freely. The
// provider factory, the folder resolution and the month start may be called from any thread.

#include "agents/APIKeyStore.h"
#include "base/Date.h"
#include "core/SurfaceKind.h"

#include <qcoro/qcorofwd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QString;
class QWidget;

namespace bw {

class AgentProvider;
class CompetitorReviewMiner;
struct ConnectorEndpoints;
class MetricConnector;
class ReviewConnector;
class PortfolioStore;
class ProviderFactory;
struct AIConnection;
struct CodeLocation;

struct AIServices {
    std::shared_ptr<PortfolioStore> store;
    APIKeyStore keys;
    // Builds providers over the same keys.
    std::shared_ptr<const ProviderFactory> providers;
    Calendar calendar = Calendar::local();
    // The store services' addresses; none: their own.
    std::shared_ptr<const ConnectorEndpoints> storeAddresses;
    // The store services' addresses to connect to (their own when there are none above).
    ConnectorEndpoints storeEndpoints() const;

    // The keyring accounts of the store and search credentials. An AI key's account is its provider's
    // stored value ("anthropic", "openAI", ...): every connection of a provider shares its key.
    static constexpr const char* appStoreConnectAccount = "appStoreConnect";
    static constexpr const char* googlePlayAccount = "googlePlay";
    static constexpr const char* searchConsoleAccount = "searchConsole";

    // The connection's provider; without a key given, the provider's saved key (none saved: an empty key,
    // which the provider reports as missing). Never fails. Blocks on the keyring: keep it off the GUI thread.
    std::shared_ptr<const AgentProvider> provider(const AIConnection& connection,
                                                  const std::optional<std::string>& key = std::nullopt) const;

    // Where a surface's reviews come from: App Store Connect when its settings and key are saved, else the
    // public customer-reviews feed (iPhone and Mac); Google Play with a service-account key it accepts
    // (Android); nothing for the web. Never fails: a store or keyring that can't be read counts as nothing
    // saved. Blocks on the store and the keyring: keep it off the GUI thread.
    std::shared_ptr<const ReviewConnector> reviewConnector(SurfaceKind kind) const;

    // The Explorer's reader of rivals' public store reviews: three apps, 25 critical reviews each, over the
    // standard fetch. Never fails.
    std::shared_ptr<const CompetitorReviewMiner> competitorReviewMiner() const;
    // Where a surface's daily store figures come from: App Store Connect with its settings and key (iPhone
    // and Mac), else nothing. Never fails; blocks like reviewConnector.
    std::shared_ptr<const MetricConnector> metricConnector(SurfaceKind kind) const;

    // The standard fetch for public pages and store lookups, with the App Store lookup sent to the store
    // addresses' lookup service when they are given. Never fails; the fetch throws what the standard one does.
    std::function<std::string(const std::string& url)> storeFetch() const;

    // The start of the calendar month that contains the date, in the owner's calendar.
    Date monthStart(Date date) const;

    // The project folder of a code location: the path its bookmark holds when that names a folder that
    // exists, else its stored path.
    static std::filesystem::path resolveFolder(const CodeLocation& location);

    // Window-modal choosers over `parent`; they never block the event loop. A cancelled chooser gives none
    // (or an empty list).
    // One file whose name ends in one of the extensions (without dots; none given: any file).
    static QCoro::Task<std::optional<std::filesystem::path>> chooseFile(QWidget* parent,
                                                                        std::vector<std::string> extensions,
                                                                        QString message);
    static QCoro::Task<std::optional<std::filesystem::path>> chooseFolder(QWidget* parent, QString message);
    // Image files, in the order chosen.
    static QCoro::Task<std::vector<std::filesystem::path>> chooseScreenshots(QWidget* parent);
};

} // namespace bw
