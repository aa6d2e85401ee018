/*
 * Prints the models of a GLH file, then the files of its first set and the
 * violations found in each, using only the library's C entry points. Each
 * violation shows its level in the model that was in force when its file was
 * analysed, with that model's description of the level. Given a class
 * name, it then prints the violations that lie in that class.
 *
 * Usage: read_violations FILE.glh [CLASS]
 */
#include <stdio.h>
#include <string.h>

#include "glhreader.h"

/* The description slots hold the levels in the order M, C, I, O; level
 * numbers are 1 M, 2 O, 3 I, 4 C. */
static const char* level_description(const char* slots, int level) {
    static const int slot_of_level[5] = {0, 0, 3, 2, 1};
    return slots + slot_of_level[level >= 1 && level <= 4 ? level : 1] * GLHREADER_LEVEL_DESCRIPTION_SIZE;
}

/* The violations of every file of the first set that lie in one class
 * (qualified name, as "geo::shapes::Shape"). */
static int print_class_violations(const char* glh_path, const char* class_name) {
    char file_name[GLHREADER_FILE_NAME_SIZE];
    violation_record violation;
    int kept = 0;

    /* The first class filter reads the classes of the file named last. */
    init_glh_reading_for_file(glh_path, "");
    if (set_class_filter(class_name) != 0) {
        fprintf(stderr, "read_violations: no class %s in %s\n", class_name, glh_path);
        reset_glh_reading();
        return 1;
    }
    printf("\nIn class %s:\n", class_name);
    while (init_glh_reading_next_file(glh_path, file_name) == 1) {
        while (read_violation(&violation) == 1) {
            ++kept;
            printf("  %-14s %-6s at %-5s %s\n", file_name, violation.rule_identifier, violation.location,
                   violation.rule_text);
        }
    }
    reset_glh_reading();
    printf("%d violations in class %s\n", kept, class_name);
    return 0;
}

int main(int argc, char** argv) {
    char file_name[GLHREADER_FILE_NAME_SIZE];
    char model[GLHREADER_MODEL_NAME_SIZE];
    char slots[GLHREADER_LEVEL_DESCRIPTION_SLOTS * GLHREADER_LEVEL_DESCRIPTION_SIZE];
    violation_record violation;
    int files = 0;
    int violations = 0;

    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: read_violations FILE.glh [CLASS]\n");
        return 2;
    }
    if (init_glh_reading_for_file(argv[1], "") == 1 && read_first_model(model) == 1) {
        printf("Models:");
        do {
            printf(" %s", model);
        } while (read_next_model(model) == 1);
        printf("\n\n");
    }
    while (init_glh_reading_next_file(argv[1], file_name) == 1) {
        ++files;
        get_model_at_analysis(model);
        memset(slots, 0, sizeof slots);
        get_level_descriptions_for_analysis_model(slots);
        printf("%s  (model at analysis: %s)\n", file_name, model[0] != '\0' ? model : "none");
        while (read_violation(&violation) == 1) {
            int level = get_violation_level_for_analysis_model(NULL, &violation);
            ++violations;
            printf("  %-6s at %-5s level %d %-13s %s%s%s\n", violation.rule_identifier, violation.location, level,
                   level_description(slots, level), violation.rule_text, violation.include_index > 0 ? "  in " : "",
                   violation.include_index > 0 ? violation.file_name : "");
        }
    }
    reset_glh_reading();
    if (files == 0) {
        fprintf(stderr, "read_violations: no files found in %s\n", argv[1]);
        return 1;
    }
    printf("%d files, %d violations\n", files, violations);
    if (argc == 3) return print_class_violations(argv[1], argv[2]);
    return 0;
}
