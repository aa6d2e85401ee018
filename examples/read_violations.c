/*
 * Prints the files of a GLH file's first set and the violations found in
 * each, using only the library's C entry points.
 *
 * Usage: read_violations FILE.glh
 */
#include <stdio.h>

#include "glhreader.h"

int main(int argc, char** argv) {
    char file_name[GLHREADER_FILE_NAME_SIZE];
    violation_record violation;
    int files = 0;
    int violations = 0;

    if (argc != 2) {
        fprintf(stderr, "usage: read_violations FILE.glh\n");
        return 2;
    }
    while (init_glh_reading_next_file(argv[1], file_name) == 1) {
        ++files;
        printf("%s\n", file_name);
        while (read_violation(&violation) == 1) {
            ++violations;
            printf("  %-6s at %-5s level %d  %s%s%s\n", violation.rule_identifier, violation.location,
                   (int)violation.default_level, violation.rule_text, violation.include_index > 0 ? "  in " : "",
                   violation.include_index > 0 ? violation.file_name : "");
        }
    }
    reset_glh_reading();
    if (files == 0) {
        fprintf(stderr, "read_violations: no files found in %s\n", argv[1]);
        return 1;
    }
    printf("%d files, %d violations\n", files, violations);
    return 0;
}
