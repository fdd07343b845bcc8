// The interface reads findings from a recorded answer: the writer must keep
// giving exactly that document, key order included.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "corrida/registros_json.h"

// One finding is filled by hand and its written form compared with the recorded one. The values
// here and those in the golden file must change together.
TEST(HallazgoJson, ComoLoLeeLaInterfaz) {
  corrida::Hallazgo h;
  h.id = h.regla = "repetidos";
  h.titulo = "Archivos repetidos";
  h.explicacion = "Copias exactas.";
  h.detalle = "Qué es: copias. Si las borras: queda una.";
  h.grupo = "Repetidos";
  h.riesgo = "revisar";
  h.accion = "papelera";
  h.boton = "Mandar a la papelera";
  // 3000 is the 2000 of `a` plus the 1000 of `b`, and `local` is that of `a` alone; the postponed
  // item's 10 is in neither.
  h.bytes = 3000;
  h.local = 2000;
  corrida::Item a;
  a.ruta = "D:\\Fotos\\copia.jpg";
  a.bytes = a.local = 2000;
  a.modificado = 1700000000;
  a.nota = "Mismo contenido que D:\\Fotos\\a.jpg";
  a.original = "D:\\Fotos\\a.jpg";
  corrida::Item b;
  b.ruta = "D:\\Informe v2.docx";
  b.bytes = 1000;
  b.que_es = "Documento de Word";
  b.ultima_de = 5;
  b.unidades = {"D:", "E:"};
  corrida::Item p;
  p.ruta = "D:\\viejo.jpg";
  p.bytes = p.local = 10;
  p.hasta = 4102444800ULL;
  h.items = {a, b};
  h.pospuestos = {p};
  std::ifstream f(std::string(QUORVANE_SOURCE_DIR) + "/ui/src/cliente/hallazgo.golden.json");
  ASSERT_TRUE(f) << "golden file";
  const std::string texto(std::istreambuf_iterator<char>(f), {});
  // Parsing into ordered_json keeps the file's key order and dumping drops its spacing, so the
  // golden file may be indented freely.
  EXPECT_EQ(corrida::serialize_finding(h).dump(), nlohmann::ordered_json::parse(texto).dump());
}
