// _glhreader: the Python extension over the readers by handle of
// glh_reader.h. Only the public C API is used.
//
// Every call into the library runs with the GIL released and under the
// reader's own mutex (the C API allows one thread at a time per reader), so
// that readers in different Python threads read at once. Violations are
// fetched in batches of owned copies while the GIL is released, then handed
// out one by one as struct sequences, whose texts are shared between
// violations of the same rule, file and procedure.

#include <pybind11/pybind11.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "glh_reader.h"

namespace py = pybind11;

namespace {

// ------------------------------------------------------------------ errors

// A failed C call: its status and the reason glh_last_error() gave, taken on
// the calling thread before anything else could replace them.
struct GlhFailure {
    // The library's negative status: the code glh_last_error_code() reports, or the status the
    // call itself returned when that code is GLH_OK.
    int code;
    std::string reason;
};

// Created once in the module's init; raise_failure both calls it to build the exception and passes
// it as the type to raise.
PyObject* error_type = nullptr;  // glhreader.Error, alive as long as the module

// Zero and positive statuses pass; only negative ones throw. A null reason becomes an empty
// string, so GlhFailure always holds a string.
void check(glh_status status) {
    if (status >= 0) return;
    const char* reason = glh_last_error();
    glh_status code = glh_last_error_code();
    throw GlhFailure{code != GLH_OK ? code : status, reason != nullptr ? reason : ""};
}

// Texts from the file are UTF-8 only if the file stored them so: bytes that
// are not decode to surrogates, as file names do, and go back unchanged.
py::str text(const char* s, std::size_t n) {
    // With surrogateescape, bytes that are not UTF-8 do not make decoding fail, so a null result
    // means some other Python error is set, which error_already_set carries. The new reference is
    // stolen, so the returned str owns it.
    PyObject* o = PyUnicode_DecodeUTF8(s, static_cast<Py_ssize_t>(n), "surrogateescape");
    if (o == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(o);
}

py::str text(const std::string& s) { return text(s.data(), s.size()); }

// A text handed out by the library, copied to outlive the call.
std::string copied(const char* s) { return s != nullptr ? s : ""; }

// The library takes C strings, so an embedded NUL would cut the name short at the NUL. Such input
// is refused with a ValueError naming the argument.
std::string checked_c_string(std::string bytes, const char* what) {
    if (bytes.find('\0') != std::string::npos) throw py::value_error(std::string(what) + " holds a NUL character");
    return bytes;
}

// A name handed to the library: str (encoded back as text() decodes) or bytes.
std::string name_argument(py::handle o, const char* what) {
    // A str is encoded back with surrogateescape, so a name text() decoded from bytes that are not
    // UTF-8 gets those bytes back: byte 0xE9 decoded to U+DCE9 encodes again as 0xE9.
    if (PyUnicode_Check(o.ptr())) {
        py::object encoded = py::reinterpret_steal<py::object>(
            PyUnicode_AsEncodedString(o.ptr(), "utf-8", "surrogateescape"));
        if (!encoded) throw py::error_already_set();
        return checked_c_string(std::string(py::bytes(encoded)), what);
    }
    // Bytes are taken as they stand, apart from the NUL check.
    if (PyBytes_Check(o.ptr())) return checked_c_string(std::string(py::reinterpret_borrow<py::bytes>(o)), what);
    // Any other type is a TypeError naming the type, such as "model must be str or bytes, not
    // int".
    throw py::type_error(std::string(what) + " must be str or bytes, not " + std::string(py::str(o.get_type().attr("__name__"))));
}

// A path: str, bytes or os.PathLike, encoded as the file system encodes names.
std::string path_argument(py::handle o) {
    // PyOS_FSPath gives str and bytes back unchanged and turns an os.PathLike into the str or
    // bytes it returns. Other types raise TypeError, which error_already_set carries.
    py::object fs_path = py::reinterpret_steal<py::object>(PyOS_FSPath(o.ptr()));
    if (!fs_path) throw py::error_already_set();
    if (PyUnicode_Check(fs_path.ptr())) {
        // Encoded with the file system encoding and its error handler, the reverse of how Python
        // decodes file names.
        py::object encoded = py::reinterpret_steal<py::object>(PyUnicode_EncodeFSDefault(fs_path.ptr()));
        if (!encoded) throw py::error_already_set();
        return checked_c_string(std::string(py::bytes(encoded)), "path");
    }
    return checked_c_string(std::string(py::reinterpret_borrow<py::bytes>(fs_path)), "path");
}

std::int32_t int32_argument(py::handle o, const char* what) {
    // bool is a subclass of int, so True would otherwise pass as 1. It is refused explicitly.
    if (!PyLong_Check(o.ptr()) || PyBool_Check(o.ptr())) {
        throw py::type_error(std::string(what) + " must be an int, not " + std::string(py::str(o.get_type().attr("__name__"))));
    }
    int overflow = 0;
    // Ints beyond long long set overflow instead of raising, so they and values outside int32 meet
    // the same ValueError. For example, 2**31 is refused and -2**31 is accepted.
    const long long value = PyLong_AsLongLongAndOverflow(o.ptr(), &overflow);
    if (overflow != 0 || value < INT32_MIN || value > INT32_MAX) {
        throw py::value_error(std::string(what) + " out of range: " + std::string(py::str(o)));
    }
    return static_cast<std::int32_t>(value);
}

// --------------------------------------------------------------- records

// Struct sequence types (like os.stat_result): read-only attributes over a
// tuple, cheap to make and to read.
struct RecordType {
    PyTypeObject* type = nullptr;
    // The field names, then the {nullptr, nullptr} entry that ends the list for
    // PyStructSequence_NewType. desc points into this vector.
    std::vector<PyStructSequence_Field> fields;
    PyStructSequence_Desc desc{};

    RecordType(const char* name, const char* doc, std::initializer_list<const char*> field_names) {
        for (const char* f : field_names) fields.push_back({f, nullptr});
        fields.push_back({nullptr, nullptr});
        // n_in_sequence counts every field, so each field is a tuple item as well as an attribute.
        desc = {name, doc, fields.data(), static_cast<int>(field_names.size())};
        type = PyStructSequence_NewType(&desc);
        if (type == nullptr) throw py::error_already_set();
        py::tuple names(field_names.size());
        std::size_t i = 0;
        for (const char* f : field_names) names[i++] = py::str(f);
        // As a named tuple has them, so that pandas names its columns.
        py::handle(reinterpret_cast<PyObject*>(type)).attr("_fields") = names;
    }

    // Takes every item, which must already be new references.
    py::object make(std::initializer_list<PyObject*> items) const {
        // The caller has handed over every item. If no record can be made, each item is released
        // here, since nothing else will release it.
        PyObject* record = PyStructSequence_New(type);
        if (record == nullptr) {
            for (PyObject* item : items) Py_XDECREF(item);
            throw py::error_already_set();
        }
        Py_ssize_t i = 0;
        bool failed = false;
        for (PyObject* item : items) {
            // A null item means building that value failed and a Python error is set. It is stored
            // like the others, so that once the record is owned, dropping it releases the items
            // that did succeed before the error is raised.
            failed = failed || item == nullptr;
            PyStructSequence_SET_ITEM(record, i++, item);
        }
        py::object owned = py::reinterpret_steal<py::object>(record);
        if (failed) throw py::error_already_set();
        return owned;
    }
};

// Alive as long as the module: the types outlive every record.
RecordType* file_type = nullptr;
RecordType* rule_type = nullptr;
RecordType* violation_type = nullptr;

// Gives the caller an extra reference, as make() takes over each item it is given.
PyObject* new_ref(const py::handle& o) { return o.inc_ref().ptr(); }
// Null on failure, which make() raises as the pending Python error.
PyObject* new_int(long value) { return PyLong_FromLong(value); }
// A one-character str from one byte, decoded as text() decodes, so a byte above 0x7F becomes a
// surrogate.
PyObject* new_letter(char letter) { return new_ref(text(&letter, 1)); }

// ---------------------------------------------------------------- filters

struct RuleId {
    std::int32_t number;
    char letter;
};

// "12S", "12 S", " 12  S ": a number, blanks, one character.
std::optional<RuleId> parse_rule(std::string_view s) {
    const auto skip_blanks = [&](std::size_t i) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        return i;
    };
    std::size_t i = skip_blanks(0);
    std::int32_t number = 0;
    // from_chars accepts a minus sign but no blanks or plus sign, which is why blanks are skipped
    // first. A number too large for int32 fails and the text is refused. Trace for "12S": number
    // 12 ends at index 2, the letter is 'S', and nothing follows it.
    const auto parsed = std::from_chars(s.data() + i, s.data() + s.size(), number);
    if (parsed.ec != std::errc()) return std::nullopt;
    i = skip_blanks(static_cast<std::size_t>(parsed.ptr - s.data()));
    // A number with no letter, such as "12", is refused.
    if (i >= s.size()) return std::nullopt;
    const char letter = s[i];
    // Anything but blanks after the one character refuses the whole text, such as "12 SX". A digit
    // after a blank is taken as the letter, so "12 3" gives {12, '3'}.
    if (skip_blanks(i + 1) != s.size()) return std::nullopt;
    return RuleId{number, letter};
}

RuleId rule_argument(py::handle o) {
    if (PyUnicode_Check(o.ptr())) {
        // The str is taken as UTF-8, so a letter outside ASCII spans several bytes and parse_rule
        // refuses it.
        const std::string s = o.cast<std::string>();
        if (auto rule = parse_rule(s)) return *rule;
        throw py::value_error("rule \"" + s + "\": expected NUMBER LETTER, such as \"12 S\"");
    }
    if (PyTuple_Check(o.ptr()) && PyTuple_GET_SIZE(o.ptr()) == 2) {
        py::tuple t = py::reinterpret_borrow<py::tuple>(o);
        const std::int32_t number = int32_argument(t[0], "rule number");
        if (PyUnicode_Check(t[1].ptr())) {
            const std::string letter = t[1].cast<std::string>();
            // size() counts UTF-8 bytes, so only an ASCII character passes.
            if (letter.size() == 1) return RuleId{number, letter[0]};
        }
        throw py::value_error("rule letter must be one character, such as \"S\"");
    }
    throw py::type_error("rule must be \"12 S\", \"12S\" or (12, \"S\"), not " +
                         std::string(py::str(o.get_type().attr("__name__"))));
}

// One value, or any iterable of them; `single` tells the one from the many.
template <typename T, typename Single, typename Convert>
std::vector<T> one_or_many(py::handle o, Single single, Convert convert) {
    std::vector<T> values;
    // None gives no values, so start() sets no filter of that kind.
    if (o.is_none()) return values;
    // The single test comes before iteration because a str is itself iterable and would split into
    // characters, and (12, "S") would split into its two parts.
    if (single(o)) {
        values.push_back(convert(o));
        return values;
    }
    // py::iter raises TypeError when the value is neither single nor iterable.
    for (py::handle item : py::iter(o)) values.push_back(convert(item));
    return values;
}

// bytes counts as one name as well, so b"ab" is not iterated into ints.
bool is_str(py::handle o) { return PyUnicode_Check(o.ptr()) || PyBytes_Check(o.ptr()); }

// A pair whose first item is an int is one rule. Any other tuple, such as ("12 S", "3 X"), is a
// list of rules.
bool is_single_rule(py::handle o) {
    return PyUnicode_Check(o.ptr()) ||
           (PyTuple_Check(o.ptr()) && PyTuple_GET_SIZE(o.ptr()) == 2 && PyLong_Check(PyTuple_GET_ITEM(o.ptr(), 0)));
}

// The same test as for rules: ((1, 2), (1, 3)) is two procedures, and (1, 2) is one.
bool is_single_procedure(py::handle o) {
    return PyTuple_Check(o.ptr()) && PyTuple_GET_SIZE(o.ptr()) == 2 && PyLong_Check(PyTuple_GET_ITEM(o.ptr(), 0));
}

// Every argument is converted here while the GIL is held, because start() reads these values with
// the GIL released and must not touch Python objects.
struct Filters {
    std::vector<RuleId> rules;
    std::vector<std::int32_t> files;
    std::vector<std::pair<std::int32_t, std::int32_t>> procedures;
    std::vector<std::string> classes;
    std::vector<std::string> namespaces;
    bool levels = false;              // v.level and v.in_model wanted
    std::optional<std::string> model; // their model; none: the model at analysis

    Filters(py::handle rule, py::handle file, py::handle procedure, py::handle cls, py::handle ns, py::handle model_arg) {
        rules = one_or_many<RuleId>(rule, is_single_rule, rule_argument);
        files = one_or_many<std::int32_t>(
            file, [](py::handle o) { return PyLong_Check(o.ptr()); },
            [](py::handle o) { return int32_argument(o, "file module number"); });
        procedures = one_or_many<std::pair<std::int32_t, std::int32_t>>(
            procedure, is_single_procedure, [](py::handle o) {
                // Each item of a list must itself be a pair of ints. The repeated test turns
                // anything else into a clear TypeError.
                if (!is_single_procedure(o)) throw py::type_error("procedure must be a (module, procedure) tuple of ints");
                py::tuple t = py::reinterpret_borrow<py::tuple>(o);
                return std::make_pair(int32_argument(t[0], "procedure module"), int32_argument(t[1], "procedure number"));
            });
        classes = one_or_many<std::string>(cls, is_str, [](py::handle o) { return name_argument(o, "cls"); });
        namespaces = one_or_many<std::string>(ns, is_str, [](py::handle o) { return name_argument(o, "namespace"); });
        // model=None or False wants no levels. True wants levels in the model at analysis. Any
        // name wants levels in that model.
        if (model_arg.is_none() || model_arg.ptr() == Py_False) return;
        levels = true;
        if (model_arg.ptr() != Py_True) model = name_argument(model_arg, "model");
    }
};

// ----------------------------------------------------------------- reader

class Reader {
public:
    // Both arguments are converted with the GIL held. Only glh_open runs without it.
    Reader(py::object path, py::object set) : path_(path) {
        const std::string file = path_argument(path);
        std::optional<std::string> set_name;
        if (!set.is_none()) set_name = name_argument(set, "set");
        py::gil_scoped_release unlocked;
        // A failure throws GlhFailure, which the module's translator raises as glhreader.Error.
        check(glh_open(file.c_str(), set_name ? set_name->c_str() : nullptr, &handle_));
    }

    // Runs when Python drops the last reference. Each iterator holds one through owner_, so this
    // never runs while an iterator of this reader is alive.
    ~Reader() { glh_close(handle_); }

    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Runs f(handle) with the GIL released and the reader to itself. f must
    // not touch Python objects; what it throws reaches Python after the GIL
    // is taken back.
    template <typename F>
    auto call(F&& f) {
        // Released first and taken back last: on exit the mutex is let go before the GIL is
        // retaken, so a thread that holds the GIL while it waits on the mutex, as closed() does,
        // cannot block this one.
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> lock(mutex_);
        // Every use of the handle after close() stops here with a ValueError.
        if (handle_ == nullptr) throw py::value_error("the reader is closed");
        return f(handle_);
    }

    void close() {
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> lock(mutex_);
        glh_close(handle_);
        handle_ = nullptr;
        // The raised generation makes any running iteration stale, and its stale() then reports
        // the reader as closed.
        ++generation_;
    }

    bool closed() {
        // Waits on the mutex while still holding the GIL. This works because call() and close()
        // let go of the mutex before they take the GIL back.
        std::lock_guard<std::mutex> lock(mutex_);
        return handle_ == nullptr;
    }

    py::list sets() {
        return names(glh_set_count, glh_set_name);
    }

    py::list models() {
        return names(glh_model_count, glh_model_name);
    }

    py::list files() {
        struct File {
            std::string name;
            std::int32_t module, language_code;
            std::string language;
        };
        // Names are copied inside the lambda and turned into str only after call() returns, since
        // Python objects need the GIL.
        const auto files = call([](glh_reader* r) {
            std::size_t count = 0;
            check(glh_file_count(r, &count));
            std::vector<File> out;
            for (std::size_t i = 0; i < count; ++i) {
                // Zero-initialised, so a null text pointer reaches copied() and becomes "".
                glh_file_info f{};
                check(glh_file_at(r, i, &f));
                out.push_back({copied(f.name), f.module_number, f.language_code, copied(f.language)});
            }
            return out;
        });
        py::list out;
        for (const File& f : files) {
            out.append(file_type->make({new_ref(text(f.name)), new_int(f.module), new_int(f.language_code),
                                        new_ref(text(f.language))}));
        }
        return out;
    }

    py::list rules() {
        struct Rule {
            std::int32_t number;
            char letter;
            std::int32_t language_code;
            std::string language, text, extra_text, model_text;
            std::int32_t default_level;
        };
        const auto rules = call([](glh_reader* r) {
            std::size_t count = 0;
            check(glh_rule_count(r, &count));
            std::vector<Rule> out;
            for (std::size_t i = 0; i < count; ++i) {
                glh_rule rule{};
                // The library is told the size of the caller's struct before it fills it.
                rule.size = sizeof rule;
                check(glh_rule_at(r, i, &rule));
                out.push_back({rule.number, rule.letter, rule.language_code, copied(rule.language),
                               copied(rule.text), copied(rule.extra_text), copied(rule.model_text),
                               rule.default_level});
            }
            return out;
        });
        py::list out;
        for (const Rule& r : rules) {
            out.append(rule_type->make({new_int(r.number), new_letter(r.letter), new_int(r.language_code),
                                        new_ref(text(r.language)), new_ref(text(r.text)),
                                        new_ref(text(r.extra_text)), new_ref(text(r.model_text)),
                                        new_int(r.default_level)}));
        }
        return out;
    }

    py::object model_at_analysis() {
        // An absent model comes back as "" from copied(), whether the library gave null or "", and
        // is then shown as None.
        const std::string model = call([](glh_reader* r) { return analysis_model(r); });
        if (model.empty()) return py::none();
        return text(model);
    }

    py::list level_descriptions(py::object model) {
        std::optional<std::string> name;
        if (!model.is_none()) name = name_argument(model, "model");
        const auto descriptions = call([&](glh_reader* r) {
            // One slot per level. Any slot left null becomes an empty string, so the list always
            // has four items.
            const char* d[4] = {nullptr, nullptr, nullptr, nullptr};
            check(glh_level_descriptions(r, name ? name->c_str() : nullptr, d));
            std::vector<std::string> out;
            for (const char* s : d) out.push_back(copied(s));
            return out;
        });
        py::list out;
        for (const std::string& d : descriptions) out.append(text(d));
        return out;
    }

    void select(py::object set_or_file) {
        const std::string name = name_argument(set_or_file, "set_or_file");
        call([&](glh_reader* r) {
            // The generation is raised before glh_select, under the lock, so a running iteration
            // is ended even when the select fails.
            ++generation_;
            check(glh_select(r, name.c_str()));
            return 0;
        });
    }

    // Sets the filters of a new iteration and starts it; the iteration before
    // it on this reader, if any, is over. Gives the iteration's generation
    // and, when levels are wanted, the model they are in: the one named
    // (found as the glh tool finds it, exactly, else in any case) or the
    // model at analysis ("" when none is stored), asked once here rather
    // than by every glh_violation_level.
    std::pair<std::uint64_t, std::string> start(const Filters& f) {
        return call([&](glh_reader* r) {
            // Raised under the same lock that sets the filters, so no other start() or select()
            // can come between them. The iterator compares its copy of this value with the
            // reader's.
            const std::uint64_t generation = ++generation_;
            std::string model;
            // The model is resolved before any filter is cleared, so an unknown model raises while
            // the old filters are still in place. The earlier iteration is ended anyway, because
            // the generation has already moved.
            if (f.levels) model = f.model ? find_model(r, *f.model) : analysis_model(r);
            check(glh_clear_filters(r));
            for (const RuleId& rule : f.rules) check(glh_filter_rule(r, rule.number, rule.letter));
            for (std::int32_t module : f.files) check(glh_filter_file(r, module));
            for (const auto& [module, procedure] : f.procedures) check(glh_filter_procedure(r, module, procedure));
            for (const std::string& name : f.classes) check(glh_filter_class(r, name.c_str()));
            for (const std::string& name : f.namespaces) check(glh_filter_namespace(r, name.c_str()));
            check(glh_restart(r));
            return std::make_pair(generation, model);
        });
    }

    // Read without the mutex by iterators on any thread. Every change to it happens under the
    // mutex, in close(), select() and start().
    std::uint64_t generation() const { return generation_.load(std::memory_order_relaxed); }

    py::str repr() {
        const bool is_closed = closed();
        // path_ is the object given to open, shown with its own repr.
        return py::str("<glhreader.Reader {!r}{}>").format(path_, is_closed ? " closed" : "");
    }

private:
    static std::string analysis_model(glh_reader* r) {
        const char* model = nullptr;
        // Null and "" both end up as "", meaning that no model is stored.
        check(glh_model_at_analysis(r, &model));
        return copied(model);
    }

    static std::string find_model(glh_reader* r, const std::string& name) {
        std::size_t count = 0;
        check(glh_model_count(r, &count));
        std::vector<std::string> models;
        // Every name is collected before any case folding is tried, so an exact match later in the
        // list wins over a match that differs only in case earlier in it.
        for (std::size_t i = 0; i < count; ++i) {
            const char* model = nullptr;
            check(glh_model_name(r, i, &model));
            models.push_back(copied(model));
            if (models.back() == name) return name;
        }
        const auto folded = [](std::string s) {
            // Only ASCII a-z are folded. Other bytes must match exactly, so "abc" finds "ABC", but
            // non-ASCII letters differing in case do not match.
            for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
            return s;
        };
        std::string listed;
        for (const std::string& model : models) {
            // The stored spelling is returned, not the one asked for. With models A and B, listed
            // ends as "A", "B" in quotes.
            if (folded(model) == folded(name)) return model;
            listed += (listed.empty() ? "\"" : ", \"") + model + "\"";
        }
        // Raised to Python as glhreader.Error with code ERROR_NOT_FOUND and this text as its
        // reason.
        throw GlhFailure{GLH_ERROR_NOT_FOUND,
                         "unknown model \"" + name + "\" (models: " + (listed.empty() ? "none" : listed) + ")"};
    }

    // Shared by sets() and models(): the count function and the name-at-index function of one kind
    // of name.
    py::list names(glh_status (*count_of)(glh_reader*, std::size_t*),
                   glh_status (*name_at)(glh_reader*, std::size_t, const char**)) {
        const auto names = call([&](glh_reader* r) {
            std::size_t count = 0;
            check(count_of(r, &count));
            std::vector<std::string> out;
            for (std::size_t i = 0; i < count; ++i) {
                const char* name = nullptr;
                check(name_at(r, i, &name));
                out.push_back(copied(name));
            }
            return out;
        });
        py::list out;
        for (const std::string& name : names) out.append(text(name));
        return out;
    }

    // Kept only for repr.
    py::object path_;
    // Null after close(), which call() checks for.
    glh_reader* handle_ = nullptr;
    // Serialises every use of handle_, since the C API allows one thread at a time per reader.
    std::mutex mutex_;
    // Raised by close(), select() and start(). An iteration stays valid only while this equals the
    // value its start() returned.
    std::atomic<std::uint64_t> generation_{0};
};

// ------------------------------------------------------------- violations

constexpr std::size_t kBatch = 4096;

// A violation copied out of the reader: its texts are spans of the batch's
// text buffer.
struct Fetched {
    // Offsets, not pointers, into texts_, because texts_ may move its storage while the batch
    // grows.
    struct Span {
        std::uint32_t offset, size;
    };
    std::int32_t rule_number, language_code, default_level, module, procedure_number, line, location, include_index;
    // Filled only when levels are wanted. Otherwise they stay 0 from Fetched f{} and make() gives
    // None instead.
    int level, in_model;
    char rule_letter;
    Span language, rule_text, extra_text, model_text, procedure, file;
};

class ViolationIterator {
public:
    ViolationIterator(py::object owner, const Filters& filters)
        : owner_(std::move(owner)), reader_(owner_.cast<Reader*>()), levels_(filters.levels) {
        // start() ends any earlier iteration on this reader. The generation and model it returns
        // are the ones this iterator checks and uses.
        std::tie(generation_, model_) = reader_->start(filters);
        batch_.reserve(kBatch);
    }

    py::object next() {
        // The batch is filled with the GIL released: another thread must not
        // step this iterator meanwhile.
        if (fetching_) throw py::value_error("violation iterator already executing");
        // The batch is used up. Once finished_ is set, no further fetch happens.
        if (position_ == batch_.size()) {
            if (finished_) throw py::stop_iteration();
            fetch();
            if (batch_.empty()) throw py::stop_iteration();
        }
        // A later start(), select() or close() makes even violations already fetched stale, so the
        // rest of the batch is not handed out.
        if (reader_->generation() != generation_) stale();
        return make(batch_[position_++]);
    }

private:
    [[noreturn]] void stale() {
        // Afterwards the batch is empty and finished_ is set, so every later next() raises
        // StopIteration.
        finished_ = true;
        batch_.clear();
        position_ = 0;
        // A closed reader is reported as such rather than as an iteration ended by another one.
        if (reader_->closed()) throw py::value_error("the reader is closed");
        throw py::value_error("this iteration was ended by a later violations() or select() on the same reader");
    }

    void fetch() {
        // Clearing texts_ is allowed because every span pointing into it goes with the batch.
        batch_.clear();
        position_ = 0;
        texts_.clear();
        fetching_ = true;
        try {
            reader_->call([&](glh_reader* r) {
                // Checked again under the lock. A change since next() means the reader now holds
                // another iteration's state, which must not be read. The batch stays empty, and
                // the test after call() raises.
                if (reader_->generation() != generation_) return;
                // model_ does not change during the loop, so this pointer stays valid for every
                // level query.
                const char* model = model_.c_str();
                while (batch_.size() < kBatch) {
                    glh_violation v{};
                    v.size = sizeof v;
                    const glh_status status = glh_next_violation(r, &v);
                    // End of the violations. The partial batch is kept and handed out first.
                    if (status == GLH_DONE) {
                        finished_ = true;
                        return;
                    }
                    check(status);
                    Fetched f{};
                    f.rule_number = v.rule_number;
                    f.rule_letter = v.rule_letter;
                    f.language_code = v.language_code;
                    f.default_level = v.default_level;
                    f.module = v.module_number;
                    f.procedure_number = v.procedure_number;
                    f.line = v.line;
                    f.location = v.location;
                    f.include_index = v.include_index;
                    // Each text is copied now, while v's pointers are current, and kept as a span
                    // of texts_.
                    f.language = keep(v.language);
                    f.rule_text = keep(v.rule_text);
                    f.extra_text = keep(v.extra_text);
                    f.model_text = keep(v.model_text);
                    f.procedure = keep(v.procedure_name);
                    f.file = keep(v.file_name);
                    if (levels_) {
                        // Both queries use this v before the next glh_next_violation replaces it.
                        check(glh_violation_level(r, model, &v, &f.level));
                        check(glh_violation_in_model(r, model, &v, &f.in_model));
                    }
                    batch_.push_back(f);
                }
            });
        } catch (...) {
            // A failed read ends the iteration: what follows would not be the whole.
            fetching_ = false;
            // fetching_ is reset first, so a later next() reaches StopIteration rather than the
            // already-executing error.
            finished_ = true;
            batch_.clear();
            throw;
        }
        fetching_ = false;
        // Covers the early return inside the lambda, which leaves the batch empty.
        if (reader_->generation() != generation_) stale();
    }

    Fetched::Span keep(const char* s) {
        // A null text gives an empty span. For example, with texts_ holding 10 bytes, "abc" gives
        // {10, 3} and texts_ grows to 13.
        const std::size_t n = s != nullptr ? std::strlen(s) : 0;
        const Fetched::Span span{static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(n)};
        texts_.append(s != nullptr ? s : "", n);
        return span;
    }

    // Valid until the next fetch() clears texts_.
    std::string_view view(Fetched::Span s) const { return {texts_.data() + s.offset, s.size}; }

    // A text shared with the violation before, while it stays the same.
    struct LastText {
        std::string value;
        py::object object;
    };

    PyObject* shared_text(LastText& last, std::string_view s) {
        // The str is remade only when the text differs from the last one. Three violations in
        // "a.c" and then one in "b.c" make two str objects.
        if (!last.object || last.value != s) {
            last.object = text(s.data(), s.size());
            last.value.assign(s.data(), s.size());
        }
        return new_ref(last.object);
    }

    // What a violation takes from its rule, made once per rule and checked
    // against every violation that uses it.
    struct RuleObjects {
        std::string language, rule_text, extra_text, model_text;
        std::int32_t default_level = 0;
        py::object number, letter, rule, language_code, language_o, rule_text_o, extra_text_o, model_text_o,
            default_level_o;
    };

    const RuleObjects& rule_objects(const Fetched& f) {
        // The language code goes above bit 40, the rule number into bits 8 to 39, and the letter
        // into the low byte. Language 1 with rule 12 'S' (0x53) gives 0x10000000C53.
        const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(f.language_code)) << 40) ^
                                  (static_cast<std::uint64_t>(static_cast<std::uint32_t>(f.rule_number)) << 8) ^
                                  static_cast<unsigned char>(f.rule_letter);
        // operator[] default-constructs a missing entry, and an empty number marks it as not yet
        // built.
        RuleObjects& r = rules_[key];
        // The cached objects are reused only when the texts and default level equal this
        // violation's. Any difference rebuilds the entry in place.
        if (r.number && r.language == view(f.language) && r.rule_text == view(f.rule_text) &&
            r.extra_text == view(f.extra_text) && r.model_text == view(f.model_text) &&
            r.default_level == f.default_level) {
            return r;
        }
        r.language = view(f.language);
        r.rule_text = view(f.rule_text);
        r.extra_text = view(f.extra_text);
        r.model_text = view(f.model_text);
        r.default_level = f.default_level;
        r.number = py::int_(f.rule_number);
        r.letter = text(&f.rule_letter, 1);
        // The combined form, such as "12 S", from the number and the letter made just above.
        r.rule = py::str(std::to_string(f.rule_number) + " ") + r.letter;
        r.language_code = py::int_(f.language_code);
        r.language_o = text(r.language);
        r.rule_text_o = text(r.rule_text);
        r.extra_text_o = text(r.extra_text);
        r.model_text_o = text(r.model_text);
        r.default_level_o = py::int_(f.default_level);
        return r;
    }

    py::object make(const Fetched& f) {
        const RuleObjects& rule = rule_objects(f);
        // Without a model, level and in_model are None.
        PyObject* level = levels_ ? new_int(f.level) : new_ref(py::none());
        // Any nonzero in_model becomes True.
        PyObject* in_model = levels_ ? PyBool_FromLong(f.in_model) : new_ref(py::none());
        // The items follow the order of violation_type's field names exactly.
        return violation_type->make({new_ref(rule.number), new_ref(rule.letter), new_ref(rule.rule),
                                     new_ref(rule.language_code), new_ref(rule.language_o),
                                     new_ref(rule.rule_text_o), new_ref(rule.extra_text_o),
                                     new_ref(rule.model_text_o), new_ref(rule.default_level_o), new_int(f.module),
                                     new_int(f.procedure_number), shared_text(procedure_, view(f.procedure)),
                                     new_int(f.line), new_int(f.location), new_int(f.include_index),
                                     shared_text(file_, view(f.file)), level, in_model});
    }

    py::object owner_;  // keeps the reader alive
    // Valid as long as owner_ holds the reader.
    Reader* reader_;
    // The reader's generation when this iteration started.
    std::uint64_t generation_ = 0;
    bool levels_;
    // Empty when levels are not wanted, or when no model at analysis is stored.
    std::string model_;  // of the levels, when wanted
    std::vector<Fetched> batch_;
    // Holds the texts of the current batch only.
    std::string texts_;
    std::size_t position_ = 0;
    bool finished_ = false;
    bool fetching_ = false;
    // Rule objects made for this iterator, keyed by language, number and letter.
    std::unordered_map<std::uint64_t, RuleObjects> rules_;
    // The last procedure and file texts, each with the str made for it.
    LastText procedure_, file_;
};

void raise_failure(const GlhFailure& failure) {
    // The reason is decoded like every other text, so bytes that are not UTF-8 survive as
    // surrogates.
    py::object reason = text(failure.reason);
    py::object error = py::reinterpret_borrow<py::object>(error_type)(reason);
    error.attr("code") = failure.code;
    error.attr("reason") = reason;
    // The instance itself is raised, so code and reason are present on what Python code catches.
    PyErr_SetObject(error_type, error.ptr());
}

}  // namespace

PYBIND11_MODULE(_glhreader, m) {
    m.doc() = "Readers of GLH files (static-analysis results) over the C API of glh_reader.h.";

    // With no base given, the new exception derives from Exception.
    error_type = PyErr_NewExceptionWithDoc(
        "glhreader.Error",
        "A failed read of a GLH file: .code is the library's status (a negative ERROR_* constant), "
        ".reason what failed.",
        nullptr, nullptr);
    if (error_type == nullptr) throw py::error_already_set();
    m.attr("Error") = py::handle(error_type);
    // Only GlhFailure is handled here. Any other exception escapes the catch and goes on to
    // pybind11's other translators.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const GlhFailure& failure) {
            raise_failure(failure);
        }
    });

    // The library's status codes, so Python code can compare them with Error.code.
    m.attr("OK") = static_cast<int>(GLH_OK);
    m.attr("ERROR_ARGUMENT") = static_cast<int>(GLH_ERROR_ARGUMENT);
    m.attr("ERROR_NOT_FOUND") = static_cast<int>(GLH_ERROR_NOT_FOUND);
    m.attr("ERROR_NOT_GLH") = static_cast<int>(GLH_ERROR_NOT_GLH);
    m.attr("ERROR_DAMAGED") = static_cast<int>(GLH_ERROR_DAMAGED);
    m.attr("ERROR_NO_MEMORY") = static_cast<int>(GLH_ERROR_NO_MEMORY);
    m.attr("ERROR_INTERNAL") = static_cast<int>(GLH_ERROR_INTERNAL);

    // Allocated once and never freed, so the types outlive every record made from them.
    file_type = new RecordType("glhreader.File", "A file of the first set.",
                               {"name", "module", "language_code", "language"});
    rule_type = new RecordType("glhreader.Rule", "A rule of the catalogue of a language present in the file.",
                               {"number", "letter", "language_code", "language", "text", "extra_text", "model_text",
                                "default_level"});
    violation_type = new RecordType(
        "glhreader.Violation",
        "A violation. level and in_model are None unless violations() was given a model.",
        {"rule_number", "rule_letter", "rule", "language_code", "language", "rule_text", "extra_text", "model_text",
         "default_level", "module", "procedure_number", "procedure", "line", "location", "include_index", "file",
         "level", "in_model"});
    m.attr("File") = py::handle(reinterpret_cast<PyObject*>(file_type->type));
    m.attr("Rule") = py::handle(reinterpret_cast<PyObject*>(rule_type->type));
    m.attr("Violation") = py::handle(reinterpret_cast<PyObject*>(violation_type->type));

    m.def("version", [] { return std::string(glh_version()); }, "The library's version, such as \"1.0.0\".");

    // Exposes no constructor. Only violations() makes iterators.
    py::class_<ViolationIterator>(m, "ViolationIterator")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &ViolationIterator::next);

    // Used as a context manager, the reader closes on leaving the with block, even when an
    // exception is leaving it.
    py::class_<Reader>(m, "Reader", "A reader of one GLH file; glhreader.open() makes one.")
        .def(py::init<py::object, py::object>(), py::arg("path"), py::arg("set") = py::none())
        .def("close", &Reader::close, "Closes the reader; closing it again does nothing.")
        .def_property_readonly("closed", &Reader::closed)
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](Reader& r, py::args) { r.close(); })
        .def("__repr__", &Reader::repr)
        .def("sets", &Reader::sets, "The names of the sets in the file.")
        .def("files", &Reader::files, "The files of the first set, as File records.")
        .def("models", &Reader::models, "The names of the models in the file.")
        .def("rules", &Reader::rules, "The rule catalogues of the languages present, as Rule records.")
        .def("model_at_analysis", &Reader::model_at_analysis,
             "The model the set (or file) being read was analysed with, or None.")
        .def("level_descriptions", &Reader::level_descriptions, py::arg("model") = py::none(),
             "The descriptions of the four levels of a model (None: the model at analysis), most severe first.")
        .def("select", &Reader::select, py::arg("set_or_file"),
             "Reads another set, or one file of the first set by its name.")
        .def(
            "violations",
            [](py::object self, py::object rule, py::object file, py::object procedure, py::object cls,
               py::object ns, py::object model) {
                // The filters are converted with the GIL held, before start() runs. A bad argument
                // therefore raises before the current iteration is ended.
                const Filters filters(rule, file, procedure, cls, ns, model);
                // self is passed so that the iterator owns a reference to the reader.
                return ViolationIterator(self, filters);
            },
            py::arg("rule") = py::none(), py::arg("file") = py::none(),
            py::arg("procedure") = py::none(), py::arg("cls") = py::none(), py::arg("namespace") = py::none(),
            py::arg("model") = py::none(),
            "The violations that pass these filters (each kind: one value or a list of alternatives).");
}
