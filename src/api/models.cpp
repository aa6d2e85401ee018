#include "api/models.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "api/output_buffers.h"
#include "config/language_names.h"
#include "glh/reader_mutex.h"
#include "glh/repository_library.h"
#include "glhreader.h"
#include "util/text_utils.h"

namespace glh {

static_assert(kModelNameSize == GLHREADER_MODEL_NAME_SIZE);
static_assert(kLevelDescriptionSize == GLHREADER_LEVEL_DESCRIPTION_SIZE);
static_assert(kLevelSlots == GLHREADER_LEVEL_DESCRIPTION_SLOTS);

namespace {

// Calls visit for every entry of the kind asked for of one library of the
// GLQ repository, in entry order, with the file open and the reader mutex
// held; the records are read a window at a time, entries of other kinds not
// decoded. A library or repository that is not there has no entries; any
// other failure is noted, and then false tells the caller to drop what was
// visited (a read that fails once entries were handed on).
template <class Visit>
bool for_each_entry(const GlhSession& session, std::string_view library_name, std::int32_t kind,
                    ReadFailures& failures, Visit&& visit) {
    ReaderLock lock(reader_mutex());
    auto file = session.open_file();
    if (!failures.note_any(file)) return false;
    auto repository = glh_find_repository("glq", 0, file.get());
    if (!failures.note(repository)) return repository.status() == Status::not_found;
    auto library = glh_open_library(library_name, repository.get());
    if (!failures.note(library)) return library.status() == Status::not_found;
    auto visited = glh_visit_records(
        *library.value(), [kind](std::int32_t entry_kind) { return entry_kind == kind; },
        [&](glh_entry& entry) { visit(entry); });
    return failures.note_any(visited);
}

// Removes blanks and one pair of enclosing double quotes.
std::string unquoted(const std::string& text) {
    std::string copy = text;
    strip_quotes(copy.data(), true, '"');
    copy.resize(std::strlen(copy.c_str()));
    return copy;
}

struct LevelSlot {
    const char* marker;
    int slot;
    const char* default_description;
};

// In the order the markers are looked for.
constexpr LevelSlot kLevelSlotMarkers[] = {
    {":M:", 0, "Mandatory"},
    {":C:", 1, "Checking"},
    {":O:", 3, "Optional"},
    {":I:", 2, "Informational"},
};

int level_of_letter(char letter, int otherwise) {
    switch (letter) {
        case 'M':
            return 1;
        case 'O':
            return 2;
        case 'I':
            return 3;
        case 'C':
            return 4;
        default:
            return otherwise;
    }
}

}  // namespace

const char* model_names_library(int language_code) {
    if (language_code == kLanguageC) return "$$VANT_C_MODELS$$";
    if (language_code == kLanguageCpp) return "$$VANT_CPP_MODELS$$";
    return "$$VANT_MODELS$$";
}

const char* level_descriptions_library(int language_code) {
    if (language_code == kLanguageC) return "$$VANT_C_MODEL_DESCRIPTIONS$$";
    if (language_code == kLanguageCpp) return "$$VANT_CPP_MODEL_DESCRIPTIONS$$";
    return "$$VANT_MODEL_DESCRIPTIONS$$";
}

std::string model_at_analysis_library(int language_code) {
    return "$$VANT_" + upper_cased(language_short_name(language_code)) + "_MODEL_AT_ANALYSIS$$";
}

void ModelNames::append(std::string_view name, std::uint64_t repeats) {
    if (repeats == 0) return;
    if (!runs_.empty() && name_of(runs_.size() - 1) == name) {
        count_ += repeats;
        return;
    }
    const std::uint64_t offset = pool_.size();
    pool_.append(name.data(), name.size());
    pool_.push_back('\0');
    runs_.push_back(Run{count_, offset, name.size()});
    count_ += repeats;
}

void ModelNames::append(const ModelNames& other) {
    if (&other == this) {
        const ModelNames copy = other;
        append(copy);
        return;
    }
    other.for_each_run([&](std::string_view name, std::uint64_t repeats) { append(name, repeats); });
}

std::string_view ModelNames::operator[](std::size_t position) const {
    // The last run that starts at or before the position.
    const auto after = std::upper_bound(runs_.begin(), runs_.end(), static_cast<std::uint64_t>(position),
                                        [](std::uint64_t at, const Run& run) { return at < run.first; });
    return name_of(static_cast<std::size_t>(after - runs_.begin()) - 1);
}

std::string_view ModelNames::name_of(std::size_t run) const {
    return std::string_view(pool_.data() + runs_[run].offset, static_cast<std::size_t>(runs_[run].length));
}

std::uint64_t ModelNames::run_length(std::size_t run) const {
    return (run + 1 < runs_.size() ? runs_[run + 1].first : count_) - runs_[run].first;
}

void ModelNames::clear() {
    pool_.clear();
    pool_.shrink_to_fit();
    runs_.clear();
    runs_.shrink_to_fit();
    count_ = 0;
}

void read_model_names(const GlhSession& session, int language_code, ModelNames& names, ReadFailures& failures) {
    // The names of a library are kept only once all its entries were read.
    ModelNames read;
    if (for_each_entry(session, model_names_library(language_code), kModelEntryKind, failures,
                       [&](const glh_entry& entry) {
                           if (entry.kind() == kModelEntryKind && entry.value) read.append(*entry.value);
                       })) {
        names.append(read);
    }
}

std::string read_model_at_analysis(const GlhSession& session, int language_code, ReadFailures& failures) {
    std::string model;
    if (!for_each_entry(session, model_at_analysis_library(language_code), kModelAtAnalysisEntryKind, failures,
                        [&](const glh_entry& entry) {
                            if (entry.kind() == kModelAtAnalysisEntryKind && entry.value) model = *entry.value;
                        })) {
        return {};
    }
    return model;
}

std::vector<std::string> read_level_descriptions(const GlhSession& session, const char* model, int language_code,
                                                 ReadFailures& failures) {
    const std::string key = std::string(text_or_empty(model)) + ":";
    std::vector<std::string> descriptions;
    if (!for_each_entry(session, level_descriptions_library(language_code), kModelEntryKind, failures,
                        [&](const glh_entry& entry) {
                            if (entry.kind() == kModelEntryKind && entry.value &&
                                entry.value->find(key) != std::string::npos) {
                                std::string line = unquoted(*entry.value);
                                if (descriptions.empty() || descriptions.back() != line) {
                                    descriptions.push_back(std::move(line));
                                }
                            }
                        })) {
        return {};
    }
    return descriptions;
}

std::vector<std::string> level_descriptions_for_code(const GlhSession& session, const char* model, int language_code,
                                                     ReadFailures& failures) {
    if (is_empty(model)) return {};
    if (language_code >= 1) return read_level_descriptions(session, model, language_code, failures);
    // Codes that share a library give the same lines: each library is read
    // once, in the order of the first code that names it.
    std::vector<std::string_view> tried;
    for (int code = 1; code < kLanguageCodes; ++code) {
        const std::string_view library = level_descriptions_library(code);
        bool seen = false;
        for (const auto& name : tried) seen = seen || name == library;
        if (seen) continue;
        tried.push_back(library);
        std::vector<std::string> descriptions = read_level_descriptions(session, model, code, failures);
        if (!descriptions.empty()) return descriptions;
    }
    return {};
}

void fill_level_slots(const std::vector<std::string>& descriptions, char* slots) {
    if (slots == nullptr) return;
    for (const auto& description : descriptions) {
        for (const auto& level : kLevelSlotMarkers) {
            const std::size_t at = description.find(level.marker);
            if (at == std::string::npos) continue;
            copy_bounded(slots + level.slot * kLevelDescriptionSize, kLevelDescriptionSize,
                         std::string_view(description).substr(at + std::strlen(level.marker)));
            break;
        }
    }
    for (const auto& level : kLevelSlotMarkers) {
        char* slot = slots + level.slot * kLevelDescriptionSize;
        if (slot[0] == '\0') copy_bounded(slot, kLevelDescriptionSize, level.default_description);
    }
}

std::array<std::string, kLevelSlots> level_slot_texts(const std::vector<std::string>& descriptions) {
    std::array<std::string, kLevelSlots> slots;
    for (const auto& description : descriptions) {
        for (const auto& level : kLevelSlotMarkers) {
            const std::size_t at = description.find(level.marker);
            if (at == std::string::npos) continue;
            slots[static_cast<std::size_t>(level.slot)] = description.substr(at + std::strlen(level.marker));
            break;
        }
    }
    for (const auto& level : kLevelSlotMarkers) {
        std::string& slot = slots[static_cast<std::size_t>(level.slot)];
        if (slot.empty()) slot = level.default_description;
    }
    return slots;
}

std::string model_name_as_handed_out(const std::string& stored_name) { return unquoted(stored_name); }

void copy_model_name(char* destination, const std::string& stored_name) {
    copy_bounded(destination, kModelNameSize, unquoted(stored_name));
}

int violation_level(const char* model, const violation_record* violation) {
    if (violation == nullptr) return 1;
    const int default_level = violation->default_level;
    const std::string key = std::string(text_or_empty(model)) + ":";
    std::string_view rest = text_or_empty(violation->model_text);
    int level = default_level;
    // No model (an empty name, as when no model at analysis is stored)
    // gives the default level: the key ":" alone would match inside any
    // entry and read a letter out of another model's name.
    if (!is_empty(model) && rest.find(key) != std::string_view::npos) {
        // Entry by entry, each ended by ';'; what follows the last ';' is
        // one more entry when it is not empty.
        while (!rest.empty()) {
            const std::size_t end = rest.find(';');
            const std::string_view piece = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            if (piece.find(key) == std::string_view::npos) continue;
            // The entry opens with a double quote, so the letter stands one
            // past the length of the key.
            const std::size_t letter_at = key.size() + 1;
            level = letter_at < piece.size() ? level_of_letter(piece[letter_at], default_level) : default_level;
            break;
        }
    }
    return level >= 1 && level <= 4 ? level : 1;
}

bool violation_in_model(const char* model, const violation_record* violation) {
    if (is_empty(model) || std::strcmp(model, kNoModelName) == 0) return true;
    if (violation == nullptr) return false;
    const std::string_view text = text_or_empty(violation->model_text);
    const std::string name = model;
    return text.find(name + "\"") != std::string_view::npos || text.find(name + ":") != std::string_view::npos;
}

}  // namespace glh
