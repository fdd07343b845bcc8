#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <fstream>
#include <string>
#include <vector>

#include "escaneo/texto.h"
#include "fixtures/imagenes.h"
#include "hallazgos/entrada.h"
#include "hallazgos/fotos.h"
#include "win/archivos.h"
#include "win/imagen.h"
#include "win/unidad_de_prueba.h"

namespace {

using hallazgos::PictureHashRecord;

std::string fixture(const std::string& nombre) {
  std::ifstream f(std::string(QUORVANE_FIXTURES) + "/fotos/" + nombre, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

win::Imagen gris(std::uint32_t w, std::uint32_t h, auto valor) {
  win::Imagen i{w, h, 1, std::vector<std::uint8_t>(std::size_t(w) * h)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) i.pixeles[std::size_t(y) * w + x] = static_cast<std::uint8_t>(valor(x, y));
  return i;
}

// Columns 0 to 8 black, 9 to 17 white.
win::Imagen mitades() {
  return gris(18, 16, [](auto x, auto) { return x < 9 ? 0 : 255; });
}

std::string jpeg_gris(const win::Imagen& i) {
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char* salida = nullptr;
  unsigned long tam = 0;
  jpeg_mem_dest(&c, &salida, &tam);
  c.image_width = i.ancho;
  c.image_height = i.alto;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < i.alto) {
    JSAMPROW fila = const_cast<JSAMPROW>(i.pixeles.data() + std::size_t(c.next_scanline) * i.ancho);
    jpeg_write_scanlines(&c, &fila, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string r(reinterpret_cast<char*>(salida), tam);
  std::free(salida);
  return r;
}

// Big smooth shapes: survive JPEG, resizing and 1/8 decoding.
win::Imagen formas(std::uint32_t w, std::uint32_t h) {
  return gris(w, h, [=](auto x, auto y) { return ((x * 3 / w) + (y * 2 / h)) % 2 ? 200 : 40 + (x * 100 / w); });
}

TEST(DiferenciaGris, ElEjemploDeMitadesYLosPlanos) {
  EXPECT_EQ(hallazgos::grey_difference_hash(mitades()), 0x1818181818181818ull);
  EXPECT_EQ(hallazgos::grey_difference_hash(gris(64, 64, [](auto, auto) { return 77; })), std::nullopt);
  // Differences summing to 15 are flat, to 16 not.
  EXPECT_EQ(hallazgos::grey_difference_hash(gris(9, 8, [](auto x, auto y) { return x == 8 && y == 0 ? 15 : 0; })),
            std::nullopt);
  EXPECT_TRUE(hallazgos::grey_difference_hash(gris(9, 8, [](auto x, auto y) { return x == 8 && y < 2 ? 8 : 0; })));
  EXPECT_EQ(hallazgos::grey_difference_hash(gris(8, 100, [](auto x, auto) { return x * 30; })), std::nullopt);
  EXPECT_EQ(hallazgos::grey_difference_hash(gris(100, 7, [](auto x, auto) { return x; })), std::nullopt);
}

class Fotos : public ::testing::Test {
 protected:
  prueba::UnidadDePrueba u{'T'};
  std::string poner(const std::string& nombre, const std::string& datos) {
    u.escribir(nombre, datos);
    return u.w(nombre);
  }
  std::optional<hallazgos::PictureHash> hash(const std::string& nombre, const std::string& datos) {
    return hallazgos::photo_perceptual_hash(poner(nombre, datos));
  }
};

TEST_F(Fotos, QueArchivosDanHash) {
  const std::string png_mitades = *win::encode_png(mitades());
  const auto m = hash("mitades.png", png_mitades);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->hash, 0x1818181818181818ull);
  EXPECT_EQ(m->pixels, 18u * 16);
  EXPECT_EQ(m->size, png_mitades.size());

  struct Caso {
    const char* nombre;
    std::string datos;
    bool hash;
  };
  std::string justo = *win::encode_png(formas(64, 64));
  std::string pasado = justo;
  justo.resize(41'943'040, '\0');  // bytes after IEND are never read by the decoder
  pasado.resize(41'943'041, '\0');
  const Caso casos[] = {
      {"vacio.png", "", false},
      {"texto.png", "no soy una imagen, solo texto con nombre de foto", false},
      {"sin_extension", png_mitades, false},
      {".png", png_mitades, false},
      {"plana.png", *win::encode_png(gris(32, 32, [](auto, auto) { return 128; })), false},
      {"justa.png", *win::encode_png(formas(16, 16)), true},
      {"angosta.png", *win::encode_png(formas(15, 1000)), false},
      {"png_con_nombre.JPG", png_mitades, true},
      {"alta.jpg", jpeg_gris(formas(16, 4096)), false},
      {"alta.png", *win::encode_png(formas(16, 4096)), true},
      {"cortada.png", png_mitades.substr(0, png_mitades.size() / 2), false},
      {"cortada.jpg", jpeg_gris(formas(200, 200)).substr(0, 300), false},
      {"enorme.png", prueba::png_que_dice(100'000, 100'000), false},
      {"enorme.jpg", prueba::jpeg_que_dice(60'000, 60'000), false},
      {"enorme.webp", prueba::webp_que_dice(16'000, 16'000), false},
      {"enorme.gif", prueba::gif_enorme(), false},
      {"cortada.bmp", prueba::bmp(40, 40).substr(0, 200), false},
      {"buena.bmp", prueba::bmp(40, 40), true},
      {"buena.gif", prueba::gif(40, 40), true},
      {"buena.webp", prueba::webp(40, 40), true},
      {"color.jpg", prueba::jpeg(300, 200), true},
      {"justo.png", justo, true},
      {"pasado.png", pasado, false},
  };
  for (const auto& c : casos) EXPECT_EQ(bool(hash(c.nombre, c.datos)), c.hash) << c.nombre;
  EXPECT_EQ(hash("png_con_nombre.JPG", png_mitades)->hash, m->hash);
}

// A path past 248 bytes, written with forward slashes, is opened through "\\?\".
TEST_F(Fotos, UnaRutaLargaSeLee) {
  const std::string carpeta(150, 'c'), nombre(140, 'n');
  ASSERT_EQ(win::create_directory_all(u.w(carpeta)), win::kErrorSuccess);
  u.escribir(carpeta + "/" + nombre + ".png", *win::encode_png(mitades()));
  const std::string ruta = "T:/" + carpeta + "/" + nombre + ".png";
  ASSERT_GT(ruta.size(), 290u);
  const auto m = hallazgos::photo_perceptual_hash(ruta);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->hash, 0x1818181818181818ull);
}

TEST_F(Fotos, JpegGrandeSeDecodificaAUnOctavo) {
  const std::string j = jpeg_gris(formas(4000, 3000));
  const auto r = win::decode_jpeg_reduced(j, 64, 268'435'456);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->ancho, 500u);
  EXPECT_EQ(r->alto, 375u);
  EXPECT_EQ(r->ancho0, 4000u);
  EXPECT_EQ(r->componentes, 1);
  EXPECT_EQ(r->precision, 8);
  // Scales at the set thresholds of the larger side.
  const std::pair<std::uint32_t, std::uint32_t> escalas[] = {{505, 64},  {504, 126}, {253, 64},
                                                             {252, 126}, {127, 64},  {126, 126}};
  for (auto [lado, esperado] : escalas)
    EXPECT_EQ(win::decode_jpeg_reduced(jpeg_gris(formas(lado, 20)), 64, 1 << 28)->ancho, esperado) << lado;
  const auto h = hash("grande.jpg", j);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->pixels, 12'000'000u);
}

// Fixtures made by Pillow (tests/fixtures/fotos/hacer.py): the same picture
// stored turned or mirrored under each EXIF orientation; Pillow's own
// transposition brings each back to the upright one.
TEST_F(Fotos, OrientacionExifLaEndereza) {
  const auto derecha = hash("derecha.png", fixture("derecha.png"));
  ASSERT_TRUE(derecha);
  EXPECT_EQ(derecha->hash, 0xe1e1e1381e1e1e1eull);  // computed by hacer.py
  for (int o = 2; o <= 8; ++o) {
    const std::string f = "orientacion" + std::to_string(o) + ".png";
    EXPECT_EQ(win::picture_orientation(fixture(f)), o) << f;
    const auto h = hash(f, fixture(f));
    ASSERT_TRUE(h) << f;
    EXPECT_EQ(h->hash, derecha->hash) << f;
    EXPECT_EQ(h->pixels, 48u * 32) << f;
  }
  EXPECT_EQ(win::picture_orientation(fixture("orientacion6.webp")), 6);
  EXPECT_EQ(hash("o6.webp", fixture("orientacion6.webp"))->hash, derecha->hash);
  // A JPEG stored sideways with orientation 6, decoded at 1/8, is close to its upright twin.
  const auto recta = hash("grande.jpg", fixture("grande.jpg"));
  const auto de_lado = hash("de_lado.jpg", fixture("grande_de_lado.jpg"));
  const auto chica = hash("chica.png", fixture("grande_chica.png"));
  ASSERT_TRUE(recta && de_lado && chica);
  EXPECT_LE(std::popcount(recta->hash ^ de_lado->hash), 4);
  EXPECT_LE(std::popcount(recta->hash ^ chica->hash), 4);
}

TEST(OrientacionExif, DatosMalosNoDanNada) {
  auto tiff = [](std::string cuerpo) { return std::string("II*\0", 4) + cuerpo; };
  auto le32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  const std::string entrada6 = std::string("\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00\x00\x00", 12);
  struct Caso {
    const char* que;
    std::string datos;
    int orientacion;
  };
  const Caso casos[] = {
      {"buena", tiff(le32(8) + std::string("\x01\x00", 2) + entrada6), 6},
      {"big-endian", std::string("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x03\0\0", 22), 3},
      {"vacia", "", 0},
      {"sin cabecera", "IIxx" + le32(8), 0},
      {"directorio fuera", tiff(le32(0xFFFFFFF0u)), 0},
      {"cuenta enorme", tiff(le32(8) + std::string("\xFF\xFF", 2) + std::string(12, '\0')), 0},
      {"entrada cortada", tiff(le32(8) + std::string("\x01\x00", 2) + entrada6.substr(0, 10)), 0},
      {"valor 9", tiff(le32(8) + std::string("\x01\x00", 2) + entrada6.substr(0, 8) + std::string("\x09\0\0\0", 4)), 0},
      {"tipo LONG", tiff(le32(8) + std::string("\x01\x00\x12\x01\x04\x00\x01\0\0\0\x06\0\0\0", 14)), 0},
      {"directorio en si mismo", tiff(le32(4)), 0},
  };
  for (const auto& c : casos) EXPECT_EQ(win::exif_orientation(c.datos), c.orientacion) << c.que;
  // Containers cut anywhere never read past their end.
  for (const char* f : {"orientacion6.png", "orientacion6.webp", "grande_de_lado.jpg"}) {
    const std::string d = fixture(f);
    for (std::size_t n = 0; n < std::min<std::size_t>(d.size(), 400); ++n) win::picture_orientation(d.substr(0, n));
  }
}

PictureHashRecord reg(std::uint64_t i, std::uint64_t h, std::uint64_t px = 100, std::uint64_t tam = 10,
                      std::string lugar = "c:", bool resguardo = false) {
  return {i, h, px, tam, false, std::move(lugar), resguardo};
}

std::vector<std::vector<std::uint64_t>> miembros(const std::vector<hallazgos::PictureGroup>& g) {
  std::vector<std::vector<std::uint64_t>> v;
  for (const auto& x : g) v.push_back(x.members);
  return v;
}

TEST(AgruparFotos, DistanciasCadenasYOrden) {
  using V = std::vector<std::vector<std::uint64_t>>;
  const std::uint64_t a = 0x0123456789abcdefull;
  // 4 bits apart in four different bands join; 5 do not.
  EXPECT_EQ(miembros(hallazgos::group_pictures({reg(0, a), reg(1, a ^ 0x8000100000400001ull)})), (V{{0, 1}}));
  EXPECT_EQ(miembros(hallazgos::group_pictures({reg(0, a), reg(1, a ^ 0x8000100002400001ull)})), V{});
  // A-B 4 apart, B-C 4 apart, A-C 8 apart: one group of three.
  const std::uint64_t b = a ^ 0xF, c = b ^ 0xF0;
  EXPECT_EQ(miembros(hallazgos::group_pictures({reg(0, a), reg(1, b), reg(2, c)})), (V{{0, 1, 2}}));
  // A picture missing from the chain splits it.
  EXPECT_EQ(miembros(hallazgos::group_pictures({reg(0, a), reg(2, c)})), V{});
  // Kept: most pixels, then the larger file, then the earlier candidate.
  EXPECT_EQ(miembros(hallazgos::group_pictures({reg(0, a, 100, 50), reg(1, a, 12'000'000, 5), reg(2, a, 100, 60)})),
            (V{{1, 2, 0}}));
  EXPECT_EQ(miembros(hallazgos::group_pictures({reg(3, a, 100, 50), reg(5, a, 100, 50), reg(4, a, 100, 50)})),
            (V{{3, 4, 5}}));
  // Groups: reclaimable bytes descending, then the kept picture's index.
  const auto g = hallazgos::group_pictures({reg(0, a, 100, 10), reg(1, ~a, 100, 10), reg(2, a, 90, 10),
                                            reg(3, ~a, 90, 30), reg(4, 0x5555, 100, 5), reg(5, 0x5555, 1, 10)});
  EXPECT_EQ(miembros(g), (V{{1, 3}, {0, 2}, {4, 5}}));
  EXPECT_EQ(g[0].reclaimable, 30u);
  EXPECT_EQ(g[1].reclaimable, 10u);
  // A copy on another drive never stands against this drive's; a backup's is
  // kept last and never offered; a group with nothing to offer is none.
  EXPECT_EQ(miembros(hallazgos::group_pictures({reg(0, a, 100, 10, "c:"), reg(1, a, 900, 10, "d:"),
                                                reg(2, a, 100, 5, "c:"), reg(3, a, 100, 5, "e:\\montada")})),
            (V{{0, 2}}));
  EXPECT_EQ(miembros(hallazgos::group_pictures(
                {reg(0, a, 900, 10, "d:", true), reg(1, a, 100, 10, "d:"), reg(2, a, 100, 5, "d:", true)})),
            V{});
  const auto r = hallazgos::group_pictures({reg(0, a, 900, 10, "d:", true), reg(1, a, 100, 10, "d:"),
                                            reg(2, a, 100, 5, "d:"), reg(3, a, 900, 7, "d:", true)});
  EXPECT_EQ(miembros(r), (V{{1, 2}}));
  EXPECT_EQ(r[0].reclaimable, 5u);
}

TEST_F(Fotos, ElPasoOfreceLasCopiasYConservaLaMejor) {
  prueba::Entrada e;
  const std::string grande = poner("fotos\\grande.jpg", fixture("grande.jpg"));
  u.escribir("fotos", "");
  e.walk.picture_files = {
      prueba::archivo(poner("chica.png", fixture("grande_chica.png")), 5474, 7, 5474),
      prueba::archivo(poner("plana.png", *win::encode_png(gris(32, 32, [](auto, auto) { return 9; }))), 100),
      prueba::archivo(poner("grande.jpg", fixture("grande.jpg")), 18640),
      prueba::archivo(poner("lado.jpeg", fixture("grande_de_lado.jpg")), 18961),
      prueba::archivo(poner("nota.txt", "texto"), 5),
  };
  (void)grande;
  hallazgos::Trabajo t;
  hallazgos::similar_pictures_step(e.input(), t);
  ASSERT_EQ(t.hallazgos.size(), 1u);
  const auto& h = t.hallazgos[0];
  EXPECT_EQ(h.regla, "fotos_parecidas");
  // 640 x 480 both; the sideways file is larger, so it is kept.
  ASSERT_EQ(h.items.size(), 2u);
  EXPECT_EQ(h.items[0].ruta, u.w("grande.jpg"));
  EXPECT_EQ(h.items[0].nota, "Parecida a " + u.w("lado.jpeg"));
  EXPECT_EQ(h.items[1].ruta, u.w("chica.png"));
  EXPECT_EQ(h.items[1].modificado, 7u);
  EXPECT_TRUE(t.conservadas.todas() == std::vector<std::string>{escaneo::minusculas(u.w("lado.jpeg"))});
  EXPECT_EQ(e.progreso->fase_hechos.load(), 4u);
  EXPECT_EQ(e.progreso->fase_total.load(), 4u);

  // Cancelled: no finding.
  hallazgos::Trabajo t2;
  e.progreso->cancel_requested = true;
  hallazgos::similar_pictures_step(e.input(), t2);
  EXPECT_TRUE(t2.hallazgos.empty());
  EXPECT_TRUE(t2.conservadas.vacia());
}

// A user's pictures, a backup of them and the program's own rescue copy of
// that backup: the kept copy is the user's own, and no copy in a backup or
// in a folder the program made is ever offered.
TEST_F(Fotos, ConservaLaCopiaDelUsuarioYNuncaOfreceLasDeUnaCopiaDeSeguridad) {
  u.hogar_privado();
  const std::string original = fixture("grande.jpg"), de_lado = fixture("grande_de_lado.jpg");
  const std::string chica = fixture("grande_chica.png");
  for (const char* c :
       {"home/Pictures", "Copia fotos 2023", "Quorvane - mudanza", "Quorvane - mudanza/Copia fotos 2023", "Descargas"})
    ::mkdir(u.h(c).c_str(), 0777);
  auto en = [&](const std::string& carpeta, const std::string& nombre, const std::string& datos) {
    u.escribir(carpeta + "/" + nombre, datos);
    std::string w = carpeta;
    std::replace(w.begin(), w.end(), '/', '\\');
    return prueba::archivo(u.w(w + "\\" + nombre), datos.size());
  };
  prueba::Entrada e;
  // The backup's sideways copy has as many pixels and more bytes: by
  // resolution alone it would be kept and both of the user's copies offered.
  e.walk.picture_files = {
      en("Copia fotos 2023", "lado.jpg", de_lado),
      en("Copia fotos 2023", "grande.jpg", original),
      en("Quorvane - mudanza/Copia fotos 2023", "grande.jpg", original),
      en("home/Pictures", "grande.jpg", original),
      en("home/Pictures", "chica.png", chica),
  };
  hallazgos::Trabajo t;
  hallazgos::similar_pictures_step(e.input(), t);
  ASSERT_EQ(t.hallazgos.size(), 1u);
  const std::string guardada = u.w("home\\Pictures\\grande.jpg");
  EXPECT_TRUE(t.conservadas.todas() == std::vector<std::string>{escaneo::minusculas(guardada)});
  std::vector<std::pair<std::string, std::string>> ofrecidas;
  for (const auto& i : t.hallazgos[0].items) ofrecidas.emplace_back(i.ruta, i.nota.value_or(""));
  EXPECT_EQ(
      ofrecidas,
      (std::vector<std::pair<std::string, std::string>>{{u.w("home\\Pictures\\chica.png"), "Parecida a " + guardada}}));

  // Outside the user's folders the last copy that is not a backup stays too.
  e.walk.picture_files = {
      en("Copia fotos 2023", "grande.jpg", original),
      en("Descargas", "grande.jpg", original),
      en("Quorvane - mudanza/Copia fotos 2023", "grande.jpg", original),
  };
  hallazgos::Trabajo t2;
  hallazgos::similar_pictures_step(e.input(), t2);
  EXPECT_TRUE(t2.hallazgos.empty());
}

TEST(PasoFotos, CarpetasDeCopiaDeSeguridad) {
  const std::pair<const char*, bool> casos[] = {
      {"D:\\Copia fotos 2023\\a.jpg", true},
      {"C:\\Quorvane - mudanza\\Fotos\\a.jpg", true},
      {"E:\\QUORVANE - MOVIDO DESDE C\\a.jpg", true},
      {"E:\\FileHistory\\ana\\PC\\Data\\a.jpg", true},
      {"E:\\WindowsImageBackup\\PC\\a.jpg", true},
      {"D:\\Mis Backups\\a.jpg", true},
      {"D:\\Respaldo celular\\a.jpg", true},
      {"D:\\Copy of Pictures\\a.jpg", true},
      {"D:\\Fotos\\Copia de seguridad 2020\\a.jpg", true},
      {"C:\\Users\\ana\\Pictures\\a.jpg", false},
      {"C:\\Users\\ana\\Pictures\\Copia de a.jpg", false},  // the file's name is no folder
      {"D:\\Copiadora\\a.jpg", false},
      {"D:\\Quorvane\\a.jpg", false},
      {"a.jpg", false},
  };
  for (const auto& [ruta, esperado] : casos) EXPECT_EQ(hallazgos::in_backup_folder(ruta), esperado) << ruta;
}
TEST(PasoFotos, SinExtensionDeFotoTerminaEnCero) {
  prueba::Entrada e;
  e.walk.picture_files = {prueba::archivo("T:\\a.txt", 1), prueba::archivo("T:\\b", 1)};
  hallazgos::Trabajo t;
  hallazgos::similar_pictures_step(e.input(), t);
  EXPECT_TRUE(t.hallazgos.empty());
  EXPECT_EQ(e.progreso->fase_total.load(), 0u);
  EXPECT_EQ(e.progreso->fase.copy(), "fotos");
}

}  // namespace

namespace {

// Identical 1000 x 1000 pictures (5 MB each while decoding) under a 12 MB
// budget: every one is hashed, never more than two at once.
TEST(PasoFotos, PresupuestoDeMemoriaDeLosDecodificados) {
  prueba::UnidadDePrueba u{'T'};
  const std::string png = *win::encode_png(formas(1000, 1000));
  prueba::Entrada e;
  for (int i = 0; i < 16; ++i) {
    const std::string n = "f" + std::to_string(i) + ".png";
    u.escribir(n, png);
    e.walk.picture_files.push_back(prueba::archivo(u.w(n), png.size()));
  }
  hallazgos::set_picture_memory_budget(12'000'000);
  hallazgos::Trabajo t;
  hallazgos::similar_pictures_step(e.input(), t);
  const auto pico = hallazgos::picture_memory_peak();
  hallazgos::set_picture_memory_budget(hallazgos::kPictureMemoryBudget);
  ASSERT_EQ(t.hallazgos.size(), 1u);
  EXPECT_EQ(t.hallazgos[0].items.size(), 15u);
  EXPECT_GE(pico, 5'000'000u);
  EXPECT_LE(pico, 12'000'000u);
}

TEST(DimensionesImagen, LasDeLaCabecera) {
  using P = std::pair<std::uint32_t, std::uint32_t>;
  EXPECT_EQ(win::picture_dimensions(prueba::png(31, 17)), (P{31, 17}));
  EXPECT_EQ(win::picture_dimensions(prueba::jpeg(31, 17)), (P{31, 17}));
  EXPECT_EQ(win::picture_dimensions(prueba::gif(31, 17)), (P{31, 17}));
  EXPECT_EQ(win::picture_dimensions(prueba::webp(31, 17)), (P{31, 17}));
  EXPECT_EQ(win::picture_dimensions(prueba::bmp(31, 17)), (P{31, 17}));
  EXPECT_EQ(win::picture_dimensions(prueba::png_que_dice(100'000, 100'000)), (P{100'000, 100'000}));
  const std::string j = prueba::jpeg(31, 17);
  for (std::size_t n = 0; n < j.size(); n += 7) win::picture_dimensions(j.substr(0, n));
  EXPECT_EQ(win::picture_dimensions("texto"), std::nullopt);
}

}  // namespace
