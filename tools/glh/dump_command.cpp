// glh dump: prints what the repository library reads from a GLH file: each
// repository, each library, its records as entries and its indexes with the
// entries of every key.
//
// Output, two spaces of indent per level:
//   repository GLQ_Repository (glq, set 0): header value 0
//     library src\main.c: records in use 2, entries 2
//       records (2 slots)
//         [0] fields=0,1,2,20,0,0,12,83,0,2,40,17,11,1 key="k" value="some text"
//         [1] empty
//       index Functions (1 key)
//         key "main" (1 slot)
//           [0] fields=... value="..."
// Texts are quoted, with '"', '\' and bytes outside printable ASCII
// escaped (\x0a); names are printed as they are, with only bytes outside
// printable ASCII escaped.
// Parts that cannot be read are marked "cannot be read" in place; the tool
// then ends with exit code 1 and one line on the standard error stream, which
// gives the reason the first of them could not be read. A library whose
// records cannot be read while its header counts none in use shows
// "records: none" instead (an empty dataset reads as nothing).
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <ostream>
#include <string_view>

#include <fmt/format.h>

#include "analysis_file.h"
#include "commands.h"
#include "glh/glh_layout.h"
#include "glh/reader_mutex.h"
#include "hdf/hdf_access.h"
#include "glh/repository_library.h"
#include "tool_output.h"

namespace glh::tool {

namespace {

struct RepositoryName {
    int type = -1;
    int set = 0;
};

// The repository type and set number a root group name stands for.
std::optional<RepositoryName> parse_repository_group(std::string_view name) {
    for (int type = 0; type < kRepositoryTypeCount; ++type) {
        const std::string base = repository_group_name(type);
        if (name == base) return RepositoryName{type, 0};
        if (name.size() <= base.size() + 1 || name.substr(0, base.size()) != base || name[base.size()] != '_') {
            continue;
        }
        std::string_view digits = name.substr(base.size() + 1);
        if (digits.size() > 9 || digits[0] == '0') continue;  // "_0" is not how set 0 is named
        long long number = 0;
        bool numeric = true;
        for (char c : digits) {
            numeric = numeric && c >= '0' && c <= '9';
            number = number * 10 + (c - '0');
        }
        if (numeric) return RepositoryName{type, static_cast<int>(number)};
    }
    return std::nullopt;
}

// TAG or TAG:SET.
std::optional<RepositoryName> parse_repository_option(const std::string& text) {
    const std::size_t colon = text.find(':');
    RepositoryName name;
    name.type = glh_repository_type(text.substr(0, colon));
    if (name.type < 0) return std::nullopt;
    if (colon != std::string::npos) {
        const std::string digits = text.substr(colon + 1);
        if (digits.empty() || digits.size() > 9) return std::nullopt;
        for (char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
        }
        name.set = std::stoi(digits);
    }
    return name;
}

// Texts and names show every byte outside printable ASCII as \xNN: the
// dump shows what is stored, byte for byte.
std::string quote_text(std::string_view text) { return printable(text, NonAscii::escaped, true); }

std::string name_text(std::string_view text) { return printable(text, NonAscii::escaped); }

const char* plural(std::size_t n, const char* one, const char* many) { return n == 1 ? one : many; }

int index_list_kind(std::string_view name) {
    if (name == kIndexFunctions) return kListKindFunctions;
    if (name == kIndexIncludes) return kListKindIncludes;
    if (name == kIndexFiles) return kListKindFiles;
    if (name == kIndexPenaltys) return kListKindPenaltys;
    return 0;
}

class Dumper {
public:
    // The file's line comes out before the first repository printed, so a
    // run that finds nothing to print prints nothing.
    Dumper(std::ostream& out, int file_header_value)
        : out_(out), file_line_("file header value " + std::to_string(file_header_value) + "\n") {}

    int unreadable() const { return unreadable_; }
    // Why the first unreadable part could not be read.
    const std::string& first_reason() const { return first_reason_; }
    // Why the last library named with --library could not be opened.
    const std::string& library_reason() const { return library_reason_; }

    // Dumps one repository: all its libraries, or only the named one. Gives
    // false when a library was named and the repository has none of that
    // name that can be opened (nothing is printed then).
    bool repository(const glh_file& file, const RepositoryName& name, const std::optional<std::string>& only) {
        auto found = glh_find_repository(kRepositoryTags[name.type], name.set, &file);
        const std::string group = repository_group_name(name.type, name.set);
        if (!found) {
            if (only) {
                library_reason_ = found.reason();
                return false;
            }
            start_repository();
            out_ << "repository " << name_text(group) << ": cannot be read\n";
            note_unreadable(found.error());
            return true;
        }
        glh_repository_ptr repository = std::move(found).value();
        glh_library_ptr named;
        if (only) {
            auto opened = glh_open_library(*only, repository.get());
            if (!opened) {
                library_reason_ = opened.reason();
                return false;
            }
            named = std::move(opened).value();
        }
        start_repository();
        out_ << "repository " << name_text(group) << " (" << kRepositoryTags[name.type] << ", set " << name.set
             << "): header value " << repository->header_value << "\n";
        if (named) {
            library(*named);
            glh_close_library(named);
        } else if (auto names = glh_find_library_names(*repository)) {
            for (const std::string& stored : *names) {
                auto opened = glh_open_library(stored, repository.get());
                if (opened) {
                    library(*opened);
                    glh_close_library(opened.value());
                } else {
                    out_ << "  library " << name_text(stored) << ": cannot be opened\n";
                    note_unreadable(opened.error());
                }
            }
        } else {
            out_ << "  no libraries\n";
        }
        glh_close_repository(repository);
        return true;
    }

    void other_group(const std::string& name) {
        start_repository();
        out_ << "group " << name_text(name) << ": not a repository\n";
    }

    // Prints the file's line unless it was printed already.
    void start_repository() {
        out_ << file_line_;
        file_line_.clear();
    }

private:
    void note_unreadable(const Error& error) {
        if (unreadable_++ == 0) first_reason_ = error.reason;
    }

    void library(glh_library& library) {
        out_ << "  library " << name_text(library.name) << ": records in use " << library.records_in_use << ", entries "
             << library.entry_count << "\n";
        if (library.records) {
            if (auto records = glh_read_records(library)) {
                out_ << "    records (" << records->length() << " " << plural(records->length(), "slot", "slots")
                     << ")\n";
                slots(records->slots, "      ");
            } else if (library.records_in_use <= 0) {
                // An empty dataset reads as nothing, like one whose records
                // are all out of use.
                out_ << "    records: none\n";
            } else {
                out_ << "    records: cannot be read\n";
                note_unreadable(records.error());
            }
        } else {
            out_ << "    no record dataset\n";
        }
        indexes(library);
    }

    void indexes(glh_library& library) {
        // Reading any index opens the library's Index group when it exists;
        // its children then name every index, the known ones included.
        auto functions = glh_read_index(library, kIndexFunctions, kListKindFunctions);
        if (!library.index_root) {
            out_ << "    no Index group\n";
            return;
        }
        const std::vector<std::string> names = glh_find_handle_names(library.index_root.get());
        if (names.empty()) out_ << "    no indexes\n";
        for (const std::string& name : names) {
            auto lists = name == kIndexFunctions ? std::move(functions)
                                                 : glh_read_index(library, name.c_str(), index_list_kind(name));
            if (!lists) {
                out_ << "    index " << name_text(name) << ": cannot be read\n";
                note_unreadable(lists.error());
                continue;
            }
            out_ << "    index " << name_text(name) << " (" << lists->count() << " "
                 << plural(lists->count(), "key", "keys") << ")\n";
            for (const glh_entry_list& list : lists->lists) {
                out_ << "      key " << quote_text(list.name) << " (" << list.length() << " "
                     << plural(list.length(), "slot", "slots") << ")\n";
                slots(list.slots, "        ");
            }
        }
    }

    void slots(const glh_entry_slots& slots, const char* indent) {
        for (std::size_t i = 0; i < slots.size(); ++i) {
            out_ << indent << "[" << i << "] ";
            if (!slots[i]) {
                out_ << "empty\n";
                continue;
            }
            const glh_entry& entry = *slots[i];
            out_ << "fields=";
            for (std::size_t f = 0; f < entry.fields.size(); ++f) out_ << (f == 0 ? "" : ",") << entry.fields[f];
            if (entry.key) out_ << " key=" << quote_text(*entry.key);
            if (entry.value) out_ << " value=" << quote_text(*entry.value);
            out_ << "\n";
        }
    }

    std::ostream& out_;
    std::string file_line_;
    int unreadable_ = 0;
    std::string first_reason_;
    std::string library_reason_;
};

}  // namespace

CLI::App* add_dump_command(CLI::App& app, DumpOptions& options) {
    CLI::App* command =
        app.add_subcommand("dump", "Print the repositories, libraries, entries and indexes of a GLH file");
    command->add_option("file", options.file, "GLH file")->required();
    command->add_option("--repository", options.repository, "Only this repository: TAG or TAG:SET (e.g. glq, glt:2)");
    command->add_option("--library", options.library, "Only the library of this name");
    return command;
}

int run_dump(const DumpOptions& options, std::ostream& out, std::ostream& err) {
    std::optional<RepositoryName> only;
    if (options.repository) {
        only = parse_repository_option(*options.repository);
        if (!only) {
            err << "glh: --repository " << name_text(*options.repository) << ": expected TAG or TAG:SET\n";
            return 1;
        }
    }

    // HDF5 is called by this thread alone for the whole dump.
    ReaderLock lock(reader_mutex());
    auto opened = glh_open_file(options.file.c_str(), "READ_ONLY");
    if (!opened) {
        err << "glh: cannot open " << name_text(options.file) << ": " << open_failure_text(opened.status()) << " ("
            << name_text(opened.reason()) << ")\n";
        return 1;
    }
    glh_file_ptr file = std::move(opened).value();

    Dumper dumper(out, file->header_value);
    std::vector<std::string> roots;
    {
        GroupId root(HDFGopen(file->file_id(), "/", GLH_HERE));
        if (root) roots = glh_find_handle_names(root.get());
    }
    std::optional<std::string> failure;
    bool library_found = false;
    if (only) {
        const std::string group = repository_group_name(only->type, only->set);
        if (std::find(roots.begin(), roots.end(), group) == roots.end()) {
            failure = "no repository " + group;
        } else {
            library_found = dumper.repository(*file, *only, options.library);
        }
    } else {
        for (const std::string& name : roots) {
            if (auto repository = parse_repository_group(name)) {
                library_found = dumper.repository(*file, *repository, options.library) || library_found;
            } else if (!options.library) {
                dumper.other_group(name);
            }
        }
        // A file without repositories still shows its header.
        if (!options.library) dumper.start_repository();
    }
    if (!failure && options.library && !library_found) {
        failure = "no library " + name_text(*options.library) + " that can be opened";
        if (!dumper.library_reason().empty()) *failure += " (" + name_text(dumper.library_reason()) + ")";
    }
    glh_close_file(file);

    if (failure) {
        err << "glh: " << name_text(options.file) << ": " << *failure << "\n";
        return 1;
    }
    if (dumper.unreadable() > 0) {
        err << "glh: " << name_text(options.file) << ": " << dumper.unreadable() << " "
            << plural(static_cast<std::size_t>(dumper.unreadable()), "part", "parts")
            << " could not be read (marked in the output); the first: " << name_text(dumper.first_reason()) << "\n";
        return 1;
    }
    return 0;
}

}  // namespace glh::tool
