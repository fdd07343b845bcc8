// Re-encoding with Debian's ffmpeg behind a wrapper named ffmpeg.exe (it can
// cut, empty, copy or fail its output on request). Test media are made by
// ffmpeg itself and their streams confirmed with ffprobe.
#include "comun/barrido.h"
#include "limpieza/video.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "idioma/idioma.h"
#include "limpieza/capacidad.h"
#include "win/entorno.h"
#include "win/papelera_envio.h"
#include "win/pruebas.h"
#include "win/registro.h"
#include "win/unidad_de_prueba.h"
#include "herramienta_de_prueba.h"
#include "comun/orden.h"

namespace {

namespace fs = std::filesystem;

class Video : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char plantilla[] = "/tmp/quorvane-video-XXXXXX";
    medios_ = new std::string(::mkdtemp(plantilla));
    const std::string o = "cd '" + *medios_ + "' && ffmpeg -nostdin -v error -y ";
    const std::string fuentes =
        "-f lavfi -i testsrc2=size=128x96:rate=10 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 3 ";
    int r = std::system((o + fuentes + "-c:v mpeg4 -q:v 2 -c:a aac clip.mov && " + o +
                         "-f lavfi -i color=red:size=64x64 -frames:v 1 portada.png && " + o +
                         "-i clip.mov -i portada.png -map 0 -map 1 -c copy -c:v:1 png -disposition:v:1 attached_pic "
                         "portada.mp4 && "
                         "printf '1\\n00:00:00,000 --> 00:00:02,000\\nHola\\n' > sub.srt && " +
                         o + "-i clip.mov -i sub.srt -map 0 -map 1 -c copy -c:s srt subtitulos.mkv && " + o +
                         "-i clip.mov -map 0 -c copy -timecode 00:00:00:00 datos.mov && " + o +
                         "-i clip.mov -map 0:v -map 0:v -map 0:a -c copy dos.mkv")
                            .c_str());
    if (r != 0) ADD_FAILURE() << "ffmpeg could not make the test media";
  }
  static void TearDownTestSuite() {
    fs::remove_all(*medios_);
    delete medios_;
  }

  void SetUp() override {
    fs::create_directories(u_.h("herramienta"));
    fs::create_directories(u_.h("videos"));
    for (const char* n : {"ffmpeg.exe", "ffprobe.exe"}) {
      u_.escribir("herramienta/" + std::string(n), prueba::envoltorio_ffmpeg());
      ::chmod(u_.h("herramienta/" + std::string(n)).c_str(), 0755);
    }
    win::SetEnvironmentVariableW("PRUEBA_REGISTRO", u_.h("registro"));
    win::SetEnvironmentVariableW("PRUEBA_MODO", "");
    win::SetEnvironmentVariableW("PRUEBA_SIN", "");
  }

  std::string put(const std::string& medio, const std::string& nombre) {
    fs::copy_file(*medios_ + "/" + medio, u_.h("videos/" + nombre));
    return u_.w("videos\\" + nombre);
  }
  std::set<std::string> folder() const {
    std::set<std::string> r;
    for (const auto& e : fs::directory_iterator(u_.h("videos"))) r.insert(e.path().filename());
    return r;
  }
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> r;
    std::ifstream f(u_.h("registro"));
    for (std::string l; std::getline(f, l);) {
      std::vector<std::string> partes;
      std::size_t desde = 0;
      for (std::size_t fin; (fin = l.find('\x1f', desde)) != std::string::npos; desde = fin + 1)
        partes.push_back(l.substr(desde, fin - desde));
      partes.push_back(l.substr(desde));
      r.push_back(partes);
    }
    return r;
  }
  std::variant<std::string, std::string> shrink(const std::string& video, const std::string& codificador = "libx265") {
    corrida::Item item;
    item.ruta = video;
    item.bytes = fs::file_size(u_.h("videos/" + video.substr(video.find_last_of('\\') + 1)));
    limpieza::ContextoVideo c{&sink_, 1, &bytes_, item.bytes, 0, &item};
    auto alcanzado = win::open_item_beneath("", video);
    if (!alcanzado) return std::variant<std::string, std::string>(std::in_place_index<1>, "not reached");
    return limpieza::shrink_video(*limpieza::hold_video_tool(ffmpeg()), *alcanzado, codificador, 3.0, parar_, c);
  }
  std::string ffmpeg() const { return u_.w("herramienta\\ffmpeg.exe"); }

  static std::string* medios_;
  prueba::UnidadDePrueba u_;
  std::atomic<bool> parar_{false};
  std::atomic<std::uint64_t> bytes_{1000};
  bool parar_al_avance_ = false;
  std::mutex m_;
  std::vector<limpieza::ActionProgress> avances_;
  limpieza::ProgressSink sink_ = [this](limpieza::ActionProgress p) {
    std::lock_guard l(m_);
    avances_.push_back(std::move(p));
    if (parar_al_avance_) parar_ = true;
  };
};
std::string* Video::medios_ = nullptr;

const std::string kPistas =
    "Este video tiene subtítulos u otras pistas que el video nuevo no llevaría: no se achica para no perderlas.";
const std::string kSalioMal = "El video nuevo no salió bien: el original quedó como estaba.";

TEST_F(Video, OnlyOneVideoStreamWithAudioAndCoverPicturesIsShrunk) {
  // The fixtures hold what their names say.
  EXPECT_NE(externo::salida_entera("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + *medios_ +
                                   "/subtitulos.mkv'")
                .find("subtitle"),
            std::string::npos);
  EXPECT_NE(externo::salida_entera("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + *medios_ +
                                   "/datos.mov'")
                .find("data"),
            std::string::npos);
  for (const char* m : {"subtitulos.mkv", "datos.mov", "dos.mkv"}) {
    auto v = put(m, m);
    auto r = shrink(v);
    ASSERT_EQ(r.index(), 1u) << m;
    EXPECT_EQ(std::get<1>(r), kPistas) << m;
  }
  EXPECT_EQ(folder(), (std::set<std::string>{"subtitulos.mkv", "datos.mov", "dos.mkv"}));

  auto v = put("portada.mp4", "portada.mp4");
  avances_.clear();
  auto r = shrink(v);
  ASSERT_EQ(r.index(), 0u) << std::get<1>(r);
  EXPECT_EQ(std::get<0>(r), u_.w("videos\\portada (Quorvane).mp4"));
  const auto streams =
      externo::salida_entera("ffprobe -v error -show_entries stream=codec_name,codec_type -of csv=p=0 '" +
                             u_.h("videos/portada (Quorvane).mp4") + "'");
  EXPECT_NE(streams.find("hevc,video"), std::string::npos) << streams;
  EXPECT_NE(streams.find("aac,audio"), std::string::npos) << streams;
  EXPECT_LT(fs::file_size(u_.h("videos/portada (Quorvane).mp4")), fs::file_size(u_.h("videos/portada.mp4")));
  // Progress from the encoder's position, never past the video's share.
  ASSERT_FALSE(avances_.empty());
  const auto tope = 1000 + fs::file_size(u_.h("videos/portada.mp4"));
  for (const auto& a : avances_) EXPECT_LE(a.bytes, tope);
  EXPECT_EQ(avances_.back().bytes, tope);
}

TEST_F(Video, NamesTemporaryFileArgumentsAndTheModificationTime) {
  auto clip = put("clip.mov", "clip.mov");
  u_.escribir("videos/clip (Quorvane).mp4", "taken");
  u_.escribir("videos/clip (Quorvane 2) (a medias).mp4", "someone's");
  ASSERT_EQ(std::system(("touch -m -d '2001-02-03 04:05:06' '" + u_.h("videos/clip.mov") + "'").c_str()), 0);
  auto r = shrink(clip, "hevc_qsv");
  ASSERT_EQ(r.index(), 1u);  // no such hardware: the encoder fails
  EXPECT_EQ(std::get<1>(r), kSalioMal);
  r = shrink(clip, "libx265");
  ASSERT_EQ(r.index(), 0u) << std::get<1>(r);
  EXPECT_EQ(std::get<0>(r), u_.w("videos\\clip (Quorvane 2).mp4"));
  EXPECT_EQ(u_.leer("videos/clip (Quorvane 2) (a medias).mp4"), "someone's");
  EXPECT_EQ(externo::salida_entera("stat -c %Y '" + u_.h("videos/clip (Quorvane 2).mp4") + "'"),
            externo::salida_entera("stat -c %Y '" + u_.h("videos/clip.mov") + "'"));

  auto viaje = put("clip.mov", "trip.final.mov");
  ASSERT_EQ(shrink(viaje, "libsvtav1").index(), 0u);
  EXPECT_TRUE(fs::exists(u_.h("videos/trip.final (Quorvane).mp4")));
  const auto c = calls().back();
  ASSERT_GE(c.size(), 4u);
  // Names relative to the held folder the encoder starts in.
  EXPECT_EQ(c.back(), "file:trip.final (Quorvane) (a medias).mp4");
  const std::vector<std::string> hasta_codificador = {"ffmpeg",
                                                      "-hide_banner",
                                                      "-nostats",
                                                      "-loglevel",
                                                      "error",
                                                      "-y",
                                                      "-i",
                                                      "file:trip.final.mov",
                                                      "-map",
                                                      "0:v:0",
                                                      "-map",
                                                      "0:a?",
                                                      "-map_metadata",
                                                      "0",
                                                      "-c:v",
                                                      "libsvtav1",
                                                      "-preset",
                                                      "8",
                                                      "-crf",
                                                      "32",
                                                      "-c:a"};
  EXPECT_EQ(std::vector<std::string>(c.begin(), c.begin() + static_cast<long>(hasta_codificador.size())),
            hasta_codificador);  // no hvc1 tag for AV1
}

TEST_F(Video, ANewFileThatIsNotRightIsRemovedAndTheOriginalKept) {
  struct Caso {
    const char* modo;
    bool queda;
  } casos[] = {{"t=1.5", true},  {"t=1.4", false}, {"largo", false},
               {"vacio", false}, {"copia", false}, {"falla", false}};  // the clip plays 3 s
  for (const auto& c : casos) {
    fs::remove_all(u_.h("videos"));
    fs::create_directories(u_.h("videos"));
    auto v = put("clip.mov", "clip.mov");
    const auto antes = externo::salida_entera("sha256sum '" + u_.h("videos/clip.mov") + "'");
    win::SetEnvironmentVariableW("PRUEBA_MODO", c.modo);
    auto r = shrink(v);
    EXPECT_EQ(r.index() == 0, c.queda) << c.modo;
    if (c.queda) EXPECT_EQ(folder(), (std::set<std::string>{"clip.mov", "clip (Quorvane).mp4"})) << c.modo;
    else {
      EXPECT_EQ(std::get<1>(r), kSalioMal) << c.modo;
      EXPECT_EQ(folder(), std::set<std::string>{"clip.mov"}) << c.modo;
    }
    EXPECT_EQ(externo::salida_entera("sha256sum '" + u_.h("videos/clip.mov") + "'"), antes);
  }
}

TEST_F(Video, StopWhileEncodingEndsTheEncoderAndRemovesTheTemporaryFile) {
  auto v = put("clip.mov", "clip.mov");
  parar_al_avance_ = true;
  auto r = shrink(v);
  ASSERT_EQ(r.index(), 1u);
  EXPECT_EQ(std::get<1>(r), "Cancelado.");
  EXPECT_EQ(folder(), std::set<std::string>{"clip.mov"});
}

TEST_F(Video, TheProbeTakesTheFirstEncoderThatWorks) {
  EXPECT_EQ(limpieza::probe_video_encoder(*limpieza::hold_video_tool(ffmpeg())),
            "libsvtav1");  // no graphics hardware here
  win::SetEnvironmentVariableW("PRUEBA_SIN", "libsvtav1");
  EXPECT_EQ(limpieza::probe_video_encoder(*limpieza::hold_video_tool(ffmpeg())), "libx265");
  win::SetEnvironmentVariableW("PRUEBA_SIN", "libsvtav1,libx265");
  EXPECT_EQ(limpieza::probe_video_encoder(*limpieza::hold_video_tool(ffmpeg())), std::nullopt);
  std::vector<std::string> probados;
  for (const auto& c : calls()) probados.push_back(c[c.size() - 4]);
  EXPECT_EQ(probados, (std::vector<std::string>{"hevc_nvenc", "hevc_qsv", "hevc_amf", "libsvtav1",  // first
                                                "hevc_nvenc", "hevc_qsv", "hevc_amf", "libsvtav1", "libx265",
                                                "hevc_nvenc", "hevc_qsv", "hevc_amf", "libsvtav1", "libx265"}));
}

// The kind through the executor: the drive's bin is the home trash inside
// the test drive.
class VideoKind : public Video {
 protected:
  void SetUp() override {
    Video::SetUp();
    u_.hogar_privado();
    win::SetEnvironmentVariableW("QUORVANE_REGISTRO", u_.h("registro.json"));
    limpieza::forget_recycle_bin_capacities();
  }
  void TearDown() override {
    win::pruebas::limpiar_fallos();
    limpieza::forget_recycle_bin_capacities();
  }
  corrida::Hallazgo finding(const std::vector<std::string>& nombres) {
    corrida::Hallazgo h;
    h.regla = "videos_achicables";
    h.titulo = "Videos";
    h.accion = "comprimir_video";
    for (const auto& n : nombres) {
      corrida::Item i;
      i.ruta = put("clip.mov", n);
      i.bytes = i.local = fs::file_size(u_.h("videos/" + n));
      h.items.push_back(i);
    }
    return h;
  }
  limpieza::ActionOutcome apply(const corrida::Hallazgo& h, std::optional<std::string> herramienta) {
    std::vector<std::uint64_t> todos;
    for (std::uint64_t i = 0; i < h.items.size(); ++i) todos.push_back(i);
    return limpieza::run_cleanup_actions(h, todos, 3, herramienta, false, parar_, sink_);
  }
  std::string trash_list() const {
    return externo::salida_entera("env HOME='" + u_.h("home") + "' XDG_DATA_HOME='" + u_.h("home/.local/share") +
                                  "' trash-list 2>&1");
  }
  bool encoded() const {
    for (const auto& c : calls())
      if (std::find(c.begin(), c.end(), "-progress") != c.end()) return true;
    return false;
  }
};

TEST_F(VideoKind, StopDuringTheThirdOfFiveVideos) {
  auto h = finding({"v1.mov", "v2.mov", "v3.mov", "v4.mov", "v5.mov"});
  // The kind reports each video once before it; the next report about the
  // third one comes from inside its encoding, and stops the run there.
  int del_tercero = 0;
  sink_ = [&](limpieza::ActionProgress p) {
    if (p.hechos == 2 && !p.actual.empty() && ++del_tercero == 2) parar_ = true;
  };
  auto r = apply(h, ffmpeg());
  EXPECT_EQ(r.hechos, 2u);
  EXPECT_EQ(r.fallidos, std::vector<std::string>{h.items[2].ruta});
  EXPECT_TRUE(r.cancelado);
  ASSERT_TRUE(r.accion);
  EXPECT_EQ(r.accion->tipo, "comprimir_video");
  EXPECT_TRUE(r.accion->se_puede_deshacer);
  ASSERT_EQ(r.accion->items.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const auto& it = r.accion->items[static_cast<std::size_t>(i)];
    EXPECT_EQ(it.ruta, h.items[static_cast<std::size_t>(i)].ruta);
    const std::string nuevo = "videos/v" + std::to_string(i + 1) + " (Quorvane).mp4";
    EXPECT_EQ(it.destino, u_.w("videos\\v" + std::to_string(i + 1) + " (Quorvane).mp4"));
    EXPECT_EQ(it.bytes, h.items[static_cast<std::size_t>(i)].bytes - fs::file_size(u_.h(nuevo)));
    EXPECT_NE(trash_list().find(u_.h("videos/v" + std::to_string(i + 1) + ".mov")), std::string::npos);
  }
  EXPECT_EQ(folder(), (std::set<std::string>{"v1 (Quorvane).mp4", "v2 (Quorvane).mp4", "v3.mov", "v4.mov", "v5.mov"}));
}

TEST_F(VideoKind, RefusalsComeBeforeAnyEncoding) {
  // No tool: one reason for the whole run, shown alone when one video was chosen.
  const std::string preparar =
      idioma::pick_language_text("No se pudo preparar ffmpeg para recomprimir los videos en esta PC. No se tocó nada.",
                                 "ffmpeg couldn't be set up to re-encode the videos on this PC. Nothing was touched.");
  EXPECT_EQ(apply(finding({"a.mov"}), std::nullopt).fallidos, std::vector<std::string>{preparar});
  EXPECT_EQ(apply(finding({"b.mov"}), u_.w("herramienta")).fallidos, std::vector<std::string>{preparar});
  auto dos = finding({"c.mov", "d.mov"});
  EXPECT_EQ(apply(dos, u_.w("herramienta\\ffmpeg.exe").substr(0, 3) + "nada.exe").fallidos,
            (std::vector<std::string>{dos.items[0].ruta, dos.items[1].ruta}));

  // A drive without a bin (removable): every video refused, nothing encoded.
  const std::string mapa = u_.h("mapa.json");
  std::ofstream(mapa) << "{\"C\": {\"carpeta\": \"/\"}, \"T\": {\"carpeta\": \"" << u_.h()
                      << "\", \"tipo\": \"extraible\"}}";
  win::SetEnvironmentVariableW("QUORVANE_UNIDADES", mapa);
  win::reload_drive_map();
  limpieza::forget_recycle_bin_capacities();
  fs::remove(u_.h("registro"));
  auto r = apply(finding({"e.mov", "f.mov"}), ffmpeg());
  const std::string sin_papelera = idioma::pick_language_text(
      "En este disco no hay papelera de reciclaje (USB o red): Quorvane no lo manda para no borrarlo sin poder "
      "deshacer.",
      "This drive has no Recycle Bin (USB or network): Quorvane doesn't send it there, so it isn't deleted with no "
      "way to undo.");
  EXPECT_EQ(r.fallidos, std::vector<std::string>{sin_papelera});  // the same reason for both, shown once
  EXPECT_EQ(r.hechos, 0u);
  EXPECT_FALSE(encoded());
  EXPECT_FALSE(fs::exists(u_.h("videos/e (Quorvane).mp4")));
}

TEST_F(VideoKind, AFailedSendOfTheOriginalRemovesTheNewFile) {
  auto h = finding({"g.mov"});
  // The first rename puts the new file in place; the second would send the original.
  win::pruebas::fallar_en(win::pruebas::Operacion::renombrar, 2, win::kErrorAccessDenied);
  auto r = apply(h, ffmpeg());
  EXPECT_EQ(r.hechos, 0u);
  EXPECT_EQ(r.fallidos, std::vector<std::string>{h.items[0].ruta});
  EXPECT_EQ(folder(), std::set<std::string>{"g.mov"});
}

// The video's folder swapped for a link to another folder while the encoder
// runs: the encoder was started in the held folder with relative names, so
// it reads the checked video and writes into that folder, where the new file
// is placed and the original sent from; the other folder gets nothing.
TEST_F(VideoKind, AFolderSwappedForALinkWhileEncodingRedirectsNothing) {
  auto h = finding({"k.mov"});
  fs::create_directories(u_.h("fuera"));
  fs::copy_file(*medios_ + "/clip.mov", u_.h("fuera/k.mov"));
  const std::string canario = externo::salida_entera("b3sum < '" + u_.h("fuera/k.mov") + "'");
  const std::string original = externo::salida_entera("b3sum < '" + u_.h("videos/k.mov") + "'");
  win::SetEnvironmentVariableW("PRUEBA_MODO", "enlace=" + u_.h("fuera"));
  auto r = apply(h, ffmpeg());
  EXPECT_EQ(r.hechos, 1u) << (r.fallidos.empty() ? "" : r.fallidos[0]);
  EXPECT_EQ(externo::salida_entera("b3sum < '" + u_.h("fuera/k.mov") + "'"), canario);
  std::set<std::string> fuera;
  for (const auto& e : fs::directory_iterator(u_.h("fuera"))) fuera.insert(e.path().filename());
  EXPECT_EQ(fuera, std::set<std::string>{"k.mov"});
  std::set<std::string> real;
  for (const auto& e : fs::directory_iterator(u_.h("videos.real"))) real.insert(e.path().filename());
  EXPECT_EQ(real, std::set<std::string>{"k (Quorvane).mp4"});
  EXPECT_EQ(externo::salida_entera("b3sum < '" + u_.h("home/.local/share/Trash/files/k.mov") + "'"), original);
}

// Killed at each layer call from the rename that puts the new file in place
// to the end of the original's send: the original is always in its place or
// in the bin, whole.
TEST_F(VideoKind, KilledBetweenThePlacingRenameAndTheSendLosesNoOriginal) {
  // How many hooked calls one send makes, on a file of its own.
  u_.escribir("videos/suelto", "x");
  win::pruebas::limpiar_fallos();
  win::SHFILEOPSTRUCTW op;
  op.pFrom = {u_.w("videos\\suelto")};
  op.fFlags = win::kFofAllowUndo | win::kFofSilent | win::kFofNoConfirmation | win::kFofNoErrorUi;
  ASSERT_EQ(win::SHFileOperationW(op), 0);
  const std::uint64_t envio = win::pruebas::llamadas_todas();
  ASSERT_GT(envio, 0u);

  auto h = finding({"k.mov"});
  const std::string original = externo::salida_entera("sha256sum < '" + u_.h("videos/k.mov") + "'");
  win::pruebas::limpiar_fallos();
  ASSERT_EQ(apply(h, ffmpeg()).hechos, 1u);
  const std::uint64_t todas = win::pruebas::llamadas_todas();
  const std::string papelera = u_.h("home/.local/share/Trash");
  // The send is the run's last hooked work; the rename into place and the
  // time stamp come a few calls before it.
  int con_nuevo = 0, sin_nuevo = 0;
  ASSERT_GT(todas, envio + 6);
  for (const std::uint64_t i : prueba::puntos_de_barrido(todas - envio - 6, todas, 12)) {
    fs::remove_all(u_.h("videos"));
    fs::remove_all(papelera);
    fs::create_directories(u_.h("videos"));
    fs::copy_file(*medios_ + "/clip.mov", u_.h("videos/k.mov"));
    win::pruebas::limpiar_fallos();
    const pid_t hijo = ::fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) {
      win::pruebas::matar_en(i);
      apply(h, ffmpeg());
      ::_exit(0);
    }
    int estado = 0;
    ::waitpid(hijo, &estado, 0);
    const std::string donde = "killed at call " + std::to_string(i) + " of " + std::to_string(todas);
    const bool en_su_sitio = fs::exists(u_.h("videos/k.mov"));
    const bool en_papelera = fs::exists(papelera + "/files/k.mov");
    EXPECT_NE(en_su_sitio, en_papelera) << donde;
    const std::string donde_esta = en_su_sitio ? u_.h("videos/k.mov") : papelera + "/files/k.mov";
    EXPECT_EQ(externo::salida_entera("sha256sum < '" + donde_esta + "'"), original) << donde;
    if (en_papelera) {
      EXPECT_TRUE(fs::exists(papelera + "/info/k.mov.trashinfo")) << donde;
    }
    (fs::exists(u_.h("videos/k (Quorvane).mp4")) ? con_nuevo : sin_nuevo)++;
  }
  // The range reaches from before the rename into place to past it.
  EXPECT_GT(sin_nuevo, 0);
  EXPECT_GT(con_nuevo, 0);
}

TEST(VideoNombres, StemsAndTheEncoderTable) {
  prueba::UnidadDePrueba u;
  EXPECT_EQ(limpieza::shrunk_video_name(u.w(".mov")), u.w(".mov (Quorvane).mp4"));
  EXPECT_EQ(limpieza::shrunk_video_name(u.w("a.b.c")), u.w("a.b (Quorvane).mp4"));
  EXPECT_EQ(limpieza::shrunk_video_name(u.w("sin")), u.w("sin (Quorvane).mp4"));
  EXPECT_EQ(limpieza::shrunk_video_name("clip.mov"), std::nullopt);
  EXPECT_EQ(limpieza::encoder_row("libx265").etiqueta_hvc1, true);
  EXPECT_EQ(limpieza::encoder_row("libsvtav1").etiqueta_hvc1, false);
  auto otro = limpieza::encoder_row("otro");
  EXPECT_EQ(otro.calidad, (std::vector<std::string>{"-preset", "8", "-crf", "32"}));
  EXPECT_FALSE(otro.etiqueta_hvc1);
  EXPECT_TRUE(limpieza::encoder_row("hevc_vaapi").etiqueta_hvc1);
}

TEST(VideoHoras, OnlyTheLastWriteTimeIsSetAndSpecialValuesRefused) {
  prueba::UnidadDePrueba u;
  u.escribir("f", "x");
  ASSERT_EQ(std::system(("touch -a -d '2010-01-01 00:00:00' '" + u.h("f") + "'").c_str()), 0);
  const auto acceso = externo::salida_entera("stat -c %X '" + u.h("f") + "'");
  for (win::FileTime malo : {win::FileTime{0}, ~win::FileTime{0}}) {
    auto f = win::Archivo::CreateFileW(u.w("f"), win::kGenericWrite, win::kOpenExisting);
    ASSERT_TRUE(f);
    EXPECT_EQ(limpieza::restore_file_times(std::move(*f), malo), win::kErrorInvalidParameter);
  }
  // 2001-02-03 04:05:06 UTC is 981173106 Unix seconds.
  auto f = win::Archivo::CreateFileW(u.w("f"), win::kGenericWrite, win::kOpenExisting);
  ASSERT_TRUE(f);
  EXPECT_EQ(limpieza::restore_file_times(std::move(*f), win::kFiletimeUnixEpoch + 981173106ULL * 10'000'000),
            win::kErrorSuccess);
  EXPECT_EQ(externo::salida_entera("stat -c %Y '" + u.h("f") + "'"), "981173106\n");
  EXPECT_EQ(externo::salida_entera("stat -c %X '" + u.h("f") + "'"), acceso);
}

}  // namespace
