/*
 * Explains one path by testing it in turn against the settings, the protected places, the
 * catalogue's rules, the file attributes and the held result, adding a sentence for each test that
 * matches. The order carries meaning: `razones` being empty, or `mostrada` being false, decides
 * whether the later and less certain explanations are tried at all. `mostrada` records that the
 * held result, an earlier apply or the bin has already accounted for the path. The general "no
 * rule matches" sentence is added only when nothing else was, so the list is never empty.
 * `por_que` wraps that list as the command's JSON answer.
 */
#include "comandos/por_que.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "comandos/estado.h"
#include "comandos/resultados.h"
#include "idioma/idioma.h"
#include "lib/ascii.h"
#include "plataforma/carpetas_shell.h"
#include "plataforma/rutas_protegidas.h"
#include "reglas/carga.h"
#include "escaneo/recorrido.h"
#include "hallazgos/sistema.h"
#include "win/archivos.h"
#include "win/papelera.h"
#include "win/reloj.h"
#include "win/ruta_windows.h"

namespace comandos {

namespace {

// A postponed item whose `hasta` is this value or later is worded as put off forever; an earlier
// one as put off for a while.
constexpr std::uint64_t PARA_SIEMPRE = 4102444800ULL;

constexpr const char* NO_EXISTE_ES = "No existe esa ruta en este equipo.";
constexpr const char* NO_EXISTE_EN = "That path doesn't exist on this computer.";
constexpr const char* EXCLUIDA_ES = "Está dentro de una carpeta que sacaste del análisis en \"Elegir carpetas\".";
constexpr const char* EXCLUIDA_EN = "It's inside a folder you left out of the analysis in \"Choose folders\".";
constexpr const char* FUERA_ES = "No está dentro de ningún lugar elegido para analizar.";
constexpr const char* FUERA_EN = "It isn't inside any place chosen for analysis.";
constexpr const char* SISTEMA_ES = "Es un lugar del sistema o de programas instalados: Quorvane nunca sugiere tocarlo.";
constexpr const char* SISTEMA_EN = "It's a system or installed-program location: Quorvane never suggests touching it.";
constexpr const char* APPDATA_ES =
    "Está en AppData, donde cada programa guarda lo suyo: sólo se sugieren las cachés conocidas.";
constexpr const char* APPDATA_EN =
    "It's in AppData, where each program keeps its own data: only known caches are suggested.";
constexpr const char* OCULTO_ES = "Es oculto o de sistema.";
constexpr const char* OCULTO_EN = "It's hidden or a system file.";
constexpr const char* APARECE_ES = "Sí aparece, en \"{titulo}\".";
constexpr const char* APARECE_EN = "It does appear, in \"{titulo}\".";
constexpr const char* SIEMPRE_ES = "Lo marcaste \"No me interesa\" para siempre, en \"{titulo}\".";
constexpr const char* SIEMPRE_EN = "You marked it \"Not interested\" forever, in \"{titulo}\".";
constexpr const char* UN_TIEMPO_ES = "Lo marcaste \"No me interesa\" por un tiempo, en \"{titulo}\".";
constexpr const char* UN_TIEMPO_EN = "You marked it \"Not interested\" for a while, in \"{titulo}\".";
constexpr const char* NINGUNA_ES =
    "No coincide con ninguna regla: no es una caché conocida, no está repetido, no es una copia con fecha "
    "ni es grande y viejo. Mira su tamaño en Explorar.";
constexpr const char* NINGUNA_EN =
    "It doesn't match any rule: it isn't a known cache, a duplicate, a dated copy, or big and old. "
    "Check its size in Explore.";

// Not in the fixed list: a protected folder whose contents may be suggested
// (a user folder, the profile, Temp), a folder or file reached through a
// suggested item, and a file below the duplicate search's size.
constexpr const char* ENTERA_ES = "Quorvane nunca sugiere borrar esta carpeta entera, sólo lo que tiene dentro.";
constexpr const char* ENTERA_EN = "Quorvane never suggests deleting this whole folder, only what's inside it.";
constexpr const char* DENTRO_ES = "Sí aparece lo que tiene dentro, en \"{titulo}\": {n} de sus elementos.";
constexpr const char* DENTRO_EN = "What's inside it does appear, in \"{titulo}\": {n} of its items.";
constexpr const char* CONTIENE_ES = "Sí aparece la carpeta que lo contiene, \"{carpeta}\", en \"{titulo}\".";
constexpr const char* CONTIENE_EN = "The folder that holds it, \"{carpeta}\", does appear, in \"{titulo}\".";
constexpr const char* CHICO_ES =
    "Es más pequeño que {mb} MB, el tamaño desde el que se buscan archivos repetidos (se cambia en Ajustes).";
constexpr const char* CHICO_EN =
    "It's smaller than {mb} MB, the size from which duplicate files are looked for (change it in Settings).";

constexpr const char* CONOCIDA_ES = "Es una caché conocida, \"{titulo}\": se sugiere cuando ocupa al menos {mb} MB.";
constexpr const char* CONOCIDA_EN = "It's a known cache, \"{titulo}\": it's suggested once it takes at least {mb} MB.";
// The smallest a known place is offered at (the findings engine's floor).
constexpr std::uint64_t PISO_UBICACION = 10'485'760;

// A folder of the catalogue's folder rules (node_modules beside package.json,
// a .venv holding pyvenv.cfg) that is still changing.
constexpr const char* RECIENTE_ES =
    "Coincide con \"{titulo}\", que se sugiere cuando lleva al menos {dias} días sin cambios: lo que tiene "
    "dentro cambió hace menos.";
constexpr const char* RECIENTE_EN =
    "It matches \"{titulo}\", which is suggested once it has gone at least {dias} days without changes: what's "
    "inside it changed more recently.";
// The Recycle Bin is measured as a whole, never as a folder of AppData.
constexpr const char* PAPELERA_ES = "Es la Papelera de reciclaje: se sugiere vaciarla cuando guarda al menos {mb} MB.";
constexpr const char* PAPELERA_EN = "It's the Recycle Bin: emptying it is suggested once it holds at least {mb} MB.";
// An item an apply took out of the held findings.
constexpr const char* DESHECHO_ES =
    "Estaba en \"{titulo}\": lo aplicaste y después lo deshiciste. Vuelve a aparecer en el próximo análisis.";
constexpr const char* DESHECHO_EN =
    "It was in \"{titulo}\": you applied it and then undid it. It shows up again after the next analysis.";
constexpr const char* APLICADO_ES = "Ya aplicaste \"{titulo}\" a esto, después del último análisis.";
constexpr const char* APLICADO_EN = "You already applied \"{titulo}\" to it, after the last analysis.";
// Enough to date a project's dependencies without walking a whole drive.
constexpr std::size_t TOPE_FECHAR = 50'000;

// `ruta` lies below `carpeta` (ASCII letters folded, as items are compared).
bool below(std::string_view ruta, std::string_view carpeta) {
  // The length test makes this strict, so a folder is not below itself, and the backslash test
  // stops a shared prefix from counting: `C:\datos2` is not below `C:\datos`, while `C:\datos\x`
  // is, with its backslash at index 8. `carpeta` must come without a trailing backslash, or the
  // character looked at is the one after the separator.
  return ruta.size() > carpeta.size() + 1 && ruta[carpeta.size()] == '\\' &&
         lib::ascii_equal_ignore_case(ruta.substr(0, carpeta.size()), carpeta);
}

std::string with_title(const char* es, const char* en, const std::string& titulo) {
  return idioma::fill_text_placeholders(es, en, {{"titulo", titulo}});
}

// A path with no backslash is returned whole, and one ending in a backslash gives an empty name,
// so callers pass the trimmed path.
std::string last_component(std::string_view ruta) {
  const auto p = ruta.rfind('\\');
  return std::string(p == std::string_view::npos ? ruta : ruta.substr(p + 1));
}

// The folder rule the walk would match this folder with, as it matches it:
// its lower-case name among its lower-case siblings.
const escaneo::ReglaCarpeta* folder_rule_of(const escaneo::Reglas& catalogo, std::string_view carpeta) {
  // The pointer returned points into `catalogo`, which must outlive it. A path without a backslash
  // has no parent to list and matches nothing.
  const auto p = carpeta.rfind('\\');
  if (p == std::string_view::npos) return nullptr;
  // For `C:\proyecto` the last backslash is at index 2, so three characters are kept and the
  // parent is `C:\`. A bare `C:` would mean the current folder of that drive to Windows.
  const std::string padre(carpeta.substr(0, p == 2 ? 3 : p));
  std::vector<std::string> hermanos;
  // A parent that can't be listed leaves `hermanos` empty; the match still runs, only without
  // siblings to go by.
  if (auto h = win::FindFirstFileExW(padre, win::DatosListado::nombres)) {
    win::WIN32_FIND_DATAW d;
    while (h->FindNextFileW(d)) hermanos.push_back(plataforma::to_lower_unicode(d.cFileName));
  }
  const auto r = escaneo::match_folder_rules(catalogo.carpetas, plataforma::to_lower_unicode(last_component(carpeta)),
                                             hermanos, carpeta);
  return r ? &catalogo.carpetas[*r] : nullptr;
}

// The newest creation or write time of the files below, as the walk dates a
// folder (links not followed); nothing when it holds more than `tope` entries.
std::optional<std::uint64_t> newest_file_time(const std::string& carpeta, std::size_t tope) {
  // Walks with its own stack instead of recursion, so a deep tree can't exhaust the thread's
  // stack. The result has three cases: a date, 0 when no file gave one, and nothing when the cap
  // was passed.
  std::uint64_t reciente = 0;
  std::size_t vistos = 0;
  std::vector<std::string> pendientes{carpeta};
  while (!pendientes.empty()) {
    // Moved out before the pop because the loop below pushes onto the same vector, which would
    // leave a reference into it dangling.
    const std::string c = std::move(pendientes.back());
    pendientes.pop_back();
    auto h = win::FindFirstFileExW(c);
    // A folder that can't be opened is skipped, so the date comes from whatever could be read.
    if (!h) continue;
    win::WIN32_FIND_DATAW d;
    while (h->FindNextFileW(d)) {
      // Counted before any filtering, so folders and links use up the cap as well as files. With a
      // cap of 50,000 the entry numbered 50,001 ends the walk.
      if (++vistos > tope) return std::nullopt;
      // Entering a junction or link could lead out of the folder or round in a circle.
      if (d.dwFileAttributes & win::kFileAttributeReparsePoint) continue;
      if (d.dwFileAttributes & win::kFileAttributeDirectory) {
        pendientes.push_back(c + "\\" + d.cFileName);
        continue;
      }
      // The later of the two times is used because a file copied in can keep an old write time
      // while its creation time is new.
      const win::FileTime t = std::max(d.ftCreationTime, d.ftLastWriteTime);
      // FILETIME counts 100-nanosecond steps, hence the division by 10,000,000 to get seconds.
      // Times at or before the Unix epoch are passed over, so the subtraction never goes below
      // zero.
      if (t > win::kFiletimeUnixEpoch) reciente = std::max(reciente, (t - win::kFiletimeUnixEpoch) / 10'000'000);
    }
  }
  // Still 0 when no file was dated; the caller reads that as "not recent", not as a change in
  // 1970.
  return reciente;
}

// A clock set before 1970 gives 0, since a negative count cast to unsigned would become an
// enormous date.
std::uint64_t now_unix() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(win::ahora().time_since_epoch()).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

}  // namespace

// Works on a copy of the settings, so their lock is not held through the disk reads below and a
// setting changed meanwhile doesn't affect this answer. The locked sections that follow run one
// after another, each copying out what the next one needs.
std::vector<std::string> explain_path(Estado& estado, std::string_view ruta) {
  const auto ajustes = estado.ajustes.copy();
  std::optional<win::InfoArchivo> info;
  // An empty path is answered as missing without asking the system. Without `info` none of the
  // later tests would mean anything, so that answer stands alone.
  if (!ruta.empty())
    if (auto i = win::GetFileInformation(ruta, true)) info = *i;
  if (!info) return {idioma::pick_language_text(NO_EXISTE_ES, NO_EXISTE_EN)};
  const bool es_carpeta = info->atributos & win::kFileAttributeDirectory;

  std::string_view recortada = ruta;
  recortada = win::trim_trailing_backslashes(recortada);
  // Both sides of the prefix test go through `folder_key`, so the path and the folders from the
  // settings are compared in the same form.
  const std::string clave = folder_key(ruta);
  const auto dentro = [&](const std::string& carpeta) { return clave.starts_with(folder_key(carpeta)); };

  std::vector<std::string> razones;
  // One sentence is enough even when several excluded folders contain the path, hence the `break`.
  for (const auto& e : ajustes.excluidas) {
    if (dentro(e)) {
      razones.push_back(idioma::pick_language_text(EXCLUIDA_ES, EXCLUIDA_EN));
      break;
    }
  }
  // With no place selected this stays false, and the path is reported as outside the analysis.
  bool elegida = false;
  for (const auto& s : ajustes.seleccion) elegida = elegida || dentro(s);
  if (!elegida) razones.push_back(idioma::pick_language_text(FUERA_ES, FUERA_EN));
  // A folder protected only as a whole (what lies in it is not) is no system
  // place: its contents may well be suggested.
  const bool protegida = plataforma::is_protected_system_path(ruta);
  // Asks about an invented child named `x`. If that is protected too, the whole area is a system
  // place; if not, only the folder itself is. A protected file can't take this second reading, as
  // it holds nothing.
  const bool entera = protegida && es_carpeta && !plataforma::is_protected_system_path(std::string(recortada) + "\\x");
  // The two texts are cut differently: `\program files` is left open so that it also matches
  // `\program files (x86)`, while `\windows\` needs the full name, so `\windows.old\` doesn't
  // match.
  if ((protegida && !entera) || clave.find("\\windows\\") != std::string::npos ||
      clave.find("\\program files") != std::string::npos)
    razones.push_back(idioma::pick_language_text(SISTEMA_ES, SISTEMA_EN));
  else if (entera) razones.push_back(idioma::pick_language_text(ENTERA_ES, ENTERA_EN));
  // A place of the catalogue's location rules: "only known caches" would be
  // wrong, it is one; it shows once it passes its size.
  const escaneo::ReglaUbicacion* conocida = nullptr;
  // `conocida` and `regla_carpeta` point into this object, so it has to stay alive until the
  // function returns.
  const auto catalogo = reglas::load_rules(estado.carpeta_datos, {}, reglas::Traductor::del_proceso());
  for (const auto& u : catalogo.ubicaciones)
    for (const auto& plantilla : u.rutas) {
      // A place still holding a `%` after expansion is treated as having an unresolved variable
      // and skipped. The first location that equals or contains the path is kept, so the
      // catalogue's order decides between overlapping ones.
      const std::string lugar = plataforma::expand_percent_variables(plantilla);
      if (!conocida && lugar.find('%') == std::string::npos &&
          (lib::ascii_equal_ignore_case(lugar, recortada) || below(recortada, lugar)))
        conocida = &u;
    }
  const bool papelera = win::is_recycle_bin_path(ruta);
  // Known places and the bin are exempt because each has its own sentence further down, which this
  // one would contradict.
  if (!conocida && !papelera && clave.find("\\appdata\\") != std::string::npos)
    razones.push_back(idioma::pick_language_text(APPDATA_ES, APPDATA_EN));
  // A failed read adds no reason. The invalid value needs its own test because it has every bit
  // set, so it would otherwise pass for hidden and system.
  if (const auto a = win::GetFileAttributesW(ruta);
      a && *a != win::kInvalidFileAttributes && (*a & (win::kFileAttributeHidden | win::kFileAttributeSystem)))
    razones.push_back(idioma::pick_language_text(OCULTO_ES, OCULTO_EN));

  // Only a place the walk looks into for rules: no earlier reason stands in the way.
  const escaneo::ReglaCarpeta* regla_carpeta =
      razones.empty() && es_carpeta && !conocida ? folder_rule_of(catalogo, recortada) : nullptr;
  bool mostrada = false;  // the path, its folder or what it holds is an item
  // Carried out of the locked section so that the applied items can be matched to this same result
  // once its lock is released.
  std::optional<std::uint64_t> fecha_resumen;
  estado.resumen_actual.con([&](const std::optional<Resumen>& r) {
    // With no held result both `mostrada` and `fecha_resumen` keep their starting values, which
    // also skips the search among applied items.
    if (!r) return;
    fecha_resumen = r->fecha;
    for (const auto& h : r->hallazgos) {
      // The bin is one item named by its label, not by a path.
      if (papelera && h.regla == "papelera" && !h.items.empty()) {
        mostrada = true;
        razones.push_back(with_title(APARECE_ES, APARECE_EN, h.titulo));
        continue;
      }
      // For each finding the closest relation wins: the path itself is an item, then an item
      // contains it, then it contains items. A folder `C:\a` with items `C:\a\b` and `C:\a\c`
      // counts 2 here. An exact match ends the loop early, which may leave the count short, but
      // the count is not worded in that case.
      std::uint64_t de_dentro = 0;
      const Item* contiene = nullptr;
      bool aparece = false;
      for (const auto& it : h.items) {
        if (lib::ascii_equal_ignore_case(it.ruta, recortada)) {
          aparece = true;
          break;
        }
        if (es_carpeta && below(it.ruta, recortada)) ++de_dentro;
        // Keeps the first item that contains the path, as the sentence names a single folder.
        if (!contiene && below(recortada, it.ruta)) contiene = &it;
      }
      mostrada = mostrada || aparece || contiene || de_dentro > 0;
      if (aparece) razones.push_back(with_title(APARECE_ES, APARECE_EN, h.titulo));
      else if (contiene)
        razones.push_back(idioma::fill_text_placeholders(CONTIENE_ES, CONTIENE_EN,
                                                         {{"carpeta", contiene->ruta}, {"titulo", h.titulo}}));
      else if (de_dentro > 0)
        razones.push_back(idioma::fill_text_placeholders(DENTRO_ES, DENTRO_EN,
                                                         {{"titulo", h.titulo}, {"n", std::to_string(de_dentro)}}));
      // Postponed items add their sentence without setting `mostrada`, so the later steps that
      // test only that flag may still add theirs.
      for (const auto& it : h.pospuestos) {
        if (lib::ascii_equal_ignore_case(it.ruta, recortada)) {
          // An item with no `hasta` falls on the "for a while" side.
          const bool siempre = it.hasta && *it.hasta >= PARA_SIEMPRE;
          razones.push_back(siempre ? with_title(SIEMPRE_ES, SIEMPRE_EN, h.titulo)
                                    : with_title(UN_TIEMPO_ES, UN_TIEMPO_EN, h.titulo));
          break;
        }
      }
    }
  });
  // Needs the held result's date: an apply counts only if it was made on that same result, because
  // a newer analysis has already looked at the disk again.
  if (!mostrada && fecha_resumen) {
    // Taken out of a held finding by an apply: the path or a folder holding it.
    std::optional<Estado::Aplicado> aplicado;
    // Lower-cased once for the exact map lookup and for the comparison with the action's items.
    // The views taken below point into this string.
    const std::string minuscula = plataforma::to_lower_unicode(recortada);
    estado.aplicados.con([&](const std::map<std::string, Estado::Aplicado>& m) {
      // Climbs from the path to its ancestors and stops at the nearest recorded one: `c:\a\b`,
      // then `c:\a`, then `c:`, then an empty view that ends the loop.
      for (std::string_view k = minuscula; !aplicado && !k.empty();) {
        if (auto i = m.find(std::string(k)); i != m.end() && i->second.fecha_resumen == *fecha_resumen)
          aplicado = i->second;
        const auto p = k.rfind('\\');
        k = p == std::string_view::npos ? std::string_view() : k.substr(0, p);
      }
    });
    if (aplicado) {
      // Starts true so that an action no longer in the list counts as undone. When the action is
      // there, the path is undone if the whole action is, or if none of its remaining items is the
      // path or a folder above it.
      bool deshecho = true;
      estado.acciones.con([&](const std::vector<lib::Accion>& lista) {
        for (const auto& a : lista)
          if (a.id == aplicado->accion)
            deshecho = a.deshecha || std::none_of(a.items.begin(), a.items.end(), [&](const lib::ItemAccion& i) {
                         const std::string r = plataforma::to_lower_unicode(i.ruta);
                         // The character after the prefix must be a backslash, so an item `c:\a`
                         // covers `c:\a\b` but not `c:\ab`.
                         return r == minuscula || (minuscula.size() > r.size() && minuscula.starts_with(r) &&
                                                   minuscula[r.size()] == '\\');
                       });
      });
      razones.push_back(deshecho ? with_title(DESHECHO_ES, DESHECHO_EN, aplicado->titulo)
                                 : with_title(APLICADO_ES, APLICADO_EN, aplicado->titulo));
      // Also keeps the size and age sentences below from adding a second explanation for something
      // the user already applied.
      mostrada = true;
    }
  }
  // Reached when the held result has no bin finding with items. The size named comes from the
  // findings' own threshold, so the sentence follows it if it changes.
  if (papelera && !mostrada) {
    razones.push_back(idioma::fill_text_placeholders(PAPELERA_ES, PAPELERA_EN,
                                                     {{"mb", std::to_string(hallazgos::UMBRAL_PAPELERA / 1'048'576)}}));
    mostrada = true;
  }
  if (regla_carpeta && !mostrada) {
    // Walked only for a folder that matched a rule and that nothing above explained, because it
    // can read up to `TOPE_FECHAR` entries.
    const auto reciente = newest_file_time(std::string(recortada), TOPE_FECHAR);
    const std::uint64_t ahora = now_unix();
    // A folder over the cap has no date and gets the sentence too; a date of 0 doesn't. A date
    // ahead of the clock counts as age 0 instead of wrapping round. With `dias_min` at 30 the
    // limit is 2,592,000 seconds, so a change 10 days ago (864,000) gets the sentence and one 40
    // days ago doesn't.
    if (!reciente || (*reciente != 0 && (ahora > *reciente ? ahora - *reciente : 0) < regla_carpeta->dias_min * 86'400))
      razones.push_back(idioma::fill_text_placeholders(
          RECIENTE_ES, RECIENTE_EN,
          {{"titulo", regla_carpeta->textos.titulo}, {"dias", std::to_string(regla_carpeta->dias_min)}}));
  }
  if (conocida && !mostrada) {
    // The larger of the rule's own minimum and the general floor is what the user is told: a rule
    // of 5 MB is shown as 10, one of 50 MB as 50.
    const std::uint64_t mb = std::max(conocida->bytes_min, PISO_UBICACION) / 1'048'576;
    razones.push_back(idioma::fill_text_placeholders(
        CONOCIDA_ES, CONOCIDA_EN, {{"titulo", conocida->textos.titulo}, {"mb", std::to_string(mb)}}));
  }
  // "Not a duplicate" would be a guess below the size duplicates are looked for from.
  const std::uint64_t minimo = std::max<std::uint32_t>(ajustes.repetidos_mb, 1);
  // `minimo` is at least 1, so a setting of 0 acts as 1 MB. With 5 the limit is 5,242,880 bytes,
  // and a file of exactly that size is not called too small.
  if (razones.empty() && !es_carpeta && info->tam < minimo * 1'048'576)
    razones.push_back(idioma::fill_text_placeholders(CHICO_ES, CHICO_EN, {{"mb", std::to_string(minimo)}}));
  // Keeps the promise of at least one reason; any sentence added above makes this general one
  // unnecessary.
  if (razones.empty()) razones.push_back(idioma::pick_language_text(NINGUNA_ES, NINGUNA_EN));
  return razones;
}

// A path that doesn't exist is still a successful answer, with that fact as its only reason.
comandos::Respuesta por_que(Estado& estado, std::string_view ruta) {
  return comandos::Respuesta::exito(nlohmann::ordered_json(explain_path(estado, ruta)));
}

}  // namespace comandos
