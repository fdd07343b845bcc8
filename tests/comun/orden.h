#pragma once
// Running an outside tool from a test: what a shell command printed.
#include <stdio.h>
#include <stdlib.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdint>
#include <optional>
#include <string>

namespace externo {

// On Windows the command goes to cmd.exe, whose exit code _pclose and
// system answer as they are; POSIX shells wrap it in a wait status.
#ifdef _WIN32
inline FILE* abrir_orden(const std::string& orden) { return ::_popen(orden.c_str(), "r"); }
inline int cerrar_orden(FILE* f) { return ::_pclose(f); }
inline int codigo_de(int e) { return e; }
inline std::string agrupada(const std::string& orden) { return orden; }
inline const char* kSinSalida = " >NUL 2>&1";
#else
inline FILE* abrir_orden(const std::string& orden) { return ::popen(orden.c_str(), "r"); }
inline int cerrar_orden(FILE* f) { return ::pclose(f); }
inline int codigo_de(int e) { return WIFEXITED(e) ? WEXITSTATUS(e) : -1; }
inline std::string agrupada(const std::string& orden) { return "{ " + orden + "; }"; }
inline const char* kSinSalida = " >/dev/null 2>&1";
#endif

// Everything the command wrote on its output (add " 2>&1" for its errors too).
inline std::string salida_entera(const std::string& orden) {
  std::string r;
  if (FILE* p = abrir_orden(orden)) {
    char b[4096];
    while (std::size_t n = std::fread(b, 1, sizeof b, p)) r.append(b, n);
    cerrar_orden(p);
  }
  return r;
}

// The same without the trailing line ends and blanks.
inline std::string salida(const std::string& orden) {
  std::string r = salida_entera(orden);
  while (!r.empty() && (r.back() == '\n' || r.back() == ' ')) r.pop_back();
  return r;
}

// The bytes of the regular files below a host folder as find sums them
// (links not followed).
inline std::uint64_t bytes_de_find(const std::string& carpeta) {
  return std::stoull("0" + salida("find '" + carpeta + "' -type f -printf '%s\\n' | awk '{s+=$1} END {print s+0}'"));
}

// Its output when the command ended with 0; nothing otherwise.
inline std::optional<std::string> salida_si_sale_bien(const std::string& orden) {
  std::string r;
  FILE* f = abrir_orden(orden);
  if (!f) return std::nullopt;
  char b[4096];
  while (std::size_t n = std::fread(b, 1, sizeof b, f)) r.append(b, n);
  if (cerrar_orden(f) != 0) return std::nullopt;
  return r;
}

// Output and errors of a command, and its exit code (-1 when it did not exit).
struct Salida {
  int codigo = 0;
  std::string texto;
};
inline Salida sh(const std::string& orden) {
  Salida s;
  FILE* f = abrir_orden(agrupada(orden) + " 2>&1");
  if (!f) return {-1, {}};
  char b[4096];
  while (std::size_t n = std::fread(b, 1, sizeof b, f)) s.texto.append(b, n);
  const int e = cerrar_orden(f);
  s.codigo = codigo_de(e);
  return s;
}

// Only the exit code, the output thrown away.
inline int codigo(const std::string& orden) { return codigo_de(std::system((agrupada(orden) + kSinSalida).c_str())); }

}  // namespace externo
