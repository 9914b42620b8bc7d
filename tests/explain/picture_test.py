"""The pictures of fnhost explain --svg, seen: a table of telling calls drawn by
fnhost, each checked as an SVG document (plain SVG 1.1: nothing run, nothing
fetched), for the labels it must hold, and rendered by a real renderer
(rsvg-convert) to pixels that are not blank, that show leap years in their
colour exactly when the span has them, and that leave the picture's edges clear
(a label cut off at the edge would touch them).

Environment: PELO_FNHOST, PELO_MODULE_DIR, RSVG_CONVERT."""

import json
import os
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

from PIL import Image

FNHOST = os.environ["PELO_FNHOST"]
MODULE_DIR = os.environ["PELO_MODULE_DIR"]
RSVG_CONVERT = os.environ["RSVG_CONVERT"]

SVG = "{http://www.w3.org/2000/svg}"
LEAP_FILL = (0xF6, 0xC8, 0x9A)
FAULT_INK = (0xB0, 0x00, 0x20)

# (call, the labels its picture holds, whether its span holds a leap year)
CALLS = [
    (["YRDIF", "2019-01-15", "2020-07-20", "ACT/ACT"],
     ["start 2019-01-15 (date 1)", "end 2020-07-20 (date 2)", "2019", "2020 leap", "C 351", "L 201",
      "552 actual days"], True),
    (["YRDIF", "2019-01-15", "2020-07-20", "ACT/360"], ["2019", "2020 leap", "552 actual days"], True),
    (["YRDIF", "2019-01-15", "2020-07-20", "ACT/365"], ["2019", "2020 leap", "552 actual days"], True),
    (["YRDIF", "2019-01-31", "2019-03-31", "30/360"],
     ["start 2019-01-31 (date 1), day 31 counted as 30", "end 2019-03-31 (date 2), day 31 counted as 30", "2019"],
     False),
    (["DATDIF", "2021-03-31", "2021-02-28", "30/360"],
     ["start 2021-02-28 (date 2), day 28 counted as 30", "end 2021-03-31 (date 1), day 31 counted as 30",
      "the count runs from date 2 to date 1, and the sign is applied at the end"], False),
    (["DATDIF", "2019-01-15", "2020-07-20", "ACT/ACT"], ["552 actual days", "result: days = 552"], True),
    # 29 February on the age basis: both ends moved out of their leap years.
    (["YRDIF", "2000-02-29", "2004-03-01"],
     ["moved start 1999-02-28", "moved end 2005-03-01", "1999", "2000 leap", "2004 leap", "2005",
      "anniversary of the start"], True),
    # Reversed: 30/360 counts from date 1 as given, backwards.
    (["YRDIF", "2020-07-20", "2019-01-15", "30/360"],
     ["start 2020-07-20 (date 1), day 20", "end 2019-01-15 (date 2), day 15",
      "the count runs from date 1 to date 2, negative by itself"], True),
    (["YRDIF", "2019-06-30", "2019-06-30", "ACT/ACT"],
     ["2019: the one day 2019-06-30", "start and end fall on the same day"], False),
    (["YRDIF", "2019-12-31", "2020-01-01", "ACT/365"], ["2019", "1 actual day"], False),
    # A long span: the whole years between the first and the last as one stretch.
    (["YRDIF", "1960-01-01", "2400-06-30", "ACT/ACT"],
     ["1960 leap", "1961 to 2399", "439 whole years, 106 leap", "2400 leap", "C 121545 + L 38796"], True),
    # Failures: the step that failed, and why.
    (["DATDIF", "2019-01-01", "2020-01-01", "AGE"],
     ["failed here", "the failing step, Basis:", "missing (status 120836): the basis text names no basis"], False),
    (["YRDIF", ".", "2020-01-01"], ["failed here", "date 1 is not usable: it is the missing value"], False),
]


def fnhost(*arguments):
    return subprocess.run([FNHOST, "--module-dir", MODULE_DIR, *arguments], capture_output=True, check=False)


class Pictures(unittest.TestCase):
    def test_each_call_draws_its_working_and_renders(self):
        for call, labels, has_leap_years in CALLS:
            with self.subTest(call=call):
                run = fnhost("explain", "--svg", *call)
                self.assertEqual(run.returncode, 0, run.stderr)
                document = run.stdout
                root = ElementTree.fromstring(document)
                self.assert_plain_svg(root, document)
                texts = ["".join(node.itertext()) for node in root.iter(SVG + "text")]
                working = json.loads(fnhost("explain", "--json", *call).stdout)
                heading = root.find(SVG + "title").text
                self.assertTrue(any(text == heading for text in texts), heading)
                self.assertTrue(any(working["result"]["text"] in text for text in texts), texts)
                for label in labels:
                    self.assertTrue(any(label in text for text in texts), f"no {label!r} in {texts}")
                self.assert_seen(document, root, has_leap_years, failed=working["result"]["missing"])

    def assert_plain_svg(self, root, document):
        self.assertEqual(root.tag, SVG + "svg")
        self.assertEqual(root.get("version"), "1.1")
        allowed = {"svg", "title", "rect", "line", "polygon", "text"}
        for node in root.iter():
            self.assertIn(node.tag.removeprefix(SVG), allowed)
            for name in node.attrib:
                self.assertNotIn("href", name)
                self.assertFalse(name.startswith("on"), name)
        self.assertNotIn(b"url(", document)
        self.assertTrue(document.isascii())

    def assert_seen(self, document, root, has_leap_years, failed):
        with tempfile.TemporaryDirectory() as directory:
            svg = os.path.join(directory, "working.svg")
            png = os.path.join(directory, "working.png")
            with open(svg, "wb") as out:
                out.write(document)
            subprocess.run([RSVG_CONVERT, "-o", png, svg], check=True)
            image = Image.open(png).convert("RGB")
        self.assertEqual(image.size, (int(root.get("width")), int(root.get("height"))))
        pixels = list(image.getdata())
        inked = sum(1 for pixel in pixels if pixel != (255, 255, 255))
        self.assertGreater(inked, len(pixels) // 100, "the picture is blank")
        colours = set(pixels)
        # The key shows the leap colour in a small square: more than that
        # means a leap year drawn.
        leap_pixels = sum(1 for pixel in pixels if pixel == LEAP_FILL)
        if failed:
            self.assertIn(FAULT_INK, colours)
        elif has_leap_years:
            self.assertGreater(leap_pixels, 1000)
        else:
            self.assertLess(leap_pixels, 400)
        width, height = image.size
        for x in (0, 1, width - 2, width - 1):
            column = [image.getpixel((x, y)) for y in range(height)]
            self.assertTrue(all(pixel == (255, 255, 255) for pixel in column), f"ink at the edge, x = {x}")


if __name__ == "__main__":
    unittest.main()
