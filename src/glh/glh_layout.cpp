#include "glh/glh_layout.h"

#include <cctype>

#include "glh/hdf_access.h"
#include "glh/hdf_handle.h"

namespace glh {

int glh_repository_type(std::string_view tag) {
    if (tag.size() < 3) return -1;
    char t[3];
    for (int i = 0; i < 3; ++i) t[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(tag[i])));
    std::string_view prefix(t, 3);
    static constexpr struct {
        const char* tag;
        int type;
    } kTags[] = {{"DOC", kRepoDOC}, {"DYN", kRepoDYN}, {"GLB", kRepoGLB}, {"GLC", kRepoGLC},
                 {"GLK", kRepoGLC}, {"GLD", kRepoGLD}, {"GLM", kRepoGLM}, {"GLN", kRepoGLN},
                 {"GLP", kRepoGLP}, {"GLQ", kRepoGLQ}, {"GLS", kRepoGLS}, {"GLT", kRepoGLT},
                 {"GLX", kRepoGLX}};
    for (const auto& entry : kTags) {
        if (prefix == entry.tag) return entry.type;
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
    if (set_number > 0) name += "_" + std::to_string(set_number);
    return name;
}

std::string library_group_name(std::string_view name) {
    std::string converted(name);
    for (char& c : converted) {
        if (c == '/') {
            c = '\\';
        } else if (c == '?') {
            c = '/';
        }
    }
    return converted;
}

hid_t build_record_type(const char* file, int line) {
    DatatypeId text(HDFTcopyCS1(file, line));
    if (!text || HDFTset_size(text.get(), kRecordTextBytes, file, line) < 0) return -1;
    const hsize_t dims[1] = {kRecordIntegers};
    DatatypeId fields(HDFTarray_createNativeInt(1, dims, file, line));
    if (!fields) return -1;
    DatatypeId record(HDFTcreateCompound(kRecordBytes, file, line));
    if (!record) return -1;
    if (HDFTinsert(record.get(), "fields", offsetof(glh_record, fields), fields.get(), file, line) < 0) return -1;
    if (HDFTinsert(record.get(), "name", offsetof(glh_record, name), text.get(), file, line) < 0) return -1;
    return record.release();
}

}  // namespace glh
