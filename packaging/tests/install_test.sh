#!/usr/bin/env bash
# Installs a build tree into a temporary prefix (with a blank in it, as some users'
# folders have) and checks the installation: the programs, language files and icon
# together in the program folder, nothing else outside it but the desktop entry, the
# icon and bin/ZepAgent; the desktop entry valid and pointing at the installed agent;
# the installed programs running from there and finding their files beside them.
# Usage: install_test.sh CMAKE BUILD_DIR PROGRAM_DIR BINDIR DATADIR
set -uo pipefail
cmake=$1 build=$2 programdir=$3 bindir=$4 datadir=$5

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/zep install"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

if ! "$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
    cat "$tmp/install.log" >&2
    echo "FAIL: cmake --install" >&2
    exit 1
fi

case "$programdir" in /*) folder=$programdir ;; *) folder=$prefix/$programdir ;; esac
for program in ZepAgent ZepUpdater ZepLangSetup; do
    [ -f "$folder/$program" ] && [ -x "$folder/$program" ] || fail "$program is not in $folder"
done
for file in Resource.ini Language.ini Language_zh_TW.ini Language_en.ini zep-agent.svg; do
    [ -f "$folder/$file" ] || fail "$file is not in $folder"
done
[ -e "$folder/zep-farmsim" ] && fail "the farm simulator (a test peer) was installed"

# Nothing lands elsewhere but these three.
entry="$prefix/$datadir/applications/zep-agent.desktop"
icon="$prefix/$datadir/icons/hicolor/scalable/apps/zep-agent.svg"
link="$prefix/$bindir/ZepAgent"
while IFS= read -r -d '' file; do
    case "$file" in
        "$folder"/* | "$entry" | "$icon" | "$link") ;;
        *) fail "installed outside the program folder: ${file#"$prefix"/}" ;;
    esac
done < <(find "$prefix" \( -type f -o -type l \) -print0)

# The installed programs need nothing from the build tree.
for program in ZepAgent ZepUpdater ZepLangSetup; do
    if ldd "$folder/$program" | grep -q "not found"; then
        fail "$program misses libraries: $(ldd "$folder/$program" | grep "not found")"
    fi
    if readelf -d "$folder/$program" | grep -E "R(UN)?PATH" | grep -qF "$build"; then
        fail "$program still looks for libraries in the build tree"
    fi
done

# The desktop entry: valid, with the installed agent (the quoted path) and its icon.
if [ -f "$entry" ]; then
    /usr/bin/desktop-file-validate "$entry" >"$tmp/validate.log" 2>&1 ||
        fail "desktop-file-validate: $(cat "$tmp/validate.log")"
    [ -s "$tmp/validate.log" ] && fail "desktop-file-validate: $(cat "$tmp/validate.log")"
    grep -qxF "Exec=\"$folder/ZepAgent\"" "$entry" ||
        fail "Exec is not the installed agent: $(grep '^Exec=' "$entry")"
    grep -qx "Icon=zep-agent" "$entry" || fail "Icon is not zep-agent"
else
    fail "no desktop entry at $entry"
fi
if [ -f "$icon" ]; then
    xmllint --noout "$icon" 2>"$tmp/xml.log" || fail "the icon is no well-formed SVG: $(cat "$tmp/xml.log")"
else
    fail "no icon at $icon"
fi

# bin/ZepAgent leads to the program folder's agent, which runs from there.
[ -L "$link" ] || fail "bin/ZepAgent is no link"
[ "$(readlink -f "$link")" = "$(readlink -f "$folder/ZepAgent")" ] || fail "bin/ZepAgent leads elsewhere"
home="$tmp/home"
mkdir -p "$home"
env HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/runtime" \
    "$link" farms >"$tmp/farms.log" 2>&1 </dev/null || fail "bin/ZepAgent farms: $(cat "$tmp/farms.log")"

# ZepLangSetup, run from elsewhere, merges the supplement found beside itself.
printf '[OEM]\r\nsection=TEXT\r\n[TEXT]\r\nCollection=Agent_AppTitle\r\nAgent_AppTitle=Installed Edition\r\n' \
    >"$folder/Language3.ini"
(cd "$tmp" && "$folder/ZepLangSetup") || fail "ZepLangSetup failed"
grep -q "^Agent_AppTitle=Installed Edition" "$folder/Language.ini" ||
    fail "ZepLangSetup did not merge Language3.ini into the installed Language.ini"
[ -e "$folder/Language3.ini" ] && fail "ZepLangSetup left Language3.ini"

if [ "$failures" -gt 0 ]; then
    echo "install: $failures failure(s)" >&2
    exit 1
fi
echo "install: ok"
