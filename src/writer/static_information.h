// The static information of a library described for people: entities with
// their kind, name, lines and enclosing entity by name, procedures with their
// class and bodies, data declarations. The writer turns it into the records
// of docs/static-information-format.md: unit records in GLM, GLN and other
// repositories, set records in a GLC repository.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "writer/glh_description.h"

namespace glh {

// The enclosing entity (or owner) of a record: none, a qualified name of an
// entity of the same module block, a position in its entity list, or an
// entity number of the module as written (a record of another block or
// repository, or none at all).
struct StaticReference {
    enum class Mode { none, name, position, number };
    Mode mode = Mode::none;
    std::string name;
    std::size_t position = 0;
    std::int32_t number = 0;
};

struct StaticEntitySpec {
    std::string kind;  // class, struct, union, namespace, interface, package
    std::string name;  // empty: anonymous
    std::int32_t first_line = 0;
    std::int32_t last_line = 0;
    StaticReference in;
    std::int32_t attributes = 0;  // field 6 as given
};

struct StaticProcedureSpec {
    std::string name;
    std::int32_t line = 0;
    StaticReference in;
    // (module, procedure number) of each body.
    std::vector<std::pair<std::int32_t, std::int32_t>> bodies;
};

struct StaticDeclarationSpec {
    std::string name;
    std::int32_t line = 0;
};

// The records of one module.
struct StaticModuleSpec {
    std::int32_t module = 0;
    // Number of the first entity and of the first procedure; the others
    // follow in list order.
    std::int32_t first_number = 1;
    std::vector<StaticEntitySpec> entities;
    std::vector<StaticProcedureSpec> procedures;
    std::vector<StaticDeclarationSpec> declarations;
};

// Reads the "static_information" member of a library: an array of module
// blocks. None on bad input, with *error naming the JSON path.
std::optional<std::vector<StaticModuleSpec>> parse_static_information(const nlohmann::json& value,
                                                                      const std::string& path, std::string* error);

// The entries of the module blocks: set records (kinds 1, 30, 60) when
// `set_records`, else unit records (kinds 10, 11, 37, 38, 40, 41, 42).
// None when a name reference names no entity or a set block has data
// declarations, with *error naming the place.
std::optional<std::vector<EntrySpec>> static_information_entries(const std::vector<StaticModuleSpec>& modules,
                                                                 bool set_records, const std::string& path,
                                                                 std::string* error);

}  // namespace glh
