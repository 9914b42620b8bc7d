"""The examples of the package's docstrings run as written."""

import doctest
import os

import pytest

import pelo
import pelo._api
import pelo._explain
import pelo.dask


@pytest.mark.parametrize("module", [pelo, pelo._api, pelo._explain, pelo.dask], ids=lambda module: module.__name__)
def test_docstring_examples(module):
    failures, tried = doctest.testmod(module, optionflags=doctest.NORMALIZE_WHITESPACE)
    assert tried > 0 and failures == 0


def _sessions(path):
    """The ```pycon blocks of a Markdown file, as (first line, text)."""
    blocks, lines, start = [], None, 0
    with open(path, encoding="utf-8") as document:
        for number, line in enumerate(document, 1):
            if line.startswith("```"):
                if lines is None and line.strip() == "```pycon":
                    lines, start = [], number + 1
                elif lines is not None:
                    blocks.append((start, "".join(lines)))
                    lines = None
            elif lines is not None:
                lines.append(line)
    return blocks


@pytest.mark.parametrize("document", ["README.md", "docs/guide.md"])
def test_python_sessions_of_the_documents(document):
    """Every Python session in the README and the guide, run in order in one
    namespace per document, prints what the document shows."""
    source = os.environ.get("PELO_SOURCE_DIR")
    if not source:
        pytest.fail("PELO_SOURCE_DIR is not set: run the tests through ctest")
    sessions = _sessions(os.path.join(source, document))
    assert sessions, f"{document} has no Python session"
    parser = doctest.DocTestParser()
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    namespace = {}
    for start, text in sessions:
        test = parser.get_doctest(text, namespace, f"{document}:{start}", document, start - 1)
        runner.run(test, clear_globs=False)
        namespace = test.globs
    assert runner.summarize(verbose=False).failed == 0
