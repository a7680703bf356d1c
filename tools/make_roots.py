#!/usr/bin/env python3
"""Writes data/roots.pem, the compiled-in bundle of trusted root certificates,
from Mozilla's own root list: NSS's certdata.txt, with nssckbi.h beside it for
the list's version.

The bundle is the common single-file form of that list, as curl's
mk-ca-bundle writes it: "##" header comments, then for every certificate that
certdata.txt trusts to issue server certificates (its trust object has
CKA_TRUST_SERVER_AUTH CKT_NSS_TRUSTED_DELEGATOR) and that has not expired at
generation time, its CKA_LABEL as a title, an underline of "=", and the PEM
block with base64 lines of 76 characters, then a blank line.

One addition: a root with a server distrust date (CKA_NSS_SERVER_DISTRUST_AFTER,
on the certificate object or on its trust object) gets the line
"## server-distrust-after: YYYY-MM-DDTHH:MM:SSZ" between its underline and its
BEGIN line.  Other readers pass over it as a comment; the program refuses
leaves issued after that date under such a root.

Usage: tools/make_roots.py CERTDATA NSSCKBI OUTPUT --source TEXT [--nss-version V] [--now TIME]
  --source       where certdata.txt came from, for the header
  --nss-version  the NSS release the file belongs to, if known
  --now          the generation time, YYYY-MM-DDTHH:MM:SSZ (default: now)
scripts/refresh-roots.sh runs it on the newest copy Debian serves.
"""
import argparse
import base64
import datetime
import hashlib
import re
import subprocess
import sys

SERVER_TRUSTED = "CKT_NSS_TRUSTED_DELEGATOR"


class CertdataError(Exception):
    pass


def read_objects(text):
    """The objects of certdata.txt after BEGINDATA, each a dict from attribute
    name to (type, value): bytes for MULTILINE_OCTAL, text without its quotes
    for UTF8, the value token otherwise."""
    lines = iter(text.splitlines())
    for line in lines:
        if line.strip() == "BEGINDATA":
            break
    else:
        raise CertdataError("no BEGINDATA line")
    objects, current = [], None
    for line in lines:
        if not line.strip() or line.startswith("#"):
            continue
        name, kind, *rest = line.split(None, 2)
        if name == "CKA_CLASS":
            current = {}
            objects.append(current)
        elif current is None:
            raise CertdataError("attribute before the first CKA_CLASS: %s" % line)
        if kind == "MULTILINE_OCTAL":
            octets = bytearray()
            for value_line in lines:
                if value_line.strip() == "END":
                    break
                octets.extend(int(o, 8) for o in value_line.strip().split("\\")[1:])
            else:
                raise CertdataError("%s: no END line" % name)
            current[name] = (kind, bytes(octets))
        elif kind == "UTF8":
            value = rest[0] if rest else ""
            if not (value.startswith('"') and value.endswith('"')):
                raise CertdataError("%s: not a quoted text: %s" % (name, value))
            current[name] = (kind, value[1:-1])
        else:
            current[name] = (kind, rest[0] if rest else "")
    return objects


def asn1_time(octets):
    """An ASN.1 UTCTime (YYMMDDHHMMSSZ) or GeneralizedTime (YYYYMMDDHHMMSSZ)
    in ASCII, as a UTC datetime."""
    text = octets.decode("ascii")
    if re.fullmatch(r"\d{12}Z", text):
        year = int(text[:2])
        text = ("19" if year >= 50 else "20") + text
    if not re.fullmatch(r"\d{14}Z", text):
        raise CertdataError("not a UTC time: %r" % text)
    return datetime.datetime.strptime(text, "%Y%m%d%H%M%SZ").replace(tzinfo=datetime.timezone.utc)


def not_after(der):
    """The end of a certificate's validity, as OpenSSL reads it."""
    printed = subprocess.run(["openssl", "x509", "-inform", "DER", "-noout", "-enddate",
                              "-dateopt", "iso_8601"], input=der, capture_output=True,
                             check=True).stdout.decode("ascii").strip()
    if not printed.startswith("notAfter="):
        raise CertdataError("unexpected output of openssl x509: %r" % printed)
    return datetime.datetime.strptime(printed[len("notAfter="):], "%Y-%m-%d %H:%M:%SZ").replace(
        tzinfo=datetime.timezone.utc)


def distrust_after(obj):
    """The server distrust date an object carries, or None."""
    kind, value = obj.get("CKA_NSS_SERVER_DISTRUST_AFTER", ("CK_BBOOL", "CK_FALSE"))
    if kind == "CK_BBOOL" and value == "CK_FALSE":
        return None
    if kind != "MULTILINE_OCTAL":
        raise CertdataError("CKA_NSS_SERVER_DISTRUST_AFTER of unknown form: %s %s" % (kind, value))
    return asn1_time(value)


def server_roots(objects, now):
    """The roots certdata.txt trusts for servers that have not expired at
    `now`, in file order, as (label, DER, distrust date or None); and the
    labels of those left out, by reason."""
    trust = {}
    for obj in objects:
        if obj["CKA_CLASS"][1] == "CKO_NSS_TRUST":
            trust[(obj["CKA_ISSUER"][1], obj["CKA_SERIAL_NUMBER"][1])] = obj
    roots, left_out = [], {"not trusted for servers": [], "expired": []}
    for cert in objects:
        if cert["CKA_CLASS"][1] != "CKO_CERTIFICATE":
            continue
        label = cert["CKA_LABEL"][1]
        obj = trust.get((cert["CKA_ISSUER"][1], cert["CKA_SERIAL_NUMBER"][1]))
        if obj is None:
            raise CertdataError("no trust object for %r" % label)
        if obj["CKA_TRUST_SERVER_AUTH"][1] != SERVER_TRUSTED:
            left_out["not trusted for servers"].append(label)
            continue
        # A root dated in both places gets the earlier date.
        dates = [d for d in (distrust_after(cert), distrust_after(obj)) if d is not None]
        der = cert["CKA_VALUE"][1]
        if not_after(der) < now:
            left_out["expired"].append(label)
            continue
        roots.append((label, der, min(dates) if dates else None))
    return roots, left_out


def root_list_version(nssckbi):
    match = re.search(r'^#define NSS_BUILTINS_LIBRARY_VERSION "([0-9.]+)"', nssckbi, re.M)
    if not match:
        raise CertdataError("no NSS_BUILTINS_LIBRARY_VERSION in nssckbi.h")
    return match.group(1)


def utc_text(time):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ")


def bundle(roots, version, nss_version, source, certdata_sha256, now):
    nss = "NSS %s" % nss_version if nss_version else "NSS (release not recorded by the source)"
    out = [
        "##",
        "## Bundle of CA Root Certificates",
        "##",
        "## Mozilla's CA root list, version %s (from nssckbi.h), of %s." % (version, nss),
        "## Extracted from certdata.txt on %s: every certificate trusted to issue" % utc_text(now),
        "## server certificates that had not expired then.",
        "## Source: %s" % source,
        "## certdata.txt SHA-256: %s" % certdata_sha256,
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
            out.append("## server-distrust-after: %s" % utc_text(distrust))
        out.append("-----BEGIN CERTIFICATE-----")
        out.extend(b64[i:i + 76] for i in range(0, len(b64), 76))
        out.append("-----END CERTIFICATE-----")
        out.append("")
    return ("\n".join(out) + "\n").encode("utf-8")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("certdata")
    parser.add_argument("nssckbi")
    parser.add_argument("output")
    parser.add_argument("--source", required=True)
    parser.add_argument("--nss-version")
    parser.add_argument("--now", type=lambda t: datetime.datetime.strptime(t, "%Y-%m-%dT%H:%M:%SZ")
                        .replace(tzinfo=datetime.timezone.utc))
    args = parser.parse_args()
    now = args.now or datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    with open(args.certdata, "rb") as f:
        certdata = f.read()
    with open(args.nssckbi, encoding="utf-8") as f:
        version = root_list_version(f.read())
    try:
        roots, left_out = server_roots(read_objects(certdata.decode("utf-8")), now)
    except CertdataError as e:
        sys.exit("make_roots: %s: %s" % (args.certdata, e))
    data = bundle(roots, version, args.nss_version, args.source,
                  hashlib.sha256(certdata).hexdigest(), now)
    with open(args.output, "wb") as f:
        f.write(data)
    dated = sum(1 for _, _, d in roots if d is not None)
    print("%s: root list %s, %d certificates (%d with a server distrust date), %d bytes" % (
        args.output, version, len(roots), dated, len(data)))
    for reason, labels in left_out.items():
        print("left out, %s: %d" % (reason, len(labels)))
        for label in labels:
            print("  %s" % label)


if __name__ == "__main__":
    main()
