#pragma once
// Case mapping and UTF-16 to UTF-8 through ICU's C API alone, the part that
// both a static ICU and Windows' own icu.dll export. Header only: libraries
// that link ICU but not the layer use it too. An ill-formed sequence becomes
// U+FFFD, in either direction.
#include <unicode/ustring.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace plataforma {

inline std::string utf16_to_utf8(const UChar* u, std::size_t n) {
  std::string r(n * 3, '\0');  // one unit gives at most 3 bytes
  int32_t largo = 0;
  UErrorCode e = U_ZERO_ERROR;
  u_strToUTF8WithSub(r.data(), static_cast<int32_t>(r.size()), &largo, u, static_cast<int32_t>(n), 0xFFFD, nullptr, &e);
  r.resize(U_SUCCESS(e) ? static_cast<std::size_t>(largo) : 0);
  return r;
}

using TextoUtf16 = std::basic_string<UChar>;

inline TextoUtf16 utf8_to_utf16(std::string_view s) {
  TextoUtf16 r(s.size(), u'\0');  // one byte gives at most 1 unit
  int32_t largo = 0;
  UErrorCode e = U_ZERO_ERROR;
  u_strFromUTF8WithSub(r.data(), static_cast<int32_t>(r.size()), &largo, s.data(), static_cast<int32_t>(s.size()),
                       0xFFFD, nullptr, &e);
  r.resize(U_SUCCESS(e) ? static_cast<std::size_t>(largo) : 0);
  return r;
}

// Every letter upper- or lower-cased by the root locale's full mappings (a
// text may grow: "ß" upper-cased is "SS").
inline std::string map_case_unicode(std::string_view utf8, bool mayusculas) {
  const TextoUtf16 u = utf8_to_utf16(utf8);
  const UChar* origen = u.data();
  TextoUtf16 r(u.size() + 8, u'\0');
  for (int vuelta = 0; vuelta < 2; ++vuelta) {
    UErrorCode e = U_ZERO_ERROR;
    const auto cabe = static_cast<int32_t>(r.size());
    const int32_t largo = mayusculas ? u_strToUpper(r.data(), cabe, origen, static_cast<int32_t>(u.size()), "", &e)
                                     : u_strToLower(r.data(), cabe, origen, static_cast<int32_t>(u.size()), "", &e);
    if (e == U_BUFFER_OVERFLOW_ERROR) {
      r.assign(static_cast<std::size_t>(largo), u'\0');
      continue;
    }
    if (U_FAILURE(e)) return {};
    return utf16_to_utf8(r.data(), static_cast<std::size_t>(largo));
  }
  return {};
}

}  // namespace plataforma
