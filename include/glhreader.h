/*
 * glhreader: reading the results of a static-analysis run from a GLH file.
 *
 * The library keeps one reader state per process. A caller names a GLH file
 * and a set, then reads files, models, rules and violations one at a time;
 * each read fills a record or buffer that the caller provides. All entry
 * points run on the caller's thread and are meant to be used from one thread
 * at a time.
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
#define GLHREADER_MODEL_NAME_SIZE 250    /* read_first_model, read_next_model, get_model_at_analysis */
/* The level descriptions: GLHREADER_LEVEL_DESCRIPTION_SLOTS slots of
 * GLHREADER_LEVEL_DESCRIPTION_SIZE bytes each, one after the other (400
 * bytes in all), in the order Mandatory, Checking, Informational, Optional. */
#define GLHREADER_LEVEL_DESCRIPTION_SIZE 100
#define GLHREADER_LEVEL_DESCRIPTION_SLOTS 4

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

/*
 * Class and namespace filters.
 *
 * The first of these calls reads the namespaces and classes of the first
 * set of the GLH file named last (init_glh_reading_for_file or
 * init_glh_reading_next_file) into a scope model, which is kept until
 * reset_glh_reading; later calls, also after another file or set was named,
 * use the same model. Names are qualified and compared exactly, case
 * included: "geo::shapes::Circle" finds the class Circle in the namespace
 * shapes inside geo; "Circle" alone does not. A null name is taken as empty.
 *
 * A class keeps the violations that lie within its lines in the module that
 * defines it, and those in procedures that belong to it (member procedures
 * defined elsewhere included). A namespace keeps the violations within any
 * of its blocks, and those in procedures of its classes or declared within
 * it or within a namespace nested in it. Selected classes are alternatives,
 * and so are selected namespaces; a violation must pass both filters when
 * both are set.
 *
 * Each returns 0 when the class (namespace) was added to its filter, 1 when
 * there is no scope model (out of memory; the next call tries again), 2 when
 * the model has no class (namespace) of that name, which leaves the filter
 * unchanged.
 */
GLHREADER_API int set_class_filter(const char* class_name);
GLHREADER_API int set_namespace_filter(const char* namespace_name);

/*
 * Models and levels.
 *
 * A model is a coding standard known to the analysis ("MISRA-C:2004").
 * A rule belongs to any number of models and has a level in each: 1
 * Mandatory, 2 Optional, 3 Informational, 4 Checking. The model "<No Model -
 * all standards>" holds every rule.
 *
 * Model names handed out are written into a caller buffer of
 * GLHREADER_MODEL_NAME_SIZE bytes: at most 249 characters, longer names are
 * cut (leading characters kept) and the text is always terminated. A null
 * buffer receives nothing. A GLH file that cannot be read has no models, no
 * model at analysis and only the default level descriptions.
 */

/*
 * Writes the first model name of the GLH file into `model_name` and returns
 * 1, or returns 0 when the file lists none. The names are read from the file
 * at the first call after the library was loaded or reset_glh_reading, and
 * kept until reset_glh_reading: a later call starts the walk over the same
 * names again. Names come from the C++ list, then the C list, then the
 * general list, repeats kept; blanks and enclosing double quotes are
 * removed. With a null buffer the walk still moves on.
 */
GLHREADER_API int read_first_model(char* model_name);

/*
 * Writes the next model name into `model_name` and returns 1, or returns 0
 * when the walk begun by read_first_model is at its end, or has not been
 * begun since the library was loaded or reset.
 */
GLHREADER_API int read_next_model(char* model_name);

/*
 * Writes the model in force when the set being read was analysed into
 * `model_name`, as stored; an empty text when there is none. The model is
 * looked up for the language of the set being read (when it names a file
 * of the GLH file) and read from the file at every call.
 */
GLHREADER_API void get_model_at_analysis(char* model_name);

/*
 * Fills the four description slots (GLHREADER_LEVEL_DESCRIPTION_SLOTS of
 * GLHREADER_LEVEL_DESCRIPTION_SIZE bytes) with the level descriptions of
 * the model for the language of the set being read; when the set is no
 * file of the GLH file, from the first language that describes the model.
 * A slot without a stored description that is empty on entry gets its
 * default: "Mandatory", "Checking", "Informational", "Optional"; a slot the
 * caller passes non-empty keeps its text unless a stored description
 * replaces it, so pass empty slots. Descriptions longer than 99 characters
 * are cut to fit their slot; every slot is terminated. Nothing is written
 * when `descriptions` is null. A null or empty model has only the defaults.
 */
GLHREADER_API void get_level_descriptions_for_model(const char* model_name, char* descriptions);

/* The same for the model at analysis (see get_model_at_analysis). */
GLHREADER_API void get_level_descriptions_for_analysis_model(char* descriptions);

/*
 * The level (1 to 4) of the violation in the model. The violation's model
 * text lists its models as entries ended by ';', each a double quote, the
 * model name, ':' and the level letter (M, O, I or C) and more; the first
 * entry holding the name followed by ':' gives the level. Text after the
 * last ';' is read as one more entry when it is not empty. Without such an
 * entry, or with another letter, or for a null or empty model name, the
 * level is the rule's default level; a level outside 1 to 4, or a null
 * violation, gives 1.
 */
GLHREADER_API int get_violation_level_for_model(const char* model_name, const violation_record* violation);

/* The same for the model at analysis; the first argument is not read. With
 * no model at analysis stored the level is the rule's default level. */
GLHREADER_API int get_violation_level_for_analysis_model(const char* ignored, const violation_record* violation);

/*
 * 1 when the violation's rule belongs to the model: its model text holds
 * the name followed by a double quote or by ':'. A null or empty model, and
 * "<No Model - all standards>", hold every violation. Otherwise 0, also
 * for a null violation.
 */
GLHREADER_API unsigned char is_violation_in_model(const char* model_name, const violation_record* violation);

/* The same for the model at analysis: 1 for every violation when none is stored. */
GLHREADER_API unsigned char is_violation_in_analysis_model(const violation_record* violation);

#ifdef __cplusplus
}
#endif

#endif /* GLHREADER_H */
