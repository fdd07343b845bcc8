#include "corrida/fotos.h"

#include <algorithm>
#include <mutex>

#include <nlohmann/json.hpp>

#include "corrida/archivos_lista.h"
#include "corrida/ultimo.h"
#include "lib/archivo_datos.h"
#include "lib/carpeta_datos.h"
#include "plataforma/archivos_atomicos.h"
#include "win/archivos.h"

namespace corrida {

namespace {

constexpr std::size_t PROFUNDIDAD_FOTO = 4;
constexpr std::size_t EXPANSION_MAXIMA = 4'000;

}  // namespace

std::vector<std::pair<std::string, std::uint64_t>> pick_snapshot_folders(
    const std::vector<escaneo::FolderTreeNode>& arbol, const std::vector<std::uint32_t>& raices) {
  std::vector<std::pair<std::string, std::uint64_t>> out;
  for (auto raiz : raices) {
    std::size_t tomadas = 0;
    std::vector<std::pair<std::uint32_t, std::size_t>> pila{{raiz, 0}};
    while (!pila.empty()) {
      auto [id, nivel] = pila.back();
      pila.pop_back();
      if (id >= arbol.size() || arbol[id].tam < UMBRAL_FOTO) continue;
      out.emplace_back(node_path(arbol, id), arbol[id].tam);
      ++tomadas;
      if (nivel <= PROFUNDIDAD_FOTO && tomadas < EXPANSION_MAXIMA)
        for (auto h : arbol[id].hijos) pila.emplace_back(h, nivel + 1);
    }
  }
  return out;
}

std::string snapshot_text(const std::vector<std::pair<std::string, std::uint64_t>>& carpetas) {
  nlohmann::ordered_json a = nlohmann::ordered_json::array();
  for (const auto& [ruta, bytes] : carpetas) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["ruta"] = ruta;
    o["bytes"] = bytes;
    a.push_back(std::move(o));
  }
  return a.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<std::uint64_t> snapshot_number(std::string_view nombre) {
  constexpr std::string_view fin = ".json";
  while (nombre.size() >= fin.size() && nombre.substr(nombre.size() - fin.size()) == fin)
    nombre.remove_suffix(fin.size());
  if (!nombre.empty() && nombre.front() == '+') nombre.remove_prefix(1);
  if (nombre.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : nombre) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::vector<std::uint64_t> list_snapshot_numbers(const std::vector<std::string>& nombres) {
  std::vector<std::uint64_t> out;
  for (const auto& n : nombres)
    if (auto v = snapshot_number(n)) out.push_back(*v);
  return out;
}

void take_folder_snapshot(const std::string& carpeta_datos, const std::vector<escaneo::FolderTreeNode>& arbol,
                          const std::vector<std::uint32_t>& raices, std::uint64_t id) {
  const auto texto = snapshot_text(pick_snapshot_folders(arbol, raices));
  const auto carpeta = lib::join_path(carpeta_datos, "fotos");
  lib::create_data_folder(carpeta);
  // Never in place: a crash mid-write must not leave a half snapshot that
  // the growth view would read as real sizes.
  const auto nombre = std::to_string(id) + ".json";
  plataforma::write_file_atomically(carpeta, nombre, texto);
  auto h = win::FindFirstFileExW(carpeta);
  if (!h) return;
  std::vector<std::string> nombres;
  win::WIN32_FIND_DATAW d;
  while (h->FindNextFileW(d)) nombres.push_back(d.cFileName);
  auto numeros = list_snapshot_numbers(nombres);
  std::sort(numeros.rbegin(), numeros.rend());
  for (std::size_t i = FOTOS_GUARDADAS; i < numeros.size(); ++i)
    win::DeleteFileW(lib::join_path(carpeta, std::to_string(numeros[i]) + ".json"));
}

std::vector<escaneo::LargeFileEntry> explain_file_kinds(const std::vector<escaneo::LargeFileEntry>& grandes,
                                                        const Explicador& e) {
  std::vector<std::string> instalados;
  if (e.list_uninstall_entries) instalados = e.list_uninstall_entries();
  std::vector<escaneo::LargeFileEntry> out(grandes.begin(),
                                           grandes.begin() + std::min<std::size_t>(grandes.size(), 100));
  for (auto& g : out) g.que_es = e.explain_file ? e.explain_file(g.ruta, g.bytes, instalados) : std::nullopt;
  return out;
}

}  // namespace corrida
