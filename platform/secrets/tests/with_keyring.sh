#!/bin/sh
# Runs a test program inside a private D-Bus session with a private gnome-keyring,
# unlocked with a throw-away password, so that libsecret talks to a real Secret
# Service without touching the user's own. When the tools are not installed the
# program still runs and its tests skip, naming what is missing.
# Usage: with_keyring.sh PROGRAM [ARGS...]
set -eu
program=$1
shift

for tool in dbus-run-session gnome-keyring-daemon; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        ZEP_KEYRING_MISSING=$tool exec "$program" "$@"
    fi
done

# The keyring daemon keeps its files below HOME and XDG_DATA_HOME: give it its own.
sandbox=$(mktemp -d "${TMPDIR:-/tmp}/zep-keyring-XXXXXX")
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox/home" "$sandbox/data" "$sandbox/config" "$sandbox/cache" "$sandbox/runtime"
chmod 700 "$sandbox/runtime"
export HOME="$sandbox/home" XDG_DATA_HOME="$sandbox/data" XDG_CONFIG_HOME="$sandbox/config"
export XDG_CACHE_HOME="$sandbox/cache" XDG_RUNTIME_DIR="$sandbox/runtime"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL

# The daemon ends by itself when the session bus it serves goes away.
dbus-run-session -- sh -c '
    printf "zep-test-keyring\n" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    gnome-keyring-daemon --start --components=secrets >/dev/null
    ZEP_KEYRING_RUNNING=1 exec "$@"' sh "$program" "$@"
