/*
 * glhreader: reading the results of a static-analysis run from a GLH file.
 *
 * The library keeps one reader state per process. A caller names a GLH file
 * and a set, then reads files, rules and violations one at a time; each read
 * fills a record or buffer that the caller provides. All entry points run on
 * the caller's thread and are meant to be used from one thread at a time.
 * No entry point raises, aborts or prints: results report failure.
 *
 * Texts handed back through the records point into buffers owned by the
 * library. Such a text stays valid until the next call of the same entry
 * point (the next read_rule for rule records, the next read_violation for
 * violation records) and must be neither written through nor freed. Copy it
 * to keep it longer. Every such text is NUL-terminated and cut, when longer,
 * to the size of its buffer less one (leading characters kept).
 *
 * Usable from C99 and C++.
 */
#ifndef GLHREADER_H
#define GLHREADER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define GLHREADER_API __declspec(dllexport)
#else
#define GLHREADER_API __attribute__((visibility("default")))
#endif

/* Sizes of the buffers a caller passes in, terminating NUL included. */
#define GLHREADER_FILE_NAME_SIZE 260     /* init_glh_reading_next_file */
#define GLHREADER_LANGUAGE_NAME_SIZE 20  /* read_rule */

/* Sizes of the library's own text buffers behind the records. */
#define GLHREADER_TEXT_SIZE 300      /* most record texts: at most 299 characters */
#define GLHREADER_SHORT_TEXT_SIZE 260 /* file names and rule value B: at most 259 */

/*
 * One rule of the catalogue, filled by read_rule. Eight texts, in this
 * order; each points into a library buffer of GLHREADER_TEXT_SIZE bytes
 * (value_b: GLHREADER_SHORT_TEXT_SIZE) and stays valid until the next
 * read_rule call.
 */
typedef struct rule_record {
    const char* text;       /* the rule's text, empty if none */
    const char* letter;     /* the rule letter, empty when it is the zero character */
    const char* value_a;    /* decimal */
    const char* value_b;    /* decimal */
    const char* number;     /* the rule number, decimal */
    const char* value_c;    /* decimal */
    const char* model_text; /* the models the rule belongs to, empty if none */
    const char* extra_text; /* empty if none */
} rule_record;

/*
 * One violation, filled by read_violation: six texts and two integers, in
 * this order. The texts point into library buffers of GLHREADER_TEXT_SIZE
 * bytes (file_name: GLHREADER_SHORT_TEXT_SIZE), or at a constant empty
 * text, and stay valid until the next read_violation call. The record is
 * also the input of the model and level queries.
 */
typedef struct violation_record {
    const char* rule_identifier; /* rule number and letter, "%d %c" */
    const char* extra_text;      /* the rule's extra text */
    const char* rule_text;       /* the rule's text */
    const char* file_name;       /* included file, else the violation's file, else the set name */
    const char* location;        /* the location value, decimal */
    const char* model_text;      /* the rule's model text for the violation's language */
    int32_t default_level;       /* the rule's default level for that language */
    int32_t include_index;       /* 0: in the module's own file; above 0: in an included file */
} violation_record;

/*
 * Names the GLH file and the set to read. The set name is the name of an
 * analysed set or the path of one file of the file's first set.
 * Returns 1 when the file opened and holds results, -1 when it opened but
 * holds no results repository, 0 when the path is null or empty, the set
 * name is null (nothing changes then), or the file cannot be opened.
 * Paths and set names longer than 259 characters are cut.
 */
GLHREADER_API int init_glh_reading_for_file(const char* glh_path, const char* set_name);

/*
 * Starts the next file of the GLH file's first set: the file becomes the
 * set being read and its name is copied into `file_name`, when not null,
 * which must hold GLHREADER_FILE_NAME_SIZE bytes (longer names are cut).
 * Returns 1 when a file was started, 0 when the files are exhausted; the
 * call after that starts again with the first file.
 */
GLHREADER_API unsigned char init_glh_reading_next_file(const char* glh_path, char* file_name);

/*
 * Forgets the GLH file and set, the filters and every list read. The walk
 * of read_rule is not reset. Returns 1.
 */
GLHREADER_API int reset_glh_reading(void);

/*
 * Fills `record` with the next rule of the catalogue of every language and
 * copies the language's display name into `language_name`, which must hold
 * GLHREADER_LANGUAGE_NAME_SIZE bytes. Returns 1, or 0 when there is no
 * further rule (and then writes neither). The catalogue is walked once per
 * process: after its end every call returns 0. Neither pointer may be null.
 */
GLHREADER_API int read_rule(rule_record* record, char* language_name);

/*
 * Fills `record` (not null) with the next violation of the set being read
 * that passes the filters. Returns 1, or 0 when there is none; the record
 * then holds six empty texts and two zero integers. Once it has returned 0
 * it keeps doing so until init_glh_reading_next_file or reset_glh_reading.
 */
GLHREADER_API int read_violation(violation_record* record);

/* Keeps only violations in the given modules (accumulates; repeats ignored). */
GLHREADER_API void set_file_filter(int module_number);

/*
 * Keeps only violations of the given rules. The text is a rule number and a
 * rule letter ("12 S"; any case). Returns 1 when read, 0 when the text does
 * not read as a number followed by a character (nothing is added then).
 */
GLHREADER_API unsigned char add_rule_filter(const char* rule);

/*
 * Keeps only violations in the given procedures, by module and procedure
 * number. Returns 1, or 0 when out of memory.
 */
GLHREADER_API int add_procedure_filter(int module_number, int procedure_number);

#ifdef __cplusplus
}
#endif

#endif /* GLHREADER_H */
