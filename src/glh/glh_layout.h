// The fixed layout of a GLH file: header sizes, record shape, repository
// types and their group names, index names and list kinds, library names.
#pragma once

#include <hdf5.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace glh {

constexpr int kRecordIntegers = 14;      // File_Header element 1
constexpr int kRecordTextBytes = 1001;   // File_Header element 2, NUL included
constexpr int kRecordTextChars = 1000;   // text characters one record carries
constexpr int kMaxSpan = 10;             // records one entry may occupy
constexpr int kMaxEntryText = kMaxSpan * kRecordTextChars;
constexpr std::size_t kRecordBytes = 1060;  // size of the memory record type

constexpr int kFileHeaderSize = 10;
constexpr int kRepositoryHeaderSize = 100;
constexpr int kLibraryHeaderSize = 20;

// Record fields with a meaning at the storage layer.
constexpr int kFieldKind = 3;
constexpr int kFieldSpan = 4;
constexpr int kFieldTextLength = 12;
constexpr int kFieldKeyLength = 13;

// One record in memory: 14 ints at byte 0, the text at byte 56.
struct glh_record {
    std::int32_t fields[kRecordIntegers];
    char name[kRecordTextBytes];
    char padding[kRecordBytes - kRecordIntegers * 4 - kRecordTextBytes];
};
static_assert(sizeof(glh_record) == kRecordBytes, "memory record must be 1060 bytes");
static_assert(offsetof(glh_record, name) == 56, "record text must start at byte 56");

constexpr const char* kFileHeaderName = "File_Header";
constexpr const char* kRepositoryHeaderName = "Repository_Header";
constexpr const char* kLibraryHeaderName = "Library_Header";
constexpr const char* kRecordDatasetName = "GL_Records";
constexpr const char* kDocumentDatasetName = "Document";
constexpr const char* kIndexGroupName = "Index";
constexpr const char* kKeyGroupName = "By_Name";
constexpr const char* kWorkfilesGroupName = "$$workfiles$$";
constexpr const char* kCoverageGroupName = "$$coverage$$";
constexpr const char* kEverythingListName = "Everything";
constexpr const char* kRecordFieldsMember = "fields";
constexpr const char* kRecordNameMember = "name";

// Repository type numbers.
enum RepositoryType : int {
    kRepoGLB = 0,
    kRepoGLC = 1,
    kRepoGLD = 2,
    kRepoGLM = 3,
    kRepoGLN = 4,
    kRepoGLP = 5,
    kRepoGLQ = 6,
    kRepoGLT = 7,
    kRepoGLX = 8,
    kRepoDOC = 9,
    kRepoGLS = 10,
    kRepoDYN = 11,
};
constexpr int kRepositoryTypeCount = 12;

// Index names and the list kinds stamped on the lists read from them.
constexpr const char* kIndexFunctions = "Functions";
constexpr const char* kIndexIncludes = "Includes";
constexpr const char* kIndexFiles = "Files";
constexpr const char* kIndexPenaltys = "Penaltys";
constexpr const char* kIndexDictionary = "Dictionary";
constexpr int kListKindEverything = 1;
constexpr int kListKindFunctions = 2;
constexpr int kListKindIncludes = 8;
constexpr int kListKindPenaltys = 10;
constexpr int kListKindFiles = 11;

// Datasets of the DYN work-file and coverage groups.
constexpr const char* kWorkfileDatasets[] = {"branch", "lcsaj", "scope", "executable"};
constexpr const char* kCoverageDatasets[] = {"ter1",    "ter2",    "ter3",    "call",  "missbra", "missfun",
                                             "misslcj", "supbra", "suplcj", "funhit", "noret"};

// Lower-case tag of each repository type, by type number.
constexpr const char* kRepositoryTags[kRepositoryTypeCount] = {"glb", "glc", "gld", "glm", "gln", "glp",
                                                               "glq", "glt", "glx", "doc", "gls", "dyn"};

// Repository type for a tag (first three characters, any case), or -1.
int glh_repository_type(std::string_view tag);

// Group name of a repository type ("GLQ_Repository"), empty for an unknown
// type; a set number above 0 appends "_<number>".
std::string repository_group_name(int type, int set_number = 0);

// A library's group name: every '/' becomes '\' and every '?' becomes '/'.
std::string library_group_name(std::string_view name);

// Builds a record compound of `size` bytes: "fields" (14 native ints) and
// "name" (a 1001-byte text) at the given offsets; a member without an offset
// is left out. The caller owns the id; -1 on failure.
hid_t build_record_compound(std::size_t size, std::optional<std::size_t> fields_offset,
                            std::optional<std::size_t> name_offset, const char* file, int line);

// Builds the memory record type (1060-byte compound of "fields" and
// "name"); the caller owns the returned id. -1 on failure.
hid_t build_record_type(const char* file, int line);

}  // namespace glh
