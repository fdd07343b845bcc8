#pragma once
// Loading the rule catalogue in force for this machine, user and language,
// and the small operations that prepare an analysis from it.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "reglas/documento.h"
#include "reglas/web.h"

namespace reglas {

// The language services a load needs: the current two-letter code and the
// translation calls of the language engine. Tests hand in their own.
struct Traductor {
  std::string codigo = "es";
  // (Spanish, optional English twin) -> the text in the current language.
  std::function<std::string(const std::string&, const std::optional<std::string>&)> translate;
  // A Spanish text without a twin (group names, built-in kinds).
  std::function<std::string(const std::string&)> translate_builtin;
  // (Spanish, English) pair of a message.
  std::function<std::string(const std::string&, const std::string&)> pick_language_text;

  static Traductor espanol();
  // The process-wide language and dictionaries.
  static Traductor del_proceso();
};

// The build's own documents are broken: a fault of the build, not of input.
struct ErrorDeCompilacion : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Every %NAME% replaced by that variable's value; nothing when a variable is
// unset, empty or not text, or a "%" has no partner.
std::optional<std::string> expand_env_placeholders(std::string_view texto);

// The built-in document, parsed; throws ErrorDeCompilacion
// ("reglas.json inválido: ...") when it does not parse.
Reglas parse_built_in_rules();

// The catalogue: built-in rules or the newer signed web rules of
// `carpeta_datos` (signed with `clave`), only rules for Windows, texts in the language of `idioma`,
// names lower-cased, `prefijo_solo_en` resolved and `ignorar` attached.
Reglas load_rules(const std::string& carpeta_datos, const std::vector<std::string>& ignorar, const Traductor& idioma,
                  const WebPublicKey& clave = kClaveWeb);

// The same for this process: the data folder of `data_dir`, the ignored
// folders of the settings file, the process language.
Reglas load_rules();

Reglas drop_disabled_rules(const Reglas& reglas, const std::set<std::string>& apagados);

using escaneo::FindingOptions;
FindingOptions build_finding_options(const std::set<std::string>& apagados);

// Sort rank 0..9 of a group name, Spanish or already translated.
unsigned group_order(std::string_view grupo, const Traductor& idioma);

// One row of the table of built-in finding kinds, the one list of their ids.
struct FindingKind {
  const char* id;
  const char* titulo;
  const char* grupo;
  const char* riesgo;
  const char* explicacion;
  bool FindingOptions::*interruptor;  // the kind's switch
};
// The 19 kinds, in the table's fixed order (Spanish texts).
const std::vector<FindingKind>& finding_kind_catalogue();

}  // namespace reglas
