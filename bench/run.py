"""Run every benchmark in bench/ and print its ratios, all measured in this one run.

    python bench/run.py [name ...]     # e.g. python bench/run.py import
"""
import importlib
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))


def main(names):
    found = sorted(p.stem[len("bench_"):] for p in HERE.glob("bench_*.py"))
    for name in names or found:
        if name not in found:
            sys.exit(f"unknown benchmark {name!r}; have {found}")
        module = importlib.import_module(f"bench_{name}")
        print(f"== {name}: {module.__doc__.strip().splitlines()[0]}")
        module.run()
        print()


if __name__ == "__main__":
    main(sys.argv[1:])
