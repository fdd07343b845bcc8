// The first re-encoding through the built program and its web shell, with the
// video tool not yet in the data folder: `aplicar` fetches it from a loopback
// HTTPS server, re-encodes the video with Debian's ffmpeg behind the served
// wrappers, and `deshacer` of the entry puts the original back. trash-cli is
// the outside witness of the Recycle Bin.
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "limpieza/herramienta_de_prueba.h"
#include "limpieza/herramienta_video.h"
#include "mundo.h"
#include "ventana_web.h"

namespace fs = std::filesystem;
using J = nlohmann::json;

namespace {

using prueba::del_sistema;

// The served archive: the wrappers as ffmpeg.exe and ffprobe.exe in the bin
// folder of the build, a DLL beside them and a program that stays behind.
const std::string kArchivo = R"PY(
import os, sys, zipfile
envoltorio = open(")PY" + prueba::envoltorio_ffmpeg_ruta() +
                             R"PY(", "rb").read()
with zipfile.ZipFile(os.path.join(sys.argv[1], "ffmpeg.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    for n in ("ffmpeg.exe", "ffprobe.exe"):
        z.writestr("ffmpeg-9.1/bin/" + n, envoltorio)
    z.writestr("ffmpeg-9.1/bin/avcodec-61.dll", os.urandom(200000))
    z.writestr("ffmpeg-9.1/bin/ffplay.exe", b"not wanted")
)PY";

// A 3 s MPEG-4 Part 2 clip whose file a trailing free box makes 650,000,000
// bytes (sparse): a bit rate far above what the finding asks, on a clip that
// encodes in a moment.
constexpr std::uint64_t kTamVideo = 650'000'000;
const char* kAgrandar = R"PY(
import os, struct, sys
ruta = sys.argv[1]
tam = os.path.getsize(ruta)
with open(ruta, "r+b") as f:
    f.seek(tam)
    f.write(struct.pack(">I4sQ", 1, b"free", int(sys.argv[2]) - tam))
    f.truncate(int(sys.argv[2]))
)PY";

std::uint64_t host_size(const fs::path& p) {
  std::error_code e;
  const auto n = fs::file_size(p, e);
  return e ? 0 : n;
}

}  // namespace

struct VideoVentana : prueba::Mundo {
  fs::path f;
  std::string env_trash;
  std::vector<std::pair<std::string, std::string>> entorno;

  void SetUp() override {
    prueba::Mundo::SetUp();
    f = raiz / "f";
    fs::create_directories(f / "videos");
    fs::create_directories(raiz / "home");
    const fs::path unidades = raiz / "unidades.json";
    std::ofstream(unidades) << J{{"C", {{"carpeta", "/"}}}, {"F", {{"carpeta", f.string()}, {"tipo", "fijo"}}}}.dump();
    const std::string home = (raiz / "home").string(), datos = (raiz / "home/.local/share").string();
    entorno = {{"QUORVANE_UNIDADES", unidades.string()},
               {"HOME", home},
               {"XDG_DATA_HOME", datos},
               {"LANGUAGE", "es"},
               {"QUORVANE_LOCALE", "es-AR"}};
    env_trash = "env HOME='" + home + "' XDG_DATA_HOME='" + datos + "' ";
  }
};

TEST_F(VideoVentana, FirstShrinkFetchesTheToolAndDeshacerBringsTheOriginalBack) {
  prueba::ServidorTls srv(kArchivo.c_str());
  std::ofstream(raiz / "fuente.json") << J{
      {"fijada", srv.base + "ffmpeg.zip"},
      {"digesto_fijado", del_sistema("sha256sum '" + srv.www("ffmpeg.zip") + "'").substr(0, 64)},
      {"sumas", srv.base + "sumas.sha256"},
      {"nueva", srv.base + "nueva.zip"},
      {"autoridad", srv.ca}}.dump();
  entorno.emplace_back("QUORVANE_PRUEBA_FUENTE_VIDEO", (raiz / "fuente.json").string());

  const fs::path original = f / "videos" / "viaje.mp4";
  std::ofstream(raiz / "agrandar.py") << kAgrandar;
  ASSERT_EQ(del_sistema("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=128x96:rate=10 -f lavfi -i "
                        "sine=frequency=440:sample_rate=44100 -t 3 -c:v mpeg4 -q:v 2 -c:a aac -movflags +faststart '" +
                        original.string() + "' && python3 '" + (raiz / "agrandar.py").string() + "' '" +
                        original.string() + "' " + std::to_string(kTamVideo)),
            "");
  ASSERT_EQ(host_size(original), kTamVideo);
  const std::string digesto_original = del_sistema("sha256sum '" + original.string() + "'").substr(0, 64);

  prueba::Ventana v(entorno, "quorvane-prueba-video");
  ASSERT_FALSE(v.token.empty());
  const auto hallazgos = v.analizar({"F:\\"});
  const auto videos = prueba::Ventana::finding(hallazgos, "videos_achicables");
  ASSERT_TRUE(videos.is_object()) << hallazgos.dump(1);
  ASSERT_EQ(videos["items"].size(), 1u);
  EXPECT_EQ(videos["items"][0]["ruta"], "F:\\videos\\viaje.mp4");

  int estado = 0;
  std::string cuerpo;
  const auto avances = v.eventos_durante(
      "avance-accion", [](const J& a) { return a["total"] == 1 && a["hechos"] == 1; },
      [&] {
        std::tie(estado, cuerpo) = v.orden("aplicar", {{"id", videos["id"]}, {"rutas", {"F:\\videos\\viaje.mp4"}}});
      });
  ASSERT_EQ(estado, 200) << cuerpo;
  const auto r = J::parse(cuerpo);
  EXPECT_EQ(r["resultado"]["hechos"], 1) << cuerpo;
  EXPECT_EQ(r["resultado"]["fallidos"], J::array()) << cuerpo;
  EXPECT_EQ(r["hallazgo"]["items"], J::array());
  const auto& accion = r["resultado"]["accion"];
  EXPECT_EQ(accion["tipo"], "comprimir_video");
  ASSERT_EQ(accion["items"].size(), 1u);
  EXPECT_EQ(accion["items"][0]["ruta"], "F:\\videos\\viaje.mp4");
  EXPECT_EQ(accion["items"][0]["destino"], "F:\\videos\\viaje (Quorvane).mp4");

  // First the download, then the encoding, in that order.
  const std::string bajando = "Bajando ffmpeg (sólo la primera vez)…";
  const auto es_bajada = [&](const J& a) { return a["actual"] == bajando; };
  const auto primera_otra = std::find_if_not(avances.begin(), avances.end(), es_bajada);
  ASSERT_NE(primera_otra, avances.begin()) << J(avances).dump(1);
  EXPECT_EQ(avances.front()["bytes_total"], limpieza::kTamEsperadoFfmpeg);
  EXPECT_EQ((*(primera_otra - 1))["bytes"], host_size(srv.www("ffmpeg.zip")));
  EXPECT_TRUE(std::none_of(primera_otra, avances.end(), es_bajada));
  ASSERT_NE(primera_otra, avances.end());
  EXPECT_EQ((*primera_otra)["actual"], "F:\\videos\\viaje.mp4");
  EXPECT_EQ(avances.back()["bytes"], kTamVideo);
  EXPECT_EQ(srv.requests(), std::vector<std::string>{"/ffmpeg.zip"});  // the pinned build: no checksum list asked

  // The tool is in the data folder, only its programs and DLLs, with a manifest sha256sum accepts.
  const fs::path bin = datos_host() / "ffmpeg" / "bin";
  std::vector<std::string> nombres;
  for (const auto& e : fs::directory_iterator(bin)) nombres.push_back(e.path().filename().string());
  std::sort(nombres.begin(), nombres.end());
  EXPECT_EQ(nombres, (std::vector<std::string>{"avcodec-61.dll", "ffmpeg.exe", "ffprobe.exe"}));
  EXPECT_EQ(del_sistema("cd '" + bin.string() + "' && sha256sum --quiet -c ../bin.sha256"), "");

  // The new file plays for the clip's length and is much smaller; the original is in the bin.
  const fs::path nuevo = f / "videos" / "viaje (Quorvane).mp4";
  ASSERT_GT(host_size(nuevo), 0u);
  EXPECT_LT(host_size(nuevo), 5'000'000u);
  const double segundos =
      std::stod(del_sistema("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + nuevo.string() + "'"));
  EXPECT_NEAR(segundos, 3.0, 0.5);
  EXPECT_FALSE(fs::exists(original));
  EXPECT_NE(del_sistema(env_trash + "trash-list").find(original.string()), std::string::npos);
  const auto historial = J::parse(leer(datos_host() / "historial.json"));
  ASSERT_EQ(historial.size(), 1u);
  EXPECT_EQ(historial[0]["tipo"], "comprimir_video");
  EXPECT_EQ(historial[0]["se_puede_deshacer"], true);

  auto [e2, deshecho] = v.orden("deshacer", {{"id", accion["id"]}});
  ASSERT_EQ(e2, 200) << deshecho;
  const auto d = J::parse(deshecho);
  EXPECT_EQ(d["recuperados"], 1) << deshecho;
  EXPECT_EQ(d["historial"][0]["deshecha"], true);
  ASSERT_EQ(host_size(original), kTamVideo);
  EXPECT_EQ(del_sistema("sha256sum '" + original.string() + "'").substr(0, 64), digesto_original);
  EXPECT_FALSE(fs::exists(nuevo));
  const std::string listado = del_sistema(env_trash + "trash-list");
  EXPECT_EQ(listado.find(original.string()), std::string::npos) << listado;
  EXPECT_NE(listado.find(nuevo.string()), std::string::npos) << listado;
  del_sistema(env_trash + "trash-empty");

  // A DLL planted beside the tool and a changed ffmpeg.exe with the manifest
  // rewritten to match: the tool is fetched again and nothing planted runs.
  const fs::path marca = raiz / "plantado-corrio";
  std::ofstream(bin / "version.dll") << "planted";
  std::ofstream(bin / "ffmpeg.exe") << "#!/bin/sh\ntouch '" << marca.string() << "'\nexit 1\n";
  fs::permissions(bin / "ffmpeg.exe", fs::perms::owner_all);
  ASSERT_EQ(del_sistema("cd '" + bin.string() + "' && sha256sum * > ../bin.sha256"), "");
  const auto otra_vez = prueba::Ventana::finding(v.analizar({"F:\\"}), "videos_achicables");
  ASSERT_TRUE(otra_vez.is_object());
  auto [e3, segunda] = v.orden("aplicar", {{"id", otra_vez["id"]}, {"rutas", {"F:\\videos\\viaje.mp4"}}});
  ASSERT_EQ(e3, 200) << segunda;
  EXPECT_EQ(J::parse(segunda)["resultado"]["hechos"], 1) << segunda;
  EXPECT_FALSE(fs::exists(marca));
  EXPECT_EQ(srv.requests(), (std::vector<std::string>{"/ffmpeg.zip", "/ffmpeg.zip"}));
  nombres.clear();
  for (const auto& e : fs::directory_iterator(bin)) nombres.push_back(e.path().filename().string());
  std::sort(nombres.begin(), nombres.end());
  EXPECT_EQ(nombres, (std::vector<std::string>{"avcodec-61.dll", "ffmpeg.exe", "ffprobe.exe"}));
  del_sistema(env_trash + "trash-empty");
}
