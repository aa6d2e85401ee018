#!/usr/bin/env python3
"""Reads back what the glh tool wrote, for the tool tests.

  check_report.py csv FILE            prints the CSV records as a JSON array of objects
  check_report.py schema SCHEMA FILE  validates a JSON document against a JSON Schema
                                      (Draft 4); prints "valid" or every error, one a line
"""
import csv
import json
import sys


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as f:
        print(json.dumps(list(csv.DictReader(f, strict=True))))


def check_schema(schema_path, path):
    import jsonschema

    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    with open(path, encoding="utf-8") as f:
        document = json.load(f)
    validator = jsonschema.Draft4Validator(schema)
    errors = sorted(validator.iter_errors(document), key=lambda e: list(e.path))
    for error in errors:
        print("/".join(str(p) for p in error.path) + ": " + error.message)
    if errors:
        sys.exit(1)
    print("valid")


if __name__ == "__main__":
    if sys.argv[1] == "csv":
        read_csv(sys.argv[2])
    elif sys.argv[1] == "schema":
        check_schema(sys.argv[2], sys.argv[3])
    else:
        sys.exit("unknown check " + sys.argv[1])
