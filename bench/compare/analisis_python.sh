#!/usr/bin/env bash
# analisis.json with 500 records: one save of ours (read, merge, rewrite)
# against Python's json.load + json.dump of the same file.
# Usage: bench/compare/analisis_python.sh <build folder with -DQUORVANE_BENCH=ON>
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
source "$(dirname "$0")/comun.sh"
dir="$trabajo"
mkdir -p "$dir/ours" "$dir/py"
"$build/bin/analisis_fusion" "$dir/ours" --generar
cp "$dir/ours/analisis.json" "$dir/base.json"
hyperfine -N --warmup 3 --runs 30 \
  --prepare "cp $dir/base.json $dir/ours/analisis.json" \
  "$build/bin/analisis_fusion $dir/ours" \
  "python3 -c \"import json;d=json.load(open('$dir/base.json',encoding='utf-8'));json.dump(d,open('$dir/py/analisis.json','w',encoding='utf-8'),indent=2,ensure_ascii=False)\""
