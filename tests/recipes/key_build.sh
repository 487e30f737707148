#!/usr/bin/env bash
# The "build with your key" recipe of the README, as written there, on a copy of the source tree
# without any build (as a fresh clone has it) and with a home folder of its own: the key is made
# outside the tree, readable by its owner only; the programs preset is configured with its public
# key; the build plan holds the programs and no test, benchmark or fuzz target; the reinstall step
# installs into the home folder's ~/.local and is followed by the kernel's restart. Nothing is
# built: the install takes this build's programs.
set -euo pipefail
cmake_command="$1"
source="$2"
bin="$3"
readme="$source/README.md"
tmp="$(mktemp -d "${TMPDIR:-/tmp}/vexa-recipe-key-XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
command -v ninja > /dev/null || { echo "ninja not found"; exit 77; }
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The recipe's lines, as the README has them (the build step itself is left out).
keygen="$(grep -m1 '^mkdir -p ~/.config/vexa && build/bin/VexaUpdateSign keygen ' "$readme" | sed 's/ *#.*$//')"
configure="$(grep -m1 '^cmake --preset programs -DVEXA_UPDATE_PUBLIC_KEY=' "$readme" | sed 's/ && cmake --build .*$//')"
[ -n "$keygen" ] || { echo "FAIL: no keygen line in the README" >&2; exit 1; }
[ -n "$configure" ] || { echo "FAIL: no programs-preset configure line in the README" >&2; exit 1; }
reinstall_line="$(sed -n '/^cmake --preset programs -DVEXA_UPDATE_PUBLIC_KEY=/,$p' "$readme" | grep -m1 '^cmake --install build ' || true)"
[ -n "$reinstall_line" ] || { echo "FAIL: the key recipe does not install again" >&2; exit 1; }
[[ "$reinstall_line" == *" && systemctl --user restart vexa-kernel" ]] ||
  { echo "FAIL: the key recipe's install does not restart the kernel: $reinstall_line" >&2; exit 1; }
reinstall="${reinstall_line% && systemctl --user restart vexa-kernel}"
grep -q "^$(printf '%s' "$configure" | sed 's/[][\.*^$]/\\&/g') && cmake --build --preset programs " "$readme" ||
  fail "the README's key build does not build the programs preset"

tree="$tmp/tree"
home="$tmp/home"
mkdir -p "$tree" "$home"
tar -C "$source" --exclude=./.git --exclude=./build --exclude='./build-*' -cf - . | tar -C "$tree" -xf -
# VexaUpdateSign "comes from a first build": this build's, where the recipe looks for it.
mkdir -p "$tree/build"
ln -s "$bin" "$tree/build/bin"

(cd "$tree" && HOME="$home" bash -c "$keygen") > "$tmp/public"
key="$home/.config/vexa/update-key.pem"
[ -f "$key" ] || fail "the key is not at $key"
[ "$(stat -c %a "$key")" = 600 ] || fail "the key's mode is $(stat -c %a "$key"), not 600"
if find "$tree" -name '*.pem' | grep .; then fail "a key was written into the tree"; fi
if git -C "$source" rev-parse --git-dir > /dev/null 2>&1; then
  git -C "$source" check-ignore -q --no-index tools/update-key.pem || fail ".gitignore does not cover *.pem"
fi

(cd "$tree" && HOME="$home" bash -c "$configure") > "$tmp/configure.log" 2>&1 ||
  { cat "$tmp/configure.log" >&2; fail "the configure step failed"; }
grep -qx "VEXA_UPDATE_PUBLIC_KEY:STRING=$(cat "$tmp/public")" "$tree/build/CMakeCache.txt" ||
  fail "the public key is not in the build's cache"
grep -qx "VEXA_BUILD_TESTS:BOOL=OFF" "$tree/build/CMakeCache.txt" || fail "the tests are on"

ninja -C "$tree/build" -t targets all | sed 's/:.*//' > "$tmp/targets"
for program in bin/VexaKernel bin/VexaInstall bin/VexaPlayer bin/VexaClient bin/VexaUpdateSign; do
  grep -qx "$program" "$tmp/targets" || fail "$program is not in the build plan"
done
if grep -E '(_tests|_bench|Bench|_fuzzer|AmfInterop|vexa_test_support|vexa_test_peers)' "$tmp/targets" | grep -v '^CMakeFiles/' > "$tmp/extra"; then
  fail "test targets in the programs build plan:"
  head -20 "$tmp/extra" >&2
fi

(cd "$tree" && HOME="$home" bash -c "$reinstall") > "$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log" >&2; fail "the reinstall step failed"; }
"$home/.local/lib/vexa/VexaKernel" --version > /dev/null 2>&1 || fail "the reinstalled VexaKernel does not run"
[ -f "$home/.local/share/systemd/user/vexa-kernel.service" ] || fail "the reinstall put no unit where the restart looks"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "key recipe: every check passed ($(grep -c '' "$tmp/targets") build outputs)"
