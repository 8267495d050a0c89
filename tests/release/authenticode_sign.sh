#!/usr/bin/env bash
# scripts/authenticode-sign on a built program, with a throwaway certificate authority and a code-signing
# certificate it issues, both made here: osslsigncode verifies the signed copy against that authority
# and no other, a changed byte breaks it, and the copy is exactly the program plus its signature. A
# certificate with the wrong key, or a file that is missing, is refused and writes nothing.
#
#   authenticode_sign.sh SOURCE_DIR PROGRAM WORK_DIR
set -uo pipefail

sign=$(realpath -- "$1")/scripts/authenticode-sign
program=$(realpath -- "$2")
work=$(realpath -m -- "$3")
source "$(dirname -- "$0")/checks.sh"

rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1

# make_ca NAME: a self-signed authority NAME.pem with its key NAME.key.
make_ca() {
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=Throwaway $1" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign \
        -keyout "$1.key" -out "$1.pem" 2>/dev/null
}
make_ca authority && make_ca other-authority || exit 1
openssl req -newkey rsa:2048 -nodes -subj "/CN=Throwaway Publisher" -keyout publisher.key -out publisher.csr \
    2>/dev/null || exit 1
printf '%s\n' basicConstraints=CA:FALSE keyUsage=critical,digitalSignature extendedKeyUsage=codeSigning \
    >code-signing.ext
openssl x509 -req -in publisher.csr -CA authority.pem -CAkey authority.key -CAcreateserial -days 2 \
    -extfile code-signing.ext -out publisher.pem 2>/dev/null || exit 1

cp "$program" unsigned.exe
"$sign" --cert publisher.pem --key publisher.key unsigned.exe signed.exe || fail "signing failed"
cmp -s "$program" unsigned.exe || fail "signing changed the program it read"

# One byte of the code, well inside the program, turned over.
python3 -c 'import sys; d = bytearray(open(sys.argv[1], "rb").read()); d[4096] ^= 0xFF; open(sys.argv[2], "wb").write(d)' \
    signed.exe changed.exe || exit 1

# file, trust anchor, whether osslsigncode must accept it
while read -r file anchor accepted; do
    if osslsigncode verify -CAfile "$anchor" -in "$file" >verify.log 2>&1; then verdict=yes; else verdict=no; fi
    if [ "$verdict" != "$accepted" ]; then
        cat verify.log >&2
        fail "verify $file against $anchor: accepted=$verdict, expected $accepted"
    fi
done <<'CASES'
signed.exe authority.pem yes
signed.exe other-authority.pem no
changed.exe authority.pem no
unsigned.exe authority.pem no
CASES

# The signature taken off and put on the unsigned program gives the signed copy byte for byte: the
# signed program is the built one and nothing else.
osslsigncode extract-signature -in signed.exe -out signature.p7 >/dev/null 2>&1 || fail "extract-signature failed"
osslsigncode attach-signature -sigin signature.p7 -CAfile authority.pem -in unsigned.exe -out reattached.exe \
    >/dev/null 2>&1 || fail "attach-signature failed"
cmp -s reattached.exe signed.exe || fail "unsigned program plus signature is not the signed copy"

# Refusals: arguments, expected text on stderr. None may leave an output behind.
while IFS='|' read -r arguments expected; do
    read -r -a args <<<"$arguments"
    rm -f refused.exe
    if "$sign" "${args[@]}" unsigned.exe refused.exe >/dev/null 2>refused.log; then
        fail "signing with '$arguments' succeeded"
    elif ! grep -qF -- "$expected" refused.log; then
        cat refused.log >&2
        fail "signing with '$arguments' did not say '$expected'"
    fi
    [ -e refused.exe ] && fail "signing with '$arguments' left refused.exe behind"
    leftovers=$(find . -name '.authenticode-sign.*')
    [ -z "$leftovers" ] || fail "signing with '$arguments' left $leftovers behind"
done <<'CASES'
--cert publisher.pem --key authority.key|nothing was written
--cert missing.pem --key publisher.key|the certificate 'missing.pem' is not a readable file
--cert publisher.pem --key missing.key|the key 'missing.key' is not a readable file
--cert publisher.pem|usage:
CASES

finish authenticode_sign
