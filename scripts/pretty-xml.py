#!/usr/bin/env python3
"""Prints XML responses from standard input readably: one element per line, indented."""
import sys
import xml.dom.minidom

text = sys.stdin.read().strip()
for chunk in [c for c in text.split("<?xml") if c.strip()]:
    doc = "<?xml" + chunk if text.startswith("<?xml") else chunk
    try:
        pretty = xml.dom.minidom.parseString(doc.encode()).toprettyxml(indent="  ")
        lines = [l for l in pretty.splitlines() if l.strip() and not l.startswith("<?xml")]
        print("\n".join(lines[:40]))
        if len(lines) > 40:
            print(f"  ... ({len(lines) - 40} more lines)")
    except Exception:
        print(doc)
