// Why a path is or is not suggested, on a mapped drive with hand-made
// settings and findings. Expected sentences are the product's fixed texts.
#include "comandos/por_que.h"

#include <gtest/gtest.h>

#include "comandos/estado.h"
#include "idioma/idioma.h"
#include <cstdlib>
#include <filesystem>
#include <map>

#include "plataforma/pruebas.h"
#include "plataforma/rutas_protegidas.h"
#include "win/archivos.h"
#include "win/unidad_de_prueba.h"

namespace {

using comandos::Hallazgo;
using comandos::Item;
using comandos::Resumen;

const std::string NO_EXISTE = "No existe esa ruta en este equipo.";
const std::string EXCLUIDA = "Está dentro de una carpeta que sacaste del análisis en \"Elegir carpetas\".";
const std::string FUERA = "No está dentro de ningún lugar elegido para analizar.";
const std::string SISTEMA = "Es un lugar del sistema o de programas instalados: Quorvane nunca sugiere tocarlo.";
const std::string APPDATA =
    "Está en AppData, donde cada programa guarda lo suyo: sólo se sugieren las cachés conocidas.";
const std::string OCULTO = "Es oculto o de sistema.";
const std::string NINGUNA =
    "No coincide con ninguna regla: no es una caché conocida, no está repetido, no es una copia con fecha ni es "
    "grande y viejo. Mira su tamaño en Explorar.";
std::string aparece(const std::string& t) { return "Sí aparece, en \"" + t + "\"."; }
std::string siempre(const std::string& t) { return "Lo marcaste \"No me interesa\" para siempre, en \"" + t + "\"."; }
std::string un_tiempo(const std::string& t) {
  return "Lo marcaste \"No me interesa\" por un tiempo, en \"" + t + "\".";
}
const std::string ENTERA = "Quorvane nunca sugiere borrar esta carpeta entera, sólo lo que tiene dentro.";
std::string dentro(const std::string& t, int n) {
  return "Sí aparece lo que tiene dentro, en \"" + t + "\": " + std::to_string(n) + " de sus elementos.";
}
std::string contiene(const std::string& c, const std::string& t) {
  return "Sí aparece la carpeta que lo contiene, \"" + c + "\", en \"" + t + "\".";
}
std::string conocida(const std::string& t, int mb) {
  return "Es una caché conocida, \"" + t + "\": se sugiere cuando ocupa al menos " + std::to_string(mb) + " MB.";
}
std::string chico(int mb) {
  return "Es más pequeño que " + std::to_string(mb) +
         " MB, el tamaño desde el que se buscan archivos repetidos (se cambia en Ajustes).";
}

std::string reciente(const std::string& t, int dias) {
  return "Coincide con \"" + t + "\", que se sugiere cuando lleva al menos " + std::to_string(dias) +
         " días sin cambios: lo que tiene dentro cambió hace menos.";
}
const std::string PAPELERA = "Es la Papelera de reciclaje: se sugiere vaciarla cuando guarda al menos 100 MB.";
std::string deshecho(const std::string& t) {
  return "Estaba en \"" + t + "\": lo aplicaste y después lo deshiciste. Vuelve a aparecer en el próximo análisis.";
}
std::string aplicado(const std::string& t) { return "Ya aplicaste \"" + t + "\" a esto, después del último análisis."; }

Item item(std::string ruta, std::optional<std::uint64_t> hasta = std::nullopt) {
  Item i;
  i.ruta = std::move(ruta);
  i.hasta = hasta;
  return i;
}

class PorQue : public ::testing::Test {
 protected:
  void SetUp() override {
    idioma::set_language("es");
    for (const char* c : {"Windows\\System32", "Backup\\Program Files (x86)", "Excluida\\dentro", "Datos",
                          "Users\\ana\\AppData\\Local\\Excluida", "Otra"})
      win::create_directory_all(t.w(std::string(c)));
    for (const char* f :
         {"Datos/a.txt", "Datos/ñ.txt", "Datos/oculto.bin", "Datos/b.txt", "Datos/c.txt", "Datos/d.txt"})
      t.escribir(f, "x");
    ASSERT_EQ(win::SetFileAttributesW(t.w("Datos\\oculto.bin"), win::kFileAttributeHidden), win::kErrorSuccess);
    e.ajustes.con([&](lib::Ajustes& a) {
      a.seleccion = {"T:\\"};
      a.excluidas = {"T:\\Excluida\\", "t:\\users\\ana\\appdata\\local\\excluida"};
    });
    Hallazgo uno, dos;
    uno.titulo = "Archivos viejos";
    uno.items = {item("T:\\DATOS\\A.TXT"), item("T:\\Datos\\Ñ.txt"), item("T:\\Datos\\b.txt")};
    dos.titulo = "Copias repetidas";
    dos.pospuestos = {item("T:\\Datos\\b.txt", 4102444800ULL), item("T:\\Datos\\c.txt", 4102444799ULL),
                      item("T:\\Datos\\d.txt")};
    Resumen r;
    r.hallazgos = {uno, dos};
    e.resumen_actual.set(r);
  }
  prueba::UnidadDePrueba t;
  comandos::Estado e{"C:\\datos"};
};

TEST_F(PorQue, RazonesEnOrden) {
  struct Caso {
    std::string ruta;
    std::vector<std::string> razones;
  };
  const std::vector<Caso> casos = {
      {"T:\\Windows\\System32", {SISTEMA}},
      {"T:\\Backup\\Program Files (x86)", {SISTEMA}},
      {"T:\\Excluida", {EXCLUIDA}},
      {"T:\\Excluida\\", {EXCLUIDA}},
      {"T:\\excluida\\dentro", {EXCLUIDA}},
      {"T:\\Users\\ana\\AppData\\Local\\Excluida", {EXCLUIDA, APPDATA}},
      {"T:\\datos\\a.txt", {aparece("Archivos viejos")}},  // ASCII letters fold
      {"T:\\Datos\\ñ.txt", {chico(20)}},                   // other letters do not
      {"T:\\Datos\\oculto.bin", {OCULTO}},
      {"T:\\Datos\\b.txt", {aparece("Archivos viejos"), siempre("Copias repetidas")}},
      {"T:\\Datos\\c.txt", {un_tiempo("Copias repetidas")}},
      {"T:\\Datos\\d.txt", {un_tiempo("Copias repetidas")}},
      {"T:\\Otra", {NINGUNA}},
      {"T:\\Otra\\no-existe.txt", {NO_EXISTE}},
      {"T:\\Excluida\\no-existe", {NO_EXISTE}},
      {"", {NO_EXISTE}},
  };
  for (const auto& c : casos) EXPECT_EQ(comandos::explain_path(e, c.ruta), c.razones) << c.ruta;
}

TEST_F(PorQue, FueraDeLoElegidoYSinAnalisis) {
  e.ajustes.con([](lib::Ajustes& a) { a.seleccion = {"T:\\Datos\\"}; });
  EXPECT_EQ(comandos::explain_path(e, "T:\\Otra"), std::vector<std::string>{FUERA});
  EXPECT_EQ(comandos::explain_path(e, "T:\\Datos\\c.txt"), std::vector<std::string>{un_tiempo("Copias repetidas")});
  e.resumen_actual.set(std::nullopt);
  EXPECT_EQ(comandos::explain_path(e, "T:\\Datos\\c.txt"), std::vector<std::string>{chico(20)});
}

// What the fixed list gets wrong: a user's folder is no system place, a
// folder or file reached through a suggested item does appear, and a small
// file is below the duplicate search rather than "not a duplicate".
TEST_F(PorQue, CarpetasProtegidasEnterasContenidoYTamano) {
  t.hogar_privado();
  plataforma::reset_user_folder_list_for_test();
  for (const char* c : {"home\\Pictures", "Proyecto\\node_modules\\paquete", "home\\.local\\share\\NVIDIA\\DXCache",
                        "home\\.local\\share\\Temp\\x"})
    win::create_directory_all(t.w(c));
  t.escribir("Proyecto/node_modules/paquete/index.js", "x");
  t.escribir("Otra/grande.bin", "");
  std::filesystem::resize_file(t.h("Otra/grande.bin"), 20 * 1'048'576);
  auto r = *e.resumen_actual.copy();
  Hallazgo tres;
  tres.titulo = "Dependencias";
  tres.items = {item("T:\\Proyecto\\node_modules")};
  r.hallazgos.push_back(tres);
  Hallazgo temporales;
  temporales.titulo = "Temporales";
  temporales.items = {item("T:\\home\\.local\\share\\Temp\\x"), item("T:\\home\\.local\\share\\Temp\\y.tmp")};
  r.hallazgos.push_back(temporales);
  e.resumen_actual.set(r);
  struct Caso {
    std::string ruta;
    std::vector<std::string> razones;
  };
  const std::vector<Caso> casos = {
      {"T:\\home\\Pictures", {ENTERA}},
      {"T:\\home\\Pictures\\", {ENTERA}},
      // %LOCALAPPDATA%\Temp: what it holds is suggested, which is the answer.
      {"T:\\home\\.local\\share\\Temp", {dentro("Temporales", 2)}},
      {"T:\\Datos", {dentro("Archivos viejos", 3)}},  // postponed ones are not counted
      {"T:\\Proyecto", {dentro("Dependencias", 1)}},
      {"T:\\Proyecto\\node_modules\\paquete\\index.js", {contiene("T:\\Proyecto\\node_modules", "Dependencias")}},
      {"T:\\Proyecto\\node_modules", {aparece("Dependencias")}},
      {"T:\\Otra\\grande.bin", {NINGUNA}},  // at the minimum: looked at for duplicates
      // %LOCALAPPDATA%\NVIDIA\DXCache of the catalogue, below its 100 MB.
      {"T:\\home\\.local\\share\\NVIDIA\\DXCache", {conocida("Sombreadores guardados de NVIDIA", 100)}},
  };
  for (const auto& c : casos) EXPECT_EQ(comandos::explain_path(e, c.ruta), c.razones) << c.ruta;
  e.ajustes.con([](lib::Ajustes& a) { a.repetidos_mb = 0; });  // 0 counts as 1
  EXPECT_EQ(comandos::explain_path(e, "T:\\Datos\\d.txt"), (std::vector<std::string>{un_tiempo("Copias repetidas")}));
  EXPECT_EQ(comandos::explain_path(e, "T:\\Proyecto\\node_modules\\paquete\\index.js").size(), 1u);
  e.resumen_actual.set(std::nullopt);
  EXPECT_EQ(comandos::explain_path(e, "T:\\Datos\\d.txt"), std::vector<std::string>{chico(1)});
  plataforma::reset_user_folder_list_for_test();
}

// The reasons the walk and the engine have: a folder of the folder rules
// is offered once it has rested its days, the bin is measured as the bin,
// and an item taken out by an apply and put back says so.
TEST_F(PorQue, ReglaDeCarpetaRecientePapeleraYLoDeshecho) {
  t.hogar_privado();
  plataforma::reset_user_folder_list_for_test();
  for (const char* c : {"Web\\node_modules\\paquete", "Py\\.venv\\lib", "Sin\\node_modules",
                        "home\\.local\\share\\Trash\\files", "home\\.local\\share\\CrashDumps"})
    win::create_directory_all(t.w(c));
  t.escribir("Web/package.json", "{}");
  t.escribir("Web/node_modules/paquete/index.js", "x");
  t.escribir("Sin/node_modules/index.js", "x");  // no package.json beside it
  t.escribir("Py/.venv/pyvenv.cfg", "home = /usr/bin");
  t.escribir("Py/.venv/lib/a.py", "x");
  t.escribir("home/.local/share/Trash/files/viejo.txt", "x");
  t.escribir("home/.local/share/CrashDumps/app.dmp", "x");
  // The rules' own titles, as the catalogue document gives them.
  const std::string NODE = reciente("Dependencias de proyectos web (node_modules)", 14);
  const std::string VENV = reciente("Entornos virtuales de Python", 14);
  struct Caso {
    std::string ruta;
    std::vector<std::string> razones;
  };
  const std::vector<Caso> hoy = {
      {"T:\\Web\\node_modules", {NODE}},
      {"T:\\Py\\.venv", {VENV}},
      {"T:\\Py\\.venv\\", {VENV}},
      {"T:\\Sin\\node_modules", {NINGUNA}},
      {"T:\\home\\.local\\share\\Trash", {PAPELERA}},
      {"T:\\home\\.local\\share\\Trash\\files\\viejo.txt", {PAPELERA}},
      {"T:\\home\\.local\\share\\CrashDumps\\app.dmp", {conocida("Informes de errores de Windows", 10)}},
  };
  for (const auto& c : hoy) EXPECT_EQ(comandos::explain_path(e, c.ruta), c.razones) << c.ruta;

  // Dated 2022 they have rested: the rule's age is no longer the reason.
  ASSERT_EQ(std::system(("find '" + t.h("Web") + "' '" + t.h("Py") +
                         "' -type f -exec touch -d 2022-03-01 {} + -exec setfattr -n user.quorvane.creado -v "
                         "1646092800 {} +")
                            .c_str()),
            0);
  EXPECT_EQ(comandos::explain_path(e, "T:\\Web\\node_modules"), std::vector<std::string>{NINGUNA});
  EXPECT_EQ(comandos::explain_path(e, "T:\\Py\\.venv"), std::vector<std::string>{NINGUNA});

  // The bin's finding names it by its label.
  auto r = *e.resumen_actual.copy();
  Hallazgo bin;
  bin.regla = "papelera";
  bin.titulo = "Papelera de reciclaje";
  bin.items = {item("Papelera de reciclaje")};
  r.hallazgos.push_back(bin);
  r.fecha = 1'700'000'000;
  e.resumen_actual.set(r);
  EXPECT_EQ(comandos::explain_path(e, "T:\\home\\.local\\share\\Trash"),
            std::vector<std::string>{aparece("Papelera de reciclaje")});

  // Applied from this analysis, then undone: neither a size nor "no rule".
  const std::string dump = "T:\\home\\.local\\share\\CrashDumps\\app.dmp";
  e.aplicados.con([&](std::map<std::string, comandos::Estado::Aplicado>& m) {
    m["t:\\home\\.local\\share\\crashdumps\\app.dmp"] = {"Informes de errores de Windows", 7, 1'700'000'000};
    m["t:\\datos"] = {"Carpetas viejas", 8, 1'700'000'000};
    m["t:\\otra"] = {"Carpetas viejas", 9, 1'600'000'000};  // from an earlier analysis
  });
  lib::Accion siete, ocho;
  siete.id = 7;
  siete.deshecha = true;
  ocho.id = 8;
  lib::ItemAccion datos;
  datos.ruta = "T:\\Datos";
  ocho.items = {datos};
  e.acciones.set({siete, ocho});
  EXPECT_EQ(comandos::explain_path(e, dump), std::vector<std::string>{deshecho("Informes de errores de Windows")});
  EXPECT_EQ(comandos::explain_path(e, "T:\\Datos\\ñ.txt"), std::vector<std::string>{aplicado("Carpetas viejas")});
  EXPECT_EQ(comandos::explain_path(e, "T:\\Otra"), std::vector<std::string>{NINGUNA});
  e.acciones.set({siete, lib::Accion{}});  // entry 8 gone from the journal: its items came back
  EXPECT_EQ(comandos::explain_path(e, "T:\\Datos\\ñ.txt"), std::vector<std::string>{deshecho("Carpetas viejas")});
  plataforma::reset_user_folder_list_for_test();
}

TEST_F(PorQue, RespuestaEnIngles) {
  idioma::set_language("en");
  const auto r = comandos::por_que(e, "T:\\Datos\\b.txt");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(
      r.valor.dump(),
      R"(["It does appear, in \"Archivos viejos\".","You marked it \"Not interested\" forever, in \"Copias repetidas\"."])");
  idioma::set_language("es");
}

}  // namespace
