// Paths and fingerprints shared by the SARIF and code-quality reports.
#include <fmt/format.h>

#include "exporters.h"

namespace glh::tool {

namespace {

// FNV-1a, 64 bits: stable across platforms and runs.
std::uint64_t fnv1a(std::string_view text, std::uint64_t hash = 0xcbf29ce484222325ULL) {
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string slashes(std::string_view path) {
    std::string text(path);
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    return text;
}

}  // namespace

std::string report_path(std::string_view path, const std::string& source_root) {
    std::string text = slashes(path);
    if (source_root.empty()) return text;
    std::string root = slashes(source_root);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (root == ".") return text.rfind("./", 0) == 0 ? text.substr(2) : text;
    if (text.size() > root.size() && text.compare(0, root.size(), root) == 0 && text[root.size()] == '/') {
        return text.substr(root.size() + 1);
    }
    return text;
}

std::string Fingerprints::next(const ViolationRow& violation, const std::string& path) {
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
    std::uint64_t first = fnv1a(path, fnv1a(nul, fnv1a(*violation.rule_id)));
    std::uint64_t second = fnv1a(path, fnv1a(nul, fnv1a(*violation.rule_id, kSecondSeed)));
    const std::uint32_t order = order_[first]++;
    char digits[16];
    const auto written = fmt::format_to_n(digits, sizeof digits, "{}", order);
    const std::string_view order_text(digits, written.size);
    first = fnv1a(order_text, fnv1a(nul, fnv1a(violation.procedure, fnv1a(nul, first))));
    second = fnv1a(order_text, fnv1a(nul, fnv1a(violation.procedure, fnv1a(nul, second))));
    return fmt::format("{:016x}{:016x}", first, second);
}

}  // namespace glh::tool
