// Any bytes through the archive records' readers (the fast one of the written
// form and the general parser must agree). What they accept must be
// written back as a list that reads the same, and written the same again;
// every record's packed names must unpack and pack back to the same text
// when they came from the packer.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>
#include <string_view>

#include "archivo/registro.h"
#include "roto.h"

namespace {

// The written form read 1 to 7 bytes at a time, however much room is offered.
std::optional<std::vector<archivo::Archivada>> by_pieces(std::string_view texto) {
  std::size_t hecho = 0;
  const archivo::LeerTrozo leer = [&](char* destino, std::size_t tam) -> std::optional<std::size_t> {
    const std::size_t n = std::min({tam, texto.size() - hecho, 1 + hecho % 7});
    std::copy_n(texto.data() + hecho, n, destino);
    hecho += n;
    return n;
  };
  std::vector<archivo::Archivada> r;
  if (!archivo::for_each_written_record(leer, [&](const archivo::Archivada& a, std::string& nombres) {
        if (!a.nombres.empty()) roto("los nombres no van aparte");
        r.push_back(a);
        r.back().nombres = nombres;
      }))
    return std::nullopt;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  const std::string_view texto(reinterpret_cast<const char*>(datos), largo);
  const auto leido = archivo::records_from_json(texto);
  // The fast reader of the written form and the general parser agree.
  if (leido != archivo::records_from_json_general(texto)) roto("los dos lectores no coinciden");
  // Read by pieces, the written form gives the same records.
  if (const auto trozos = by_pieces(texto); trozos && trozos != leido) roto("por trozos se lee otra cosa");
  if (!leido) return 0;
  const std::string escrito = archivo::records_to_json(*leido);
  if (by_pieces(escrito) != leido) roto("lo escrito no se lee por trozos");
  const auto otra_vez = archivo::records_from_json(escrito);
  if (!otra_vez) roto("lo escrito no se lee");
  if (*otra_vez != *leido) roto("lo escrito no se lee igual");
  if (archivo::records_to_json(*otra_vez) != escrito) roto("la segunda escritura cambia");
  for (const auto& r : *leido) {
    const auto nombres = archivo::unpack_archive_names(r.nombres);
    const std::string empacado = archivo::pack_archive_names(nombres);
    if (archivo::unpack_archive_names(empacado) != [&] {
          auto v = nombres;
          for (auto& n : v)
            for (auto& c : n)
              if (c == '\t' || c == '\n' || c == '\r') c = ' ';
          std::sort(v.begin(), v.end());
          return v;
        }())
      roto("los nombres empacados no vuelven");
  }
  return 0;
}
