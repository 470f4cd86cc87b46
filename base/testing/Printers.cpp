#include "base/testing/Printers.h"

#include "base/Uuid.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace bw {

namespace testprinters {

std::string typeName(const std::type_info& type) {
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                      std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

void printStored(std::ostream& out, const std::type_info& type, std::string_view stored) {
    out << typeName(type) << " \"" << stored << '"';
}

void printRecord(std::ostream& out, const std::type_info& type, const Json& encoded) {
    // Text that is not UTF-8 is shown with replacement characters rather than failing the print.
    out << typeName(type) << ' ' << encoded.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void printUnencodable(std::ostream& out, const std::type_info& type, const std::exception& error) {
    out << typeName(type) << " (no JSON form: " << error.what() << ')';
}

void printDate(std::ostream& out, Date date) { out << "Date " << isoText(date); }

} // namespace testprinters

void PrintTo(const Uuid& uuid, std::ostream* out) { *out << "Uuid " << uuid.text(); }

} // namespace bw
