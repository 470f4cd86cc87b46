#pragma once

#include "base/Error.h"

#include <string>
#include <string_view>

namespace bw {

// How a connector fails. Every case carries the sentence the application shows and records unchanged.
class ConnectorError : public Error {
public:
    enum class Kind {
        invalidCredentials,  // a key or key file can't be read or used, or the service rejects it
        accessDenied,        // the credentials are valid but may not read this app's data
        appNotFound,         // the identifier names no app in this store or account
        missingIdentifier,   // the surface has no identifier to look up
        failed,              // any other unexpected HTTP status
    };

    static ConnectorError invalidCredentials(const std::string& sentence) { return {Kind::invalidCredentials, sentence}; }
    static ConnectorError accessDenied(const std::string& sentence) { return {Kind::accessDenied, sentence}; }
    static ConnectorError appNotFound(const std::string& sentence) { return {Kind::appNotFound, sentence}; }
    static ConnectorError missingIdentifier(const std::string& sentence) { return {Kind::missingIdentifier, sentence}; }
    static ConnectorError failed(const std::string& sentence) { return {Kind::failed, sentence}; }

    Kind kind() const { return kind_; }
    std::string message() const { return what(); }

    // The same case and the same sentence.
    bool operator==(const ConnectorError& other) const { return kind_ == other.kind_ && message() == other.message(); }

private:
    ConnectorError(Kind kind, const std::string& sentence) : Error(sentence), kind_(kind) {}
    Kind kind_;
};

// The errors of the review and metric connectors and the link resolver, with their sentences. An HTTP status
// is written as its decimal number.
namespace ConnectorErrors {

// An empty identifier, before any request.
ConnectorError missingBundleID();
ConnectorError missingPackageName();

// The App Store lookup named no app for the bundle ID.
ConnectorError notOnAppStore(std::string_view bundleID);
// The App Store Connect apps lookup named no app for the bundle ID.
ConnectorError notInAppStoreConnect(std::string_view bundleID);
// Google Play answered 404 for the package name.
ConnectorError notInGooglePlay(std::string_view packageName);

// App Store Connect: the key text is not a P-256 private key; the service answered 401, 403 or another status.
ConnectorError invalidAppStoreConnectKey();
ConnectorError appStoreConnectRejectedKey();
ConnectorError appStoreConnectCannotReadReviews();
ConnectorError appStoreConnectFailed(int status);

// Google service accounts: the key file doesn't decode, its private key can't be read or can't sign, the token
// exchange gave no access token.
ConnectorError invalidServiceAccountFile();
ConnectorError unreadableServiceAccountKey();
ConnectorError serviceAccountCannotSign();
ConnectorError googleRejectedServiceAccount();
// The key file names a token address that is not https (plain http only to this computer).
ConnectorError insecureTokenAddress();
// Google Play: 401 or 403 on the reviews, another status.
ConnectorError googlePlayCannotReadReviews(std::string_view packageName);
ConnectorError googlePlayFailed(int status);

// App Store Connect analytics: 401, 403 or another status on any exchange but a segment file.
ConnectorError analyticsRejectedKey();
ConnectorError analyticsNeedsRole();
ConnectorError analyticsFailed(int status);

// Search Console: no site key can be made from the address; every site key was refused; another status.
ConnectorError searchConsoleNeedsAddress();
ConnectorError searchConsoleAccessDenied();
ConnectorError searchConsoleFailed(int status);

// A pasted App Store link that led to no app.
ConnectorError appStoreLinkLedNowhere();

} // namespace ConnectorErrors

} // namespace bw
