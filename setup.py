"""Drives CMake for pip: the package's metadata is in pyproject.toml; this
builds the two module files and the extension exactly as in every other build
(only those: no SQL engine, no fnhost, no tests), and puts them into the
package (the modules in pelo/modules, where the package looks for them).
Outside a git checkout the tree must carry the stamp of its commit
(cmake/source-stamp.txt, which git archive fills in), or CMake stops."""

import glob
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))
# More configure options, split at blanks (the tests hide packages with them).
CMAKE_ARGS = os.environ.get("PELO_CMAKE_ARGS", "").split()


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as lists:
        return re.search(r"project\(pelo\s+VERSION\s+([0-9.]+)", lists.read()).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = os.path.join(os.path.abspath(self.build_temp), "cmake")
        target = os.path.abspath(self.get_ext_fullpath(ext.name))
        package_dir = os.path.dirname(target)
        subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                        "-DPELO_BUILD_TESTS=OFF", "-DPELO_BUILD_BENCHMARKS=OFF", "-DPELO_BUILD_FUZZERS=OFF",
                        "-DPELO_BUILD_SQL_HOSTS=OFF", "-DPELO_BUILD_FNHOST=OFF", "-DPELO_BUILD_R=OFF",
                        # The interpreter running pip is the one the package is for.
                        f"-DPython3_EXECUTABLE={sys.executable}"] + CMAKE_ARGS, check=True)
        jobs = str(max(1, len(os.sched_getaffinity(0))))
        subprocess.run(["cmake", "--build", build_dir, "--target", "pelo_python", "--parallel", jobs], check=True)
        staged = os.path.join(build_dir, "python", "pelo")
        (extension,) = glob.glob(os.path.join(staged, "_pelo*.so"))
        os.makedirs(os.path.join(package_dir, "modules"), exist_ok=True)
        shutil.copy2(extension, target)
        for module in ("pelomane.so", "pelocrim.so"):
            shutil.copy2(os.path.join(staged, "modules", module), os.path.join(package_dir, "modules", module))


setup(
    version=project_version(),
    ext_modules=[Extension("pelo._pelo", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": "build-pip"}},
)
