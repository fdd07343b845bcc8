// Raw bytes through the table reader's decoders: one file record of the
// volume table (QUORVANE_LECTOR 1), or a records block of the helper pipe and
// the per-volume copy (2), or a paged table copy (3), its digests made right
// so that the bytes behind them are what is tried. A record may be any
// garbage from a damaged disk; a block may come from a helper that was killed
// mid-frame; a copy may be any file left in the data folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "roto.h"
#include "mft/copia_paginas.h"
#include "mft/copia_vista.h"
#include "mft/decodificar.h"
#include "mft/registros.h"
#include "mft/texto.h"

namespace {

void nombres_sanos(const std::vector<mft::VolumeTableRecord>& registros) {
  for (const auto& r : registros)
    if (mft::sanitize_utf8(r.name) != r.name) roto("un nombre que no es UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
#if QUORVANE_LECTOR == 1
  // Records are 1,024 or 4,096 bytes on disk; the decoder gets what the
  // reader gets, a whole record after its fixup check.
  const std::size_t tam = largo > 1024 ? 4096 : 1024;
  std::vector<std::uint8_t> registro(tam, 0);
  std::memcpy(registro.data(), datos, std::min(largo, tam));
  if (!mft::check_record_fixup(registro.data(), registro.size())) return 0;
  mft::RecordDecoder d;
  mft::parse_file_record(d, 5, registro.data(), registro.size());
  mft::complete_pending_records(d);
  nombres_sanos(d.output);
  for (const auto& r : d.output)
    if (r.directory && !(r.attributes & 0x10)) roto("una carpeta sin su atributo");
#elif QUORVANE_LECTOR == 3
  std::string copia(reinterpret_cast<const char*>(datos), largo);
  mft::paginas::resellar(copia);
  const auto leida = mft::paginas::decodificar(copia, nullptr, 0, nullptr);
  if (!leida) return 0;
  nombres_sanos(leida->records);
  if (leida->records.size() != leida->cab.registros) roto("la cuenta de la cabecera no es la leída");
  for (std::size_t i = 1; i < leida->records.size(); ++i)
    if (leida->records[i].record_number < leida->records[i - 1].record_number) roto("registros fuera de orden");
  // Dropping the first record number gives a patch its own reader takes,
  // and the copy read without that number is the rest.
  if (leida->records.empty()) return 0;
  const std::uint64_t n = leida->records.front().record_number;
  std::vector<bool> fuera(n + 1, false);
  fuera[n] = true;
  const auto sin = mft::paginas::decodificar(copia, &fuera, 0, nullptr);
  if (!sin) roto("la copia sin un número no se lee");
  for (const auto& r : sin->records)
    if (r.record_number == n) roto("un número dejado fuera se leyó");
  const auto parche = mft::paginas::preparar_parche(copia, {n}, {}, leida->cab.journal, 0);
  if (parche && !mft::paginas::leer_parche(*parche)) roto("un parche que su lector no toma");
  // Read in place without that number: the same records, and each folder's
  // children are entries that name it.
  auto v = mft::CopiaEnVista::sobre(copia);
  if (!v || !v->poner_cambios({n}, {})) return 0;
  const auto todos = v->todos();
  if (!todos || todos->to_vector() != sin->records.to_vector()) roto("leída en su sitio, la copia es otra");
  if (v->size() != sin->records.size()) roto("la cuenta leída en su sitio no es la leída");
  std::vector<mft::VolumeTableRecord> hijos;
  for (const auto& r : sin->records) {
    hijos.clear();
    v->children(r.parent_number, hijos);
    for (const auto& h : hijos)
      if (h.parent_number != r.parent_number || h.record_number == n) roto("un hijo de otra carpeta");
  }
#else
  const std::string_view bloque(reinterpret_cast<const char*>(datos), largo);
  const auto leido = mft::decode_records_frame(bloque);
  // The piecewise reader answers what the whole-block reader answers.
  mft::RecordsBlockReader trozos(largo);
  for (std::size_t i = 0; i < largo; i += 7) trozos.feed(bloque.substr(i, 7));
  const auto por_trozos = trozos.finish();
  if (leido.has_value() != por_trozos.has_value()) roto("los dos lectores no coinciden");
  if (!leido) return 0;
  if (*leido != *por_trozos) roto("los dos lectores leen otra cosa");
  nombres_sanos(*leido);
  // What was read is written back and reads the same.
  const std::string escrito = mft::write_records_frame(*leido);
  if (mft::records_block_size(*leido) != escrito.size()) roto("el tamaño calculado no es el escrito");
  const auto otra_vez = mft::decode_records_frame(escrito);
  if (!otra_vez || *otra_vez != *leido) roto("lo escrito no se lee igual");
#endif
  return 0;
}
