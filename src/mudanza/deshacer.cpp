#include "mudanza/deshacer.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "escaneo/discos.h"
#include "mudanza/destino.h"
#include "mudanza/guardas.h"
#include "mudanza/motor.h"
#include "mudanza/notas.h"
#include "plataforma/carpetas_shell.h"
#include "plataforma/disco.h"
#include "plataforma/rutas_protegidas.h"
#include "win/archivos.h"
#include "win/bajo_raiz.h"

namespace mudanza {
namespace {

bool same_path(std::string_view a, std::string_view b) { return path_key(a) == path_key(b); }

bool plain_absolute(std::string_view ruta) {
  if (!is_absolute_path(ruta)) return false;
  for (std::size_t i = 0; i <= ruta.size();) {
    std::size_t j = ruta.find_first_of("\\/", i);
    if (j == std::string_view::npos) j = ruta.size();
    const auto c = ruta.substr(i, j - i);
    if (c == "." || c == "..") return false;
    i = j + 1;
  }
  return true;
}

// A link removed as a folder (a junction), else as a file.
bool remove_link(const std::string& ruta) {
  return win::RemoveDirectoryW(ruta) == win::kErrorSuccess || win::DeleteFileW(ruta) == win::kErrorSuccess;
}

std::optional<std::string> read_text(const std::string& ruta) {
  auto b = win::read_file_bytes(ruta);
  if (!b) return std::nullopt;
  return *b;
}

// What this undo took out of the old place, put back when the engine
// refuses before copying anything.
struct Quitado {
  std::vector<std::pair<std::string, std::string>> enlaces;  // link, its target
  std::vector<std::pair<std::string, std::string>> notas;    // path, bytes
  std::optional<std::string> desktop_ini;                    // copied back from here
};

void put_back(const Quitado& q, std::string_view destino) {
  for (const auto& [enlace, objetivo] : q.enlaces) make_junction(enlace, objetivo);
  for (const auto& [ruta, bytes] : q.notas) {
    if (auto f = win::Archivo::CreateFileW(ruta, win::kGenericWrite, win::kCreateNew)) {
      f->write_all(bytes);
      f->close();
    }
  }
  if (q.desktop_ini) win::CopyFileW(*q.desktop_ini, join_relative(destino, "desktop.ini"), true);
}

}  // namespace

bool junction_points_into(std::string_view carpeta, std::string_view enlace) {
  auto objetivo = win::read_link_target(enlace);
  if (!objetivo) return false;
  return plataforma::path_is_within(strip_verbatim_prefix(*objetivo), carpeta);
}

std::optional<std::string> undo_folder_move(std::string_view ruta_dada, std::string_view destino_dado) {
  const std::string ruta(ruta_dada), destino(destino_dado);
  // The new place lies below "Quorvane - mudanza" of a connected drive, and is a folder.
  const auto unidades = escaneo::list_drives();
  const plataforma::Disco* nueva = nullptr;
  for (const auto& u : unidades) {
    const std::string m = join_relative(u.raiz, kCarpetaMudanza);
    if (win::is_directory(m) && plataforma::path_is_within(destino, m) && !same_path(destino, m)) {
      nueva = &u;
      break;
    }
  }
  if (!plain_absolute(ruta) || !plain_absolute(destino) || !nueva) return "destino";
  auto d = win::GetFileInformation(destino, false);
  if (!d || !(d->atributos & win::kFileAttributeDirectory) || is_link(*d)) return "destino";
  // The user's own folders pass the protected-place test.
  const auto shell = plataforma::user_shell_folders();
  const bool de_usuario =
      std::any_of(shell.begin(), shell.end(), [&](const auto& c) { return same_path(c.ruta, ruta); });
  if (!de_usuario && plataforma::is_protected_system_path(ruta)) return "protegida";

  // The old place: only what the move left there goes.
  Quitado quitado;
  auto antes = win::GetFileInformation(ruta, false);
  if (antes && is_link(*antes)) {
    if (!junction_points_into(destino, ruta)) return "otro enlace";
    auto objetivo = win::read_link_target(ruta);
    if (!remove_link(ruta)) return "enlace";
    quitado.enlaces.emplace_back(ruta, objetivo ? strip_verbatim_prefix(*objetivo) : destino);
  } else if (antes && !(antes->atributos & win::kFileAttributeDirectory)) {
    return "archivo";
  } else if (antes) {
    if (auto h = win::FindFirstFileExW(ruta, win::DatosListado::completos)) {
      win::WIN32_FIND_DATAW e;
      std::vector<std::string> enlaces;
      while (h->FindNextFileW(e))
        if (win::is_link(e)) enlaces.push_back(join_relative(ruta, e.cFileName));
      for (const auto& l : enlaces) {
        if (!junction_points_into(destino, l)) continue;
        auto objetivo = win::read_link_target(l);
        if (remove_link(l) && objetivo) quitado.enlaces.emplace_back(l, strip_verbatim_prefix(*objetivo));
      }
    }
    for (std::string_view nombre : {kNotaMudanza, kNotaMudanzaIngles}) {
      const std::string nota = join_relative(ruta, nombre);
      const auto texto = read_text(nota);
      if (!texto) continue;
      std::size_t i = 0;
      while (i <= texto->size()) {
        std::size_t f = texto->find('\n', i);
        if (f == std::string::npos) f = texto->size();
        std::string_view linea(texto->data() + i, f - i);
        if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
        while (!linea.empty() && (linea.front() == ' ' || linea.front() == '\t')) linea.remove_prefix(1);
        while (!linea.empty() && (linea.back() == ' ' || linea.back() == '\t')) linea.remove_suffix(1);
        if (!linea.empty() && same_path(linea, destino)) {
          if (win::DeleteFileW(nota) == win::kErrorSuccess) quitado.notas.emplace_back(nota, *texto);
          break;
        }
        i = f + 1;
      }
    }
    const auto aqui = read_text(join_relative(ruta, "desktop.ini")),
               alla = read_text(join_relative(destino, "desktop.ini"));
    if (aqui && alla && *aqui == *alla && win::DeleteFileW(join_relative(destino, "desktop.ini")) == win::kErrorSuccess)
      quitado.desktop_ini = join_relative(ruta, "desktop.ini");
  }

  // A folder with files of its own at the old place is not merged into (the
  // user's own links there stay, as they did):
  // only this undo's own copy-back (its marker, or every file still at the
  // new place already there, as a run killed in its delete phase leaves it).
  const bool retomar = is_partial_copy_of(ruta, destino) || is_torn_partial_copy_of(ruta, destino);
  if (antes && !is_link(*antes) && !retomar) {
    auto carpeta = win::open_folder_beneath(ruta);
    using Lista = std::vector<win::CarpetaAbierta::Entrada>;
    auto lista = carpeta ? carpeta->list() : win::Resultado<Lista>::fallo(carpeta.error());
    const bool vacia = lista && std::all_of(lista->begin(), lista->end(), [](const auto& e) {
                         return e.enlace || (e.clase == win::Clase::archivo && path_key(e.nombre) == "desktop.ini");
                       });
    if (!vacia && !holds_every_file_of(list_tree_files(ruta), list_tree_files(destino))) {
      put_back(quitado, destino);
      return "con archivos";
    }
  }

  // Back through the engine; a copy-back cut short is resumed next time.
  const auto vieja = plataforma::disk_of_path(ruta, unidades);
  if (!vieja) {
    put_back(quitado, destino);
    return "sin disco";
  }
  auto r = move_folder_tree_unstopped(
      {.origen = destino, .destino = ruta, .disco = vieja->raiz, .retomar = retomar, .mover = true});
  if (auto* rechazo = std::get_if<std::string>(&r)) {
    put_back(quitado, destino);
    return *rechazo;
  }
  const auto& o = std::get<MoveOutcome>(r);
  if (!o.every_file_copied()) return "faltan";
  return std::nullopt;
}

}  // namespace mudanza
