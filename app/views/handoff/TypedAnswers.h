#pragma once

// What the owner typed into the answer fields of a brief's page, shared by the page's question cards (the
// EU questions required before handoff and the brief's open questions), so that an update from either card
// sends every answer typed on the page.

#include <QObject>

// moc reads only the class; the standard library's C++20 headers are beyond its parser.
#ifndef Q_MOC_RUN
#include "core/BriefContent.h"
#include "core/DesignBrief.h"

#include <map>
#include <string>
#include <vector>
#endif

namespace bw {

// The answers to send: the questions, in order, with a non-blank typed answer, trimmed; a question listed
// twice is answered once.
std::vector<BriefAnswer> answersToSend(const std::vector<std::string>& questions,
                                       const std::map<std::string, std::string>& typed);

// The typed texts, keyed by the exact question text (blank text included; nothing removes an entry).
class TypedAnswers final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    const std::map<std::string, std::string>& texts() const { return texts_; }
    // The text typed for the question, or none.
    const std::string* find(const std::string& question) const;
    // Notifies when the text differs from the one kept.
    void set(const std::string& question, const std::string& text);
    // True when some entry holds more than white space and line breaks.
    bool hasAnswer() const;
    // What an update of the brief sends: the answers to its required questions, then to its open questions.
    std::vector<BriefAnswer> toSend(const DesignBrief& brief) const;

signals:
    void changed();

private:
    std::map<std::string, std::string> texts_;
};

} // namespace bw
