#!/usr/bin/env bash
# The plug-in sees the host platform only through host/: every quoted include of a plug-in
# source is one of the plug-in's own headers (by its folder under src/) or a header that
# host/ offers. Prints each include that crosses the boundary and fails when there is one.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
plugin="$root/TAVXPLMCSAClientImpl/TAVXPLMCSAUPSImpl.m"
status=0
while IFS= read -r file; do
    while IFS= read -r line; do
        header="${line#*\"}"
        header="${header%%\"*}"
        case "$header" in
        host/*) [ -f "$plugin/$header" ] && continue ;;
        *) [ -f "$plugin/src/$header" ] && continue ;;
        esac
        echo "${file#"$root"/}: includes \"$header\", which host/ does not offer" >&2
        status=1
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$file" || true)
done < <(find "$plugin/src" -name '*.h' -o -name '*.cpp')
exit $status
