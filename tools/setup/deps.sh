#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build, run and test the project.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  build-essential cmake ninja-build pkg-config \
  libgtest-dev libgmock-dev libbenchmark-dev \
  libboost-system-dev libboost-thread-dev libboost-filesystem-dev libboost-regex-dev libboost-date-time-dev \
  libtinyxml-dev libprotobuf-dev protobuf-compiler libjsoncpp-dev libssl-dev \
  clang libclang-rt-14-dev binutils-mingw-w64-i686 python3 curl coreutils \
  libwebkit2gtk-4.1-dev xvfb xdotool x11-utils socat \
  fonts-wqy-microhei

# Node.js and the AMF library of the codec interoperability check (tests/interop/amf). The
# library is plain JavaScript: no install script needs to run. Reinstalled only when the lock
# file changed.
if ! command -v node >/dev/null 2>&1; then
  $SUDO apt-get install -y --no-install-recommends nodejs npm
fi
INTEROP_DIR="$(cd "$(dirname "$0")/../../tests/interop/amf" && pwd)"
if command -v npm >/dev/null 2>&1; then
  if ! cmp -s "$INTEROP_DIR/package-lock.json" "$INTEROP_DIR/node_modules/.installed-lock.json"; then
    (cd "$INTEROP_DIR" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error &&
      cp package-lock.json node_modules/.installed-lock.json) ||
      echo "npm ci failed: the AMF interoperability check will be skipped" >&2
  fi
else
  echo "npm not found: the AMF interoperability check will be skipped" >&2
fi
