#include "core/BuildStandard.h"
#include "core/DesignBrief.h"
#include "core/EUCompliancePack.h"
#include "core/EUMarket.h"
#include "core/Product.h"
#include "core/StandardsCheck.h"
#include "core/StandardsReview.h"
#include "store/ModelMapping.h"
#include "store/PortfolioStore.h"

#include <set>

namespace bw {

namespace {

constexpr std::string_view standardsOrder = "ORDER BY position ASC, createdAt ASC";

StandardsPackSetting readStandardsPack(Connection& c) {
    auto stored = records::fetchByKey<StandardsPackSetting>(c, std::string(EUCompliancePack::id));
    if (stored) return *stored;
    StandardsPackSetting setting;
    setting.id = std::string(EUCompliancePack::id);
    setting.appliesToAll = false;
    setting.offItemIDs = {};
    return setting;
}

} // namespace

std::vector<BuildStandard> PortfolioStore::fetchBuildStandards() {
    return read([](Connection& c) { return records::fetchAll<BuildStandard>(c, standardsOrder); });
}

void PortfolioStore::saveBuildStandards(const std::vector<BuildStandard>& standards) {
    write([&](Connection& c) {
        std::set<Uuid> given;
        for (const BuildStandard& standard : standards) given.insert(standard.id);
        for (const BuildStandard& stored : records::fetchAll<BuildStandard>(c)) {
            if (given.contains(stored.id) || BuildStandards::isBuiltIn(stored.id)) continue;
            records::deleteByKey<BuildStandard>(c, stored.id);
        }
        std::int64_t position = 0;
        for (BuildStandard standard : standards) {
            standard.position = position++;
            if (BuildStandards::isBuiltIn(standard.id)) standard.text = std::string(BuildStandards::builtInText);
            records::save(c, standard);
        }
    });
}

StandardsPackSetting PortfolioStore::fetchStandardsPack() {
    return read([](Connection& c) { return readStandardsPack(c); });
}

void PortfolioStore::saveStandardsPack(const StandardsPackSetting& setting) {
    write([&](Connection& c) { records::save(c, setting); });
}

std::vector<BuildStandard> PortfolioStore::fetchStandardsForProduct(const Product& product) {
    // Two reads one after the other, as the standards and the pack are saved apart.
    std::vector<BuildStandard> standards = fetchBuildStandards();
    const StandardsPackSetting setting = fetchStandardsPack();
    for (BuildStandard& item : EUCompliancePack::standards(product.euMarket, setting)) {
        standards.push_back(std::move(item));
    }
    return standards;
}

std::vector<BuildStandard> PortfolioStore::fetchStandardsForProductID(const Uuid& productID) {
    auto product = read([&](Connection& c) { return records::fetchByKey<Product>(c, productID); });
    if (!product) return fetchBuildStandards();
    return fetchStandardsForProduct(*product);
}

void PortfolioStore::setProductEUMarket(const Uuid& productID, std::optional<EUMarket> market) {
    write([&](Connection& c) {
        auto product = records::fetchByKey<Product>(c, productID);
        if (!product) throw StoreError::productNotFound();
        product->euMarket = market;
        records::update(c, *product);
    });
}

void PortfolioStore::updateBrief(const DesignBrief& brief) {
    write([&](Connection& c) { records::update(c, brief); });
}

void PortfolioStore::replaceStandardsCheck(const StandardsCheck& check) {
    write([&](Connection& c) {
        c.execute("DELETE FROM standardsCheck WHERE productID = ?", {toSql(check.productID)});
        records::insert(c, check);
    });
}

std::vector<StandardsCheck> PortfolioStore::fetchStandardsChecks() {
    return read([](Connection& c) { return records::fetchAll<StandardsCheck>(c, "ORDER BY checkedAt DESC"); });
}

void PortfolioStore::insertStandardsReviews(const std::vector<StandardsReview>& reviews) {
    write([&](Connection& c) {
        for (const StandardsReview& review : reviews) records::insert(c, review);
    });
}

void PortfolioStore::updateStandardsReview(const StandardsReview& review) {
    write([&](Connection& c) { records::update(c, review); });
}

std::vector<StandardsReview> PortfolioStore::fetchStandardsReviews() {
    return read([](Connection& c) { return records::fetchAll<StandardsReview>(c, "ORDER BY sentAt DESC"); });
}

} // namespace bw
