"""The examples of the package's docstrings run as written."""

import doctest

import pytest

import pelo
import pelo._api
import pelo.dask


@pytest.mark.parametrize("module", [pelo, pelo._api, pelo.dask], ids=lambda module: module.__name__)
def test_docstring_examples(module):
    failures, tried = doctest.testmod(module, optionflags=doctest.NORMALIZE_WHITESPACE)
    assert tried > 0 and failures == 0
