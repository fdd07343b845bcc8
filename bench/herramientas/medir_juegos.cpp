// The installed-games readers as bench/compare/games.sh times them:
//   medir_juegos vdf ARCHIVO      parses a KeyValues file whole; prints the
//                                 number of apps under ...\Steam\apps
//   medir_juegos carpetas DIR...  measure_game_folders over the folders
//                                 (Windows paths); prints the bytes summed
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "juegos/tamanos.h"
#include "juegos/vdf.h"

int main(int argc, char** argv) {
  const std::string modo = argc > 2 ? argv[1] : "";
  if (modo == "vdf") {
    std::ifstream f(argv[2], std::ios::binary | std::ios::ate);
    std::string texto;
    texto.reserve(static_cast<std::size_t>(f.tellg()));
    f.seekg(0);
    // Read through a small buffer: a text filled with zeros first would be written twice.
    char trozo[1 << 16];
    while (f.read(trozo, sizeof trozo) || f.gcount() > 0) texto.append(trozo, static_cast<std::size_t>(f.gcount()));
    const auto v = juegos::parse_vdf(std::move(texto));
    const juegos::VdfValue* x = &v.raiz();
    for (const char* paso : {"UserLocalConfigStore", "Software", "Valve", "Steam", "apps"})
      if (x) x = juegos::vdf_block(*x, paso);
    std::printf("%zu\n", x ? x->bloque().size() : 0);
    return 0;
  }
  if (modo == "carpetas") {
    std::vector<juegos::InstalledGame> l;
    for (int i = 2; i < argc; ++i) l.push_back(juegos::make_game_entry("gog", std::to_string(i), argv[i], argv[i]));
    juegos::measure_game_folders(l);
    std::uint64_t bytes = 0;
    for (const auto& g : l) bytes += g.bytes;
    std::printf("%llu\n", static_cast<unsigned long long>(bytes));
    return 0;
  }
  std::fprintf(stderr, "uso: medir_juegos vdf ARCHIVO | medir_juegos carpetas DIR...\n");
  return 2;
}
