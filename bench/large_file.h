// The large GLH file of the benchmarks: set "big" of one C file whose
// results library holds 1,000,000 violation records, with a "Functions"
// index of 50,000 keys of 20 consecutive records each, a "Scattered" index
// of 50,000 keys selecting 20 scattered records each, and the C, C++ and
// general rule catalogues of 999 rules each.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "writer/glh_description.h"

constexpr int kRecords = 1000000;
constexpr int kKeys = 50000;
constexpr int kPerKey = kRecords / kKeys;
constexpr int kRules = 999;

// Pieces of benchmark files: an entry from (field, value) pairs, an index key
// over consecutive entries, a penalty library of kRules rules (or as many as
// asked; each with an extra text when asked) and a dictionary library of keys with their
// entries.
glh::EntrySpec entry(std::initializer_list<std::pair<int, int>> fields, std::optional<std::string> key = {},
                     std::optional<std::string> value = {});
glh::IndexKeySpec key(std::string name, std::uint64_t first, std::uint64_t count);
glh::LibrarySpec penalties(const char* name, bool with_extra_text = false, int rules = kRules);
glh::LibrarySpec dictionary(const char* name, std::vector<std::pair<std::string, std::vector<glh::EntrySpec>>> keys);

// The file in that record layout, written into the working directory (about
// 1 GB) at the first call and reused by later runs.
const std::string& large_file_path(glh::RecordLayout layout);
