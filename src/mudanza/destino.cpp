#include "mudanza/destino.h"

#include <algorithm>

#include "idioma/idioma.h"
#include "mudanza/guardas.h"
#include "mudanza/notas.h"
#include "win/archivos.h"
#include "win/bajo_raiz.h"
#include "plataforma/rutas_protegidas.h"
#include "plataforma/texto.h"

namespace mudanza {
namespace {

using plataforma::ascii_upper;

}  // namespace

std::string write_moved_folder_note(std::string_view antigua, std::string_view nueva) {
  auto h = win::FindFirstFileExW(nueva, win::DatosListado::completos);
  if (!h) return idioma::translate_builtin("No se pudo leer la carpeta nueva.");
  auto vieja = win::open_folder_beneath(antigua);
  // Whether the old folder has anything of that name (never followed).
  const auto ocupado = [&](const std::string& n) {
    if (!vieja) return true;
    win::Visto v;
    v.admite_enlace = true;
    auto i = vieja->item(n, v);
    return i || i.error() != win::kErrorFileNotFound;
  };
  std::uint64_t sueltos = 0, fallidos = 0;
  win::WIN32_FIND_DATAW d;
  while (h->FindNextFileW(d)) {
    const std::string& n = d.cFileName;
    if (n == "." || n == "..") continue;
    if (ocupado(n)) continue;
    const bool enlace = win::is_link(d);
    if (enlace) {
      // What a link inside pointed at, opened from the old place too; a failure is no one's loss.
      if (auto f = win::final_path_name(join_relative(nueva, n)); f && win::is_directory(*f))
        make_junction(join_relative(antigua, n), strip_verbatim_prefix(*f));
    } else if (d.dwFileAttributes & win::kFileAttributeDirectory) {
      if (make_junction(join_relative(antigua, n), join_relative(nueva, n))) ++fallidos;
    } else if (n != kMarcador && !plataforma::ascii_equal_ignore_case(n, "desktop.ini")) {
      ++sueltos;
    }
  }
  if (sueltos > 0 && vieja) {
    const std::string nombre(idioma::pick_language_text(kNotaMudanza, kNotaMudanzaIngles));
    const std::string texto = idioma::fill_text_placeholders(
        "Quorvane pasó lo que había en esta carpeta a otro disco:\r\n{destino}\r\n\r\nCada subcarpeta tiene aquí un "
        "acceso que la abre. Los archivos sueltos ({n}) están en esa carpeta.\r\nPara traer todo de vuelta: Quorvane "
        "> Historial > \"Deshacer\".\r\n",
        "Quorvane moved what was in this folder to another drive:\r\n{destino}\r\n\r\nEach subfolder has a shortcut "
        "here that opens it. The loose files ({n}) are in that folder.\r\nTo bring everything back: Quorvane > "
        "History > \"Undo\".\r\n",
        {{"destino", strip_verbatim_prefix(nueva)}, {"n", std::to_string(sueltos)}});
    // CREATE_NEW: a note already there stays as it was.
    if (auto f = vieja->create_file(nombre)) {
      if (f->write_all(texto) != win::kErrorSuccess) {
        f->close();
        win::Visto v;
        v.clase = win::Clase::archivo;
        if (auto hecho = vieja->item(nombre, v)) hecho->remove();
      } else {
        f->close();
      }
    }
  }
  if (fallidos == 0) return "listo";
  return idioma::fill_text_placeholders("No se pudieron crear {n} accesos.", "{n} shortcuts couldn't be created.",
                                        {{"n", std::to_string(fallidos)}});
}

std::optional<std::uint32_t> physical_disk_of_path(const std::vector<salud::PhysicalDisk>& discos,
                                                   std::string_view ruta) {
  while (ruta.starts_with("\\\\?\\")) ruta.remove_prefix(4);
  if (ruta.empty() || static_cast<unsigned char>(ruta.front()) >= 0x80) return std::nullopt;
  const char letra = ascii_upper(ruta.front());
  for (const auto& d : discos)
    for (const auto& p : d.particiones) {
      std::string_view l = p.letra;
      while (!l.empty() && (l.back() == '\\' || l.back() == ':')) l.remove_suffix(1);
      if (l.size() == 1 && ascii_upper(l.front()) == letra) return d.numero;
    }
  return std::nullopt;
}

std::optional<std::string> check_move_destination(const plataforma::Disco& destino,
                                                  std::optional<std::uint32_t> disco_destino,
                                                  const std::vector<MoveSource>& fuentes) {
  if (destino.clase != "fijo" && destino.clase != "extraible")
    return idioma::translate_builtin("Elige un disco de esta PC (no uno en la nube ni de red).");
  for (const auto& f : fuentes) {
    const bool mismo =
        f.raiz.empty() ? plataforma::path_is_within(f.ruta, destino.raiz) : path_key(f.raiz) == path_key(destino.raiz);
    if (mismo)
      return idioma::fill_text_placeholders("{ruta} ya está en ese disco: elige otro.",
                                            "{ruta} is already on that drive: choose another one.", {{"ruta", f.ruta}});
    if (disco_destino && f.disco && *disco_destino == *f.disco)
      return idioma::fill_text_placeholders(
          "{ruta} está en el mismo disco físico (otra partición del mismo disco): elige un disco distinto.",
          "{ruta} is on the same physical drive (another partition of it): choose a different drive.",
          {{"ruta", f.ruta}});
  }
  return std::nullopt;
}

}  // namespace mudanza
