#!/usr/bin/env bash
# Every program and library under the given folders searches only absolute folders or its own
# ($ORIGIN) for libraries: an empty or relative entry of RUNPATH or RPATH is read by the loader as
# a folder relative to wherever the program is started from. Checks at least one ELF file per folder.
set -euo pipefail
command -v readelf > /dev/null || { echo "readelf not found"; exit 77; }
failures=0
for dir in "$@"; do
  checked=0
  while IFS= read -r -d '' file; do
    head -c 4 "$file" 2> /dev/null | cmp -s - <(printf '\177ELF') || continue
    checked=$((checked + 1))
    while IFS= read -r path; do
      IFS=':' read -r -a entries <<< "$path"
      # A trailing ':' holds one more (empty) entry that read -a drops.
      [[ "$path" == *: || -z "$path" ]] && entries+=("")
      for entry in "${entries[@]}"; do
        if [[ "$entry" != /* && "$entry" != '$ORIGIN' && "$entry" != '$ORIGIN/'* ]]; then
          echo "FAIL: $file searches '$entry' (its path is [$path])" >&2
          failures=$((failures + 1))
        fi
      done
    done < <(readelf -d "$file" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
  done < <(find "$dir" -type f -print0)
  [ "$checked" -gt 0 ] || { echo "FAIL: no program or library under $dir" >&2; failures=$((failures + 1)); }
  echo "$dir: $checked programs and libraries"
done
[ "$failures" -eq 0 ] || { echo "$failures search path entries are empty or relative" >&2; exit 1; }
