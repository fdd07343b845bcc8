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
set -euo pipefail

_carpetas_de_trabajo=()
_al_salir=()
_limpiar_trabajo() {
  local i
  for ((i = ${#_al_salir[@]} - 1; i >= 0; i--)); do eval "${_al_salir[i]}" || true; done
  for i in "${_carpetas_de_trabajo[@]}"; do rm -rf -- "$i"; done
}
trap _limpiar_trabajo EXIT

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

