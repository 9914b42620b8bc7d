"""A benchmark's section of a Markdown document (docs/performance.md): the
text between its two markers replaced by the new section, or the section
appended when the document has none yet. Used by the benchmark scripts here,
each of which writes one section and leaves the others as they stand."""


def write_section(path, begin, end, section):
    """`section` runs from the `begin` marker to the `end` marker, both included."""
    try:
        with open(path, encoding="utf-8") as document:
            text = document.read()
    except FileNotFoundError:
        text = ""
    if begin in text and end in text[text.index(begin):]:
        start = text.index(begin)
        stop = text.index(end, start) + len(end)
        text = text[:start] + section + text[stop:]
    else:
        text = text.rstrip("\n") + ("\n\n" if text else "") + section + "\n"
    with open(path, "w", encoding="utf-8") as document:
        document.write(text)
