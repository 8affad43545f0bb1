"""Builds the rawconv wheel: the extension module through the project's CMake build (the engine,
the front ends' shared library and pybind11 from Debian), nothing downloaded.

    /usr/bin/python3 -m build --no-isolation --wheel --outdir ../dist/python .

or `make python` at the top of the tree. JOBS=N limits the parallel build; RAWCONV_PYTHON_BUILD
names the CMake build folder (default: build/python at the top of the tree).
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
(ROOT / "build" / "python").mkdir(parents=True, exist_ok=True)  # setup.cfg's egg_base


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(rawconv VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    """Builds the extension with CMake and puts it where setuptools packs it."""

    def build_extension(self, ext):
        build = pathlib.Path(os.environ.get("RAWCONV_PYTHON_BUILD", ROOT / "build" / "python"))
        jobs = os.environ.get("JOBS", str(os.cpu_count() or 2))
        subprocess.check_call([
            "cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja",
            "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DRAWCONV_PYTHON=ON", "-DRAWCONV_TESTS=OFF",
            "-DPython3_EXECUTABLE=" + sys.executable,
        ])
        subprocess.check_call(["cmake", "--build", str(build), "-j", jobs, "--target", "rawconv_python"])
        built = sorted((build / "python").glob("_rawconv*.so"))
        if len(built) != 1:
            raise RuntimeError("expected one extension module in %s, found %s" % (build / "python", built))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    name="rawconv",
    version=project_version(),
    description="Exact sample-rate, sample-width and channel-layout conversion of numpy arrays",
    long_description=(ROOT / "docs" / "python.md").read_text(),
    long_description_content_type="text/markdown",
    python_requires=">=3.9",
    install_requires=["numpy"],
    packages=["rawconv"],
    package_data={"rawconv": ["py.typed", "*.pyi"]},
    ext_modules=[Extension("rawconv._rawconv", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
