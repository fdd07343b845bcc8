/*
 * Turns UTF-8 into the forms Windows calls and PowerShell command lines take: doubled quotes,
 * UTF-16 units or bytes, and Base64. The helpers keep no state and can be chained; base64 over
 * utf16le_bytes, for one, gives the form PowerShell's -EncodedCommand reads.
 */
#include "plataforma/texto_windows.h"
#include "plataforma/texto.h"
#include "plataforma/unicode_c.h"

#include <sodium.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "win/proceso.h"

namespace plataforma {

std::string quote_powershell_single(std::string_view texto) {
  std::string r;
  r.reserve(texto.size());
  for (std::size_t i = 0; i < texto.size();) {
    const auto c = static_cast<unsigned char>(texto[i]);
    std::size_t largo = 1;
    // With "it's" the result is "it''s". A typographic quote is doubled as its whole three bytes;
    // a sequence cut short at the end of the text fails the length test and is copied byte by
    // byte.
    bool comilla = c == '\'';
    // U+2018..U+201B are E2 80 98..9B in UTF-8.
    if (c == 0xE2 && i + 2 < texto.size() && static_cast<unsigned char>(texto[i + 1]) == 0x80) {
      const auto t = static_cast<unsigned char>(texto[i + 2]);
      if (t >= 0x98 && t <= 0x9B) comilla = true, largo = 3;
    }
    r.append(texto.substr(i, largo));
    if (comilla) r.append(texto.substr(i, largo));
    i += largo;
  }
  return r;
}

std::vector<std::uint16_t> to_wide_nul(std::string_view texto) {
  const std::u16string ancho = win::MultiByteToWideChar(texto);
  std::vector<std::uint16_t> r(ancho.begin(), ancho.end());
  r.push_back(0);
  return r;
}

std::string utf16le_bytes(std::string_view texto) {
  std::string r;
  // Low byte first: U+20AC becomes AC 20.
  for (char16_t c : win::MultiByteToWideChar(texto)) {
    r += static_cast<char>(c & 0xFF);
    r += static_cast<char>(c >> 8);
  }
  return r;
}

std::string base64(std::string_view bytes) {
  // The length counts the terminating NUL: 3 bytes give 5, cut to 4 below.
  const std::size_t largo = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string r(largo, '\0');
  sodium_bin2base64(r.data(), largo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  r.resize(largo - 1);  // the terminating NUL
  return r;
}

std::string trim_bom_and_space(std::string_view s) {
  constexpr std::string_view BOM = "\xEF\xBB\xBF";
  while (s.starts_with(BOM)) s.remove_prefix(BOM.size());
  // Marks go first; U+FEFF is not Unicode white space, so one standing after a leading blank
  // stays.
  return std::string(trim_unicode_space(s));
}

std::string lower_first_letter(std::string_view utf8) {
  if (utf8.empty()) return {};
  int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(utf8.data(), i, static_cast<int32_t>(utf8.size()), c);
  if (c < 0) return std::string(utf8);
  // U8_NEXT has moved i past the first code point, 2 bytes for "Ñ".
  return map_case_unicode(utf8.substr(0, static_cast<std::size_t>(i)), false) +
         std::string(utf8.substr(static_cast<std::size_t>(i)));
}

}  // namespace plataforma
