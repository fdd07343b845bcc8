#include "mft/copia_paginas.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "lib/archivo_datos.h"
#include "lib/blake3.h"
#include "mft/copia.h"
#include "mft/costuras.h"
#include "mft/texto.h"

namespace mft::paginas {
namespace {

// Every write of a save goes through here (the tests' kill seam).
win::CodigoError escribir_en(win::Archivo& f, std::uint64_t desde, std::string_view d) {
  switch (costuras::next_write()) {
    case costuras::Escritura::muerta:
      return win::kErrorWriteFault;
    case costuras::Escritura::media_y_muere:
      d = d.substr(0, d.size() / 2);
      if (f.SetFilePointerEx(desde) == win::kErrorSuccess) (void)f.write_all(d);
      return win::kErrorWriteFault;
    case costuras::Escritura::entera:
      break;
  }
  if (auto e = f.SetFilePointerEx(desde); e != win::kErrorSuccess) return e;
  return f.write_all(d);
}

win::CodigoError vaciar(win::Archivo& f) {
  if (costuras::save_dead()) return win::kErrorWriteFault;
  return f.FlushFileBuffers();
}

// Pages, then the digest table, then (after a flush) the header.
bool aplicar(const std::string& ruta, const ParcheLeido& p) {
  auto f = win::Archivo::CreateFileW(ruta, win::kGenericRead | win::kGenericWrite, win::kOpenExisting);
  if (!f) return false;
  const Geometria g = geometria(p.nueva);
  for (const auto& [i, bytes] : p.paginas) {
    if (escribir_en(*f, g.datos + i * PAGINA, bytes) != win::kErrorSuccess) return false;
  }
  if (escribir_en(*f, CABECERA, p.tabla) != win::kErrorSuccess) return false;
  if (vaciar(*f) != win::kErrorSuccess) return false;
  if (escribir_en(*f, 0, p.cabecera) != win::kErrorSuccess) return false;
  if (vaciar(*f) != win::kErrorSuccess) return false;
  return f->close() == win::kErrorSuccess;
}

}  // namespace

win::CodigoError escribir_entera(win::Archivo& f, const RecordList& records, const JournalState& j,
                                 std::uint64_t read_time) {
  if (records.size() > MAX_REGISTROS) return win::kErrorInvalidParameter;
  std::vector<std::uint32_t> orden(records.size());
  std::uint64_t mayor = 0;
  for (std::uint32_t i = 0; i < orden.size(); ++i) {
    orden[i] = i;
    if (records.record_number(i) > MAX_RECORD_NUMBER || records.parent_number(i) > MAX_RECORD_NUMBER) {
      return win::kErrorInvalidParameter;
    }
    // Parents too: every folder named has its children slot.
    mayor = std::max({mayor, records.record_number(i), records.parent_number(i)});
  }
  std::stable_sort(orden.begin(), orden.end(), [&](std::uint32_t a, std::uint32_t b) {
    return records.record_number(a) < records.record_number(b);
  });
  Cabecera c;
  c.journal = j;
  c.read_time = read_time;
  c.registros = records.size();
  // Room for the record numbers a volume hands out next.
  const std::uint64_t usados = records.empty() ? 0 : mayor + 1;
  c.ranuras = std::min<std::uint64_t>(usados + usados / 4 + 1024, MAX_RECORD_NUMBER + 1);
  const Geometria sin_tabla = geometria(c);
  std::string ranuras(sin_tabla.ranuras, '\0');
  Ranura actual;
  std::uint64_t numero = 0;
  auto cerrar = [&] {
    if (actual.cuenta) poner_ranura(&ranuras[numero * RANURA], actual);
  };
  for (auto i : orden) {
    const std::uint64_t n = records.record_number(i);
    const std::uint32_t largo = std::uint32_t(RECORD_FIXED_BYTES + records.name(i).size());
    if (!actual.cuenta || n != numero) {
      cerrar();
      numero = n;
      actual = {c.arena_fin, 0, 0};
    }
    // A record with more entries than a slot counts is not a file record NTFS makes.
    if (actual.cuenta == 0xFFFF || actual.largo > 0xFFFFFFFFu - largo) return win::kErrorInvalidParameter;
    actual.largo += largo;
    ++actual.cuenta;
    c.arena_fin += largo;
  }
  cerrar();
  // The children lists after the records, one a folder, ascending, each
  // child's number once however many of its names the folder holds.
  std::string hijos(sin_tabla.hijos, '\0');
  std::string listas;
  {
    std::vector<std::uint32_t> inicio(std::size_t(c.ranuras) + 1, 0);
    auto indexado = [&](std::uint32_t i) {
      return records.parent_number(i) != records.record_number(i) && is_plain_entry_name(records.name(i));
    };
    for (auto i : orden) {
      if (indexado(i)) ++inicio[std::size_t(records.parent_number(i)) + 1];
    }
    for (std::size_t n = 0; n + 1 < inicio.size(); ++n) inicio[n + 1] += inicio[n];
    std::vector<std::uint32_t> por_padre(inicio.back());
    std::vector<std::uint32_t> lleno(inicio.begin(), inicio.end() - 1);
    for (auto i : orden) {
      if (indexado(i))
        por_padre[lleno[std::size_t(records.parent_number(i))]++] = std::uint32_t(records.record_number(i));
    }
    listas.reserve(por_padre.size() * 4);
    for (std::size_t p = 0; p + 1 < inicio.size(); ++p) {
      const std::uint64_t en = c.arena_fin + listas.size();
      std::uint32_t k = 0;
      for (std::uint32_t e = inicio[p]; e < inicio[p + 1]; ++e) {
        if (k && por_padre[e] == por_padre[e - 1]) continue;  // a second name in the same folder
        put_le(listas, por_padre[e], 4);
        ++k;
      }
      if (k) poner_hijos(&hijos[p * HIJO], {en, k});
    }
  }
  c.arena_fin += listas.size();
  c.paginas = (sin_tabla.arena() + c.arena_fin + PAGINA - 1) / PAGINA;
  c.capacidad = (sin_tabla.arena() + std::max(2 * c.arena_fin, c.arena_fin + (8u << 20)) + PAGINA - 1) / PAGINA;
  const Geometria g = geometria(c);

  std::string tabla;
  tabla.reserve(c.paginas * DIGESTO);
  std::uint64_t en = g.datos;
  auto pagina = [&](std::string_view p) {
    tabla.resize(tabla.size() + DIGESTO);
    digerir_pagina(p, &tabla[tabla.size() - DIGESTO]);
    auto e = escribir_en(f, en, p);
    en += p.size();
    return e;
  };
  // The file's length first, as zeros where the header and table go.
  if (auto e = escribir_en(f, 0, std::string(g.datos, '\0')); e != win::kErrorSuccess) return e;
  for (std::uint64_t p = 0; p < g.ranuras; p += PAGINA) {
    if (auto e = pagina(std::string_view(ranuras).substr(p, PAGINA)); e != win::kErrorSuccess) return e;
  }
  ranuras = {};
  for (std::uint64_t p = 0; p < g.hijos; p += PAGINA) {
    if (auto e = pagina(std::string_view(hijos).substr(p, PAGINA)); e != win::kErrorSuccess) return e;
  }
  hijos = {};
  std::string buf;
  buf.reserve(PAGINA + 65'536 + RECORD_FIXED_BYTES);
  auto vaciar_paginas = [&]() -> win::CodigoError {
    std::size_t hecho = 0;
    for (; buf.size() - hecho >= PAGINA; hecho += PAGINA) {
      if (auto e = pagina(std::string_view(buf).substr(hecho, PAGINA)); e != win::kErrorSuccess) return e;
    }
    buf.erase(0, hecho);
    return win::kErrorSuccess;
  };
  for (auto i : orden) {
    append_record_bytes(buf, records, i);
    if (buf.size() >= PAGINA) {
      if (auto e = vaciar_paginas(); e != win::kErrorSuccess) return e;
    }
  }
  for (std::size_t en = 0; en < listas.size(); en += PAGINA) {
    buf.append(std::string_view(listas).substr(en, PAGINA));
    if (auto e = vaciar_paginas(); e != win::kErrorSuccess) return e;
  }
  if (!buf.empty()) {
    buf.resize(PAGINA, '\0');
    if (auto e = pagina(buf); e != win::kErrorSuccess) return e;
  }
  if (tabla.size() != c.paginas * DIGESTO) return win::kErrorInvalidParameter;
  tabla.resize(g.tabla, '\0');
  if (auto e = escribir_en(f, CABECERA, tabla); e != win::kErrorSuccess) return e;
  return escribir_en(f, 0, cabecera_bytes(c, lib::blake3(tabla)));
}

std::string ruta_parche(std::string_view ruta_copia) { return std::string(ruta_copia) + ".parche"; }

bool guardar_con_parche(const std::string& ruta, const std::string& parche) {
  auto p = leer_parche(parche);
  if (!p) return false;
  auto e = lib::write_data_file_with(ruta_parche(ruta), [&](win::Archivo& f) { return escribir_en(f, 0, parche); });
  if (e != win::kErrorSuccess || costuras::save_dead()) return false;
  if (!aplicar(ruta, *p) || costuras::save_dead()) return false;
  win::DeleteFileW(ruta_parche(ruta));
  return true;
}

void recuperar(const std::string& ruta_copia) {
  const std::string ruta = ruta_parche(ruta_copia);
  auto bytes = win::read_file_bytes(ruta);
  if (!bytes) return;
  auto p = leer_parche(*bytes);
  std::string cabecera;
  if (p) {
    auto f = win::Archivo::CreateFileW(ruta_copia, win::kGenericRead, win::kOpenExisting);
    if (!f) {
      p.reset();
    } else {
      cabecera.resize(CABECERA);
      auto n = f->read_at(0, cabecera.data(), CABECERA);
      cabecera.resize(n ? *n : 0);
    }
  }
  bool aplicar_lo = false;
  if (p) {
    auto actual = leer_cabecera(cabecera);
    if (!actual) {
      // Torn while the patch was being applied: the header is only ever
      // written in place by a patch, after its own file is complete.
      aplicar_lo = cabecera.size() == CABECERA && es_paginada(cabecera);
    } else if (std::string_view(cabecera).substr(128, 32) == p->base) {
      aplicar_lo = actual->ranuras == p->nueva.ranuras && actual->capacidad == p->nueva.capacidad;
    }
  }
  if (aplicar_lo && !aplicar(ruta_copia, *p)) return;  // tried again at the next load
  win::DeleteFileW(ruta);
}

}  // namespace mft::paginas
