#!/usr/bin/env bash
# Type-checks the macOS backend's Objective-C++ (ARC) on Linux, against GNUstep's headers
# plus our own declarations of what GNUstep lacks. Nothing is compiled into a program:
# this is clang's -fsyntax-only, with every warning an error, so that a selector or a
# type that AppKit/Foundation do not have is caught without a Mac.
#
# usage: typecheck.sh [--expect-error REGEX]... [--objects DIR] [FILE.mm]...
#   Without files: every platform/macos/*.mm.
#   With --expect-error: the check must FAIL, and its diagnostics must match every REGEX
#   (extended grep syntax). This is how the check shows that it catches faults.
#   With --objects: also compiles each file to DIR/NAME.o, for linkcheck.sh.
#
# Found at configure time by CMake and passed in the environment; guessed when run by hand:
#   ZB_CLANGXX        clang++
#   ZB_GNUSTEP_HEADERS  the folder holding Foundation/ and AppKit/
#   ZB_OBJC_HEADERS     the folder holding objc/objc.h (the GCC runtime's headers on Debian)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../../.." && pwd)"

expected=()
files=()
objects=""
while (($#)); do
  case "$1" in
    --expect-error) expected+=("$2"); shift 2 ;;
    --objects) objects="$2"; shift 2 ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    *) files+=("$1"); shift ;;
  esac
done
if ((${#files[@]} == 0)); then
  files=("$root"/platform/macos/*.mm)
fi

clangxx="${ZB_CLANGXX:-$(command -v clang++ || true)}"
gnustep="${ZB_GNUSTEP_HEADERS:-}"
if [[ -z "$gnustep" ]] && command -v gnustep-config >/dev/null; then
  gnustep="$(gnustep-config --variable=GNUSTEP_SYSTEM_HEADERS)"
fi
objc="${ZB_OBJC_HEADERS:-}"
if [[ -z "$objc" ]]; then
  for d in /usr/lib/gcc/*/*/include; do
    [[ -f "$d/objc/objc.h" ]] && objc="$d"
  done
fi
for need in clangxx gnustep objc; do
  if [[ -z "${!need}" ]]; then
    echo "typecheck: cannot find $need (install the packages in scripts/packages/macos-check.txt)" >&2
    exit 2
  fi
done

# GNUstep's own configuration macros; its other flags (dependency files, optimisation,
# the GCC runtime's constant-string class) do not apply to a syntax check.
defines=()
if command -v gnustep-config >/dev/null; then
  for f in $(gnustep-config --objc-flags); do
    [[ "$f" == -D* ]] && defines+=("$f")
  done
fi
if ((${#defines[@]} == 0)); then
  defines=(-DGNUSTEP -DGNUSTEP_BASE_LIBRARY=1 -DGNU_GUI_LIBRARY=1 -DGNU_RUNTIME=1 -D_NATIVE_OBJC_EXCEPTIONS)
fi

flags=(
  -xobjective-c++ -std=c++20
  -fobjc-runtime=gnustep-2.0 -fobjc-arc -fblocks -fobjc-exceptions -fexceptions
  # The project's own warnings, every one an error, as in its CI builds.
  -Wall -Wextra -Wpedantic -Werror
  # A @selector() that no interface declares is most likely a typo.
  -Wundeclared-selector
  "${defines[@]}"
  # Ours first: the shims in include/ stand in front of the headers they adjust.
  -isystem "$here/include" -isystem "$objc" -isystem "$gnustep"
  -I "$root"
  -include "$here/gnustep_compat.h"
)

status=0
output=""
for f in "${files[@]}"; do
  if [[ -n "$objects" ]]; then
    mode=(-c -o "$objects/$(basename "$f" .mm).o")
  else
    mode=(-fsyntax-only)
  fi
  if ! out="$("$clangxx" "${mode[@]}" "${flags[@]}" "$f" 2>&1)"; then
    status=1
  fi
  if [[ -n "$out" ]]; then
    output+="$out"$'\n'
  fi
done

if ((${#expected[@]} == 0)); then
  printf '%s' "$output"
  if ((status == 0)); then
    echo "typecheck: ${#files[@]} file(s) clean"
  fi
  exit "$status"
fi

# Expected to fail: show what was found, then insist on each expected diagnostic.
printf '%s' "$output"
if ((status == 0)); then
  echo "typecheck: expected the check to fail, but it passed" >&2
  exit 1
fi
missing=0
for re in "${expected[@]}"; do
  if ! grep -Eq -- "$re" <<<"$output"; then
    echo "typecheck: no diagnostic matches: $re" >&2
    missing=1
  fi
done
if ((missing)); then
  exit 1
fi
echo "typecheck: failed as expected, with every expected diagnostic"
