#!/usr/bin/env bash
# Compiles one #include of HEADER with the include roots of a library, as that library's own
# sources would: usage include_check.sh CXX ROOT HEADER. The compiler's output is the test's.
set -u
printf '#include "%s"\n' "$3" | "$1" -std=c++20 -fsyntax-only -x c++ -I"$2" - 2>&1
