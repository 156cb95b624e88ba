#!/usr/bin/env python3
"""Checks every line of JSON Lines files against a JSON Schema.

usage: validate_records.py SCHEMA FILE...

Prints each line that fails with its file, line number and what is wrong; the exit status is 0
when every line of every file validates (and at least one line was read), 1 otherwise.
"""
import json
import sys

import jsonschema


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    validator_class = jsonschema.validators.validator_for(schema)
    validator_class.check_schema(schema)
    validator = validator_class(schema, format_checker=validator_class.FORMAT_CHECKER)
    failures = 0
    lines = 0
    for path in argv[2:]:
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                lines += 1
                try:
                    record = json.loads(line)
                except ValueError as error:
                    print(f"{path}:{number}: not JSON: {error}")
                    failures += 1
                    continue
                for error in validator.iter_errors(record):
                    where = "/".join(str(p) for p in error.absolute_path) or "(record)"
                    print(f"{path}:{number}: {where}: {error.message}")
                    failures += 1
    if lines == 0:
        print("no records to check")
        return 1
    return 0 if failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
