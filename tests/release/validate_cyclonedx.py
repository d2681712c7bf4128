#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""Validates a CycloneDX 1.5 JSON document against the format's published
schema, strictly (no property the schema does not name), with the schema and
validator of cyclonedx-python-lib as Debian packages it. A copy with one
component made invalid must be refused, so that a validator which accepts
anything cannot pass.

Usage: validate_cyclonedx.py FILE.cdx.json
"""
import json
import sys

from cyclonedx.schema import SchemaVersion
from cyclonedx.validation.json import JsonStrictValidator

validator = JsonStrictValidator(SchemaVersion.V1_5)
with open(sys.argv[1], encoding="utf-8") as f:
    text = f.read()
error = validator.validate_str(text)
if error is not None:
    sys.exit(f"FAIL: {sys.argv[1]} is not valid CycloneDX 1.5: {error}")

broken = json.loads(text)
broken["components"][0]["type"] = "no-such-type"
if validator.validate_str(json.dumps(broken)) is None:
    sys.exit("FAIL: the validator accepted a component of an unknown type")
print(f"ok: valid CycloneDX 1.5 (strict schema of cyclonedx-python-lib); a broken copy is refused")
