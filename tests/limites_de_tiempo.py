#!/usr/bin/env python3
"""Every ctest entry of a build has a time limit of its own: a missing check
must fail the run, not hold it. Usage: limites_de_tiempo.py <build folder>."""
import json
import subprocess
import sys

salida = subprocess.run(["ctest", "--test-dir", sys.argv[1], "--show-only=json-v1"],
                        check=True, capture_output=True, text=True).stdout
sin_limite = []
pruebas = json.loads(salida)["tests"]
for p in pruebas:
    props = {x["name"]: x["value"] for x in p.get("properties", [])}
    if not props.get("TIMEOUT"):
        sin_limite.append(p["name"])
for n in sin_limite:
    print("sin límite de tiempo:", n)
print(f"{len(pruebas) - len(sin_limite)} con límite, {len(sin_limite)} sin él")
sys.exit(1 if sin_limite else 0)
