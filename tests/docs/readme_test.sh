#!/usr/bin/env bash
# Checks what a newcomer meets in the README against the tree: every script and
# file its first screen (the text before "## Try it") names exists, the scripts
# are executable and `scripts/run --help` answers without building anything;
# every local link and picture of the README and the pages under docs/ points
# at a file that is there.
#   readme_test.sh SOURCE_DIR
set -euo pipefail
src=$1
cd "$src"
fail() { echo "readme test: $*" >&2; exit 1; }

[ -f README.md ] || fail "no README.md"
first=$(awk '/^## Try it/ {exit} {print}' README.md)
[ -n "$first" ] || fail "README.md has no first screen before '## Try it'"

# Paths the first screen names: scripts/..., udev/..., docs/... (in code spans,
# code blocks or links).
# (A path inside another one, such as /etc/udev/rules.d, is not the tree's.)
paths=$(grep -oE '(^|[^/A-Za-z0-9_.-])(scripts|udev|docs)/[A-Za-z0-9_./-]+' <<<"$first" \
  | sed -E 's,^[^sud],,; s/[.)]*$//' | sort -u)
[ -n "$paths" ] || fail "the first screen names no script"
for p in $paths; do
  [ -e "$p" ] || fail "the first screen names $p, which is not there"
  case "$p" in scripts/*) [ -x "$p" ] || fail "$p is not executable" ;; esac
done
for s in scripts/run scripts/test; do
  grep -q "^$s " <<<"$first" || fail "the first screen does not give the command $s"
done

# scripts/run --help says how to use it and builds nothing (BUILD_DIR points
# at a folder that must stay absent).
nobuild=$(mktemp -u)
out=$(BUILD_DIR=$nobuild scripts/run --help) || fail "scripts/run --help failed"
grep -q '^usage: scripts/run' <<<"$out" || fail "scripts/run --help printed: $out"
[ ! -e "$nobuild" ] || fail "scripts/run --help started a build"

# Every local link and picture of the README and docs/*.md.
for page in README.md docs/*.md; do
  dir=$(dirname "$page")
  links=$(grep -oE '\]\([^)#:]+(#[^)]*)?\)' "$page" | sed -E 's/^\]\(//; s/\)$//; s/#.*$//' | sort -u || true)
  for l in $links; do
    [ -e "$dir/$l" ] || fail "$page links $l, which is not there"
  done
done
echo "readme test: the first screen's commands and every local link are there"
