// The build step that merges the area files refuses what would corrupt them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

const std::string kHola =
    R"("Hola": {"en": "Hi", "pt": "Oi", "fr": "Salut", "de": "Hallo", "it": "Ciao", "ja": "やあ", "zh": "你好"})";

int run_generator(const std::vector<std::string>& areas) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("idioma-gen-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  std::string command = std::string(QUORVANE_BIN_DIR) + "/generar_diccionarios " + (dir / "out").string() + " " +
                        (dir / "g.cpp").string();
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const fs::path file = dir / ("area" + std::to_string(i) + ".json");
    std::ofstream(file) << areas[i];
    command += " " + file.string();
  }
  const int rc = std::system((command + " 2>/dev/null").c_str());
  fs::remove_all(dir);
  return rc;
}

TEST(Generador, RefusesWhatWouldCorruptTheDocuments) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"{" + kHola + "}"}, true},
      {{"{" + kHola + "}", "{" + kHola + "}"}, true},  // the same entry twice agrees
      {{"{" + kHola + "}",
        R"({"Hola": {"en": "Hello", "pt": "Oi", "fr": "Salut", "de": "Hallo", "it": "Ciao", "ja": "やあ", "zh": "你好"}})"},
       false},
      {{"{" + kHola + ", " + kHola + "}"}, false},         // repeated in one file
      {{R"({"Hola": {"en": "Hi", "pt": "Oi"}})"}, false},  // languages missing
      {{R"({"{a}{b} x": {"en": "{a}{b} x", "solo_en": true}})"}, true},
      {{R"({"Hola": {"en": "Hi", "pt": "Oi", "fr": "Salut", "de": "Hallo", "it": "Ciao", "ja": "やあ", "zh": "你好", "ru": "x"}})"},
       false},
      {{"{" + kHola}, false},
  };
  for (const auto& [areas, ok] : cases) EXPECT_EQ(run_generator(areas) == 0, ok) << areas.back();
}

}  // namespace
