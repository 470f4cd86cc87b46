#include "app/views/support/FeedbackSender.h"

#include "app/model/AppEnvironment.h"
#include "platform/HttpSession.h"

#include <QProcess>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <chrono>

namespace bw {

namespace {

// The value of the header that marks a request as the application's, agreed with the endpoint.
constexpr const char* feedbackAppMarker = "1";
constexpr std::chrono::seconds feedbackTimeLimit{20};
// A token or a reply is a few hundred bytes; anything much larger is no answer of the endpoint.
constexpr std::size_t feedbackReplyLimit = 256u * 1024u;

HttpSession& feedbackSession(const FeedbackSetup& setup) {
    static const std::shared_ptr<HttpSession> shared = defaultHttpSession();
    return setup.session ? *setup.session : *shared;
}

HttpRequest feedbackRequest(const FeedbackSetup& setup, std::string method, std::stop_token stop) {
    HttpRequest request;
    request.method = std::move(method);
    // Without an endpoint the address is empty, and the session fails it as a transport error.
    request.url = setup.endpoint.value_or(std::string());
    request.headers = {{"X-Brackenwright-App", feedbackAppMarker}};
    request.timeout = feedbackTimeLimit;
    request.idleTimeout = feedbackTimeLimit;
    request.maxBodyBytes = feedbackReplyLimit;
    request.stop = std::move(stop);
    return request;
}

std::string withoutSurroundingSpace(const std::string& text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && isSpace(text[start])) ++start;
    while (end > start && isSpace(text[end - 1])) --end;
    return text.substr(start, end - start);
}

} // namespace

std::string_view rawValue(FeedbackKind kind) {
    switch (kind) {
    case FeedbackKind::idea: return "idea";
    case FeedbackKind::problem: return "problem";
    case FeedbackKind::other: return "other";
    }
    return "other";
}

std::optional<FeedbackKind> parseFeedbackKind(std::string_view text) {
    for (FeedbackKind kind : allFeedbackKinds) {
        if (rawValue(kind) == text) return kind;
    }
    return std::nullopt;
}

QString feedbackKindTitle(FeedbackKind kind) {
    switch (kind) {
    case FeedbackKind::idea: return QStringLiteral("Feature request");
    case FeedbackKind::problem: return QStringLiteral("Something's wrong");
    case FeedbackKind::other: return QStringLiteral("Feedback");
    }
    return QStringLiteral("Feedback");
}

FeedbackSetup FeedbackSetup::of(const ApplicationFacts& facts) {
    FeedbackSetup setup;
    setup.endpoint = facts.feedbackEndpoint;
    setup.supportAddress = facts.supportAddress;
    setup.version = facts.versionText();
    setup.system = facts.system;
    return setup;
}

namespace FeedbackSender {

std::string fetchToken(const FeedbackSetup& setup, std::stop_token stop) {
    const HttpResponse response = feedbackSession(setup).send(feedbackRequest(setup, "GET", std::move(stop)));
    // The status says nothing the body doesn't; an unparsable body throws the parser's own error.
    const nlohmann::json reply = nlohmann::json::parse(response.body);
    if (reply.is_object()) {
        const auto token = reply.find("token");
        if (token != reply.end() && token->is_string()) return token->get<std::string>();
    }
    throw FeedbackFailure("Brackenwright couldn't reach its website.");
}

std::string postBody(const FeedbackSetup& setup, const std::string& token, FeedbackKind kind,
                     const std::string& message, const std::string& email) {
    const nlohmann::json body = {
        {"token", token},
        {"kind", std::string(rawValue(kind))},
        {"message", message},
        {"email", withoutSurroundingSpace(email)},
        {"version", setup.version},
        {"system", setup.system},
    };
    // Text that is not UTF-8 makes dump throw: nothing is sent then.
    return body.dump();
}

std::string send(const FeedbackSetup& setup, const std::string& token, FeedbackKind kind, const std::string& message,
                 const std::string& email, std::stop_token stop) {
    HttpRequest request = feedbackRequest(setup, "POST", std::move(stop));
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = postBody(setup, token, kind, message, email);
    const HttpResponse response = feedbackSession(setup).send(request);
    const nlohmann::json reply = nlohmann::json::parse(response.body, nullptr, false);
    if (!reply.is_discarded() && reply.is_object()) {
        const auto ok = reply.find("ok");
        if (ok != reply.end() && ok->is_boolean() && ok->get<bool>()) {
            const auto reference = reply.find("reference");
            return reference != reply.end() && reference->is_string() ? reference->get<std::string>() : std::string();
        }
        const auto error = reply.find("error");
        if (error != reply.end() && error->is_string()) throw FeedbackFailure(error->get<std::string>());
    }
    throw FeedbackFailure("That didn't send. Please try again later.");
}

bool composeEmail(const FeedbackSetup& setup, FeedbackKind kind, const std::string& message) {
    MailDraft draft;
    draft.to = setup.supportAddress;
    draft.subject = mailSubject(kind);
    draft.body = mailBody(setup, message);
    return openMailDraft(draft);
}

std::string mailSubject(FeedbackKind kind) { return "Brackenwright " + feedbackKindTitle(kind).toLower().toStdString(); }

std::string mailBody(const FeedbackSetup& setup, const std::string& message) {
    return message + "\n\nBrackenwright " + setup.version + ", " + setup.system;
}

} // namespace FeedbackSender

namespace {

// Whether the desktop names a program for mailto: links. xdg-email, started on its own, reports nothing back,
// and with no such program it opens nothing; asking first keeps a draft that goes nowhere from passing as sent.
bool desktopHasMailProgram() {
    QProcess query;
    query.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/mailto")});
    if (!query.waitForFinished(5000)) {
        query.kill();
        query.waitForFinished();
        return false;
    }
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 &&
           !query.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace

bool openMailDraft(const MailDraft& draft) {
    if (!desktopHasMailProgram()) return false;
    QStringList arguments = {QStringLiteral("--utf8"), QStringLiteral("--subject"), QString::fromStdString(draft.subject),
                             QStringLiteral("--body"), QString::fromStdString(draft.body)};
    for (const std::filesystem::path& file : draft.attachments) {
        arguments << QStringLiteral("--attach") << QString::fromStdString(file.string());
    }
    if (!draft.to.empty()) arguments << QString::fromStdString(draft.to);
    // Started on its own: the mail program it opens lives on after the draft is handed over.
    return QProcess::startDetached(QStringLiteral("xdg-email"), arguments);
}

} // namespace bw
