// Any bytes through the archive records' readers (the fast one of the written
// form and the general parser must agree). What they accept must be
// written back as a list that reads the same, and written the same again;
// every record's packed names must unpack and pack back to the same text
// when they came from the packer.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "archivo/registro.h"
#include "roto.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  const std::string_view texto(reinterpret_cast<const char*>(datos), largo);
  const auto leido = archivo::records_from_json(texto);
  // The fast reader of the written form and the general parser agree.
  if (leido != archivo::records_from_json_general(texto)) roto("los dos lectores no coinciden");
  if (!leido) return 0;
  const std::string escrito = archivo::records_to_json(*leido);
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
