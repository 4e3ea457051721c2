#!/usr/bin/env bash
# Prints, one a line, the interpreter of each CPython version given (3.12 3.13 ...) that this
# machine has and that can make a venv: `python3.X` on PATH, else pyenv's newest 3.X. A version
# it does not have is left out (a pyenv shim of a version not selected does not run).
pyenv_versions=${PYENV_ROOT:-$HOME/.pyenv}/versions
check='import sys, venv, ensurepip; assert "%d.%d" % sys.version_info[:2] == sys.argv[1]; print(sys.executable)'
for version in "$@"; do
  for candidate in "python$version" $(ls -d "$pyenv_versions/$version".*/bin/python 2>/dev/null | sort -rV); do
    if found=$("$candidate" -c "$check" "$version" 2>/dev/null); then
      echo "$found"
      break
    fi
  done
done
