#pragma once
// What the alert tests share: a data folder on a test drive with a private
// HOME (so the DPAPI stand-in's key is the test's own), and Python as the
// oracle of the files' bytes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "alertas/envio.h"
#include "alertas/pruebas.h"
#include "win/unidad_de_prueba.h"

namespace prueba {

struct CarpetaAlertas {
  UnidadDePrueba u;
  CarpetaAlertas() { u.hogar_privado(); }
  std::string datos() const { return u.w("datos"); }
  std::string h(const std::string& n) const { return u.h("datos/" + n); }
  void escribir(const std::string& n, const std::string& s) const {
    std::error_code e;
    if (std::filesystem::create_directory(u.h("datos"), e))
      std::filesystem::permissions(u.h("datos"), std::filesystem::perms::owner_all, e);
    u.escribir("datos/" + n, s);
  }
  std::string leer(const std::string& n) const { return u.leer("datos/" + n); }
};

// A server that never answers is given up after one second instead of the
// shipped limit, for as long as this lives.
struct LimiteCorto {
  LimiteCorto() { alertas::set_send_limit_for_test(std::chrono::seconds(1)); }
  ~LimiteCorto() { alertas::set_send_limit_for_test(std::chrono::milliseconds(0)); }
};

inline int ejecutar(const std::string& orden) { return std::system(orden.c_str()); }

// True when the file's bytes are exactly Python's json.dumps of what it parses to.
inline bool igual_a_python(const std::string& ruta_host, bool ordenado) {
  const std::string py = std::string("import json,sys\np=sys.argv[1]\nt=open(p,encoding='utf-8').read()\n") +
                         "s=json.dumps(json.loads(t),indent=2,ensure_ascii=False" +
                         (ordenado ? ",sort_keys=True" : "") + ")\nsys.exit(0 if s==t else 1)\n";
  return ejecutar("python3 -c \"" + py + "\" '" + ruta_host + "'") == 0;
}

}  // namespace prueba
