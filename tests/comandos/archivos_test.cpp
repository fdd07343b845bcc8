// Showing, opening and previewing files, reports and settings shortcuts: what
// reaches the shell's command line, what is refused, what is read.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include <filesystem>

#include "idioma/idioma.h"
#include "lib/apoyo_shell.h"
#include "comandos/archivos.h"
#include "comandos/estado.h"
#include "win/proceso.h"
#include "win/pruebas.h"
#include "comun/archivos_host.h"

using comandos::VistaPrevia;
using prueba::ShellDePrueba;

namespace {

const std::string PELIGROSO =
    "Por seguridad, Quorvane sólo abre documentos, fotos, videos, música y comprimidos. Este archivo ábrelo tú desde "
    "la carpeta (\"Mostrar en la carpeta\").";
const std::string NO_SE_ABRE = "Esa ruta no se puede abrir.";

}  // namespace

TEST(Abrir, LineaDeExplorerPorCasoYNadaParaRutasDeRed) {
  ShellDePrueba s;
  win::create_directory_all(s.t.w("x"));
  win::create_directory_all(s.t.w("Mis Fotos"));
  s.t.escribir("x/y.txt", "hola");
  s.t.escribir("x/co\"mi.txt", "");
  const std::string ex = s.explorer();
  const std::pair<std::string, std::vector<std::string>> casos[] = {
      {s.t.w("x"), {ex + " " + s.t.w("x")}},
      {s.t.w("x\\y.txt"), {ex + " /select,\"" + s.t.w("x\\y.txt") + "\""}},
      {s.t.w("Mis Fotos"), {ex + " \"" + s.t.w("Mis Fotos") + "\""}},
      {"\\\\servidor\\c\\x", {}},
      {"//servidor/c/x", {}},
      {s.t.w("x\\co\"mi.txt"), {}},
      {s.t.w("x\\no-existe.txt"), {}},
      {"x\\y.txt", {}},
  };
  for (const auto& [ruta, lineas] : casos) {
    auto r = comandos::abrir(ruta);
    EXPECT_TRUE(r.ok && r.valor.is_null()) << ruta;
    EXPECT_EQ(s.lineas(), lineas) << ruta;
  }
}

TEST(AbrirArchivo, SoloTiposInofensivosYRutasDeUnidad) {
  ShellDePrueba s;
  win::create_directory_all(s.t.w("x\\carpeta.exe"));
  win::create_directory_all(s.t.w("d.d"));
  for (const char* f : {"x/FOTO.JPG", "x/prog.exe", "d.d/archivo", "x/calc.exe,.pdf", "x/y.txt"}) s.t.escribir(f, "z");
  struct Caso {
    std::string ruta, error, argumento;
  };
  const Caso casos[] = {
      {s.t.w("x\\FOTO.JPG"), "", s.t.w("x\\FOTO.JPG")},
      {s.t.w("x\\prog.exe"), PELIGROSO, ""},
      {s.t.w("x\\carpeta.exe"), "", s.t.w("x\\carpeta.exe")},
      {s.t.w("x\\y.txt:oculto"), NO_SE_ABRE, ""},
      {"x\\y.txt", NO_SE_ABRE, ""},
      {s.t.w("d.d\\archivo"), PELIGROSO, ""},
      {s.t.w("x\\no-existe.pdf"), NO_SE_ABRE, ""},
      {"\\\\servidor\\c\\a.pdf", NO_SE_ABRE, ""},
      {"\\\\?\\" + s.t.w("x\\y.txt"), NO_SE_ABRE, ""},
      // Explorer reads a comma as a separator: the name stays one quoted argument.
      {s.t.w("x\\calc.exe,.pdf"), "", "\"" + s.t.w("x\\calc.exe,.pdf") + "\""},
  };
  for (const auto& c : casos) {
    auto r = comandos::abrir_archivo(c.ruta);
    EXPECT_EQ(r.ok ? "" : r.error, c.error) << c.ruta;
    const auto lineas = s.lineas();
    if (c.error.empty()) EXPECT_EQ(lineas, std::vector<std::string>{s.explorer() + " " + c.argumento}) << c.ruta;
    else EXPECT_TRUE(lineas.empty()) << c.ruta;
  }
  idioma::set_language("en");
  EXPECT_EQ(comandos::abrir_archivo("x\\y.txt").error, "That path can't be opened.");
  idioma::set_language("es");
  // Explorer missing: the system's text for the failed start.
  win::DeleteFileW(s.explorer());
  EXPECT_EQ(comandos::abrir_archivo(s.t.w("x\\y.txt")).error, win::format_os_error(win::kErrorFileNotFound));
}

TEST(ArgumentoDeExplorer, ComillasSoloCuandoHacenFalta) {
  const std::pair<std::string, std::string> casos[] = {
      {"C:\\x", "C:\\x"},
      {"C:\\Mis Fotos", "\"C:\\Mis Fotos\""},
      {"C:\\Mis Fotos\\", "\"C:\\Mis Fotos\\\\\""},
      {"C:\\a;b=c", "\"C:\\a;b=c\""},
      {"", "\"\""},
  };
  for (const auto& [ruta, arg] : casos) {
    EXPECT_EQ(comandos::explorer_argument(ruta), arg);
    EXPECT_EQ(win::split_windows_arguments(arg), std::vector<std::string>{ruta}) << arg;
  }
}

class VistaPreviaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win::create_directory_all(s.t.w("Fotos"));
    win::create_directory_all(s.t.w("Otra"));
    s.t.escribir("Otra/secreto.txt", "secreto");
  }
  void TearDown() override { win::pruebas::limpiar_fallos(); }
  VistaPrevia ver(const std::string& ruta) { return comandos::vista_previa(std::vector<std::string>{raiz}, ruta); }
  ShellDePrueba s;
  std::string raiz = s.t.w("Fotos\\");
};

TEST_F(VistaPreviaTest, SoloDentroDeLasRaicesYSinSubir) {
  s.t.escribir("Fotos/a.txt", "hola");
  ::prueba::enlace_simbolico(s.t.h("Otra/secreto.txt").c_str(), s.t.h("Fotos/enlace.txt").c_str());
  const std::pair<std::string, std::string> casos[] = {
      {s.t.w("FOTOS\\A.TXT"), "texto"},
      {s.t.w("Otra\\secreto.txt"), "ninguna"},
      {s.t.w("Fotos\\..\\Otra\\secreto.txt"), "ninguna"},
      {s.t.w("Fotos\\../Otra/secreto.txt"), "ninguna"},
      {s.t.w("Fotos\\.. \\Otra\\secreto.txt"), "ninguna"},
      {s.t.w("Fotos\\enlace.txt"), "ninguna"},
      {s.t.w("Fotos2\\a.txt"), "ninguna"},
      {"\\\\?\\" + s.t.w("Fotos\\a.txt"), "ninguna"},
      {s.t.w("Fotos\\a.exe"), "ninguna"},
  };
  for (const auto& [ruta, tipo] : casos) EXPECT_EQ(ver(ruta).tipo, tipo) << ruta;
  EXPECT_EQ(ver(s.t.w("Fotos\\a.txt")).datos, "hola");
  EXPECT_EQ(comandos::vista_previa(std::nullopt, s.t.w("Fotos\\a.txt")).tipo, "ninguna");
}

TEST_F(VistaPreviaTest, ImagenHastaSesentaMegas) {
  s.t.escribir("Fotos/p.png", "\x89PNG-abc");
  EXPECT_EQ(ver(s.t.w("Fotos\\p.png")).datos, "data:image/png;base64,iVBORy1hYmM=");
  s.t.escribir("Fotos/justo.jpg", "");
  std::filesystem::resize_file(s.t.h("Fotos/justo.jpg"), comandos::MAXIMO_IMAGEN_VISTA);
  s.t.escribir("Fotos/mas.jpg", "");
  std::filesystem::resize_file(s.t.h("Fotos/mas.jpg"), comandos::MAXIMO_IMAGEN_VISTA + 1);
  const VistaPrevia justo = ver(s.t.w("Fotos\\justo.jpg"));
  EXPECT_EQ(justo.tipo, "imagen");
  EXPECT_EQ(justo.datos.size(), std::string("data:image/jpeg;base64,").size() + comandos::MAXIMO_IMAGEN_VISTA / 3 * 4);
  EXPECT_EQ(ver(s.t.w("Fotos\\mas.jpg")).tipo, "ninguna");
}

TEST_F(VistaPreviaTest, TextoCortadoNubeYBloqueado) {
  std::string diez_mil(10000, 'a');
  diez_mil.replace(5999, 2, "\xc3\xb1");  // the 6000th byte opens a two-byte character
  s.t.escribir("Fotos/largo.log", diez_mil);
  const VistaPrevia v = ver(s.t.w("Fotos\\largo.log"));
  EXPECT_EQ(v.tipo, "texto");
  EXPECT_EQ(v.datos, std::string(5999, 'a') + "\xef\xbf\xbd");

  s.t.escribir("Fotos/nube.txt", "no se lee");
  if (win::SetFileAttributesW(s.t.w("Fotos\\nube.txt"), win::kFileAttributeOffline) == win::kErrorSuccess) {
    EXPECT_EQ(ver(s.t.w("Fotos\\nube.txt")).tipo, "nube");
  }

  s.t.escribir("Fotos/bloqueado.txt", "x");
  win::pruebas::fallar_en(win::pruebas::Operacion::abrir, 1, win::kErrorSharingViolation, true);
  const VistaPrevia b = ver(s.t.w("Fotos\\bloqueado.txt"));
  win::pruebas::limpiar_fallos();
  EXPECT_EQ(b.tipo, "texto");
  EXPECT_EQ(b.datos, "");
}

class InformeTest : public ::testing::Test {
 protected:
  void TearDown() override { win::pruebas::limpiar_fallos(); }
  comandos::Respuesta guardar(const std::string& nombre, const std::string& contenido) {
    return comandos::guardar_informe(nombre, contenido, docs);
  }
  std::string carpeta() const { return docs + "\\Quorvane"; }
  ShellDePrueba s;
  std::string docs = s.t.w("Docs");
};

TEST_F(InformeTest, NombreLimpioYTiposPermitidos) {
  const std::pair<std::string, std::string> casos[] = {
      {"a:b/c.csv", "a-b-c.csv"},
      {"INFORME.CSV", "INFORME.CSV"},
      {"tab\tsalto\n.txt", "tab-salto-.txt"},
      {"c1\xc2\x85y\x7f.json", "c1-y-.json"},
      {"..\\..\\fuera.html", "..-..-fuera.html"},
      {".txt", ".txt"},
  };
  for (const auto& [nombre, limpio] : casos) {
    auto r = guardar(nombre, "contenido");
    ASSERT_TRUE(r.ok) << nombre << ": " << r.error;
    const std::string ruta = carpeta() + "\\" + limpio;
    EXPECT_EQ(r.valor, ruta);
    EXPECT_EQ(win::read_file_bytes(ruta).valor_o(""), "contenido");
    EXPECT_EQ(s.lineas(), std::vector<std::string>{s.explorer() + " /select,\"" + ruta + "\""});
  }
}

TEST_F(InformeTest, TipoRechazadoAntesDeCrearLaCarpeta) {
  for (const char* nombre : {"informe.pdf", "sin punto", "termina.", "informe.csv "}) {
    auto r = guardar(nombre, "x");
    EXPECT_EQ(r.error, "Tipo de informe no permitido.") << nombre;
  }
  EXPECT_FALSE(win::path_exists(docs));
  EXPECT_FALSE(comandos::guardar_informe("a.csv", "x", std::nullopt).ok);
  EXPECT_FALSE(win::path_exists(docs));
  idioma::set_language("en");
  EXPECT_EQ(guardar("a.pdf", "x").error, "Report type not allowed.");
  idioma::set_language("es");
}

TEST_F(InformeTest, ReemplazaEnteroYUnFalloNoTruncaElAnterior) {
  ASSERT_TRUE(guardar("r.txt", "primero, más largo").ok);
  ASSERT_TRUE(guardar("r.txt", "segundo").ok);
  EXPECT_EQ(win::read_file_bytes(carpeta() + "\\r.txt").valor_o(""), "segundo");
  win::pruebas::fallar_en(win::pruebas::Operacion::escribir, 1, win::kErrorDiskFull, true);
  auto r = guardar("r.txt", "tercero");
  win::pruebas::limpiar_fallos();
  EXPECT_EQ(r.error, win::format_os_error(win::kErrorDiskFull));
  EXPECT_EQ(win::read_file_bytes(carpeta() + "\\r.txt").valor_o(""), "segundo");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(s.t.h("Docs/Quorvane")), {}), 1);
}

TEST(Configuracion, PaginasHerramientasYVariables) {
  ShellDePrueba s;
  const std::string ex = s.explorer(), sys = s.t.w("windows\\System32\\");
  win::SetEnvironmentVariableW("OneDrive", std::nullopt);
  const std::pair<std::string, std::string> casos[] = {
      {"copia", ex + " ms-settings:backup"},
      {"papelera", ex + " shell:RecycleBinFolder"},
      {"", ex + " ms-settings:storagesense"},
      {"Copia", ex + " ms-settings:storagesense"},
      {"onedrive", ex + " ms-settings:storagesense"},
      {"liberador", sys + "cleanmgr.exe"},
      {"proteccion", sys + "SystemPropertiesProtection.exe"},
      {"programas_clasico", sys + "control.exe appwiz.cpl"},
  };
  for (const auto& [que, linea] : casos) {
    EXPECT_TRUE(comandos::configuracion(que).ok);
    EXPECT_EQ(s.lineas(), std::vector<std::string>{linea}) << que;
  }
  win::SetEnvironmentVariableW("OneDrive", "C:\\Users\\ana\\One Drive");
  win::SetEnvironmentVariableW("TEMP", "C:\\Temp");
  comandos::configuracion("onedrive");
  comandos::configuracion("temporales");
  EXPECT_EQ(s.lineas(), (std::vector<std::string>{ex + " \"C:\\Users\\ana\\One Drive\"", ex + " C:\\Temp"}));
}

TEST_F(VistaPreviaTest, RaicesDelResultadoRetenido) {
  s.t.escribir("Fotos/a.txt", "hola");
  comandos::Estado e(s.t.w("datos"));
  EXPECT_EQ(comandos::vista_previa(e, s.t.w("Fotos\\a.txt")).valor["tipo"], "ninguna");
  corrida::HeldAnalysis h;
  h.arbol.resize(2);
  h.arbol[0].nombre = s.t.w("Otra");
  h.arbol[1].nombre = s.t.w("Fotos");
  h.raices = {0, 1, 7};
  e.resultado.set(h);
  auto r = comandos::vista_previa(e, s.t.w("fotos\\a.txt"));
  EXPECT_EQ(r.valor.dump(), R"({"tipo":"texto","datos":"hola"})");
}

// Where a path really leads decides: a link whose target has no Windows
// spelling, a sibling whose name only matches under full Unicode case rules,
// a sibling that differs in case on this machine, and a fifo are all refused.
TEST_F(VistaPreviaTest, LoQueNoSeResuelveDentroNoSeMuestra) {
  ::prueba::crear_carpeta(s.t.h("out\\side").c_str());
  s.t.escribir("out\\side/secreto.txt", "secreto");
  ::prueba::enlace_simbolico("../out\\side/secreto.txt", s.t.h("Fotos/l.txt").c_str());
  ::prueba::enlace_simbolico("/etc/hostname", s.t.h("Fotos/h.txt").c_str());
  for (const char* d : {"kfotos",
                        "\xE2\x84\xAA"
                        "fotos",
                        "inside", "INSIDE"})
    ::prueba::crear_carpeta(s.t.h(d).c_str());
  s.t.escribir(
      "\xE2\x84\xAA"
      "fotos/secreto.txt",
      "secreto");
  s.t.escribir("INSIDE/secreto.txt", "secreto");
  s.t.escribir("inside/propio.txt", "propio");
  const std::vector<std::string> raices{s.t.w("Fotos\\"), s.t.w("kfotos"), s.t.w("inside")};
  const std::pair<std::string, std::string> casos[] = {
      {s.t.w("Fotos\\l.txt"), "ninguna"},
      {s.t.w("Fotos\\h.txt"), "ninguna"},
      {s.t.w("\xE2\x84\xAA"
             "fotos\\secreto.txt"),
       "ninguna"},
      {s.t.w("INSIDE\\secreto.txt"), "ninguna"},
      {s.t.w("inside\\propio.txt"), "texto"},
  };
  for (const auto& [ruta, tipo] : casos) EXPECT_EQ(comandos::vista_previa(raices, ruta).tipo, tipo) << ruta;

#ifndef _WIN32
  // A fifo never holds the thread: the answer comes without a writer. (Windows
  // has no fifo in a folder.)
  ASSERT_EQ(::mkfifo(s.t.h("Fotos/f.txt").c_str(), 0600), 0);
  auto r = std::async(std::launch::async, [&] { return ver(s.t.w("Fotos\\f.txt")).tipo; });
  if (r.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the preview waits on a fifo";
    int fd = ::open(s.t.h("Fotos/f.txt").c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  EXPECT_EQ(r.get(), "ninguna");
#endif
}
