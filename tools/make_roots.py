#!/usr/bin/env python3
"""Writes data/roots.pem, the compiled-in bundle of trusted root certificates.

The source is Debian's ca-certificates package, whose mozilla/ folder holds
the roots of Mozilla's CA list one file each.  The output is the common
single-file form of that list: "##" header comments, then for every root a
title line, an underline of "=", the PEM block with base64 lines of 76
characters, and a blank line.

Usage: tools/make_roots.py [SOURCE_DIR] [OUTPUT] [VERSION] [EDITION]
  SOURCE_DIR defaults to /usr/share/ca-certificates/mozilla
  OUTPUT     defaults to data/roots.pem next to this script's folder
  VERSION    the ca-certificates version the folder comes from; defaults to
             the installed package's
  EDITION    the version of Mozilla's bundle in that package, if known
scripts/refresh-roots.sh runs it on the newest package Debian serves.
"""
import base64
import hashlib
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/ca-certificates/mozilla"
OUTPUT = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "..", "data", "roots.pem")
VERSION = sys.argv[3] if len(sys.argv) > 3 else None
EDITION = sys.argv[4] if len(sys.argv) > 4 else None

PEM = re.compile(rb"-----BEGIN CERTIFICATE-----\s*(.*?)\s*-----END CERTIFICATE-----", re.S)


def package_version():
    try:
        return subprocess.run(["dpkg-query", "-W", "-f=${Version}", "ca-certificates"],
                              capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def main():
    entries = []
    for name in sorted(os.listdir(SOURCE)):
        if not name.endswith(".crt"):
            continue
        with open(os.path.join(SOURCE, name), "rb") as f:
            match = PEM.search(f.read())
        if not match:
            continue
        der = base64.b64decode(b"".join(match.group(1).split()), validate=True)
        title = name[: -len(".crt")].replace("_", " ")
        entries.append((title, der))

    edition = " (bundle version %s)" % EDITION if EDITION else ""
    out = [
        "##",
        "## Bundle of CA Root Certificates",
        "##",
        "## Certificate data from Mozilla's CA list%s, as shipped in Debian's" % edition,
        "## ca-certificates package version %s." % (VERSION or package_version()),
        "##",
        "## This file holds %d PEM-encoded root certificates, one after the other," % len(entries),
        "## each under a title line with the authority's name.",
        "##",
        "## Made by tools/make_roots.py; do not edit by hand.",
        "##",
        "",
    ]
    for title, der in entries:
        b64 = base64.b64encode(der).decode("ascii")
        out.append(title)
        out.append("=" * len(title))
        out.append("-----BEGIN CERTIFICATE-----")
        out.extend(b64[i:i + 76] for i in range(0, len(b64), 76))
        out.append("-----END CERTIFICATE-----")
        out.append("")
    data = ("\n".join(out) + "\n").encode("utf-8")
    with open(OUTPUT, "wb") as f:
        f.write(data)
    print("%s: %d certificates, %d bytes, sha256 %s" % (
        os.path.normpath(OUTPUT), len(entries), len(data), hashlib.sha256(data).hexdigest()))


if __name__ == "__main__":
    main()
