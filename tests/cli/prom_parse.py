#!/usr/bin/env python3
"""Reads a Prometheus text file with prometheus_client's own parser and
prints its samples as JSON: [{"family", "type", "name", "labels", "value"}].
Exits 1 with the parser's complaint when the file does not parse."""
import json
import sys

from prometheus_client.parser import text_string_to_metric_families

with open(sys.argv[1], encoding="utf-8") as f:
    text = f.read()
try:
    samples = []
    for family in text_string_to_metric_families(text):
        if not family.documentation:
            raise ValueError("no HELP for " + family.name)
        for s in family.samples:
            samples.append({"family": family.name, "type": family.type, "name": s.name,
                            "labels": s.labels, "value": s.value})
except Exception as e:  # the parser raises plain ValueError and friends
    print(e, file=sys.stderr)
    sys.exit(1)
print(json.dumps(samples))
