#pragma once
// Loopback peers of the delivery tests, each a Python process of its own on
// 127.0.0.1 with a certificate from a CA made by openssl at test time.
#ifndef _WIN32
#include <signal.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "alertas/apoyo.h"
#include "alertas/telegram.h"
#include "comun/temporal.h"

namespace prueba {

namespace fs = std::filesystem;

inline std::string leer_host(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

struct Autoridad {
  fs::path dir;
  Autoridad() {
    dir = carpeta_temporal("quorvane-alertas-ca");
    std::ofstream(dir / "ext.cnf") << "subjectAltName=IP:127.0.0.1\n";
    const int r = ejecutar("cd '" + dir.string() +
                           "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
                           "-subj /CN=prueba-ca >/dev/null 2>&1 && openssl req -newkey rsa:2048 -nodes -keyout "
                           "srv.key -out srv.csr -subj /CN=127.0.0.1 >/dev/null 2>&1 && openssl x509 -req -in "
                           "srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 2 -extfile ext.cnf "
                           ">/dev/null 2>&1");
    if (r != 0) ADD_FAILURE() << "openssl failed";
  }
  ~Autoridad() { fs::remove_all(dir); }
  std::string ca() const { return (dir / "ca.pem").string(); }
  std::string cert() const { return (dir / "srv.pem").string(); }
  std::string key() const { return (dir / "srv.key").string(); }
  // A further server certificate of this authority, for `nombre` (a DNS name),
  // as `<nombre>.pem` and `<nombre>.key`.
  void emitir_para(const std::string& nombre) const {
    std::ofstream(dir / (nombre + ".cnf")) << "subjectAltName=DNS:" << nombre << "\n";
    const int r = ejecutar("cd '" + dir.string() + "' && openssl req -newkey rsa:2048 -nodes -keyout '" + nombre +
                           ".key' -out '" + nombre + ".csr' -subj '/CN=" + nombre +
                           "' >/dev/null 2>&1 && openssl x509 -req -in '" + nombre +
                           ".csr' -CA ca.pem -CAkey ca.key -CAcreateserial -out '" + nombre +
                           ".pem' -days 2 -extfile '" + nombre + ".cnf' >/dev/null 2>&1");
    if (r != 0) ADD_FAILURE() << "openssl failed";
  }
};

// One server process: `argumentos` after the script; it writes "listo" with its port.
struct Servidor {
  fs::path dir;
  int pid = 0;
  int puerto = 0;
  Servidor(const std::string& guion, const std::string& argumentos) {
    dir = carpeta_temporal("quorvane-alertas-srv");
    preparar();
    ejecutar("cd '" + dir.string() + "' && (/usr/bin/python3 '" + QUORVANE_SOURCE_DIR + "/tests/alertas/" + guion +
             "' " + argumentos + " '" + dir.string() + "' </dev/null >/dev/null 2>salida & echo $! > pid)");
    std::ifstream(dir / "pid") >> pid;
    for (int i = 0; i < 400 && !fs::exists(dir / "listo"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::ifstream(dir / "listo") >> puerto;
    if (puerto == 0) ADD_FAILURE() << "the server did not start: " << leer_host(dir / "salida");
  }
  virtual ~Servidor() {
#ifdef _WIN32
    if (pid > 0) ejecutar("taskkill /F /PID " + std::to_string(pid) + " >NUL 2>&1");
#else
    if (pid > 0) ::kill(pid, SIGKILL);
#endif
    fs::remove_all(dir);
  }
  virtual void preparar() {}
  std::string archivo(const std::string& n) const { return leer_host(dir / n); }
  void poner(const std::string& n, const std::string& s) const { std::ofstream(dir / n, std::ios::binary) << s; }
};

// The loopback Bot API: each reply is the one set last; each request is logged.
struct Bot : prueba::Servidor {
  explicit Bot(const prueba::Autoridad& ca)
      : Servidor("servidor_bot.py", "'" + ca.cert() + "' '" + ca.key() + "'"), punto{base(), ca.ca()} {}
  std::string base() const { return "https://127.0.0.1:" + std::to_string(puerto); }
  void responder(int estado, const std::string& cuerpo, const std::string& tipo = "application/json") const {
    std::string hex;
    for (unsigned char ch : cuerpo) {
      hex += "0123456789abcdef"[ch >> 4];
      hex += "0123456789abcdef"[ch & 15];
    }
    poner("respuesta.json", nlohmann::json{{"estado", estado}, {"hex", hex}, {"tipo", tipo}}.dump());
  }
  std::vector<nlohmann::json> peticiones() const {
    std::vector<nlohmann::json> r;
    std::istringstream f(archivo("peticiones"));
    for (std::string l; std::getline(f, l);) r.push_back(nlohmann::json::parse(l));
    return r;
  }
  alertas::PuntoTelegram punto;
};

// The loopback mail server in one of its modes; user "ana", password "clave ñ".
struct Smtp : prueba::Servidor {
  Smtp(const prueba::Autoridad& ca, const std::string& modo, int puerto_fijo = 0)
      : Smtp(ca.cert(), ca.key(), modo, puerto_fijo) {}
  // With the certificate and key named.
  Smtp(const std::string& cert, const std::string& key, const std::string& modo, int puerto_fijo = 0)
      : Servidor("servidor_smtp.py", modo + " " + std::to_string(puerto_fijo) + " '" + cert + "' '" + key + "'") {
    poner("clave", "clave ñ");
  }
};

}  // namespace prueba
