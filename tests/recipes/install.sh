#!/usr/bin/env bash
# The install recipe: `cmake --install build --prefix P` into a temporary prefix. Every installed
# file, links and unit included, is in install_manifest.txt and the manifest names nothing else;
# the links resolve to the programs; the systemd user unit lies where the user's service manager
# looks for units of the prefix, names the installed programs, does not restart after the
# configuration exits and raises the descriptor limit; systemd-analyze verifies it when it can.
# No test tool is installed. No installed file searches an empty or relative folder for libraries.
set -euo pipefail
cmake_command="$1"
build="$2"
tmp="$(mktemp -d "${TMPDIR:-/tmp}/vexa-recipe-install-XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/prefix"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"$cmake_command" --install "$build" --prefix "$prefix" > "$tmp/install.log"
manifest="$build/install_manifest.txt"
[ -f "$manifest" ] || { echo "FAIL: no $manifest" >&2; exit 1; }

sort "$manifest" > "$tmp/listed"
(cd "$prefix" && find . \( -type f -o -type l \) | sed "s|^\.|$prefix|" | sort) > "$tmp/installed"
if ! diff "$tmp/listed" "$tmp/installed" > "$tmp/diff"; then
  fail "install_manifest.txt and the installed files differ (< listed only, > installed only):"
  cat "$tmp/diff" >&2
fi

for program in VexaKernel VexaInstall VexaPlayer VexaClient VexaUpdateSign; do
  link="$prefix/bin/$program"
  [ -L "$link" ] || fail "$link is not a link"
  [ "$(readlink "$link")" = "../lib/vexa/$program" ] || fail "$link points to $(readlink "$link")"
  [ -x "$link" ] || fail "$link does not resolve to a program"
done
"$prefix/bin/VexaKernel" --version > /dev/null || fail "the installed VexaKernel does not run"
bash "$(dirname "$0")/runpath.sh" "$prefix/lib/vexa" || fail "an installed file searches an empty or relative folder"

if find "$prefix" -name 'AmfInterop' -o -name '*_tests' -o -name '*Bench' -o -name '*_bench' | grep .; then
  fail "test tools are installed"
fi

unit="$prefix/share/systemd/user/vexa-kernel.service"
if [ -f "$unit" ]; then
  grep -qx "ExecStart=$prefix/lib/vexa/VexaKernel" "$unit" || fail "the unit does not start $prefix/lib/vexa/VexaKernel"
  grep -qx "ExecStartPre=$prefix/lib/vexa/VexaInstall" "$unit" || fail "the unit does not run VexaInstall first"
  prevent="$(sed -n 's/^RestartPreventExitStatus=//p' "$unit")"
  for code in 2 254 255; do
    [[ " $prevent " == *" $code "* ]] || fail "the unit restarts after exit $code (RestartPreventExitStatus=$prevent)"
  done
  grep -q '^LimitNOFILE=[0-9]' "$unit" || fail "the unit sets no LimitNOFILE"
  if command -v systemd-analyze > /dev/null; then
    # The README's prefix ~/.local puts the unit where the user's service manager looks.
    if paths="$(env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_DATA_DIRS systemd-analyze --user unit-paths 2> /dev/null)"; then
      grep -qx "$HOME/.local/share/systemd/user" <<< "$paths" ||
        fail "the user's service manager does not look in $HOME/.local/share/systemd/user"
    fi
    # Verified as a unit file of its own; the man pages it may name are not looked up.
    if ! SYSTEMD_LOG_LEVEL=warning systemd-analyze verify --man=no "$unit" > "$tmp/verify" 2>&1; then
      fail "systemd-analyze verify refuses the unit:"
      cat "$tmp/verify" >&2
    elif [ -s "$tmp/verify" ]; then
      fail "systemd-analyze verify warns about the unit:"
      cat "$tmp/verify" >&2
    fi
  else
    echo "systemd-analyze not found: the unit is not verified"
  fi
else
  fail "no unit at $unit"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "install recipe: every check passed"
