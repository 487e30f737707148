#!/bin/sh
# Runs the interoperability check; exit 77 (skipped) when node is missing.
command -v node >/dev/null 2>&1 || { echo "SKIP: node not found"; exit 77; }
exec node "$(dirname "$0")/interop.js" "$@"
