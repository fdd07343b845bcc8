# Sourced by every comparison script (bash). A run writes only into work
# folders it makes itself (mktemp, removed on exit, whatever the outcome): the
# first one, $trabajo, also holds the run's own HOME, XDG folders and TMPDIR,
# so neither our programs nor an outside tool leaves anything elsewhere, and
# an outside tool's output file is always named inside it. Tools are looked
# for, never installed: `scripts/dependencias banco` installs them.
#   source "$(dirname "$0")/comun.sh"
#   carpeta_de_trabajo dir /var/tmp   # one more work folder, under a base the run is about
#   al_salir 'losetup -d /dev/loop7'  # undone before the folders go
#   necesita hyperfine jdupes
#   shell_web "$build/bin/quorvane"   # the web shell running: $base_url, $token
#   ext4_montado dst img 8192         # an 8 GiB ext4 of an image in $img, mounted at $dst
# A script that needs root sets QUORVANE_BANCO_ROOT=necesario before sourcing.
set -euo pipefail

# Root can write anywhere, and an outside tool once did (an output it kept
# aside by renaming turned /dev/null into a plain file). Only a script that
# needs root (loop devices, mounts) runs as root, and it says so before
# sourcing this file: QUORVANE_BANCO_ROOT=necesario. Any other runs as a plain
# user: runuser -u nobody -- bench/compare/<script>.sh
if ((EUID == 0)) && [[ "${QUORVANE_BANCO_ROOT:-}" != necesario ]]; then
  echo "$(basename "$0"): no corre como root; córrelo como otro usuario: runuser -u nobody -- $0 $*" >&2
  exit 2
fi

_carpetas_de_trabajo=()
_al_salir=()
_limpiar_trabajo() {
  local i
  for ((i = ${#_al_salir[@]} - 1; i >= 0; i--)); do eval "${_al_salir[i]}" || true; done
  for i in "${_carpetas_de_trabajo[@]}"; do rm -rf -- "$i"; done
}
trap _limpiar_trabajo EXIT
# As root, what every later step relies on is checked at the end too.
if ((EUID == 0)); then
  _al_salir+=('[[ -c /dev/null ]] || echo "¡/dev/null ya no es un dispositivo! (restáuralo: rm /dev/null; mknod -m 666 /dev/null c 1 3)" >&2')
fi

al_salir() { _al_salir+=("$1"); }

# carpeta_de_trabajo VARIABLE [BASE]: a new empty folder under BASE (the
# temporary folder by default) in VARIABLE, removed on exit.
carpeta_de_trabajo() {
  local base="${2:-${_tmp_original}}" nueva
  [[ -d "$base" ]] || { echo "no existe la carpeta $base" >&2; exit 2; }
  nueva="$(mktemp -d "$base/quorvane-banco-XXXXXX")"
  _carpetas_de_trabajo+=("$nueva")
  printf -v "$1" '%s' "$nueva"
}

necesita() {
  local p
  for p in "$@"; do
    command -v "$p" >/dev/null || { echo "falta $p: lo instala scripts/dependencias banco" >&2; exit 2; }
  done
}

_tmp_original="${TMPDIR:-/tmp}"
carpeta_de_trabajo trabajo
mkdir -p "$trabajo/home/.config" "$trabajo/home/.local/share" "$trabajo/home/.cache" "$trabajo/tmp"
export HOME="$trabajo/home" XDG_CONFIG_HOME="$trabajo/home/.config" XDG_DATA_HOME="$trabajo/home/.local/share"
export XDG_CACHE_HOME="$trabajo/home/.cache" TMPDIR="$trabajo/tmp"


# shell_web PROGRAM [NAME]: the program's web shell started (stopped on exit) with the
# drives of QUORVANE_UNIDADES; sets base_url and token for curl on /ipc/<command>.
# NAME (salida unless given) names its output file, so two can run at once.
shell_web() {
  local salida="$trabajo/${2:-salida}.txt" url _
  QUORVANE_NAVEGADOR=ninguno ASAN_OPTIONS=detect_leaks=0 "$1" >"$salida" 2>/dev/null &
  al_salir "kill $!"
  for _ in $(seq 600); do grep -q '?t=' "$salida" && break; sleep 0.1; done
  url="$(head -n 1 "$salida")"
  base_url="${url%%/\?t=*}"
  token="$(curl -s -X POST -H "X-Quorvane-Codigo: ${url##*\?t=}" "$base_url/sesion" | python3 -c 'import json,sys; print(json.load(sys.stdin)["token"])')"
}

# ext4_montado VARIABLE FOLDER MiB: a new ext4 of MiB in an image in FOLDER
# (a work folder), loop-mounted (root) at FOLDER/m, named in VARIABLE, and
# unmounted on exit.
ext4_montado() {
  mkdir -p "$2/m"
  truncate -s "$3M" "$2/e.img"
  mkfs.ext4 -q -F "$2/e.img"
  mount -o loop "$2/e.img" "$2/m"
  al_salir "umount '$2/m'"
  printf -v "$1" '%s' "$2/m"
}

# archivos_chicos FOLDER N: N files of 4 KiB of random bytes, 1,000 a folder.
archivos_chicos() {
  python3 - "$1" "$2" <<'PY2'
import os, sys
raiz, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    d = os.path.join(raiz, "d%03d" % (i // 1000))
    if i % 1000 == 0:
        os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%04d" % (i % 1000)), "wb") as f:
        f.write(os.urandom(4096))
PY2
}
