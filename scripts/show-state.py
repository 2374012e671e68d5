#!/usr/bin/env python3
"""Prints what the simulator holds (its /sim/state JSON on standard input), for the demo."""
import json
import sys

state = json.load(sys.stdin)
print("requests per command:", json.dumps(state.get("requests", {}), sort_keys=True))
print("compatibility statement received at log-in:", state.get("login_compat_info_received"))
print("open sessions:", len(state.get("sessions", [])))
prefixes = tuple(sys.argv[1:])
for o in state.get("objects", []):
    if prefixes and o.get("cadid", "").startswith(prefixes):
        print(f"  {o['cadid']:18} {o['type']:9} version {o.get('version')}  "
              f"{o.get('size')} bytes  md5 {o.get('md5')}")
