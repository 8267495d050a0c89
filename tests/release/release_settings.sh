#!/usr/bin/env bash
# The programs the tests run under Wine are built as the 64-bit release is: a folder configured with the
# release's settings (scripts/release-configure, which scripts/release uses) compiles and links
# valdera-installer with the very commands of the tests' build, compiler cache aside, and the values the
# build hands the program differ only in the server address, the publisher's key (and the window title and
# file description that tell a build without it) and the minimum release. The installer's https test link
# is the same program again, but for its own server address. Configures only: nothing is compiled.
#
#   release_settings.sh SOURCE_DIR TESTS_BUILD_DIR WORK_DIR
set -uo pipefail

source_dir=$(realpath -- "$1")
tests_build=$(realpath -- "$2")
work=$(realpath -m -- "$3")
source "$(dirname -- "$0")/checks.sh"

mkdir -p "$work"
release_build=$work/build
rm -rf "$release_build"
key=$work/publisher.pub.pem
if [ ! -f "$key" ]; then
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 2>/dev/null |
        openssl pkey -pubout -out "$key.new" && mv "$key.new" "$key"
fi
if ! (cd "$source_dir" &&
    scripts/release-configure win64 "$release_build" https://downloads.example.com/ "$key" 7) \
    >"$work/configure.log" 2>&1; then
    tail -n 20 "$work/configure.log" >&2
    fail "the release's configuration failed"
    finish release_settings
fi

# commands BUILD TARGET: every command ninja runs to make TARGET, the build folder written BUILD and the
# compiler cache left out (a release compiles every object anew; ccache hands back what the compiler made),
# sorted: the order ninja lists them in is no setting.
commands() {
    local launchers
    launchers=$(sed -n 's/^CMAKE_C\(XX\)\?_COMPILER_LAUNCHER:[A-Z]*=\(.\+\)$/\2/p' "$1/CMakeCache.txt" | sort -u)
    ninja -C "$1" -t commands "$2" | sed "s#$1#BUILD#g" | while IFS= read -r line; do
        for launcher in $launchers; do line=${line#"$launcher "}; done
        printf '%s\n' "$line"
    done | sort
}

# same WHAT EXPECTED ACTUAL: a failure naming WHAT, with the lines that differ, unless both files agree.
same() {
    if ! diff "$2" "$3" >"$work/diff.txt"; then
        cut -c1-400 "$work/diff.txt" | head -n 40 >&2
        fail "$1 (< the tests' build, > the other)"
    fi
}

commands "$tests_build" valdera-installer >"$work/tests.commands"
commands "$release_build" valdera-installer >"$work/release.commands"
[ -s "$work/tests.commands" ] || fail "ninja listed no command for valdera-installer"
same "the release compiles or links valdera-installer otherwise than the tests' build" \
    "$work/tests.commands" "$work/release.commands"

# The values handed to the program: the build settings and the version resource's header. Lines that may
# differ are those named; publisher_key_point.h is the key itself.
settings() { grep -v -E 'VALDERA_(SERVER_URL|MINIMUM_RELEASE|WINDOW_TITLE|THROWAWAY_KEY|FILE_DESCRIPTION) ' "$1"; }
for header in generated/build_config.h resources/version/version.h; do
    settings "$tests_build/$header" >"$work/tests.header"
    settings "$release_build/$header" >"$work/release.header"
    same "$header holds another value than the server, the key and the minimum release" \
        "$work/tests.header" "$work/release.header"
done
sed "s#$tests_build#BUILD#g" "$tests_build/resources/uninstaller_payload.rc" >"$work/tests.rc"
sed "s#$release_build#BUILD#g" "$release_build/resources/uninstaller_payload.rc" >"$work/release.rc"
same "the uninstaller is carried otherwise" "$work/tests.rc" "$work/release.rc"

# The https test link: its own build settings' header, and only the file with the server address compiled
# again with it; its commands written as those of valdera-installer, less that compile, must be the same.
https_config=tests/e2e/https-config/build_config.h
grep -v -E 'VALDERA_SERVER_URL ' "$tests_build/generated/build_config.h" >"$work/tests.header"
grep -v -E 'VALDERA_SERVER_URL ' "$tests_build/$https_config" >"$work/https.header"
same "the https link's build settings differ in more than the server address" "$work/tests.header" \
    "$work/https.header"
commands "$tests_build" valdera-installer-https |
    sed -e 's# -IBUILD/tests/e2e/https-config##' \
        -e 's#tests/e2e/CMakeFiles/valdera-installer-https.dir/__/__/app/#app/CMakeFiles/valdera-installer.dir/#g' \
        -e 's# app/CMakeFiles/valdera-installer.dir/server_url.cpp.obj##' \
        -e 's#tests/e2e/valdera-installer-https.exe#valdera-installer.exe#g' \
        -e 's#tests/e2e/libvaldera-installer-https.dll.a#app/libvaldera-installer.dll.a#' \
        -e 's#cd BUILD/tests/e2e#cd BUILD/app#' |
    grep -v -F -e '-o app/CMakeFiles/valdera-installer.dir/server_url.cpp.obj ' | sort >"$work/https.commands"
same "the https link is built otherwise than valdera-installer, its server address aside" \
    "$work/tests.commands" "$work/https.commands"

finish release_settings
