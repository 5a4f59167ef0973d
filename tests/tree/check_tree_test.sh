#!/usr/bin/env bash
# scripts/check-tree on small git trees, one a case: each stray kind is
# refused with its file named; a fixture that its folder's FIXTURES explains
# is kept, one without a reason or named for another file is not.
# Usage: check_tree_test.sh SOURCE_DIR
set -euo pipefail
check="$1/scripts/check-tree"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A tree holding ordinary sources plus the files that a case adds.
make_tree() { # folder, then "path" arguments made by the case's function
  local tree=$1
  mkdir -p "$tree/src" "$tree/tests/fixtures"
  printf 'int main() { return 0; }\n' >"$tree/src/main.cpp"
  printf 'plain text\n' >"$tree/tests/fixtures/notes.txt"
  git -C "$tree" init -q
}

add_elf() { cp /bin/true "$1/tests/fixtures/true"; }
add_pe() { printf 'MZ\x90\x00\x03\x00\x00\x00' >"$1/card/qtr5800"; }
add_coff() { printf '\x64\x86\x05\x00' >"$1/src/main.cpp.obj2"; }
add_archive() { printf '!<arch>\n' >"$1/src/libcore"; }
add_object_name() { printf 'text\n' >"$1/src/main.o"; }
add_log() { printf 'Connecting to server..\n' >"$1/ctrlc.log"; }
add_core() { printf 'text\n' >"$1/core.4711"; }
add_large() { head -c $((1024 * 1024 + 1)) /dev/zero | tr '\0' 'a' >"$1/src/big.txt"; }
add_explained() { add_elf "$1"; printf 'true: the loader test needs a real ELF program\n' >"$1/tests/fixtures/FIXTURES"; }
add_unexplained() { add_elf "$1"; printf 'true:\n' >"$1/tests/fixtures/FIXTURES"; }
add_other_named() { add_elf "$1"; printf 'false: another program\n' >"$1/tests/fixtures/FIXTURES"; }
add_nothing() { :; }

# case name, function, expected exit code, the file that the message must name
cases=(
  "clean add_nothing 0 -"
  "elf add_elf 1 tests/fixtures/true"
  "pe add_pe 1 card/qtr5800"
  "coff add_coff 1 src/main.cpp.obj2"
  "archive add_archive 1 src/libcore"
  "object_by_name add_object_name 1 src/main.o"
  "log add_log 1 ctrlc.log"
  "core add_core 1 core.4711"
  "large add_large 1 src/big.txt"
  "explained_fixture add_explained 0 -"
  "fixture_without_reason add_unexplained 1 tests/fixtures/true"
  "fixture_of_another_name add_other_named 1 tests/fixtures/true"
)

status=0
for entry in "${cases[@]}"; do
  read -r name add expected named <<<"$entry"
  tree="$work/$name"
  make_tree "$tree"
  mkdir -p "$tree/card"
  "$add" "$tree"
  git -C "$tree" add -A
  code=0
  "$check" "$tree" 2>"$work/$name.err" || code=$?
  if [ "$code" -ne "$expected" ]; then
    echo "$name: exit $code, expected $expected" >&2
    cat "$work/$name.err" >&2
    status=1
  elif [ "$named" != - ] && ! grep -q "tracked file $named " "$work/$name.err"; then
    echo "$name: the message does not name $named" >&2
    cat "$work/$name.err" >&2
    status=1
  fi
done

# Outside a git work tree the check says so rather than passing.
mkdir "$work/not-a-tree"
if GIT_CEILING_DIRECTORIES="$work" "$check" "$work/not-a-tree" 2>"$work/plain.err"; then
  echo "a folder outside git passed the check" >&2
  status=1
fi
exit "$status"
