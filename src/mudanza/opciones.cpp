/*
 * Works out which folders of one physical disk could go to another drive and how much each holds,
 * reading listings only. new_disk_move_options picks the disk's drives, measures the user's
 * folders found there, then gathers the remaining top-level folders, measures them and sorts them
 * by size. Both rounds of measuring go through measure_folder_for_move, which calls itself for
 * subfolders. Each parallel task writes only to its own slot of a vector sized beforehand, so no
 * lock is needed and the order does not depend on which task ends first.
 */
#include "mudanza/opciones.h"

#include <algorithm>
#include <array>

#include "escaneo/paralelo.h"
#include "idioma/idioma.h"
#include "mudanza/destino.h"
#include "mudanza/guardas.h"
#include "plataforma/rutas_protegidas.h"
#include "win/archivos.h"
#include "win/proceso.h"
#include "win/ruta_windows.h"

namespace mudanza {
namespace {

// The least a top-level folder must hold to be offered, 1 MiB with its cloud files counted in;
// user folders are not held to it.
constexpr std::uint64_t kMinimo = 1048576;

// Entries must be in lower case, because is_never_offered_name lowers only the name it is given.
// The array size has to follow the list: a size too large would leave empty entries behind.
constexpr std::array<std::string_view, 19> kNuncaOfrecidas = {"efi",
                                                              "boot",
                                                              "users",
                                                              "windows",
                                                              "recovery",
                                                              "perflogs",
                                                              "msocache",
                                                              "config.msi",
                                                              "lost+found",
                                                              "programdata",
                                                              "windowsapps",
                                                              "program files",
                                                              "program files (x86)",
                                                              "system volume information",
                                                              "quorvane - movido",
                                                              "quorvane - archivo",
                                                              "quorvane - mudanza",
                                                              "quorvane - copia de seguridad",
                                                              "quorvane - instalador de windows"};

std::string last_component(std::string_view ruta) {
  ruta = win::trim_trailing_separators(ruta);
  const auto barra = ruta.find_last_of("\\/");
  // Without a separator there is no component to take: "E:" gives an empty name.
  if (barra == std::string_view::npos) return "";
  return win::utf8_lossy(ruta.substr(barra + 1));
}

}  // namespace

FolderMeasure measure_folder_for_move(std::string_view ruta) {
  FolderMeasure m;
  auto h = win::FindFirstFileExW(ruta, win::DatosListado::completos);
  // A folder that cannot be listed measures zero, just like an empty one.
  if (!h) return m;
  std::vector<std::string> subcarpetas;
  win::WIN32_FIND_DATAW d;
  // A listing that fails midway ends with what was read.
  while (h->FindNextFileW(d)) {
    // Following "." or ".." would recurse without end, and a link could lead outside the folder or
    // count the same files twice.
    if (d.cFileName == "." || d.cFileName == ".." || is_link(d)) continue;
    if (d.dwFileAttributes & win::kFileAttributeDirectory) {
      subcarpetas.push_back(join_relative(ruta, d.cFileName));
    } else if (d.dwFileAttributes & (win::kFileAttributeOffline | win::kFileAttributeRecallOnDataAccess)) {
      // Cloud-only files add to neither bytes nor archivos: a local file of 3 MB beside a cloud
      // one of 5 MB gives 3 MB, 1 file and 5 MB in the cloud.
      m.en_la_nube += d.nFileSize;
    } else {
      m.bytes += d.nFileSize;
      m.archivos += 1;
    }
  }
  // Sized before the tasks start, since growing the vector while they write would move the slots;
  // the sums wait until the loop is over.
  std::vector<FolderMeasure> partes(subcarpetas.size());
  escaneo::for_each_index(subcarpetas.size(),
                          [&](std::size_t k) { partes[k] = measure_folder_for_move(subcarpetas[k]); });
  for (const auto& p : partes) {
    m.bytes += p.bytes;
    m.archivos += p.archivos;
    m.en_la_nube += p.en_la_nube;
  }
  return m;
}

bool is_never_offered_name(std::string_view nombre) {
  if (nombre.starts_with('$') || nombre.starts_with('.')) return true;
  const std::string bajo = plataforma::to_lower_unicode(nombre);
  // The list needs the whole name, so "Boot" is refused and "Bootcamp" is not; the prefix test
  // covers names whose ending varies.
  return std::find(kNuncaOfrecidas.begin(), kNuncaOfrecidas.end(), bajo) != kNuncaOfrecidas.end() ||
         bajo.starts_with("quorvane - movido desde ");
}

NewDiskMoveOptions new_disk_move_options(std::uint32_t numero, const std::vector<salud::PhysicalDisk>& discos,
                                         const std::vector<plataforma::Disco>& unidades,
                                         const std::vector<plataforma::UserShellFolder>& carpetas_usuario) {
  NewDiskMoveOptions r;
  // Points into `unidades`, which must stay unchanged while these pointers are in use.
  std::vector<const plataforma::Disco*> suyas;
  for (const auto& u : unidades)
    if ((u.clase == "fijo" || u.clase == "extraible") && physical_disk_of_path(discos, u.raiz) == numero) {
      suyas.push_back(&u);
      r.unidades.push_back(u.letra);
    }
  const auto fisico = std::find_if(discos.begin(), discos.end(), [&](const auto& d) { return d.numero == numero; });
  // Either source is enough: when `numero` is not among `discos`, the drives' own flags still
  // decide.
  r.es_sistema = (fisico != discos.end() && fisico->es_sistema) ||
                 std::any_of(suyas.begin(), suyas.end(), [](const auto* u) { return u->es_sistema; });

  // The user's folders on this disk, in their order, each measured.
  std::vector<const plataforma::UserShellFolder*> aqui;
  for (const auto& c : carpetas_usuario)
    if (physical_disk_of_path(discos, c.ruta) == numero) aqui.push_back(&c);
  std::vector<MovableFolder> usuario(aqui.size());
  escaneo::for_each_index(aqui.size(), [&](std::size_t k) {
    const auto& c = *aqui[k];
    const auto m = measure_folder_for_move(c.ruta);
    // Filled by position, so the values must keep the order of MovableFolder's fields.
    usuario[k] = {c.ruta,
                  idioma::pick_language_text(c.espanol, c.ingles),
                  "usuario",
                  m.bytes,
                  m.archivos,
                  m.en_la_nube,
                  is_program_or_cloud_folder(c.ruta)};
  });

  // Every other top-level folder of the disk's drives that do not hold Windows.
  std::vector<std::string> otras;
  for (const auto* u : suyas) {
    // A drive with Windows gives only its user folders, already gathered above.
    if (u->es_sistema) continue;
    auto h = win::FindFirstFileExW(u->raiz, win::DatosListado::completos);
    if (!h) continue;
    win::WIN32_FIND_DATAW d;
    while (h->FindNextFileW(d)) {
      if (d.cFileName == "." || d.cFileName == ".." || is_link(d) ||
          !(d.dwFileAttributes & win::kFileAttributeDirectory))
        continue;
      if (is_never_offered_name(d.cFileName)) continue;
      const std::string ruta = join_relative(u->raiz, d.cFileName);
      // Tests every user folder, not just those in `aqui`. With Documents at
      // "E:\Datos\Documentos", "E:\Datos" is left out, as moving it would take along a folder that
      // is offered by itself.
      const bool tiene_usuario = std::any_of(carpetas_usuario.begin(), carpetas_usuario.end(),
                                             [&](const auto& c) { return plataforma::path_is_within(c.ruta, ruta); });
      if (tiene_usuario || plataforma::is_protected_system_path(ruta)) continue;
      otras.push_back(ruta);
    }
  }
  std::vector<MovableFolder> medidas(otras.size());
  escaneo::for_each_index(otras.size(), [&](std::size_t k) {
    const auto m = measure_folder_for_move(otras[k]);
    medidas[k] = {otras[k],
                  last_component(otras[k]),
                  "carpeta",
                  m.bytes,
                  m.archivos,
                  m.en_la_nube,
                  is_program_or_cloud_folder(otras[k])};
  });
  std::vector<MovableFolder> grandes;
  // 600,000 local bytes and 500,000 in the cloud make 1,100,000, which passes the minimum of
  // 1,048,576 though neither part would alone.
  for (auto& m : medidas)
    if (m.bytes + m.en_la_nube >= kMinimo) grandes.push_back(std::move(m));
  // Sorts by local bytes only, so a folder wholly in the cloud comes last; equal sizes keep their
  // listing order.
  std::stable_sort(grandes.begin(), grandes.end(), [](const auto& a, const auto& b) { return a.bytes > b.bytes; });
  r.carpetas = std::move(usuario);
  for (auto& g : grandes) r.carpetas.push_back(std::move(g));
  return r;
}

}  // namespace mudanza
