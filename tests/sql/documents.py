"""The SQL sessions shown in README.md and docs/guide.md, for the tests to run:
fenced blocks tagged sqlite (lines "sqlite> COMMAND"), psql (lines "=> COMMAND")
and python (a script whose print lines end in "# OUTPUT"); in the sessions,
every other line is what the commands print."""

import os
import re

SOURCE = os.environ["PELO_SOURCE_DIR"]
DOCUMENTS = ["README.md", "docs/guide.md"]


class Session:
    def __init__(self, where, lines):
        self.where = where
        self.lines = lines

    def commands(self, prompt):
        return [line[len(prompt):] for line in self.lines if line.startswith(prompt)]

    def output(self, prompt):
        return "".join(line + "\n" for line in self.lines if not line.startswith(prompt))


def sessions(kind):
    """Every block of the kind, with where it is (file:line)."""
    found = []
    for document in DOCUMENTS:
        with open(os.path.join(SOURCE, document), encoding="utf-8") as text:
            lines = text.read().splitlines()
        start = None
        for number, line in enumerate(lines, 1):
            if start is None and line == "```" + kind:
                start = number
            elif start is not None and line == "```":
                found.append(Session(f"{document}:{start}", lines[start:number - 1]))
                start = None
    return found


def python_expectations(session):
    """The outputs a python block states, in order, from its print lines."""
    return "".join(match.group(1) + "\n" for line in session.lines
                   if (match := re.search(r"^\s*print\(.*\)\s+# (.*)$", line)))
