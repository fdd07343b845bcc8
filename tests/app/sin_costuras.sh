#!/bin/sh
# The shipped program holds no test seam: no function of win::pruebas and no
# setter of a test hook (set_*, fail_*, use_*, replace_*_for_test) among its
# symbols, as nm reads them. Usage: sin_costuras.sh <program>
set -eu
hallados=$(nm -C "$1" | grep -E ' (win::pruebas::[a-z_]+|[a-z_:]*::(set|fail|use|replace)_[a-z_]+_for_tests?)\(' || true)
if [ -n "$hallados" ]; then
  echo "test seams in $1:"
  echo "$hallados"
  exit 1
fi
echo "no test seams in $1"
