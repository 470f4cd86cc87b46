#pragma once

// Feedback to the people who build Brackenwright: a one-use token from the maker's feedback endpoint, one
// post of the owner's message with it, or a mail draft to the support address in the owner's mail program.
// The post carries the kind, the message, an optional reply address, the application's version and the
// running system, and nothing else. Mail drafts (also the support report's) go through xdg-email with an
// argument list; the application never sends mail itself.

#include "base/Error.h"

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

namespace bw {

class HttpSession;
struct ApplicationFacts;

enum class FeedbackKind { idea, problem, other };
inline constexpr std::array allFeedbackKinds = {FeedbackKind::idea, FeedbackKind::problem, FeedbackKind::other};
// "idea", "problem", "other": the value sent.
std::string_view rawValue(FeedbackKind kind);
// Only an exact raw value gives a kind.
std::optional<FeedbackKind> parseFeedbackKind(std::string_view text);
// "Feature request", "Something's wrong", "Feedback".
QString feedbackKindTitle(FeedbackKind kind);

// A failure the endpoint answered with (or the sender's own sentence for an answer it can't use); shown as it
// is. Any other error of the sender means the website could not be reached.
class FeedbackFailure : public Error {
public:
    using Error::Error;
};

// Where feedback goes and what it tells about the application.
struct FeedbackSetup {
    // The endpoint's address; none: feedback is offered by mail only.
    std::optional<std::string> endpoint;
    // The address of the mail drafts; may be empty when the build names none.
    std::string supportAddress;
    // "0.1.0 (1a2b3c4)": ApplicationFacts::versionText.
    std::string version;
    // The running system's name and version.
    std::string system;
    // None: the process-wide HTTP session.
    std::shared_ptr<HttpSession> session;

    // The application's own: the endpoint and address the build names, its version and this system.
    static FeedbackSetup of(const ApplicationFacts& facts);
};

namespace FeedbackSender {

// Asks the endpoint for a token. Throws FeedbackFailure for an answer without one, and the transport's or
// the JSON parser's own error otherwise. Blocks; call it off the GUI thread.
std::string fetchToken(const FeedbackSetup& setup, std::stop_token stop = {});
// Posts the message with the token; answers the endpoint's reference (empty when it gives none). Throws as
// fetchToken does; the endpoint's own sentence comes as a FeedbackFailure. Blocks.
std::string send(const FeedbackSetup& setup, const std::string& token, FeedbackKind kind, const std::string& message,
                 const std::string& email, std::stop_token stop = {});
// The body of the request send makes.
std::string postBody(const FeedbackSetup& setup, const std::string& token, FeedbackKind kind,
                     const std::string& message, const std::string& email);
// Opens a mail draft of the message to the support address; false when no mail program could take it.
bool composeEmail(const FeedbackSetup& setup, FeedbackKind kind, const std::string& message);
// The subject of the mail draft: "Brackenwright " and the kind's title in lower case.
std::string mailSubject(FeedbackKind kind);
// The message, an empty line, and "Brackenwright <version>, <system>": the body of the mail draft.
std::string mailBody(const FeedbackSetup& setup, const std::string& message);

} // namespace FeedbackSender

// A mail draft for the owner's mail program.
struct MailDraft {
    std::string to;
    std::string subject;
    std::string body;
    std::vector<std::filesystem::path> attachments;
};
// Hands the draft to xdg-email (looked up on PATH, started on its own, never through a shell); false when the
// desktop names no mail program (xdg-mime has no default for mailto:) or xdg-email could not be started.
bool openMailDraft(const MailDraft& draft);

} // namespace bw
