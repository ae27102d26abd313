#!/usr/bin/env bash
# Runs a guard on a small tree that obeys its rule and on one that breaks it.
set -uo pipefail
scripts=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expect() {  # expect <ok|fail> <what> <command...>
    local want=$1 what=$2
    shift 2
    local out
    out=$("$@" 2>&1)
    local rc=$?
    if { [ "$want" = ok ] && [ $rc -ne 0 ]; } || { [ "$want" = fail ] && [ $rc -eq 0 ]; }; then
        echo "FAIL: $what (exit $rc, wanted $want)"
        echo "$out"
        exit 1
    fi
    echo "ok: $what"
    LAST_OUTPUT=$out
}

case "$1" in
layering)
    mkdir -p "$work/good/common/x/tests" "$work/good/platform/y"
    printf '#include <string>\n#include <openssl/evp.h>\n#include "common/x/a.h"\n' >"$work/good/common/x/a.cpp"
    printf '#include <gtest/gtest.h>\n#include "testing/tempdir.h"\n' >"$work/good/common/x/tests/t.cpp"
    printf '#include <unistd.h>\n#include "common/x/a.h"\n' >"$work/good/platform/y/b.cpp"
    expect ok "a clean tree passes" "$scripts/check-layering" "$work/good"

    for bad in '<QString>' '<freerdp/freerdp.h>' '<curl/curl.h>' '<sys/socket.h>' '<unistd.h>' \
               '"platform/base/paths.h"' '<gtest/gtest.h>'; do
        rm -rf "$work/bad"
        cp -r "$work/good" "$work/bad"
        printf '#include %s\n' "$bad" >>"$work/bad/common/x/a.cpp"
        expect fail "common/ including $bad is refused" "$scripts/check-layering" "$work/bad"
        grep -q "common/x/a.cpp" <<<"$LAST_OUTPUT" || { echo "FAIL: no file named"; exit 1; }
    done
    for bad in '"agent/core/UnitClientMain.h"' '"client/session/ClientMain.h"' '"ui/header.h"'; do
        rm -rf "$work/bad"
        cp -r "$work/good" "$work/bad"
        printf '#include %s\n' "$bad" >>"$work/bad/platform/y/b.cpp"
        expect fail "platform/ including $bad is refused" "$scripts/check-layering" "$work/bad"
    done

    mkdir -p "$work/good/client/x/tests" "$work/good/agent/window" "$work/good/agent/dialogs"
    printf '#include "testing/tempdir.h"\n' >"$work/good/client/x/tests/t.cpp"
    printf '#include "agent/dialogs/UnitFarm.h"\n' >"$work/good/agent/window/w.cpp"
    printf '#include "agent/core/farms.h"\n' >"$work/good/agent/dialogs/d.cpp"
    mkdir -p "$work/good/platform/rdp" "$work/good/platform/shell" "$work/good/sim"
    printf '#include "platform/rdp/worker.h"\n' >"$work/good/platform/rdp/control.cpp"
    mkdir -p "$work/good/platform/desktop"
    printf '#include <xcb/xcb.h>\n' >"$work/good/platform/desktop/desktop_x11.cpp"
    printf 'pid_t pid = fork();\n' >"$work/good/platform/shell/process_linux.cpp"
    printf 'pid_t pid = fork();\n' >"$work/good/client/x/tests/t2.cpp"
    printf '// the forked copy is reaped; a fork() in a comment names no call\n' >"$work/good/agent/dialogs/d2.cpp"
    mkdir -p "$work/good/ui" "$work/good/platform/net" "$work/good/sim/rdpserver"
    printf 'QCoreApplication::installTranslator(t);\n' >"$work/good/ui/translations.cpp"
    printf 'auto p = systemProxyFor(host);\n' >"$work/good/platform/net/farmproxy.cpp"
    printf '#include <ft2build.h>\n' >"$work/good/sim/rdpserver/framebuffer.cpp"
    printf '    QMessageBox::warning(nullptr, title, text);\n' >"$work/good/client/x/tests/t3.cpp"
    mkdir -p "$work/good/printlink"
    printf '#include "printlink/CCPrintMain.h"\n#include "common/link/zeplink.h"\n' >"$work/good/printlink/entry.cpp"
    expect ok "tests include test support, the window includes dialogs" \
        "$scripts/check-layering" "$work/good"
    for bad in 'client/x/a.cpp:#include "testing/tempdir.h"' \
               'sim/main.cpp:#include "testing/process.h"' \
               'agent/dialogs/d.cpp:#include "agent/window/UnitClientMain.h"' \
               'agent/core/c.cpp:#include "ui/headerpanel.h"' \
               'agent/core/c.cpp:#include "agent/dialogs/UnitFarm.h"' \
               'client/session/s.cpp:#include "platform/rdp/worker.h"' \
               'client/x/w.cpp:#include <xcb/shape.h>' \
               'agent/window/w.cpp:#include <X11/Xlib.h>' \
               'agent/core/launch.cpp:    if (posix_spawn(&pid, path, nullptr, nullptr, argv, environ) != 0) {' \
               'updater/UnitMain.cpp:    QProcess::startDetached(updater, {});' \
               'agent/window/w.cpp:    app.installTranslator(&translator);' \
               'agent/core/proxy.cpp:    const auto proxy = systemProxyFor(host);' \
               'ui/text.cpp:#include <ft2build.h>' \
               'updater/d.cpp:#include <curl/curl.h>' \
               'client/forms/box.cpp:    QMessageBox::information(this, title, text);' \
               'platform/rdp/control.cpp:#include "common/session/trust.h"' \
               'common/x/tests/fuzz/f.cpp:#include "testing/tempdir.h"' \
               'client/channels/m.cpp:#include "printlink/CCPrintMain.h"' \
               'printlink/CCPrintMain.cpp:#include "client/session/clientsession.h"'; do
        rm -rf "$work/bad"
        cp -r "$work/good" "$work/bad"
        mkdir -p "$work/bad/$(dirname "${bad%%:*}")"
        printf '%s\n' "${bad#*:}" >>"$work/bad/${bad%%:*}"
        expect fail "${bad%%:*} with ${bad#*:} is refused" "$scripts/check-layering" "$work/bad"
        grep -q "${bad%%:*}" <<<"$LAST_OUTPUT" || { echo "FAIL: ${bad%%:*} not named"; exit 1; }
    done
    ;;
format)
    command -v git >/dev/null || { echo "git missing"; exit 1; }
    repo="$work/repo"
    mkdir -p "$repo"
    cp "$scripts/../.clang-format" "$repo/"
    git -C "$repo" init -q
    printf 'int f(int a) {\n    return a;\n}\n' >"$repo/good.cpp"
    git -C "$repo" add .
    expect ok "formatted sources pass" "$scripts/check-format" "$repo"
    printf 'int   g( int a ){return a;}\n' >"$repo/bad.cpp"
    printf 'int   untracked( ){return 0;}\n' >"$repo/untracked.cpp"
    expect ok "untracked files are not checked" "$scripts/check-format" "$repo"
    git -C "$repo" add bad.cpp
    expect fail "a badly formatted tracked source fails" "$scripts/check-format" "$repo"
    grep -q "bad.cpp" <<<"$LAST_OUTPUT" || { echo "FAIL: bad.cpp not named"; exit 1; }
    ;;
*)
    echo "usage: $0 layering|format"
    exit 2
    ;;
esac
