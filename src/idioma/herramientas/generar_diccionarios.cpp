// Merges the area files of src/idioma/textos/ into one dictionary document per
// language (keys in code-point order, one entry a line, CR LF, UTF-8 as is)
// and a .cpp that embeds them.
//
//   generar_diccionarios <output folder> <generated .cpp> <area.json>...
//
// Fails, naming the file and the key, on malformed JSON, a repeated key in one
// file, an entry missing a language, and a key given two different entries by
// two area files.
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

constexpr std::array<const char*, 6> kOtherLanguages = {"pt", "fr", "de", "it", "ja", "zh"};

struct Fallo : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Builds the document and refuses a key that its object already has.
class SaxSinRepetidos : public nlohmann::json_sax<json> {
 public:
  json result;

  bool null() override { return put(nullptr); }
  bool boolean(bool v) override { return put(v); }
  bool number_integer(number_integer_t v) override { return put(v); }
  bool number_unsigned(number_unsigned_t v) override { return put(v); }
  bool number_float(number_float_t v, const string_t&) override { return put(v); }
  bool string(string_t& v) override { return put(v); }
  bool binary(binary_t&) override { return put(nullptr); }
  bool start_object(std::size_t) override {
    json* o = place(json::object());
    stack_.push_back(o);
    return true;
  }
  bool key(string_t& k) override {
    if (stack_.back()->contains(k)) {
      error = "clave repetida: \"" + k + "\"";
      return false;
    }
    key_ = k;
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    stack_.push_back(place(json::array()));
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override {
    error = "JSON mal formado cerca del byte " + std::to_string(position) + ": " + e.what();
    return false;
  }
  std::string error;

 private:
  json* place(json value) {
    if (stack_.empty()) {
      result = std::move(value);
      return &result;
    }
    json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(value));
      return &top.back();
    }
    top[key_] = std::move(value);
    return &top[key_];
  }
  bool put(json value) {
    place(std::move(value));
    return true;
  }
  std::vector<json*> stack_;
  std::string key_;
};

struct Entrada {
  std::map<std::string, std::string> textos;  // "en", "pt", ... "zh", "en_interfaz"
  bool solo_en = false;
  std::string origen;
  bool operator==(const Entrada& o) const { return textos == o.textos && solo_en == o.solo_en; }
};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Fallo(path.string() + ": no se pudo leer");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Entrada read_entry(const std::string& file, const std::string& key, const json& value) {
  auto fail = [&](const std::string& why) { return Fallo(file + ": \"" + key + "\": " + why); };
  if (!value.is_object()) throw fail("la entrada debe ser un objeto");
  Entrada e;
  e.origen = file;
  for (const auto& [member, text] : value.items()) {
    if (member == "solo_en") {
      if (!text.is_boolean()) throw fail("\"solo_en\" debe ser true o false");
      e.solo_en = text.get<bool>();
      continue;
    }
    const bool known = member == "en" || member == "en_interfaz" ||
                       std::find(kOtherLanguages.begin(), kOtherLanguages.end(), member) != kOtherLanguages.end();
    if (!known) throw fail("miembro desconocido \"" + member + "\"");
    if (!text.is_string()) throw fail("\"" + member + "\" debe ser un texto");
    e.textos[member] = text.get<std::string>();
  }
  if (!e.textos.contains("en")) throw fail("falta \"en\"");
  if (e.solo_en) {
    if (e.textos.size() != 1) throw fail("una entrada \"solo_en\" sólo lleva \"en\"");
  } else {
    for (const char* lang : kOtherLanguages) {
      if (!e.textos.contains(lang)) throw fail(std::string("falta \"") + lang + "\"");
    }
  }
  return e;
}

void append_json_string(std::string& out, const std::string& s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        if (c < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

std::string make_document(const std::map<std::string, Entrada>& entries, const std::string& lang, bool interface) {
  std::vector<std::pair<const std::string*, const std::string*>> rows;
  for (const auto& [key, e] : entries) {
    if (e.solo_en && (lang != "en" || interface)) continue;
    const std::string* value = nullptr;
    if (interface && e.textos.contains("en_interfaz")) {
      value = &e.textos.at("en_interfaz");
    } else {
      value = &e.textos.at(lang);
    }
    rows.emplace_back(&key, value);
  }
  std::string out = "{\r\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    out += ' ';
    append_json_string(out, *rows[i].first);
    out += ": ";
    append_json_string(out, *rows[i].second);
    if (i + 1 < rows.size()) out += ',';
    out += "\r\n";
  }
  out += "}\r\n";
  return out;
}

std::string cpp_literal(const std::string& document) {
  std::string out = "    \"";
  for (char c : document) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n\"\n    \"";
        break;
      default:
        out += c;
    }
  }
  out += "\"";
  return out;
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw Fallo(path.string() + ": no se pudo escribir");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "uso: generar_diccionarios <carpeta de salida> <archivo .cpp> <area.json>...\n";
    return 2;
  }
  try {
    const std::filesystem::path out_dir = argv[1];
    std::vector<std::string> areas(argv + 3, argv + argc);
    std::sort(areas.begin(), areas.end());
    std::map<std::string, Entrada> entries;
    for (const std::string& file : areas) {
      SaxSinRepetidos sax;
      const std::string text = read_file(file);
      if (!json::sax_parse(text, &sax) || !sax.error.empty()) throw Fallo(file + ": " + sax.error);
      if (!sax.result.is_object()) throw Fallo(file + ": debe ser un objeto JSON");
      for (const auto& [key, value] : sax.result.items()) {
        Entrada e = read_entry(file, key, value);
        auto [it, inserted] = entries.emplace(key, e);
        if (!inserted && !(it->second == e)) {
          throw Fallo("\"" + key + "\" tiene textos distintos en " + it->second.origen + " y " + file);
        }
      }
    }
    std::filesystem::create_directories(out_dir);
    std::string cpp =
        "// Generated by generar_diccionarios from src/idioma/textos/; do not edit.\n"
        "#include \"idioma/idioma.h\"\n\nnamespace idioma {\nnamespace {\n";
    std::vector<std::string> langs(kOtherLanguages.begin(), kOtherLanguages.end());
    langs.push_back("en");
    for (const std::string& lang : langs) {
      const std::string doc = make_document(entries, lang, false);
      write_file(out_dir / (lang + ".json"), doc);
      cpp += "constexpr char kDocumento_" + lang + "[] =\n" + cpp_literal(doc) + ";\n";
    }
    write_file(out_dir / "interfaz_en.json", make_document(entries, "en", true));
    cpp += "}  // namespace\n\nstd::string_view embedded_document(std::string_view code) {\n";
    for (const std::string& lang : langs) {
      cpp += "  if (code == \"" + lang + "\") return {kDocumento_" + lang + ", sizeof kDocumento_" + lang + " - 1};\n";
    }
    cpp += "  return {};\n}\n\n}  // namespace idioma\n";
    write_file(argv[2], cpp);
  } catch (const std::exception& e) {
    std::cerr << "generar_diccionarios: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
