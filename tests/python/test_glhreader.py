"""The Python module glhreader over GLH files written by the glh tool.

Run by CTest (label python) with PYTHONPATH at the build's module directory
and GLH_TOOL naming the built glh tool; the GLH files are written at test
time from the bundled example and from descriptions made here.
"""

import json
import os
import subprocess
import sys
import threading

import pytest

import glhreader

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEMO_JSON = os.path.join(SOURCE_DIR, "examples", "demo-analysis.json")
GLH_TOOL = os.environ.get("GLH_TOOL", os.path.join(SOURCE_DIR, "build", "glh"))


def write_glh(directory, name, description):
    """Writes a GLH file with `glh build` from a description (a dict, or the
    path of a JSON file) and gives its path."""
    if isinstance(description, dict):
        source = os.path.join(str(directory), name + ".json")
        with open(source, "w") as out:
            json.dump(description, out)
    else:
        source = description
    target = os.path.join(str(directory), name + ".glh")
    subprocess.run([GLH_TOOL, "build", source, target], check=True, capture_output=True)
    return target


@pytest.fixture(scope="session")
def demo(tmp_path_factory):
    return write_glh(tmp_path_factory.mktemp("demo"), "demo-analysis", DEMO_JSON)


# Descriptions of small files, laid out as the bundled example is.

def entry(fields, key=None, value=None):
    e = {"fields": {str(k): v for k, v in fields.items()}}
    if key is not None:
        e["key"] = key
    if value is not None:
        e["value"] = value
    return e


def penalties(name, rules):
    """A rule catalogue: rules are (number, letter, text, default_level)."""
    entries, keys = [], []
    for i, (number, letter, text, level) in enumerate(rules):
        keys.append({"key": "rule%d" % i, "entries": [len(entries), len(entries) + 1]})
        entries.append(entry({3: 90, 5: 0, 6: ord(letter), 7: 0, 8: number, 9: 0}, value=" " + text))
        entries.append(entry({3: 91, 7: level}))
    return {"name": name, "entries": entries, "indexes": {"Penaltys": keys}}


def analysis(set_name, files, violations_by_file):
    """One set of C files (path, module) whose results are, per module, a list
    of (line, rule_number) in one procedure "proc<module>"."""
    info = [entry({3: 1}, value=set_name)]
    info += [entry({3: 2}, key=path, value=str(module)) for path, module in files]
    info += [entry({3: 3}, key=path, value="2") for path, _ in files]
    n = len(files)
    results, keys = [], []
    for _, module in files:
        selected = [len(results)]
        results.append(entry({1: module, 2: 1, 3: 10}, value="proc%d" % module))
        for line, rule in violations_by_file.get(module, []):
            selected.append(len(results))
            results.append(entry({1: module, 2: 1, 3: 20, 5: 0, 6: rule, 7: ord("S"), 9: 2, 10: line, 11: line}))
        keys.append({"key": "proc%d" % module, "entries": selected})
    return {"repositories": [
        {"tag": "glt", "set": 0, "libraries": [{
            "name": "FileInformation", "entries": info,
            "indexes": {"Dictionary": [
                {"key": "SetName", "entries": [0]},
                {"key": "FilesInSetWithModnum", "entries": list(range(1, n + 1))},
                {"key": "FilesInSetWithLangCode", "entries": list(range(n + 1, 2 * n + 1))}]}}]},
        {"tag": "glc", "set": 0, "libraries": [{
            "name": set_name,
            "entries": [entry({1: module, 2: 2, 3: 11}, value=path) for path, module in files],
            "indexes": {"Files": [{"key": "module%d" % m, "entries": [i]} for i, (_, m) in enumerate(files)]}}]},
        {"tag": "glq", "set": 0, "libraries": [
            penalties("$$VANT_C_PENALTIES$$", [(r, "S", "Rule %d." % r, 1 + r % 4) for r in range(1, 10)]),
            {"name": set_name, "entries": results, "indexes": {"Functions": keys}}]},
    ]}


@pytest.fixture(scope="session")
def many(tmp_path_factory):
    """A set of two files with 6,000 and 5,000 violations (more than a batch
    each), lines numbered from 1 in each file, rules 1 to 9 in turn."""
    by_file = {1: [(i, 1 + i % 9) for i in range(1, 6001)], 2: [(i, 1 + i % 9) for i in range(1, 5001)]}
    description = analysis("many", [("a.c", 1), ("b.c", 2)], by_file)
    return write_glh(tmp_path_factory.mktemp("many"), "many", description), by_file


def places(violations):
    return [(v.file, v.line, v.rule) for v in violations]


# ------------------------------------------------------------------ reading

def test_accessors_of_the_bundled_example(demo):
    with glhreader.open(demo) as r:
        assert r.sets() == ["demo"]
        files = r.files()
        assert files == [("src/main.c", 1, 2, "C"), ("src/util.c", 2, 2, "C"), ("src/shape.cpp", 3, 6, "C++")]
        assert (files[2].name, files[2].module, files[2].language_code, files[2].language) == ("src/shape.cpp", 3, 6, "C++")
        assert isinstance(files[0], glhreader.File)
        assert r.models() == ["MISRA-C++:2008", "MISRA-C:2004"]
        assert r.model_at_analysis() is None
        assert r.level_descriptions("MISRA-C:2004") == ["Required", "Advisory", "Document only", "Checking"]
        assert r.level_descriptions("MISRA-C++:2008") == ["Required", "Advisory", "Informational", "Document"]

        rules = r.rules()
        assert [(x.language, x.number, x.letter, x.default_level) for x in rules] == [
            ("C", 1, "S", 2), ("C", 12, "S", 1), ("C", 27, "S", 3), ("C++", 12, "S", 1), ("C++", 41, "C", 4)]
        first = rules[0]
        assert (first.language_code, first.text, first.extra_text) == (2, "Procedure is too long.", "Split the procedure.")
        assert "MISRA-C:2004" in first.model_text

        # One file of the set: its model at analysis and the levels there.
        r.select("src/main.c")
        assert r.model_at_analysis() == "MISRA-C:2004"
        assert r.level_descriptions() == ["Required", "Advisory", "Document only", "Checking"]
        assert places(r.violations()) == [
            ("src/main.c", 10, "1 S"), ("src/main.c", 14, "12 S"), ("include/config.h", 33, "27 S")]
        r.select("demo")
        assert r.model_at_analysis() is None
        assert len(list(r.violations())) == 6

    assert glhreader.open(demo, set="demo").sets() == ["demo"]
    assert glhreader.version()


def test_every_field_of_a_violation(demo):
    with glhreader.open(demo) as r:
        violations = list(r.violations())
        assert [(v.module, v.procedure_number, v.procedure, v.line, v.location, v.rule) for v in violations] == [
            (1, 1, "main", 10, 10, "1 S"),
            (1, 1, "main", 14, 14, "12 S"),
            (1, 2, "helper", 33, 33, "27 S"),
            (2, 1, "util_sum", 8, 8, "12 S"),
            (3, 1, "Shape::area", 20, 20, "41 C"),
            (3, 1, "Shape::area", 25, 25, "12 S"),
        ]
        magic = violations[2]
        assert (magic.rule_number, magic.rule_letter, magic.language_code, magic.language) == (27, "S", 2, "C")
        assert (magic.rule_text, magic.extra_text, magic.default_level) == ("Magic number used.", "Name the constant.", 3)
        assert (magic.include_index, magic.file) == (1, "include/config.h")
        assert (violations[0].include_index, violations[0].file) == (0, "src/main.c")
        assert violations[4].language == "C++" and violations[4].model_text == ""
        assert "MISRA-C:2004" in violations[1].model_text
        # Without a model there are no levels.
        assert all(v.level is None and v.in_model is None for v in violations)
        assert repr(magic).startswith("glhreader.Violation(rule_number=27, rule_letter='S', rule='27 S'")

        # Levels in a named model (its name in any case): the rule's level
        # there, else its default.
        levels = [(v.rule, v.level, v.in_model) for v in r.violations(model="misra-c:2004")]
        assert levels == [("1 S", 2, True), ("12 S", 1, True), ("27 S", 3, False), ("12 S", 1, True),
                          ("41 C", 4, False), ("12 S", 1, False)]
        r.select("src/shape.cpp")
        assert [(v.rule, v.level, v.in_model) for v in r.violations(model=True)] == [
            ("41 C", 4, False), ("12 S", 1, True)]


def test_each_filter_holds_for_its_own_iteration(demo):
    with glhreader.open(demo) as r:
        lines = lambda **filters: [v.line for v in r.violations(**filters)]  # noqa: E731
        assert lines(rule="12 S") == [14, 8, 25]
        assert lines(rule="12S") == lines(rule=(12, "S")) == lines(rule=["12 S"]) == [14, 8, 25]
        assert lines(rule=["1 S", (41, "C")]) == [10, 20]
        assert lines(file=2) == [8]
        assert lines(file=[1, 3]) == [10, 14, 33, 20, 25]
        assert lines(procedure=(1, 2)) == [33]
        assert lines(procedure=[(1, 2), (2, 1)]) == [33, 8]
        assert lines(cls="geo::shapes::Shape") == [20, 25]
        assert lines(namespace="geo") == [20, 25]
        assert lines(namespace=["geo::shapes"], rule="12 S") == [25]
        assert lines(file=1, rule="12 S") == [14]
        # The filters of one iteration are gone at the next.
        assert lines() == [10, 14, 33, 8, 20, 25]


def test_to_dataframe(demo, monkeypatch):
    with glhreader.open(demo) as r:
        pandas = pytest.importorskip("pandas")
        frame = r.to_dataframe(rule="12 S", model="MISRA-C:2004")
        assert list(frame.columns) == list(glhreader.Violation._fields)
        assert list(frame["line"]) == [14, 8, 25]
        assert list(frame["in_model"]) == [True, True, False]
        assert isinstance(frame, pandas.DataFrame)

        monkeypatch.setitem(sys.modules, "pandas", None)
        with pytest.raises(ImportError, match="needs pandas"):
            r.to_dataframe()


def test_batches_hand_out_every_violation_once_in_order(many):
    path, by_file = many
    expected = [("a.c", line, "%d S" % rule) for line, rule in by_file[1]]
    expected += [("b.c", line, "%d S" % rule) for line, rule in by_file[2]]
    with glhreader.open(path) as r:
        assert places(r.violations()) == expected
        assert places(r.violations(file=2, rule="4 S")) == [x for x in expected if x[0] == "b.c" and x[2] == "4 S"]
        # Rule texts are shared between violations of a rule, never mixed up.
        assert all(v.rule_text == "Rule %d." % v.rule_number for v in r.violations())


def test_two_readers_in_two_threads(many, demo):
    path, by_file = many
    expected = len(by_file[1]) + len(by_file[2])
    start = threading.Barrier(2)
    results, failures = {}, []

    def read(name, file, rounds):
        try:
            with glhreader.open(file) as r:
                start.wait()
                results[name] = [places(r.violations(model=True)) for _ in range(rounds)]
        except Exception as failure:  # reported below, in the test's thread
            failures.append(failure)

    threads = [threading.Thread(target=read, args=("many", path, 3)),
               threading.Thread(target=read, args=("demo", demo, 200))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []
    assert all(len(round) == expected for round in results["many"])
    assert all(round == results["demo"][0] for round in results["demo"]) and len(results["demo"][0]) == 6


# ------------------------------------------------------------------- errors

def test_errors_carry_the_status_and_the_reason(demo, tmp_path):
    missing = str(tmp_path / "missing.glh")
    with pytest.raises(glhreader.Error) as failure:
        glhreader.open(missing)
    assert failure.value.code == glhreader.ERROR_NOT_FOUND
    assert missing in failure.value.reason and str(failure.value) == failure.value.reason

    not_glh = tmp_path / "notes.glh"
    not_glh.write_text("not an HDF5 file\n")
    with pytest.raises(glhreader.Error) as failure:
        glhreader.open(not_glh)
    assert failure.value.code == glhreader.ERROR_NOT_GLH and str(not_glh) in failure.value.reason

    with pytest.raises(glhreader.Error) as failure:
        glhreader.open(demo, set="nosuchset")
    assert failure.value.code == glhreader.ERROR_NOT_FOUND and "nosuchset" in failure.value.reason

    with glhreader.open(demo) as r:
        with pytest.raises(glhreader.Error) as failure:
            r.violations(cls="geo::shapes::Nowhere")
        assert failure.value.code == glhreader.ERROR_NOT_FOUND and "geo::shapes::Nowhere" in failure.value.reason
        with pytest.raises(glhreader.Error) as failure:
            r.violations(model="MISRA-C:2012")
        assert failure.value.code == glhreader.ERROR_NOT_FOUND and "MISRA-C:2012" in failure.value.reason
        with pytest.raises(glhreader.Error) as failure:
            r.select("src/none.c")
        assert failure.value.code == glhreader.ERROR_NOT_FOUND
        # The reader goes on after a failure.
        assert r.select("demo") is None and len(list(r.violations())) == 6

        with pytest.raises(ValueError, match="NUMBER LETTER"):
            r.violations(rule="S12")
        with pytest.raises(TypeError):
            r.violations(file="1")
        with pytest.raises(TypeError):
            r.violations(procedure=[1, 2])

        # One iteration at a time per reader: a new one ends the one before.
        first = r.violations()
        next(first)
        assert len(list(r.violations())) == 6
        with pytest.raises(ValueError, match="ended by a later"):
            next(first)

        pending = r.violations()
    with pytest.raises(ValueError, match="closed"):
        next(pending)
    with pytest.raises(ValueError, match="closed"):
        r.sets()
    assert r.closed and "closed" in repr(r)
    r.close()
