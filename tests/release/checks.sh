# Sourced by the release tests: a failed check is reported and counted, the test goes on, and the count
# decides the verdict at the end.
failures=0

# fail MESSAGE
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# finish TEST_NAME: exit 1 when a check failed.
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$1: $failures failure(s)" >&2
        exit 1
    fi
    echo "$1: all cases passed"
}
