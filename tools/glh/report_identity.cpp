// Report paths, and the fingerprints that identify a violation across runs.
#include <fmt/format.h>

#include <array>

#include "exporters.h"

namespace glh::tool {

namespace {

// FNV-1a, 64 bits: stable across platforms and runs.
std::uint64_t fnv1a(std::string_view text, std::uint64_t hash = 0xcbf29ce484222325ULL) {
    // Each byte is taken as unsigned, so characters above 127 hash the same whether char is signed
    // or not.
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// Backslashes become forward slashes, so Windows and POSIX paths are compared and reported alike.
std::string slashes(std::string_view path) {
    std::string text(path);
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    return text;
}

}  // namespace

// Returns the path relative to source_root when it lies under it; otherwise it returns the path
// with its slashes unified. Example: root "C:\src\" becomes "C:/src", and "C:\src\lib\a.c" gives
// "lib/a.c". "C:/srcx/a.c" is left whole because the character after the prefix must be '/', and a
// path equal to the root is also returned whole.
std::string report_path(std::string_view path, const std::string& source_root) {
    std::string text = slashes(path);
    if (source_root.empty()) return text;
    std::string root = slashes(source_root);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    // A root of "." only strips a leading "./" from the path.
    if (root == ".") return text.rfind("./", 0) == 0 ? text.substr(2) : text;
    if (text.size() > root.size() && text.compare(0, root.size(), root) == 0 && text[root.size()] == '/') {
        return text.substr(root.size() + 1);
    }
    return text;
}

// The order number counts how many earlier rows of the same procedure had the same rule and path.
// Identical violations in one procedure therefore get the orders 0, 1, 2 in row order, and with
// them distinct fingerprints. The counts reset whenever module number, procedure number or
// procedure name changes, so a procedure met again later starts from 0.
Fingerprint Fingerprints::next(const ViolationRow& violation, std::string_view path) {
    if (!started_ || violation.module_number != module_number_ || violation.procedure_number != procedure_number_ ||
        violation.procedure != procedure_) {
        started_ = true;
        module_number_ = violation.module_number;
        procedure_number_ = violation.procedure_number;
        procedure_.assign(violation.procedure.data(), violation.procedure.size());
        order_.clear();
    }
    // The identity: rule id, path, procedure name and order, '\0' between
    // them; hashed twice with different seeds for 128 bits.
    constexpr std::uint64_t kSecondSeed = 0x84222325cbf29ce4ULL;
    const std::string_view nul("\0", 1);
    // The '\0' separators keep a pair such as ("ab","c") from hashing like ("a","bc").
    std::uint64_t first = fnv1a(path, fnv1a(nul, fnv1a(*violation.rule_id)));
    std::uint64_t second = fnv1a(path, fnv1a(nul, fnv1a(*violation.rule_id, kSecondSeed)));
    // The key is the hash of rule id and path only, taken before procedure and order are mixed in.
    const std::uint32_t order = order_[first]++;
    char digits[16];
    // Sixteen bytes hold any 32-bit number in decimal; written.size is the number of characters
    // produced.
    const auto written = fmt::format_to_n(digits, sizeof digits, "{}", order);
    const std::string_view order_text(digits, written.size);
    first = fnv1a(order_text, fnv1a(nul, fnv1a(violation.procedure, fnv1a(nul, first))));
    second = fnv1a(order_text, fnv1a(nul, fnv1a(violation.procedure, fnv1a(nul, second))));
    return Fingerprint{first, second};
}

// Produces 32 lowercase hex digits, high half first, each half starting with its most significant
// nibble. Example: high 0x1 gives fifteen '0's, then '1'.
std::string Fingerprint::hex() const {
    char text[32];
    constexpr char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        text[i] = kDigits[(high >> (60 - 4 * i)) & 15];
        text[16 + i] = kDigits[(low >> (60 - 4 * i)) & 15];
    }
    return std::string(text, sizeof text);
}

std::optional<Fingerprint> Fingerprint::parse(std::string_view text) {
    // Both upper and lower case hex digits are accepted.
    if (text.size() != 32) return std::nullopt;
    // Each byte's digit value, or 16 for a byte that is none.
    static const auto kDigits = [] {
        std::array<std::uint8_t, 256> digits{};
        digits.fill(16);
        for (int i = 0; i < 10; ++i) digits['0' + i] = static_cast<std::uint8_t>(i);
        for (int i = 0; i < 6; ++i) {
            digits['a' + i] = static_cast<std::uint8_t>(10 + i);
            digits['A' + i] = static_cast<std::uint8_t>(10 + i);
        }
        return digits;
    }();
    std::uint64_t halves[2] = {};
    unsigned bad = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        const std::uint8_t digit = kDigits[static_cast<unsigned char>(text[i])];
        // Valid digits are 0 to 15 and never set bit 16, so a single test after the loop catches
        // any invalid byte. An invalid byte still shifts its low bits in, but the result is then
        // discarded.
        bad |= digit;
        halves[i / 16] = (halves[i / 16] << 4) | (digit & 15u);
    }
    if ((bad & 16u) != 0) return std::nullopt;
    return Fingerprint{halves[0], halves[1]};
}

std::string guideline_label(const ViolationQuery& query, const ViolationRow& violation) {
    // The model is the one for the row's language, not necessarily a single model of the whole
    // run.
    if (violation.guideline.empty()) return "";
    return fmt::format("{} {}", query.model_for_language(violation.language_code), violation.guideline);
}

const char* novelty_name(Novelty novelty) {
    switch (novelty) {
        case Novelty::fresh:
            return "new";
        case Novelty::unchanged:
            return "unchanged";
        case Novelty::absent:
            return "absent";
        default:
            // Any other value gives an empty name.
            return "";
    }
}

}  // namespace glh::tool
