#!/usr/bin/env bash
# Plays the sample through a real VexaKernel: a fresh simulated machine in a temporary folder,
# the sample's media in the engine's cache folder, the kernel with the engine stand-in, then
# VexaPlayer with znb.json and meta.xml; prints what arrived and checks it byte for byte.
# Everything it made is removed at the end; the kernel is stopped on every way out.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bin="$here/../../build/bin"
start=0
seconds=3

usage() {
  cat <<TEXT
Usage: play.sh [--start MS] [--bin DIR]

Plays examples/playback/ through a real VexaKernel in a temporary prefix and prints what arrived.

Options:
  --start MS   media time to start at, 0 to 11999 (default 0)
  --bin DIR    the built programs (default build/bin of this tree)
  -h, --help   show this help and exit
  --version    show the version and exit
TEXT
}

fail_usage() {
  echo "play.sh: $1" >&2
  echo "Try 'play.sh --help' for more information." >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --version) echo "play.sh $("$bin/VexaPlayer" --version | cut -d' ' -f2)"; exit 0 ;;
    --start|--bin)
      [ $# -ge 2 ] || fail_usage "option '$1' needs a value"
      if [ "$1" = --start ]; then start="$2"; else bin="$2"; fi
      shift 2 ;;
    --start=*) start="${1#*=}"; shift ;;
    --bin=*) bin="${1#*=}"; shift ;;
    *) fail_usage "unknown option '$1'" ;;
  esac
done
[[ "$start" =~ ^[0-9]{1,5}$ ]] && [ "$start" -lt 12000 ] || fail_usage "--start: '$start' is not a time from 0 to 11999 ms"
for program in VexaInstall VexaKernel VexaPlayer; do
  [ -x "$bin/$program" ] || { echo "play.sh: $bin/$program not found (build first, or give --bin)" >&2; exit 1; }
done

prefix="$(mktemp -d "${TMPDIR:-/tmp}/vexa-example-XXXXXX")"
kernel=""
cleanup() {
  if [ -n "$kernel" ] && kill -0 "$kernel" 2>/dev/null; then
    kill -TERM "$kernel"
    wait "$kernel" || echo "play.sh: the kernel ended with $?" >&2
  fi
  rm -rf "$prefix"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export VEXA_PREFIX="$prefix"
echo "prefix $prefix"
"$bin/VexaInstall" 'C:\Vexa' | sed 's/^/install: kernel folder /'
python3 "$here/sample.py" media "$prefix/drive_c/Vexa/VexaKernel/Cache"

"$bin/VexaKernel" >"$prefix/kernel.out" 2>"$prefix/kernel.err" &
kernel=$!
# The player finds the kernel through the port it publishes in the Flash shared objects.
for _ in $(seq 100); do
  if find "$prefix/drive_c" -name VexaService.sol | grep -q .; then break; fi
  if ! kill -0 "$kernel" 2>/dev/null; then
    cat "$prefix/kernel.err" >&2
    echo "play.sh: the kernel stopped" >&2
    exit 1
  fi
  sleep 0.1
done
sed 's/^/kernel: /' "$prefix/kernel.err"

status=0
"$bin/VexaPlayer" --znb "$here/znb.json" --meta "$here/meta.xml" --bid 2 --lid 1 --start "$start" \
  --seconds "$seconds" --out "$prefix/out" | sed 's/^/player: /' || status=1
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1
python3 "$here/sample.py" check "$prefix/drive_c/Vexa/VexaKernel/Cache" "$prefix/out" "$start" || status=1
if [ "$status" -eq 0 ]; then echo "played: everything arrived as sent"; else echo "play.sh: the playback differs" >&2; fi
exit "$status"
