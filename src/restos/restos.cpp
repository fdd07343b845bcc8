/*
 * Finds large, long-untouched folders in the application-data places whose name matches no
 * installed program, and reports them as a single finding. Sizes and dates come from the tree
 * already scanned, so a place outside that tree is passed over. Each candidate goes through a row
 * of filters, cheap tests on the tree first and those that read the registry or the disk later.
 * The filters lean towards sparing: a folder that cannot be listed, or looks personal, is left
 * out. Nothing is deleted here; the step only adds to the findings.
 */
#include "restos/restos.h"

#include <algorithm>
#include <array>

#include "corrida/ultimo.h"
#include "hallazgos/hallazgo.h"
#include "idioma/idioma.h"
#include "plataforma/rutas_protegidas.h"
#include "restos/instalados.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/ruta_windows.h"

namespace restos {
namespace {

// Folder names never offered, in the form match_key gives: lower case, letters and digits alone.
// "Package Cache" must therefore be written "packagecache"; an entry with a space, hyphen or
// capital would never match. The whole key is compared, so "cache" spares "Cache" but not
// "AppCache". The count in the type has to follow the list.
constexpr std::array<std::string_view, 129> LEFTOVER_SKIP_NAMES = {"microsoft",
                                                                   "packages",
                                                                   "temp",
                                                                   "tmp",
                                                                   "programs",
                                                                   "comms",
                                                                   "connecteddevicesplatform",
                                                                   "d3dscache",
                                                                   "crashdumps",
                                                                   "publishers",
                                                                   "placeholdertilelogofolder",
                                                                   "virtualstore",
                                                                   "history",
                                                                   "isolatedstorage",
                                                                   "packagecache",
                                                                   "nvidia",
                                                                   "nvidiacorporation",
                                                                   "amd",
                                                                   "ati",
                                                                   "intel",
                                                                   "apple",
                                                                   "applecomputer",
                                                                   "sun",
                                                                   "oracle",
                                                                   "java",
                                                                   "pip",
                                                                   "npm",
                                                                   "npmcache",
                                                                   "yarn",
                                                                   "cache",
                                                                   "caches",
                                                                   "fontconfig",
                                                                   "diagnostics",
                                                                   "squirreltemp",
                                                                   "ssh",
                                                                   "gtk30",
                                                                   "usoprivate",
                                                                   "usoshared",
                                                                   "softwaredistribution",
                                                                   "windows",
                                                                   "desktop",
                                                                   "documents",
                                                                   "templates",
                                                                   "startmenu",
                                                                   "onedrive",
                                                                   "microsoftonedrive",
                                                                   "applicationdata",
                                                                   "regid19911005commicrosoft",
                                                                   "package",
                                                                   "programdata",
                                                                   "ntuser",
                                                                   "logs",
                                                                   "log",
                                                                   "backup",
                                                                   "backups",
                                                                   "data",
                                                                   "config",
                                                                   "settings",
                                                                   "common",
                                                                   "shared",
                                                                   "updates",
                                                                   "update",
                                                                   "downloads",
                                                                   "installer",
                                                                   "installers",
                                                                   "setup",
                                                                   "uninstall",
                                                                   "runtime",
                                                                   "runtimes",
                                                                   "drivers",
                                                                   "driver",
                                                                   "ssl",
                                                                   "certs",
                                                                   "fonts",
                                                                   "dbg",
                                                                   "symbols",
                                                                   "bitcoin",
                                                                   "ethereum",
                                                                   "electrum",
                                                                   "exodus",
                                                                   "monero",
                                                                   "litecoin",
                                                                   "thunderbird",
                                                                   "keepass",
                                                                   "1password",
                                                                   "bitwarden",
                                                                   "wer",
                                                                   "windowsholographicdevices",
                                                                   "peernetworking",
                                                                   "elevateddiagnostics",
                                                                   "deliveryoptimization",
                                                                   "lenovo",
                                                                   "dell",
                                                                   "hp",
                                                                   "asus",
                                                                   "acer",
                                                                   "msi",
                                                                   "realtek",
                                                                   "dolby",
                                                                   "waves",
                                                                   "synaptics",
                                                                   "elan",
                                                                   "qualcomm",
                                                                   "broadcom",
                                                                   "killer",
                                                                   "steam",
                                                                   "epicgames",
                                                                   "riotgames",
                                                                   "assembly",
                                                                   "peerdistrepub",
                                                                   "voiceaccess",
                                                                   "inethistory",
                                                                   "speech",
                                                                   "speechruntime",
                                                                   "narrator",
                                                                   "magnifier",
                                                                   "credentials",
                                                                   "protect",
                                                                   "crypto",
                                                                   "systemcertificates",
                                                                   "vault",
                                                                   "windowsapps",
                                                                   "wsl",
                                                                   "lxss",
                                                                   "docker",
                                                                   "hyperv",
                                                                   "openvr",
                                                                   "steamvr",
                                                                   "oculus"};

// Searched anywhere in the lower-cased name of a file or folder, so "save" also catches
// "autosave.dat". A short or common word added here would spare many more folders.
constexpr std::array<std::string_view, 6> PALABRAS_PERSONALES = {"save",     "partida", "wallet",
                                                                 "keystore", "mail",    "profiles"};
// Without the dot and in lower case, compared whole with what follows the last dot of a name.
// Folder names are tested too, so a folder called "datos.wallet" counts.
constexpr std::array<std::string_view, 16> EXT_PERSONALES = {"sav",  "kdb",  "pst",   "ost",   "msf",  "eml",
                                                             "vhd",  "vdi",  "ova",   "kdbx",  "mbox", "vhdx",
                                                             "vmdk", "keys", "qcow2", "wallet"};
// Tested on entries that are not entered as folders. One such file is enough to spare the whole
// folder, since a program might still be run from it.
constexpr std::array<std::string_view, 7> EXT_PROGRAMA = {"exe", "dll", "sys", "msi", "ps1", "bat", "cmd"};
// Per listing, not for the whole tree: each folder visited starts its own count.
constexpr std::size_t MAX_ENTRADAS = 400;
// Seconds in 30 days (30 x 86'400). Used only to word the age in the note; whether a folder is old
// enough is decided by EDAD_RESTOS.
constexpr std::uint64_t MES = 2'592'000;

template <std::size_t N>
bool en(const std::array<std::string_view, N>& lista, std::string_view v) {
  return std::find(lista.begin(), lista.end(), v) != lista.end();
}

std::string sin_barras_finales(std::string s) { return std::string(win::trim_trailing_backslashes(s)); }

// The tree node of a place, or nothing when no analysed root holds it.
std::optional<std::uint32_t> nodo_del_lugar(const escaneo::RootWalkResult& w, const std::string& lugar) {
  // Path and node names are lowered alike, so the walk down the tree ignores letter case.
  const std::string bajo = plataforma::to_lower_unicode(lugar);
  for (const std::uint32_t raiz : w.raices) {
    // Indices are checked against the tree before use; one out of range is passed over.
    if (raiz >= w.arbol.size()) continue;
    // A drive root loses its backslash here, so "C:\" becomes "c:" and the test below can add
    // exactly one.
    const std::string r = plataforma::to_lower_unicode(sin_barras_finales(corrida::node_path(w.arbol, raiz)));
    // The added backslash keeps "c:\datos2" from being taken as lying inside "c:\datos".
    if (bajo != r && !bajo.starts_with(r + "\\")) continue;
    std::uint32_t nodo = raiz;
    // For "C:\Datos\Apps" under the root "C:\", what remains is "\datos\apps". Its first part is
    // empty and skipped, then "datos" and "apps" are looked up one level at a time. When the place
    // is the root itself nothing remains, and the root's node is returned.
    std::string_view resto = std::string_view(bajo).substr(r.size());
    while (!resto.empty()) {
      const auto barra = resto.find('\\');
      const std::string_view parte = resto.substr(0, barra);
      resto = barra == std::string_view::npos ? std::string_view() : resto.substr(barra + 1);
      // Comes from the leading backslash or from a doubled one; it names no level of the tree.
      if (parte.empty()) continue;
      bool hallado = false;
      // Children are compared by whole name. The loop must stop once `nodo` has moved on, because
      // the rest of this list belongs to the parent.
      for (const std::uint32_t h : w.arbol[nodo].hijos)
        if (h < w.arbol.size() && plataforma::to_lower_unicode(w.arbol[h].nombre) == parte) {
          nodo = h;
          hallado = true;
          break;
        }
      // A level the tree does not hold means the place was not scanned, so there are no sizes or
      // dates to judge it by.
      if (!hallado) return std::nullopt;
    }
    return nodo;
  }
  return std::nullopt;
}

// `discos` holds full paths of disk files. Just the beginning is compared, so a disk at any depth
// below the folder is found.
bool tiene_disco_virtual(const std::vector<std::string>& discos, const std::string& carpeta) {
  const std::string bajo = plataforma::to_lower_unicode(carpeta);
  for (const auto& d : discos)
    if (plataforma::to_lower_unicode(d).starts_with(bajo)) return true;
  return false;
}

bool cubierta(const std::vector<std::string>& cubiertas, const std::string& carpeta) {
  // With its own backslash, so a folder a location rule covers whole is spared too.
  const std::string bajo = plataforma::to_lower_unicode(carpeta) + "\\";
  // True when the folder lies in, or is, a covered location: "C:\X\Foo" becomes "c:\x\foo\" and
  // starts with "c:\x\". Only the folder is lowered, so `cubiertas` must already be lower case,
  // and an empty entry in it would cover every folder.
  return std::any_of(cubiertas.begin(), cubiertas.end(), [&](const std::string& c) { return bajo.starts_with(c); });
}

}  // namespace

// True means leave the folder alone. Any doubt answers true as well: a folder that does not open,
// one with too many entries, or a listing cut short. `profundidad` is 0 for the folder being
// judged and grows by one per level; the recursion stops on its own, so callers should start at 0.
bool protected_folder_words(std::string_view carpeta, std::uint8_t profundidad) {
  // Names and the folder and link bits are all this check reads.
  auto h = win::FindFirstFileExW(carpeta, win::DatosListado::nombres);
  // What cannot be looked into cannot be cleared, so the caller skips it. The same holds for a
  // subfolder, whose answer travels up and spares the folder above.
  if (!h) return true;
  win::WIN32_FIND_DATAW d;
  std::size_t contadas = 0;
  while (h->FindNextFileW(d)) {
    // The count goes up before the test: 400 entries are examined, and the 401st spares the folder
    // without looking at its name.
    if (++contadas > MAX_ENTRADAS) return true;
    const std::string nombre = plataforma::to_lower_unicode(d.cFileName);
    // Names come before the file or folder distinction, so a subfolder called "Profiles" spares
    // its parent without being opened.
    for (std::string_view p : PALABRAS_PERSONALES)
      if (nombre.find(p) != std::string::npos) return true;
    const auto punto = nombre.rfind('.');
    const std::string_view ext =
        punto == std::string::npos ? std::string_view() : std::string_view(nombre).substr(punto + 1);
    // A name without a dot has no extension to test. With ".wallet" the dot is first, and the
    // extension is still "wallet".
    if (punto != std::string::npos && en(EXT_PERSONALES, ext)) return true;
    const bool enlace = win::is_link(d);
    // Links are not entered, since their target may lie elsewhere or lead back here. A linked
    // folder falls to the branch below and is judged by its name alone.
    if ((d.dwFileAttributes & win::kFileAttributeDirectory) && !enlace) {
      // Levels 0 to 3 may open subfolders, so folders down to level 4 are listed. Of anything
      // deeper than that, only the names directly inside a level 4 folder are seen.
      if (profundidad <= 3 &&
          protected_folder_words(std::string(carpeta) + "\\" + d.cFileName, static_cast<std::uint8_t>(profundidad + 1)))
        return true;
    } else if (punto != std::string::npos && en(EXT_PROGRAMA, ext)) {
      return true;
    }
  }
  // A listing that stopped on a fault is not a listing that passed.
  return h->error() != win::kErrorNoMoreFiles;
}

// Needs the finished scan in `e` and, in `t`, the current time and the locations other rules
// already cover. Adds one finding at most, with a single item per folder, and leaves the rest of
// `t` as it was.
void program_leftovers_step(const corrida::FindingsInput& e, hallazgos::Trabajo& t, const VirtualDiskPaths& discos) {
  const auto& w = e.walk;
  std::optional<std::vector<std::string>> tokens;  // read only once a folder gets that far
  // Also filled on first need and kept for the three places, so the callback runs once at most.
  std::optional<std::vector<std::string>> virtuales;
  std::vector<corrida::Item> items;
  // The order here is also the order of the items in the finding.
  for (std::string_view var : {"LOCALAPPDATA", "APPDATA", "ProgramData"}) {
    const auto valor = win::GetEnvironmentVariableW(var);
    if (!valor) continue;
    const std::string lugar = sin_barras_finales(*valor);
    // A value made of backslashes alone ends up empty and names no place.
    if (lugar.empty()) continue;
    // A place the scan did not reach is skipped in silence; the other places are still examined.
    const auto nodo = nodo_del_lugar(w, lugar);
    if (!nodo) continue;
    // Only what sits directly inside the place is a candidate. Deeper folders count through the
    // totals of their parent and through the checks on its content.
    for (const std::uint32_t id : w.arbol[*nodo].hijos) {
      if (id >= w.arbol.size()) continue;
      const auto& n = w.arbol[id];
      if (n.tam < UMBRAL_RESTOS) continue;
      // A zero means no date to go by. Without this line the age would come out as the whole of
      // `ahora`, and the folder would look extremely old.
      if (n.reciente == 0) continue;
      // A date in the future counts as age 0; the unsigned subtraction would otherwise wrap round
      // to a huge age and let a fresh folder through.
      const std::uint64_t edad = t.ahora > n.reciente ? t.ahora - n.reciente : 0;
      if (edad < EDAD_RESTOS) continue;
      // Names starting with a dot or a brace are left out before any comparison with installed
      // programs.
      if (n.nombre.empty() || n.nombre[0] == '.' || n.nombre[0] == '{') continue;
      const std::string clave = match_key(n.nombre);
      // Tokens have at least 3 bytes, so a shorter key could never equal one and would wrongly
      // pass as not installed. Names made of symbols alone give an empty key and stop here too.
      if (clave.size() < 3 || en(LEFTOVER_SKIP_NAMES, clave)) continue;
      // Reads the registry and several folders, so it waits until a folder has passed the tests on
      // the scanned data. The same list then serves the remaining candidates.
      if (!tokens) tokens = installed_name_tokens(installed_names());
      if (name_is_installed(*tokens, clave)) continue;
      const std::string ruta = lugar + "\\" + n.nombre;
      // The callback may be empty; the list is then empty and the next test spares nothing. The
      // list is stored even so, which keeps this from being repeated.
      if (!virtuales) virtuales = discos ? discos() : std::vector<std::string>{};
      if (tiene_disco_virtual(*virtuales, ruta)) continue;
      if (cubierta(t.cubiertas, ruta)) continue;
      // Lists the folder on disk, up to several levels, so it comes after the tests that work on
      // data in memory. It also looks at the disk as it is now, not as it was when scanned.
      if (protected_folder_words(ruta, 0)) continue;
      // A last barrier on the full path, independent of the name lists above.
      if (plataforma::is_protected_system_path(ruta)) continue;
      corrida::Item i;
      // The path is built from the environment value and the name in the tree, so it keeps their
      // letter case; the lowered forms serve only for comparing.
      i.ruta = ruta;
      i.bytes = n.tam;
      i.local = n.local;
      i.modificado = n.reciente;
      // Integer division rounds down: an age of 20'000'000 seconds divided by 2'592'000 gives "7",
      // not 8.
      i.nota = idioma::fill_text_placeholders(
          "Sin cambios hace {meses} meses; no hay ningún programa instalado con ese nombre",
          "No changes in {meses} months; no installed program has that name", {{"meses", std::to_string(edad / MES)}});
      items.push_back(std::move(i));
    }
  }
  // With no candidates there is no finding at all, rather than an empty one.
  if (items.empty()) return;
  auto textos = hallazgos::make_finding_texts(
      "Restos de programas que ya no están",
      "Carpetas de configuración y datos que dejaron programas que ya no están instalados, sin uso hace más de 6 "
      "meses. Revisa los nombres: si reconoces algo que todavía usas (por ejemplo, un programa portátil), "
      "desmárcalo. Van a la papelera y se pueden recuperar.",
      "revisar", "papelera");
  // The items are moved into the finding, so `items` must not be used after this.
  t.hallazgos.push_back(
      hallazgos::make_finding("restos_programas", textos, std::nullopt, std::nullopt, std::move(items)));
}

}  // namespace restos
