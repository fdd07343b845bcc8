#include "comandos/deshacer.h"
#include "comandos/pendientes.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>
#include <utility>

#include "acciones/copia_segura.h"
#include "archivo/devolver.h"
#include "lib/eventos.h"
#include "idioma/idioma.h"
#include "instalador/instalador.h"
#include "mudanza/deshacer.h"
#include "lib/ajustes.h"
#include "lib/ascii.h"
#include "lib/operaciones.h"
#include "limpieza/sistema_pasos.h"
#include "plataforma/programas.h"
#include "plataforma/rutas_protegidas.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/papelera_envio.h"

namespace comandos {

namespace {

// Without following a link at the path.
bool is_link(std::string_view ruta) {
  auto i = win::GetFileInformation(ruta, false);
  return i && win::is_link(*i);
}

// A plain file there, the final target read: not gone, not a folder, not a link.
bool is_plain_file(std::string_view ruta) {
  auto i = win::GetFileInformation(ruta, true);
  if (!i || (i->atributos & win::kFileAttributeDirectory)) return false;
  return !is_link(ruta);
}

std::pair<std::string_view, std::string_view> split_path(std::string_view ruta) {
  const auto corte = ruta.find_last_of('\\');
  if (corte == std::string_view::npos) return {std::string_view{}, ruta};
  return {ruta.substr(0, corte), ruta.substr(corte + 1)};
}

bool pin_again(const std::string& ruta) {
  if (plataforma::is_protected_system_path(ruta)) return false;
  auto a = win::GetFileAttributesW(ruta);
  if (!a) return false;
  const win::DWORD nuevos = (*a | win::kFileAttributePinned) & ~win::kFileAttributeUnpinned;
  return win::SetFileAttributesW(ruta, nuevos) == win::kErrorSuccess;
}

// A moved file lies under "<drive>\Quorvane - movido desde C\" and its old
// folders, all made by the move: once it is back, the folders it left empty
// go too, that one included. A folder with anything in it or a link stops it.
void remove_emptied_move_folders(std::string_view destino) {
  constexpr std::string_view kMovido = "Quorvane - movido desde ";
  auto carpeta = split_path(destino).first;
  if (carpeta.find(std::string("\\") + std::string(kMovido)) == std::string_view::npos) return;
  while (!carpeta.empty()) {
    const auto [padre, nombre] = split_path(carpeta);
    if (padre.empty() || is_link(carpeta) || win::RemoveDirectoryW(carpeta) != win::kErrorSuccess) return;
    if (nombre.starts_with(kMovido)) return;
    carpeta = padre;
  }
}

bool move_back(const lib::ItemAccion& i) {
  if (!i.destino || win::path_exists(i.ruta) || is_link(i.ruta)) return false;
  if (!is_plain_file(*i.destino)) return false;
  if (plataforma::is_protected_system_path(i.ruta)) return false;
  if (acciones::copy_file_safely(*i.destino, i.ruta)) return false;
  remove_emptied_move_folders(*i.destino);
  return true;
}

// Made folder by folder beneath its drive, never through a link; one
// already there is fine.
bool make_folder_again(const std::string& ruta) {
  if (plataforma::is_protected_system_path(ruta)) return false;
  return static_cast<bool>(win::open_folder_beneath(ruta, true));
}

// The link's name gets its own copy, all in its held folder: copied beside
// it, flushed, and put in its place in one step.
bool separate_link(const std::string& ruta) {
  if (plataforma::is_protected_system_path(ruta)) return false;
  auto enlace = win::open_item_beneath("", ruta, {win::Clase::archivo, {}});
  if (!enlace) return false;
  const win::CarpetaAbierta& carpeta = enlace->padre();
  const std::string temporal = enlace->nombre() + std::string(kSufijoCopiaEnlace);
  if (auto resto = carpeta.item(temporal, {win::Clase::archivo, {}})) resto->remove();
  if (enlace->copy_to(carpeta, temporal) != win::kErrorSuccess) return false;
  auto copia = carpeta.item(temporal, {win::Clase::archivo, {}});
  const bool hecho =
      copia && copia->flush() == win::kErrorSuccess && enlace->replace_with(*copia) == win::kErrorSuccess;
  if (!hecho && copia) copia->remove();
  return hecho;
}

UndoOutcome reverse_items(const lib::Accion& a, const Reversiones& r);

UndoOutcome undo_installer_files(const lib::Accion& a, const Reversiones& r) {
  // Names per folder that holds them, folders in the order first met.
  std::vector<std::pair<std::string, std::vector<std::string>>> carpetas;
  for (const auto& i : a.items) {
    if (!i.destino) continue;
    // Named, not bound: clang 14 cannot capture a structured binding.
    const auto partes = split_path(*i.destino);
    const auto& carpeta = partes.first;
    const auto& nombre = partes.second;
    if (split_path(carpeta).second != kCarpetaInstalador || nombre.empty()) continue;
    auto it = std::find_if(carpetas.begin(), carpetas.end(), [&](const auto& c) { return c.first == carpeta; });
    if (it == carpetas.end()) it = carpetas.insert(carpetas.end(), {std::string(carpeta), {}});
    it->second.emplace_back(nombre);
  }
  std::vector<std::string> restaurados;
  if (!carpetas.empty() && r.mover_instalador && r.cache_instalador) {
    const std::string cache = r.cache_instalador();
    for (const auto& [carpeta, nombres] : carpetas)
      for (const auto& n : r.mover_instalador(carpeta, cache, nombres)) restaurados.push_back(cache + "\\" + n);
  }
  UndoOutcome o;
  for (const auto& i : a.items) {
    const bool vuelto = std::any_of(restaurados.begin(), restaurados.end(),
                                    [&](const std::string& p) { return lib::ascii_equal_ignore_case(p, i.ruta); });
    (vuelto ? o.devueltos : o.fallidos).push_back(i.ruta);
  }
  return o;
}

UndoOutcome undo_reencoded_videos(const lib::Accion& a, const Reversiones& r) {
  lib::Accion copia = a;
  copia.tipo = "papelera";
  UndoOutcome o = undo_action(copia, r);
  const std::unordered_set<std::string> vueltos(o.devueltos.begin(), o.devueltos.end());
  // The re-encoded file goes only once its source is back, and to the
  // Recycle Bin: it may be the only copy someone kept working on.
  for (const auto& i : a.items) {
    if (!i.destino || !vueltos.count(i.ruta)) continue;
    win::SHFILEOPSTRUCTW op;
    op.pFrom = {*i.destino};
    op.fFlags = win::kFofAllowUndo | win::kFofSilent | win::kFofNoConfirmation | win::kFofNoErrorUi;
    (void)win::SHFileOperationW(op);
  }
  return o;
}

// A hand-edited history can hold anything: a path that is not drive-rooted,
// climbs with "..", or carries control characters is never acted on.
bool sound_path(std::string_view ruta) {
  if (ruta.size() < 3 || !std::isalpha(static_cast<unsigned char>(ruta[0])) || ruta[1] != ':' || ruta[2] != '\\')
    return false;
  for (unsigned char c : ruta)
    if (c < 0x20 || c == 0x7F) return false;
  std::size_t inicio = 3;
  while (inicio <= ruta.size()) {
    const auto fin = std::min(ruta.find('\\', inicio), ruta.size());
    const auto parte = ruta.substr(inicio, fin - inicio);
    if (parte == ".." || parte == ".") return false;
    inicio = fin + 1;
  }
  return true;
}

bool sound_item(const lib::ItemAccion& i) { return sound_path(i.ruta) && (!i.destino || sound_path(*i.destino)); }

}  // namespace

Reversiones Reversiones::reales(std::string carpeta_datos) {
  Reversiones r;
  r.elevado = [](std::string_view p, std::string_view a) { return plataforma::run_elevated(p, a); };
  // compact.exe /u on a big file takes its time: no limit, as for the compression.
  r.oculto = [](std::string_view p, const std::array<std::string, 4>& a, const win::CarpetaAbierta& c) {
    return plataforma::run_hidden_in_folder_and_wait_without_limit(p, a, c);
  };
  r.cache_instalador = [] { return instalador::installer_cache_folder(); };
  r.mover_instalador = [](std::string_view desde, std::string_view hacia, const std::vector<std::string>& nombres) {
    return limpieza::robocopy_move_elevated(desde, hacia, nombres);
  };
  r.papelera = [](const lib::Accion& a) { return undo_recycled_items(a); };
  r.deshacer_mudanza = [](std::string_view ruta, std::string_view destino) {
    return mudanza::undo_folder_move(ruta, destino);
  };
  // The put-back's own road, its progress paced like every long operation's.
  r.restaurar_archivo = [](std::string_view ruta, std::string_view archivo, std::string_view datos) {
    lib::ProgressPacer ritmo;
    return archivo::restore_archived_folder(ruta, archivo, datos,
                                            [&](lib::ActionProgress a) { lib::throttled_action_progress(ritmo, a); });
  };
  r.carpeta_datos = std::move(carpeta_datos);
  return r;
}

UndoOutcome undo_action(const lib::Accion& entrada, const Reversiones& r) {
  static constexpr std::string_view kConReversion[] = {"nube",       "mover",          "vacias",   "enlace",
                                                       "mudanza",    "papelera",       "archivar", "comprimir",
                                                       "instalador", "comprimir_video"};
  const bool con_rutas =
      std::find(std::begin(kConReversion), std::end(kConReversion), entrada.tipo) != std::end(kConReversion);
  // Unsound items fail up front; the reversal sees only the rest.
  std::vector<std::string> malos;
  lib::Accion sanas;
  const lib::Accion* usar = &entrada;
  if (con_rutas && !std::all_of(entrada.items.begin(), entrada.items.end(), sound_item)) {
    sanas = entrada;
    sanas.items.clear();
    for (const auto& i : entrada.items) {
      if (sound_item(i)) sanas.items.push_back(i);
      else malos.push_back(i.ruta);
    }
    usar = &sanas;
  }
  UndoOutcome o = reverse_items(*usar, r);
  o.fallidos.insert(o.fallidos.begin(), malos.begin(), malos.end());
  return o;
}

namespace {

UndoOutcome reverse_items(const lib::Accion& a, const Reversiones& r) {
  if (a.tipo == "papelera")
    return r.papelera ? r.papelera(a) : UndoOutcome{{}, [&] {
                                                      std::vector<std::string> v;
                                                      for (const auto& i : a.items) v.push_back(i.ruta);
                                                      return v;
                                                    }()};
  if (a.tipo == "instalador") return undo_installer_files(a, r);
  if (a.tipo == "comprimir_video") return undo_reencoded_videos(a, r);

  std::function<bool(const lib::ItemAccion&)> uno;
  if (a.tipo == "nube") {
    uno = [](const lib::ItemAccion& i) { return pin_again(i.ruta); };
  } else if (a.tipo == "mover") {
    uno = move_back;
  } else if (a.tipo == "vacias") {
    uno = [](const lib::ItemAccion& i) { return make_folder_again(i.ruta); };
  } else if (a.tipo == "enlace") {
    uno = [](const lib::ItemAccion& i) { return separate_link(i.ruta); };
  } else if (a.tipo == "sistema") {
    uno = [&](const lib::ItemAccion&) {
      return a.regla == "hibernacion" && r.elevado && r.elevado("powercfg.exe", "/hibernate on");
    };
  } else if (a.tipo == "comprimir") {
    uno = [&](const lib::ItemAccion& i) {
      if (plataforma::is_protected_system_path(i.ruta) || !r.oculto) return false;
      // As the compression ran: in the held folder, with the file's own name.
      auto f = win::open_item_beneath("", i.ruta, {win::Clase::archivo, {}});
      return f && r.oculto("compact.exe", {"/u", "/exe", "/q", f->nombre()}, f->padre());
    };
  } else if (a.tipo == "mudanza") {
    uno = [&](const lib::ItemAccion& i) {
      return i.destino && r.deshacer_mudanza && !r.deshacer_mudanza(i.ruta, *i.destino);
    };
  } else if (a.tipo == "archivar") {
    uno = [&](const lib::ItemAccion& i) {
      return i.destino && r.restaurar_archivo && !r.restaurar_archivo(i.ruta, *i.destino, r.carpeta_datos);
    };
  } else {
    return {};  // a kind without a reversal: neither list
  }
  UndoOutcome o;
  for (const auto& i : a.items) (uno(i) ? o.devueltos : o.fallidos).push_back(i.ruta);
  return o;
}

}  // namespace

void drop_returned_items(std::vector<lib::Accion>& lista, std::uint64_t id, const std::vector<std::string>& devueltos) {
  auto it = std::find_if(lista.begin(), lista.end(), [&](const lib::Accion& a) { return a.id == id; });
  if (it != lista.end()) drop_returned_items(*it, devueltos);
}

void drop_returned_items(lib::Accion& entrada, const std::vector<std::string>& devueltos) {
  std::unordered_set<std::string> vueltos;
  for (const auto& d : devueltos) vueltos.insert(plataforma::to_lower_unicode(d));
  lib::take_returned_items(
      entrada, [&](const lib::ItemAccion& i) { return vueltos.count(plataforma::to_lower_unicode(i.ruta)) > 0; });
  entrada.deshecha = entrada.items.empty();
}

Respuesta deshacer(Estado& e, std::uint64_t id, const Reversiones& r) {
  auto permiso = lib::begin_exclusive_operation(idioma::pick_language_text("Deshacer un cambio", "Undoing a change"));
  if (!permiso) return Respuesta::fallo(std::move(permiso.rechazo));
  const bool solo_mirar = e.ajustes.lock()->solo_mirar;
  if (solo_mirar || lib::read_policy(lib::program_data_dir()))
    return Respuesta::fallo(
        idioma::translate_builtin("Quorvane está en modo \"sólo mirar\": no hace cambios en el disco."));

  // An undo or action another run left unfinished is settled first.
  reconcile_unfinished_entries(e);
  std::optional<lib::Accion> entrada;
  {
    auto lista = e.acciones.lock();
    for (const auto& a : *lista)
      if (a.id == id) {
        entrada = a;
        break;
      }
  }
  if (!entrada) return Respuesta::fallo(idioma::translate_builtin("No se encontró esa acción."));
  if (entrada->deshecha || !entrada->se_puede_deshacer || lib::is_unfinished(*entrada))
    return Respuesta::fallo(idioma::translate_builtin("Esa acción no se puede deshacer."));

  // The undo is marked on the entry before anything moves, so a run killed
  // half-way is settled from what is back at the next start.
  const auto marca = change_action_entry(e, entrada->id, entrada->fecha, [](lib::Accion& a) {
    a.deshaciendo = true;
    a.proceso = win::GetCurrentProcessId();
    return true;
  });
  if (marca.error != win::kErrorSuccess) {
    // Without the mark on disk nothing is undone; the list loses it too.
    change_action_entry(e, entrada->id, entrada->fecha, [](lib::Accion& a) {
      a.deshaciendo = false;
      a.proceso = 0;
      return true;
    });
    return Respuesta::fallo(unwritable_journal_refusal(marca.error));
  }
  if (marca.guardada) entrada = marca.guardada;

  const UndoOutcome o = undo_action(*entrada, r);

  const auto fin = change_action_entry(e, entrada->id, entrada->fecha, [&](lib::Accion& a) {
    drop_returned_items(a, o.devueltos);
    a.deshaciendo = false;
    a.proceso = 0;
    return true;
  });
  std::vector<lib::Accion> historial = e.acciones.copy();
  nlohmann::ordered_json res;
  res["recuperados"] = o.devueltos.size();
  res["fallidos"] = o.fallidos;
  auto arr = nlohmann::ordered_json::array();
  for (const auto& a : historial) arr.push_back(lib::action_to_json(a));
  res["historial"] = std::move(arr);
  if (fin.error != win::kErrorSuccess && !o.devueltos.empty()) res["aviso"] = unrecorded_change_warning(fin.error);
  return Respuesta::exito(std::move(res));
}

Respuesta deshacer(Estado& e, std::uint64_t id) { return deshacer(e, id, Reversiones::reales(e.carpeta_datos)); }

}  // namespace comandos
