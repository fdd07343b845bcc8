// Durations, codec test and audio tags of real files made by ffmpeg,
// mkvmerge, flac/metaflac and id3v2; expected durations from ffprobe.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/carpeta_temporal.h"
#include "medios/duracion.h"
#include "medios/etiquetas.h"
#include "medios_fixture.h"

namespace {

// GoogleTest builds a new fixture object for each test, so the directory and the files copied into
// it are not shared between tests.
class Medios : public ::testing::Test {
 protected:
  prueba::CarpetaTemporal dir;
  // Writes the fixture's bytes into the test directory and returns the path. A second name changes
  // just the file name, which lets a test pair known contents with another extension; left empty,
  // the fixture's own name is used.
  std::string copiar(const std::string& fixture, std::string nombre = {}) {
    if (nombre.empty()) nombre = fixture;
    const std::string datos = prueba::media_fixture(fixture);
    // Without this check a missing fixture would pass unnoticed in the tests that expect no
    // result.
    EXPECT_FALSE(datos.empty()) << fixture;
    dir.escribir(nombre, datos);
    return dir.en(nombre);
  }
};

TEST_F(Medios, DuracionesComoLasDeFfprobe) {
  const auto esperado = prueba::ffprobe_durations();
  int videos = 0;
  for (const char* n : {"h264_moov_al_final.mp4", "h264_moov_primero.mp4", "clip_h264.mov", "h264.mkv", "escala.mkv",
                        "vp9.webm", "hevc.mp4", "hevc.mkv", "av1.mp4", "av1.mkv"}) {
    // The lookup with at() below throws on a missing name, so the test stops here first and says
    // which one.
    ASSERT_TRUE(esperado.count(n)) << n;
    const auto s = medios::video_duration_seconds(copiar(n));
    ASSERT_TRUE(s) << n;
    EXPECT_NEAR(*s, esperado.at(n), 0.001) << n;
    ++videos;
  }
  EXPECT_EQ(videos, 10);
  // Extensions in any case choose the reader; others give nothing.
  EXPECT_NEAR(medios::video_duration_seconds(copiar("h264.mkv", "OTRO.MKV")).value_or(-1), esperado.at("h264.mkv"),
              0.001);
  // A missing duration becomes -1, which lies outside the tolerance of a real one, so the check
  // fails without dereferencing an empty optional.
  EXPECT_NEAR(medios::video_duration_seconds(copiar("h264_moov_primero.mp4", "otro.Mp4")).value_or(-1),
              esperado.at("h264_moov_primero.mp4"), 0.001);
  EXPECT_NEAR(medios::video_duration_seconds(copiar("clip_h264.mov", "clip.m4v")).value_or(-1),
              esperado.at("clip_h264.mov"), 0.001);
  EXPECT_FALSE(medios::video_duration_seconds(copiar("clip.avi")));
  // The bytes are the same Matroska file read successfully above, so the empty result can come
  // only from the extension.
  EXPECT_FALSE(medios::video_duration_seconds(copiar("h264.mkv", "video.wmv")));
  EXPECT_FALSE(medios::video_duration_seconds(copiar("h264.mkv", "sin_extension")));
  EXPECT_FALSE(medios::video_duration_seconds(dir.en("no_existe.mp4")));
  // The length is given because the literal starts with zero bytes. The box states 8 bytes, but
  // the file ends after 7, before the header is complete.
  dir.escribir("corto.mp4", std::string_view("\0\0\0\x08moo", 7));
  EXPECT_FALSE(medios::video_duration_seconds(dir.en("corto.mp4")));
}

TEST_F(Medios, CodecsEficientes) {
  struct Caso {
    const char* nombre;
    bool eficiente;
  } casos[] = {
      {"hevc.mp4", true},
      {"av1.mp4", true},
      {"hevc.mkv", true},
      {"av1.mkv", true},
      {"vp9.webm", true},
      {"h264_moov_al_final.mp4", false},
      {"h264_moov_primero.mp4", false},
      {"clip_h264.mov", false},
      {"h264.mkv", false},
      {"clip.avi", false},
  };
  for (const auto& c : casos) EXPECT_EQ(medios::video_in_efficient_codec(copiar(c.nombre)), c.eficiente) << c.nombre;
  // The result is a plain bool, so a file that cannot be opened gives the same answer as one in
  // another codec.
  EXPECT_FALSE(medios::video_in_efficient_codec(dir.en("no_existe.mp4")));
}

TEST_F(Medios, EtiquetasDeAudio) {
  const auto esperado = prueba::ffprobe_durations();
  struct Caso {
    const char* nombre;
    const char* titulo;
  } casos[] = {
      {"cancion.mp3", "Mi Canción (Copia)"}, {"cancion.flac", "Mi Canción"}, {"cancion.ogg", "Mi Canción"},
      {"cancion.opus", "Mi Canción"},        {"cancion.m4a", "Mi Canción"},
  };
  for (const auto& c : casos) {
    const auto t = medios::read_audio_tags(copiar(c.nombre));
    // Must come before the fields are read through t, which would be undefined on an empty
    // optional.
    ASSERT_TRUE(t) << c.nombre;
    EXPECT_EQ(t->artista, "Los Ñandúes") << c.nombre;
    EXPECT_EQ(t->titulo, c.titulo) << c.nombre;
    // MP3, FLAC and Vorbis agree to the millisecond; the Opus pre-skip and the
    // AAC priming frames (counted in the M4A track length) differ a little.
    EXPECT_NEAR(t->segundos, esperado.at(c.nombre), 0.15) << c.nombre;
  }
  // Upper-case extension; WMA is never opened; a title is needed.
  EXPECT_TRUE(medios::read_audio_tags(copiar("cancion.flac", "OTRA.FLAC")));
  EXPECT_FALSE(medios::read_audio_tags(copiar("cancion.wma")));
  // This file gives no tags at all, not a result with an empty title.
  EXPECT_FALSE(medios::read_audio_tags(copiar("solo_artista.mp3")));
  // Sound FLAC contents do not help under an unknown extension.
  EXPECT_FALSE(medios::read_audio_tags(copiar("cancion.flac", "cancion.xyz")));
  EXPECT_FALSE(medios::read_audio_tags(dir.en("no_existe.mp3")));
}

// The results are discarded on purpose: the loops pass when the calls return without crashing or
// throwing, whatever they answer. Only the oversized tag at the end has an expected result.
TEST_F(Medios, ArchivosCortadosOMalNombradosNoRompenNada) {
  for (const char* n : {"cancion.mp3", "cancion.flac", "cancion.ogg", "cancion.opus", "cancion.m4a",
                        "h264_moov_primero.mp4", "h264.mkv"}) {
    const std::string datos = prueba::media_fixture(n);
    const std::string nombre(n);
    // Keeping the extension sends the cut bytes to the reader meant for that format, so it meets
    // its own data broken off.
    const std::string ext = nombre.substr(nombre.rfind('.'));
    // The lengths cover an empty file, one shorter than a box header, one cut near the start, one
    // cut halfway and one lacking just its last byte.
    for (std::size_t largo : {std::size_t{0}, std::size_t{3}, std::size_t{40}, datos.size() / 2, datos.size() - 1}) {
      dir.escribir("cortado" + ext, datos.substr(0, largo));
      (void)medios::read_audio_tags(dir.en("cortado" + ext));
      (void)medios::video_duration_seconds(dir.en("cortado" + ext));
      (void)medios::video_in_efficient_codec(dir.en("cortado" + ext));
    }
    // The bytes of one format under the name of another.
    for (const char* otra : {".mp3", ".flac", ".ogg", ".opus", ".m4a", ".wav", ".aiff", ".aac"}) {
      dir.escribir(std::string("otro") + otra, datos);
      (void)medios::read_audio_tags(dir.en(std::string("otro") + otra));
    }
  }
  // A tag that claims far more than the file holds.
  std::string id3 = "ID3\x04";
  // Completes the 10-byte ID3v2 header: revision, flags and a size of 7 bits per byte. Four bytes
  // of 7F state 268,435,455, while only 100 bytes follow, so the reader must not rely on the
  // stated size.
  id3 += std::string("\0\0\x7F\x7F\x7F\x7F", 6);
  dir.escribir("grande.mp3", id3 + std::string(100, 'x'));
  EXPECT_FALSE(medios::read_audio_tags(dir.en("grande.mp3")));
}

}  // namespace
