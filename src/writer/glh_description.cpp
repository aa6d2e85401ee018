/*
 * Turns a parsed JSON description into a GlhFileSpec, checking the shape, the member names and the
 * integer ranges as it goes. One DescriptionParser walks from the top level through repositories
 * and libraries down to entries, raw records, datasets and indexes. Each member parser fills its
 * spec struct and returns false (or nullopt) at the first problem. That failure climbs back up
 * without further messages, so the caller sees the message of the first check that failed. The
 * parser holds two pieces of state: the caller's error string and tag_, which parse_repository
 * sets before its libraries are read and which parse_library uses to choose how static information
 * becomes entries.
 */
#include "writer/glh_description.h"

#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>

#include "glh/glh_layout.h"
#include "writer/static_information.h"

namespace glh {

namespace {

using json = nlohmann::json;

// Reads one description, remembering the first problem with the JSON path
// where it was found.
class DescriptionParser {
public:
    // error_ may be null; failures are then still reported through the return value, only without
    // a message.
    explicit DescriptionParser(std::string* error) : error_(error) {}

    // Every top-level member is optional: a missing one leaves the GlhFileSpec default, which is a
    // computed file header, the native layout and no repositories.
    std::optional<GlhFileSpec> parse(const json& root) {
        GlhFileSpec parsed;
        if (!expect_object(root, "(top level)") ||
            !known_members(root, "(top level)", {"file_header", "record_layout", "repositories"})) {
            return std::nullopt;
        }
        // Only a present member replaces the computed header; JSON null selects no attribute, and
        // an array gives the values as they are.
        if (auto it = root.find("file_header"); it != root.end()) {
            if (!header(*it, "file_header", parsed.file_header)) return std::nullopt;
        }
        if (auto it = root.find("record_layout"); it != root.end()) {
            if (!it->is_string()) return fail("record_layout", "expected \"native\" or \"packed\"");
            const auto& layout = it->get_ref<const std::string&>();
            if (layout == "native") {
                parsed.record_layout = RecordLayout::native;
            } else if (layout == "packed") {
                parsed.record_layout = RecordLayout::packed;
            } else {
                return fail("record_layout", "expected \"native\" or \"packed\", got \"" + layout + "\"");
            }
        }
        if (auto it = root.find("repositories"); it != root.end()) {
            if (!parse_each(*it, "repositories", parsed.repositories, &DescriptionParser::parse_repository)) return std::nullopt;
        }
        return parsed;
    }

private:
    // Returns nullopt_t so parse can write `return fail(...)`, while the bool helpers call it and
    // then return false themselves; each call overwrites any earlier message.
    std::nullopt_t fail(const std::string& path, const std::string& message) {
        if (error_ != nullptr) *error_ = path + ": " + message;
        return std::nullopt;
    }

    bool expect_object(const json& value, const std::string& path) {
        if (value.is_object()) return true;
        fail(path, "expected an object");
        return false;
    }

    // Parses every element of an array with one member parser; element i is
    // named path[i] in errors.
    template <class T>
    bool parse_each(const json& array, const std::string& path, std::vector<T>& out,
                    bool (DescriptionParser::*parse)(const json&, const std::string&, T&)) {
        if (!expect_array(array, path)) return false;
        out.reserve(array.size());
        for (std::size_t i = 0; i < array.size(); ++i) {
            T element;
            // Element paths nest, for example "repositories[1].libraries[0].entries[3]"; the first
            // failing element stops the loop, and the partly filled vector is discarded because
            // parse then gives nullopt.
            if (!(this->*parse)(array[i], path + "[" + std::to_string(i) + "]", element)) return false;
            out.push_back(std::move(element));
        }
        return true;
    }

    bool expect_array(const json& value, const std::string& path) {
        if (value.is_array()) return true;
        fail(path, "expected an array");
        return false;
    }

    // Each member key is compared, case-sensitively, against every allowed name; an unknown key is
    // reported against the object's path, not a path of its own.
    bool known_members(const json& object, const std::string& path, std::initializer_list<std::string_view> names) {
        for (auto it = object.begin(); it != object.end(); ++it) {
            bool known = false;
            for (std::string_view name : names) known = known || it.key() == name;
            if (!known) {
                fail(path, "unknown member \"" + it.key() + "\"");
                return false;
            }
        }
        return true;
    }

    // An integer that fits in `lowest`..`highest`.
    template <class T>
    bool integer(const json& value, const std::string& path, T& out, long long lowest = std::numeric_limits<T>::min(),
                 long long highest = std::numeric_limits<T>::max()) {
        // The range text is built before any check so that both error messages state the bounds,
        // for example " from -2147483648 to 2147483647" for std::int32_t.
        const std::string range = " from " + std::to_string(lowest) + " to " + std::to_string(highest);
        if (!value.is_number_integer()) {
            fail(path, "expected an integer" + range);
            return false;
        }
        // An unsigned JSON value above the long long maximum would wrap when read as long long, so
        // it is first compared as unsigned long long; 2^63 with highest INT32_MAX is refused here.
        if (value.is_number_unsigned() && value.get<unsigned long long>() > static_cast<unsigned long long>(highest)) {
            fail(path, "integer out of range" + range);
            return false;
        }
        // Both bounds default to T's own limits, so with the defaults the cast below cannot change
        // the value; callers may narrow the range, as unwritten.records does with 1 to INT32_MAX.
        const long long number = value.get<long long>();
        if (number < lowest || number > highest) {
            fail(path, "integer out of range" + range);
            return false;
        }
        out = static_cast<T>(number);
        return true;
    }

    bool string(const json& value, const std::string& path, std::string& out) {
        if (!value.is_string()) {
            fail(path, "expected a string");
            return false;
        }
        out = value.get<std::string>();
        return true;
    }

    // A text member the object must have.
    bool required_string(const json& object, const char* member, const std::string& path, std::string& out) {
        auto it = object.find(member);
        if (it == object.end()) {
            fail(path, std::string("missing member \"") + member + "\"");
            return false;
        }
        return string(*it, path + "." + member, out);
    }

    bool boolean(const json& value, const std::string& path, bool& out) {
        if (!value.is_boolean()) {
            fail(path, "expected true or false");
            return false;
        }
        out = value.get<bool>();
        return true;
    }

    bool string_list(const json& value, const std::string& path, std::vector<std::string>& out) {
        if (!expect_array(value, path)) return false;
        for (std::size_t i = 0; i < value.size(); ++i) {
            std::string text;
            if (!string(value[i], path + "[" + std::to_string(i) + "]", text)) return false;
            out.push_back(std::move(text));
        }
        return true;
    }

    // null: no attribute; an array of integers: written as given.
    bool header(const json& value, const std::string& path, HeaderSpec& out) {
        // Null gives Mode::absent; an array, even an empty one, gives Mode::given with those
        // values; only a missing member keeps Mode::computed.
        if (value.is_null()) {
            out = HeaderSpec::absent();
            return true;
        }
        if (!value.is_array()) {
            fail(path, "expected an array of integers or null");
            return false;
        }
        std::vector<std::int32_t> values;
        values.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) {
            std::int32_t number = 0;
            // Every header value must fit std::int32_t; the first that does not names its own
            // index in the path.
            if (!integer(value[i], path + "[" + std::to_string(i) + "]", number)) return false;
            values.push_back(number);
        }
        out = HeaderSpec::given(std::move(values));
        return true;
    }

    // An array of up to 14 integers (the rest zero), or an object from field
    // number to value.
    bool fields(const json& value, const std::string& path, RecordFields& out) {
        // Zeroing first means fields not mentioned stay 0 in both forms: an array of three sets
        // fields 0 to 2 and leaves the rest 0.
        out.fill(0);
        if (value.is_array()) {
            if (value.size() > out.size()) {
                fail(path, "at most " + std::to_string(out.size()) + " fields, got " + std::to_string(value.size()));
                return false;
            }
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (!integer(value[i], path + "[" + std::to_string(i) + "]", out[i])) return false;
            }
            return true;
        }
        if (value.is_object()) {
            for (auto it = value.begin(); it != value.end(); ++it) {
                const std::string& name = it.key();
                std::size_t index = 0;
                // Only names of one or two decimal digits count as field numbers, so std::stoi can
                // neither throw nor overflow. "07" and "7" both name field 7, and whichever the
                // object iterates later overwrites the other.
                bool numeric = !name.empty() && name.size() <= 2;
                for (char c : name) numeric = numeric && c >= '0' && c <= '9';
                if (numeric) index = static_cast<std::size_t>(std::stoi(name));
                if (!numeric || index >= out.size()) {
                    fail(path, "field number \"" + name + "\" is not one of 0 to " + std::to_string(out.size() - 1));
                    return false;
                }
                // Value paths read like "entries[0].fields.12", and each value must fit
                // std::int32_t.
                if (!integer(it.value(), path + "." + name, out[index])) return false;
            }
            return true;
        }
        fail(path, "expected an array of integers or an object from field number to integer");
        return false;
    }

    bool parse_repository(const json& value, const std::string& path, RepositorySpec& out) {
        if (!expect_object(value, path) || !known_members(value, path, {"tag", "set", "header", "libraries"})) {
            return false;
        }
        if (!required_string(value, "tag", path, out.tag)) return false;
        // Stored before the libraries are parsed because parse_library uses it to tell whether
        // this repository is of type kRepoGLC; each repository overwrites it.
        tag_ = out.tag;
        // A missing set keeps 0; any int value passes here.
        if (auto it = value.find("set"); it != value.end() && !integer(*it, path + ".set", out.set)) return false;
        if (auto it = value.find("header"); it != value.end() && !header(*it, path + ".header", out.header)) {
            return false;
        }
        if (auto it = value.find("libraries"); it != value.end()) {
            if (!parse_each(*it, path + ".libraries", out.libraries, &DescriptionParser::parse_library)) return false;
        }
        return true;
    }

    bool parse_library(const json& value, const std::string& path, LibrarySpec& out) {
        if (!expect_object(value, path) || !known_members(value, path,
                                                          {"name", "header", "no_dataset", "entries", "raw_records",
                                                           "unwritten", "indexes", "workfiles", "coverage", "datasets",
                                                           "named_types", "static_information"})) {
            return false;
        }
        if (!required_string(value, "name", path, out.name)) return false;
        if (auto it = value.find("header"); it != value.end() && !header(*it, path + ".header", out.header)) {
            return false;
        }
        if (auto it = value.find("no_dataset");
            it != value.end() && !boolean(*it, path + ".no_dataset", out.no_dataset)) {
            return false;
        }
        // The two record sources exclude each other; when neither is given the library has no
        // given records.
        auto entries = value.find("entries");
        auto raw = value.find("raw_records");
        if (entries != value.end() && raw != value.end()) {
            fail(path, "give either \"entries\" or \"raw_records\", not both");
            return false;
        }
        if (entries != value.end()) {
            if (!parse_each(*entries, path + ".entries", out.entries, &DescriptionParser::parse_entry)) return false;
        }
        if (raw != value.end()) {
            // emplace engages the optional before parsing, so "raw_records": [] still counts as
            // present, with no records.
            if (!parse_each(*raw, path + ".raw_records", out.raw_records.emplace(), &DescriptionParser::parse_raw_record)) {
                return false;
            }
        }
        if (auto it = value.find("unwritten"); it != value.end()) {
            const std::string unwritten_path = path + ".unwritten";
            if (!expect_object(*it, unwritten_path) || !known_members(*it, unwritten_path, {"records", "fill"})) {
                return false;
            }
            auto records = it->find("records");
            if (records == it->end()) {
                fail(unwritten_path, "needs \"records\"");
                return false;
            }
            // records is required and must be at least 1; fill is optional and otherwise stays a
            // record of zero fields with an empty name.
            if (!integer(*records, unwritten_path + ".records", out.unwritten_records.emplace(), 1, INT32_MAX)) {
                return false;
            }
            if (auto fill = it->find("fill");
                fill != it->end() && !parse_raw_record(*fill, unwritten_path + ".fill", out.unwritten_fill)) {
                return false;
            }
        }
        // Handled after "entries" so that the generated entries are appended after the given ones,
        // whose positions index keys refer to. The conflict message names the library path.
        if (auto it = value.find("static_information"); it != value.end()) {
            const std::string static_path = path + ".static_information";
            if (raw != value.end()) {
                fail(path, "give either \"static_information\" or \"raw_records\", not both");
                return false;
            }
            // This helper and static_information_entries write their own messages into error_, so
            // this code only returns on failure.
            const auto modules = parse_static_information(*it, static_path, error_);
            if (!modules) return false;
            // After the given entries, whose positions the indexes use.
            const auto entries = static_information_entries(*modules, glh_repository_type(tag_) == kRepoGLC,
                                                            static_path, error_);
            if (!entries) return false;
            out.entries.insert(out.entries.end(), entries->begin(), entries->end());
        }
        if (auto it = value.find("indexes"); it != value.end()) {
            const std::string indexes_path = path + ".indexes";
            if (!expect_object(*it, indexes_path)) return false;
            // Engaged before the loop, so "indexes": {} gives an Index group holding no indexes,
            // while a missing member gives no group at all. Indexes are added in the order the
            // JSON object iterates its keys.
            out.indexes.emplace();
            for (auto index = it->begin(); index != it->end(); ++index) {
                IndexSpec index_entry;
                index_entry.name = index.key();
                if (!parse_index(index.value(), indexes_path + "." + index.key(), index_entry)) return false;
                out.indexes->push_back(std::move(index_entry));
            }
        }
        if (auto it = value.find("workfiles");
            it != value.end() && !string_list(*it, path + ".workfiles", out.workfiles)) {
            return false;
        }
        if (auto it = value.find("coverage");
            it != value.end() && !string_list(*it, path + ".coverage", out.coverage)) {
            return false;
        }
        if (auto it = value.find("datasets"); it != value.end()) {
            if (!parse_each(*it, path + ".datasets", out.datasets, &DescriptionParser::parse_dataset)) return false;
        }
        if (auto it = value.find("named_types");
            it != value.end() && !string_list(*it, path + ".named_types", out.named_types)) {
            return false;
        }
        return true;
    }

    // A dataset without "members" keeps both has_fields and has_name true.
    bool parse_dataset(const json& value, const std::string& path, DatasetSpec& out) {
        if (!expect_object(value, path) || !known_members(value, path, {"name", "members", "records"}) ||
            !required_string(value, "name", path, out.name)) {
            return false;
        }
        if (auto it = value.find("members"); it != value.end()) {
            std::vector<std::string> members;
            if (!string_list(*it, path + ".members", members)) return false;
            // Both flags are cleared so that only the listed members end up set.
            out.has_fields = out.has_name = false;
            for (std::size_t i = 0; i < members.size(); ++i) {
                // For any name other than "fields" the reference is has_name, even for an invalid
                // name, but the check below refuses such names before anything is written. With
                // ["name", "name"], has_name is already true at index 1, so that element fails.
                bool& has = members[i] == "fields" ? out.has_fields : out.has_name;
                if ((members[i] != "fields" && members[i] != "name") || has) {
                    fail(path + ".members[" + std::to_string(i) + "]", "expected \"fields\" or \"name\", once each");
                    return false;
                }
                has = true;
            }
            // The emptiness check comes after the loop; ["fields"] leaves has_fields true and
            // has_name false.
            if (members.empty()) {
                fail(path + ".members", "a dataset needs at least one member");
                return false;
            }
        }
        if (auto it = value.find("records"); it != value.end()) {
            if (!parse_each(*it, path + ".records", out.records, &DescriptionParser::parse_raw_record)) return false;
        }
        return true;
    }

    // A missing member leaves `out` disengaged; a present one, even "", engages it, so an empty
    // key differs from no key.
    bool optional_text(const json& object, const char* member, const std::string& path,
                       std::optional<std::string>& out) {
        auto it = object.find(member);
        if (it == object.end()) return true;
        out.emplace();
        return string(*it, path + "." + member, *out);
    }

    bool parse_entry(const json& value, const std::string& path, EntrySpec& out) {
        if (!expect_object(value, path) || !known_members(value, path, {"fields", "key", "value", "span", "records"})) {
            return false;
        }
        if (auto it = value.find("fields"); it != value.end() && !fields(*it, path + ".fields", out.fields)) {
            return false;
        }
        if (!optional_text(value, "key", path, out.key) || !optional_text(value, "value", path, out.value)) {
            return false;
        }
        if (auto it = value.find("span"); it != value.end()) {
            // Engaged before the value is read; a failure here fails the whole parse, so the
            // engaged-but-unset value is never used.
            out.span.emplace();
            if (!integer(*it, path + ".span", *out.span)) return false;
        }
        if (auto it = value.find("records"); it != value.end()) {
            out.records.emplace();
            if (!integer(*it, path + ".records", *out.records)) return false;
        }
        return true;
    }

    bool parse_raw_record(const json& value, const std::string& path, RawRecordSpec& out) {
        if (!expect_object(value, path) || !known_members(value, path, {"fields", "name"})) return false;
        if (auto it = value.find("fields"); it != value.end() && !fields(*it, path + ".fields", out.fields)) {
            return false;
        }
        if (auto it = value.find("name"); it != value.end() && !string(*it, path + ".name", out.name)) return false;
        return true;
    }

    // Positions must lie from 0 to the std::int64_t maximum, so the cast to std::uint64_t never
    // wraps.
    bool positions(const json& value, const std::string& path, std::vector<std::uint64_t>& out) {
        if (!expect_array(value, path)) return false;
        out.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) {
            std::int64_t position = 0;
            if (!integer(value[i], path + "[" + std::to_string(i) + "]", position, 0)) return false;
            out.push_back(static_cast<std::uint64_t>(position));
        }
        return true;
    }

    // A bare array is read as the key list itself; an object carries the key list under "keys"
    // together with the compact_untracked flag.
    bool parse_index(const json& given, const std::string& path, IndexSpec& out) {
        // An array of keys, or an object with the keys and how they are kept.
        const json* keys = &given;
        std::string keys_path = path;
        if (given.is_object()) {
            if (!known_members(given, path, {"keys", "compact_untracked"})) return false;
            if (auto it = given.find("compact_untracked"); it != given.end()) {
                if (!it->is_boolean()) {
                    fail(path + ".compact_untracked", "expected true or false");
                    return false;
                }
                out.compact_untracked = it->get<bool>();
            }
            const auto found = given.find("keys");
            if (found == given.end()) {
                fail(path, "missing \"keys\"");
                return false;
            }
            // Points into `given`, which outlives this call, so no copy of the key list is needed.
            keys = &*found;
            keys_path = path + ".keys";
        }
        return parse_index_keys(*keys, keys_path, out);
    }

    bool parse_index_keys(const json& value, const std::string& path, IndexSpec& out) {
        if (!expect_array(value, path)) return false;
        out.keys.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) {
            const std::string key_path = path + "[" + std::to_string(i) + "]";
            const json& item = value[i];
            if (!expect_object(item, key_path) ||
                !known_members(item, key_path, {"key", "entries", "records", "damage", "target"})) {
                return false;
            }
            IndexKeySpec key;
            if (!required_string(item, "key", key_path, key.key)) return false;
            if (auto target = item.find("target"); target != item.end()) {
                // A present target engages the optional before the string is read into it.
                if (!string(*target, key_path + ".target", key.target.emplace())) return false;
            }
            auto entries = item.find("entries");
            auto records = item.find("records");
            auto damage = item.find("damage");
            if (damage != item.end()) {
                // Only the strings "three integers" (three values) and "unreadable" (one value)
                // are accepted; any other string or a non-string is refused.
                const bool three = damage->is_string() && damage->get_ref<const std::string&>() == "three integers";
                if (!three && (!damage->is_string() || damage->get_ref<const std::string&>() != "unreadable")) {
                    fail(key_path + ".damage", "expected \"unreadable\" or \"three integers\"");
                    return false;
                }
                key.unreadable = true;
                key.unreadable_values = three ? 3 : 1;
            }
            // When both selectors are given, the key fails regardless of damage.
            if (entries != item.end() && records != item.end()) {
                fail(key_path, "give either \"entries\" or \"records\", not both");
                return false;
            }
            // A damaged key may omit both selectors, since it is written as an integer attribute;
            // any other key needs exactly one of them.
            if (entries == item.end() && records == item.end() && !key.unreadable) {
                fail(key_path, "missing member \"entries\" or \"records\"");
                return false;
            }
            // Both selectors fill the same positions vector; only the select mode differs.
            if (entries != item.end()) {
                key.select = IndexKeySpec::Select::entries;
                if (!positions(*entries, key_path + ".entries", key.positions)) return false;
            }
            if (records != item.end()) {
                key.select = IndexKeySpec::Select::records;
                if (!positions(*records, key_path + ".records", key.positions)) return false;
            }
            out.keys.push_back(std::move(key));
        }
        return true;
    }

    std::string* error_;
    // Set by parse_repository and read by parse_library, so it always belongs to the repository
    // whose libraries are being parsed.
    std::string tag_;  // of the repository being read
};

}  // namespace

// The entry point. A fresh parser is made per call, so no tag_ carries over from one call to the
// next.
std::optional<GlhFileSpec> parse_glh_description(const nlohmann::json& description, std::string* error) {
    try {
        return DescriptionParser(error).parse(description);
    } catch (const std::exception& e) {
        // Any std::exception escaping the parse is turned into a message in the same error slot
        // and yields no spec, rather than propagating to the caller.
        if (error != nullptr) *error = std::string("cannot read the description: ") + e.what();
        return std::nullopt;
    }
}

}  // namespace glh
