#pragma once
// What an analysis leaves in memory, its summary and its history entry.
// The folder records come from the folder scan (plain structs, no code).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "escaneo/tipos.h"
#include "plataforma/disco.h"

namespace corrida {

// One path of a finding.
struct Item {
  std::string ruta;
  std::uint64_t bytes = 0;
  std::uint64_t local = 0;
  std::uint64_t modificado = 0;
  std::optional<std::string> nota;
  std::optional<std::string> que_es;
  std::optional<std::uint64_t> hasta;  // postponed until, Unix seconds
  std::uint8_t ultima_de = 0;
  std::vector<std::string> unidades;
  std::optional<std::string> original;
  std::uint8_t clase = 0;  // what the analysis saw: 0 unknown, 1 a file, 2 a folder
  // Which object the analysis saw (volume and file id; 0 unknown): an
  // action reaches only that object.
  std::uint64_t volumen = 0, id_archivo = 0;
  bool operator==(const Item&) const = default;
};

// An analysed root as the analysis found it: its path and which object it
// was (volume and file id; 0 unknown). Actions reach items beneath it.
struct RaizAnalizada {
  std::string ruta;
  std::uint64_t volumen = 0, id_archivo = 0;
  bool operator==(const RaizAnalizada&) const = default;
};

// One finding of the findings engine.
struct Hallazgo {
  std::string id, regla, titulo, explicacion, detalle, grupo, riesgo, accion, boton;
  std::optional<std::string> contexto;
  std::uint64_t bytes = 0;
  std::uint64_t local = 0;
  std::vector<Item> items;
  std::vector<Item> pospuestos;
  // The summary's analysed roots, given to the finding when it is acted on
  // (never saved with it): its items are reached beneath them.
  std::vector<RaizAnalizada> analizadas;
  bool operator==(const Hallazgo&) const = default;
};

// Folder tree, root ids and the files of at least 1 MiB of the held
// analysis. Its findings are held once, in its summary (`Resumen::hallazgos`),
// so every reader sees the same list.
struct HeldAnalysis {
  std::vector<escaneo::FolderTreeNode> arbol;
  std::vector<std::uint32_t> raices;
  escaneo::BigFileList archivos_1mib;  // folders are nodes of `arbol`
};

// A folder of the tree as the interface sees it.
struct NodoVista {
  std::uint32_t id = 0;
  std::string nombre, ruta;
  std::uint64_t tam = 0, local = 0, archivos = 0, carpetas = 0;
  // A folder Quorvane never sends to the bin (system, a user's known folder):
  // its menu says so instead of offering what would be refused.
  bool protegida = false;
  bool operator==(const NodoVista&) const = default;
};

struct TiposRaiz {
  std::string ruta;
  std::vector<escaneo::TotalTipo> tipos;
  bool operator==(const TiposRaiz&) const = default;
};

struct Incremental {
  std::uint64_t desde = 0;
  std::uint64_t cambios = 0;
  bool operator==(const Incremental&) const = default;
};

// The summary of one analysis (sent with `terminado`, saved as resumen.json).
struct Resumen {
  std::vector<Hallazgo> hallazgos;
  std::vector<escaneo::LargeFileEntry> grandes;
  std::vector<NodoVista> raices;
  std::vector<plataforma::Disco> discos;
  std::uint64_t archivos = 0, bytes = 0, carpetas = 0, errores = 0;
  double segundos = 0;
  bool cancelado = false;
  std::vector<std::string> sin_medir;
  bool repetidos_sin_terminar = false;
  std::vector<TiposRaiz> tipos, edades, tamanos;
  std::uint64_t registro_id = 0;
  std::uint64_t fecha = 0;
  bool guardado = false;
  std::optional<Incremental> incremental;
  std::vector<RaizAnalizada> analizadas;
};

struct RaizRegistro {
  std::string ruta;
  std::uint64_t bytes = 0, archivos = 0;
  bool operator==(const RaizRegistro&) const = default;
};

struct CatRegistro {
  std::string regla, titulo, riesgo;
  std::uint64_t local = 0, cantidad = 0;
  bool operator==(const CatRegistro&) const = default;
};

struct DiscoRegistro {
  std::string letra, etiqueta;
  std::uint64_t total = 0, libre = 0;
  bool operator==(const DiscoRegistro&) const = default;
};

// One entry of the analysis history analisis.json.
struct Registro {
  std::uint64_t id = 0;
  std::uint64_t fecha = 0;
  double segundos = 0;
  std::vector<RaizRegistro> raices;
  std::uint64_t excluidas = 0, archivos = 0, bytes = 0, carpetas = 0, errores = 0;
  bool cancelado = false;
  std::uint64_t seguro = 0, revisar = 0;
  std::vector<CatRegistro> categorias;
  std::vector<DiscoRegistro> discos;
  bool operator==(const Registro&) const = default;
};

}  // namespace corrida
