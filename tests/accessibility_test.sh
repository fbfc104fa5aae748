#!/usr/bin/env bash
# Gives accessibility_test a display (Xvfb) and a session bus of its own (dbus-run-session,
# which starts the accessibility bus on demand), in private folders. Skipped (77) without them.
set -euo pipefail
test_binary=$1
for tool in Xvfb dbus-run-session; do
  if ! command -v "$tool" >/dev/null; then
    echo "accessibility_test: $tool is not installed; skipped"
    exit 77
  fi
done
home=$(mktemp -d)
trap 'kill "${xvfb:-0}" 2>/dev/null || true; rm -rf "$home"' EXIT
display=""
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      sleep 0.1
    done
    if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb" 2>/dev/null; then
      display=":$n"
      break
    fi
  fi
done
[ -n "$display" ] || { echo "accessibility_test: no display could be started"; exit 1; }
mkdir -p "$home/runtime" "$home/config" "$home/data" "$home/cache"
chmod 700 "$home/runtime"
env DISPLAY="$display" HOME="$home" XDG_RUNTIME_DIR="$home/runtime" TMPDIR="$home" \
  XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
  dbus-run-session -- "$test_binary"
