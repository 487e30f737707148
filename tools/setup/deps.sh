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
  clang libclang-rt-14-dev binutils-mingw-w64-i686 python3 curl coreutils
