/*
 * Reads Google Play reviews with a service account. The constructor decodes the key file; each
 * fetchReviews call then gets a fresh token through accessToken, which posts the result of
 * signedAssertion, and requests pages until no next-page token comes back or the page limit is
 * reached. privateKeyData unwraps the RSA key with DERReader, and parseReviews turns each page
 * into records, skipping unusable items. HTTP failures and key problems become ConnectorErrors,
 * while errors from the fetch function pass through.
 */
#include "connectors/GooglePlayConnector.h"

#include "base/Hashing.h"
#include "base/JsonCoding.h"
#include "base/Text.h"
#include "base/Url.h"
#include "connectors/ConnectorError.h"
#include "connectors/JsonWebToken.h"
#include "connectors/ReplyReading.h"
#include "platform/SigningKey.h"

#include <cmath>

namespace bw {

namespace {

constexpr std::int64_t assertionLifetimeSeconds = 3600;
// With maxResults at 100, this caps one call at 500 reviews.
constexpr int googlePlayReviewPages = 5;

constexpr std::uint8_t derSequence = 0x30;
constexpr std::uint8_t derInteger = 0x02;
constexpr std::uint8_t derOctetString = 0x04;

GooglePlayConnector::ServiceAccount decodeServiceAccount(std::string_view text) {
    try {
        const Json document = json::parse(text);
        // Thrown inside the try block on purpose: the first handler below passes it on unchanged.
        if (!document.is_object()) throw ConnectorErrors::invalidServiceAccountFile();
        GooglePlayConnector::ServiceAccount account;
        account.client_email = json::required<std::string>(document, "client_email");
        account.private_key = json::required<std::string>(document, "private_key");
        account.token_uri = json::optional<std::string>(document, "token_uri");
        return account;
    } catch (const ConnectorError&) {
        throw;
    } catch (const std::bad_alloc&) {
        // Running out of memory says nothing about the file, so it must not be reported as an
        // invalid key file.
        throw;
    } catch (const std::exception&) {
        // The decoder's own text may quote the file; the key must never reach an error.
        throw ConnectorErrors::invalidServiceAccountFile();
    }
}

// Seconds since 1970 as the API writes them: a decimal text, else a JSON number; 0 when unreadable.
double reviewSeconds(const Json* seconds) {
    std::optional<double> value;
    if (seconds && seconds->is_string()) {
        value = reply::decimalNumber(seconds->get_ref<const std::string&>());
    } else if (seconds && seconds->is_number()) {
        value = seconds->get<double>();
    }
    // A number text that reads as infinite or NaN also becomes 0, so the date conversion gets a
    // finite value.
    return value && std::isfinite(*value) ? *value : 0;
}

} // namespace

// Works on a separate cursor and moves position_ only after every check has passed, so a failed
// read leaves the reader where it was.
std::optional<std::span<const std::uint8_t>> DERReader::readElement(std::uint8_t tag) {
    if (end_ - position_ < 2 || bytes_[position_] != tag) return std::nullopt;
    std::size_t cursor = position_ + 1;
    const std::uint8_t lengthByte = bytes_[cursor++];
    std::size_t length = lengthByte;
    // From 0x80 up, the low bits count the length bytes that follow, highest byte first. The bytes
    // 82 01 0A mean two length bytes and a content length of 266.
    if (lengthByte >= 0x80) {
        const std::size_t count = lengthByte - 0x80u;
        // A count of 0 is the byte 0x80, BER's indefinite length, which DER forbids. Four bytes at
        // most keep the shifts below within 32 bits.
        if (count < 1 || count > 4 || end_ - cursor < count) return std::nullopt;
        length = 0;
        for (std::size_t i = 0; i < count; ++i) length = (length << 8) | bytes_[cursor++];
    }
    // Compares with the bytes left rather than adding length to cursor, so a huge length can't
    // wrap around and pass.
    if (length > end_ - cursor) return std::nullopt;
    position_ = cursor + length;
    return bytes_.subspan(cursor, length);
}

GooglePlayConnector::GooglePlayConnector(std::string_view serviceAccountJSON, ConnectorFetch fetch,
                                         ConnectorEndpoints endpoints, Clock clock)
    : account_(decodeServiceAccount(serviceAccountJSON)),
      fetch_(std::move(fetch)),
      endpoints_(std::move(endpoints)),
      clock_(std::move(clock)) {}

std::string GooglePlayConnector::tokenEndpoint() const { return account_.token_uri.value_or(endpoints_.googleToken); }

std::vector<std::uint8_t> GooglePlayConnector::privateKeyData(std::string_view pem) {
    std::string base64;
    // Drops the BEGIN and END lines by their dashes and joins the rest, since the base64 is
    // wrapped over several lines.
    for (const auto& line : text::splitLines(pem)) {
        if (line.empty() || line.find("-----") != std::string::npos) continue;
        base64 += line;
    }
    const auto der = base64Decode(base64);
    if (!der) throw ConnectorErrors::unreadableServiceAccountKey();

    // PKCS#8 wraps the key in a sequence of a version integer, an algorithm sequence and an octet
    // string holding the PKCS#1 key.
    DERReader outer(*der);
    const auto privateKeyInfo = outer.readElement(derSequence);
    if (!privateKeyInfo) throw ConnectorErrors::unreadableServiceAccountKey();
    DERReader inner(*privateKeyInfo);
    // Read for their effect on the position: || evaluates left to right, so the integer is passed
    // first, then the sequence, leaving the reader at the octet string.
    if (!inner.readElement(derInteger) || !inner.readElement(derSequence)) {
        throw ConnectorErrors::unreadableServiceAccountKey();
    }
    const auto key = inner.readElement(derOctetString);
    if (!key) throw ConnectorErrors::unreadableServiceAccountKey();
    // Copies the bytes, because key is only a view into der, which is destroyed on return.
    return {key->begin(), key->end()};
}

std::string GooglePlayConnector::signedAssertion(Date now, std::string_view scope) const {
    const auto key = SigningKey::rsaFromPKCS1(privateKeyData(account_.private_key));
    if (!key) throw ConnectorErrors::unreadableServiceAccountKey();

    Json header = Json::object();
    header["alg"] = "RS256";
    header["typ"] = "JWT";
    const std::int64_t issuedAt = jwtSeconds(now);
    Json claims = Json::object();
    // The audience is the same address that accessToken posts to, so both take it from
    // tokenEndpoint.
    claims["aud"] = tokenEndpoint();
    claims["exp"] = issuedAt + assertionLifetimeSeconds;
    claims["iat"] = issuedAt;
    claims["iss"] = account_.client_email;
    claims["scope"] = std::string(scope);

    // The signature covers exactly this text, so the same string goes into the finished token.
    const std::string input = jwtSigningInput(header, claims);
    const auto signature = key->sign(input);
    if (!signature) throw ConnectorErrors::serviceAccountCannotSign();
    return jwtToken(input, *signature);
}

std::string GooglePlayConnector::accessToken(std::string_view scope, std::stop_token stop) const {
    const std::string endpoint = tokenEndpoint();
    // The address comes from the key file, and what is posted there stands for the account for an hour.
    if (!isFetchableAddress(endpoint)) throw ConnectorErrors::insecureTokenAddress();

    HttpRequest request = connectorRequest(endpoint, std::move(stop));
    request.method = "POST";
    request.headers.emplace_back("content-type", "application/x-www-form-urlencoded");
    // The form is encoded by queryString, which escapes the colons in the grant type. The clock is
    // read here, so each exchange gets its own issue time.
    request.body = queryString({{"grant_type", "urn:ietf:params:oauth:grant-type:jwt-bearer"},
                                {"assertion", signedAssertion(clock_(), scope)}});
    // A redirect would carry the assertion on to wherever it points.
    request.followRedirects = false;

    const FetchResult result = fetch_(request);
    // Any other status, an unreadable body or a missing token falls through to one error, which
    // quotes nothing from the reply.
    if (result.status == 200) {
        if (const auto answer = reply::parseObject(result.body)) {
            if (auto token = reply::text(*answer, "access_token")) return std::move(*token);
        }
    }
    throw ConnectorErrors::googleRejectedServiceAccount();
}

void GooglePlayConnector::testGooglePlayKey(std::stop_token stop) const {
    // The token is dropped; returning without an exception is the success signal.
    accessToken(androidPublisherScope, std::move(stop));
}

std::vector<ReviewRecord> GooglePlayConnector::fetchReviews(const std::string& packageName,
                                                            std::stop_token stop) const {
    if (packageName.empty()) throw ConnectorErrors::missingPackageName();
    // One token serves all pages of this call. The stop token is copied, not moved, because every
    // page request needs it again.
    const std::string token = accessToken(androidPublisherScope, stop);
    const std::string address =
        endpoints_.androidPublisher + "/androidpublisher/v3/applications/" + percentEncodePathSegment(packageName) +
        "/reviews?";

    std::vector<ReviewRecord> reviews;
    std::optional<std::string> pageToken;
    for (int pages = 1;; ++pages) {
        QueryItems query = {{"maxResults", "100"}};
        if (pageToken) query.emplace_back("token", *pageToken);
        HttpRequest request = connectorRequest(address + queryString(query), stop);
        request.headers.emplace_back("authorization", "Bearer " + token);

        const FetchResult result = fetch_(request);
        if (result.status == 401 || result.status == 403) {
            throw ConnectorErrors::googlePlayCannotReadReviews(packageName);
        }
        if (result.status == 404) throw ConnectorErrors::notInGooglePlay(packageName);
        if (result.status != 200) throw ConnectorErrors::googlePlayFailed(result.status);

        // Reviews already gathered from earlier pages are lost when this or a status check throws;
        // the caller gets all pages read or an error.
        Json page = json::parse(result.body);  // a parse failure passes out
        // A reply such as a bare array becomes an empty object, which has no reviews and no next
        // page, so the loop ends normally.
        if (!page.is_object()) page = Json::object();
        auto pageReviews = parseReviews(page);
        reviews.insert(reviews.end(), std::make_move_iterator(pageReviews.begin()),
                       std::make_move_iterator(pageReviews.end()));

        const Json* pagination = reply::object(page, "tokenPagination");
        pageToken = pagination ? reply::text(*pagination, "nextPageToken") : std::nullopt;
        // pages starts at 1 and counts the page just read, so the fifth page is still kept and a
        // sixth is not requested.
        if (!pageToken || pages >= googlePlayReviewPages) break;
    }
    return reviews;
}

std::vector<ReviewRecord> GooglePlayConnector::parseReviews(const Json& page) {
    std::vector<ReviewRecord> reviews;
    const Json* items = reply::objectArray(page, "reviews");
    if (!items) return reviews;
    reviews.reserve(items->size());
    for (const auto& item : *items) {
        if (auto review = reviewFromItem(item)) reviews.push_back(std::move(*review));
    }
    return reviews;
}

std::optional<ReviewRecord> GooglePlayConnector::reviewFromItem(const Json& item) {
    auto id = reply::text(item, "reviewId");
    const Json* comments = reply::objectArray(item, "comments");
    if (!id || !comments) return std::nullopt;
    const Json* comment = nullptr;
    // The assignment in the condition is intended: it stops at the first element with a
    // userComment and leaves comment null when there is none.
    for (const auto& element : *comments) {
        if ((comment = reply::object(element, "userComment"))) break;
    }
    if (!comment) return std::nullopt;
    const auto text = reply::text(*comment, "text");
    if (!text) return std::nullopt;

    ReviewRecord review;
    review.externalID = std::move(*id);
    review.rating = reply::integer(*comment, "starRating");
    review.text = text::trimWhitespaceAndNewlines(*text);
    const Json* lastModified = reply::object(*comment, "lastModified");
    const Json* seconds = lastModified ? reply::member(*lastModified, "seconds") : nullptr;
    // A missing or unreadable time gives 0, so the review is kept with a date at the start of
    // 1970.
    review.reviewedAt = dateFromSeconds(reviewSeconds(seconds));
    review.appVersion = reply::text(*comment, "appVersionName");
    review.locale = reply::text(*comment, "reviewerLanguage");
    return review;
}

} // namespace bw
