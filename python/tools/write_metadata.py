"""Writes the installed package's metadata, pelo-VERSION.dist-info/METADATA,
from the [project] table of pyproject.toml (the one place it is written) and
the CMake project's version, as pip writes it for a wheel: what
importlib.metadata and pip show read from a tree that cmake --install (and so
the Debian package) makes.

    write_metadata.py PYPROJECT VERSION DIRECTORY
"""

import os
import sys
try:
    import tomllib
except ImportError:  # before Python 3.11
    import tomli as tomllib


def main(pyproject, version, directory):
    with open(pyproject, "rb") as stream:
        project = tomllib.load(stream)["project"]
    lines = ["Metadata-Version: 2.1", f"Name: {project['name']}", f"Version: {version}",
             f"Summary: {project['description']}"]
    if "text" in project.get("license", {}):
        lines.append(f"License: {project['license']['text']}")
    lines += [f"Classifier: {classifier}" for classifier in project.get("classifiers", [])]
    if "requires-python" in project:
        lines.append(f"Requires-Python: {project['requires-python']}")
    lines += [f"Requires-Dist: {requirement}" for requirement in project.get("dependencies", [])]
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {requirement}; extra == "{extra}"' for requirement in requirements]
    info = os.path.join(directory, f"{project['name']}-{version}.dist-info")
    os.makedirs(info, exist_ok=True)
    with open(os.path.join(info, "METADATA"), "w", encoding="utf-8") as stream:
        stream.write("\n".join(lines) + "\n")
    with open(os.path.join(info, "top_level.txt"), "w", encoding="utf-8") as stream:
        stream.write(project["name"] + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit("usage: write_metadata.py PYPROJECT VERSION DIRECTORY")
    main(*sys.argv[1:])
