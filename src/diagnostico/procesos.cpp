// Program names, program kinds and the ranked list of programs that used the
// disk or the processor while the drive was watched.
#include <algorithm>
#include <array>
#include <cmath>

#include "diagnostico/diagnostico.h"
#include "plataforma/texto.h"

namespace diagnostico {

namespace {

using plataforma::ascii_lower;

// Cuts one trailing ".exe" and compares case exactly, so both callers pass the name through
// ascii_lower first. "chrome.exe" gives "chrome"; a name without the ending comes back as it was.
std::string sin_exe(std::string r) {
  if (r.size() >= 4 && r.ends_with(".exe")) r.resize(r.size() - 4);
  return r;
}

// Pairs an image name with the product name shown for it. The image side must be lowercase and
// without ".exe", because classify_process_name compares it with a key in that form; an entry
// written any other way would never match.
struct Nombre {
  std::string_view imagen, producto;
};
// Several images may share one product, and that is what merges them: "steam", "steamservice" and
// "steamwebhelper" all become "Steam", so group_programs adds them up in a single row.
constexpr Nombre PRODUCTOS[] = {
    {"brave", "Brave"},
    {"opera", "Opera"},
    {"steam", "Steam"},
    {"steamservice", "Steam"},
    {"steamwebhelper", "Steam"},
    {"chrome", "Chrome"},
    {"msedge", "Edge"},
    {"firefox", "Firefox"},
    {"vivaldi", "Vivaldi"},
    {"dropbox", "Dropbox"},
    {"msmpeng", "Microsoft Defender"},
    {"mpdefendercoreservice", "Microsoft Defender"},
    {"wuauclt", "Windows Update"},
    {"tiworker", "Windows Update"},
    {"usocoreworker", "Windows Update"},
    {"mousocoreworker", "Windows Update"},
    {"trustedinstaller", "Windows Update"},
    {"msmdsrv", "Power BI"},
    {"pbidesktop", "Power BI"},
    {"onedrive", "OneDrive"},
    {"utorrent", "\u00b5Torrent"},
    {"qbittorrent", "qBittorrent"},
    {"googledrivefs", "Google Drive"},
    {"searchindexer", "Windows Search"},
    {"searchfilterhost", "Windows Search"},
    {"searchprotocolhost", "Windows Search"},
    {"epicgameslauncher", "Epic Games"},
};

// One row gives a set of image names the same kind and advice. The names follow the same rule as
// in PRODUCTOS: lowercase, without ".exe".
struct FilaTipo {
  std::vector<std::string_view> nombres;
  ProcessKind tipo;
};

// Both antivirus rows use this pair of texts, so the advice reads the same for the built-in
// antivirus and the others.
constexpr std::string_view ANTIVIRUS_CONSEJO =
    "Revisa los archivos nuevos, incluido el de la prueba. No lo apagues: si estaba analizando, espera a que termine.";
constexpr std::string_view ANTIVIRUS_CONSEJO_EN =
    "It scans new files, including the test file. Don't turn it off: if it was scanning, wait for it to finish.";

// The "juegos" row leaves out the one launcher named after its web domain:
// no name is guessed for it.
const std::vector<FilaTipo>& tabla_tipos() {
  // Built on the first call and kept until the program ends, which lets process_kind_of hand out
  // references into it. Rows are tried from top to bottom, so a name put in two rows would take
  // its kind from the upper one. Each kind is filled by position, so its values must follow the
  // member order of ProcessKind.
  static const std::vector<FilaTipo> t = {
      {{"brave", "chrome", "firefox", "iexplore", "msedge", "opera", "vivaldi"},
       {"navegador", "Navegador", "Web browser", true, true,
        "Ciérralo, o al menos las pestañas con descargas o videos.",
        "Close it, or at least the tabs that are downloading or playing video."}},
      {{"eadesktop", "epicgameslauncher", "galaxyclient", "gamingservices", "origin", "riotclientservices", "steam",
        "steamservice", "steamwebhelper", "upc", "xboxpcapp"},
       {"juegos", "Tienda de juegos", "Game launcher", true, true,
        "Ciérrala: puede estar descargando, actualizando o verificando juegos.",
        "Close it: it may be downloading, updating or verifying games."}},
      {{"biglybt", "bittorrent", "deluge", "frostwire", "qbittorrent", "tixati", "transmission-qt", "utorrent"},
       {"torrent", "Descargas por torrent", "Torrent client", true, true, "Pausa las descargas mientras mides.",
        "Pause downloads while you measure."}},
      {{"dropbox", "googledrivefs", "iclouddrive", "icloudservices", "megasync", "nextcloud", "onedrive", "pcloud",
        "synologydrive"},
       {"sincronizacion", "Sincronización con la nube", "Cloud sync", true, true,
        "Pausa la sincronización mientras mides.", "Pause syncing while you measure."}},
      {{"abservice", "bzfilelist", "bzserv", "bztransmit", "crashplanservice", "duplicati.server", "macriumservice",
        "reflectbin", "reflectmonitor", "sdclt", "trueimagehomeservice", "veeam.endpoint.service", "wbengine"},
       {"copia_seguridad", "Copia de seguridad", "Backup", true, true,
        "Deja que termine la copia o pausala mientras mides.", "Let the backup finish or pause it while you measure."}},
      {{"fastcopy", "robocopy", "teracopy", "xcopy"},
       {"copia_archivos", "Copia de archivos", "File copy", true, true, "Espera a que termine la copia antes de medir.",
        "Wait for the copy to finish before measuring."}},
      {{"microsoft.mashup.container.netfx45", "msmdsrv", "pbidesktop"},
       {"power_bi", "Power BI Desktop", "Power BI Desktop", true, true,
        "Si está actualizando datos, espera a que termine o ciérralo.",
        "If it is refreshing data, wait for it or close it."}},
      {{"compattelrunner", "dismhost", "mousocoreworker", "msiexec", "setuphost", "tiworker", "trustedinstaller",
        "usocoreworker", "windows10upgraderapp", "wuauclt"},
       {"actualizacion", "Windows Update o un instalador", "Windows Update or an installer", true, false,
        "Windows está instalando algo: espera a que termine (y reinicia si lo pide).",
        "Windows is installing something: wait for it to finish (and restart if asked)."}},
      {{"searchfilterhost", "searchindexer", "searchprotocolhost"},
       {"indexador", "Indexador de búsqueda de Windows", "Windows Search indexer", true, false,
        "Arma el índice de búsqueda y se calma solo. Si molesta, se puede pausar en Configuración \u2192 Privacidad "
        "\u2192 Buscar en Windows.",
        "It builds the search index and settles by itself. It can be paused in Settings \u2192 Privacy \u2192 "
        "Searching Windows."}},
      {{"mpdefendercoreservice", "msmpeng", "mssense", "nissrv"},
       {"antivirus", "Antivirus (Microsoft Defender)", "Antivirus (Microsoft Defender)", true, false, ANTIVIRUS_CONSEJO,
        ANTIVIRUS_CONSEJO_EN}},
      {{"avastsvc", "avgsvc", "avp", "bdservicehost", "ccsvchst", "ekrn", "mbamservice", "mcshield", "nortonsecurity",
        "sophosfilescanner", "vsserv"},
       {"antivirus", "Antivirus", "Antivirus", true, false, ANTIVIRUS_CONSEJO, ANTIVIRUS_CONSEJO_EN}},
      {{"idle", "memory compression", "registry", "secure system", "system"},
       {"sistema", "Windows (núcleo)", "Windows (kernel)", false, false,
        "Es Windows mismo: memoria virtual, caché de archivos y escrituras pendientes.",
        "It is Windows itself: virtual memory, file cache and pending writes."}},
      {{"svchost"},
       {"sistema", "Servicio de Windows", "Windows service", false, false,
        "Un servicio de Windows (puede ser Windows Update, la optimización de distribución o los registros).",
        "A Windows service (Windows Update, Delivery Optimization or logging, for example)."}},
      {{"explorer"},
       {"explorador", "Explorador de archivos", "File Explorer", false, false,
        "Si estabas copiando o moviendo archivos, espera a que termine.",
        "If you were copying or moving files, wait for it to finish."}},
  };
  return t;
}

// The kind for a name found in no row. It has static storage, so a reference to it stays valid
// just like one into the table.
constexpr ProcessKind OTRO{"otro",
                           "Otro programa",
                           "Other program",
                           false,
                           false,
                           "Si no lo necesitas ahora, ciérralo antes de medir.",
                           "If you don't need it right now, close it before measuring."};

}  // namespace

// Looks the name up in lowercase but falls back to the caller's own spelling, so an unknown
// program keeps its capitals: "STEAM.EXE" gives "Steam", while "MiEditor.exe" gives "MiEditor".
std::string classify_process_name(std::string_view imagen) {
  const std::string clave = sin_exe(ascii_lower(imagen));
  for (const auto& n : PRODUCTOS)
    if (n.imagen == clave) return std::string(n.producto);
  std::string r(imagen);
  if (r.ends_with(".exe") || r.ends_with(".EXE")) r.resize(r.size() - 4);
  return r;
}

// Works on the image name, not on the product name, so two images of one product could have
// different kinds. The reference points at static data and callers need not copy it.
const ProcessKind& process_kind_of(std::string_view imagen) {
  const std::string clave = sin_exe(ascii_lower(imagen));
  for (const auto& f : tabla_tipos())
    if (std::find(f.nombres.begin(), f.nombres.end(), clave) != f.nombres.end()) return f.tipo;
  return OTRO;
}

// Adds up the rates of all processes that share a visible name, keeping the two periods in
// separate fields. Either pointer may be null, and that period then adds nothing to the sums.
ProgramGroups group_programs(const std::vector<ProcessRate>* antes, const std::vector<ProcessRate>* durante) {
  ProgramGroups g;
  auto visitar = [&](const std::vector<ProcessRate>& lista, bool es_antes) {
    for (const auto& e : lista) {
      if (e.name.empty()) continue;
      const std::string visible = classify_process_name(e.name);
      // The key is the visible name in lowercase, so spellings that differ only in case fall into
      // one group. try_emplace leaves an existing group alone, which lets the second list add to
      // what the first one started.
      auto [it, nuevo] = g.try_emplace(unicode_lower(visible));
      ProgramAggregate& a = it->second;
      // The names, kind and advice come from the first process seen in the group and are not
      // touched again. Later processes change only the sums, the PID set and the PID shown.
      if (nuevo) {
        const ProcessKind& k = process_kind_of(e.name);
        a.fila.nombre = e.name;
        a.fila.nombre_visible = visible;
        a.fila.pid = e.pid;
        a.fila.tipo = k.tipo;
        a.fila.tipo_texto = k.tipo_texto;
        a.fila.tipo_texto_en = k.tipo_texto_en;
        a.fila.pesado = k.pesado;
        a.fila.se_puede_cerrar = k.se_puede_cerrar;
        a.fila.consejo = k.consejo;
        a.fila.consejo_en = k.consejo_en;
      }
      if (es_antes) {
        a.fila.lectura_antes_mb_s += e.read_mb_s;
        a.fila.escritura_antes_mb_s += e.write_mb_s;
        a.fila.cpu_antes_pct += e.cpu_busy_pct;
      } else {
        a.fila.lectura_mb_s += e.read_mb_s;
        a.fila.escritura_mb_s += e.write_mb_s;
        a.fila.cpu_pct += e.cpu_busy_pct;
      }
      // A process present in both lists has the same PID in each and counts once in the total that
      // next_listed_process takes from this set.
      a.pids.insert(e.pid);
      // The PID shown is that of the entry with the highest disk rate in either period; processor
      // use plays no part. The comparison is strict, so on a tie the earlier entry stays: with 3,
      // 8 and 8 MB/s the second one is shown.
      if (e.read_mb_s + e.write_mb_s > a.mayor) {
        a.mayor = e.read_mb_s + e.write_mb_s;
        a.fila.pid = e.pid;
      }
    }
  };
  // The earlier period goes first, so a program found in both lists takes its descriptive fields
  // from this one.
  if (antes) visitar(*antes, true);
  if (durante) visitar(*durante, false);
  return g;
}

// Puts processor and disk on one scale, where 10 % of processor weighs as much as 1 MB/s. Each
// part takes its busier period on its own: 20 % during and 5 % before, with 4 MB/s during and 6
// MB/s before, gives 2 + 6 = 8.
double process_score(const DiagnosisProcess& p) {
  return std::max(p.cpu_pct, p.cpu_antes_pct) / 10.0 +
         std::max(p.lectura_mb_s + p.escritura_mb_s, p.lectura_antes_mb_s + p.escritura_antes_mb_s);
}

// Takes groups off the front of the map until one is worth listing, and returns nothing once the
// map is empty. Groups that fall short are removed too, so repeated calls always end.
std::optional<DiagnosisProcess> next_listed_process(ProgramGroups& grupos) {
  while (!grupos.empty()) {
    auto nodo = grupos.extract(grupos.begin());
    DiagnosisProcess p = std::move(nodo.mapped().fila);
    // Rounding comes before the score, so the cut-off below judges the same figures the report
    // will hold.
    for (double* x : {&p.lectura_mb_s, &p.escritura_mb_s, &p.cpu_pct, &p.lectura_antes_mb_s, &p.escritura_antes_mb_s,
                      &p.cpu_antes_pct})
      *x = round2(*x);
    p.procesos = std::uint32_t(nodo.mapped().pids.size());
    // With no disk activity, 1 % of processor scores exactly 0.1 and stays, while 0.99 % scores
    // 0.099 and is dropped.
    if (process_score(p) >= 0.1) return p;
  }
  return std::nullopt;
}

// Takes the groups by value because next_listed_process empties the map it is given.
std::vector<DiagnosisProcess> rank_processes(ProgramGroups grupos) {
  std::vector<DiagnosisProcess> r;
  while (auto p = next_listed_process(grupos)) r.push_back(std::move(*p));
  // Highest score first, then the image name, so equal scores don't depend on the order in which
  // the groups came out.
  std::stable_sort(r.begin(), r.end(), [](const DiagnosisProcess& a, const DiagnosisProcess& b) {
    const double x = process_score(a), y = process_score(b);
    if (x != y) return x > y;
    return a.nombre < b.nombre;
  });
  // The cut comes after the sort, so the five that remain are the highest ranked.
  if (r.size() > 5) r.resize(5);
  return r;
}

}  // namespace diagnostico
