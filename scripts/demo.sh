#!/usr/bin/env bash
# The demo: the simulator with the demo data on a free port, the connector serving on
# another, a short conversation through `plmcsa-connector send`, then both stopped.
set -euo pipefail
BUILD=${1:-build/release}
BIN=$(cd "$BUILD/bin" && pwd)
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/plmcsa-demo.XXXXXX")
SIM_PID=""
SERVE_PID=""
cleanup() {
  [ -n "$SERVE_PID" ] && kill "$SERVE_PID" 2>/dev/null && wait "$SERVE_PID" 2>/dev/null || true
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# Waits (bounded) for the first line a background program writes to its log.
first_line() {
  for _ in $(seq 1 100); do
    if [ -s "$1" ]; then head -n 1 "$1"; return 0; fi
    sleep 0.1
  done
  echo "no start-up line in $1" >&2
  return 1
}

"$BIN/plmcsa-platform-sim" --port 0 --data "$WORK/sim" --seed demo ${DEMO_SIM_FLAGS:-} \
  > "$WORK/sim.log" 2>&1 &
SIM_PID=$!
SIM_PORT=$(first_line "$WORK/sim.log" | sed 's/.*://')
echo "simulator: http://127.0.0.1:$SIM_PORT (demo data)"

# The client installation: its compatibility statement goes to the server at log-in.
cp -r "$ROOT/examples/install" "$WORK/install"

echo > "$WORK/connector.conf"
CONNECTOR=("$BIN/plmcsa-connector" --config "$WORK/connector.conf"
  --server-url "http://127.0.0.1:$SIM_PORT" --registry-url "http://127.0.0.1:$SIM_PORT"
  --tenant T1 --integration KESTREL --install-dir "$WORK/install"
  --port-file "$WORK/connector.port" --trace "$WORK/trace.log")
"${CONNECTOR[@]}" serve --port 0 > "$WORK/serve.log" 2>&1 &
SERVE_PID=$!
echo "connector: $(first_line "$WORK/serve.log")"

mkdir -p "$WORK/requests"
send() {
  local command=$1 request=$2
  cp "$ROOT/examples/requests/$request" "$WORK/requests/$request"
  echo
  echo "== $command ($request)"
  "${CONNECTOR[@]}" send "$command" "$WORK/requests/$request" | python3 "$ROOT/scripts/pretty-xml.py"
}

for step in ${DEMO_STEPS:-ping:ping.xml loginEx:loginEx.xml search:search.xml findobjects:findobjects.xml}; do
  send "${step%%:*}" "${step#*:}"
done

# The demo assembly, copied to a work folder, is checked in; the bar shows the upload.
mkdir -p "$WORK/assembly"
cp "$ROOT"/examples/demo-assembly/* "$WORK/assembly/"
sed "s|@DIR@|$WORK/assembly|g" "$ROOT/examples/requests/checkinEx.xml" > "$WORK/requests/checkinEx.xml"
echo
echo "== checkinEx (the demo assembly in $WORK/assembly)"
"${CONNECTOR[@]}" send checkinEx "$WORK/requests/checkinEx.xml" | python3 "$ROOT/scripts/pretty-xml.py"
echo "local repository data written beside the files:"
ls "$WORK/assembly/.VANTIRO"

# --- check-out: the demo assembly into a fresh folder, then the overwrite warning ---
mkdir -p "$WORK/checkout"
checkout_request() {
  echo "<request cname=\"checkoutEx\" cse=\"KESTREL\" iid=\"1\" workingdirectory=\"$WORK/checkout\" warnonfileoverwrite=\"TRUE\"><cadobjectlist>"
  for cadid in PUMP-ASM-001 PUMP-HOUSING-001 IMPELLER-001 SHAFT-001 PUMP-ASM-001-DRW; do
    echo "  <cadobject cadid=\"$cadid\"/>"
  done
  echo "</cadobjectlist></request>"
}
checkout_request > "$WORK/requests/checkoutEx.xml"
echo
echo "== checkoutEx (the demo assembly into the fresh folder $WORK/checkout)"
"${CONNECTOR[@]}" send checkoutEx "$WORK/requests/checkoutEx.xml" | python3 "$ROOT/scripts/pretty-xml.py"
echo "what arrived:"
ls -l "$WORK/checkout" "$WORK/checkout/.VANTIRO" | sed 's/^/  /'
for f in "$WORK"/assembly/*.*; do
  cmp -s "$f" "$WORK/checkout/$(basename "$f")" || { echo "check-out differs: $f" >&2; exit 1; }
done
echo "every file is byte for byte the one checked in"

echo "a local change" >> "$WORK/checkout/shaft-001.prt"
cp "$WORK/checkout/shaft-001.prt" "$WORK/shaft-001.changed"
echo
echo "== checkoutEx again, after a local change of shaft-001.prt"
"${CONNECTOR[@]}" send checkoutEx "$WORK/requests/checkoutEx.xml" | python3 "$ROOT/scripts/pretty-xml.py"
cmp -s "$WORK/shaft-001.changed" "$WORK/checkout/shaft-001.prt" \
  || { echo "the changed file was overwritten" >&2; exit 1; }
echo "nothing was overwritten: shaft-001.prt keeps the local change"
# --- end of check-out ---
# --- check-out answers: the user unticks the changed file, the rest is fetched ---
rm "$WORK/checkout/impeller-001.prt"
echo
echo "== checkoutEx again, after impeller-001.prt was deleted: the warning names shaft-001.prt"
"${CONNECTOR[@]}" send checkoutEx "$WORK/requests/checkoutEx.xml" > "$WORK/overwrite-warning.xml"
python3 "$ROOT/scripts/pretty-xml.py" < "$WORK/overwrite-warning.xml"
# The answer: every file of the warning unticked (the user keeps the local change).
python3 - "$WORK/overwrite-warning.xml" "$ROOT/examples/requests/checkoutEx_overridedownload.xml" \
  > "$WORK/requests/checkoutEx_overridedownload.xml" <<'PY'
import re, sys
warning = open(sys.argv[1]).read()
cadids = re.findall(r'<filedetails [^>]*cadid="([^"]*)"', warning)
if not cadids:
    sys.exit("no overwrite warning")
template = open(sys.argv[2]).read()
line = re.search(r'( *)<filedetails cadid="@CADID@" selected="false"/>\n', template)
entries = "".join(f'{line.group(1)}<filedetails cadid="{c}" selected="false"/>\n' for c in cadids)
print(template[:line.start()] + entries + template[line.end():], end="")
PY
echo
echo "== checkoutEx_overridedownload (shaft-001.prt unticked)"
"${CONNECTOR[@]}" send checkoutEx_overridedownload "$WORK/requests/checkoutEx_overridedownload.xml" |
  python3 "$ROOT/scripts/pretty-xml.py"
cmp -s "$WORK/shaft-001.changed" "$WORK/checkout/shaft-001.prt" \
  || { echo "the unticked file was overwritten" >&2; exit 1; }
cmp -s "$WORK/assembly/impeller-001.prt" "$WORK/checkout/impeller-001.prt" \
  || { echo "impeller-001.prt did not arrive" >&2; exit 1; }
echo "shaft-001.prt keeps the local change; impeller-001.prt is back, byte for byte"
# --- end of check-out answers ---
# Local recognition and object status: the local status of the checked-in assembly before and
# after one file changes (no server exchange), then a lock that the platform shows, and unlock.
for request in getlocalmodificationstatus synclocalrecognition lockunlockEx lockunlockEx-unlock; do
  sed "s|@DIR@|$WORK/assembly|g" "$ROOT/examples/requests/$request.xml" > "$WORK/requests/$request.xml"
done
local_status() {
  echo
  echo "== getlocalmodificationstatus ($1)"
  "${CONNECTOR[@]}" send getlocalmodificationstatus "$WORK/requests/getlocalmodificationstatus.xml" |
    python3 "$ROOT/scripts/pretty-xml.py"
}
local_status "nothing changed"
touch "$WORK/assembly/impeller-001.prt"
echo "# a local change" >> "$WORK/assembly/shaft-001.prt"
local_status "impeller-001.prt touched, shaft-001.prt changed"
echo
echo "== synclocalrecognition"
"${CONNECTOR[@]}" send synclocalrecognition "$WORK/requests/synclocalrecognition.xml" |
  python3 "$ROOT/scripts/pretty-xml.py"
show_locks() {
  curl -s "http://127.0.0.1:$SIM_PORT/sim/state" | python3 -c '
import json, sys
locks = [l for l in json.load(sys.stdin).get("locks", []) if l["cadid"] == "SHAFT-001"]
print("lock of SHAFT-001 on the platform:", ", ".join(l["user"] for l in locks) or "none")'
}
echo
echo "== lockunlockEx (lock SHAFT-001)"
"${CONNECTOR[@]}" send lockunlockEx "$WORK/requests/lockunlockEx.xml" | python3 "$ROOT/scripts/pretty-xml.py"
show_locks
echo
echo "== lockunlockEx (unlock SHAFT-001)"
"${CONNECTOR[@]}" send lockunlockEx "$WORK/requests/lockunlockEx-unlock.xml" | python3 "$ROOT/scripts/pretty-xml.py"
show_locks
# --- Exchange packages ---------------------------------------------------------------
# The demo assembly goes to a supplier as a package: made with its summary and mapping,
# uploaded to the cloud drive, read back from the drive into a fresh folder, and its
# extracted files recognised against the mapping.
mkdir -p "$WORK/package-out" "$WORK/package-in"
curl -s "http://127.0.0.1:$SIM_PORT/sim/state" > "$WORK/state.json"
python3 - "$WORK/state.json" "$ROOT/examples/requests/createExchangePackage.xml" \
  "$WORK/requests/createExchangePackage.xml" "$WORK/assembly" "$WORK/package-out" <<'PY'
import json, re, sys
state = json.load(open(sys.argv[1]))
phids = {o["cadid"]: o["phid"] for o in state.get("objects", [])}
text = open(sys.argv[2]).read().replace("@DIR@", sys.argv[4]).replace("@OUT@", sys.argv[5])
text = re.sub(r"@PHID:([^@]+)@", lambda m: phids.get(m.group(1), "UNKNOWN"), text)
open(sys.argv[3], "w").write(text)
PY
echo
echo "== createExchangePackage (the demo assembly, uploaded to the drive)"
"${CONNECTOR[@]}" send createExchangePackage "$WORK/requests/createExchangePackage.xml" \
  | python3 "$ROOT/scripts/pretty-xml.py"
ls -l "$WORK/package-out"
DRIVE_FILE=$(curl -s "http://127.0.0.1:$SIM_PORT/sim/state" | python3 -c '
import json, sys
files = json.load(sys.stdin)["drive"]["files"]
for f in files:
    print("drive file %s: %s, %s bytes, md5 %s" % (f["id"], f["title"], f["size"], f["md5"]),
          file=sys.stderr)
print(files[-1]["id"])')
sed -e "s|@IN@|$WORK/package-in|g" -e "s|@DRIVEFILE@|$DRIVE_FILE|g" \
  "$ROOT/examples/requests/readExchangePackage.xml" > "$WORK/requests/readExchangePackage.xml"
echo
echo "== readExchangePackage (from the drive into $WORK/package-in)"
"${CONNECTOR[@]}" send readExchangePackage "$WORK/requests/readExchangePackage.xml" \
  > "$WORK/read.xml"
python3 "$ROOT/scripts/pretty-xml.py" < "$WORK/read.xml"
PKG=$(sed -n 's/.*exportpkgdir="\([^"]*\)".*/\1/p' "$WORK/read.xml" | head -n 1)
sed "s|@PKG@|$PKG|g" "$ROOT/examples/requests/recognizeFromExchangePackage.xml" \
  > "$WORK/requests/recognizeFromExchangePackage.xml"
echo
echo "== recognizeFromExchangePackage (the extracted files in $PKG)"
"${CONNECTOR[@]}" send recognizeFromExchangePackage \
  "$WORK/requests/recognizeFromExchangePackage.xml" > "$WORK/recognize.xml"
python3 - "$WORK/recognize.xml" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
for element in re.findall(r"<cadobject [^>]*>", text):
    attrs = dict(re.findall(r'(\w+)="([^"]*)"', element))
    print(f"  {attrs.get('filename', ''):22} phid {attrs.get('phid', '(not recognised)')}")
PY
# --- end of exchange packages -----------------------------------------------------------

send logout logout.xml
echo
echo "== what the platform recorded"
curl -s "http://127.0.0.1:$SIM_PORT/sim/state" | python3 "$ROOT/scripts/show-state.py" PUMP IMPELLER SHAFT
echo
echo "demo done"
