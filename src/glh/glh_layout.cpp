/*
 * Maps repository tags to type numbers, builds repository and library group names, and builds the
 * record compound type used to read record datasets. build_record_type is build_record_compound
 * with glh_record's memory layout: 1060 bytes, with the fields at byte 0 and the text at byte 56.
 */
#include "glh/glh_layout.h"

#include <cctype>

#include "hdf/hdf_access.h"
#include "hdf/hdf_handle.h"

namespace glh {

int glh_repository_type(std::string_view tag) {
    if (tag.size() < 3) return -1;
    char t[3];
    // Only the first three characters are compared, case-folded, so "GLQ_lib" gives "glq" and type
    // 6.
    for (int i = 0; i < 3; ++i) t[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(tag[i])));
    const std::string_view prefix(t, 3);
    if (prefix == "glk") return kRepoGLC;  // the GLC repository's other tag
    for (int type = 0; type < kRepositoryTypeCount; ++type) {
        if (prefix == kRepositoryTags[type]) return type;
    }
    return -1;
}

std::string repository_group_name(int type, int set_number) {
    static constexpr const char* kNames[kRepositoryTypeCount] = {
        "GLB_Repository", "GLC_Repository", "GLD_Repository", "GLM_Repository",
        "GLN_Repository", "GLP_Repository", "GLQ_Repository", "GLT_Repository",
        "GLX_Repository", "DOC_Repository", "GLS_Repository", "DYN_Repository"};
    if (type < 0 || type >= kRepositoryTypeCount) return {};
    std::string name = kNames[type];
    // Type 6 with set 2 gives "GLQ_Repository_2"; a set number of 0 or below adds nothing.
    if (set_number > 0) name += "_" + std::to_string(set_number);
    return name;
}

std::string library_group_name(std::string_view name) {
    std::string converted(name);
    // Each character is changed at most once, so a '?' turned into '/' is never turned into '\':
    // "a/b?c" becomes "a\b/c".
    for (char& c : converted) {
        if (c == '/') {
            c = '\\';
        } else if (c == '?') {
            c = '/';
        }
    }
    return converted;
}

hid_t build_record_compound(std::size_t size, std::optional<std::size_t> fields_offset,
                            std::optional<std::size_t> name_offset, const char* file, int line) {
    DatatypeId text(HDFTcopyCS1(file, line));
    if (!text || HDFTset_size(text.get(), kRecordTextBytes, file, line) < 0) return -1;
    const hsize_t dims[1] = {kRecordIntegers};
    DatatypeId fields(HDFTarray_createNativeInt(1, dims, file, line));
    if (!fields) return -1;
    DatatypeId record(HDFTcreateCompound(size, file, line));
    if (!record) return -1;
    // Members are inserted in the order they are stored.
    const bool name_first = name_offset && (!fields_offset || *name_offset < *fields_offset);
    auto insert_name = [&] {
        // Gives true when there is no name offset, so a compound without a name member passes both
        // calls.
        return !name_offset || HDFTinsert(record.get(), kRecordNameMember, *name_offset, text.get(), file, line) >= 0;
    };
    if (name_first && !insert_name()) return -1;
    if (fields_offset && HDFTinsert(record.get(), kRecordFieldsMember, *fields_offset, fields.get(), file, line) < 0) {
        return -1;
    }
    if (!name_first && !insert_name()) return -1;
    // The compound's id is released from its wrapper and handed to the caller, who owns it.
    return record.release();
}

hid_t build_record_type(const char* file, int line) {
    return build_record_compound(kRecordBytes, offsetof(glh_record, fields), offsetof(glh_record, name), file, line);
}

}  // namespace glh
