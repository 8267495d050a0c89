#!/usr/bin/env bash
# scripts/release, run from a copy in a small git repository of its own, with stand-ins for the setup, for
# cmake and for the signing script, so that no real build runs:
# - wrong arguments and a checkout that is not a commit are refused with a clear message before anything
#   is installed or built;
# - a release builds each program (32-bit and 64-bit) twice, from fresh copies at different paths, in different
#   time zones, with SOURCE_DATE_EPOCH at the commit's time and without a compiler cache, handing cmake the
#   server and key;
# - two identical builds of each become build/release/, both signed when asked, and the digests are printed;
# - two programs that differ stop the release loudly, keep both builds and leave the last release alone.
#
#   release_script.sh SOURCE_DIR WORK_DIR
set -uo pipefail

release=$(realpath -- "$1")/scripts/release
work=$(realpath -m -- "$2")
source "$(dirname -- "$0")/checks.sh"

rm -rf "$work"
project=$work/project
mkdir -p "$project/scripts" "$work/bin" "$work/tmp"
cp "$release" "$release-configure" "$project/scripts/"
printf '#!/bin/sh\ntouch "$(dirname "$0")/../setup-ran"\n' >"$project/scripts/setup"
# The signing stand-in: OUT is PROGRAM with one line more.
printf '#!/bin/sh\n{ cat "$5"; echo signed; } >"$6"\n' >"$project/scripts/authenticode-sign"
chmod +x "$project/scripts/setup" "$project/scripts/authenticode-sign"
echo "sources" >"$project/CMakeLists.txt"

# The cmake stand-in. A configure ("--preset P -B DIR ARGS...") notes its arguments in DIR/settings and
# what it saw in the log; a build ("--build DIR ...") writes DIR/valdera-installer.exe from the settings,
# and with STAND_IN_LEAK=1 the build folder too, as a build that is not reproducible would.
cat >"$work/bin/cmake" <<'EOF'
#!/usr/bin/env bash
set -eu
if [ "$1" = --build ]; then
    { cat "$2/settings"; if [ "${STAND_IN_LEAK:-}" = 1 ]; then echo "$2"; fi; } >"$2/valdera-installer.exe"
    echo "build $2" >>"$STAND_IN_LOG"
    exit 0
fi
args=("$@")
for i in "${!args[@]}"; do [ "${args[$i]}" = -B ] && dir=${args[$((i + 1))]}; done
mkdir -p "$dir"
printf '%s\n' "$@" | grep -v -x -F -- "$dir" >"$dir/settings"
sources=incomplete
[ -f CMakeLists.txt ] && [ -x scripts/release ] && sources=complete
echo "configure dir=$dir source=$PWD sources=$sources TZ=${TZ-} epoch=${SOURCE_DATE_EPOCH-} launcher=${CMAKE_CXX_COMPILER_LAUNCHER-}${CMAKE_C_COMPILER_LAUNCHER-}" >>"$STAND_IN_LOG"
EOF
chmod +x "$work/bin/cmake"

git -C "$project" init -q
git -C "$project" add .
git -C "$project" -c user.name=test -c user.email=test@127.0.0.1 commit -q -m "release script"
commit_time=$(git -C "$project" log -1 --format=%ct)

mkdir -p "$work/keys"
printf 'key\n' >"$work/keys/publisher.pub.pem"
printf 'certificate\n' >"$work/keys/publisher.pem"
printf 'private key\n' >"$work/keys/publisher.key"
key=$work/keys/publisher.pub.pem cert=$work/keys/publisher.pem
# The repository here is the only one scripts/release may find, even inside another checkout.
export GIT_CEILING_DIRECTORIES=$work
export PATH=$work/bin:$PATH TMPDIR=$work/tmp STAND_IN_LOG=$work/cmake.log
# The caller's compiler cache, which the release must not use.
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
server=http://downloads.example.com/

# refused CASE_NAME EXPECTED_TEXT ARGUMENTS...: scripts/release must fail saying EXPECTED_TEXT, having run
# neither the setup nor a build.
refused() {
    local name=$1 expected=$2
    shift 2
    rm -f "$STAND_IN_LOG" "$project/setup-ran"
    if "$project/scripts/release" "$@" >"$work/out.log" 2>"$work/err.log"; then
        fail "$name: scripts/release succeeded"
    elif ! grep -qF -- "$expected" "$work/err.log"; then
        cat "$work/err.log" >&2
        fail "$name: scripts/release did not say '$expected'"
    fi
    [ -e "$project/setup-ran" ] && fail "$name: the setup ran"
    [ -e "$STAND_IN_LOG" ] && fail "$name: cmake ran"
}

refused "no arguments" "usage:"
refused "no publisher key" "usage:" --server "$server" --minimum-release 7
refused "an empty publisher key" "usage:" --server "$server" --publisher-key "" --minimum-release 7
refused "no minimum release" "usage:" --server "$server" --publisher-key "$key"
for bad in 07 -1 1.5 1000000000000000000 seven; do
    refused "minimum release $bad" "the minimum release '$bad' is not a release number" \
        --server "$server" --publisher-key "$key" --minimum-release "$bad"
done
refused "no server" "usage:" --publisher-key "$key" --minimum-release 7
refused "option without value" "usage:" --server "$server" --publisher-key
refused "unknown argument" "unknown argument '--sign'" --server "$server" --publisher-key "$key" --minimum-release 7 --sign
refused "missing publisher key" "the publisher key '$work/none.pem' is not a readable file" \
    --server "$server" --publisher-key "$work/none.pem" --minimum-release 7
refused "certificate without key" "--authenticode-cert and --authenticode-key go together" \
    --server "$server" --publisher-key "$key" --minimum-release 7 --authenticode-cert "$cert"
refused "key without certificate" "--authenticode-cert and --authenticode-key go together" \
    --server "$server" --publisher-key "$key" --minimum-release 7 --authenticode-key "$key"
refused "missing certificate" "the certificate '$work/none.pem' is not a readable file" \
    --server "$server" --publisher-key "$key" --minimum-release 7 --authenticode-cert "$work/none.pem" --authenticode-key "$key"

# A release, signed, with the key named relative to the caller's folder.
rm -f "$STAND_IN_LOG"
if ! (cd "$work/keys" && "$project/scripts/release" --server "$server" --publisher-key publisher.pub.pem \
    --minimum-release 7 --authenticode-cert publisher.pem --authenticode-key publisher.key) >"$work/out.log" 2>"$work/err.log"; then
    cat "$work/err.log" >&2
    fail "release: scripts/release failed"
fi
mapfile -t configures < <(grep '^configure ' "$STAND_IN_LOG")
if [ ${#configures[@]} -ne 4 ] || [ "$(grep -c '^build ' "$STAND_IN_LOG")" -ne 4 ]; then
    cat "$STAND_IN_LOG" >&2
    fail "release: expected four configures and four builds, two of each program"
else
    field() { grep -o " $1=[^ ]*" <<<"$2" | cut -d= -f2-; }
    for c in "${configures[@]}"; do
        [ "$(field sources "$c")" = complete ] || fail "release: configured without the commit's files: $c"
        [ "$(field epoch "$c")" = "$commit_time" ] || fail "release: SOURCE_DATE_EPOCH is not the commit's time: $c"
        [ -z "$(field launcher "$c")" ] || fail "release: the compiler cache stayed on: $c"
    done
    for pair in "0 1" "2 3"; do
        read -r a b <<<"$pair"
        for f in dir source TZ; do
            [ "$(field $f "${configures[$a]}")" != "$(field $f "${configures[$b]}")" ] ||
                fail "release: both builds of one program had the same $f"
        done
    done
fi
release_dir=$project/build/release
for program in win32:valdera-installer.exe win64:valdera-installer-x64.exe; do
    preset=${program%%:*} name=${program#*:}
    expected_settings=$(printf '%s\n' --preset "$preset" -B -DVALDERA_BUILD_TESTS=OFF "-DVALDERA_SERVER_URL=$server" \
        "-DVALDERA_PUBLISHER_KEY=$key" "-DVALDERA_MINIMUM_RELEASE=7")
    [ "$(cat "$release_dir/$name" 2>/dev/null)" = "$expected_settings" ] ||
        fail "release: $name is not the $preset program built with the server, the key's full path and the minimum release"
    [ "$(tail -n 1 "$release_dir/signed/$name" 2>/dev/null)" = signed ] || fail "release: no signed copy of $name"
done
(cd "$release_dir" && sha256sum --quiet -c SHA256SUMS && [ "$(wc -l <SHA256SUMS)" -eq 4 ]) ||
    fail "release: SHA256SUMS does not list the four programs rightly"
cmp -s "$work/out.log" "$release_dir/SHA256SUMS" || fail "release: the output is not the list of digests"
[ -z "$(ls -A "$TMPDIR")" ] || fail "release: its build folders were left in $TMPDIR"

# Two builds that differ: the release stops and the last one stays as it was.
cp -r "$release_dir" "$work/last-release"
if STAND_IN_LEAK=1 "$project/scripts/release" --server "$server" --publisher-key "$key" --minimum-release 7 >"$work/out.log" \
    2>"$work/err.log"; then
    fail "differing builds: scripts/release succeeded"
fi
grep -qF "THE TWO BUILDS DIFFER" "$work/err.log" || fail "differing builds: not said loudly"
diff -r "$work/last-release" "$release_dir" >/dev/null || fail "differing builds: the last release was changed"
kept=$(find "$TMPDIR" -name valdera-installer.exe | wc -l)
[ "$kept" -eq 2 ] || fail "differing builds: $kept programs kept for inspection, expected 2"
grep -qF "kept in $TMPDIR/" "$work/err.log" || fail "differing builds: where they are kept is not said"

echo "# changed" >>"$project/scripts/release"
refused "uncommitted change" "the checkout has uncommitted changes" --server "$server" --publisher-key "$key" --minimum-release 7
rm -rf "$project/.git"
refused "no git checkout" "git checkout" --server "$server" --publisher-key "$key" --minimum-release 7

finish release_script
