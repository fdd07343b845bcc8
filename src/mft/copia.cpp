#include "mft/copia.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "lib/archivo_datos.h"
#include "lib/blake3.h"
#include "lib/traza.h"
#include "mft/copia_paginas.h"
#include "mft/copia_vista.h"
#include "mft/tabla.h"
#include "mft/texto.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/vista.h"
#include "lib/ascii.h"

namespace mft {
namespace {

constexpr std::size_t CABECERA = 48;

std::string en_diario(std::string_view base, char letter, const char* extension) {
  std::string r(base);
  while (r.size() > 3 && r.back() == '\\') r.pop_back();
  if (r.empty() || r.back() != '\\') r += '\\';
  r += "diario\\";
  r += lib::ascii_upper(letter);
  r += extension;
  return r;
}

std::optional<std::uint64_t> numero_decimal(std::string_view s) {
  while (!s.empty() && std::isspace((unsigned char)s.front())) s.remove_prefix(1);
  while (!s.empty() && std::isspace((unsigned char)s.back())) s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(v, 10u, &v) || __builtin_add_overflow(v, std::uint64_t(c - '0'), &v)) {
      return std::nullopt;
    }
  }
  return v;
}

std::optional<SavedCopyState> cabecera(std::string_view b) {
  if (b.size() < CABECERA || b.substr(0, 8) != COPY_MAGIC) return std::nullopt;
  const auto* p = reinterpret_cast<const std::uint8_t*>(b.data());
  SavedCopyState s;
  s.journal.volume_serial = le64(p + 8);
  s.journal.journal_id = le64(p + 16);
  s.journal.next_usn = std::int64_t(le64(p + 24));
  s.read_time = le64(p + 32);
  if (s.journal.next_usn < 0) return std::nullopt;
  return s;
}

std::mutex g_guardados_mutex;
std::vector<std::thread> g_guardados;  // pending_cache_saves

}  // namespace

std::string journal_marker_path(std::string_view base, char letter) { return en_diario(base, letter, ".completa"); }
std::string journal_table_path(std::string_view base, char letter) { return en_diario(base, letter, ".bin"); }

std::optional<SavedCopyState> load_journal_state(const std::optional<std::string>& base, bool completo, char letter) {
  if (!base || completo) return std::nullopt;
  const std::uint64_t ahora = lib::unix_seconds_now();
  auto texto = win::read_file_bytes(journal_marker_path(*base, letter));
  if (!texto) return std::nullopt;
  auto marca = numero_decimal(*texto);
  if (!marca) return std::nullopt;
  std::uint64_t edad = ahora > *marca ? ahora - *marca : 0;
  if (edad >= MARKER_MAX_AGE || *marca > ahora + MARKER_MAX_AHEAD) return std::nullopt;
  paginas::recuperar(journal_table_path(*base, letter));
  auto f = win::Archivo::CreateFileW(journal_table_path(*base, letter), win::kGenericRead, win::kOpenExisting);
  if (!f) return std::nullopt;
  // The whole header, checked: a damaged one, or a copy in the older form,
  // is not caught up from (the drive is read whole and the copy written paged).
  std::string b(paginas::CABECERA, '\0');
  std::size_t hecho = 0;
  while (hecho < b.size()) {
    auto n = f->ReadFile(b.data() + hecho, b.size() - hecho);
    if (!n || *n == 0) return std::nullopt;
    hecho += *n;
  }
  if (!paginas::leer_cabecera(b)) return std::nullopt;
  return cabecera(b);
}

void save_journal_table(const std::string& path, const VolumeTable& table, const JournalState& journal,
                        std::uint64_t read_time) {
  auto fallar = [&](win::DWORD codigo) {
    lib::trace("diario", "no se pudo guardar " + path + ": " + win::format_os_error(codigo));
  };
  if (const CopiaEnVista* c = table.in_place()) {
    // Written in place under the table's view: the patch leaves alone what the view still reads.
    if (auto parche = c->parche(journal, read_time)) {
      if (!paginas::guardar_con_parche(path, *parche)) fallar(win::kErrorWriteFault);
      return;
    }
  }
  // A patch left from before belongs to the copy this one replaces.
  win::DeleteFileW(paginas::ruta_parche(path));
  const auto& registros = table.records();
  auto escribir = [&](win::Archivo& f) { return paginas::escribir_entera(f, registros, journal, read_time); };
  if (auto e = lib::write_data_file_with(path, escribir); e != win::kErrorSuccess) fallar(e);
}

namespace {

struct Decodificada {
  SavedCopyState state;
  RecordList records;
};

// Every check of a copy in the older form.
std::optional<Decodificada> decodificar_copia(std::string_view b) {
  if (b.size() < 80) return std::nullopt;
  const std::string_view cuerpo = b.substr(0, b.size() - 32);
  auto s = cabecera(b);
  if (!s) return std::nullopt;
  std::uint64_t cuenta = le64(reinterpret_cast<const std::uint8_t*>(b.data()) + 40);
  if (cuenta > 60'000'000 || cuenta > (b.size() - 80) / 55) return std::nullopt;
  // A large copy is hashed on another thread while this one decodes it; the
  // decoding checks every bound, and nothing decoded is kept unless the hash
  // matches.
  lib::Blake3Digest d{};
  std::thread hilo;
  if (cuerpo.size() >= (4u << 20)) {
    hilo = std::thread([&] { d = lib::blake3(cuerpo); });
  } else {
    d = lib::blake3(cuerpo);
  }
  Decodificada out;
  out.state = *s;
  out.records.reserve(std::size_t(cuenta));
  std::size_t pos = CABECERA;
  bool bien = true;
  VolumeTableRecord uno;
  for (std::uint64_t i = 0; i < cuenta; ++i) {
    RecordHead h;
    const std::size_t largo = peek_record_at(cuerpo, pos, h);
    if (largo == 0) {
      bien = false;
      break;
    }
    decode_peeked_record(cuerpo, pos, h, uno);
    out.records.push_back(uno);
    pos += largo;
  }
  bien = bien && pos == cuerpo.size();
  if (hilo.joinable()) hilo.join();
  if (b.substr(b.size() - 32) != std::string_view(reinterpret_cast<const char*>(d.data()), 32)) return std::nullopt;
  if (!bien) return std::nullopt;
  return out;
}

// Either form.
std::optional<Decodificada> decodificar_cualquiera(std::string_view b) {
  if (!paginas::es_paginada(b)) return decodificar_copia(b);
  auto l = paginas::decodificar(b, nullptr, 0, nullptr);
  if (!l) return std::nullopt;
  return Decodificada{SavedCopyState{l->cab.journal, l->cab.read_time}, std::move(l->records)};
}

}  // namespace

std::optional<CopiaLeida> decode_journal_table(std::string_view b) {
  auto d = decodificar_cualquiera(b);
  if (!d) return std::nullopt;
  return CopiaLeida{d->state, std::move(d->records)};
}

namespace {

// The copy's bytes as a view of the file: nothing is copied, and the pages a
// catch-up leaves alone are never written into the process.
std::optional<win::VistaArchivo> ver_entero(const std::string& ruta) {
  auto f = win::Archivo::CreateFileW(ruta, win::kGenericRead, win::kOpenExisting);
  if (!f) return std::nullopt;
  auto v = win::VistaArchivo::MapViewOfFile(*f);
  if (!v) return std::nullopt;
  return std::move(*v);
}

}  // namespace

std::optional<CopiaEnVista> CopiaEnVista::abrir(const std::string& ruta) {
  auto vista = ver_entero(ruta);
  if (!vista) return std::nullopt;
  auto v = std::make_shared<const win::VistaArchivo>(std::move(*vista));
  const std::string_view b = v->bytes();
  return sobre(b, win::process_processor_count(), std::move(v));
}

std::optional<CopiaLeida> read_journal_table(std::string_view base, char letter) {
  const std::string ruta = journal_table_path(base, letter);
  paginas::recuperar(ruta);
  auto vista = ver_entero(ruta);
  if (!vista) return std::nullopt;
  return decode_journal_table(vista->bytes());
}

void start_cache_save(std::string path, std::shared_ptr<const VolumeTable> table, JournalState journal,
                      std::uint64_t read_time) {
  std::lock_guard<std::mutex> l(g_guardados_mutex);
  g_guardados.emplace_back([path = std::move(path), table = std::move(table), journal, read_time] {
    save_journal_table(path, *table, journal, read_time);
  });
}

void wait_cache_savers() {
  std::vector<std::thread> hilos;
  {
    std::lock_guard<std::mutex> l(g_guardados_mutex);
    hilos.swap(g_guardados);
  }
  for (auto& h : hilos) h.join();
}

}  // namespace mft
