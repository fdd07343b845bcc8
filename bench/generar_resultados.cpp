#include "generar_resultados.h"

#include <random>

namespace banco {

namespace {

constexpr const char* PALABRAS[] = {"Fotos",   "cache",     "Documentos", "node_modules", "Vídeos", "build",  "src",
                                    "Temp",    "Descargas", "proyecto",   "backup",       "Música", "assets", "logs",
                                    "AppData", "Steam",     "juegos",     "informes",     "2024",   "release"};
constexpr const char* EXTENSIONES[] = {"iso", "mkv", "zip", "mp4", "pdf", "bin", "img", "vhdx"};

template <class T>
void le(std::string& s, T v) {
  for (std::size_t i = 0; i < sizeof(T); ++i)
    s.push_back(static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF));
}

}  // namespace

corrida::HeldAnalysis synthetic_result(std::uint32_t nodos, std::uint32_t archivos, std::uint32_t semilla) {
  std::mt19937 azar(semilla);
  corrida::HeldAnalysis h;
  h.arbol.reserve(nodos);
  // Depth-first: a stack of open parents, each taking 2..20 children.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> abiertos;  // (node, children left)
  for (std::uint32_t id = 0; id < nodos; ++id) {
    escaneo::FolderTreeNode n;
    while (!abiertos.empty() && abiertos.back().second == 0) abiertos.pop_back();
    if (abiertos.empty() || (id < 4 && h.raices.size() < 2)) {
      n.nombre = id == 0 ? "C:\\" : "D:\\";
      h.raices.push_back(id);
    } else {
      n.padre = abiertos.back().first;
      --abiertos.back().second;
      n.nombre = std::string(PALABRAS[azar() % 20]) + "-" + std::to_string(azar() % 100000);
      h.arbol[n.padre].hijos.push_back(id);
    }
    n.tam = (azar() % 1000 + 1) * 1048576ULL;
    n.local = n.tam / 2;
    n.archivos = azar() % 500;
    n.reciente = 1'700'000'000 + azar() % 10'000'000;
    h.arbol.push_back(std::move(n));
    if (abiertos.size() < 12) abiertos.emplace_back(id, 2 + azar() % 19);
  }
  // Each in a folder of the tree, as the walk lists them.
  for (std::uint32_t i = 0; i < archivos; ++i) {
    const std::string nombre =
        std::string(PALABRAS[azar() % 20]) + "-" + std::to_string(azar() % 1000000) + "." + EXTENSIONES[azar() % 8];
    h.archivos_1mib.add(azar() % nodos, nombre, 1048576ULL + (azar() % 100000) * 65536ULL,
                        1'700'000'000 + azar() % 10'000'000);
  }
  return h;
}

std::string tree_bytes(const corrida::HeldAnalysis& h) {
  std::string s;
  le(s, static_cast<std::uint32_t>(h.arbol.size()));
  for (const auto& n : h.arbol) {
    le(s, n.padre);
    le(s, n.tam);
    le(s, n.local);
    le(s, n.archivos);
    le(s, n.reciente);
    le(s, static_cast<std::uint16_t>(n.nombre.size()));
    s += n.nombre;
  }
  return s;
}

std::string folder_names_text(const corrida::HeldAnalysis& h) {
  std::string s;
  for (const auto& n : h.arbol) (s += n.nombre) += '\n';
  return s;
}

std::string file_names_text(const corrida::HeldAnalysis& h) {
  std::string s;
  for (std::size_t i = 0; i < h.archivos_1mib.size(); ++i) (s += h.archivos_1mib.name(i)) += '\n';
  return s;
}

}  // namespace banco
