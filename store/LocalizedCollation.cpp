#include "store/LocalizedCollation.h"

#include "store/Database.h"

#include <sqlite3.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

#include <memory>
#include <string>

namespace bw {

namespace {

// Secondary strength: letters and accents decide, case does not.
std::unique_ptr<icu::Collator> makeCollator() {
    // The POSIX ("C") locale's rules order by code point, capitals first; it stands for "no locale chosen".
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string(locale.getVariant()) == "POSIX" || locale.isBogus()) locale = icu::Locale::getRoot();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) {
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (U_FAILURE(status) || !collator) return nullptr;
    collator->setStrength(icu::Collator::SECONDARY);
    return collator;
}

const icu::Collator* sharedCollator() {
    static const std::unique_ptr<icu::Collator> collator = makeCollator();
    return collator.get();
}

int compareBytes(std::string_view a, std::string_view b) {
    int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

int collate(void*, int lengthA, const void* a, int lengthB, const void* b) {
    return localizedCaseInsensitiveCompare(std::string_view(static_cast<const char*>(a), static_cast<std::size_t>(lengthA)),
                                           std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(lengthB)));
}

} // namespace

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
    const icu::Collator* collator = sharedCollator();
    if (!collator) return compareBytes(a, b);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                              icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return compareBytes(a, b);
    return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

void registerLocalizedCollation(sqlite3* connection) {
    const std::string name(localizedCollationName);
    const int code = sqlite3_create_collation_v2(connection, name.c_str(), SQLITE_UTF8, nullptr, collate, nullptr);
    if (code != SQLITE_OK) {
        throw DatabaseError(DatabaseErrorKind::sqlite,
                            "The database could not complete the operation: " + std::string(sqlite3_errstr(code)) + ".",
                            code);
    }
}

} // namespace bw
