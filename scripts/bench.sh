#!/usr/bin/env bash
# Runs every benchmark program of the build, one after the other, with its figures on stdout.
# PLMCSA_BENCH_CHECKIN_MIB, PLMCSA_BENCH_CHECKOUT_MIB, PLMCSA_BENCH_HASH_MIB,
# PLMCSA_BENCH_STATUS_FILES, PLMCSA_BENCH_PACKAGE_MIB, PLMCSA_BENCH_FCS_MIB and
# PLMCSA_BENCH_RECORDS_MAX make the file benchmarks smaller; PLMCSA_BENCH_SCALE_FILES (e.g.
# 1000,10000) picks the scale benchmark's sizes (its 100,000 files take minutes) and
# PLMCSA_BENCH_ROUNDS the check-in's rounds.
set -euo pipefail
BIN=${1:-build/release}/bin
for bench in bench_dom bench_json bench_serve bench_session bench_keepalive bench_hash bench_checkin \
  bench_recognition bench_lrd bench_packages bench_checkout_structure bench_checkout bench_fcs \
  bench_scale; do
  if [ -x "$BIN/$bench" ]; then
    echo "== $bench"
    "$BIN/$bench"
    echo
  fi
done
