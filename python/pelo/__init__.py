"""pelo: the YRDIF and DATDIF function modules over numpy arrays and pandas columns.

The package is one more host of the modules ``pelomane.so`` (YRDIF) and
``pelocrim.so`` (DATDIF): on import it binds the files shipped inside it, in
``pelo/modules``, to the reference host, once per process, and every result
is their entry points' bits: arrays go through the host layer's column
evaluation, which gives those bits without calling them (``through_modules=True``
calls them for every element instead).

    >>> import numpy as np, pelo
    >>> pelo.yrdif(np.datetime64("2019-01-15"), np.datetime64("2020-07-20"), "ACT/360")
    1.5333333333333334
"""

import os as _os

__version__ = "1.0.0"

# The modules are looked for in one place only, the package's own directory:
# nothing from the environment decides which code this process loads. Which
# file holds which function is the host layer's table.
_MODULE_DIR = _os.path.join(_os.path.dirname(_os.path.abspath(__file__)), "modules")


def _bind() -> None:
    try:
        from . import _pelo
    except ImportError as error:
        raise ImportError(f"pelo: its native part is missing or broken ({error}); reinstall the package") from error
    try:
        _pelo.bind(_MODULE_DIR)
    except ImportError as error:
        raise ImportError(f"pelo: {error}") from None


_bind()

from ._api import (  # noqa: E402
    MAX_THREADS,
    MISSING,
    MISSING_VALUE_BITS,
    STATUS_INVALID_ARGUMENT,
    datdif,
    day_numbers,
    module_files,
    to_datetime64,
    yrdif,
)
from ._explain import Explanation, explain  # noqa: E402

__all__ = [
    "yrdif",
    "datdif",
    "explain",
    "Explanation",
    "day_numbers",
    "to_datetime64",
    "module_files",
    "MISSING",
    "MISSING_VALUE_BITS",
    "STATUS_INVALID_ARGUMENT",
    "MAX_THREADS",
]
