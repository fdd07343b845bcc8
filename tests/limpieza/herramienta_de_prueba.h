#pragma once
// What the video tool tests share: a loopback HTTPS server with a CA made by
// openssl at test time, and wrappers named ffmpeg.exe and ffprobe.exe that run
// Debian's programs.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "comun/temporal.h"

namespace prueba {

namespace fs = std::filesystem;

// The wrapper served or put as ffmpeg.exe and ffprobe.exe (a Python script
// that runs Debian's programs).
inline std::string envoltorio_ffmpeg_ruta() {
  return std::string(QUORVANE_SOURCE_DIR) + "/tests/limpieza/envoltorio_ffmpeg.py";
}
inline std::string envoltorio_ffmpeg() {
  std::ifstream f(envoltorio_ffmpeg_ruta(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

struct ServidorTls {
  fs::path dir;
  std::string ca, base;
  int pid = 0;

  // `hacer` is a Python script run with the folder to serve as its argument.
  explicit ServidorTls(const char* hacer) {
    dir = carpeta_temporal("quorvane-tls");
    auto d = dir.string();
    std::ofstream(d + "/ext.cnf") << "subjectAltName=IP:127.0.0.1\n";
    std::ofstream(d + "/hacer.py") << hacer;
    fs::create_directory(dir / "www");
    std::string o = "cd '" + d + "' && ";
    int r = std::system((o + "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
                             "-subj /CN=prueba-ca >/dev/null 2>&1 && "
                             "openssl req -newkey rsa:2048 -nodes -keyout srv.key -out srv.csr -subj /CN=127.0.0.1 "
                             ">/dev/null 2>&1 && "
                             "openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem "
                             "-days 2 -extfile ext.cnf >/dev/null 2>&1 && python3 hacer.py www")
                            .c_str());
    if (r != 0) ADD_FAILURE() << "openssl or python3 failed";
    ca = d + "/ca.pem";
    std::system((o + "(python3 '" + QUORVANE_SOURCE_DIR +
                 "/tests/limpieza/servidor_tls.py' www srv.pem srv.key puerto registro </dev/null >/dev/null "
                 "2>&1 & echo $! > pid)")
                    .c_str());
    std::ifstream(d + "/pid") >> pid;
    for (int i = 0; i < 200 && !fs::exists(dir / "puerto"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::string puerto;
    std::ifstream(d + "/puerto") >> puerto;
    if (puerto.empty()) ADD_FAILURE() << "the server did not start";
    base = "https://127.0.0.1:" + puerto + "/";
  }
  ~ServidorTls() {
    if (pid > 0) std::system(("kill " + std::to_string(pid) + " 2>/dev/null").c_str());
    fs::remove_all(dir);
  }
  std::string www(const std::string& n) const { return (dir / "www" / n).string(); }
  std::vector<std::string> requests() const {
    std::vector<std::string> r;
    std::ifstream f(dir / "registro");
    for (std::string l; std::getline(f, l);) r.push_back(l);
    return r;
  }
  void forget_requests() const { fs::remove(dir / "registro"); }
};

}  // namespace prueba
