"""Builds the extension module with the project's CMake build (the engine, its JSON library and the analysis
library come from the folder above) and puts it, with the engine libraries it binds, into the package."""
import glob
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class CMakeBuild(build_ext):
    def build_extension(self, extension):
        build_dir = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        subprocess.check_call(["cmake", "-S", SOURCE_DIR, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                               "-DKV_BUILD_TESTS=OFF", "-DKV_BUILD_BENCH=OFF", "-DKV_BUILD_EDITOR=OFF",
                               f"-DPython3_EXECUTABLE={sys.executable}"])
        subprocess.check_call(["cmake", "--build", build_dir, "--target", "kelvara_python",
                               f"-j{os.environ.get('KV_JOBS', '2')}"])
        target = os.path.dirname(os.path.abspath(self.get_ext_fullpath(extension.name)))
        os.makedirs(target, exist_ok=True)
        # The module finds libkv and libkv_json beside itself ($ORIGIN in its run path), by their SONAMEs.
        libraries = [path for path in glob.glob(os.path.join(build_dir, "lib", "libkv*.so.*"))
                     if re.search(r"\.so\.[0-9]+$", path)]
        for built in glob.glob(os.path.join(build_dir, "python", "kelvara", "_engine*.so")) + libraries:
            shutil.copy2(built, target)


setup(ext_modules=[Extension("kelvara._engine", sources=[])], cmdclass={"build_ext": CMakeBuild})
