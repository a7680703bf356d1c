#!/usr/bin/env python3
"""Tests of tools/make_roots.py on objects of NSS's built-in root token, as
its reader returns them (no token is loaded)."""
import base64
import copy
import datetime
import json
import os
import re
import struct
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import make_roots  # noqa: E402

UTC = datetime.timezone.utc
EXCERPT = os.path.join(ROOT, "tests", "testdata", "builtin_token_excerpt.json")
ULONG = {make_roots.CKA_CLASS, make_roots.CKA_TRUST_SERVER_AUTH}


def at(text):
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=UTC)


def load_objects():
    """The excerpt's objects in the reader's form: every attribute of
    make_roots.ATTRIBUTES, as raw bytes (a CK_ULONG in the machine's order) or
    None."""
    with open(EXCERPT, encoding="utf-8") as f:
        stored = json.load(f)["objects"]
    objects = []
    for obj in stored:
        values = {getattr(make_roots, name): value for name, value in obj.items() if name != "#"}
        objects.append({a: None if a not in values else
                        struct.pack("L", int(values[a], 16)) if a in ULONG else
                        bytes.fromhex(values[a]) for a in make_roots.ATTRIBUTES})
    return objects


def find(objects, cls, label):
    (obj,) = [o for o in objects if struct.unpack("L", o[make_roots.CKA_CLASS])[0] == cls
              and make_roots.label_text(o[make_roots.CKA_LABEL]) == label]
    return obj


def selected(objects, now="2026-12-16T00:00:00Z"):
    roots, left_out = make_roots.server_roots(objects, at(now))
    return [(label, date) for label, _, date in roots], left_out


class ServerRootsTest(unittest.TestCase):
    def setUp(self):
        self.objects = load_objects()

    def test_the_token_as_read(self):
        # Token order; the root-list object is passed over; Entrust's root is
        # dated but no longer a server delegator.
        roots, left_out = selected(self.objects)
        self.assertEqual(roots, [
            ("NetLock Arany (Class Gold) Főtanúsítvány", None),
            ("GlobalSign Root CA - R3", None),
            ("Izenpe.com", at("2026-04-15T23:59:59Z")),
        ])
        self.assertEqual(left_out, {"not trusted for servers":
                                    ["Entrust.net Premium 2048 Secure Server CA"],
                                    "expired": []})

    def test_expiry_is_judged_at_generation_time(self):
        # NetLock's root runs until 2028-12-06T15:08:21Z.
        for now, included in (("2028-12-06T15:08:21Z", True), ("2028-12-06T15:08:22Z", False)):
            roots, left_out = selected(self.objects, now)
            label = "NetLock Arany (Class Gold) Főtanúsítvány"
            self.assertEqual(label in [r[0] for r in roots], included, now)
            self.assertEqual(left_out["expired"], [] if included else [label], now)

    def test_distrust_dates_on_either_object(self):
        # Izenpe's certificate and trust objects given other values of the
        # attribute; absent (None), false (one zero byte) or a date.
        cases = [
            ("absent on both", None, None, None),
            ("false on the certificate", b"\0", None, None),
            ("on the certificate", b"260415235959Z", b"\0", "2026-04-15T23:59:59Z"),
            ("on the trust object", b"\0", b"240630000000Z", "2024-06-30T00:00:00Z"),
            ("generalized time", None, b"20491231235959Z", "2049-12-31T23:59:59Z"),
            ("both, the certificate's earlier", b"260415235959Z", b"270101000000Z",
             "2026-04-15T23:59:59Z"),
            ("both, the trust object's earlier", b"270101000000Z", b"260415235959Z",
             "2026-04-15T23:59:59Z"),
        ]
        for name, on_cert, on_trust, expected in cases:
            with self.subTest(name):
                objects = copy.deepcopy(self.objects)
                find(objects, make_roots.CKO_CERTIFICATE, "Izenpe.com")[
                    make_roots.CKA_NSS_SERVER_DISTRUST_AFTER] = on_cert
                find(objects, make_roots.CKO_NSS_TRUST, "Izenpe.com")[
                    make_roots.CKA_NSS_SERVER_DISTRUST_AFTER] = on_trust
                roots, _ = selected(objects)
                self.assertEqual(dict(roots)["Izenpe.com"], expected and at(expected))

    def test_refusals(self):
        def trust_of(objects, label):
            return find(objects, make_roots.CKO_NSS_TRUST, label)

        def without_trust(objects):
            objects.remove(trust_of(objects, "Izenpe.com"))

        def trust_twice(objects):
            objects.append(dict(trust_of(objects, "Izenpe.com")))

        def date_of_another_form(objects):
            trust_of(objects, "Izenpe.com")[make_roots.CKA_NSS_SERVER_DISTRUST_AFTER] = b"soon"

        def true_instead_of_date(objects):
            trust_of(objects, "Izenpe.com")[make_roots.CKA_NSS_SERVER_DISTRUST_AFTER] = b"\1"

        def short_ulong(objects):
            trust_of(objects, "Izenpe.com")[make_roots.CKA_TRUST_SERVER_AUTH] = b"\x52\x43\x53"

        cases = [
            (without_trust, "no trust object for 'Izenpe.com'"),
            (trust_twice, "two trust objects for the certificate of SHA-1"),
            (date_of_another_form, "CKA_NSS_SERVER_DISTRUST_AFTER of unknown form: b'soon'"),
            (true_instead_of_date, "CKA_NSS_SERVER_DISTRUST_AFTER of unknown form: b'\\x01'"),
            (short_ulong, "CKA_TRUST_SERVER_AUTH is not a CK_ULONG"),
        ]
        for edit, message in cases:
            with self.subTest(edit.__name__):
                objects = copy.deepcopy(self.objects)
                edit(objects)
                with self.assertRaises(make_roots.TokenError) as raised:
                    selected(objects)
                self.assertIn(message, str(raised.exception))

    def test_times(self):
        for octets, expected in ((b"240630000000Z", "2024-06-30T00:00:00Z"),
                                 (b"20491231235959Z", "2049-12-31T23:59:59Z"),
                                 (b"500101000000Z", "1950-01-01T00:00:00Z")):
            self.assertEqual(make_roots.asn1_time(octets), at(expected), octets)
        for bad in (b"2406300000Z", b"240630000000", b"24063000000+Z", b"\xff40630000000Z",
                    b"161231235960Z", b"241301000000Z", b"230229000000Z"):
            with self.assertRaises(make_roots.TokenError, msg=bad):
                make_roots.asn1_time(bad)


class BundleTest(unittest.TestCase):
    PACKAGE = "libnss3 2:3.132-1 amd64"

    def setUp(self):
        self.roots, _ = make_roots.server_roots(load_objects(), at("2026-12-16T00:00:00Z"))
        self.text = make_roots.bundle(self.roots, "2.92", self.PACKAGE, "ab" * 32).decode("utf-8")

    def test_each_root_under_its_title_with_its_date_right_before_its_block(self):
        blocks = re.findall(r"(?<=\n\n)([^\n]+)\n(=+)\n(## server-distrust-after: (\S+)\n)?"
                            r"-----BEGIN CERTIFICATE-----\n([A-Za-z0-9+/=\n]+?)\n"
                            r"-----END CERTIFICATE-----\n", self.text)
        self.assertEqual(len(blocks), 3)
        for (label, der, date), (title, underline, _, line_date, b64) in zip(self.roots, blocks):
            self.assertEqual(title, label)
            self.assertNotIn("\0", title)
            # The underline counts bytes, as other writers of this form do.
            self.assertEqual(len(underline), len(label.encode("utf-8")))
            self.assertEqual(line_date, date.strftime("%Y-%m-%dT%H:%M:%SZ") if date else "")
            self.assertTrue(all(len(line) <= 76 for line in b64.split("\n")))
            self.assertEqual(base64.b64decode(b64.replace("\n", "")), der)

    def test_distrust_line_is_the_one_form_the_program_reads(self):
        # The program reads exactly this form and fails the build on any
        # other (client/root_index.h): a four-digit year also before 1000,
        # and a time the form cannot state stops the script.
        year_999 = datetime.datetime(999, 12, 31, 23, 59, 59, tzinfo=UTC)
        for time, line in ((at("2026-04-15T23:59:59Z"), "2026-04-15T23:59:59Z"),
                           (year_999, "0999-12-31T23:59:59Z")):
            self.assertEqual(make_roots.distrust_line(time), "## server-distrust-after: " + line)
        text = make_roots.bundle([("Old Root", self.roots[0][1], year_999)], "2.92", self.PACKAGE,
                                 "ab" * 32).decode("utf-8")
        self.assertIn("\n## server-distrust-after: 0999-12-31T23:59:59Z\n-----BEGIN ", text)
        plus_one = datetime.timezone(datetime.timedelta(hours=1))
        for time in (datetime.datetime(2026, 4, 15, 23, 59, 59),
                     datetime.datetime(2026, 4, 15, 23, 59, 59, 500000, tzinfo=UTC),
                     datetime.datetime(2026, 4, 15, 23, 59, 59, tzinfo=plus_one)):
            with self.assertRaises(make_roots.TokenError, msg=repr(time)):
                make_roots.distrust_line(time)

    def test_header_names_the_list_and_the_package(self):
        header = self.text[:self.text.index("\n\n")]
        for line in ("## Mozilla's CA root list, version 2.92, as NSS 3.132 compiles it into its",
                     "## libnss3 2:3.132-1 (amd64), .deb SHA-256:",
                     "## " + "ab" * 32,
                     "## 3 PEM-encoded root certificates, each under a title line with its label."):
            self.assertIn(line + "\n", header + "\n")

    def test_changes_match_roots_by_certificate(self):
        # An older bundle: NetLock's root under another title, Izenpe.com
        # without its date, GlobalSign's root missing and one more root.
        old = [("NetLock Arany =Class Gold= Főtanúsítvány", self.roots[0][1], None),
               ("Izenpe.com", self.roots[2][1], None),
               ("Gone Root", b"\x30\x03\x02\x01\x07", None)]
        old_text = make_roots.bundle(old, "2.90", self.PACKAGE, "cd" * 32).decode("utf-8")
        self.assertEqual(make_roots.changes(old_text, self.text), [
            "came: 1", "  GlobalSign Root CA - R3",
            "went: 1", "  Gone Root",
            "renamed: 1",
            "  NetLock Arany =Class Gold= Főtanúsítvány -> NetLock Arany (Class Gold) Főtanúsítvány",
            "distrust date changed: 1", "  Izenpe.com: none -> 2026-04-15T23:59:59Z",
        ])
        self.assertEqual(make_roots.changes(self.text, self.text),
                         ["came: 0", "went: 0", "renamed: 0", "distrust date changed: 0"])


if __name__ == "__main__":
    unittest.main()
