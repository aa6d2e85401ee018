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
    const std::string procedure =
        fmt::format("{}:{}:{}", violation.module_number, violation.procedure_number, violation.procedure);
    if (procedure != procedure_key_) {
        procedure_key_ = procedure;
        order_.clear();
    }
    const std::string key = *violation.rule_id + '\0' + path;
    const std::uint32_t order = order_[key]++;
    std::string identity = key;
    identity += '\0';
    identity += violation.procedure;
    identity += '\0';
    identity += std::to_string(order);
    // Two hashes of different seeds: 128 bits.
    return fmt::format("{:016x}{:016x}", fnv1a(identity), fnv1a(identity, 0x84222325cbf29ce4ULL));
}

}  // namespace glh::tool
