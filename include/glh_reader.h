/*
 * glh_reader.h: readers by handle over GLH files.
 *
 * Beside the process-wide entry points of glhreader.h, this API gives each
 * caller readers of its own: open as many as needed, on the same file or on
 * different files, and use them from different threads at once (each
 * reader by one thread at a time). A reader keeps its GLH file open from
 * glh_open to glh_close, reads it once however many queries follow, and
 * opens it afresh when the file at the path was replaced or rewritten.
 *
 * Every function returns a status: GLH_OK, GLH_DONE at the end of an
 * enumeration, or a negative error code. After an error,
 * glh_last_error_code() and glh_last_error() tell what failed, for the
 * calling thread, such as "cannot open file F: ...". Nothing raises, aborts
 * or prints.
 *
 * Lifetimes. Texts handed out point into memory owned by the reader:
 * - names of sets, files, models, the model at analysis, level descriptions
 *   and rule texts stay valid until glh_close (or glh_select for the model
 *   at analysis and level descriptions);
 * - the texts of a violation stay valid until the next glh_next_violation,
 *   glh_restart, glh_select or glh_close on that reader.
 * Every text is NUL-terminated, complete (never cut) and UTF-8 only if the
 * file stored it so. Copy a text to keep it longer.
 *
 * Usable from C99 and C++.
 */
#ifndef GLH_READER_H
#define GLH_READER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define GLH_API __declspec(dllexport)
#else
#define GLH_API __attribute__((visibility("default")))
#endif

typedef enum glh_status {
    GLH_OK = 0,
    GLH_DONE = 1,              /* the end of an enumeration: no more */
    GLH_ERROR_ARGUMENT = -1,   /* a null reader or out pointer, an index out of range, a bad value */
    GLH_ERROR_NOT_FOUND = -2,  /* no such file, set, model, class or namespace */
    GLH_ERROR_NOT_GLH = -3,    /* the file is not a GLH file, or holds no analysis results */
    GLH_ERROR_DAMAGED = -4,    /* a part of the file cannot be read: the results would be incomplete */
    GLH_ERROR_NO_MEMORY = -5,  /* memory ran out */
    GLH_ERROR_INTERNAL = -6    /* anything else */
} glh_status;

typedef struct glh_reader glh_reader;

/* The library's version, such as "1.0.0". */
GLH_API const char* glh_version(void);

/* The status and reason of the last failed call on this thread; GLH_OK and
 * "" when the last call succeeded. The text stays valid until the next call
 * on this thread. */
GLH_API glh_status glh_last_error_code(void);
GLH_API const char* glh_last_error(void);

/* Opens a reader on a GLH file and the set named `set` (NULL: the first
 * set). The file, its sets and the first set's files are read; a set that
 * is not there is GLH_ERROR_NOT_FOUND. *reader is NULL after a failure. */
GLH_API glh_status glh_open(const char* path, const char* set, glh_reader** reader);

/* Closes a reader and releases everything it handed out. NULL is allowed. */
GLH_API void glh_close(glh_reader* reader);

/* Reads another set, or one file of the first set (by its name, any case).
 * The filters stay; the violations start again from the first. */
GLH_API glh_status glh_select(glh_reader* reader, const char* set_or_file);

/* ---------------------------------------------------------------- sets */

GLH_API glh_status glh_set_count(glh_reader* reader, size_t* count);
GLH_API glh_status glh_set_name(glh_reader* reader, size_t index, const char** name);

/* A file of the first set. */
typedef struct glh_file_info {
    const char* name;
    int32_t module_number;
    int32_t language_code;
    const char* language; /* "C", "C++", ...; "" when unknown */
} glh_file_info;

GLH_API glh_status glh_file_count(glh_reader* reader, size_t* count);
GLH_API glh_status glh_file_at(glh_reader* reader, size_t index, glh_file_info* file);

/* ---------------------------------------------------------------- models */

GLH_API glh_status glh_model_count(glh_reader* reader, size_t* count);
GLH_API glh_status glh_model_name(glh_reader* reader, size_t index, const char** name);
/* The model the set (or file) being read was analysed with: "" when none. */
GLH_API glh_status glh_model_at_analysis(glh_reader* reader, const char** model);
/* The descriptions of the four levels of a model (NULL: the model at
 * analysis), most severe first: Mandatory, Optional, Informational,
 * Checking. A level without a stored description has its name. */
GLH_API glh_status glh_level_descriptions(glh_reader* reader, const char* model, const char* descriptions[4]);

/* ---------------------------------------------------------------- rules */

/* One rule of the catalogue of a language present in the file. The caller
 * sets `size` to sizeof(glh_rule); fields beyond it are not written. */
typedef struct glh_rule {
    size_t size;
    int32_t number;
    char letter;
    int32_t language_code;
    const char* language;
    const char* text;
    const char* extra_text;
    const char* model_text; /* the models the rule belongs to, with its level in each */
    int32_t default_level;  /* 1 Mandatory ... 4 Checking */
} glh_rule;

/* The rules of every language present, language by language in increasing
 * code, each catalogue in its order. Walk it as often as needed. */
GLH_API glh_status glh_rule_count(glh_reader* reader, size_t* count);
GLH_API glh_status glh_rule_at(glh_reader* reader, size_t index, glh_rule* rule);

/* ---------------------------------------------------------------- filters */

/* A violation passes when it passes every kind of filter that was added;
 * filters of one kind are alternatives. */
GLH_API glh_status glh_filter_file(glh_reader* reader, int32_t module_number);
GLH_API glh_status glh_filter_procedure(glh_reader* reader, int32_t module_number, int32_t procedure_number);
GLH_API glh_status glh_filter_rule(glh_reader* reader, int32_t number, char letter);
/* Qualified names such as "geo::shapes::Shape" and "geo::shapes";
 * GLH_ERROR_NOT_FOUND when the file holds no such class or namespace. */
GLH_API glh_status glh_filter_class(glh_reader* reader, const char* qualified_name);
GLH_API glh_status glh_filter_namespace(glh_reader* reader, const char* qualified_name);
GLH_API glh_status glh_clear_filters(glh_reader* reader);

/* ---------------------------------------------------------------- violations */

/* One violation, everything it has. The caller sets `size` to
 * sizeof(glh_violation); fields beyond it are not written, so that a
 * program built against this header keeps working with later versions. */
typedef struct glh_violation {
    size_t size;
    int32_t rule_number;
    char rule_letter;
    int32_t language_code;
    const char* language;
    const char* rule_text;
    const char* extra_text;
    const char* model_text;
    int32_t default_level;
    int32_t module_number;
    int32_t procedure_number;   /* 0: outside any procedure */
    const char* procedure_name; /* "" when none is stored */
    int32_t line;               /* 0 when none is stored */
    int32_t location;
    int32_t include_index;      /* 0: not in an included file */
    const char* file_name;      /* the included file, else the violation's file, else the set name */
} glh_violation;

/* The next violation that passes the filters: GLH_OK, GLH_DONE when there
 * is no more, or an error (the violations read so far are not the whole). */
GLH_API glh_status glh_next_violation(glh_reader* reader, glh_violation* violation);
/* The next glh_next_violation starts again from the first. */
GLH_API glh_status glh_restart(glh_reader* reader);

/* The level (1 to 4) of a violation in a model (NULL: the model at
 * analysis): the rule's level there, else its default level. */
GLH_API glh_status glh_violation_level(glh_reader* reader, const char* model, const glh_violation* violation,
                                       int* level);
/* Whether the violation's rule belongs to the model (NULL: the model at
 * analysis): 1 or 0 in *in_model. */
GLH_API glh_status glh_violation_in_model(glh_reader* reader, const char* model, const glh_violation* violation,
                                          int* in_model);

#ifdef __cplusplus
}
#endif

#endif /* GLH_READER_H */
