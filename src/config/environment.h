// Environment services that go with the profile: the installation and
// start-in directories, the per-language tool directories, the active
// languages, the OS class, the program name and the names of log files.
//
// Process-wide state, computed on first need and kept until the unload hook
// releases it; text results point
// into a result buffer of kProfileResultSize characters per function, valid
// until the next call of the same function. Directories end in '/'.
#pragma once

#include <cstddef>
#include <string>

#include "config/profile.h"

namespace glh {

// ---------------------------------------------------------------------------
// Environment

// The installation directory (profile variable "HOLM", with a trailing
// separator) followed by the suffix. When "HOLM" is undefined the first call
// writes a message to stderr and the directory stays empty.
const char* installation_directory(const char* suffix);

// The current directory when first asked (at most 259 characters, with a
// trailing separator) followed by the suffix. When the current directory
// cannot be had the first call writes "Unable to obtain start in directory."
// to stderr and the directory stays empty.
const char* start_in_directory(const char* suffix);

// Replaces text by short name + text (as_prefix) or text + short name for a
// code in 0..17 and a non-null text, upper-cased when upper is set. capacity
// is the size of the buffer, the terminator included; a result that does not
// fit leaves the text unchanged and gives false. Other codes or a null text
// leave the text unchanged (true).
bool decorate_with_language_code(int code, char* text, std::size_t capacity, bool upper, bool as_prefix);

// Sets the active language list (display names separated by '/'). Taken only
// before the first is_language_active; returns whether it was taken. Without
// one the list is "C/C++".
bool set_active_language_list(const char* list);

// True for a code in 1..16 named by the active language list.
bool is_language_active(int code);

// The tool directory of a language followed by the suffix: the profile
// variable "<SHORT>TLDIR_OVERRIDE" (plain "TLDIR_OVERRIDE" for code 0), or
// else the installation directory, followed by "<short>/<short>" ("c" for
// code 0; the override is followed by "/<short>" or "/c").
const char* tool_language_directory(const char* suffix, int code);

// The directory part of tool_language_directory("", code) followed by file.
const char* language_data_path(const char* file, int code);

// The directory that stands for the per-machine program data: the
// environment variable "PROGRAMDATA" with a trailing separator, or
// kProgramDataDirectory when it is not set.
inline constexpr const char* kProgramDataDirectory = "/var/lib/";
std::string program_data_directory();

// The OS class; always kLinuxOsClass here. Classes 7 and 8 would keep the
// profile under the program-data directory, all others under the system
// directory (kSystemDirectory).
constexpr int kLinuxOsClass = 2;
int os_class();

// Base name of the running executable without its extension, worked out from
// the process command line (program_name_from_command_line); empty when it
// cannot be, and then worked out again at the next call.
const char* program_name();

// Fills an empty buffer with base + "_" + program name + ".log" (base +
// ".log" while the program name is empty), cut to capacity - 1 characters. A
// null buffer or one that already holds a text is left alone.
void log_file_name(char* buffer, std::size_t capacity, const char* base);

// The process command line: the arguments separated by blanks, each one that
// is empty or holds a blank written between double quotes. Empty when it
// cannot be read.
std::string process_command_line();

// The arguments of /proc/<pid>/cmdline (each ended by a NUL) as one command
// line, as process_command_line gives it.
std::string command_line_from_arguments(const char* arguments, std::size_t size);

// The program name in a command line: the executable path is the text up to
// the next double quote when the line starts with one, otherwise the text up
// to the first blank (a line without a blank has no program name); the name
// is its file part without the extension.
std::string program_name_from_command_line(const char* command_line);

// Releases the environment state (the program name, directories and
// languages worked out); only for the unload hook, like
// release_profile_state.
void release_environment_state();

}  // namespace glh
