#!/usr/bin/env bash
# A link check of the macOS backend without a Mac. The backend's .mm files are compiled to
# objects against GNUstep's headers (as the type check does), and every platform-layer
# symbol that the given archives or those objects need must be defined by one of them.
# On a Mac a gap here is a link error of Zanbaruq.app.
#
# usage: linkcheck.sh NM OBJECT_DIR ARCHIVE...
#   ARCHIVE: the libraries the app links besides the backend (controller, model objects).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
nm="$1"
objdir="$2"
shift 2

rm -rf "$objdir"
mkdir -p "$objdir"
bash "$here/typecheck.sh" --objects "$objdir"
objects=("$objdir"/*.o)

# Demangled names of the platform layer: needed (U) and defined with external linkage.
needed="$("$nm" -C --undefined-only "$@" "${objects[@]}" | sed -n 's/^ *U \(platform::.*\)$/\1/p' | sort -u)"
defined="$("$nm" -C --defined-only "$@" "${objects[@]}" | sed -n 's/^[0-9a-f]* [A-Z] \(platform::.*\)$/\1/p' | sort -u)"

if [[ -z "$needed" ]]; then
  # Nothing needed means nothing was read: the check would pass without looking.
  echo "linkcheck: found no platform symbols needed by ${*}; cannot judge" >&2
  exit 1
fi
missing="$(comm -23 <(printf '%s\n' "$needed") <(printf '%s\n' "$defined"))"
if [[ -n "$missing" ]]; then
  echo "linkcheck: needed but defined nowhere (a Mac link would fail):" >&2
  sed 's/^/  /' <<<"$missing" >&2
  exit 1
fi
echo "linkcheck: all $(wc -l <<<"$needed") platform symbols needed are defined"
