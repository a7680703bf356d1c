#!/usr/bin/env python3
"""Tests of tools/make_roots.py on an excerpt of Mozilla's certdata.txt."""
import base64
import datetime
import os
import re
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import make_roots  # noqa: E402

UTC = datetime.timezone.utc
EXCERPT = os.path.join(ROOT, "tests", "testdata", "certdata_excerpt.txt")


def at(text):
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=UTC)


class ServerRootsTest(unittest.TestCase):
    def setUp(self):
        with open(EXCERPT, encoding="utf-8") as f:
            self.objects = make_roots.read_objects(f.read())

    def test_trust_expiry_and_dates_in_both_places(self):
        roots, left_out = make_roots.server_roots(self.objects, at("2026-12-16T00:00:00Z"))
        self.assertEqual([(label, date) for label, _, date in roots], [
            # date on the certificate object
            ("Entrust.net Premium 2048 Secure Server CA", at("2024-11-30T23:59:59Z")),
            # date on the trust object
            ("GLOBALTRUST 2020", at("2024-06-30T00:00:00Z")),
            ("GTS Root R4", None),
        ])
        self.assertEqual(left_out, {"not trusted for servers": ["TWCA Global Root CA G2"],
                                    "expired": ["Baltimore CyberTrust Root"]})

    def test_expiry_is_judged_at_generation_time(self):
        # Baltimore CyberTrust Root ran until 2025-05-12T23:59:00Z.
        for now, included in (("2025-05-12T23:58:59Z", True), ("2025-05-13T00:00:00Z", False)):
            roots, _ = make_roots.server_roots(self.objects, at(now))
            self.assertEqual("Baltimore CyberTrust Root" in [r[0] for r in roots], included, now)

    def test_multiline_octal_values_decode_to_the_certificate(self):
        (cert,) = [o for o in self.objects if o["CKA_CLASS"][1] == "CKO_CERTIFICATE"
                   and o["CKA_LABEL"][1] == "GTS Root R4"]
        der = cert["CKA_VALUE"][1]
        self.assertEqual(der[:2], b"\x30\x82")
        self.assertEqual(len(der), 4 + int.from_bytes(der[2:4], "big"))
        self.assertEqual(make_roots.not_after(der), at("2036-06-22T00:00:00Z"))

    def test_the_bundle_carries_each_date_right_before_its_block(self):
        roots, _ = make_roots.server_roots(self.objects, at("2026-12-16T00:00:00Z"))
        text = make_roots.bundle(roots, "2.74", "3.110", "an excerpt", "0" * 64,
                                 at("2026-12-16T00:00:00Z")).decode("utf-8")
        blocks = re.findall(r"(?<=\n\n)([^\n]+)\n(=+)\n(## server-distrust-after: (\S+)\n)?"
                            r"-----BEGIN CERTIFICATE-----\n([A-Za-z0-9+/=\n]+?)\n"
                            r"-----END CERTIFICATE-----\n", text)
        self.assertEqual(len(blocks), 3)
        for (label, der, date), (title, underline, _, line_date, b64) in zip(roots, blocks):
            self.assertEqual(title, label)
            self.assertEqual(len(underline), len(label))
            self.assertEqual(line_date, date.strftime("%Y-%m-%dT%H:%M:%SZ") if date else "")
            self.assertTrue(all(len(line) <= 76 for line in b64.split("\n")))
            self.assertEqual(base64.b64decode(b64.replace("\n", "")), der)
        self.assertIn("## Mozilla's CA root list, version 2.74 (from nssckbi.h), of NSS 3.110.",
                      text)


class MalformedInputTest(unittest.TestCase):
    CERT = ('CKA_CLASS CK_OBJECT_CLASS CKO_CERTIFICATE\nCKA_LABEL UTF8 "X"\n'
            "CKA_ISSUER MULTILINE_OCTAL\n\\001\nEND\nCKA_SERIAL_NUMBER MULTILINE_OCTAL\n\\002\nEND\n")
    TRUST = ("CKA_CLASS CK_OBJECT_CLASS CKO_NSS_TRUST\nCKA_ISSUER MULTILINE_OCTAL\n\\001\nEND\n"
             "CKA_SERIAL_NUMBER MULTILINE_OCTAL\n\\002\nEND\n"
             "CKA_TRUST_SERVER_AUTH CK_TRUST CKT_NSS_TRUSTED_DELEGATOR\n")

    def test_refusals(self):
        cases = [
            ("no data", "CKA_CLASS CK_OBJECT_CLASS CKO_CERTIFICATE\n", "no BEGINDATA"),
            ("octal without END", "BEGINDATA\nCKA_CLASS CK_OBJECT_CLASS CKO_CERTIFICATE\n"
             "CKA_VALUE MULTILINE_OCTAL\n\\060\n", "no END line"),
            ("certificate without trust", "BEGINDATA\n" + self.CERT, "no trust object for 'X'"),
            ("date of another form", "BEGINDATA\n" + self.CERT + "\n" + self.TRUST +
             'CKA_NSS_SERVER_DISTRUST_AFTER UTF8 "soon"\n', "of unknown form"),
        ]
        for name, text, message in cases:
            with self.subTest(name):
                with self.assertRaises(make_roots.CertdataError) as raised:
                    make_roots.server_roots(make_roots.read_objects(text), at("2026-01-01T00:00:00Z"))
                if message:
                    self.assertIn(message, str(raised.exception))

    def test_times(self):
        self.assertEqual(make_roots.asn1_time(b"240630000000Z"), at("2024-06-30T00:00:00Z"))
        self.assertEqual(make_roots.asn1_time(b"20491231235959Z"), at("2049-12-31T23:59:59Z"))
        self.assertEqual(make_roots.asn1_time(b"500101000000Z"), at("1950-01-01T00:00:00Z"))
        for bad in (b"2406300000Z", b"240630000000", b"24063000000+Z"):
            with self.assertRaises(make_roots.CertdataError, msg=bad):
                make_roots.asn1_time(bad)

    def test_root_list_version(self):
        self.assertEqual(make_roots.root_list_version(
            '#define NSS_BUILTINS_LIBRARY_VERSION_MINOR 74\n'
            '#define NSS_BUILTINS_LIBRARY_VERSION "2.74"\n'), "2.74")
        with self.assertRaises(make_roots.CertdataError):
            make_roots.root_list_version("#define NSS_BUILTINS_LIBRARY_VERSION_MINOR 74\n")


if __name__ == "__main__":
    unittest.main()
