// The secret filter against random values written in each syntax a project text uses: every alphabet keys are
// drawn from, at every usual length, named and bare. A value counts as caught only when no 6 of its characters in
// a row are left. The values are drawn from a seeded generator, so every run sees the same ones.
#include "context/SecretFilter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace bw::secrettables {
namespace {

struct Alphabet {
    const char* name;
    std::string_view characters;
};

constexpr std::string_view upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view lower = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view digits = "0123456789";

const std::vector<Alphabet>& alphabets() {
    static const std::string base62 = std::string(upper) + std::string(lower) + std::string(digits);
    static const std::string base64 = base62 + "+/";
    static const std::string lowerDigits = std::string(lower) + std::string(digits);
    static const std::string upperDigits = std::string(upper) + std::string(digits);
    static const std::vector<Alphabet> list = {
        {"base62", base62}, {"base64", base64}, {"hex", "0123456789abcdef"},
        {"a-z0-9", lowerDigits}, {"A-Z0-9", upperDigits},
    };
    return list;
}

// What generated passwords are made of: every printable sign but quotes, the backslash and the space.
const std::string& passwordCharacters() {
    static const std::string all = std::string(upper) + std::string(lower) + std::string(digits) +
                                   "!#$%&()*+,-./:;<=>?@[]^_{|}~";
    return all;
}

constexpr int lengths[] = {16, 20, 24, 32, 40, 64};
constexpr int valuesPerCell = 100;

// Caught: no 6 characters in a row of the secret are left in the redacted text (unless the text around the secret
// holds them too).
bool caught(std::string_view secret, std::string_view redacted, std::string_view around) {
    for (std::size_t i = 0; i + 6 <= secret.size(); ++i) {
        const std::string_view piece = secret.substr(i, 6);
        if (redacted.find(piece) != std::string_view::npos && around.find(piece) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

std::string draw(std::mt19937& random, std::string_view characters, int length) {
    std::uniform_int_distribution<std::size_t> pick(0, characters.size() - 1);
    std::string out;
    for (int i = 0; i < length; ++i) out += characters[pick(random)];
    return out;
}

std::string written(std::string_view form, std::string_view secret) {
    std::string out;
    for (std::size_t i = 0; i < form.size(); ++i) {
        if (form.compare(i, 3, "{s}") == 0) out += secret, i += 2;
        else out += form[i];
    }
    return out;
}

// Each syntax a value is given to a name in: assignments with each operator, comparisons, quoting, heredocs,
// XML, addresses, command options and headers.
const std::vector<std::string_view>& namedForms() {
    static const std::vector<std::string_view> forms = {
        "API_KEY={s}",
        "export API_KEY={s}",
        "api_key = \"{s}\"",
        "api_key: '{s}'",
        "apiKey := \"{s}\"",
        "'api_key' => '{s}',",
        "{\"api_key\": \"{s}\"}",
        "if (apiKey == \"{s}\") {",
        "if (\"{s}\" == password) {",
        "if token != '{s}':",
        "if (secret === `{s}`) return;",
        "token <- \"{s}\"",
        "const token = `{s}`;",
        "NSString *password = @\"{s}\";",
        "char secret[] = \"{s}\";",
        "name token - '{s}'",
        "client_secret = <<~KEY\n  {s}\nKEY\n",
        "private_key: |\n  {s}\n",
        "<apiKey>{s}</apiKey>",
        "<secret>\n    {s}\n</secret>",
        "<add key=\"ApiKey\" value=\"{s}\" />",
        "os.environ[\"API_TOKEN\"] = \"{s}\"",
        "run --api-token {s} --verbose",
        "run --password={s}",
        "curl -H \"Authorization: Bearer {s}\" https://api.example.com",
        "curl -H 'X-Api-Key: {s}' https://api.example.com",
        "Authorization: Token {s}",
        "postgres://app:{s}@db.example.com:5432/app",
        "machine example.com login me password {s}",
        "The signing secret is {s} for now.",
    };
    return forms;
}

// A password given to a name: generated passwords hold signs, unquoted and quoted.
const std::vector<std::string_view>& passwordForms() {
    static const std::vector<std::string_view> forms = {
        "DB_PASSWORD={s}", "password: {s}", "db_password = \"{s}\"", "PGPASSWORD='{s}' psql",
    };
    return forms;
}

// A value where nothing names it.
const std::vector<std::string_view>& bareForms() {
    static const std::vector<std::string_view> forms = {
        "Use {s} for the account.", "({s})", "`{s}`", "- {s}\n", "{s}", "[\"{s}\"]", "v1.{s}", "{s}.v2",
    };
    return forms;
}

struct Cell {
    int total = 0;
    int caught = 0;
    std::vector<std::string> missed;
    double share() const { return total == 0 ? 1.0 : static_cast<double>(caught) / total; }
};

// BW_SECRET_TABLE_SEED draws another set of values than the one the thresholds were checked on.
unsigned seedOffset() {
    const char* given = std::getenv("BW_SECRET_TABLE_SEED");
    return given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : 0u;
}

Cell measure(const std::vector<std::string_view>& forms, std::string_view characters, int length, unsigned seed) {
    std::mt19937 random(seed + seedOffset());
    Cell cell;
    for (int n = 0; n < valuesPerCell; ++n) {
        const std::string secret = draw(random, characters, length);
        for (std::string_view form : forms) {
            const std::string text = written(form, secret);
            const std::string redacted = SecretFilter::redact(text);
            ++cell.total;
            if (caught(secret, redacted, form)) ++cell.caught;
            else if (cell.missed.size() < 12) cell.missed.push_back(text + "  ->  " + redacted);
        }
    }
    return cell;
}

std::string listed(const Cell& cell) {
    std::ostringstream out;
    for (const std::string& line : cell.missed) out << "\n  " << line;
    return out.str();
}

TEST(SecretFilterTables, NamedValuesOfEveryAlphabetAndLength) {
    std::ostringstream report;
    for (const Alphabet& alphabet : alphabets()) {
        report << "named " << alphabet.name << ":";
        for (int length : lengths) {
            const Cell cell = measure(namedForms(), alphabet.characters, length, 1000u + static_cast<unsigned>(length));
            report << " " << length << "=" << cell.caught << "/" << cell.total;
            EXPECT_GE(cell.share(), 0.99) << alphabet.name << " " << length << listed(cell);
        }
        report << "\n";
    }
    std::cout << report.str();
}

TEST(SecretFilterTables, GeneratedPasswords) {
    std::ostringstream report;
    report << "passwords:";
    for (int length : lengths) {
        const Cell cell = measure(passwordForms(), passwordCharacters(), length, 2000u + static_cast<unsigned>(length));
        report << " " << length << "=" << cell.caught << "/" << cell.total;
        EXPECT_GE(cell.share(), 0.99) << length << listed(cell);
    }
    std::cout << report.str() << "\n";
}

TEST(SecretFilterTables, BareMixedCaseValues) {
    std::ostringstream report;
    for (const Alphabet& alphabet : alphabets()) {
        const bool mixed = alphabet.name == std::string_view("base62") || alphabet.name == std::string_view("base64");
        report << "bare " << alphabet.name << ":";
        for (int length : lengths) {
            const Cell cell = measure(bareForms(), alphabet.characters, length, 3000u + static_cast<unsigned>(length));
            report << " " << length << "=" << cell.caught << "/" << cell.total;
            if (mixed && length >= 20) {
                EXPECT_GE(cell.share(), 0.95) << alphabet.name << " " << length << listed(cell);
            }
        }
        report << "\n";
    }
    std::cout << report.str();
}

} // namespace
} // namespace bw::secrettables
