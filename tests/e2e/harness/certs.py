"""Throw-away certificate material for one sandbox run.

The trusted CA is the only one in the bundle that the sandbox mounts over the system store, so the
program's ordinary certificate checks decide every handshake. The other certificates exist so that
fault tests can serve the site with a certificate the program must refuse.
"""

import os
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

SITE_HOSTS = ("vendor.zentrova.test", "other.zentrova.test")
WRONG_HOST = "wrong.zentrova.test"

# Every kind of server certificate the site can present, and the CA that signs it.
SERVER_CERTIFICATES = {
    "server": "ca",
    "untrusted": "untrusted_ca",
    "expired": "ca",
    "wrong_host": "ca",
}

_CA_CONFIG = """\
[ca]
default_ca = signer

[signer]
dir = {dir}
database = {dir}/index.txt
serial = {dir}/serial
new_certs_dir = {dir}/issued
certificate = {dir}/cert.pem
private_key = {dir}/key.pem
default_md = sha256
policy = anything
copy_extensions = none
unique_subject = no
email_in_dn = no

[anything]
commonName = supplied

[ca_extensions]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash

[server_extensions]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = {alt_names}
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
"""


@dataclass(frozen=True)
class Material:
    directory: Path

    @property
    def ca_bundle(self) -> Path:
        """The bundle mounted over the system store: the trusted CA alone."""
        return self.directory / "bundle.pem"

    @property
    def ca_certificate(self) -> Path:
        return self.directory / "ca" / "cert.pem"

    def certificate(self, kind: str = "server") -> Path:
        return self.directory / kind / "cert.pem"

    def key(self, kind: str = "server") -> Path:
        return self.directory / kind / "key.pem"


def _openssl(*args: str) -> None:
    completed = subprocess.run(["openssl", *args], capture_output=True, text=True)
    if completed.returncode != 0:
        raise RuntimeError(f"openssl {' '.join(args)} failed:\n{completed.stderr}")


def _new_key(path: Path) -> None:
    _openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", str(path))


def _make_ca(directory: Path, name: str) -> None:
    directory.mkdir(parents=True)
    (directory / "issued").mkdir()
    (directory / "index.txt").write_text("")
    (directory / "serial").write_text(os.urandom(8).hex() + "\n")
    (directory / "openssl.cnf").write_text(_CA_CONFIG.format(dir=directory, alt_names="DNS:unused"))
    _new_key(directory / "key.pem")
    _openssl("req", "-new", "-key", str(directory / "key.pem"), "-subj", f"/CN={name}",
             "-out", str(directory / "request.pem"))
    _openssl("ca", "-batch", "-notext", "-selfsign", "-config", str(directory / "openssl.cnf"),
             "-extensions", "ca_extensions", "-days", "30",
             "-keyfile", str(directory / "key.pem"),
             "-in", str(directory / "request.pem"), "-out", str(directory / "cert.pem"))


def _issue(ca: Path, directory: Path, hosts: tuple[str, ...], validity: tuple[str, ...]) -> None:
    directory.mkdir(parents=True)
    config = directory / "openssl.cnf"
    config.write_text(_CA_CONFIG.format(dir=ca, alt_names=", ".join(f"DNS:{h}" for h in hosts)))
    _new_key(directory / "key.pem")
    _openssl("req", "-new", "-key", str(directory / "key.pem"), "-subj", f"/CN={hosts[0]}",
             "-out", str(directory / "request.pem"))
    _openssl("ca", "-batch", "-notext", "-config", str(config), "-extensions", "server_extensions",
             *validity, "-in", str(directory / "request.pem"), "-out", str(directory / "cert.pem"))


def generate(directory: Path) -> Material:
    directory = Path(directory).resolve()
    directory.mkdir(parents=True, exist_ok=True)
    _make_ca(directory / "ca", "Zentrova Test CA")
    _make_ca(directory / "untrusted_ca", "Zentrova Untrusted CA")
    current = ("-days", "30")
    _issue(directory / "ca", directory / "server", SITE_HOSTS, current)
    _issue(directory / "untrusted_ca", directory / "untrusted", SITE_HOSTS, current)
    _issue(directory / "ca", directory / "expired", SITE_HOSTS,
           ("-startdate", "20200101000000Z", "-enddate", "20200201000000Z"))
    _issue(directory / "ca", directory / "wrong_host", (WRONG_HOST,), current)
    (directory / "bundle.pem").write_bytes((directory / "ca" / "cert.pem").read_bytes())
    return Material(directory)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: python3 -m harness.certs DIRECTORY")
    generate(Path(sys.argv[1]))
