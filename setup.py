"""Builds the Python package pelo for pip: CMake builds the two module files
and the extension exactly as in every other build, and they are put into the
package (the modules in pelo/modules, where the package looks for them)."""

import glob
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as lists:
        return re.search(r"project\(pelo\s+VERSION\s+([0-9.]+)", lists.read()).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = os.path.join(os.path.abspath(self.build_temp), "cmake")
        target = os.path.abspath(self.get_ext_fullpath(ext.name))
        package_dir = os.path.dirname(target)
        subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                        "-DPELO_BUILD_TESTS=OFF", "-DPELO_BUILD_BENCHMARKS=OFF",
                        # The interpreter running pip is the one the package is for.
                        f"-DPython3_EXECUTABLE={sys.executable}"], check=True)
        jobs = str(max(1, len(os.sched_getaffinity(0))))
        subprocess.run(["cmake", "--build", build_dir, "--target", "pelo_python", "--parallel", jobs], check=True)
        staged = os.path.join(build_dir, "python", "pelo")
        (extension,) = glob.glob(os.path.join(staged, "_pelo*.so"))
        os.makedirs(os.path.join(package_dir, "modules"), exist_ok=True)
        shutil.copy2(extension, target)
        for module in ("pelomane.so", "pelocrim.so"):
            shutil.copy2(os.path.join(staged, "modules", module), os.path.join(package_dir, "modules", module))


setup(
    name="pelo",
    version=project_version(),
    description="YRDIF and DATDIF day counts over numpy arrays, pandas columns and Dask collections",
    packages=["pelo"],
    package_dir={"": "python"},
    ext_modules=[Extension("pelo._pelo", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.9",
    install_requires=["numpy"],
    extras_require={"pandas": ["pandas"], "dask": ["dask[dataframe]", "distributed"]},
    options={"build": {"build_base": "build-pip"}},
    zip_safe=False,
)
