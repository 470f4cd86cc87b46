/*
 * Pairs each way a connector can fail with its error kind and the exact sentence for the owner.
 * These functions build and return the error; the connector that judged the reply throws it. The
 * kind tells a bad key from missing rights, an unknown app or an unexpected status, so a new
 * failure needs the kind that fits as well as a sentence.
 */
#include "connectors/ConnectorError.h"

namespace bw::ConnectorErrors {

namespace {

// The callers name their parameter code, not status as in the header, because a parameter called
// status would hide this helper.
std::string status(int code) { return std::to_string(code); }

} // namespace

ConnectorError missingBundleID() {
    return ConnectorError::missingIdentifier("Add this app's bundle ID to fetch its reviews.");
}

ConnectorError missingPackageName() {
    return ConnectorError::missingIdentifier("Add this app's package name to fetch its reviews.");
}

// The view is copied into a string first because the + that joins text here works on std::string,
// not on a string_view and a literal.
ConnectorError notOnAppStore(std::string_view bundleID) {
    return ConnectorError::appNotFound(std::string(bundleID) + " wasn't found on the App Store.");
}

ConnectorError notInAppStoreConnect(std::string_view bundleID) {
    return ConnectorError::appNotFound(std::string(bundleID) + " wasn't found in this App Store Connect account.");
}

// GooglePlayConnector::fetchReviews throws this on a 404, apart from the 401 and 403 that mean a
// lack of access.
ConnectorError notInGooglePlay(std::string_view packageName) {
    return ConnectorError::appNotFound(std::string(packageName) + " wasn't found in Google Play.");
}

ConnectorError invalidAppStoreConnectKey() {
    return ConnectorError::invalidCredentials("That file isn't a valid App Store Connect key (.p8).");
}

ConnectorError appStoreConnectRejectedKey() {
    return ConnectorError::invalidCredentials(
        "App Store Connect rejected this key. Check the Issuer ID, Key ID and key file.");
}

ConnectorError appStoreConnectCannotReadReviews() {
    return ConnectorError::accessDenied("This App Store Connect key doesn't have permission to read reviews.");
}

// For example, code 500 gives "App Store Connect returned an error (500)."
ConnectorError appStoreConnectFailed(int code) {
    return ConnectorError::failed("App Store Connect returned an error (" + status(code) + ").");
}

// Takes the place of whatever the JSON decoder reported, so no part of the key file ends up in the
// message.
ConnectorError invalidServiceAccountFile() {
    return ConnectorError::invalidCredentials("That file isn't a Google service account key (.json).");
}

// Covers each step before signing: base64 that doesn't decode, DER without the expected elements,
// and bytes that give no RSA key.
ConnectorError unreadableServiceAccountKey() {
    return ConnectorError::invalidCredentials("The service account's private key couldn't be read.");
}

ConnectorError serviceAccountCannotSign() {
    return ConnectorError::invalidCredentials("The service account's private key couldn't sign a request.");
}

// Also thrown when the token endpoint answers 200 but its body holds no access token.
ConnectorError googleRejectedServiceAccount() {
    return ConnectorError::invalidCredentials("Google rejected this service account.");
}

// Thrown before the assertion is signed, which is why the sentence can say that nothing was sent.
ConnectorError insecureTokenAddress() {
    return ConnectorError::invalidCredentials(
        "The key file's token_uri isn't an https address, so nothing was sent to it.");
}

// An access token has already been granted by this point, so the kind is accessDenied and the
// advice is about rights, not about the key.
ConnectorError googlePlayCannotReadReviews(std::string_view packageName) {
    return ConnectorError::accessDenied("This service account can't read reviews for " + std::string(packageName) +
                                        ". Give it access in Play Console.");
}

ConnectorError googlePlayFailed(int code) {
    return ConnectorError::failed("Google Play returned an error (" + status(code) + ").");
}

ConnectorError analyticsRejectedKey() {
    return ConnectorError::invalidCredentials("App Store Connect rejected this key.");
}

// The sentence names two roles because starting the analytics and reading them need different
// ones.
ConnectorError analyticsNeedsRole() {
    return ConnectorError::accessDenied("Store analytics need an App Store Connect key with the Admin role to start, "
                                        "or Sales and Reports to read.");
}

ConnectorError analyticsFailed(int code) {
    return ConnectorError::failed("App Store Connect analytics returned an error (" + status(code) + ").");
}

ConnectorError searchConsoleNeedsAddress() {
    return ConnectorError::missingIdentifier("This product needs a web address to read Search Console.");
}

ConnectorError searchConsoleAccessDenied() {
    return ConnectorError::accessDenied(
        "Search Console didn't allow access. Add the service account's email as a user on this site's property.");
}

ConnectorError searchConsoleFailed(int code) {
    return ConnectorError::failed("Search Console returned an error (" + status(code) + ").");
}

ConnectorError appStoreLinkLedNowhere() {
    return ConnectorError::appNotFound(
        "That App Store link didn't lead to an app. Check the link, or enter the bundle ID instead.");
}

} // namespace bw::ConnectorErrors
