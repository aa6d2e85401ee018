// Models and violation levels: the coding-standard models listed in the
// catalogue libraries of a GLH file's GLQ repository, the model in force at
// analysis, the descriptions of a model's four levels, and where a violation
// stands in a model.
//
// The reads open the GLH file by path, hold the reader mutex from before the
// open until after the close, and must not be called while the calling
// thread holds it. The violation tests read only the record they are given.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "glh/glh_result.h"
#include "glh/glh_session.h"

struct violation_record;

namespace glh {

constexpr int kModelEntryKind = 80;            // a model name or a level description line
constexpr int kModelAtAnalysisEntryKind = 31;  // the name of the model at analysis

// The model every rule belongs to.
constexpr const char* kNoModelName = "<No Model - all standards>";

constexpr std::size_t kModelNameSize = 250;         // model names handed out: at most 249 characters
constexpr std::size_t kLevelDescriptionSize = 100;  // one level description: at most 99 characters
constexpr int kLevelSlots = 4;                      // slots in order M, C, I, O

// Library of model names, of level descriptions and of the model at analysis
// for a language code.
const char* model_names_library(int language_code);
const char* level_descriptions_library(int language_code);
std::string model_at_analysis_library(int language_code);

// The reads below open the GLH file, its GLQ repository and one library.
// A repository or library that is not there gives nothing; a file that
// cannot be opened, or anything that cannot be read, gives nothing too and
// is noted in `failures`.

// Appends the value texts of the model-name entries of the code's library,
// as stored, in entry order. Locks.
void read_model_names(const GlhSession& session, int language_code, std::vector<std::string>& names,
                      ReadFailures& failures);

// The value text of the last model-at-analysis entry of the code's library,
// as stored; empty when there is none. Locks.
std::string read_model_at_analysis(const GlhSession& session, int language_code, ReadFailures& failures);

// The description lines of the code's library that hold the model name
// followed by ':', unquoted, in entry order. Locks.
std::vector<std::string> read_level_descriptions(const GlhSession& session, const char* model, int language_code,
                                                 ReadFailures& failures);

// The description lines of a model for a language code: below 1, those of
// the first code from 1 upwards that has any. Nothing for a null or empty
// model. Locks.
std::vector<std::string> level_descriptions_for_code(const GlhSession& session, const char* model, int language_code,
                                                     ReadFailures& failures);

// Fills the four slots of kLevelDescriptionSize bytes from description
// lines: the text after the first ":M:", ":C:", ":O:" or ":I:" (tested in
// that order) goes to the slot of that level, a later line replacing an
// earlier one; then every slot still empty gets its default description.
// Texts are cut to fit their slot. Nothing happens for null slots.
void fill_level_slots(const std::vector<std::string>& descriptions, char* slots);

// The four level descriptions from description lines as fill_level_slots
// finds them, in slot order M, C, I, O, uncut; a slot no line gives has its
// default description.
std::array<std::string, kLevelSlots> level_slot_texts(const std::vector<std::string>& descriptions);

// Copies a model name as handed to callers: unquoted, then cut to fit a
// buffer of kModelNameSize bytes.
void copy_model_name(char* destination, const std::string& stored_name);
// The same, uncut.
std::string model_name_as_handed_out(const std::string& stored_name);

// The level (1 to 4) of the violation in the model.
int violation_level(const char* model, const violation_record* violation);

// Whether the violation's rule belongs to the model.
bool violation_in_model(const char* model, const violation_record* violation);

}  // namespace glh
