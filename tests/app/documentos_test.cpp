// The notification and task documents: escaping, exact text, and well-formed
// XML as xmllint reads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include "app/avisos.h"
#include "idioma/idioma.h"
#include "app/tarea.h"

using namespace app;

namespace {

// xmllint must read the document (the task one is UTF-16 with a BOM).
bool xml_valido(const std::string& bytes, const std::string& nombre) {
  std::string ruta = std::string(::testing::TempDir()) + "/" + nombre + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".xml";
  std::ofstream(ruta, std::ios::binary) << bytes;
  std::string orden = "xmllint --noout '" + ruta + "' 2>/dev/null";
  bool ok = std::system(orden.c_str()) == 0;
  std::remove(ruta.c_str());
  return ok;
}

}  // namespace

TEST(DocumentoDeAviso, EscapadoYTextoExacto) {
  const std::pair<std::string, std::string> casos[] = {
      {"a & b <c> \"d\" 'e'", "a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos;"},
      {"uno\r\ndos", "uno\ndos"},
      {"tab\tqueda\x01\x7f", "tab\tqueda"},
      {"c1 \xc2\x85 fuera, \xc2\xa0 queda", "c1  fuera, \xc2\xa0 queda"},
      {"&amp;", "&amp;amp;"},
  };
  for (const auto& [en, sale] : casos) EXPECT_EQ(escape_xml(en), sale) << en;

  ToastRequest sin_boton{"T<1>", "B&2", std::nullopt, "analizar"};
  EXPECT_EQ(toast_xml(sin_boton),
            "<toast activationType=\"protocol\" launch=\"quorvane://abrir/analizar\"><visual><binding "
            "template=\"ToastGeneric\"><text>T&lt;1&gt;</text><text>B&amp;2</text></binding></visual></toast>");
  ToastRequest con_boton{"T", "B", Boton{"Ver \"eso\"", "sugerencias"}, "sugerencias"};
  std::string x = toast_xml(con_boton);
  EXPECT_NE(x.find("<actions><action content=\"Ver &quot;eso&quot;\" activationType=\"protocol\" "
                   "arguments=\"quorvane://abrir/sugerencias\"/></actions></toast>"),
            std::string::npos);
  EXPECT_TRUE(xml_valido(x, "aviso"));
  EXPECT_TRUE(xml_valido(toast_xml(sin_boton), "aviso"));

  EXPECT_EQ(toast_identity(std::nullopt), "com.quorvane.app");
  EXPECT_EQ(toast_identity(std::string("Quorvane.Q_abc")), "Quorvane.Q_abc!Quorvane");
}

TEST(DocumentoDeAviso, ElAvisoDePruebaIgualAlArchivoDeReferencia) {
  idioma::set_language("es");
  std::ifstream f(std::string(QUORVANE_SOURCE_DIR) + "/tests/app/datos/aviso-prueba.xml", std::ios::binary);
  const std::string esperado((std::istreambuf_iterator<char>(f)), {});
  const std::string x = toast_xml(test_notification_request());
  EXPECT_EQ(x, esperado);
  EXPECT_TRUE(xml_valido(x, "aviso"));
}

TEST(TareaProgramada, HoraYFechaDeInicio) {
  const std::pair<const char*, std::pair<int, int>> horas[] = {
      {"07:30", {7, 30}}, {"23:59", {23, 59}}, {"24:00", {13, 0}}, {"12:60", {13, 0}},
      {"7:30", {13, 0}},  {"07:3a", {13, 0}},  {"", {13, 0}},      {"07:300", {13, 0}}};
  for (const auto& [t, e] : horas) EXPECT_EQ(read_task_time(t), e) << t;

  struct Caso {
    FechaHora ahora;
    FechaHora esperado;
  };
  const Caso casos[] = {
      {{2024, 5, 10, 14, 0}, {2024, 5, 10, 13, 0}}, {{2024, 5, 10, 13, 0}, {2024, 5, 10, 13, 0}},
      {{2024, 5, 10, 12, 59}, {2024, 5, 9, 13, 0}}, {{2024, 3, 1, 8, 0}, {2024, 2, 29, 13, 0}},
      {{2023, 3, 1, 8, 0}, {2023, 2, 28, 13, 0}},   {{2024, 1, 1, 0, 0}, {2023, 12, 31, 13, 0}},
  };
  for (const auto& c : casos) {
    FechaHora r = start_boundary(c.ahora, 13, 0);
    EXPECT_EQ((std::tuple{r.anio, r.mes, r.dia, r.hora, r.minuto}),
              (std::tuple{c.esperado.anio, c.esperado.mes, c.esperado.dia, c.esperado.hora, c.esperado.minuto}));
  }
}

TEST(TareaProgramada, DefinicionIgualAlArchivoDeReferencia) {
  std::string d = task_definition({2024, 2, 29, 7, 5}, true, "C:\\Apps & 'Q'\\quorvane.exe");
  std::ifstream f(std::string(QUORVANE_SOURCE_DIR) + "/tests/app/datos/tarea-semanal.xml", std::ios::binary);
  std::string esperado((std::istreambuf_iterator<char>(f)), {});
  EXPECT_EQ(d, esperado);
  std::string bytes = utf16le_with_bom(d);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE<\0", 4));
  EXPECT_TRUE(xml_valido(bytes, "tarea"));
  std::string diaria = task_definition({2024, 1, 1, 13, 0}, false, "C:\\q.exe");
  EXPECT_NE(diaria.find("<ScheduleByDay>\n        <DaysInterval>1</DaysInterval>"), std::string::npos);
  EXPECT_TRUE(xml_valido(utf16le_with_bom(diaria), "tarea"));
  // Outside the basic plane: a surrogate pair.
  EXPECT_EQ(utf16le_with_bom("\xF0\x9F\x98\x80"), std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6));
}

TEST(TareaProgramada, AltaBajaYFallos) {
  std::vector<std::vector<std::string>> llamadas;
  std::map<std::string, std::string> archivos;
  std::vector<std::string> carpetas;
  std::optional<SalidaHerramienta> respuesta = SalidaHerramienta{0, "", std::nullopt};
  ServiciosTarea s;
  s.schtasks = [&](const std::vector<std::string>& a) {
    llamadas.push_back(a);
    return respuesta;
  };
  s.ahora = [] { return FechaHora{2024, 5, 10, 9, 0}; };
  s.programa = [] { return std::string("C:\\q.exe"); };
  s.temporal = [] { return std::string("C:\\Temp"); };
  s.id_nuevo = [] { return std::string(32, 'a'); };
  s.crear_carpeta = [&](const std::string& c) -> std::optional<std::string> {
    carpetas.push_back(c);
    return std::nullopt;
  };
  s.escribir = [&](const std::string& r, const std::string& b) -> std::optional<std::string> {
    archivos[r] = b;
    return std::nullopt;
  };
  s.borrar_archivo = [&](const std::string& r) { archivos.erase(r); };
  s.borrar_carpeta = [&](const std::string& c) { std::erase(carpetas, c); };

  lib::Ajustes a;
  for (const char* p : {"nunca", "Diario", "otra"}) {
    a.programado = p;
    EXPECT_EQ(set_scheduled_task(a, s), std::nullopt);
    EXPECT_EQ(llamadas.back(), (std::vector<std::string>{"/Delete", "/TN", "Quorvane - análisis programado", "/F"}));
  }
  a.programado = "diario";
  EXPECT_EQ(set_scheduled_task(a, s), std::nullopt);
  const std::string ruta = "C:\\Temp\\quorvane-tarea-" + std::string(32, 'a') + "\\tarea.xml";
  EXPECT_EQ(llamadas.back(),
            (std::vector<std::string>{"/Create", "/TN", "Quorvane - análisis programado", "/XML", ruta, "/F"}));
  EXPECT_TRUE(archivos.empty());
  EXPECT_TRUE(carpetas.empty());

  respuesta = SalidaHerramienta{1, "  ERROR: la definición no vale.\r\n", std::nullopt};
  EXPECT_EQ(set_scheduled_task(a, s), "ERROR: la definición no vale.");
  EXPECT_TRUE(archivos.empty());
  // A failure with nothing on the error output still has a text.
  for (const char* vacio : {"", " \r\n"}) {
    respuesta = SalidaHerramienta{0x80041318, vacio, std::nullopt};
    EXPECT_EQ(set_scheduled_task(a, s), "schtasks.exe terminó con el código 2147750680 sin decir por qué.");
  }
  respuesta = std::nullopt;  // the tool could not run (or ran past its limit)
  EXPECT_TRUE(set_scheduled_task(a, s).has_value());
  EXPECT_TRUE(archivos.empty());
}
