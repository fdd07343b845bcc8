#include "win/interno_win32.h"
// After windows.h.
#include <fcntl.h>
#include <io.h>
#include <psapi.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdio>

#include "anfitrion.h"

namespace herramientas::anfitrion {

namespace {

using win::w32::Handle;

std::wstring ancha(const std::string& ruta) { return win::w32::ruta_larga_host(ruta).value_or(std::wstring()); }

}  // namespace

// The C runtime's argv is in the ANSI code page; the tools' texts are UTF-8.
std::vector<std::string> start(int, char**) {
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  std::vector<std::string> r;
  int n = 0;
  if (wchar_t** v = ::CommandLineToArgvW(::GetCommandLineW(), &n)) {
    for (int i = 0; i < n; ++i) r.push_back(win::w32::utf8(v[i]));
    ::LocalFree(v);
  }
  return r;
}

void append_whole(const std::string& ruta, std::string_view texto) {
  // FILE_APPEND_DATA alone: every write lands at the end, whole.
  Handle h(::CreateFileW(ancha(ruta).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return;
  ::DWORD n = 0;
  ::WriteFile(h.get(), texto.data(), static_cast<::DWORD>(texto.size()), &n, nullptr);
}

bool exists(const std::string& ruta) { return ::GetFileAttributesW(ancha(ruta).c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string parent_folder(const std::string& ruta) {
  const auto p = ruta.find_last_of("\\/");
  return p == std::string::npos ? std::string(".") : ruta.substr(0, p);
}
std::string join(const std::string& carpeta, std::string_view nombre) { return carpeta + "\\" + std::string(nombre); }

void make_folders(const std::string& carpeta) {
  const std::wstring w = ancha(carpeta);
  if (w.empty()) return;
  // Past "\\?\C:\" each separator ends a folder to make.
  for (std::size_t i = w.find(L'\\', 7); i != std::wstring::npos; i = w.find(L'\\', i + 1))
    ::CreateDirectoryW(w.substr(0, i).c_str(), nullptr);
  ::CreateDirectoryW(w.c_str(), nullptr);
}

Cerrojo::Cerrojo(const std::string& ruta) {
  ::HANDLE h = ::CreateFileW(ancha(ruta).c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == win::w32::ninguno()) return;
  OVERLAPPED o{};
  if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &o)) {
    ::CloseHandle(h);
    return;
  }
  h_ = reinterpret_cast<std::intptr_t>(h);
}

Cerrojo::~Cerrojo() {
  if (h_ != -1) ::CloseHandle(reinterpret_cast<::HANDLE>(h_));  // the lock goes with the handle
}

bool replace_whole(const std::string& ruta, std::string_view datos) {
  const std::wstring temporal = ancha(ruta + "." + std::to_string(::GetCurrentProcessId()) + ".tmp");
  bool bien = false;
  {
    Handle h(::CreateFileW(temporal.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return false;
    ::DWORD n = 0;
    bien = ::WriteFile(h.get(), datos.data(), static_cast<::DWORD>(datos.size()), &n, nullptr) && n == datos.size() &&
           ::FlushFileBuffers(h.get());
  }
  if (bien && ::MoveFileExW(temporal.c_str(), ancha(ruta).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  ::DeleteFileW(temporal.c_str());
  return false;
}

void move_aside(const std::string& desde, const std::string& hacia) {
  ::MoveFileExW(ancha(desde).c_str(), ancha(hacia).c_str(), 0);
}

std::uint32_t process_id() { return ::GetCurrentProcessId(); }

std::uint64_t hibernation_bytes() {
  MEMORYSTATUSEX m{};
  m.dwLength = sizeof m;
  return ::GlobalMemoryStatusEx(&m) ? m.ullTotalPhys / 10 * 4 : 0;
}

win::DWORD make_sparse_file(const std::string& ruta, std::uint64_t bytes) {
  Handle h(::CreateFileW(ancha(ruta).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return win::w32::ultimo_error();
  ::DWORD n = 0;
  // A file system without sparse files still takes the size.
  ::DeviceIoControl(h.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &n, nullptr);
  LARGE_INTEGER fin;
  fin.QuadPart = static_cast<LONGLONG>(bytes);
  if (!::SetFilePointerEx(h.get(), fin, nullptr, FILE_BEGIN) || !::SetEndOfFile(h.get()))
    return win::w32::ultimo_error();
  return win::kErrorSuccess;
}

std::vector<Proceso> processes() {
  std::vector<Proceso> r;
  Handle foto(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!foto.valid()) return r;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (bool hay = ::Process32FirstW(foto.get(), &e); hay; hay = ::Process32NextW(foto.get(), &e)) {
    unsigned long long kib = 0;
    Handle p(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, e.th32ProcessID));
    PROCESS_MEMORY_COUNTERS m{};
    if (p.valid() && ::K32GetProcessMemoryInfo(p.get(), &m, sizeof m)) kib = m.WorkingSetSize / 1024;
    r.push_back({win::w32::utf8(e.szExeFile), static_cast<long>(e.th32ProcessID), kib});
  }
  return r;
}

std::optional<std::uint64_t> compressed_mark(const std::string& ruta) {
  const std::wstring w = ancha(ruta);
  const ::DWORD a = ::GetFileAttributesW(w.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_COMPRESSED)) return std::nullopt;
  ::DWORD alto = 0;
  const ::DWORD bajo = ::GetCompressedFileSizeW(w.c_str(), &alto);
  return static_cast<std::uint64_t>(alto) << 32 | bajo;
}

namespace {

bool comprimir(const std::string& ruta, USHORT formato) {
  win::w32::Handle h(::CreateFileW(ancha(ruta).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return false;
  ::DWORD n = 0;
  return ::DeviceIoControl(h.get(), FSCTL_SET_COMPRESSION, &formato, sizeof formato, nullptr, 0, &n, nullptr);
}

}  // namespace

// Windows keeps the size itself: the file is compressed for real (NTFS's own
// format, the one a handle can ask for).
bool set_compressed_mark(const std::string& ruta, std::uint64_t) { return comprimir(ruta, COMPRESSION_FORMAT_DEFAULT); }

bool clear_compressed_mark(const std::string& ruta) {
  return !compressed_mark(ruta) || comprimir(ruta, COMPRESSION_FORMAT_NONE);
}

std::uint64_t cluster_bytes(const std::string& carpeta) {
  // GetDiskFreeSpaceW wants the volume's root.
  wchar_t raiz[MAX_PATH + 1] = {};
  ::DWORD sectores = 0, bytes = 0, libres = 0, total = 0;
  if (!::GetVolumePathNameW(ancha(carpeta).c_str(), raiz, MAX_PATH + 1) ||
      !::GetDiskFreeSpaceW(raiz, &sectores, &bytes, &libres, &total))
    return 0;
  return std::uint64_t(sectores) * bytes;
}

}  // namespace herramientas::anfitrion
