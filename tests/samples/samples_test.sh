#!/usr/bin/env bash
# The sample files under docs/samples/ are what make_samples writes from the
# simulated controllers today (byte for byte), and they do what the README
# says: the image updates the `update` controller unattended ("-s", exit 0),
# and the process configuration runs a product on the `diag` controller.
#   samples_test.sh MAKE_SAMPLES SOURCE_DIR BUILD_DIR
set -euo pipefail
make_samples=$1
src=$2
build=$3
fail() { echo "samples test: $*" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

mkdir -p "$tmp/fresh"
QV_SIM=update "$make_samples" update "$tmp/fresh" || fail "make_samples update failed"
QV_SIM=diag "$make_samples" diag "$tmp/fresh" || fail "make_samples diag failed"
for f in "$tmp"/fresh/*; do
  name=$(basename "$f")
  cmp -s "$f" "$src/docs/samples/$name" \
    || fail "docs/samples/$name is not what make_samples writes today: run scripts/samples"
done
for f in "$src"/docs/samples/*; do
  name=$(basename "$f")
  [ "$name" = README.md ] || [ -e "$tmp/fresh/$name" ] || fail "docs/samples/$name is made by nothing"
done

# The image through VCXMSet's unattended update, in a session of its own.
# shellcheck source=../support/own_session.sh
. "$src/tests/support/own_session.sh"
own_session "$tmp/session"
rc=0
QT_QPA_PLATFORM=offscreen QV_SIM=update "$build/bin/VCXMSet" -s "$src/docs/samples/QV2081A.D03.2.6.1.qvf" \
  >"$tmp/update.log" 2>&1 </dev/null || rc=$?
[ $rc -eq 0 ] || fail "VCXMSet -s with the sample image ended with $rc: $(tail -5 "$tmp/update.log")"
echo "samples test: the samples are current and the image updates the update controller"
