#include "mft/texto.h"

namespace mft {
namespace {

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | cp >> 6));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | cp >> 12));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | cp >> 18));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

constexpr std::uint32_t REEMPLAZO = 0xFFFD;

}  // namespace

std::string utf16le_to_utf8(const std::uint8_t* datos, std::size_t unidades) {
  std::string out;
  out.reserve(unidades);
  for (std::size_t i = 0; i < unidades; ++i) {
    std::uint32_t u = le16(datos + 2 * i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < unidades) {
      std::uint32_t v = le16(datos + 2 * (i + 1));
      if (v >= 0xDC00 && v <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        ++i;
        continue;
      }
    }
    append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? REEMPLAZO : u);
  }
  return out;
}

std::string sanitize_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  // Plain ASCII, the usual case, is taken as it is.
  std::size_t i = 0;
  while (i < s.size() && p[i] < 0x80) ++i;
  if (i == s.size()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  out.append(s.data(), i);
  while (i < s.size()) {
    std::uint8_t b = p[i];
    if (b < 0x80) {
      out.push_back(char(b));
      ++i;
      continue;
    }
    int largo = 0;
    std::uint8_t min2 = 0x80, max2 = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      largo = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      largo = 3;
      if (b == 0xE0) min2 = 0xA0;
      if (b == 0xED) max2 = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      largo = 4;
      if (b == 0xF0) min2 = 0x90;
      if (b == 0xF4) max2 = 0x8F;
    }
    if (largo == 0) {
      append_utf8(out, REEMPLAZO);
      ++i;
      continue;
    }
    // Take continuation bytes while they are valid; a short run is one bad sequence.
    std::size_t j = i + 1;
    int tomados = 1;
    while (tomados < largo && j < s.size()) {
      std::uint8_t c = p[j];
      bool ok = tomados == 1 ? (c >= min2 && c <= max2) : (c >= 0x80 && c <= 0xBF);
      if (!ok) break;
      ++j;
      ++tomados;
    }
    if (tomados == largo) {
      out.append(s.substr(i, largo));
    } else {
      append_utf8(out, REEMPLAZO);
    }
    i = j;
  }
  return out;
}

bool is_plain_entry_name(std::string_view n) {
  if (n.empty() || n == "." || n == "..") return false;
  for (std::size_t i = 0; i < n.size(); ++i) {
    auto c = static_cast<unsigned char>(n[i]);
    if (c == '/' || c == ':' || c == '\\' || c < 32 || c == 127) return false;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < n.size() && static_cast<unsigned char>(n[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(n[i + 1]) >= 0x80) {
      return false;
    }
  }
  return true;
}

}  // namespace mft
