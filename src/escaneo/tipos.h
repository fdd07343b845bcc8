#pragma once
// Records shared by the size walk, its candidate lists and the walk of known
// places: walk inputs, folder jobs, listing entries, candidates, and the rule
// catalogue in the prepared form the walks read.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace escaneo {

inline constexpr std::uint32_t SIN_PADRE = 0xFFFFFFFFu;

struct FolderTreeNode {
  std::string nombre;
  std::vector<std::uint32_t> hijos;
  std::uint64_t tam = 0;
  std::uint64_t local = 0;
  std::uint64_t archivos = 0;
  std::uint64_t reciente = 0;  // newest of creation/modification below, Unix seconds
  std::uint32_t padre = SIN_PADRE;
};

// The walk's list of files of at least 1 MiB, the biggest kept past its cap.
// There can be hundreds of thousands, so each is 24 bytes: its folder's tree
// node, its size and time, and where its name lies in the list's own text.
class BigFileList {
 public:
  struct Entry {
    std::uint64_t bytes = 0;
    std::uint64_t modificado = 0;       // Unix seconds
    std::uint32_t carpeta = SIN_PADRE;  // the folder's tree node
    std::uint32_t nombre = 0;           // offset of the name's length in the text
  };

  std::size_t size() const { return entradas_.size(); }
  bool empty() const { return entradas_.empty(); }
  const Entry& operator[](std::size_t i) const { return entradas_[i]; }
  std::string_view name(std::size_t i) const;

  // Past `tope` entries the smallest gives way, so the biggest are never the
  // ones lost. A name longer than 65,535 bytes is not kept.
  void add_largest(std::uint32_t carpeta, std::string_view nombre, std::uint64_t bytes, std::uint64_t modificado,
                   std::size_t tope);
  // Unconditionally (tests and lists built by hand).
  void add(std::uint32_t carpeta, std::string_view nombre, std::uint64_t bytes, std::uint64_t modificado) {
    add_largest(carpeta, nombre, bytes, modificado, SIZE_MAX);
  }

 private:
  std::uint32_t put_name(std::string_view nombre);
  void compact();

  std::vector<Entry> entradas_;
  std::string texto_;        // per name: two bytes of length (little-endian), then the bytes
  std::size_t muertos_ = 0;  // bytes of the text whose entry gave way
};

// A file's path from its folder's node: the root's name is its whole path.
std::string tree_file_path(const std::vector<FolderTreeNode>& arbol, std::uint32_t carpeta, std::string_view nombre);

// The rule catalogue's records: the catalogue reader fills them, the walks
// read them (names and patterns already lower case) and the findings engine
// takes their texts. One set for every layer.
struct RuleTexts {
  std::string titulo;
  std::string explicacion;
  std::optional<std::string> nota_nube;
  std::string riesgo;
  std::string accion;
  std::string grupo;
  std::string detalle;
  std::optional<std::string> titulo_en;
  std::optional<std::string> explicacion_en;
  std::optional<std::string> detalle_en;
  std::optional<std::string> nota_nube_en;
  bool operator==(const RuleTexts&) const = default;
};

inline constexpr std::uint64_t DIAS_MIN_CARPETA = 14;

struct ReglaCarpeta {
  std::string id;
  std::vector<std::string> nombres;
  std::vector<std::string> requiere_hermano;  // "*x" is a name ending
  std::vector<std::string> requiere_dentro;   // joined to the folder path as they are
  std::uint64_t dias_min = DIAS_MIN_CARPETA;  // tested by the findings engine, not by the walk
  std::uint64_t bytes_min = 0;
  RuleTexts textos;
  bool operator==(const ReglaCarpeta&) const = default;
};

struct ReglaArchivo {
  std::string id;
  std::vector<std::string> extensiones;  // lower case, no dot; "" matches names without a dot
  std::vector<std::string> nombres;      // whole names, lower case
  bool todas = false;
  std::optional<std::string> carpeta_padre;
  std::optional<std::string> solo_en;  // as the document gives it
  std::uint64_t dias_min = 0;
  std::uint64_t bytes_min = 0;
  std::optional<std::string> so;
  RuleTexts textos;
  // Filled by loading: `solo_en` expanded, lower case, one trailing "";
  // absent when the expansion failed (the rule then matches nothing).
  std::optional<std::string> prefijo_solo_en;
  bool operator==(const ReglaArchivo&) const = default;
};

struct ReglaUbicacion {
  std::string id;
  std::vector<std::string> rutas;
  std::string modo;
  std::uint64_t dias_min = 0;
  std::uint64_t bytes_min = 0;
  std::optional<std::string> so;
  RuleTexts textos;
  bool operator==(const ReglaUbicacion&) const = default;
};

// The catalogue; for an analysis, switched-off rules already dropped.
struct Reglas {
  std::uint64_t version = 0;
  std::vector<ReglaCarpeta> carpetas;
  std::vector<ReglaArchivo> archivos;
  std::vector<ReglaUbicacion> ubicaciones;
  // The user's ignored folders; filled by loading, never read from a document.
  std::vector<std::string> ignorar;
  bool operator==(const Reglas&) const = default;

  std::size_t cantidad() const { return carpetas.size() + archivos.size() + ubicaciones.size(); }
};

// The findings engine's options: the smallest size compared for exact
// duplicates and one switch per built-in finding kind (the kinds' one table
// is reglas::finding_kind_catalogue).
struct FindingOptions {
  std::uint64_t min_duplicate_bytes = 20'971'520;
  bool versiones = true, repetidos = true, nube_libera = true, viejos_sistema = true, papelera = true, vacias = true,
       comprimir = true, fotos_parecidas = true, hibernacion = true, componentes = true, restauracion = true,
       restos_programas = true, modelos_ia = true, drivers_viejos = true, medios_repetidos = true, sistema_linux = true,
       contenedores = true, carpetas_frias = true, videos_achicables = true;
  bool operator==(const FindingOptions&) const = default;
};

// One entry of a drive's file table as the walk lists it. The table phase
// adapts its own table to this.
struct RegistroTabla {
  std::uint64_t numero = 0;
  std::string nombre;
  std::uint64_t tam = 0;
  std::uint32_t atributos = 0;
  std::uint64_t modificado = 0, creado = 0;  // Unix seconds
  bool directorio = false;
  bool enlace_extra = false;
  bool name_surrogate = false;  // a junction, symbolic link or mount point
};

class TablaVolumen {
 public:
  virtual ~TablaVolumen() = default;
  // The children of a record in index order; nothing when it is not indexed.
  virtual void hijos(std::uint64_t registro, std::vector<RegistroTabla>& salida) const = 0;
};

struct WalkInputs {
  std::vector<std::string> excluidas;          // lower case, each ending in one "\"
  std::vector<std::string> discos_giratorios;  // "d:" of drives on hard disks
  FindingOptions opciones;
  std::map<std::string, std::shared_ptr<const TablaVolumen>> tablas;  // "c:" -> table
};

struct ListingEntry {
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t modified = 0;
  std::uint64_t newest = 0;
  std::uint64_t record_number = 0;
  std::uint32_t attributes = 0;
  bool is_directory = false;
  bool skip = false;
  bool extra_link = false;
};

struct FolderJob {
  std::optional<std::size_t> matched_rule_here;
  std::optional<std::size_t> cloud_root;
  std::optional<std::size_t> inside_rule;
  std::uint64_t root_index = 0;
  bool in_matched_folder = false;
  bool under_system_prefix = false;
  bool on_system_drive = false;
  bool in_appdata = false;
  bool program_folder = false;
  bool hidden = false;
  bool reparse = false;  // a reparse-point folder: never offered as an empty folder
  std::string path;
  std::string name;
  std::string host;  // the same folder on this machine (not for table jobs)
  std::string key;   // the path's folder key (lower case, one trailing "\"); empty: made from `path`
  std::shared_ptr<const TablaVolumen> table;
  std::uint64_t record_number = 5;
  std::uint32_t parent_node = SIN_PADRE;
};

struct LargeFileEntry {
  std::string ruta;
  std::optional<std::string> que_es;
  std::uint64_t bytes = 0;
  std::uint64_t local = 0;
  std::uint64_t modificado = 0;
  bool operator==(const LargeFileEntry&) const = default;
};

struct FolderRuleMatch {
  std::optional<std::size_t> cloud_root;
  std::string path;
  std::size_t rule = 0;
  std::uint32_t node = 0;
};

struct FileRuleMatch {
  std::optional<std::size_t> cloud_root;
  LargeFileEntry file;
  std::size_t rule = 0;
};

struct CloudCopyCandidate {
  LargeFileEntry file;
  std::size_t cloud_root = 0;
};

struct TotalTipo {
  std::string tipo;
  std::uint64_t bytes = 0;
  std::uint64_t cantidad = 0;
  bool operator==(const TotalTipo&) const = default;
};

struct RootWalkResult {
  std::vector<FolderTreeNode> arbol;
  std::vector<std::vector<TotalTipo>> tipos, edades, tamanos;  // per root
  std::vector<std::uint32_t> raices;
  std::vector<FolderRuleMatch> folder_rule_matches;
  std::vector<FileRuleMatch> file_rule_matches;
  std::vector<LargeFileEntry> grandes;
  std::vector<LargeFileEntry> duplicate_candidates;
  std::vector<LargeFileEntry> all_cloud_large_files;
  std::vector<LargeFileEntry> dated_name_files;
  std::vector<CloudCopyCandidate> cloud_copies_to_free;
  std::vector<LargeFileEntry> old_system_files;
  std::vector<std::string> empty_folders;
  std::vector<LargeFileEntry> compressible_files;
  std::vector<LargeFileEntry> picture_files;
  std::vector<LargeFileEntry> media_files;
  BigFileList files_over_1mib;  // its folders are nodes of `arbol`
  std::uint64_t excluidas = 0;
  std::uint64_t errores = 0;          // folders that could not be listed
  std::uint64_t espera_arbol_ns = 0;  // time the jobs waited for the tree lock
};

}  // namespace escaneo
