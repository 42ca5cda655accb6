#!/bin/sh
# Runs the given test program in the session bus that dbus-run-session made for it, with an
# unlocked keyring of its own in a temporary HOME. The program learns that the bus is private
# through TAVLEN_TEST_BUS.
set -eu
HOME=$(mktemp -d)
export HOME
XDG_DATA_HOME="$HOME/.local/share"
export XDG_DATA_HOME
trap 'rm -rf "$HOME"' EXIT
printf 'tavlen-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
# The daemon forks; wait until it owns the Secret Service name, or the first call would
# activate a second, locked one.
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q 'boolean true'; do
  tries=$((tries + 1))
  [ "$tries" -lt 100 ] || break
  sleep 0.05
done
TAVLEN_TEST_BUS="$DBUS_SESSION_BUS_ADDRESS"
export TAVLEN_TEST_BUS
"$@"
