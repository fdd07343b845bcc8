#pragma once
// What the video tool tests share: a loopback HTTPS server with a CA made by
// openssl at test time, and wrappers named ffmpeg.exe and ffprobe.exe that run
// Debian's programs.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <stdlib.h>

namespace prueba {

namespace fs = std::filesystem;

// The tool gets Windows paths, as on Windows; the wrapper maps them to host
// paths through the same drive map the layer reads.
inline const char* kEnvoltorioFfmpeg = R"PY(#!/usr/bin/env python3
import json, os, re, shutil, sys
args = sys.argv[1:]
prog = "ffprobe" if sys.argv[0].endswith("ffprobe.exe") else "ffmpeg"
log = os.environ.get("PRUEBA_REGISTRO")
if log:
    with open(log, "a") as f:
        f.write(prog + "\x1f" + "\x1f".join(args) + "\n")
sin = os.environ.get("PRUEBA_SIN", "")
if prog == "ffmpeg" and "-c:v" in args and args[args.index("-c:v") + 1] in sin.split(","):
    sys.exit(1)
mapa = json.load(open(os.environ["QUORVANE_UNIDADES"]))
def host(a):
    m = re.match(r"^([A-Za-z]):\\(.*)$", a)
    if not m or m.group(1).upper() not in mapa:
        return a
    return os.path.join(mapa[m.group(1).upper()]["carpeta"], m.group(2).replace("\\", "/"))
args = [host(a) for a in args]
modo = os.environ.get("PRUEBA_MODO", "")
if prog == "ffmpeg" and "-progress" in args:
    salida = args[-1]
    if modo == "vacio":
        open(salida, "wb").close(); sys.exit(0)
    if modo == "copia":
        shutil.copyfile(args[args.index("-i") + 1], salida); sys.exit(0)
    if modo == "falla":
        open(salida, "wb").write(b"x" * 100); sys.exit(3)
    if modo == "largo":
        i = args.index("-i")
        args = args[:i] + ["-stream_loop", "1"] + args[i:]
    if modo.startswith("t="):
        args = args[:-3] + ["-t", modo[2:]] + args[-3:]
os.execvp(prog, [prog] + args)
)PY";

struct ServidorTls {
  fs::path dir;
  std::string ca, base;
  int pid = 0;

  // `hacer` is a Python script run with the folder to serve as its argument.
  explicit ServidorTls(const char* hacer) {
    char plantilla[] = "/tmp/quorvane-tls-XXXXXX";
    dir = ::mkdtemp(plantilla);
    auto d = dir.string();
    std::ofstream(d + "/ext.cnf") << "subjectAltName=IP:127.0.0.1\n";
    std::ofstream(d + "/hacer.py") << hacer;
    fs::create_directory(dir / "www");
    std::string o = "cd '" + d + "' && ";
    int r = std::system((o +
                         "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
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
