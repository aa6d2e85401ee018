/*
 * Loads the shared library by path and walks the files, rules and
 * violations of a GLH file through the C entry points, as a C application
 * would. Usage: abi_walk LIBRARY GLH_FILE SET_NAME
 * Expects the demo analysis: 3 files, 19 rules, 6 violations in the set,
 * models "MISRA-C++:2008" and "MISRA-C:2004", each the model at analysis of
 * its language, rule 12 S of C in "MISRA-C:2004" at level M, and the class
 * geo::shapes::Shape of src/shape.cpp with both of its violations.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "glhreader.h"

typedef int (*init_for_file_fn)(const char*, const char*);
typedef unsigned char (*init_next_file_fn)(const char*, char*);
typedef int (*reset_fn)(void);
typedef int (*read_rule_fn)(rule_record*, char*);
typedef int (*read_violation_fn)(violation_record*);
typedef unsigned char (*add_rule_filter_fn)(const char*);
typedef int (*read_model_fn)(char*);
typedef void (*model_at_analysis_fn)(char*);
typedef void (*descriptions_for_model_fn)(const char*, char*);
typedef void (*descriptions_for_analysis_fn)(char*);
typedef int (*level_fn)(const char*, const violation_record*);
typedef unsigned char (*in_model_fn)(const char*, const violation_record*);
typedef unsigned char (*in_analysis_model_fn)(const violation_record*);
typedef int (*scope_filter_fn)(const char*);

static int failures = 0;

static void expect_int(const char* what, long actual, long expected) {
    if (actual != expected) {
        fprintf(stderr, "%s: got %ld, expected %ld\n", what, actual, expected);
        ++failures;
    }
}

static void expect_text(const char* what, const char* actual, const char* expected) {
    if (strcmp(actual, expected) != 0) {
        fprintf(stderr, "%s: got \"%s\", expected \"%s\"\n", what, actual, expected);
        ++failures;
    }
}

static void* symbol(void* library, const char* name) {
    void* address = dlsym(library, name);
    if (address == NULL) {
        fprintf(stderr, "missing entry point %s\n", name);
        ++failures;
    }
    return address;
}

int main(int argc, char** argv) {
    void* library;
    init_for_file_fn init_for_file;
    init_next_file_fn init_next_file;
    reset_fn reset;
    read_rule_fn read_rule_p;
    read_violation_fn read_violation_p;
    add_rule_filter_fn add_rule_filter_p;
    read_model_fn read_first_model_p, read_next_model_p;
    model_at_analysis_fn model_at_analysis_p;
    descriptions_for_model_fn descriptions_for_model_p;
    descriptions_for_analysis_fn descriptions_for_analysis_p;
    level_fn level_for_model_p, level_for_analysis_p;
    in_model_fn in_model_p;
    in_analysis_model_fn in_analysis_model_p;
    scope_filter_fn class_filter_p, namespace_filter_p;
    char model[GLHREADER_MODEL_NAME_SIZE];
    char slots[GLHREADER_LEVEL_DESCRIPTION_SLOTS][GLHREADER_LEVEL_DESCRIPTION_SIZE];
    int misra_level = 0;
    char file_name[GLHREADER_FILE_NAME_SIZE];
    char language[GLHREADER_LANGUAGE_NAME_SIZE];
    rule_record rule;
    violation_record violation;
    int files = 0, rules = 0, violations = 0, per_file = 0;

    if (argc != 4) {
        fprintf(stderr, "usage: abi_walk LIBRARY GLH_FILE SET_NAME\n");
        return 2;
    }
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 1;
    }
    *(void**)&init_for_file = symbol(library, "init_glh_reading_for_file");
    *(void**)&init_next_file = symbol(library, "init_glh_reading_next_file");
    *(void**)&reset = symbol(library, "reset_glh_reading");
    *(void**)&read_rule_p = symbol(library, "read_rule");
    *(void**)&read_violation_p = symbol(library, "read_violation");
    *(void**)&add_rule_filter_p = symbol(library, "add_rule_filter");
    *(void**)&read_first_model_p = symbol(library, "read_first_model");
    *(void**)&read_next_model_p = symbol(library, "read_next_model");
    *(void**)&model_at_analysis_p = symbol(library, "get_model_at_analysis");
    *(void**)&descriptions_for_model_p = symbol(library, "get_level_descriptions_for_model");
    *(void**)&descriptions_for_analysis_p = symbol(library, "get_level_descriptions_for_analysis_model");
    *(void**)&level_for_model_p = symbol(library, "get_violation_level_for_model");
    *(void**)&level_for_analysis_p = symbol(library, "get_violation_level_for_analysis_model");
    *(void**)&in_model_p = symbol(library, "is_violation_in_model");
    *(void**)&in_analysis_model_p = symbol(library, "is_violation_in_analysis_model");
    *(void**)&class_filter_p = symbol(library, "set_class_filter");
    *(void**)&namespace_filter_p = symbol(library, "set_namespace_filter");
    if (failures != 0) return 1;

    /* The files of the first set, each with its own violations. */
    while (init_next_file(argv[2], file_name) == 1) {
        ++files;
        /* The file being read decides the language of the model at analysis. */
        model_at_analysis_p(model);
        expect_text("model at analysis of a file", model,
                    strstr(file_name, ".cpp") != NULL ? "MISRA-C++:2008" : "MISRA-C:2004");
        while (read_violation_p(&violation) == 1) {
            ++per_file;
            if (strcmp(violation.file_name, file_name) != 0 && violation.include_index == 0) {
                fprintf(stderr, "violation of %s reported in %s\n", file_name, violation.file_name);
                ++failures;
            }
        }
    }
    expect_int("files", files, 3);
    expect_int("violations read file by file", per_file, 6);
    expect_int("reset", reset(), 1);

    expect_int("init", init_for_file(argv[2], argv[3]), 1);
    while (read_rule_p(&rule, language) == 1) {
        ++rules;
        if (strlen(language) >= sizeof language || rule.text[0] == '\0') ++failures;
    }
    expect_int("rules", rules, 19);

    while (read_violation_p(&violation) == 1) {
        ++violations;
        if (strcmp(violation.rule_identifier, "12 S") == 0 && strstr(violation.model_text, "MISRA-C:2004:") != NULL) {
            misra_level = level_for_model_p("MISRA-C:2004", &violation);
            expect_int("12 S in MISRA-C:2004", in_model_p("MISRA-C:2004", &violation), 1);
            expect_int("12 S in another model", in_model_p("JSF", &violation), 0);
            /* The set's name is no file's path (language 0), and no model at
               analysis is stored for language 0: every violation is in it, at
               its default level. */
            expect_int("in the model at analysis", in_analysis_model_p(&violation), 1);
            expect_int("level in the model at analysis", level_for_analysis_p(NULL, &violation),
                       violation.default_level);
        }
        printf("%-8s %-28s %-22s line %-4s level %d include %d\n", violation.rule_identifier, violation.rule_text,
               violation.file_name, violation.location, (int)violation.default_level, (int)violation.include_index);
    }
    expect_int("violations of the set", violations, 6);
    expect_int("empty record after the end", (long)strlen(violation.rule_identifier), 0);
    expect_int("level of 12 S in MISRA-C:2004", misra_level, 1);

    /* Models: the C++ list first, then the C list; the stored quotes are
       removed. The set's model at analysis (language 0) is empty. */
    expect_int("first model", read_first_model_p(model), 1);
    expect_text("first model name", model, "MISRA-C++:2008");
    expect_int("next model", read_next_model_p(model), 1);
    expect_text("next model name", model, "MISRA-C:2004");
    expect_int("end of models", read_next_model_p(model), 0);
    strcpy(model, "unchanged");
    model_at_analysis_p(model);
    expect_text("model at analysis", model, "");
    /* Language 0 takes the descriptions of the first language that has
       any (C here); the level without one keeps its default. */
    memset(slots, 0, sizeof slots);
    descriptions_for_model_p("MISRA-C:2004", &slots[0][0]);
    expect_text("slot 0", slots[0], "Required");
    expect_text("slot 1", slots[1], "Checking");
    expect_text("slot 2", slots[2], "Document only");
    expect_text("slot 3", slots[3], "Advisory");
    memset(slots, 0, sizeof slots);
    descriptions_for_analysis_p(&slots[0][0]);
    expect_text("analysis slot 3", slots[3], "Optional");

    reset();
    init_for_file(argv[2], argv[3]);
    expect_int("rule filter", add_rule_filter_p("12 s"), 1);
    violations = 0;
    while (read_violation_p(&violation) == 1) ++violations;
    expect_int("violations of rule 12 S", violations, 3);

    /* Class and namespace filters: names are qualified and exact. */
    reset();
    init_for_file(argv[2], argv[3]);
    expect_int("unknown class", class_filter_p("Shape"), 2);
    expect_int("class of another case", class_filter_p("geo::shapes::shape"), 2);
    expect_int("null class", class_filter_p(NULL), 2);
    expect_int("class", class_filter_p("geo::shapes::Shape"), 0);
    violations = 0;
    while (read_violation_p(&violation) == 1) {
        ++violations;
        expect_text("file of a violation in the class", violation.file_name, "src/shape.cpp");
    }
    expect_int("violations in the class", violations, 2);
    reset();
    init_for_file(argv[2], argv[3]);
    expect_int("unknown namespace", namespace_filter_p("shapes"), 2);
    expect_int("namespace", namespace_filter_p("geo::shapes"), 0);
    expect_int("rule filter with the namespace", add_rule_filter_p("41 C"), 1);
    violations = 0;
    while (read_violation_p(&violation) == 1) ++violations;
    expect_int("violations of rule 41 C in the namespace", violations, 1);

    reset();
    dlclose(library);
    if (failures != 0) {
        fprintf(stderr, "%d failures\n", failures);
        return 1;
    }
    printf("C interface walk passed\n");
    return 0;
}
