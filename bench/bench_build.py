"""C++ build: every module built from scratch without and with the shared precompiled header (goal: <= 4 minutes on 8 idle cores).

Two fresh build folders, one configured with FRAMELOOM_PCH=OFF (each module parses pybind11
and the core's headers itself) and one with FRAMELOOM_PCH=ON, are built one after the other
without ccache, -Werror on, with CMAKE_BUILD_PARALLEL_LEVEL jobs (default: every core).
FRAMELOOM_BENCH_BUILD_TARGETS (names of CMake targets, blank-separated) builds only those:
a quicker comparison on a loaded machine.
"""
import os
import pathlib
import shutil
import subprocess
import sys
import time

from common import report

ROOT = pathlib.Path(__file__).resolve().parents[1]


def build_seconds(pch, jobs, targets):
    folder = ROOT / "build" / f"bench-build-pch-{'on' if pch else 'off'}"
    shutil.rmtree(folder, ignore_errors=True)
    env = {key: value for key, value in os.environ.items() if key != "CMAKE_CXX_COMPILER_LAUNCHER"}
    env["CCACHE_DISABLE"] = "1"
    pybind11_dir = subprocess.run([sys.executable, "-m", "pybind11", "--cmakedir"], check=True, capture_output=True,
                                  text=True).stdout.strip()
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(folder), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    f"-DPython_EXECUTABLE={sys.executable}", f"-Dpybind11_DIR={pybind11_dir}",
                    "-DFRAMELOOM_WERROR=ON", f"-DFRAMELOOM_PCH={'ON' if pch else 'OFF'}"],
                   check=True, capture_output=True, env=env)
    command = ["cmake", "--build", str(folder), "-j", str(jobs)]
    if targets:
        command += ["--target", *targets]
    start = time.perf_counter()
    subprocess.run(command, check=True, capture_output=True, env=env)
    seconds = time.perf_counter() - start
    shutil.rmtree(folder, ignore_errors=True)
    return seconds


def run():
    jobs = int(os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or os.cpu_count())
    targets = os.environ.get("FRAMELOOM_BENCH_BUILD_TARGETS", "").split()
    what = f"{len(targets)} targets" if targets else "every module"
    before = build_seconds(False, jobs, targets)
    after = build_seconds(True, jobs, targets)
    report(f"build of {what}, {jobs} jobs, without the shared header (s)", before)
    report(f"build of {what}, {jobs} jobs, with the shared header (s)", after)
    report("with / without", after / before, "x")
    report(f"with the shared header, on 8 cores (min, goal <= 4; {os.getloadavg()[0]:.0f} load)", after * jobs / 8 / 60)
