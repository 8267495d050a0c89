"""Throwaway TLS certificates for the tests' servers, made afresh by each test run: a root, and the server
certificates it issues (EC P-256, as a small CA of today would). Nothing here is trusted anywhere but in the
tests that hand the root to their client.

    python3 test_certificates.py FOLDER

writes into FOLDER:
    root.pem, root.der        the root (PEM for OpenSSL, DER for the Windows store)
    localhost.pem/.key        for localhost, valid now
    expired.pem/.key          for localhost, its validity over two days ago
    not-yet-valid.pem/.key    for localhost, valid from two days on (a computer clock set back shows
                              every certificate so)
    other-host.pem/.key       valid now, for another host name only
    untrusted.pem/.key        for localhost, valid now, issued by a root that nobody trusts
Each .pem of a server holds its certificate alone; the root stays out of what servers send.
"""

import datetime
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

# name: (DNS names, first day valid, last day valid), days counted from now.
SERVERS = {
    "localhost": (["localhost"], -1, 30),
    "expired": (["localhost"], -30, -2),
    "not-yet-valid": (["localhost"], 2, 30),
    "other-host": (["other.invalid"], -1, 30),
}
UNTRUSTED = "untrusted"


def _name(text):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, text)])


def _root(common_name, now):
    key = ec.generate_private_key(ec.SECP256R1())
    certificate = (
        x509.CertificateBuilder()
        .subject_name(_name(common_name))
        .issuer_name(_name(common_name))
        .public_key(key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(now - datetime.timedelta(days=60))
        .not_valid_after(now + datetime.timedelta(days=60))
        .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
        .add_extension(x509.KeyUsage(digital_signature=False, content_commitment=False, key_encipherment=False,
                                     data_encipherment=False, key_agreement=False, key_cert_sign=True, crl_sign=True,
                                     encipher_only=False, decipher_only=False), critical=True)
        .add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), critical=False)
        .sign(key, hashes.SHA256())
    )
    return key, certificate


def _server(names, first_day, last_day, issuer_key, issuer, now):
    key = ec.generate_private_key(ec.SECP256R1())
    certificate = (
        x509.CertificateBuilder()
        .subject_name(_name(names[0]))
        .issuer_name(issuer.subject)
        .public_key(key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(now + datetime.timedelta(days=first_day))
        .not_valid_after(now + datetime.timedelta(days=last_day))
        .add_extension(x509.SubjectAlternativeName([x509.DNSName(name) for name in names]), critical=False)
        .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
        .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
        .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(issuer_key.public_key()), critical=False)
        .sign(issuer_key, hashes.SHA256())
    )
    return key, certificate


def _write(folder, name, key, certificate):
    with open(os.path.join(folder, name + ".pem"), "wb") as file:
        file.write(certificate.public_bytes(serialization.Encoding.PEM))
    with open(os.path.join(folder, name + ".key"), "wb") as file:
        file.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                     serialization.NoEncryption()))


def make(folder):
    """Writes the certificates into `folder` (made if missing); returns it."""
    os.makedirs(folder, exist_ok=True)
    now = datetime.datetime.now(datetime.timezone.utc)
    root_key, root = _root("Valdera test root", now)
    with open(os.path.join(folder, "root.pem"), "wb") as file:
        file.write(root.public_bytes(serialization.Encoding.PEM))
    with open(os.path.join(folder, "root.der"), "wb") as file:
        file.write(root.public_bytes(serialization.Encoding.DER))
    for name, (names, first_day, last_day) in SERVERS.items():
        _write(folder, name, *_server(names, first_day, last_day, root_key, root, now))
    stranger_key, stranger = _root("Valdera untrusted root", now)
    _write(folder, UNTRUSTED, *_server(["localhost"], -1, 30, stranger_key, stranger, now))
    return folder


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: test_certificates.py FOLDER")
    make(sys.argv[1])
