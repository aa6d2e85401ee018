/* Enumerates every violation of a GLH file through the C API of
 * glh_reader.h and reads every field, as bench/python_iteration.py does
 * from Python: prints the count, the enumeration's time (from the first
 * glh_next_violation to GLH_DONE, the file already open) and a checksum of
 * the fields.
 *
 *   c_iteration FILE.glh [SET] [--levels]
 *
 * --levels also asks each violation's level and membership in the model at
 * analysis. */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <stdint.h>
#include <string.h>
#include <time.h>

#include "glh_reader.h"

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* The first byte of a text: enough to make the text's pointer read. */
static uint64_t first_byte(const char* s) { return s != NULL ? (unsigned char)s[0] : 0; }

int main(int argc, char** argv) {
    const char* path = NULL;
    const char* set = NULL;
    int levels = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--levels") == 0) levels = 1;
        else if (path == NULL) path = argv[i];
        else set = argv[i];
    }
    if (path == NULL) {
        fprintf(stderr, "usage: c_iteration FILE.glh [SET] [--levels]\n");
        return 2;
    }
    glh_reader* reader = NULL;
    if (glh_open(path, set, &reader) != GLH_OK) {
        fprintf(stderr, "c_iteration: %s\n", glh_last_error());
        return 1;
    }
    uint64_t count = 0;
    uint64_t checksum = 0;
    const double start = now();
    for (;;) {
        glh_violation v;
        memset(&v, 0, sizeof v);
        v.size = sizeof v;
        const glh_status status = glh_next_violation(reader, &v);
        if (status == GLH_DONE) break;
        if (status != GLH_OK) {
            fprintf(stderr, "c_iteration: %s\n", glh_last_error());
            glh_close(reader);
            return 1;
        }
        ++count;
        checksum += (uint64_t)v.rule_number + (unsigned char)v.rule_letter + (uint64_t)v.language_code +
                    (uint64_t)v.default_level + (uint64_t)v.module_number + (uint64_t)v.procedure_number +
                    (uint64_t)v.line + (uint64_t)v.location + (uint64_t)v.include_index;
        checksum += first_byte(v.language) + first_byte(v.rule_text) + first_byte(v.extra_text) +
                    first_byte(v.model_text) + first_byte(v.procedure_name) + first_byte(v.file_name);
        if (levels) {
            int level = 0;
            int in_model = 0;
            if (glh_violation_level(reader, NULL, &v, &level) != GLH_OK ||
                glh_violation_in_model(reader, NULL, &v, &in_model) != GLH_OK) {
                fprintf(stderr, "c_iteration: %s\n", glh_last_error());
                glh_close(reader);
                return 1;
            }
            checksum += (uint64_t)level + (uint64_t)in_model;
        }
    }
    const double seconds = now() - start;
    glh_close(reader);
    printf("{\"violations\": %llu, \"seconds\": %.6f, \"checksum\": %llu}\n", (unsigned long long)count, seconds,
           (unsigned long long)checksum);
    return 0;
}
