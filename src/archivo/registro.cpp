#include "archivo/registro.h"

#include <algorithm>
#include <set>

#include "lib/archivo_datos.h"
#include "lib/carpeta_datos.h"
#include "mudanza/guardas.h"
#include "plataforma/rutas_protegidas.h"
#include "plataforma/texto_windows.h"
#include "plataforma/tiempo.h"
#include "win/bajo_raiz.h"
#include "win/errores.h"

namespace archivo {
namespace {

// The file opened through a held folder, with the size seen; a link in its
// place is not read.
win::Resultado<std::pair<win::Archivo, std::uint64_t>> open_through_handle(std::string_view ruta) {
  using R = win::Resultado<std::pair<win::Archivo, std::uint64_t>>;
  win::Visto v;
  v.clase = win::Clase::archivo;
  auto item = win::open_item_beneath("", ruta, v);
  if (!item) return R::fallo(item.error());
  auto f = item->open_for_reading();
  if (!f) return R::fallo(f.error());
  return std::pair(std::move(*f), item->tam());
}

win::Resultado<std::string> read_through_handle(std::string_view ruta) {
  auto abierto = open_through_handle(ruta);
  if (!abierto) return win::Resultado<std::string>::fallo(abierto.error());
  auto& [f, tam] = *abierto;
  // Read into one buffer of the size seen, grown only if the file grew.
  std::string datos(static_cast<std::size_t>(tam) + 1, '\0');
  std::size_t hay = 0;
  for (;;) {
    if (hay == datos.size()) datos.resize(datos.size() * 2);
    auto n = f.ReadFile(datos.data() + hay, datos.size() - hay);
    if (!n) return win::Resultado<std::string>::fallo(n.error());
    if (*n == 0) break;
    hay += *n;
  }
  datos.resize(hay);
  return datos;
}

Lectura failed_reading(win::CodigoError e) {
  return e == win::kErrorFileNotFound || e == win::kErrorPathNotFound ? Lectura::ausente : Lectura::ilegible;
}

std::pair<std::string, std::string> split_path(std::string_view ruta) {
  const auto barra = ruta.find_last_of('\\');
  if (barra == std::string_view::npos) return {"", std::string(ruta)};
  std::string carpeta(ruta.substr(0, barra));
  if (carpeta.size() == 2 && carpeta[1] == ':') carpeta += '\\';
  return {carpeta, std::string(ruta.substr(barra + 1))};
}

std::string lower(std::string_view t) { return plataforma::to_lower_unicode(std::string(t)); }

}  // namespace

Registros read_archive_file(std::string_view ruta) {
  Registros r;
  auto datos = read_through_handle(ruta);
  if (!datos) {
    r.estado = failed_reading(datos.error());
    return r;
  }
  if (auto lista = records_from_json(*datos)) {
    r.lista = std::move(*lista);
    r.estado = Lectura::leida;
  } else {
    r.estado = Lectura::danada;
  }
  return r;
}

namespace {

Lectura each_record(std::string_view ruta, bool nombres_escritos,
                    const std::function<void(std::size_t, const Archivada&, std::string&, bool)>& cada) {
  auto abierto = open_through_handle(ruta);
  if (!abierto) return failed_reading(abierto.error());
  bool fallo = false;
  const LeerTrozo leer = [&](char* destino, std::size_t tam) -> std::optional<std::size_t> {
    auto n = abierto->first.ReadFile(destino, tam);
    if (n) return *n;
    fallo = true;
    return std::nullopt;
  };
  std::size_t numero = 0;
  const bool escrito = for_each_written_record(
      leer, [&](const Archivada& r, std::string& nombres) { cada(numero++, r, nombres, nombres_escritos); },
      nombres_escritos);
  if (fallo) return Lectura::ilegible;
  if (escrito) return Lectura::leida;
  Registros todo = read_archive_file(ruta);
  for (std::size_t i = 0; i < todo.lista.size(); ++i) cada(i, todo.lista[i], todo.lista[i].nombres, false);
  return todo.estado;
}

}  // namespace

Lectura for_each_archive_record(
    std::string_view ruta,
    const std::function<void(std::size_t numero, const Archivada&, std::string& nombres)>& cada) {
  return each_record(ruta, false, [&](std::size_t numero, const Archivada& r, std::string& nombres, bool) {
    cada(numero, r, nombres);
  });
}

Lectura for_each_archive_record_as_written(
    std::string_view ruta,
    const std::function<void(std::size_t numero, const Archivada&, std::string& nombres, bool escritos)>& cada) {
  return each_record(ruta, true, cada);
}

std::vector<Archivada> read_archive_records(std::string_view ruta) { return read_archive_file(ruta).lista; }

std::optional<std::string> write_archive_record(std::string_view ruta, const std::vector<Archivada>& registros,
                                                bool solo_propietario) {
  const auto [carpeta_ruta, nombre] = split_path(ruta);
  const auto seguridad = solo_propietario ? win::Seguridad::solo_propietario : win::Seguridad::heredada;
  const auto error = [](win::CodigoError e) { return std::optional<std::string>(win::format_os_error(e)); };
  // Every folder on the way is made beneath its drive, never through a link.
  auto carpeta = win::open_folder_beneath(carpeta_ruta, true, seguridad);
  if (!carpeta) return error(carpeta.error());
  const std::string gemelo = nombre + std::string(kSufijoTemporal);
  // A leftover twin goes first; whatever stands there is never written through.
  win::Visto cualquiera;
  cualquiera.admite_enlace = true;
  if (auto viejo = carpeta->item(gemelo, cualquiera)) {
    const auto e = viejo->clase() == win::Clase::enlace ? carpeta->remove_link(gemelo) : viejo->remove();
    if (e) return error(e);
  }
  auto f = carpeta->create_file(gemelo, seguridad);
  if (!f) return error(f.error());
  const auto soltar = [&](win::CodigoError e) {
    f->close();
    win::Visto v;
    v.clase = win::Clase::archivo;
    if (auto hecho = carpeta->item(gemelo, v)) hecho->remove();
    return error(e);
  };
  if (auto e = f->write_all(records_to_json(registros))) return soltar(e);
  if (auto e = f->FlushFileBuffers()) return soltar(e);
  if (auto e = f->close()) return soltar(e);
  win::Visto v;
  v.clase = win::Clase::archivo;
  auto hecho = carpeta->item(gemelo, v);
  if (!hecho) return soltar(hecho.error());
  if (auto e = hecho->replace_into(*carpeta, nombre)) return soltar(e);
  carpeta->flush();
  return std::nullopt;
}

std::string index_path(std::string_view carpeta_datos) { return lib::join_path(carpeta_datos, kIndice); }

std::vector<Archivada> read_archive_index(std::string_view carpeta_datos) {
  return read_archive_records(index_path(carpeta_datos));
}

std::optional<std::string> write_archive_index(std::string_view carpeta_datos,
                                               const std::vector<Archivada>& registros) {
  return write_archive_record(index_path(carpeta_datos), registros, true);
}

std::optional<std::string> write_archive_catalog(std::string_view raiz, const std::vector<Archivada>& indice) {
  const std::string carpeta = lib::join_path(raiz, mudanza::kCarpetaArchivo);
  if (!win::open_folder_beneath(carpeta)) return std::nullopt;
  const std::string ruta = lib::join_path(carpeta, kCatalogo);
  Registros actual = read_archive_file(ruta);
  if (actual.estado == Lectura::ilegible) return win::format_os_error(win::kErrorReadFault);
  if (actual.estado == Lectura::danada && !lib::keep_aside(ruta)) return win::format_os_error(win::kErrorAccessDenied);
  std::set<std::string> del_indice, catalogados;
  for (const auto& r : indice) del_indice.insert(r.id);
  for (const auto& r : actual.lista) catalogados.insert(r.id);
  std::vector<Archivada> nuevo;
  // Other computers' archives on this drive stay, first and as they were;
  // an entry of this index archived again under a new id is not one of them.
  const auto reemplazada = [&](const Archivada& r) {
    return std::any_of(indice.begin(), indice.end(),
                       [&](const Archivada& i) { return same_archive_entry(r, i.origen, i.destino); });
  };
  for (auto& r : actual.lista)
    if (!del_indice.count(r.id) && !reemplazada(r)) nuevo.push_back(std::move(r));
  for (const auto& r : indice)
    if (catalogados.count(r.id) || plataforma::path_is_within(r.destino, raiz)) nuevo.push_back(r);
  return write_archive_record(ruta, nuevo, false);
}

bool same_archive_entry(const Archivada& r, std::string_view origen, std::string_view destino) {
  return lower(r.origen) == lower(origen) && lower(r.destino) == lower(destino);
}

std::string new_archive_id(std::uint64_t fecha) {
  char hex[32];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(fecha));
  const std::string azar = plataforma::new_random_id();
  const std::string ocho = azar.size() >= 8 ? azar.substr(0, 8) : "0";
  return std::string(hex) + "-" + ocho;
}

}  // namespace archivo
