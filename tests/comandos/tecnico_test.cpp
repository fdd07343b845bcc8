// The technician's file and logo, and the customer report data.
#include <gtest/gtest.h>

#include <sodium.h>

#include <filesystem>

#include "fixtures/imagenes.h"
#include "idioma/idioma.h"
#include "fixtures/carpeta_temporal.h"
#include "comandos/estado.h"
#include "tecnico/logo.h"
#include "comandos/tecnico.h"
#include "win/pruebas.h"

using tecnico::Medidas;

namespace {

const std::string MENSAJE_IMAGEN = "Esa imagen no se pudo abrir: usa un PNG, JPG, WebP, BMP o GIF.";

std::string b64(const std::string& bytes) {
  std::string s(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(s.data(), s.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  s.pop_back();
  return s;
}

class Tecnico : public ::testing::Test {
 protected:
  void TearDown() override { win::pruebas::limpiar_fallos(); }
  std::string logo_guardado() const { return win::read_file_bytes(d.en("tecnico-logo.png")).valor_o(""); }
  comandos::Respuesta logo(const std::string& imagen) { return comandos::tecnico_logo(d.ruta(), imagen); }
  prueba::CarpetaTemporal d;
};

}  // namespace

TEST(Logo, MedidasSinAgrandar) {
  const std::pair<Medidas, Medidas> casos[] = {
      {{480, 160}, {480, 160}}, {{960, 160}, {480, 80}}, {{481, 100}, {480, 100}}, {{10000, 10}, {480, 1}},
      {{100, 1000}, {16, 160}}, {{10, 10000}, {1, 160}}, {{20, 20}, {20, 20}},
  };
  for (const auto& [de, a] : casos) {
    const Medidas m = tecnico::logo_size(de.ancho, de.alto);
    EXPECT_EQ(m.ancho, a.ancho) << de.ancho << "x" << de.alto;
    EXPECT_EQ(m.alto, a.alto) << de.ancho << "x" << de.alto;
  }
}

TEST(Logo, PromedioDeArea) {
  const win::Imagen fila{3, 1, 1, {0, 90, 180}};
  EXPECT_EQ(tecnico::shrink_area_average(fila, 2, 1).pixeles, (std::vector<std::uint8_t>{30, 150}));
  const win::Imagen cuadro{2, 2, 2, {0, 255, 100, 255, 200, 0, 40, 0}};
  EXPECT_EQ(tecnico::shrink_area_average(cuadro, 1, 1).pixeles, (std::vector<std::uint8_t>{85, 128}));
}

TEST(Logo, Base64Estricto) {
  const std::pair<std::string, std::optional<std::string>> casos[] = {
      {"QUJD", "ABC"},          {"QUI=", "AB"},         {"QQ==", "A"},          {"", ""},
      {"QUI", std::nullopt},    {"QQ", std::nullopt},   {"QR==", std::nullopt}, {"QU I=", std::nullopt},
      {"QUJD\n", std::nullopt}, {"QU-_", std::nullopt}, {"Q===", std::nullopt}, {"QQ==QQ==", std::nullopt},
  };
  for (const auto& [texto, bytes] : casos) EXPECT_EQ(tecnico::decode_base64_strict(texto), bytes) << texto;
}

TEST_F(Tecnico, LogoReducidoYGuardadoComoPng) {
  struct Caso {
    std::string imagen;
    std::uint32_t ancho, alto;
    std::uint8_t canales;
  } casos[] = {
      {"data:image/png;base64," + b64(prueba::png(480, 160, 4)), 480, 160, 4},
      {"data:image/jpeg;base64," + b64(prueba::jpeg(960, 160)), 480, 80, 3},
      {b64(prueba::png(481, 100, 1)), 480, 100, 1},
      {"  data:image/webp;base64," + b64(prueba::webp(10000, 10)) + "\n", 480, 1, 3},
      {"data:image/gif;base64," + b64(prueba::gif(30, 20)), 30, 20, 4},
      {"data:image/bmp;base64," + b64(prueba::bmp(600, 10)), 480, 8, 3},
  };
  for (const auto& c : casos) {
    auto r = logo(c.imagen);
    ASSERT_TRUE(r.ok) << r.error;
    const std::string png = logo_guardado();
    EXPECT_EQ(r.valor["logo"], "data:image/png;base64," + b64(png));
    auto i = win::decode_picture(png);
    ASSERT_TRUE(i);
    EXPECT_EQ(win::picture_format(png), win::FormatoImagen::png);
    EXPECT_EQ(i->ancho, c.ancho);
    EXPECT_EQ(i->alto, c.alto);
    EXPECT_EQ(i->canales, c.canales);
  }
}

TEST_F(Tecnico, ImagenRechazadaDejaElLogoAnterior) {
  ASSERT_TRUE(logo(b64(prueba::png(4, 4))).ok);
  const std::string antes = logo_guardado();
  const std::string casos[] = {
      "data:image/png;base64,",
      b64(prueba::png(4, 4)).substr(0, 20) + "=",
      "iVBO Rw==",
      b64("esto no es una imagen"),
      b64(prueba::png_que_dice(100000, 100000)),
      b64(std::string(tecnico::LOGO_MAXIMO_BYTES + 1, '\0')),
  };
  for (const auto& imagen : casos) {
    EXPECT_EQ(logo(imagen).error, MENSAJE_IMAGEN) << imagen.substr(0, 40);
    EXPECT_EQ(logo_guardado(), antes);
  }
  idioma::set_language("en");
  EXPECT_EQ(logo("x").error, "That image couldn't be opened: use a PNG, JPG, WebP, BMP or GIF.");
  idioma::set_language("es");
  // A failed write keeps the old logo whole and leaves nothing behind.
  win::pruebas::fallar_en(win::pruebas::Operacion::escribir, 1, win::kErrorDiskFull, true);
  auto r = logo(b64(prueba::png(8, 8)));
  win::pruebas::limpiar_fallos();
  EXPECT_EQ(r.error, win::format_os_error(win::kErrorDiskFull));
  EXPECT_EQ(logo_guardado(), antes);
  EXPECT_EQ(d.nombres(), (std::vector<std::string>{"tecnico-logo.png"}));
}

TEST_F(Tecnico, BlancosQuitanElLogo) {
  ASSERT_TRUE(logo(b64(prueba::png(4, 4))).ok);
  for (int vez = 0; vez < 2; ++vez) {
    auto r = logo(" \t ");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.valor["logo"], "");
    EXPECT_FALSE(win::path_exists(d.en("tecnico-logo.png")));
  }
}

TEST_F(Tecnico, GuardarLimpiaYEscribeExacto) {
  // 19 code points before the x: the limit counts the two leading blanks the trim removes.
  auto r = comandos::tecnico_guardar(d.ruta(), "  Ana\tGil \"Técnica\" " + std::string(200, 'x'), " ana@correo.ar\n");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(d.leer("tecnico.json"), "{\n  \"nombre\": \"AnaGil \\\"Técnica\\\" " + std::string(120 - 19, 'x') +
                                        "\",\n  \"contacto\": \"ana@correo.ar\"\n}");
  EXPECT_EQ(r.valor.dump(), nlohmann::ordered_json({{"nombre", "AnaGil \"Técnica\" " + std::string(101, 'x')},
                                                    {"contacto", "ana@correo.ar"},
                                                    {"logo", ""},
                                                    {"portatil", ""}})
                                .dump());
  // A failed save leaves the previous file whole.
  const std::string antes = d.leer("tecnico.json");
  win::pruebas::fallar_en(win::pruebas::Operacion::renombrar, 1, win::kErrorAccessDenied, true);
  auto f = comandos::tecnico_guardar(d.ruta(), "Otro", "");
  win::pruebas::limpiar_fallos();
  EXPECT_EQ(f.error, win::format_os_error(win::kErrorAccessDenied));
  EXPECT_EQ(d.leer("tecnico.json"), antes);
  EXPECT_EQ(d.nombres(), (std::vector<std::string>{"tecnico.json"}));
}

TEST(ArchivoTecnico, LecturaEstricta) {
  const std::pair<std::string, comandos::TechnicianFile> casos[] = {
      {R"({"nombre": "Ana", "contacto": "1234"})", {"Ana", "1234"}},
      {R"({"contacto": "1234", "otro": 5})", {"", "1234"}},
      {R"({"nombre": 7, "contacto": "1234"})", {"", ""}},
      {R"({"nombre": "Ana", "nombre": "Eva"})", {"", ""}},
      {R"({"nombre": "Ana"} x)", {"", ""}},
      {R"(["Ana"])", {"", ""}},
      {"", {"", ""}},
  };
  for (const auto& [texto, t] : casos) {
    const auto leido = comandos::parse_technician_file(texto);
    EXPECT_EQ(leido.nombre, t.nombre) << texto;
    EXPECT_EQ(leido.contacto, t.contacto) << texto;
  }
}

TEST(ResumenCliente, DesdeResumenGuardado) {
  prueba::CarpetaTemporal d;
  comandos::Estado estado(d.ruta());
  EXPECT_TRUE(comandos::tecnico_resumen(estado).valor.is_null());
  win::create_directory_all(d.en("ultimo"));
  const std::pair<std::string, std::string> casos[] = {
      {R"({"fecha": 1700000000, "discos": [{"letra": "C:", "total": 5}], "hallazgos": [
           {"titulo": "T", "riesgo": "seguro", "accion": "papelera", "local": 10, "items": [{}, {}], "explicacion": "E"},
           {"titulo": "Vacío", "items": []},
           {"titulo": "Sin lista"},
           {"items": [1]},
           "no es un objeto"]})",
       R"({"discos":[{"letra":"C:","total":5}],"fecha":1700000000,"hallazgos":[)"
       R"({"accion":"papelera","cantidad":2,"explicacion":"E","local":10,"riesgo":"seguro","titulo":"T"},)"
       R"({"accion":null,"cantidad":1,"explicacion":null,"local":null,"riesgo":null,"titulo":null}]})"},
      {R"({"hallazgos": {}})", R"({"discos":null,"fecha":null,"hallazgos":[]})"},
      {"[1, 2]", R"({"discos":null,"fecha":null,"hallazgos":[]})"},
      {R"({"fecha": 1} {})", "null"},
      {"", "null"},
  };
  for (const auto& [texto, salida] : casos) {
    d.escribir("ultimo\\resumen.json", texto);
    auto r = comandos::tecnico_resumen(estado);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.valor.dump(), salida) << texto;
  }
}

TEST(ResumenCliente, ElResumenRetenidoGanaAlArchivo) {
  prueba::CarpetaTemporal d;
  comandos::Estado estado(d.ruta());
  win::create_directory_all(d.en("ultimo"));
  d.escribir("ultimo\\resumen.json", R"({"fecha": 1, "hallazgos": []})");
  corrida::Resumen r;
  r.fecha = 1700000000;
  corrida::Hallazgo h;
  h.titulo = "Caché";
  h.riesgo = "seguro";
  h.accion = "papelera";
  h.local = 42;
  h.items.resize(3);
  r.hallazgos = {h, corrida::Hallazgo{}};
  estado.resumen_actual.set(r);
  auto v = comandos::tecnico_resumen(estado);
  ASSERT_TRUE(v.ok);
  EXPECT_EQ(v.valor.dump(),
            R"({"discos":[],"fecha":1700000000,"hallazgos":[)"
            R"({"accion":"papelera","cantidad":3,"explicacion":"","local":42,"riesgo":"seguro","titulo":"Caché"}]})");
}
