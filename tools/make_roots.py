#!/usr/bin/env python3
"""Writes data/roots.pem, the compiled-in bundle of trusted root certificates,
from Mozilla's own root list as NSS compiles it into its built-in root token,
libnssckbi.so, read through PKCS#11.

The token holds every object of Mozilla's list: a certificate object and a
trust object per root, the trust object naming its certificate by
CKA_CERT_SHA1_HASH.  Its library version (C_GetInfo) is the root-list
version.  The bundle is the common single-file form of that list, as curl's
mk-ca-bundle writes it: "##" header comments, then for every certificate
whose trust object has CKA_TRUST_SERVER_AUTH CKT_NSS_TRUSTED_DELEGATOR and
that has not expired when the file is made, its CKA_LABEL as a title, an
underline of "=", and the PEM block with base64 lines of 76 characters, then
a blank line.

One addition: a root with a server distrust date (CKA_NSS_SERVER_DISTRUST_AFTER,
on the certificate object or on its trust object; the earlier if both) gets
the line "## server-distrust-after: YYYY-MM-DDTHH:MM:SSZ" between its
underline and its BEGIN line.  Other readers pass over it as a comment; the
program refuses leaves issued after that date under such a root.  That form
(UTC to the second, a four-digit year, the line right before BEGIN) is the
only one the program reads (client/root_index.h), and the build fails on any
other line that begins "## server-distrust-after": a date this script cannot
write in it stops the script instead.

Usage:
  tools/make_roots.py --root-list MODULE
      prints the root-list version of the token in MODULE
  tools/make_roots.py MODULE OUTPUT --package "NAME VERSION ARCH" --deb-sha256 HEX [--now TIME]
      writes the bundle to OUTPUT and prints which roots came, went, were
      renamed or got another date against the OUTPUT it replaces
  --package     the Debian binary package MODULE was unpacked from, for the header
  --deb-sha256  the SHA-256 of that package's .deb, for the header
  --now         the time that decides expiry, YYYY-MM-DDTHH:MM:SSZ (default: now)
Exit status 75 when MODULE does not load.  Reading the token needs PyKCS11
(Debian's python3-pykcs11, under Debian's /usr/bin/python3); selecting and
writing do not.  scripts/refresh-roots.sh runs it on the newest libnss3 that
Debian serves.
"""
import argparse
import base64
import datetime
import hashlib
import re
import struct
import subprocess
import sys

# PKCS#11 numbers, and NSS's vendor numbers for its trust objects.
CKA_CLASS = 0x00000000
CKA_LABEL = 0x00000003
CKA_VALUE = 0x00000011
CKO_CERTIFICATE = 0x00000001
CKO_NSS_TRUST = 0xCE534353
CKA_TRUST_SERVER_AUTH = 0xCE536358
CKA_CERT_SHA1_HASH = 0xCE5363B4
CKA_NSS_SERVER_DISTRUST_AFTER = 0xCE534373
CKT_NSS_TRUSTED_DELEGATOR = 0xCE534352

# What the reader asks of every object; an attribute the object lacks is None.
ATTRIBUTES = (CKA_CLASS, CKA_LABEL, CKA_VALUE, CKA_CERT_SHA1_HASH, CKA_TRUST_SERVER_AUTH,
              CKA_NSS_SERVER_DISTRUST_AFTER)

EX_TEMPFAIL = 75


class TokenError(Exception):
    pass


class ModuleUnavailable(Exception):
    pass


def read_token(module):
    """The root-list version of the built-in token in `module` ("2.92"), and
    its objects in the token's order, each a dict from every number of
    ATTRIBUTES to the attribute's raw bytes, or None where the object has no
    such attribute."""
    try:
        import PyKCS11
    except ImportError:
        raise TokenError("reading the token needs PyKCS11: Debian's python3-pykcs11, "
                         "run by /usr/bin/python3")
    lib = PyKCS11.PyKCS11Lib()
    try:
        lib.load(module)
    except PyKCS11.PyKCS11Error as e:
        # PyKCS11 has printed the loader's own reason on standard error.
        raise ModuleUnavailable("%s does not load as a PKCS#11 module: %s" % (module, e))
    info = lib.getInfo()
    version = "%d.%d" % info.libraryVersion
    slots = lib.getSlotList(tokenPresent=True)
    if len(slots) != 1:
        raise TokenError("%d slots with a token in %s, not one" % (len(slots), module))
    session = lib.openSession(slots[0])
    try:
        objects = [
            dict(zip(ATTRIBUTES, (None if v is None else bytes(v) for v in
                                  session.getAttributeValue(handle, ATTRIBUTES, allAsBinary=True))))
            for handle in session.findObjects()
        ]
    finally:
        session.closeSession()
    return version, objects


def ulong(value, name):
    """A CK_ULONG attribute's value: its bytes in the machine's order."""
    try:
        return struct.unpack("L", value)[0]
    except (struct.error, TypeError):
        raise TokenError("%s is not a CK_ULONG: %r" % (name, value))


def label_text(value):
    """CKA_LABEL without the NUL byte the token ends it with."""
    return value.rstrip(b"\0").decode("utf-8")


def asn1_time(octets):
    """An ASN.1 UTCTime (YYMMDDHHMMSSZ) or GeneralizedTime (YYYYMMDDHHMMSSZ)
    in ASCII, as a UTC datetime."""
    text = octets.decode("ascii", "replace")
    if re.fullmatch(r"\d{12}Z", text):
        year = int(text[:2])
        text = ("19" if year >= 50 else "20") + text
    if not re.fullmatch(r"\d{14}Z", text):
        raise TokenError("not a UTC time: %r" % octets)
    try:
        time = datetime.datetime.strptime(text, "%Y%m%d%H%M%SZ")
    except ValueError:  # no such day or time of day, a leap second among them
        raise TokenError("not a UTC time: %r" % octets)
    return time.replace(tzinfo=datetime.timezone.utc)


def not_after(der):
    """The end of a certificate's validity, as OpenSSL reads it."""
    printed = subprocess.run(["openssl", "x509", "-inform", "DER", "-noout", "-enddate",
                              "-dateopt", "iso_8601"], input=der, capture_output=True,
                             check=True).stdout.decode("ascii").strip()
    if not printed.startswith("notAfter="):
        raise TokenError("unexpected output of openssl x509: %r" % printed)
    return datetime.datetime.strptime(printed[len("notAfter="):], "%Y-%m-%d %H:%M:%SZ").replace(
        tzinfo=datetime.timezone.utc)


def distrust_after(obj):
    """The server distrust date an object carries, or None: the attribute is
    absent, a CK_BBOOL false (one zero byte), or the date in ASCII."""
    value = obj[CKA_NSS_SERVER_DISTRUST_AFTER]
    if value is None or value == b"\0":
        return None
    try:
        return asn1_time(value)
    except TokenError:
        raise TokenError("CKA_NSS_SERVER_DISTRUST_AFTER of unknown form: %r" % value)


def server_roots(objects, now):
    """The roots the token trusts for servers that have not expired at `now`,
    in the token's order, as (label, DER, distrust date or None); and the
    labels of those left out, by reason."""
    trust = {}
    for obj in objects:
        if ulong(obj[CKA_CLASS], "CKA_CLASS") == CKO_NSS_TRUST:
            sha1 = obj[CKA_CERT_SHA1_HASH]
            if sha1 in trust:
                raise TokenError("two trust objects for the certificate of SHA-1 %s" % sha1.hex())
            trust[sha1] = obj
    roots, left_out = [], {"not trusted for servers": [], "expired": []}
    for cert in objects:
        if ulong(cert[CKA_CLASS], "CKA_CLASS") != CKO_CERTIFICATE:
            continue
        label, der = label_text(cert[CKA_LABEL]), cert[CKA_VALUE]
        obj = trust.get(hashlib.sha1(der).digest())
        if obj is None:
            raise TokenError("no trust object for %r" % label)
        if ulong(obj[CKA_TRUST_SERVER_AUTH], "CKA_TRUST_SERVER_AUTH") != CKT_NSS_TRUSTED_DELEGATOR:
            left_out["not trusted for servers"].append(label)
            continue
        dates = [d for d in (distrust_after(cert), distrust_after(obj)) if d is not None]
        if not_after(der) < now:
            left_out["expired"].append(label)
            continue
        roots.append((label, der, min(dates) if dates else None))
    return roots, left_out


def utc_text(time):
    """`time` as YYYY-MM-DDTHH:MM:SSZ, the form of a distrust date in the
    bundle; a time that the form cannot state (not UTC, a fraction of a
    second) is refused.  Written field by field: strftime's %Y gives a year
    before 1000 fewer than four digits."""
    if time.utcoffset() != datetime.timedelta(0) or time.microsecond:
        raise TokenError("a time that YYYY-MM-DDTHH:MM:SSZ cannot state: %s" % time.isoformat())
    return "%04d-%02d-%02dT%02d:%02d:%02dZ" % (time.year, time.month, time.day, time.hour,
                                                time.minute, time.second)


# The date line in the one form that the program reads; the build fails on a
# line that begins "## server-distrust-after" in any other.
DISTRUST_LINE = re.compile(r"## server-distrust-after: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")


def distrust_line(time):
    line = "## server-distrust-after: %s" % utc_text(time)
    if not DISTRUST_LINE.fullmatch(line):
        raise TokenError("a distrust date line the program would not read: %r" % line)
    return line


def bundle(roots, version, package, deb_sha256):
    """The bundle's text, as UTF-8.  It names no generation time, so that
    the same token gives the same file until one of its roots expires."""
    name, package_version, arch = package.split()
    # "2:3.132-1" -> "3.132": the upstream part of libnss3's version is the
    # NSS release.
    nss = re.sub(r"^[0-9]+:", "", package_version).rsplit("-", 1)[0]
    out = [
        "##",
        "## Bundle of CA Root Certificates",
        "##",
        "## Mozilla's CA root list, version %s, as NSS %s compiles it into its" % (version, nss),
        "## built-in root token, libnssckbi.so, read from Debian's binary package",
        "## %s %s (%s), .deb SHA-256:" % (name, package_version, arch),
        "## %s" % deb_sha256,
        "## Every certificate the token trusts to issue server certificates that",
        "## had not expired when this file was made.",
        "##",
        "## %d PEM-encoded root certificates, each under a title line with its label." % len(roots),
        "## A \"## server-distrust-after:\" line right before a certificate gives the date",
        "## after which Mozilla no longer trusts that root for server certificates:",
        "## leaves issued later are refused.",
        "##",
        "## Made by tools/make_roots.py; do not edit by hand.",
        "##",
        "",
    ]
    for label, der, distrust in roots:
        b64 = base64.b64encode(der).decode("ascii")
        out.append(label)
        out.append("=" * len(label.encode("utf-8")))
        if distrust is not None:
            out.append(distrust_line(distrust))
        out.append("-----BEGIN CERTIFICATE-----")
        out.extend(b64[i:i + 76] for i in range(0, len(b64), 76))
        out.append("-----END CERTIFICATE-----")
        out.append("")
    return ("\n".join(out) + "\n").encode("utf-8")


ENTRY = re.compile(r"^([^\n#][^\n]*)\n=+\n(?:## server-distrust-after: (\S+)\n)?"
                   r"-----BEGIN CERTIFICATE-----\n([A-Za-z0-9+/=\n]+?)\n-----END CERTIFICATE-----$",
                   re.M)


def entries(text):
    """The roots of a bundle's text: a dict from DER to (title, date text or
    None)."""
    return {base64.b64decode(b64.replace("\n", "")): (title, date)
            for title, date, b64 in ENTRY.findall(text)}


def changes(old_text, new_text):
    """Report lines on what a new bundle changes against an old one, the
    roots matched by their certificate: those that came and went, those
    renamed (the same certificate under another title), and those whose
    distrust date changed."""
    old, new = entries(old_text), entries(new_text)
    came = [new[der][0] for der in new if der not in old]
    went = [old[der][0] for der in old if der not in new]
    both = [der for der in new if der in old]
    renamed = ["%s -> %s" % (old[der][0], new[der][0]) for der in both
               if old[der][0] != new[der][0]]
    dated = ["%s: %s -> %s" % (new[der][0], old[der][1] or "none", new[der][1] or "none")
             for der in both if old[der][1] != new[der][1]]
    lines = []
    for heading, items in (("came", came), ("went", went), ("renamed", renamed),
                           ("distrust date changed", dated)):
        lines.append("%s: %d" % (heading, len(items)))
        lines.extend("  " + item for item in items)
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root-list", action="store_true",
                        help="print the token's root-list version and stop")
    parser.add_argument("module")
    parser.add_argument("output", nargs="?")
    parser.add_argument("--package")
    parser.add_argument("--deb-sha256")
    parser.add_argument("--now", type=lambda t: datetime.datetime.strptime(t, "%Y-%m-%dT%H:%M:%SZ")
                        .replace(tzinfo=datetime.timezone.utc))
    args = parser.parse_args()
    if not args.root_list and not (args.output and args.package and args.deb_sha256):
        parser.error("OUTPUT, --package and --deb-sha256 are needed to write the bundle")
    now = args.now or datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    try:
        version, objects = read_token(args.module)
        if args.root_list:
            print(version)
            return
        roots, left_out = server_roots(objects, now)
    except ModuleUnavailable as e:
        print("make_roots: %s" % e, file=sys.stderr)
        sys.exit(EX_TEMPFAIL)
    except TokenError as e:
        sys.exit("make_roots: %s: %s" % (args.module, e))
    try:
        data = bundle(roots, version, args.package, args.deb_sha256)
    except TokenError as e:
        sys.exit("make_roots: %s: %s" % (args.module, e))
    try:
        with open(args.output, encoding="utf-8") as f:
            old_text = f.read()
    except FileNotFoundError:
        old_text = ""
    with open(args.output, "wb") as f:
        f.write(data)
    dated = ["%s (%s)" % (label, utc_text(d)) for label, _, d in roots if d is not None]
    print("%s: root list %s, %d certificates, %d bytes" % (args.output, version, len(roots),
                                                           len(data)))
    for heading, labels in list(left_out.items()) + [("with a server distrust date", dated)]:
        print("%s: %d" % (heading, len(labels)))
        for label in labels:
            print("  %s" % label)
    print("\n".join(changes(old_text, data.decode("utf-8"))))


if __name__ == "__main__":
    main()
