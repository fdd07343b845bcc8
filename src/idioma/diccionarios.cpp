// Dictionaries and their templates, made per language on first need.
#include <re2/re2.h>
#include <re2/set.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "idioma/costuras.h"
#include "idioma/idioma.h"
#include "idioma/texto_interno.h"

namespace idioma {
namespace {

// Texts longer than this, and paths, never reach the templates.
constexpr std::size_t kMaxTemplateText = 2000;
// A key with fewer letters of its own is too general: its placeholders would match unrelated
// texts.
constexpr unsigned kMinTemplateLetters = 12;

// A dictionary key with placeholders, turned into an expression. placeholder_names[i] belongs to
// capture group i + 1, in the key's order.
struct TextTemplate {
  unsigned letter_count = 0;
  std::vector<std::string> placeholder_names;
  std::string translation;
  std::string pattern;
  std::unique_ptr<RE2> re;
};

// The matcher reports patterns by number, and number i is templates[i], so the vector must not
// change once the matcher is built.
struct TemplateSet {
  std::vector<TextTemplate> templates;
  std::unique_ptr<RE2::Set> matcher;  // null: the language has no templates
};

// Each flag guards the field after it, so concurrent first lookups build it once and then read it
// without a lock.
struct Lengua {
  std::once_flag dictionary_once;
  Diccionario dictionary;
  std::once_flag templates_once;
  TemplateSet templates;
};

struct Catalogo {
  std::array<Lengua, 8> lenguas;
};

// Returns the pointer by reference so that drop_loaded_documents can swap the whole catalogue; a
// once_flag can't be reset. The catalogue in place at exit is not destroyed, so later lookups
// still find it.
Catalogo*& catalogo() {
  static Catalogo* actual = new Catalogo{};
  return actual;
}

std::string document_for(const Catalogo&, std::string_view code) {
  if (auto fuente = costuras::document_source()) return fuente(code);
  return std::string(embedded_document(code));
}

bool needs_escape(char c) {
  static constexpr std::string_view kMeta = "#$&()*+-.?[]\\^{}|~";
  return kMeta.find(c) != std::string_view::npos;
}

void append_escaped(std::string& out, std::string_view literal) {
  for (char c : literal) {
    if (needs_escape(c)) out += '\\';
    out += c;
  }
}

// Turns "Quedan {n} elementos" into "(?s)^Quedan (.+?) elementos$": literal parts escaped, each
// placeholder a group of at least one character, line breaks included. Gives nothing for keys that
// can't serve as templates.
std::optional<TextTemplate> make_template(const std::string& key, const std::string& value) {
  // Two placeholders side by side have no text between them to tell where one value ends.
  if (key.find('{') == std::string::npos || key.find("}{") != std::string::npos) return std::nullopt;
  TextTemplate t;
  std::string literal_text;  // the key without its placeholders
  t.pattern = "(?s)^";
  std::size_t previous = 0;
  for (const Marcador& m : find_placeholders(key)) {
    std::string_view literal(key.data() + previous, m.begin - previous);
    append_escaped(t.pattern, literal);
    literal_text += literal;
    t.pattern += "(.+?)";
    t.placeholder_names.emplace_back(m.name);
    previous = m.end;
  }
  std::string_view rest(key.data() + previous, key.size() - previous);
  append_escaped(t.pattern, rest);
  literal_text += rest;
  t.pattern += "$";
  t.letter_count = count_letters(literal_text);
  if (t.letter_count < kMinTemplateLetters) return std::nullopt;
  RE2::Options options;
  options.set_log_errors(false);
  t.re = std::make_unique<RE2>(t.pattern, options);
  if (!t.re->ok()) return std::nullopt;
  t.translation = value;
  return t;
}

void build_templates(const Diccionario& dictionary, TemplateSet& set) {
  for (const auto& [key, value] : dictionary) {
    if (auto t = make_template(key, value)) set.templates.push_back(std::move(*t));
  }
  // The template with the most letters of its own is the most specific and goes first; first_match
  // relies on this order. Ties fall back to the pattern text.
  std::sort(set.templates.begin(), set.templates.end(), [](const TextTemplate& a, const TextTemplate& b) {
    if (a.letter_count != b.letter_count) return a.letter_count > b.letter_count;
    return a.pattern < b.pattern;
  });
  if (set.templates.empty()) return;
  RE2::Options options;
  options.set_log_errors(false);
  // 256 MiB, since one automaton holds every template of the language.
  options.set_max_mem(std::int64_t{256} << 20);
  auto matcher = std::make_unique<RE2::Set>(options, RE2::ANCHOR_BOTH);
  for (std::size_t i = 0; i < set.templates.size(); ++i) {
    // The numbers must equal the vector's indexes. On a mismatch or a failed compile the matcher
    // stays null, and the language works with exact entries only.
    if (matcher->Add(set.templates[i].pattern, nullptr) != static_cast<int>(i)) return;
  }
  if (!matcher->Compile()) return;
  set.matcher = std::move(matcher);
}

// Null for unknown codes and for Spanish, which is the language of the keys and has no dictionary.
Lengua* lengua_of(std::string_view code) {
  auto index = index_of_code(code);
  if (!index || *index == ES) return nullptr;
  return &catalogo()->lenguas[*index];
}

// Loads the dictionary before building from it. `code` must be one that lengua_of accepts, since
// the dictionary pointer is used unchecked.
const TemplateSet& templates_of(std::string_view code, Lengua& l) {
  const Diccionario* d = language_dictionary(code);
  std::call_once(l.templates_once, [&] { build_templates(*d, l.templates); });
  return l.templates;
}

// The first template in set order that matches the whole text.
const TextTemplate* first_match(const TemplateSet& set, std::string_view text, std::vector<std::string>& groups) {
  if (!set.matcher) return nullptr;
  std::vector<int> hits;
  RE2::Set::ErrorInfo info{};
  const TextTemplate* found = nullptr;
  if (set.matcher->Match(text, &hits, &info)) {
    if (hits.empty()) return nullptr;
    // Hits come in no promised order; the smallest index is the most specific template.
    found = &set.templates[*std::min_element(hits.begin(), hits.end())];
  } else if (info.kind != RE2::Set::kNoError) {
    // The combined automaton ran out of memory: one by one gives the same answer.
    for (const TextTemplate& t : set.templates) {
      if (RE2::FullMatch(text, *t.re)) {
        found = &t;
        break;
      }
    }
  }
  if (!found) return nullptr;
  // The set tells which pattern matched but not its groups, so the chosen one runs again to
  // capture them. `args` and `pieces` have their final size before their addresses are taken.
  const int n = found->re->NumberOfCapturingGroups();
  std::vector<re2::StringPiece> pieces(n);
  std::vector<RE2::Arg> args(n);
  std::vector<const RE2::Arg*> arg_ptrs(n);
  for (int i = 0; i < n; ++i) {
    args[i] = &pieces[i];
    arg_ptrs[i] = &args[i];
  }
  if (!RE2::FullMatchN(text, *found->re, arg_ptrs.data(), n)) return nullptr;
  groups.clear();
  // The pieces point into `text`, so they are copied out.
  for (const auto& p : pieces) groups.emplace_back(p.data(), p.size());
  return found;
}

}  // namespace

// Malformed JSON, or a document that is not an object, gives an empty dictionary; a single value
// that is not a string rejects all the entries.
Diccionario parse_dictionary_document(std::string_view document) {
  Diccionario out;
  nlohmann::json j = nlohmann::json::parse(document, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return out;
  for (auto& [key, value] : j.items()) {
    if (!value.is_string()) return {};
    out.emplace(key, value.get<std::string>());
  }
  return out;
}

// Reads the document on the first call for a language. The pointer stays valid until
// drop_loaded_documents.
const Diccionario* language_dictionary(std::string_view code) {
  Lengua* l = lengua_of(code);
  if (!l) return nullptr;
  Catalogo& c = *catalogo();
  std::call_once(l->dictionary_once, [&] { l->dictionary = parse_dictionary_document(document_for(c, code)); });
  return &l->dictionary;
}

// Goes from the cheapest and most exact to the loosest: the text itself, the text with a leading
// space, then the templates. No result means the caller has no translation.
std::optional<std::string> dictionary_lookup(std::string_view code, std::string_view text) {
  Lengua* l = lengua_of(code);
  if (!l) return std::nullopt;
  const Diccionario& d = *language_dictionary(code);
  if (auto it = d.find(text); it != d.end()) return it->second;
  // Some texts may be stored with a leading space; the value found is returned as stored.
  std::string spaced = " ";
  spaced += text;
  if (auto it = d.find(spaced); it != d.end()) return it->second;
  if (text.size() > kMaxTemplateText || text.starts_with('/')) return std::nullopt;
  std::vector<std::string> groups;
  const TextTemplate* t = first_match(templates_of(code, *l), text, groups);
  if (!t) return std::nullopt;
  PlaceholderValues values;
  for (std::size_t i = 0; i < t->placeholder_names.size() && i < groups.size(); ++i) {
    values.emplace_back(t->placeholder_names[i], groups[i]);
  }
  return fill_placeholders(t->translation, values);
}

// The new catalogue is in place before the old one is deleted. Pointers from language_dictionary
// dangle afterwards, so no lookup may be running meanwhile.
void costuras::drop_loaded_documents() { delete std::exchange(catalogo(), new Catalogo{}); }

}  // namespace idioma
