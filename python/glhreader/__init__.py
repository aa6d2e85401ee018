"""Readers of GLH files: the static-analysis results of an analysed set.

    import glhreader
    with glhreader.open("results.glh") as r:
        for v in r.violations(rule="12 S", model=True):
            print(v.file, v.line, v.rule, v.level, v.rule_text)

A thin package over the extension _glhreader, which calls the C API of
glh_reader.h (libglhreader.so). Records (File, Rule, Violation) are struct
sequences: read-only attributes, and tuples underneath.
"""

from ._glhreader import (  # noqa: F401
    ERROR_ARGUMENT,
    ERROR_DAMAGED,
    ERROR_INTERNAL,
    ERROR_NO_MEMORY,
    ERROR_NOT_FOUND,
    ERROR_NOT_GLH,
    OK,
    Error,
    File,
    Reader,
    Rule,
    Violation,
    version,
)

__all__ = ["open", "version", "Reader", "Error", "File", "Rule", "Violation"]


def open(path, set=None):  # noqa: A001 - the module's reader opens as a file does
    """Opens a reader on the GLH file at `path` and the set named `set`
    (None: the first set). Raises Error when the file or the set cannot be
    read. Use it in a with statement, or call close()."""
    return Reader(path, set)


def _to_dataframe(self, rule=None, file=None, procedure=None, cls=None, namespace=None, model=None):
    """The violations that pass these filters (as violations() takes them)
    as a pandas DataFrame, one column per Violation field."""
    try:
        import pandas
    except ImportError as missing:
        raise ImportError(
            "Reader.to_dataframe needs pandas, which is not installed "
            "(Debian: apt-get install python3-pandas; or pip install pandas)"
        ) from missing
    rows = list(self.violations(rule=rule, file=file, procedure=procedure, cls=cls, namespace=namespace, model=model))
    return pandas.DataFrame.from_records(rows, columns=list(Violation._fields))


Reader.to_dataframe = _to_dataframe
