#!/usr/bin/env bash
# A Windows build without the publisher's key warns on every configure, not only on the first (which makes
# its throwaway key pair), keeps the key pair it made, and titles its window as a test build; given the key,
# the same build warns no more and its window is "Form1" again. Configures only: nothing is compiled.
#
#   keyless_configure.sh SOURCE_DIR WORK_DIR
set -uo pipefail

source_dir=$(realpath -- "$1")
work=$(realpath -m -- "$2")
source "$(dirname -- "$0")/checks.sh"

rm -rf "$work"
mkdir -p "$work"
build=$work/build
warning="VALDERA_PUBLISHER_KEY is empty: this build trusts the throwaway key pair in $build/publisher-key"

# configure NAME ARGUMENTS...: the 64-bit configuration of the sources into the one build folder; its output
# goes to WORK/NAME.log.
configure() {
    local name=$1
    shift
    if ! (cd "$source_dir" && cmake --preset win64 -B "$build" -DVALDERA_BUILD_TESTS=OFF "$@") \
        >"$work/$name.log" 2>&1; then
        tail -n 20 "$work/$name.log" >&2
        fail "$name: the configuration failed"
    fi
}
warned() { grep -q "^CMake Warning" "$work/$1.log" && tr -s ' \n' ' ' <"$work/$1.log" | grep -qF "$warning"; }

configure first
warned first || fail "first configure without a key: no warning"
key_digest=$(sha256sum "$build/publisher-key/publisher.pem" 2>/dev/null)
[ -n "$key_digest" ] || fail "first configure without a key: no throwaway key pair"

configure second
warned second || fail "second configure without a key: no warning"
[ "$(sha256sum "$build/publisher-key/publisher.pem" 2>/dev/null)" = "$key_digest" ] ||
    fail "second configure without a key: the throwaway key pair was made again"
title=$(cat "$build/window-title.txt")
[ "$title" = "TESTE - sem a chave de assinatura oficial" ] || fail "without a key, the window is titled '$title'"

configure with-key -DVALDERA_PUBLISHER_KEY="$build/publisher-key/publisher.pub.pem"
warned with-key && fail "a configure with the publisher's key still warns"
title=$(cat "$build/window-title.txt")
[ "$title" = Form1 ] || fail "with the publisher's key, the window is titled '$title'"

finish keyless_configure
