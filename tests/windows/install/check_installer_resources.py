"""Reads the installer's own resources back on the build machine with icoutils: its icon
group holds exactly the images of icons/icon.ico, byte for byte, and its version block
carries the product's name, version and publisher in Korean, not the tool's defaults.
usage: check_installer_resources.py INSTALLER ICON.ico VERSION"""

import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

INSTALLER, ICON, VERSION = sys.argv[1:4]
del sys.argv[1:4]


def resources(*args):
    return subprocess.run(["wrestool", *args, INSTALLER], check=True, capture_output=True).stdout


def ico_images(data):
    """(width, image bytes) of every image of an .ico file, in the file's order."""
    count = struct.unpack_from("<H", data, 4)[0]
    out = []
    for i in range(count):
        width, _, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        out.append((width or 256, data[offset:offset + size]))
    return out


def version_strings(block):
    """The string table of a version resource as a dict (UTF-16 key, value pairs)."""
    text = block.decode("utf-16-le", "replace")
    out = {}
    for key in ("CompanyName", "FileDescription", "FileVersion", "ProductName", "ProductVersion", "LegalCopyright"):
        m = re.search(key + r"\x00+([^\x00]+)\x00", text)
        if m:
            out[key] = m.group(1)
    return out


class InstallerResources(unittest.TestCase):

    def test_icon_group_is_the_project_icon(self):
        listing = resources("-l").decode()
        groups = re.findall(r"--type=14 --name=(\S+)", listing)
        self.assertEqual(len(groups), 1, listing)
        group = resources("-x", "--raw", "--type=14", "--name=" + groups[0])
        _, _, count = struct.unpack_from("<HHH", group, 0)
        images = []
        for i in range(count):
            width, _, _, _, _, _, _, ident = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            images.append((width or 256, resources("-x", "--raw", "--type=3", "--name=%d" % ident)))
        with open(ICON, "rb") as f:
            expected = ico_images(f.read())
        self.assertEqual(len(expected), 6)
        self.assertEqual(sorted(images), sorted(expected), "the same images, byte for byte")

    def test_version_block_names_the_product(self):
        block = resources("-x", "--raw", "--type=16")
        # The fixed part: product and file version as four 16-bit numbers.
        fixed = block.index(struct.pack("<I", 0xFEEF04BD))
        ms_file, ls_file, ms_product, ls_product = struct.unpack_from("<IIII", block, fixed + 8)
        quad = [int(p) for p in VERSION.split(".")] + [0]
        packed = ((quad[0] << 16) | quad[1], (quad[2] << 16) | quad[3])
        self.assertEqual((ms_file, ls_file), packed)
        self.assertEqual((ms_product, ls_product), packed)
        strings = version_strings(block)
        self.assertEqual(strings.get("ProductName"), "파듬 위젯")
        self.assertEqual(strings.get("CompanyName"), "파듬 (tovarin)")
        self.assertEqual(strings.get("FileVersion"), VERSION)
        self.assertEqual(strings.get("ProductVersion"), VERSION)
        self.assertEqual(strings.get("FileDescription"), "파듬 위젯 설치 프로그램")
        self.assertNotIn("Nullsoft", block.decode("utf-16-le", "replace"))

    def test_installer_asks_for_no_administrator(self):
        manifest = resources("-x", "--raw", "--type=24").decode("utf-8", "replace")
        self.assertRegex(manifest, r'requestedExecutionLevel\s+level="asInvoker"')


if __name__ == "__main__":
    unittest.main()
