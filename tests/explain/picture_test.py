"""The pictures of fnhost explain --svg, seen: a table of telling calls drawn by
fnhost, each checked as an SVG document (well-formed, plain SVG 1.1: nothing
run, nothing fetched), for the labels it must hold, and rendered by a real
renderer (rsvg-convert) to pixels that are not blank and show leap years in
their colour exactly when the span has them. From the rendered pixels of each
text alone and of the marks alone: no text leaves the picture, no two texts
overlap, and no mark (a line, an arrow, the edge of a box) crosses a text.

Environment: PELO_FNHOST, PELO_MODULE_DIR, RSVG_CONVERT."""

import concurrent.futures
import copy
import io
import json
import os
import subprocess
import unittest
import xml.etree.ElementTree as ElementTree

from PIL import Image

FNHOST = os.environ["PELO_FNHOST"]
MODULE_DIR = os.environ["PELO_MODULE_DIR"]
RSVG_CONVERT = os.environ["RSVG_CONVERT"]

SVG = "{http://www.w3.org/2000/svg}"
ElementTree.register_namespace("", SVG[1:-1])
LEAP_FILL = (0xF6, 0xC8, 0x9A)
FAULT_INK = (0xB0, 0x00, 0x20)
WHITE = (255, 255, 255)
ELLIPSIS = "\u2026"
LONG_BASIS = "x" * 300

# (call, the labels its picture holds, whether it draws a leap year in its colour)
CALLS = [
    # Each basis, both functions.
    (["YRDIF", "2019-01-15", "2020-07-20", "ACT/ACT"],
     ["start 2019-01-15 (date 1)", "end 2020-07-20 (date 2)", "2019", "2020 leap", "C 351", "L 201",
      "552 actual days", "years drawn to scale"], True),
    (["YRDIF", "2019-01-15", "2020-07-20", "ACT/360"], ["2019", "2020 leap", "552 actual days"], True),
    (["YRDIF", "2019-01-15", "2020-07-20", "ACT/365"], ["2019", "2020 leap", "552 actual days"], True),
    (["YRDIF", "2019-01-15", "2020-07-20", "30/360"], ["start 2019-01-15 (date 1), day 15", "2020 leap"], True),
    (["DATDIF", "2019-01-15", "2020-07-20", "ACT/ACT"], ["552 actual days", "result: days = 552"], True),
    (["DATDIF", "2019-01-15", "2020-07-20", "ACT/365"], ["552 actual days"], True),
    # Month ends under 30/360.
    (["YRDIF", "2019-01-31", "2019-03-31", "30/360"],
     ["start 2019-01-31 (date 1), day 31 counted as 30", "end 2019-03-31 (date 2), day 31 counted as 30", "2019"],
     False),
    (["DATDIF", "2021-03-31", "2021-02-28", "30/360"],
     ["start 2021-02-28 (date 2), day 28 counted as 30", "end 2021-03-31 (date 1), day 31 counted as 30",
      "the count runs from date 2 to date 1, and the sign is applied at the end"], False),
    # 29 February on the age basis: both ends moved out of their leap years,
    # every year drawn, its days in the band.
    (["YRDIF", "2000-02-29", "2004-03-01"],
     ["moved start 1999-02-28", "moved end 2005-03-01", "1999", "2000 leap", "2001", "2002", "2003", "2004 leap",
      "2005", "anniversary of the start", "not to scale"], True),
    (["YRDIF", "2020-02-29", "2024-07-01"], ["end 2024-07-01 (date 2)", "2024 leap", "L 366"], True),
    (["YRDIF", "1999-06-15", "2005-03-01", "ACT/ACT"],
     ["1999", "2000 leap", "2001", "2002", "2003", "2004 leap", "2005", "C 200", "L 366", "C 59"], True),
    # Reversed: 30/360 counts from date 1 as given, backwards.
    (["YRDIF", "2020-07-20", "2019-01-15", "30/360"],
     ["start 2020-07-20 (date 1), day 20", "end 2019-01-15 (date 2), day 15",
      "the count runs from date 1 to date 2, negative by itself"], True),
    (["YRDIF", "2020-07-20", "2019-01-15", "ACT/ACT"],
     ["start 2019-01-15 (date 2)", "the count runs from date 2 to date 1, and the sign is applied at the end"], True),
    # Equal dates, one day.
    (["YRDIF", "2019-06-30", "2019-06-30", "ACT/ACT"],
     ["2019: the one day 2019-06-30", "start and end fall on the same day"], False),
    (["YRDIF", "2019-12-31", "2020-01-01", "ACT/365"], ["2019", "1 actual day"], False),
    # Ten years, each drawn; eleven, the whole years between as one stretch.
    (["YRDIF", "2015-06-01", "2024-06-01", "ACT/ACT"],
     ["2015", "2016 leap", "2017", "2018", "2019", "2020 leap", "2021", "2022", "2023", "2024 leap"], True),
    (["YRDIF", "2015-06-01", "2025-06-01", "ACT/ACT"], ["2015", "2016 to 2024", "2025"], False),
    # A long span.
    (["YRDIF", "1960-01-01", "2400-06-30", "ACT/ACT"],
     ["1960 leap", "1961 to 2399: 439 years, 106 leap", "2400 leap", "C 121545 + L 38796", "not to scale"], True),
    (["YRDIF", "1960-01-01", "2400-06-30"], ["moved start 1959-01-01", "moved end 2401-06-30"], True),
    # Failures: the step that failed, and why.
    (["DATDIF", "2019-01-01", "2020-01-01", "AGE"],
     ["failed here", "the failing step, Basis:", "missing (status 120836): the basis text names no basis"], False),
    (["YRDIF", ".", "2020-01-01"], ["failed here", "date 1 is not usable: it is the missing value"], False),
    # Basis texts: too long for the picture, markup characters, UTF-8.
    (["YRDIF", "2019-01-15", "2020-07-20", LONG_BASIS], ["failed here", "text given: \"xxxxx"], False),
    (["YRDIF", "2019-01-15", "2020-07-20", "ACT<360"], ["YRDIF(2019-01-15, 2020-07-20, \"ACT<360\")"], True),
    (["DATDIF", "2019-01-15", "2020-07-20", "<&>"], ["text given: \"<&>\""], False),
    (["YRDIF", "2019-01-15", "2020-07-20", "A&B 30/360"], ["basis 30/360 (rule 1)"], True),
    (["YRDIF", "2019-01-15", "2020-07-20", "é 日本語"], ["text given: \"é 日本語\" (12 bytes)"], False),
]


def fnhost(*arguments):
    return subprocess.run([FNHOST, "--module-dir", MODULE_DIR, *arguments], capture_output=True, check=False)


def render(root):
    """The pixels of an SVG tree, on white."""
    document = ElementTree.tostring(root, encoding="utf-8", xml_declaration=True)
    run = subprocess.run([RSVG_CONVERT, "--background-color=white", "-f", "png"], input=document,
                         capture_output=True, check=True)
    return Image.open(io.BytesIO(run.stdout)).convert("RGB")


def ink_box(image):
    """The box (left, top, right, bottom, exclusive) of what is not white, or None."""
    mask = Image.eval(image.convert("L"), lambda value: 255 if value < 250 else 0)
    return mask.getbbox()


def only(root, keep):
    """A copy of the picture holding only the nodes kept (by their place in it)."""
    picture = copy.deepcopy(root)
    for node, original in zip(list(picture), list(root)):
        if not keep(original):
            picture.remove(node)
    return picture


class Pictures(unittest.TestCase):
    def test_each_call_draws_its_working_and_renders(self):
        for call, labels, has_leap_years in CALLS:
            with self.subTest(call=call):
                run = fnhost("explain", "--svg", *call)
                self.assertEqual(run.returncode, 0, run.stderr)
                document = run.stdout
                root = ElementTree.fromstring(document)  # well-formed: no markup character left raw
                self.assert_plain_svg(root, document)
                texts = ["".join(node.itertext()) for node in root.iter(SVG + "text")]
                working = json.loads(fnhost("explain", "--json", *call).stdout)
                heading = root.find(SVG + "title").text
                self.assertEqual(heading, fnhost("explain", *call).stdout.decode().split(" in module ")[0])
                # The headline is the call, or the call shortened with an ellipsis that shows.
                headline = texts[0]
                if headline != heading:
                    self.assertTrue(headline.endswith(ELLIPSIS + "\")"), headline)
                    self.assertTrue(heading.startswith(headline[:-3]), headline)
                self.assertTrue(any(working["result"]["text"] in text for text in texts), texts)
                for label in labels:
                    self.assertTrue(any(label in text for text in texts), f"no {label!r} in {texts}")
                self.assert_seen(root, has_leap_years, failed=working["result"]["missing"])
                self.assert_laid_out(root)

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
        document.decode("utf-8")  # text as UTF-8, nothing else

    def assert_seen(self, root, has_leap_years, failed):
        image = render(root)
        self.assertEqual(image.size, (int(root.get("width")), int(root.get("height"))))
        pixels = list(image.getdata())
        inked = sum(1 for pixel in pixels if pixel != WHITE)
        self.assertGreater(inked, len(pixels) // 100, "the picture is blank")
        # The key shows the leap colour in a small square: more than that
        # means a leap year drawn.
        leap_pixels = sum(1 for pixel in pixels if pixel == LEAP_FILL)
        if failed:
            self.assertIn(FAULT_INK, set(pixels))
        elif has_leap_years:
            self.assertGreater(leap_pixels, 1000)
        else:
            self.assertLess(leap_pixels, 400)

    def assert_laid_out(self, root):
        width, height = int(root.get("width")), int(root.get("height"))
        texts = [node for node in root if node.tag == SVG + "text"]
        background = root.find(SVG + "rect")

        def alone(text):
            return ink_box(render(only(root, lambda node: node is text or node.tag == SVG + "title")))

        with concurrent.futures.ThreadPoolExecutor() as pool:
            boxes = list(pool.map(alone, texts))
        # The marks: lines, arrows and the outlines of boxes, without their fills.
        marks = only(root, lambda node: node.tag in (SVG + "line", SVG + "polygon", SVG + "title") or
                     (node.tag == SVG + "rect" and node is not background))
        for node in marks.iter(SVG + "rect"):
            node.set("fill", "none")
        mark_pixels = Image.eval(render(marks).convert("L"), lambda value: 255 if value < 250 else 0)

        for text, box in zip(texts, boxes):
            words = "".join(text.itertext())
            self.assertIsNotNone(box, f"{words!r} draws nothing")
            left, top, right, bottom = box
            self.assertTrue(left >= 2 and top >= 2 and right <= width - 2 and bottom <= height - 2,
                            f"{words!r} leaves the picture: {box} in {width} x {height}")
            around = mark_pixels.crop((left - 1, top - 1, right + 1, bottom + 1))
            self.assertIsNone(around.getbbox(), f"a mark crosses {words!r} at {box}")
        for i, (first, a) in enumerate(zip(texts, boxes)):
            for second, b in zip(texts[i + 1:], boxes[i + 1:]):
                overlap = a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]
                self.assertFalse(overlap, f"{''.join(first.itertext())!r} {a} and "
                                          f"{''.join(second.itertext())!r} {b} overlap")


if __name__ == "__main__":
    unittest.main()
