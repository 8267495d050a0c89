#!/usr/bin/env bash
# scripts/release refuses wrong arguments and a checkout that is not a commit with a clear message, before
# it installs or builds anything. It runs from a copy in a small git repository of its own, beside a
# stand-in scripts/setup that records being called.
#
#   release_refusals.sh SOURCE_DIR WORK_DIR
set -uo pipefail

release=$(realpath -- "$1")/scripts/release
work=$(realpath -m -- "$2")
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

rm -rf "$work"
project=$work/project
mkdir -p "$project/scripts"
cp "$release" "$project/scripts/release"
printf '#!/bin/sh\ntouch "$(dirname "$0")/../setup-ran"\n' >"$project/scripts/setup"
chmod +x "$project/scripts/setup"
printf 'key\n' >"$work/publisher.pub.pem"
printf 'certificate\n' >"$work/publisher.pem"
git -C "$project" init -q
git -C "$project" add scripts
git -C "$project" -c user.name=test -c user.email=test@127.0.0.1 commit -q -m "release script"

key=$work/publisher.pub.pem cert=$work/publisher.pem
# The repository here is the only one scripts/release may find, even inside another checkout.
export GIT_CEILING_DIRECTORIES=$work
# run CASE_NAME EXPECTED_TEXT ARGUMENTS...: scripts/release must fail saying EXPECTED_TEXT, having run
# neither the setup nor a build.
run() {
    local name=$1 expected=$2
    shift 2
    if "$project/scripts/release" "$@" >"$work/out.log" 2>"$work/err.log"; then
        fail "$name: scripts/release succeeded"
    elif ! grep -qF -- "$expected" "$work/err.log"; then
        cat "$work/err.log" >&2
        fail "$name: scripts/release did not say '$expected'"
    fi
    [ -e "$project/setup-ran" ] && fail "$name: the setup ran"
    [ -e "$project/build" ] && fail "$name: a build folder was made"
    rm -rf "$project/setup-ran" "$project/build"
}

server=http://127.0.0.1:18437/
run "no arguments" "usage:"
run "no publisher key" "usage:" --server "$server"
run "no server" "usage:" --publisher-key "$key"
run "option without value" "usage:" --server "$server" --publisher-key
run "unknown argument" "unknown argument '--sign'" --server "$server" --publisher-key "$key" --sign
run "missing publisher key" "the publisher key '$work/none.pem' is not a readable file" \
    --server "$server" --publisher-key "$work/none.pem"
run "certificate without key" "--authenticode-cert and --authenticode-key go together" \
    --server "$server" --publisher-key "$key" --authenticode-cert "$cert"
run "key without certificate" "--authenticode-cert and --authenticode-key go together" \
    --server "$server" --publisher-key "$key" --authenticode-key "$key"
run "missing certificate" "the certificate '$work/none.pem' is not a readable file" \
    --server "$server" --publisher-key "$key" --authenticode-cert "$work/none.pem" --authenticode-key "$key"

echo "# changed" >>"$project/scripts/release"
run "uncommitted change" "the checkout has uncommitted changes" --server "$server" --publisher-key "$key"
rm -rf "$project/.git"
run "no git checkout" "git checkout" --server "$server" --publisher-key "$key"

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "release_refusals: all cases passed"
