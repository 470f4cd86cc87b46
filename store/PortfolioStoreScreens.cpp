/*
 * Keeps screen captures, the experience reviews that looked at them, and screenshot sets. A
 * capture is first marked not current and is deleted only when no review of its product refers to
 * it. Replacing captures, removing one and adding a review all end in that same pruning, inside
 * their own write. The file names of deleted rows are returned, and when a screen library is
 * given, it removes the files after the commit. Screenshot sets are apart from this and are stored
 * as encoded payloads.
 */
#include "base/JsonCoding.h"
#include "core/ExperienceReview.h"
#include "core/ScreenCapture.h"
#include "core/ScreenshotRules.h"
#include "core/ScreenshotSet.h"
#include "store/ModelMapping.h"
#include "store/PortfolioStore.h"

#include <algorithm>
#include <exception>
#include <set>

namespace bw {

namespace {

// Deletes the product's captures that are no longer current and that none of its experience reviews
// looked at; returns their file names in deletion order. Runs inside the caller's write.
std::vector<std::string> pruneScreenCaptures(Connection& c, const Uuid& productID) {
    // Gathered from the product's stored reviews, so a caller that also deletes reviews must do it
    // before pruning, or their screens would still count as referenced.
    std::set<Uuid> referenced;
    for (const ExperienceReview& review :
         records::fetchAll<ExperienceReview>(c, "WHERE productID = ?", {toSql(productID)})) {
        referenced.insert(review.screenIDs.begin(), review.screenIDs.end());
    }
    std::vector<std::string> deleted;
    // Current captures are left out by the query, so they stay even when no review mentions them.
    for (const ScreenCapture& capture : records::fetchAll<ScreenCapture>(
             c, "WHERE productID = ? AND isCurrent = ?", {toSql(productID), toSql(false)})) {
        if (referenced.contains(capture.id)) continue;
        records::deleteByKey<ScreenCapture>(c, capture.id);
        deleted.push_back(capture.fileName);
    }
    return deleted;
}

// Hands the deleted rows' files to the library once the write has committed.
std::vector<std::string> removingAfterCommit(Connection& c, std::vector<std::string> names,
                                             const ScreenLibrary* library) {
    // Waiting for the commit matters: if the write failed, the rows would remain and must still
    // find their files. The callback holds its own copies of the library and the names, because it
    // runs later and the names are also returned.
    if (library && !names.empty()) c.afterCommit([library = *library, names] { library.remove(names); });
    return names;
}

} // namespace

// Without a library no file is touched, and the returned names tell the caller which files lost
// their row. The overload below has the library remove them. The same holds for the other pairs.
std::vector<std::string> PortfolioStore::replaceScreenCaptures(const Uuid& surfaceID, ScreenSource source,
                                                               const std::vector<ScreenCapture>& captures) {
    return replaceCaptures(surfaceID, source, captures, nullptr);
}

std::vector<std::string> PortfolioStore::replaceScreenCaptures(const Uuid& surfaceID, ScreenSource source,
                                                               const std::vector<ScreenCapture>& captures,
                                                               const ScreenLibrary& library) {
    return replaceCaptures(surfaceID, source, captures, &library);
}

std::vector<std::string> PortfolioStore::removeScreenCapture(const Uuid& id) {
    return removeCapture(id, nullptr);
}

std::vector<std::string> PortfolioStore::removeScreenCapture(const Uuid& id, const ScreenLibrary& library) {
    return removeCapture(id, &library);
}

std::vector<std::string> PortfolioStore::insertExperienceReview(const ExperienceReview& review) {
    return insertReview(review, nullptr);
}

std::vector<std::string> PortfolioStore::insertExperienceReview(const ExperienceReview& review,
                                                                const ScreenLibrary& library) {
    return insertReview(review, &library);
}

// Marks the old captures of this surface and source as not current, adds the new ones and prunes.
// If A and B were current, a review looked at A, and C arrives, then A stays as not current, B is
// deleted and B's file name is returned. Captures of another surface or source keep their current
// mark.
std::vector<std::string> PortfolioStore::replaceCaptures(const Uuid& surfaceID, ScreenSource source,
                                                         const std::vector<ScreenCapture>& captures,
                                                         const ScreenLibrary* library) {
    return write([&](Connection& c) -> std::vector<std::string> {
        // Must come before the inserts, or the query would also find the new captures and mark
        // them as not current.
        for (ScreenCapture current : records::fetchAll<ScreenCapture>(
                 c, "WHERE surfaceID = ? AND source = ? AND isCurrent = ?",
                 {toSql(surfaceID), toSql(source), toSql(true)})) {
            current.isCurrent = false;
            records::update(c, current);
        }
        for (const ScreenCapture& capture : captures) records::insert(c, capture);
        // An empty pass leaves the old screens, now not current, to a later pruning.
        if (captures.empty()) return {};
        // Pruning covers the whole product, named by the first capture, so all captures in one
        // call must belong to the same product.
        return removingAfterCommit(c, pruneScreenCaptures(c, captures.front().productID), library);
    });
}

// Adds captures without retiring older ones and without pruning, so existing current captures stay
// current beside them.
void PortfolioStore::insertScreenCaptures(const std::vector<ScreenCapture>& captures) {
    write([&](Connection& c) {
        for (const ScreenCapture& capture : captures) records::insert(c, capture);
    });
}

// Clearing the mark makes the capture open to pruning; if a review refers to it, the row and its
// file stay. The list may name other files too, since pruning also takes older leftovers of the
// product. An unknown id changes nothing and returns an empty list.
std::vector<std::string> PortfolioStore::removeCapture(const Uuid& id, const ScreenLibrary* library) {
    return write([&](Connection& c) -> std::vector<std::string> {
        auto capture = records::fetchByKey<ScreenCapture>(c, id);
        if (!capture) return {};
        capture->isCurrent = false;
        records::update(c, *capture);
        return removingAfterCommit(c, pruneScreenCaptures(c, capture->productID), library);
    });
}

std::vector<ScreenCapture> PortfolioStore::fetchScreenCaptures() {
    return read([](Connection& c) { return records::fetchAll<ScreenCapture>(c, "ORDER BY capturedAt DESC"); });
}

void PortfolioStore::saveCaptureState(const SurfaceCaptureState& state) {
    write([&](Connection& c) { records::save(c, state); });
}

std::vector<SurfaceCaptureState> PortfolioStore::fetchCaptureStates() {
    return read([](Connection& c) { return records::fetchAll<SurfaceCaptureState>(c); });
}

// Insert, trim, then prune, in that order: the new review protects its screens and counts towards
// the number kept, and reviews that are dropped release theirs before pruning looks.
std::vector<std::string> PortfolioStore::insertReview(const ExperienceReview& review, const ScreenLibrary* library) {
    return write([&](Connection& c) {
        records::insert(c, review);
        const auto reviews = records::fetchAll<ExperienceReview>(c, "WHERE productID = ? ORDER BY createdAt DESC",
                                                                 {toSql(review.productID)});
        // Newest come first, so the rows past the kept number are the oldest. If 5 were kept and 7
        // stored, indexes 5 and 6 would be deleted.
        for (std::size_t i = experienceReviewsKept; i < reviews.size(); ++i) {
            records::deleteByKey<ExperienceReview>(c, reviews[i].id);
        }
        return removingAfterCommit(c, pruneScreenCaptures(c, review.productID), library);
    });
}

std::vector<ExperienceReview> PortfolioStore::fetchExperienceReviews() {
    return read([](Connection& c) { return records::fetchAll<ExperienceReview>(c, "ORDER BY createdAt DESC"); });
}

void PortfolioStore::saveScreenshotSet(const ScreenshotSet& set) {
    // Encoded before the database is touched: a set that cannot be encoded writes nothing.
    std::string payload;
    try {
        payload = json::dump(json::Codec<ScreenshotSet>::encode(set));
    } catch (const std::exception& e) {
        throw DatabaseError::encoding(e.what());
    }
    write([&](Connection& c) {
        // For a known id just the payload is replaced; the productID column keeps the value from
        // the first insert.
        c.execute("INSERT INTO screenshotSet (id, productID, payload) VALUES (?, ?, ?) "
                  "ON CONFLICT(id) DO UPDATE SET payload = excluded.payload",
                  {toSql(set.id), toSql(set.productID), Blob(payload.begin(), payload.end())});
    });
}

// Copies the payloads out within the read and decodes them after it. One payload that can't be
// decoded fails the whole call with a decoding error instead of being skipped.
std::vector<ScreenshotSet> PortfolioStore::fetchScreenshotSets(const Uuid& productID) {
    auto payloads = read([&](Connection& c) {
        std::vector<std::string> texts;
        for (const Row& row : c.query("SELECT payload FROM screenshotSet WHERE productID = ?", {toSql(productID)})) {
            const SqlValue& value = row[0];
            // A payload is accepted as a blob, the form saveScreenshotSet writes, or as text.
            if (const auto* bytes = std::get_if<Blob>(&value)) {
                texts.emplace_back(bytes->begin(), bytes->end());
            } else {
                texts.push_back(sql::readText(value, "payload"));
            }
        }
        return texts;
    });
    std::vector<ScreenshotSet> sets;
    sets.reserve(payloads.size());
    for (const std::string& payload : payloads) {
        try {
            sets.push_back(json::Codec<ScreenshotSet>::decode(json::parse(payload), "payload"));
        } catch (const std::exception& e) {
            throw DatabaseError::decoding(std::string("payload: ") + e.what());
        }
    }
    // Sorted here because the creation date is taken from the decoded set, not from a column. Sets
    // with equal dates keep the order in which they were read.
    std::stable_sort(sets.begin(), sets.end(),
                     [](const ScreenshotSet& a, const ScreenshotSet& b) { return a.createdAt > b.createdAt; });
    return sets;
}

// Changes one column in place, so the capture's other fields, its current mark among them, are not
// rewritten. An unknown id matches no row.
void PortfolioStore::setScreenDeviceClass(const Uuid& captureID, ScreenshotDevice device) {
    write([&](Connection& c) {
        c.execute("UPDATE screenCapture SET deviceClass = ? WHERE id = ?", {toSql(device), toSql(captureID)});
    });
}

} // namespace bw
