// The invariants of the real dictionaries, as built into the program.
#include <gtest/gtest.h>
#include <unicode/unorm2.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "idioma/idioma.h"
#include "idioma/texto_interno.h"
#include "plataforma/unicode_c.h"

namespace idioma {
namespace {

constexpr std::string_view kSix[] = {"pt", "fr", "de", "it", "ja", "zh"};
constexpr std::string_view kAll[] = {"pt", "fr", "de", "it", "ja", "zh", "en"};

std::multiset<std::string> placeholders_of(std::string_view text) {
  std::multiset<std::string> out;
  for (const Marcador& m : find_placeholders(text)) out.emplace(m.name);
  return out;
}

bool is_nfc(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  const auto u = plataforma::utf8_to_utf16(text);
  const bool ok = U_SUCCESS(status) && unorm2_isNormalized(nfc, u.data(), static_cast<int32_t>(u.size()), &status);
  return U_SUCCESS(status) && ok;
}

// Ends a sentence: after its closing quotes and brackets, "。" (or "！", "？").
bool ends_cjk_sentence(std::string_view value) {
  for (std::string_view closing : {"」", "』", "）", "\"", "”"}) {
    while (value.ends_with(closing)) value.remove_suffix(closing.size());
  }
  return value.ends_with("。") || value.ends_with("！") || value.ends_with("？");
}

// ". " after anything but another full stop ("carpeta... [--json" is fine).
bool has_latin_sentence_break(std::string_view value) {
  for (std::size_t at = value.find(". "); at != std::string_view::npos; at = value.find(". ", at + 1)) {
    if (at == 0 || value[at - 1] != '.') return true;
  }
  return false;
}

std::map<std::string, std::string> parsed(std::string_view code) {
  const nlohmann::json j = nlohmann::json::parse(embedded_document(code));
  return j.get<std::map<std::string, std::string>>();
}

TEST(Diccionarios, DocumentLayout) {
  for (std::string_view code : kAll) {
    const std::string doc(embedded_document(code));
    SCOPED_TRACE(std::string(code));
    ASSERT_TRUE(doc.starts_with("{\r\n") && doc.ends_with("}\r\n"));
    EXPECT_EQ(doc.find("\\u"), std::string::npos) << "escaped characters";
    std::istringstream lines(doc);
    std::string line, previous_key;
    std::size_t n = 0;
    while (std::getline(lines, line)) {
      ASSERT_TRUE(line.ends_with('\r')) << "line " << n << " does not end in CR LF";
      line.pop_back();
      if (line == "{" || line == "}") continue;
      ASSERT_TRUE(line.starts_with(" \"")) << line;
      const nlohmann::json entry =
          nlohmann::json::parse("{" + (line.ends_with(',') ? line.substr(0, line.size() - 1) : line) + "}");
      const std::string key = entry.begin().key();
      EXPECT_LT(previous_key, key) << "order";
      previous_key = key;
      ++n;
    }
    EXPECT_EQ(n, parsed(code).size());
    EXPECT_EQ(parse_dictionary_document(doc).size(), n);
  }
}

TEST(Diccionarios, SixLanguagesShareTheKeysAndEnglishOnlyKeysAreExactOnly) {
  std::set<std::string> keys;
  for (const auto& [k, v] : parsed("pt")) keys.insert(k);
  for (std::string_view code : kSix) {
    std::set<std::string> other;
    for (const auto& [k, v] : parsed(code)) other.insert(k);
    EXPECT_EQ(other, keys) << code;
  }
  for (const auto& [k, v] : parsed("en")) {
    if (!keys.contains(k)) {
      EXPECT_NE(k.find("}{"), std::string::npos) << "English only, yet not exact-only: " << k;
    }
  }
}

TEST(Diccionarios, EveryValueFollowsItsKey) {
  for (std::string_view code : kAll) {
    const bool cjk = code == "ja" || code == "zh";
    for (const auto& [key, value] : parsed(code)) {
      SCOPED_TRACE(std::string(code) + ": " + key);
      EXPECT_FALSE(value.empty());
      EXPECT_EQ(placeholders_of(value), placeholders_of(key));
      EXPECT_TRUE(is_nfc(key));
      EXPECT_TRUE(is_nfc(value));
      if (key.starts_with(' ') && !cjk) {
        EXPECT_TRUE(value.starts_with(' '));
      }
      if (cjk && key.ends_with('.') && !key.ends_with("..")) {
        EXPECT_TRUE(ends_cjk_sentence(value));
      }
      if (cjk) {
        EXPECT_FALSE(has_latin_sentence_break(value)) << value;
      }
    }
  }
}

TEST(Diccionarios, AreaFilesAgreeOnEveryKey) {
  const std::filesystem::path folder = std::filesystem::path(QUORVANE_SOURCE_DIR) / "src/idioma/textos";
  std::map<std::string, std::pair<nlohmann::json, std::string>> seen;
  for (const auto& file : std::filesystem::directory_iterator(folder)) {
    if (file.path().extension() != ".json") continue;
    std::ifstream in(file.path());
    const nlohmann::json area = nlohmann::json::parse(in);
    for (const auto& [key, entry] : area.items()) {
      auto [it, inserted] = seen.emplace(key, std::pair{entry, file.path().filename().string()});
      if (!inserted) {
        EXPECT_EQ(it->second.first, entry) << key << " in " << it->second.second << " and " << file.path();
      }
    }
  }
  EXPECT_EQ(seen.size(), parsed("en").size());
}

// The built-in English rows are keys of the six dictionaries: a finding's
// texts never stay Spanish in another language.
TEST(Diccionarios, BuiltInRowsAreKeys) {
  ASSERT_EQ(builtin_english_pairs().size(), 75u);
  for (std::string_view code : kSix) {
    const Diccionario* d = language_dictionary(code);
    ASSERT_NE(d, nullptr);
    for (const auto& [es, en] : builtin_english_pairs()) EXPECT_TRUE(d->contains(es)) << code << ": " << es;
  }
}

}  // namespace
}  // namespace idioma
