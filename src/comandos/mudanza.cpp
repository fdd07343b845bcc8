#include "comandos/mudanza.h"

#include <algorithm>
#include <array>
#include <optional>

#include "comandos/pendientes.h"
#include "escaneo/discos.h"
#include "idioma/idioma.h"
#include "lib/archivo_datos.h"
#include "lib/eventos.h"
#include "lib/operaciones.h"
#include "lib/traza.h"
#include "mudanza/deshacer.h"
#include "mudanza/destino.h"
#include "mudanza/guardas.h"
#include "mudanza/motor.h"
#include "mudanza/notas.h"
#include "mudanza/opciones.h"
#include "plataforma/carpetas_shell.h"
#include "plataforma/rutas_protegidas.h"
#include "salud/inventario.h"
#include "win/archivos.h"
#include "win/bajo_raiz.h"
#include "win/entorno.h"
#include "win/proceso.h"
#include "win/ruta_windows.h"
#include "plataforma/campos_json.h"

namespace comandos {
namespace {

using Json = nlohmann::ordered_json;

std::string texto(std::string_view es) { return idioma::translate_builtin(es); }
std::string con_ruta(std::string_view es, std::string_view en, const std::string& ruta) {
  return idioma::fill_text_placeholders(es, en, {{"ruta", ruta}});
}

// The program's own folders on other drives, and the executor's move targets:
// moving another entry's place would break that entry's undo.
bool is_programs_own(const std::string& ruta) {
  static constexpr std::array<std::string_view, 5> kPropias = {"quorvane - movido", "quorvane - archivo",
                                                               "quorvane - mudanza", "quorvane - copia de seguridad",
                                                               "quorvane - instalador de windows"};
  for (const auto& c : mudanza::path_components(ruta)) {
    const std::string b = plataforma::to_lower_unicode(c);
    if (std::find(kPropias.begin(), kPropias.end(), b) != kPropias.end() || b.starts_with("quorvane - movido desde "))
      return true;
  }
  return false;
}

std::string last_component(std::string_view ruta) {
  ruta = win::trim_trailing_separators(ruta);
  const auto barra = ruta.find_last_of("\\/");
  if (barra == std::string_view::npos || barra + 1 >= ruta.size()) return "";
  return win::utf8_lossy(ruta.substr(barra + 1));
}

bool nothing_at(const std::string& ruta) {
  auto i = win::GetFileInformation(ruta, false);
  return !i && (i.error() == win::kErrorFileNotFound || i.error() == win::kErrorPathNotFound);
}

struct Elegida {
  std::string ruta;    // canonical, no "\\?\"
  std::string nombre;  // its name inside "Quorvane - mudanza"
  std::string raiz;    // its drive's root, or empty
  bool de_usuario = false;
};

struct Paso {
  std::string ruta, nombre, destino, estado;
  std::uint64_t archivos = 0, bytes = 0, en_la_nube = 0, cuantos_fallidos = 0, sin_borrar = 0;
  std::vector<std::string> fallidos;
  std::string acceso, mensaje;
};

Json to_json(const Paso& p) {
  return plataforma::json_de_campos(p, "ruta", &Paso::ruta, "nombre", &Paso::nombre, "destino", &Paso::destino,
                                    "estado", &Paso::estado, "archivos", &Paso::archivos, "bytes", &Paso::bytes,
                                    "en_la_nube", &Paso::en_la_nube, "fallidos", &Paso::fallidos, "cuantos_fallidos",
                                    &Paso::cuantos_fallidos, "sin_borrar", &Paso::sin_borrar, "acceso", &Paso::acceso,
                                    "mensaje", &Paso::mensaje);
}

Json to_json(const mudanza::MovableFolder& c) {
  using C = mudanza::MovableFolder;
  return plataforma::json_de_campos(c, "ruta", &C::ruta, "nombre", &C::nombre, "tipo", &C::tipo, "bytes", &C::bytes,
                                    "archivos", &C::archivos, "en_la_nube", &C::en_la_nube, "solo_copiar",
                                    &C::solo_copiar);
}

// The checks of one chosen folder, in their order: its working record or the refusal.
std::variant<Elegida, std::string> check_folder(const std::string& dada, bool mover,
                                                const std::vector<plataforma::UserShellFolder>& shell,
                                                const std::vector<std::string>& protegidas,
                                                const std::vector<plataforma::Disco>& unidades) {
  auto visto = win::GetFileInformation(dada, false);
  if (!visto) return con_ruta("{ruta} ya no existe.", "{ruta} no longer exists.", dada);
  if (!(visto->atributos & win::kFileAttributeDirectory) || win::is_link(*visto))
    return con_ruta("{ruta} no es una carpeta.", "{ruta} isn't a folder.", dada);
  auto final = win::final_path_name(dada);
  if (!final) return win::format_os_error(final.error());
  const std::string limpia = mudanza::strip_verbatim_prefix(*final);
  const auto partes = mudanza::path_components(limpia);
  if (!mudanza::is_absolute_path(limpia) ||
      std::any_of(partes.begin(), partes.end(), [](const auto& p) { return p == "." || p == ".."; }))
    return texto("Esa carpeta no se puede pasar.");
  Elegida r;
  r.ruta = limpia;
  for (const auto& c : shell) {
    auto f = win::final_path_name(c.ruta);
    if (mudanza::path_key(f ? mudanza::strip_verbatim_prefix(*f) : c.ruta) == mudanza::path_key(limpia))
      r.de_usuario = true;
  }
  if (auto perfil = win::GetEnvironmentVariableW("USERPROFILE");
      perfil && mudanza::path_key(*perfil) == mudanza::path_key(limpia))
    return texto("La carpeta personal entera no se pasa: elige las carpetas de adentro.");
  if (!r.de_usuario && (plataforma::is_protected_system_path(dada) || plataforma::is_protected_system_path(limpia)))
    return con_ruta("{ruta} es del sistema: no se pasa.", "{ruta} belongs to the system: it isn't moved.", dada);
  for (const auto& p : protegidas)
    if (plataforma::path_is_within(p, limpia) && mudanza::path_key(p) != mudanza::path_key(limpia))
      return con_ruta("{ruta} tiene adentro carpetas del usuario o de programas: elige las de adentro.",
                      "{ruta} contains user or program folders: choose the ones inside.", dada);
  if (is_programs_own(limpia)) return texto("Esa carpeta ya es de Quorvane.");
  if (mover && mudanza::is_program_or_cloud_folder(limpia))
    return con_ruta(
        "{ruta} está en OneDrive u otra nube: sólo se puede copiar (moverla la borraría también de la nube).",
        "{ruta} is in OneDrive or another cloud: it can only be copied (moving it would delete it from the "
        "cloud too).",
        dada);
  r.nombre = last_component(limpia);
  if (r.nombre.empty()) r.nombre = "carpeta";
  if (auto d = plataforma::disk_of_path(limpia, unidades)) r.raiz = d->raiz;
  return r;
}

struct Lugar {
  std::string ruta;
  // A whole copy without its marker: a run stopped in its delete phase
  // (or a copy that ended) left it; compared by content, as nothing in it
  // says whose it is.
  bool terminada = false;
};

// Given to another folder of this run, or named by an entry for another folder.
bool claimed_by_another(const std::string& lugar, const Elegida& c,
                        const std::vector<std::optional<std::string>>& dados,
                        const std::vector<lib::Accion>& historial) {
  for (const auto& x : dados)
    if (x && mudanza::path_key(*x) == mudanza::path_key(lugar)) return true;
  for (const auto& a : historial) {
    if (a.tipo != "mudanza" || a.deshecha) continue;
    for (const auto& i : a.items)
      if (i.destino && mudanza::path_key(*i.destino) == mudanza::path_key(lugar) &&
          mudanza::path_key(i.ruta) != mudanza::path_key(c.ruta))
        return true;
  }
  return false;
}

// A folder that lists and holds nothing: a run killed after making its
// folder and before marking it left it.
bool empty_folder(const std::string& ruta) {
  auto carpeta = win::open_folder_beneath(ruta);
  if (!carpeta) return false;
  auto lista = carpeta->list();
  return lista && lista->empty();
}

// The folder of "Quorvane - mudanza" an earlier run of this very folder left
// without its marker: it holds every file still at the source (same place,
// size and time), or an entry settled as interrupted names it for this
// folder. Never one another entry names for another folder.
std::optional<std::string> own_unmarked_copy(const std::string& carpeta, const std::string& nombre, const Elegida& c,
                                             const std::vector<std::optional<std::string>>& dados,
                                             const std::vector<lib::Accion>& historial) {
  const auto ajeno = [&](const std::string& lugar) { return claimed_by_another(lugar, c, dados, historial); };
  const auto interrumpida = [&](const std::string& lugar) {
    for (const auto& a : historial) {
      if (a.tipo != "mudanza" || a.deshecha || !a.interrumpida) continue;
      for (const auto& i : a.items)
        if (i.destino && mudanza::path_key(*i.destino) == mudanza::path_key(lugar) &&
            mudanza::path_key(i.ruta) == mudanza::path_key(c.ruta))
          return true;
    }
    return false;
  };
  auto h = win::FindFirstFileExW(carpeta, win::DatosListado::nombres);
  if (!h) return std::nullopt;
  const std::string clave = plataforma::to_lower_unicode(nombre);
  std::optional<mudanza::TreeListing> quedan;
  win::WIN32_FIND_DATAW d;
  while (h->FindNextFileW(d)) {
    const std::string n = plataforma::to_lower_unicode(d.cFileName);
    if (n != clave && !n.starts_with(clave + " (")) continue;
    const std::string lugar = mudanza::join_relative(carpeta, d.cFileName);
    if (!win::is_directory(lugar) || !nothing_at(mudanza::join_relative(lugar, mudanza::kMarcador)) || ajeno(lugar))
      continue;
    if (interrumpida(lugar)) return lugar;
    if (!quedan) quedan = mudanza::list_tree_files(c.ruta);
    // Listed beneath its drive: a link in its place lists as unreadable.
    const auto copia = mudanza::list_tree_files(lugar);
    if (!copia.archivos.empty() && mudanza::holds_every_file_of(copia, *quedan)) return lugar;
  }
  return std::nullopt;
}

// Its place inside "Quorvane - mudanza": its own copy is resumed (a partial
// one by its marker, a whole one as above), else the first name free and
// not already given to a folder of this run.
std::optional<Lugar> pick_destination(const std::string& carpeta, const Elegida& c,
                                      const std::vector<std::optional<std::string>>& dados,
                                      const std::vector<lib::Accion>& historial) {
  std::string nombre = c.nombre;
  if (!c.de_usuario) {
    std::string letra = c.raiz;
    while (!letra.empty() && (letra.back() == '\\' || letra.back() == ':')) letra.pop_back();
    nombre = letra + " - " + c.nombre;
  }
  if (auto hecha = own_unmarked_copy(carpeta, nombre, c, dados, historial)) return Lugar{*hecha, true};
  // An empty folder loses nothing by being filled, so a run killed before
  // its marker was written goes on in the folder it made.
  const auto sirve = [&](const std::string& d) {
    for (const auto& x : dados)
      if (x && mudanza::path_key(*x) == mudanza::path_key(d)) return false;
    return nothing_at(d) || mudanza::is_partial_copy_of(d, c.ruta) || mudanza::is_torn_partial_copy_of(d, c.ruta) ||
           (empty_folder(d) && !claimed_by_another(d, c, dados, historial));
  };
  const std::string base = mudanza::join_relative(carpeta, nombre);
  if (sirve(base)) return Lugar{base};
  for (int n = 2; n <= 9999; ++n)
    if (const std::string d = base + " (" + std::to_string(n) + ")"; sirve(d)) return Lugar{d};
  return std::nullopt;
}

// What the old place keeps once its originals are gone: a user folder its
// junctions and note, another folder a junction; "listo" or why not.
std::string leave_old_place_access(const std::string& ruta, const std::string& lugar, bool de_usuario,
                                   bool tenia_desktop) {
  if (tenia_desktop && nothing_at(mudanza::join_relative(ruta, "desktop.ini")))
    win::CopyFileW(mudanza::join_relative(lugar, "desktop.ini"), mudanza::join_relative(ruta, "desktop.ini"), true);
  if (de_usuario) return mudanza::write_moved_folder_note(ruta, lugar);
  if (nothing_at(ruta)) {
    auto fallo = mudanza::make_junction(ruta, lugar);
    return fallo ? *fallo : "listo";
  }
  return texto("Quedaron archivos en uso en la carpeta de antes: no se dejó el acceso.");
}

bool is_user_folder(const std::string& ruta) {
  for (const auto& c : plataforma::user_shell_folders()) {
    auto f = win::final_path_name(c.ruta);
    if (mudanza::path_key(f ? mudanza::strip_verbatim_prefix(*f) : c.ruta) == mudanza::path_key(ruta)) return true;
  }
  return false;
}

}  // namespace

Respuesta mudanza_opciones(Estado& e, std::uint32_t numero) {
  const auto o = mudanza::new_disk_move_options(numero, salud::cached_physical_disks(e.cache_discos),
                                                escaneo::list_drives(), plataforma::user_shell_folders());
  Json r;
  r["carpetas"] = Json::array();
  for (const auto& c : o.carpetas) r["carpetas"].push_back(to_json(c));
  r["es_sistema"] = o.es_sistema;
  r["unidades"] = o.unidades;
  return Respuesta::exito(r);
}

MovidaSinTerminar settle_moved_folder(const std::string& ruta, const std::string& destino) {
  if (!win::is_directory(destino)) return MovidaSinTerminar::intacta;
  auto abierta = win::open_folder_beneath(destino);
  if (!abierta) return MovidaSinTerminar::interrumpida;
  auto dentro = abierta->list();
  if (!dentro) return MovidaSinTerminar::interrumpida;
  if (dentro->empty()) return MovidaSinTerminar::intacta;
  if (mudanza::is_partial_copy_of(destino, ruta) || mudanza::is_torn_partial_copy_of(destino, ruta)) {
    // The partial copy stays for a later run; what the killed one left under
    // part names does not.
    mudanza::remove_leftover_parts(destino, mudanza::list_tree_files(ruta));
    return MovidaSinTerminar::intacta;
  }
  const bool de_usuario = is_user_folder(ruta);
  auto visto = win::GetFileInformation(ruta, false);
  if (!visto) {
    if (!nothing_at(ruta)) return MovidaSinTerminar::interrumpida;
    // Killed after its last original went and before the access was left.
    if (!de_usuario) (void)mudanza::make_junction(ruta, destino);
    return MovidaSinTerminar::hecha;
  }
  if (visto->atributos & win::kFileAttributeReparsePoint) return MovidaSinTerminar::hecha;
  const auto quedan = mudanza::list_tree_files(ruta);
  const auto copia = mudanza::list_tree_files(destino);
  if (copia.archivos.empty() || !mudanza::holds_every_file_of(copia, quedan)) return MovidaSinTerminar::interrumpida;
  const auto disco = plataforma::disk_of_path(destino, escaneo::list_drives());
  if (!disco) return MovidaSinTerminar::interrumpida;
  auto r = mudanza::move_folder_tree_unstopped({.origen = ruta,
                                                .destino = destino,
                                                .disco = disco->raiz,
                                                .mover = true,
                                                .revisar_nube = true,
                                                .conservar_raiz = de_usuario});
  const auto* o = std::get_if<mudanza::MoveOutcome>(&r);
  if (!o || !o->moved_whole()) return MovidaSinTerminar::interrumpida;
  const bool con_desktop = !nothing_at(mudanza::join_relative(destino, "desktop.ini"));
  const std::string acceso = leave_old_place_access(ruta, destino, de_usuario, de_usuario && con_desktop);
  if (acceso != "listo" && !de_usuario)
    lib::trace("historial", "una mudanza terminada al empezar no dejó su acceso: " + acceso);
  return MovidaSinTerminar::hecha;
}

void pausar_mover(Estado& e, std::optional<std::uint32_t> carpeta) {
  e.pausa_mover_carpeta.store(carpeta ? std::int64_t{*carpeta} : -1, std::memory_order_relaxed);
  e.pausa_mover.store(true, std::memory_order_release);
  e.parar_accion.store(true, std::memory_order_release);
}

namespace {

// Each chosen folder passes its own checks, none is chosen twice or inside
// another, and the new drive may take them all.
std::variant<std::vector<Elegida>, std::string> check_chosen_folders(const std::vector<std::string>& carpetas,
                                                                     bool mover, const plataforma::Disco& nuevo,
                                                                     const std::vector<plataforma::Disco>& unidades,
                                                                     const std::vector<salud::PhysicalDisk>& discos) {
  const auto shell = plataforma::user_shell_folders();
  const auto protegidas = mudanza::protected_user_folders();
  std::vector<Elegida> elegidas;
  for (const auto& c : carpetas) {
    auto r = check_folder(c, mover, shell, protegidas, unidades);
    if (auto* rechazo = std::get_if<std::string>(&r)) return std::move(*rechazo);
    elegidas.push_back(std::move(std::get<Elegida>(r)));
  }
  for (std::size_t i = 0; i < elegidas.size(); ++i)
    for (std::size_t j = 0; j < elegidas.size(); ++j)
      if (i != j && plataforma::path_is_within(elegidas[i].ruta, elegidas[j].ruta))
        return con_ruta("{ruta} está elegida dos veces (o dentro de otra carpeta elegida): elige sólo una.",
                        "{ruta} is chosen twice (or inside another chosen folder): choose only one.", elegidas[i].ruta);
  std::vector<mudanza::MoveSource> fuentes;
  for (const auto& c : elegidas) fuentes.push_back({c.ruta, c.raiz, mudanza::physical_disk_of_path(discos, c.ruta)});
  if (auto rechazo =
          mudanza::check_move_destination(nuevo, mudanza::physical_disk_of_path(discos, nuevo.raiz), fuentes))
    return std::move(*rechazo);
  return elegidas;
}

// The engine's outcome for one folder, as its step shows it.
void take_outcome(Paso& p, const mudanza::MoveOutcome& o) {
  p.destino = mudanza::strip_verbatim_prefix(o.destino);
  p.archivos = o.archivos;
  p.bytes = o.bytes;
  p.en_la_nube = o.en_la_nube;
  p.cuantos_fallidos = o.fallidos.size();
  p.fallidos.assign(o.fallidos.begin(), o.fallidos.begin() + std::min<std::size_t>(20, o.fallidos.size()));
  p.sin_borrar = o.sin_borrar.size();
}

// The step's state. `antes_de_esta`: the pause meant a folder before this
// one (the page had not shown this one yet). A paused engine deletes no
// original: this one stays pending, and its partial copy is where the next
// run goes on from.
std::string step_state(const mudanza::MoveOutcome& o, bool mover, bool antes_de_esta) {
  if (o.cancelado && !o.pausado) return "cancelado";
  if (antes_de_esta && o.fallidos.empty()) return "pendiente";
  if (!o.fallidos.empty()) return "faltan";
  if (o.pausado) return "pausado";
  // Originals left: not done (no access is left), and the next run goes
  // on into this copy; the folders after it still run.
  if (mover && !o.sin_borrar.empty()) return "pausado";
  return "hecho";
}

// A folder an interrupted entry held is this run's now: that entry lets it go.
void release_from_interrupted_entries(Estado& e, const std::vector<Paso>& pasos,
                                      const std::optional<lib::Accion>& intento,
                                      std::optional<std::string>& sin_anotar) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> viejas;
  for (const auto& a : e.acciones.copy())
    if (a.interrumpida && a.tipo == "mudanza" && !a.deshecha && (!intento || a.id != intento->id))
      viejas.emplace_back(a.id, a.fecha);
  for (const auto& [id, fecha] : viejas) {
    auto r = change_action_entry(e, id, fecha, [&](lib::Accion& a) {
      std::erase_if(a.items, [&](const lib::ItemAccion& i) {
        return i.destino && std::any_of(pasos.begin(), pasos.end(), [&](const Paso& p) {
                 return p.estado == "hecho" && mudanza::path_key(p.ruta) == mudanza::path_key(i.ruta) &&
                        mudanza::path_key(p.destino) == mudanza::path_key(*i.destino);
               });
      });
      a.bytes = 0;
      for (const auto& i : a.items) a.bytes += i.bytes;
      return !a.items.empty();
    });
    if (r.error != win::kErrorSuccess) sin_anotar = unrecorded_change_warning(r.error);
  }
}

// The entry: every folder moved, and what did not end done; none when no
// folder got as far as its originals. The entry as kept is answered.
std::optional<lib::Accion> finish_move_entry(Estado& e, const lib::Accion& intento, const lib::Accion& plan,
                                             const std::vector<Paso>& pasos, std::optional<std::string>& sin_anotar) {
  std::optional<lib::Accion> fin;
  if (!plan.items.empty()) {
    fin = plan;
    fin->id = intento.id;
    fin->fecha = intento.fecha;
    fin->bytes = 0;
    for (const auto& it : fin->items) fin->bytes += it.bytes;
    for (const auto& p : pasos)
      if (p.estado != "hecho") fin->fallidos.push_back(p.ruta);
  }
  auto f = finish_action_entry(e, intento, fin);
  if (f.error != win::kErrorSuccess && fin) sin_anotar = unrecorded_change_warning(f.error);
  return f.guardada ? f.guardada : fin;
}

}  // namespace

namespace {

// Where each chosen folder goes on the new drive (none when no name is free
// there), and whether that place holds its whole copy already.
struct Lugares {
  std::vector<std::optional<std::string>> rutas;
  std::vector<char> terminadas;
};

Lugares choose_places(Estado& e, const std::string& carpeta, const std::vector<Elegida>& elegidas) {
  Lugares r;
  const auto historial = e.acciones.copy();
  for (const auto& c : elegidas) {
    auto l = pick_destination(carpeta, c, r.rutas, historial);
    r.rutas.push_back(l ? std::optional<std::string>(l->ruta) : std::nullopt);
    r.terminadas.push_back(l && l->terminada);
  }
  return r;
}

// A move is recorded before anything is made: every folder about to go,
// with its new place, marked not done; the next start settles a run that
// died from what the new places hold. The entry begun (none when no folder
// has a place), or why the journal could not take it.
std::variant<std::optional<lib::Accion>, std::string> record_planned_move(Estado& e, const lib::Accion& plan,
                                                                          const std::vector<Elegida>& elegidas,
                                                                          const Lugares& lugares) {
  lib::Accion planeada = plan;
  planeada.id = e.take_action_id();
  planeada.fecha = lib::unix_seconds_now();
  for (std::size_t i = 0; i < elegidas.size(); ++i) {
    if (!lugares.rutas[i]) continue;
    lib::ItemAccion item;
    item.ruta = elegidas[i].ruta;
    item.destino = mudanza::strip_verbatim_prefix(*lugares.rutas[i]);
    planeada.items.push_back(std::move(item));
  }
  if (planeada.items.empty()) return std::optional<lib::Accion>();
  auto r = begin_action_entry(e, std::move(planeada));
  if (!r) return unwritable_journal_refusal(r.error());
  return std::optional<lib::Accion>(std::move(*r));
}

// One run over the chosen folders: what it records as it goes, and whether
// it was cancelled or paused.
struct Pasada {
  Estado& e;
  const bool mover;
  const std::string& carpeta;  // "Quorvane - mudanza" on the new drive
  const std::string& disco;    // the new drive's root
  lib::Accion& plan;
  const std::optional<lib::Accion>& intento;
  std::optional<std::string>& sin_anotar;
  lib::ProgressPacer ritmo;
  bool cancelado = false, pausado = false;
  std::uint64_t bytes_antes = 0;
};

// As a folder's originals are about to go, the entry gets its size.
void note_item_size(Pasada& s, const lib::ItemAccion& item) {
  s.plan.items.push_back(item);
  s.plan.bytes += item.bytes;
  if (!s.intento) return;
  auto r = change_action_entry(s.e, s.intento->id, s.intento->fecha, [&](lib::Accion& a) {
    for (auto& i : a.items)
      if (i.ruta == item.ruta) i.bytes = item.bytes;
    a.bytes = s.plan.bytes;
    return true;
  });
  if (r.error != win::kErrorSuccess) s.sin_anotar = unrecorded_change_warning(r.error);
}

// True when this folder's step ends before it begins: after a cancel or a
// pause, with no free name on the new drive, or for a pause that came while
// the folder before was ending (it meant that folder, the one on screen).
bool ends_unbegun(Pasada& s, Paso& p, const std::optional<std::string>& lugar) {
  if (s.cancelado || s.pausado) {
    p.estado = "pendiente";
  } else if (!lugar) {
    p.estado = "error";
    p.mensaje = idioma::fill_text_placeholders("No queda un nombre libre en {carpeta}.",
                                               "No free name is left in {carpeta}.", {{"carpeta", s.carpeta}});
  } else if (s.e.pausa_mover.load(std::memory_order_acquire)) {
    s.pausado = true;
    p.estado = "pendiente";
  } else {
    return false;
  }
  return true;
}

// The engine's run for one folder, its progress and details shown as they
// come, the entry told its size once the originals are about to go.
std::variant<mudanza::MoveOutcome, std::string> run_folder_move(Pasada& s, const Elegida& c, const Paso& p,
                                                                const std::string& lugar, bool terminada) {
  const mudanza::MoveRequest pedido{.origen = c.ruta,
                                    .destino = lugar,
                                    .disco = s.disco,
                                    .retomar = !terminada && (mudanza::is_partial_copy_of(lugar, c.ruta) ||
                                                              mudanza::is_torn_partial_copy_of(lugar, c.ruta)),
                                    .mover = s.mover,
                                    .revisar_nube = true,
                                    .conservar_raiz = c.de_usuario};
  lib::ItemAccion item;
  item.ruta = c.ruta;
  item.destino = p.destino;
  std::uint64_t visto_total = 0;  // the folder's bytes, as its reports give them
  const mudanza::ProgressSink avance = [&](lib::ActionProgress a) {
    visto_total = a.bytes_total;
    lib::throttled_action_progress(s.ritmo, a);
  };
  const mudanza::DetailSink al_detalle = [&](lib::MoveDetail d) {
    if (d.fase == "borrando") {
      item.bytes = std::max(visto_total, d.bytes_retomados);
      note_item_size(s, item);
    }
    lib::emit_move_detail(d);
  };
  return mudanza::move_folder_tree(pedido, s.e.parar_accion, s.e.pausa_mover, avance, al_detalle);
}

// One chosen folder's step, from the announcement of its start to the
// access left at its old place.
Paso move_chosen_folder(Pasada& s, std::size_t i, std::size_t total, const Elegida& c,
                        const std::optional<std::string>& lugar, bool terminada) {
  Paso p;
  p.ruta = c.ruta;
  p.nombre = c.nombre;
  p.destino = mudanza::strip_verbatim_prefix(lugar.value_or(""));
  if (ends_unbegun(s, p, lugar)) return p;
  Json detalle;
  detalle["n"] = i;
  detalle["total"] = total;
  detalle["nombre"] = c.nombre;
  detalle["bytes_antes"] = s.bytes_antes;
  lib::emit_event(lib::EVENTO_DETALLE_MUDANZA, detalle);
  const bool tenia_desktop =
      c.de_usuario && win::GetFileInformation(mudanza::join_relative(c.ruta, "desktop.ini"), false);

  auto r = run_folder_move(s, c, p, *lugar, terminada);
  if (auto* rechazo = std::get_if<std::string>(&r)) {
    p.estado = "error";
    p.mensaje = *rechazo;
    return p;
  }
  const auto& o = std::get<mudanza::MoveOutcome>(r);
  take_outcome(p, o);
  const std::int64_t pedida = s.e.pausa_mover_carpeta.load(std::memory_order_relaxed);
  p.estado = step_state(o, s.mover, o.pausado && pedida >= 0 && pedida < static_cast<std::int64_t>(i));
  if (p.estado == "pendiente") p.archivos = p.bytes = 0;
  s.cancelado = s.cancelado || p.estado == "cancelado";
  s.pausado = s.pausado || (o.pausado && (p.estado == "pausado" || p.estado == "pendiente"));
  if (p.estado == "hecho") s.bytes_antes += p.bytes;
  if (p.estado == "hecho" && s.mover) {
    p.acceso = leave_old_place_access(c.ruta, *lugar, c.de_usuario, tenia_desktop);
    // The entry holds it already (written before its originals went): its bytes now.
    for (auto& it : s.plan.items)
      if (it.ruta == c.ruta && it.destino == p.destino) it.bytes = p.bytes;
  }
  return p;
}

}  // namespace

Respuesta mudanza_pasar(Estado& e, const std::vector<std::string>& carpetas, const std::string& destino,
                        const std::string& modo) {
  const bool mover = modo == "mover";
  if (e.ajustes.lock()->solo_mirar)
    return Respuesta::fallo(texto("Estás en modo \"sólo mirar\": Quorvane no hace cambios."));
  if (carpetas.empty()) return Respuesta::fallo(texto("Elige al menos una carpeta."));
  auto permiso = lib::begin_exclusive_operation(
      idioma::pick_language_text("Pasar todo al disco nuevo", "Moving everything to the new drive"));
  if (!permiso) return Respuesta::fallo(permiso.rechazo);
  e.parar_accion = false;
  e.pausa_mover = false;
  e.pausa_mover_carpeta = -1;
  // What an earlier run left unfinished is settled before this one begins.
  reconcile_unfinished_entries(e);

  const auto unidades = escaneo::list_drives();
  const auto nuevo = mudanza::find_drive_entry(destino, unidades);
  if (!nuevo) return Respuesta::fallo(texto("Ese disco no está conectado."));
  const auto discos = salud::cached_physical_disks(e.cache_discos);

  auto revisadas = check_chosen_folders(carpetas, mover, *nuevo, unidades, discos);
  if (auto* rechazo = std::get_if<std::string>(&revisadas)) return Respuesta::fallo(std::move(*rechazo));
  const std::vector<Elegida>& elegidas = std::get<std::vector<Elegida>>(revisadas);
  const std::string carpeta = mudanza::join_relative(nuevo->raiz, mudanza::kCarpetaMudanza);
  const Lugares lugares = choose_places(e, carpeta, elegidas);

  lib::Accion plan;
  plan.titulo = idioma::pick_language_text("Pasar todo al disco nuevo", "Move everything to the new drive");
  plan.tipo = "mudanza";
  plan.se_puede_deshacer = true;
  // A copy removes nothing and is not recorded.
  std::optional<lib::Accion> intento;
  if (mover) {
    auto r = record_planned_move(e, plan, elegidas, lugares);
    if (auto* rechazo = std::get_if<std::string>(&r)) return Respuesta::fallo(std::move(*rechazo));
    intento = std::move(std::get<std::optional<lib::Accion>>(r));
  }
  // Made beneath its drive, never through a link planted there.
  if (auto hecha = win::open_folder_beneath(carpeta, true); !hecha) {
    if (intento) finish_action_entry(e, *intento, std::nullopt);
    return Respuesta::fallo(carpeta + ": " + win::format_os_error(hecha.error()));
  }

  std::optional<std::string> sin_anotar;
  Pasada pasada{e, mover, carpeta, nuevo->raiz, plan, intento, sin_anotar, lib::ProgressPacer{}, false, false, 0};
  std::vector<Paso> pasos;
  for (std::size_t i = 0; i < elegidas.size(); ++i)
    pasos.push_back(
        move_chosen_folder(pasada, i, elegidas.size(), elegidas[i], lugares.rutas[i], lugares.terminadas[i]));

  if (mover) release_from_interrupted_entries(e, pasos, intento, sin_anotar);
  std::optional<lib::Accion> guardada;
  if (intento) guardada = finish_move_entry(e, *intento, plan, pasos, sin_anotar);
  Json r;
  r["modo"] = modo;
  r["carpeta"] = mudanza::strip_verbatim_prefix(carpeta);
  r["pasos"] = Json::array();
  for (const auto& p : pasos) r["pasos"].push_back(to_json(p));
  r["cancelado"] = pasada.cancelado;
  r["pausado"] = pasada.pausado;
  lib::write_action_member(r, guardada);
  if (sin_anotar) r["aviso"] = *sin_anotar;
  return Respuesta::exito(r);
}

}  // namespace comandos
