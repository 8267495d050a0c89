#!/usr/bin/env bash
# Two clean builds of the installer from the same sources give byte-identical programs: one from the
# source tree into a build folder inside it, one from a copy of the sources at another path into a build
# folder outside that copy, one after the other and in different time zones. Both use the 64-bit
# toolchain and a publisher key of their own, outside both trees.
#
#   reproducible_build.sh SOURCE_DIR WORK_DIR
#
# ccache, when installed, keeps the cost of later runs down; its base folder is switched off, so that it
# keys every object on the absolute paths of its build: an object it hands back is one the compiler made
# at that very path, and the two builds never share one.
set -euo pipefail

source_dir=$(realpath -- "$1")
work=$(realpath -m -- "$2")
program=valdera-installer.exe

die() {
    echo "reproducible_build: $*" >&2
    exit 1
}

# The public key both builds are given; kept between runs so that cached objects stay valid.
mkdir -p "$work"
key=$work/publisher.pub.pem
if [ ! -f "$key" ]; then
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 2>/dev/null |
        openssl pkey -pubout -out "$key.new"
    mv "$key.new" "$key"
fi

inside=$work/first-build
copy=$work/copy-of-the-sources/valdera
outside=$work/second-build-at-another-path
rm -rf "$inside" "$copy" "$outside"
mkdir -p "$copy"
# The copy leaves out build folders (this one among them) and the version control data.
exclude=(--exclude=./build --exclude=./.git)
case $work/ in
"$source_dir"/*) exclude+=("--exclude=./$(realpath --relative-to="$source_dir" "$work")") ;;
esac
tar -C "$source_dir" "${exclude[@]}" -cf - . | tar -C "$copy" -xf -

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# build SOURCE BUILD TIME_ZONE
build() {
    echo "reproducible_build: building $1 in $2 (TZ=$3)"
    # No SOURCE_DATE_EPOCH: nothing in the program may depend on the time of the build.
    if ! (cd "$1" &&
        env -u SOURCE_DATE_EPOCH CCACHE_BASEDIR= TZ="$3" \
            cmake --preset win64 -B "$2" -DVALDERA_BUILD_TESTS=OFF -DVALDERA_PUBLISHER_KEY="$key" \
            "${launcher[@]}" &&
        env -u SOURCE_DATE_EPOCH CCACHE_BASEDIR= TZ="$3" \
            cmake --build "$2" --target valdera-installer) >"$2.log" 2>&1; then
        tail -n 40 "$2.log" >&2
        die "the build in $2 failed (whole output in $2.log)"
    fi
}
build "$source_dir" "$inside" UTC0
build "$copy" "$outside" XYZ-5:45

a=$inside/$program b=$outside/$program
if ! cmp -s "$a" "$b"; then
    echo "reproducible_build: the two programs differ (both builds are kept):" >&2
    sha256sum "$a" "$b" >&2
    echo "sizes $(stat -c %s "$a") and $(stat -c %s "$b") bytes; first differing bytes (offset from 1, octal):" >&2
    cmp -l "$a" "$b" 2>/dev/null | head -n 20 >&2 || true
    exit 1
fi
echo "reproducible_build: both programs are $(sha256sum "$a" | cut -d' ' -f1)"
rm -rf "$inside" "$copy" "$outside"
