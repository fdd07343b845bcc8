#pragma once
// Host files made as the POSIX calls make them, on either system: each answers
// 0 when done and -1 otherwise, as the call it stands for.
#include <cstdint>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace prueba {

// symlink(destino, enlace): the target is taken as written, even if missing or
// relative. Windows tells a folder's link from a file's: a target that is a
// folder gets a folder link.
inline int crear_enlace(const std::filesystem::path& destino, const std::filesystem::path& enlace) {
  std::error_code e;
#ifdef _WIN32
  const auto visto = destino.is_absolute() ? destino : enlace.parent_path() / destino;
  if (std::filesystem::is_directory(visto, e)) {
    std::filesystem::create_directory_symlink(destino, enlace, e);
    return e ? -1 : 0;
  }
#endif
  std::filesystem::create_symlink(destino, enlace, e);
  return e ? -1 : 0;
}

// link(existente, nuevo): a second name of the same file.
inline int crear_enlace_duro(const std::filesystem::path& existente, const std::filesystem::path& nuevo) {
  std::error_code e;
  std::filesystem::create_hard_link(existente, nuevo, e);
  return e ? -1 : 0;
}

// mkdir(carpeta, modo): fails when something is there already.
inline int crear_carpeta(const std::filesystem::path& carpeta,
                         std::filesystem::perms modo = std::filesystem::perms::all) {
  std::error_code e;
  if (!std::filesystem::create_directory(carpeta, e) || e) return -1;
  if (modo != std::filesystem::perms::all) std::filesystem::permissions(carpeta, modo, e);
  return 0;
}

// lstat(ruta) == 0: anything by that name, a link not followed.
inline bool existe_sin_seguir(const std::filesystem::path& ruta) {
  std::error_code e;
  return std::filesystem::exists(std::filesystem::symlink_status(ruta, e));
}

// The file's number on its volume (lstat's st_ino, the file index on
// Windows), a link not followed; 0 when there is nothing by that name.
inline std::uint64_t numero_de_archivo(const std::filesystem::path& ruta) {
#ifdef _WIN32
  HANDLE h = ::CreateFileW(ruta.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION i{};
  const bool ok = ::GetFileInformationByHandle(h, &i);
  ::CloseHandle(h);
  return ok ? (std::uint64_t{i.nFileIndexHigh} << 32 | i.nFileIndexLow) : 0;
#else
  struct stat st {};
  return ::lstat(ruta.c_str(), &st) == 0 ? st.st_ino : 0;
#endif
}

}  // namespace prueba
