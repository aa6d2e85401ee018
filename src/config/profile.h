// Profile configuration: the suite's profile "Corvane.ini", where it is and
// what its variables say (environment services: config/environment.h).
//
// The profile is found through the environment variable "CORVANE" (not
// taken from the caller's environment in a set-user-id or set-group-id
// process) on the first query and, unless "LOAD_INI_TO_MEMORY" says
// otherwise, read whole into memory once. A variable is looked up in the
// tool section (named by "TOOL_SECTION"), then the compiler section ("C/C++
// <compiler> VANT Corvane", the compiler named by "CURRENT_COMPILER" or
// "COMPILER_SELECTED"), then the main section "C/C++ VANT Corvane". The value
// "<vant_empty_string>" stands for an explicitly empty value; an empty value
// in the tool or the compiler section does not end the search.
//
// Everything here is process-wide state, created on first use and never
// reset; only the unload hook of the code releases it. The functions are
// meant for one thread at a time. Text results point into a result buffer
// of kProfileResultSize characters that belongs to the query function: a
// result stays valid until the next call of the same function, and longer
// texts are cut to kProfileResultSize - 1.
//
// Directories built here end in '/' (docs/platform.md: a '/' stands wherever
// the profile's home platform puts a backslash).
#pragma once

#include <cstddef>

namespace glh {

constexpr std::size_t kProfileResultSize = 520;

// ---------------------------------------------------------------------------
// Profile variables

// The variable's text; the default when the variable is undefined; null when
// it is undefined and default_value is null (a value of "qqzz_env_failed"
// then reads as undefined too).
const char* get_profile_string(const char* name, const char* default_value);

// As get_profile_string; a non-empty result ends in a directory separator.
const char* get_profile_directory(const char* name, const char* default_value);

// "TRUE" or "T" is true, "FALSE" or "F" false, without regard to case; any
// other text, an empty value or an undefined variable gives the default.
bool get_profile_bool(const char* name, bool default_value);

// The default when the profile file does not exist; otherwise
// get_profile_bool.
bool get_profile_bool_if_present(const char* name, bool default_value);

// ---------------------------------------------------------------------------
// Where the profile is

// The profile path as located: "<CORVANE>/Corvane.ini" when that file exists,
// otherwise the bare name "Corvane.ini" (which the INI reader resolves in
// kSystemDirectory).
const char* profile_path();

// The profile path when it has a directory part, otherwise the profile home
// directory followed by the file name ("/etc/Corvane.ini").
const char* profile_display_path();

// The file-name part of the profile path.
const char* profile_file_name();

// True when profile_display_path names an existing regular file.
bool profile_exists();

// ---------------------------------------------------------------------------
// Unloading

// Releases the profile state; only for the unload hook, once nothing will
// ask for the profile any more (a later query would locate and read it
// afresh).
void release_profile_state();

}  // namespace glh
