"""The Python module: `pip install --no-build-isolation --no-index .`

The extension links the core as CMake builds it (the target halvorp_core,
release flags, in build/python), so that its sources are listed in
CMakeLists.txt alone; the binding sees include/halvorp/halvorp.h only.
"""

import os
import re
import subprocess

import pybind11
from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

top = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(top, "CMakeLists.txt"), encoding="utf-8") as f:
    version = re.search(r"project\(halvorp VERSION ([0-9.]+)", f.read()).group(1)
corebuild = os.path.join(top, "build", "python")


class buildcore(build_ext):
    """The core's static library first, position-independent for the module."""

    def run(self):
        subprocess.check_call(
            [
                "cmake", "-S", top, "-B", corebuild,
                "-DCMAKE_BUILD_TYPE=Release",
                "-DCMAKE_POSITION_INDEPENDENT_CODE=ON",
                "-DHALVORP_TESTS=OFF",
                "-DBUILD_TESTING=OFF",
                "-DHALVORP_BENCH=OFF",
            ]
        )
        subprocess.check_call(
            ["cmake", "--build", corebuild, "--target", "halvorp_core",
             "--parallel", str(os.cpu_count() or 1)]
        )
        super().run()


core = Extension(
    "halvorp._core",
    sources=["python/halvorp/_core.cpp"],
    include_dirs=[os.path.join(top, "include"), pybind11.get_include()],
    define_macros=[("HALVORP_VERSION", '"%s"' % version)],
    extra_compile_args=["-std=c++20", "-O2", "-fvisibility=hidden", "-g0"],
    extra_objects=[os.path.join(corebuild, "libhalvorp_core.a")],
    extra_link_args=["-pthread", "-Wl,--gc-sections", "-g0"],
    language="c++",
)

# The build's by-products stay under build/, out of the checkout.
os.makedirs(corebuild, exist_ok=True)
setup(
    name="halvorp",
    version=version,
    description="Root phylogenetic trees exactly: on an outgroup, the midpoint, minvar, rtt or MAD",
    packages=["halvorp"],
    package_dir={"": "python"},
    package_data={"halvorp": ["__init__.pyi", "py.typed"]},
    ext_modules=[core],
    cmdclass={"build_ext": buildcore},
    python_requires=">=3.9",
    zip_safe=False,
    options={"egg_info": {"egg_base": os.path.relpath(corebuild, top)}},
)
