#pragma once
// The registry's steps that each system takes its own way (registro_posix.cpp,
// registro_win32.cpp): the store file's reads, writes and lock, where the
// store is by default, and the system's own registry. The rest, the same on
// both, is registro.cpp. For the layer only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "win/registro.h"

namespace win {

// Makes handles; a friend of HKEY.
struct RegistroInterno {
  static HKEY hacer(std::uint32_t raiz, std::vector<std::string> ruta, DWORD acceso) {
    return HKEY(raiz, std::move(ruta), acceso);
  }
};

namespace registro_lado {

// One version of the store file; a rename over it gives another.
struct Sello {
  bool existe = false;
  std::uint64_t volumen = 0, id = 0, tam = 0, escrito = 0;
  bool operator==(const Sello&) const = default;
};

// The file's version now; `existe` false when there is no file.
Resultado<Sello> sello(const std::string& ruta);
// Its whole text and the version read; ERROR_FILE_NOT_FOUND when there is none.
CodigoError leer(const std::string& ruta, std::string& texto, Sello& sello);
// The text in place of the file: written beside it, flushed, renamed over it.
CodigoError reemplazar(const std::string& ruta, const std::string& texto);
// The folders that hold the file.
CodigoError crear_carpetas(const std::string& ruta);
bool existe(const std::string& ruta);
CodigoError renombrar(const std::string& desde, const std::string& hacia);

// An exclusive lock on a lock file (made when missing), waited for, held
// until destruction.
class Cerrojo {
 public:
  explicit Cerrojo(const std::string& ruta);
  Cerrojo(const Cerrojo&) = delete;
  Cerrojo& operator=(const Cerrojo&) = delete;
  ~Cerrojo();
  CodigoError error() const { return error_; }

 private:
  std::intptr_t h_ = -1;
  CodigoError error_ = kErrorSuccess;
};

// The store file when QUORVANE_REGISTRO does not name one: empty where the
// system has a registry of its own.
std::string archivo_por_omision();

// The system's registry (Windows'). Each call as the public one of its name.
struct Sistema {
  Resultado<HKEY> (*abrir)(const HKEY& padre, std::string_view subclave, DWORD acceso);
  Resultado<HKEY> (*crear)(const HKEY& padre, std::string_view subclave, DWORD acceso, bool* creada);
  Resultado<ValorRegistro> (*consultar)(const HKEY& clave, std::string_view nombre);
  CodigoError (*poner)(const HKEY& clave, std::string_view nombre, DWORD tipo, std::string_view datos);
  CodigoError (*borrar_valor)(const HKEY& clave, std::string_view nombre);
  CodigoError (*borrar_arbol)(const HKEY& clave, std::string_view subclave);
  Resultado<std::string> (*subclave)(const HKEY& clave, DWORD indice);
  Resultado<std::string> (*valor)(const HKEY& clave, DWORD indice);
  Resultado<InfoClave> (*informacion)(const HKEY& clave);
};
// Null where there is none (Linux: the store file is the registry).
const Sistema* sistema();

// Shared by both stores: the names of a sub-key path ("a\\b" -> a, b; empty
// names dropped), and whether what the key was opened for allows a call, as
// on a real handle (ERROR_INVALID_HANDLE, ERROR_ACCESS_DENIED).
std::vector<std::string> partes(std::string_view subclave);
CodigoError permite(const HKEY& clave, DWORD necesita);

}  // namespace registro_lado
}  // namespace win
