// Prints every member of every violation record that read_violation hands
// out, in order, and a checksum over all of them, so that two builds of the
// library can be compared on the same GLH file.
//
//   violation_dump FILE.glh SET [filters...]   the violations of a set
//   violation_dump FILE.glh --walk [filters...] every file of the first set
//                                               (init_glh_reading_next_file)
// Filters, applied before the first read: --rule "12 S", --file MODULE,
// --procedure MODULE:PROCEDURE, --class NAME, --namespace NAME (each may
// repeat; a class or namespace filter's result is printed and counted).
// --models adds the model names (read_first_model, read_next_model), and
// for the set or each file its model at analysis with that model's level
// descriptions and each violation's level and membership in it. --summary
// prints only the count and the checksum.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "glhreader.h"

namespace {

struct Checksum {
    std::uint64_t value = 14695981039346656037ull;  // FNV-1a, 64 bits

    void add(const char* text) {
        for (const char* p = text; *p != '\0'; ++p) step(static_cast<unsigned char>(*p));
        step(0);
    }
    void add(int number) {
        auto bits = static_cast<std::uint32_t>(number);
        for (int i = 0; i < 4; ++i) step(static_cast<unsigned char>(bits >> (8 * i)));
    }
    void step(unsigned char byte) {
        value ^= byte;
        value *= 1099511628211ull;
    }
};

int usage() {
    std::fprintf(stderr,
                 "usage: violation_dump FILE.glh (SET | --walk) [--rule R] [--file M] [--procedure M:P] "
                 "[--class C] [--namespace N] [--models] [--summary]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const char* path = argv[1];
    const bool walk = std::strcmp(argv[2], "--walk") == 0;
    bool summary = false;
    bool models = false;
    std::vector<std::string> rules;
    std::vector<std::string> classes;
    std::vector<std::string> namespaces;
    std::vector<int> files;
    std::vector<std::pair<int, int>> procedures;
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--summary") {
            summary = true;
        } else if (option == "--models") {
            models = true;
        } else if (i + 1 < argc && option == "--class") {
            classes.push_back(argv[++i]);
        } else if (i + 1 < argc && option == "--namespace") {
            namespaces.push_back(argv[++i]);
        } else if (i + 1 < argc && option == "--rule") {
            rules.push_back(argv[++i]);
        } else if (i + 1 < argc && option == "--file") {
            files.push_back(std::atoi(argv[++i]));
        } else if (i + 1 < argc && option == "--procedure") {
            int module = 0;
            int procedure = 0;
            if (std::sscanf(argv[++i], "%d:%d", &module, &procedure) != 2) return usage();
            procedures.emplace_back(module, procedure);
        } else {
            return usage();
        }
    }
    Checksum checksum;
    long count = 0;
    auto add_filters = [&] {
        for (const auto& rule : rules) add_rule_filter(rule.c_str());
        for (int module : files) set_file_filter(module);
        for (auto [module, procedure] : procedures) add_procedure_filter(module, procedure);
        for (const auto& name : classes) {
            const int result = set_class_filter(name.c_str());
            checksum.add(result);
            if (!summary) std::printf("class %s: %d\n", name.c_str(), result);
        }
        for (const auto& name : namespaces) {
            const int result = set_namespace_filter(name.c_str());
            checksum.add(result);
            if (!summary) std::printf("namespace %s: %d\n", name.c_str(), result);
        }
    };
    // The model names, once.
    auto dump_model_names = [&] {
        char name[GLHREADER_MODEL_NAME_SIZE];
        long names = 0;
        for (int more = read_first_model(name); more == 1; more = read_next_model(name)) {
            ++names;
            checksum.add(name);
            if (!summary) std::printf("model %s\n", name);
        }
        checksum.add(static_cast<int>(names));
        std::printf("models %ld\n", names);
    };
    // The model at analysis of the set or file being read, and its levels.
    char analysis_model[GLHREADER_MODEL_NAME_SIZE] = "";
    auto dump_analysis_model = [&] {
        get_model_at_analysis(analysis_model);
        char slots[GLHREADER_LEVEL_DESCRIPTION_SLOTS][GLHREADER_LEVEL_DESCRIPTION_SIZE] = {};
        get_level_descriptions_for_analysis_model(&slots[0][0]);
        checksum.add(analysis_model);
        for (const auto& slot : slots) checksum.add(slot);
        if (!summary) {
            std::printf("model at analysis %s:", analysis_model);
            for (const auto& slot : slots) std::printf(" [%s]", slot);
            std::printf("\n");
        }
    };
    auto dump_violations = [&] {
        violation_record v;
        while (read_violation(&v) == 1) {
            ++count;
            checksum.add(v.rule_identifier);
            checksum.add(v.extra_text);
            checksum.add(v.rule_text);
            checksum.add(v.file_name);
            checksum.add(v.location);
            checksum.add(v.model_text);
            checksum.add(v.default_level);
            checksum.add(v.include_index);
            if (models) {
                const int level = get_violation_level_for_analysis_model(nullptr, &v);
                const int in_model = is_violation_in_analysis_model(&v);
                const int in_named = is_violation_in_model(analysis_model, &v);
                checksum.add(level);
                checksum.add(in_model);
                checksum.add(in_named);
                if (!summary) std::printf("level %d in %d %d\n", level, in_model, in_named);
            }
            if (!summary) {
                std::printf("%s|%s|%s|%s|%s|%s|%d|%d\n", v.rule_identifier, v.extra_text, v.rule_text, v.file_name,
                            v.location, v.model_text, static_cast<int>(v.default_level),
                            static_cast<int>(v.include_index));
            }
        }
        // The record after the last violation: six empty texts, two zeros.
        if (*v.rule_identifier || *v.extra_text || *v.rule_text || *v.file_name || *v.location || *v.model_text ||
            v.default_level || v.include_index) {
            std::printf("record not reset after the last violation\n");
        }
    };

    if (walk) {
        char file_name[GLHREADER_FILE_NAME_SIZE];
        long file_count = 0;
        while (init_glh_reading_next_file(path, file_name) == 1) {
            ++file_count;
            checksum.add(file_name);
            if (!summary) std::printf("file %s\n", file_name);
            if (models && file_count == 1) dump_model_names();
            if (models) dump_analysis_model();
            add_filters();
            dump_violations();
        }
        std::printf("files %ld\n", file_count);
    } else {
        if (init_glh_reading_for_file(path, argv[2]) != 1) {
            std::fprintf(stderr, "violation_dump: cannot read %s\n", path);
            return 1;
        }
        if (models) {
            dump_model_names();
            dump_analysis_model();
        }
        add_filters();
        dump_violations();
    }
    reset_glh_reading();
    std::printf("violations %ld checksum %016" PRIx64 "\n", count, checksum.value);
    return 0;
}
