// The real program, run from a shell: standard output, error output and exit
// codes as a script sees them.
#include <sched.h>

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "comun/barrido.h"
#include "programa.h"
#include "comun/archivos_host.h"

namespace {

using prueba::comillas;
using prueba::Programa;

void arbol_pequeno(const std::string& raiz) {
  std::string orden = "cd " + comillas(raiz) +
                      " && mkdir -p a/b/c d && head -c 1000 /dev/zero > a/uno && head -c 2345 /dev/zero > a/b/dos"
                      " && head -c 70000 /dev/zero > a/b/c/tres && : > d/vacio && head -c 5 /dev/zero > cinco";
  ASSERT_EQ(std::system(orden.c_str()), 0);
}

TEST_F(Programa, HelpVersionAndLanguageFromTheEnvironment) {
  variables = "QUORVANE_IDIOMA=en";
  auto r = correr("help");
  EXPECT_EQ(r.codigo, 0);
  EXPECT_TRUE(r.salida.starts_with("Quorvane 1.0.0 — terminal version.")) << r.salida;
  EXPECT_TRUE(r.salida.ends_with("there each change is confirmed and can be undone.\n"));
  EXPECT_EQ(r.errores, "");
  // Only the exact code counts; anything else is Spanish, even over settings.
  ::prueba::crear_carpeta((raiz + "/home/.config").c_str());
  ::prueba::crear_carpeta((raiz + "/home/.config/com.quorvane.app").c_str());
  std::ofstream(raiz + "/home/.config/com.quorvane.app/ajustes.json") << R"({"idioma": "en"})";
  for (auto v : {"QUORVANE_IDIOMA=EN", "QUORVANE_IDIOMA=en-US", "QUORVANE_IDIOMA=", "QUORVANE_IDIOMA=xx"}) {
    variables = v;
    auto es = correr("ayuda --x");
    EXPECT_EQ(es.codigo, 0);
    EXPECT_TRUE(es.salida.starts_with("Quorvane 1.0.0 — versión de terminal.")) << v;
  }
  variables = "";
  EXPECT_TRUE(correr("--help").salida.starts_with("Quorvane 1.0.0 — terminal version.")) << "settings decide";
  for (auto w : {"-V", "version", "--version"}) {
    auto v = correr(std::string(w) + " --lo-que-sea");
    EXPECT_EQ(v.codigo, 0);
    EXPECT_EQ(v.salida, "Quorvane 1.0.0\n") << "both streams redirected: no empty line";
  }
}

TEST_F(Programa, DrivesFromTheDriveMap) {
  variables = "QUORVANE_IDIOMA=es";
  auto j = correr("discos --json");
  ASSERT_EQ(j.codigo, 0);
  auto doc = nlohmann::json::parse(j.salida);
  ASSERT_TRUE(doc.is_array());
  bool vista = false;
  for (const auto& d : doc) vista = vista || (d["letra"] == "T:" && d["raiz"] == "T:\\" && d["etiqueta"] == "Pruebas");
  EXPECT_TRUE(vista) << j.salida;
  EXPECT_TRUE(j.salida.starts_with("[\n  {\n    \"clase\": ")) << "keys in byte order";

  auto t = correr("discos");
  EXPECT_EQ(t.codigo, 0);
  EXPECT_NE(t.salida.find("\nT:          "), std::string::npos) << t.salida;
  EXPECT_NE(t.salida.find(" libres de "), std::string::npos);
  EXPECT_NE(t.salida.find(" · Pruebas"), std::string::npos);

  auto malo = correr("disks --json --jsonx");
  EXPECT_EQ(malo.codigo, 2);
  EXPECT_EQ(malo.salida, "");
  EXPECT_EQ(malo.errores, "quorvane: opción desconocida: --jsonx. Mira \"quorvane ayuda\".\n");
}

TEST_F(Programa, HealthWithoutHealthData) {
  // A health document that cannot be written is one the terminal cannot read.
  variables = "QUORVANE_IDIOMA=en TMPDIR=" + comillas(raiz + "/no-hay");
  for (auto a : {"health", "salud --json"}) {
    auto r = correr(a);
    EXPECT_EQ(r.codigo, 1) << a;
    EXPECT_EQ(r.salida, "");
    EXPECT_EQ(r.errores, "quorvane: couldn't read the disks' health.\n");
  }
  EXPECT_EQ(temporales(), "");
}

TEST_F(Programa, HealthOfAMachineWithoutDisks) {
  variables = "QUORVANE_IDIOMA=en QUORVANE_DISCOS=" + comillas(raiz + "/ninguno.json");
  auto r = correr("health");
  EXPECT_EQ(r.errores, "");
  if (r.salida != "No disks were found.\n") GTEST_SKIP() << "this machine lists disks of its own: " << r.salida;
  EXPECT_EQ(r.codigo, 0);
  auto j = correr("salud --json");
  EXPECT_EQ(j.codigo, 0);
  EXPECT_EQ(nlohmann::json::parse(j.salida), nlohmann::json::parse(R"({"fisicos": [], "salud": {}})"));
  EXPECT_EQ(temporales(), "");
}

TEST_F(Programa, AnalysisJsonToStandardOutputEqualsDu) {
  arbol_pequeno(raiz + "/t");
  variables = "QUORVANE_IDIOMA=es";
  auto r = correr("analizar T:\\\\ --json -");
  ASSERT_EQ(r.codigo, 0) << r.errores;
  auto doc = nlohmann::json::parse(r.salida);  // nothing but the document
  EXPECT_EQ(r.errores, "Analizando T:\\… (sólo se mira: no se toca nada)\n");
  EXPECT_EQ(doc["quorvane"], "1.0.0");
  EXPECT_EQ(doc["rutas"], nlohmann::json::array({"T:\\"}));
  // du's apparent size of the files alone (it would add the folders' own entries).
  std::string du = "cd " + comillas(raiz + "/t") +
                   " && find . -type f -print0 | du -cb --apparent-size --files0-from=- | tail -1 | cut -f1";
  FILE* p = ::popen(du.c_str(), "r");
  char b[64] = {0};
  ASSERT_TRUE(p && std::fgets(b, sizeof b, p));
  ::pclose(p);
  EXPECT_EQ(doc["resumen"]["bytes"], std::stoull(b));
  EXPECT_EQ(doc["resumen"]["bytes"], 1000u + 2345 + 70000 + 5);
  EXPECT_EQ(doc["resumen"]["archivos"], 5u);
  EXPECT_EQ(temporales(), "");
}

// A machine of one or two processors, or a program held to them: the
// analysis asks its thread library for no more workers than it may have, so
// the error output holds the program's own line and nothing of the library's,
// and the sums are those of the files made here. The folder walk starts
// beside other parallel work, so each case runs several times (16 in the
// whole run, 4 every day).
TEST_F(Programa, OnOneOrTwoProcessorsTheErrorOutputHoldsOnlyTheProgramsLines) {
  arbol_pequeno(raiz + "/t");
  variables = "QUORVANE_IDIOMA=en";
  cpu_set_t propio;
  ASSERT_EQ(::sched_getaffinity(0, sizeof propio, &propio), 0);
  struct Devolver {
    cpu_set_t c;
    ~Devolver() { ::sched_setaffinity(0, sizeof c, &c); }
  } devolver{propio};
  std::vector<int> cpus;
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &propio)) cpus.push_back(i);
  for (std::size_t n : {1u, 2u}) {
    if (cpus.size() < n) continue;
    cpu_set_t pocos;
    CPU_ZERO(&pocos);
    for (std::size_t k = 0; k < n; ++k) CPU_SET(cpus[k], &pocos);
    ASSERT_EQ(::sched_setaffinity(0, sizeof pocos, &pocos), 0);  // the shell and the program inherit it
    for (int vez = 0; vez < (prueba::barrido_completo() ? 16 : 4); ++vez) {
      auto r = correr("analyze T:\\\\ --json -");
      ASSERT_EQ(r.codigo, 0) << n << ": " << r.errores;
      EXPECT_EQ(r.errores, "Analyzing T:\\… (only looking: nothing is touched)\n") << n << " processors, run " << vez;
      const auto doc = nlohmann::json::parse(r.salida, nullptr, false);
      ASSERT_TRUE(doc.is_object()) << r.salida;
      EXPECT_EQ(doc["resumen"]["bytes"], 1000u + 2345 + 70000 + 5) << n;
      EXPECT_EQ(doc["resumen"]["archivos"], 5u) << n;
    }
  }
  EXPECT_EQ(temporales(), "");
}

TEST_F(Programa, AnalysisReportAndRelativePaths) {
  arbol_pequeno(raiz + "/t");
  variables = "QUORVANE_IDIOMA=en";
  carpeta = raiz + "/t/a";
  auto r = correr("analyze b .. --json resultado.json");
  ASSERT_EQ(r.codigo, 0) << r.errores;
  EXPECT_EQ(r.errores,
            "Analyzing T:\\a\\b, T:\\… (only looking: nothing is touched)\n"
            "Full summary saved to resultado.json.\n");
  EXPECT_TRUE(r.salida.starts_with("Quorvane 1.0.0\nAnalyzed: T:\\a\\b, T:\\\n")) << r.salida;
  EXPECT_TRUE(r.salida.ends_with("\nTo free space, open Quorvane: the terminal only looks.\n"));
  std::string guardado = prueba::leer(raiz + "/t/a/resultado.json");
  ASSERT_FALSE(guardado.empty());
  EXPECT_EQ(guardado.back(), '}');
  EXPECT_EQ(nlohmann::json::parse(guardado)["rutas"], nlohmann::json::array({"T:\\a\\b", "T:\\"}));
  EXPECT_EQ(temporales(), "");
}

TEST_F(Programa, LongFolderLists) {
  arbol_pequeno(raiz + "/t");
  variables = "QUORVANE_IDIOMA=es";
  std::string muchas;
  for (int i = 0; i < 3000; ++i) muchas += i % 2 ? " T:\\\\a" : " T:";
  auto r = correr("analizar" + muchas + " --json -");
  ASSERT_EQ(r.codigo, 0) << r.errores.substr(0, 300);
  auto doc = nlohmann::json::parse(r.salida);
  EXPECT_EQ(doc["rutas"].size(), 3000u) << "repeats are kept in the list";
  EXPECT_EQ(doc["resumen"]["archivos"], 5u) << "and counted once";
  auto falta = correr("analizar" + muchas + " T:\\\\falta");
  EXPECT_EQ(falta.codigo, 2);
  EXPECT_EQ(falta.errores, "quorvane: no existe esa carpeta o disco: T:\\falta\n");
  EXPECT_EQ(temporales(), "");
}

TEST_F(Programa, UnwritableOutputsEndWithCode1) {
  arbol_pequeno(raiz + "/t");
  variables = "QUORVANE_IDIOMA=es";
  auto p = correr("--prueba T:\\\\no\\\\hay\\\\salida.json T:\\\\");
  EXPECT_EQ(p.codigo, 1);
  EXPECT_EQ(p.errores,
            "quorvane: no se pudo escribir la salida: The system cannot find the path specified. (os error 3)\n");
  auto j = correr("analizar T:\\\\ --json T:\\\\no\\\\hay.json");
  EXPECT_EQ(j.codigo, 1);
  EXPECT_EQ(j.salida, "");
  EXPECT_EQ(j.errores,
            "Analizando T:\\… (sólo se mira: no se toca nada)\n"
            "quorvane: no se pudo guardar T:\\no\\hay.json. The system cannot find the path specified. (os error 3)\n");
  EXPECT_EQ(temporales(), "");
  // The temporary folder itself gone: the analysis cannot write its result.
  ASSERT_EQ(std::system(("rm -rf " + comillas(raiz + "/tmp")).c_str()), 0);
  auto t = correr("analizar T:\\\\");
  EXPECT_EQ(t.codigo, 1);
  EXPECT_TRUE(t.errores.find("quorvane: no se pudo escribir la salida: ") != std::string::npos) << t.errores;
  EXPECT_EQ(t.salida, "");
}

TEST_F(Programa, PruebaWritesTheDocumentAndTraces) {
  arbol_pequeno(raiz + "/t");
  variables = "QUORVANE_IDIOMA=es QUORVANE_TRAZA=1";
  auto r = correr("--prueba salida.json T:\\\\ T:\\\\a t:\\\\A\\\\ T:\\\\cinco T:\\\\nada");
  ASSERT_EQ(r.codigo, 0) << r.errores;
  std::string texto = prueba::leer(raiz + "/t/salida.json");
  ASSERT_FALSE(texto.empty());
  EXPECT_EQ(texto.back(), '}');
  auto doc = nlohmann::json::parse(texto);
  std::vector<std::string> claves;
  for (auto it = doc.begin(); it != doc.end(); ++it) claves.push_back(it.key());
  EXPECT_EQ(claves, (std::vector<std::string>{"arbol", "aspectos", "inicio", "resumen", "segundos_escaneo"}));
  ASSERT_EQ(doc["resumen"]["raices"].size(), 1u) << "T:\\a lies inside T:\\; a file and a missing path are dropped";
  EXPECT_EQ(doc["resumen"]["raices"][0]["ruta"], "T:\\");
  EXPECT_EQ(doc["resumen"]["registro_id"], 0);
  EXPECT_EQ(doc["resumen"]["fecha"], 0);
  EXPECT_EQ(doc["resumen"]["guardado"], false);
  EXPECT_FALSE(doc["resumen"].contains("incremental"));
  // The run's own trace lines (other parts trace too), in their order and form.
  std::istringstream e(r.errores);
  std::vector<std::string> lineas;
  for (std::string l; std::getline(e, l);)
    for (auto inicio : {"nubes ", "salud...", "escaneo", "tabla "})
      if (l.starts_with(std::string("[quorvane] ") + inicio)) lineas.push_back(l.substr(11));
  ASSERT_GE(lineas.size(), 5u) << r.errores;
  EXPECT_TRUE(lineas[0].starts_with("nubes [")) << lineas[0];
  EXPECT_EQ(lineas[1], "salud...");
  EXPECT_EQ(lineas[2], "escaneo...");
  EXPECT_EQ(lineas[3], "tabla 0.00s (0 discos)");
  EXPECT_TRUE(lineas[4].starts_with("escaneo listo ") && lineas[4].ends_with("s, 5 archivos")) << lineas[4];
}

TEST_F(Programa, NoRootsStillWritesEveryKey) {
  std::ofstream(raiz + "/t/archivo") << "x";
  auto r = correr("--prueba salida.json T:\\\\archivo T:\\\\no-existe");
  ASSERT_EQ(r.codigo, 0) << r.errores;
  auto doc = nlohmann::json::parse(prueba::leer(raiz + "/t/salida.json"));
  for (auto k : {"arbol", "aspectos", "inicio", "resumen", "segundos_escaneo"}) EXPECT_TRUE(doc.contains(k)) << k;
  EXPECT_EQ(doc["arbol"], nlohmann::json::object());
  EXPECT_EQ(doc["resumen"]["raices"], nlohmann::json::array());
  EXPECT_FALSE(doc["aspectos"].empty());
  EXPECT_TRUE(doc["inicio"]["discos"].is_array());
}

// A windowed program gets no streams from the console that starts it; with
// standard output closed the output reaches the console after one empty line.
TEST_F(Programa, ClosedOutputBorrowsTheConsole) {
  const std::string registro = raiz + "/pty.txt";
  std::string orden = "cd " + comillas(raiz) + " && script -qec " +
                      comillas(entorno() + comillas(QUORVANE_BIN_DIR "/quorvane") + " -V >&- 2>/dev/null") + " " +
                      comillas(registro) + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(orden.c_str()), 0);
  std::string visto = prueba::leer(registro);
  EXPECT_NE(visto.find("\r\nQuorvane 1.0.0\r\n"), std::string::npos) << visto;
  EXPECT_EQ(visto.find("Quorvane 1.0.0\r\n"), visto.find("\r\nQuorvane") + 2);
}

TEST_F(Programa, HelpColumnsAlignInATerminal) {
  const std::string socket = "qv-" + raiz.substr(raiz.rfind('-') + 1);
  const std::string volcado = raiz + "/pantalla.txt";
  std::string orden = "tmux -L " + socket + " -f /dev/null new-session -d -x 160 -y 40 " +
                      comillas(entorno() + " QUORVANE_IDIOMA=es " + comillas(QUORVANE_BIN_DIR "/quorvane") +
                               " ayuda; tmux -L " + socket + " wait-for -S hecho; sleep 30") +
                      " && tmux -L " + socket + " wait-for hecho && tmux -L " + socket + " capture-pane -p > " +
                      comillas(volcado) + "; tmux -L " + socket + " kill-server";
  ASSERT_EQ(std::system(orden.c_str()), 0);
  std::istringstream pantalla(prueba::leer(volcado));
  std::vector<std::string> l;
  for (std::string s; std::getline(pantalla, s);) l.push_back(s);
  auto columna = [](const std::string& s, const std::string& despues) {
    // Counted in characters, as the screen shows them.
    std::size_t fin = s.find(despues) + despues.size();
    fin = s.find_first_not_of(' ', fin);
    std::size_t n = 0;
    for (std::size_t i = 0; i < fin; ++i) n += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
    return n + 1;
  };
  int vistas = 0;
  auto mirar = [&](const std::string& s, const std::string& despues, std::size_t esperada) {
    ++vistas;
    EXPECT_EQ(columna(s, despues), esperada) << s;
  };
  for (const auto& s : l) {
    if (s.starts_with("      --json <archivo>")) mirar(s, "<archivo>", 26);
    if (s.find("--solo-sin-riesgo  ") != std::string::npos) mirar(s, "riesgo", 26);
    for (auto w : {"salud [--json]", "discos [--json]", "--version", "quorvane ayuda"})
      if (s.starts_with("  quorvane") && s.find(w) != std::string::npos) mirar(s, w, 31);
  }
  EXPECT_EQ(vistas, 6) << prueba::leer(volcado);
}

TEST_F(Programa, ListingOfARealTreeStopsAtFortyAndThreeLevels) {
  // "grande" holds 55 folders, each three levels deep, of growing sizes.
  std::string orden = "cd " + comillas(raiz + "/t") +
                      " && mkdir grande && cd grande && for i in $(seq 1 55); do "
                      "mkdir -p d$i/x/y/z && head -c $((i * 100)) /dev/zero > d$i/x/y/z/f; done";
  ASSERT_EQ(std::system(orden.c_str()), 0);
  auto r = correr("--prueba salida.json T:\\\\grande t:\\\\GRANDE\\\\");
  ASSERT_EQ(r.codigo, 0) << r.errores;
  auto doc = nlohmann::json::parse(prueba::leer(raiz + "/t/salida.json"));
  ASSERT_EQ(doc["resumen"]["raices"].size(), 1u) << "one root for the same folder twice";
  EXPECT_EQ(doc["resumen"]["raices"][0]["ruta"], "T:\\grande");
  const auto& arbol = doc["arbol"];
  std::size_t entradas = 0;
  for (auto it = arbol.begin(); it != arbol.end(); ++it) {
    ++entradas;
    EXPECT_LE(it.value().size(), 40u);
    for (const auto& n : it.value()) {
      std::string ruta = n["ruta"];
      auto nivel = std::count(ruta.begin(), ruta.end(), '\\') - 1;  // below T:\grande
      EXPECT_LE(nivel, 3) << ruta;
    }
  }
  const std::string raiz_id = std::to_string(doc["resumen"]["raices"][0]["id"].template get<unsigned>());
  ASSERT_EQ(arbol[raiz_id].size(), 40u);
  EXPECT_EQ(arbol[raiz_id][0]["nombre"], "d55");
  EXPECT_EQ(arbol[raiz_id][39]["nombre"], "d16");
  EXPECT_EQ(entradas, 1u + 40 + 40) << "the root, its 40 largest, and one level below them";
}

}  // namespace
