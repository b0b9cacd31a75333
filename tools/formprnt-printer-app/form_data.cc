/*
 * Turns the raw text of a web form into a list of FormPart values, by two routes. For an upload,
 * multipart_boundary takes the boundary out of the content type and parse_multipart cuts the body
 * at it; a query string goes straight to parse_query. Either list can be searched with find_field.
 * The parts own copies of their text, so the request buffer may go once parsing is done.
 */
#include "form_data.h"

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' without two hex digits after it is kept as it stands: "%41" gives 4 * 16 + 1 = 65, "A",
// while "%zz" stays "%zz".
std::string url_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() &&
               hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The value of key="..." in a header line, or "" (found tells which).
std::string header_parameter(std::string_view line, std::string_view key, bool& found) {
  found = false;
  const std::string pattern = std::string(key) + "=\"";
  for (size_t at = line.find(pattern); at != std::string_view::npos; at = line.find(pattern, at + 1)) {
    // The key must start a parameter: "filename=" holds "name=" too.
    if (at > 0 && line[at - 1] != ' ' && line[at - 1] != ';') continue;
    const size_t start = at + pattern.size();
    const size_t end = line.find('"', start);
    if (end == std::string_view::npos) return "";
    found = true;
    return std::string(line.substr(start, end - start));
  }
  return "";
}

// Folds only the ASCII letters of text, whatever the locale, so prefix must be given in lower
// case.
bool starts_with_folded(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string multipart_boundary(std::string_view content_type) {
  if (!starts_with_folded(content_type, "multipart/form-data")) return "";
  const size_t at = content_type.find("boundary=");
  if (at == std::string_view::npos) return "";
  std::string boundary(content_type.substr(at + 9));
  if (const size_t end = boundary.find(';'); end != std::string::npos) boundary.resize(end);
  if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"') {
    boundary = boundary.substr(1, boundary.size() - 2);
  }
  return boundary.size() <= 70 ? boundary : "";
}

// Appends to parts without clearing it, and on false the parts read before the fault are still
// there. At the top of each round, at stands just behind a boundary, where "--" ends the body and
// CRLF opens another part.
bool parse_multipart(std::string_view body, std::string_view boundary, std::vector<FormPart>& parts) {
  if (boundary.empty()) return false;
  const std::string opening = "--" + std::string(boundary);
  // The CRLF before a boundary belongs to the boundary, so it does not end up in the part's data.
  const std::string separator = "\r\n" + opening;
  if (body.substr(0, opening.size()) != opening) return false;
  size_t at = opening.size();
  for (;;) {
    if (body.substr(at, 2) == "--") return true;  // the closing boundary
    if (body.substr(at, 2) != "\r\n") return false;
    at += 2;
    const size_t headers_end = body.find("\r\n\r\n", at);
    if (headers_end == std::string_view::npos) return false;
    FormPart part;
    bool named = false;
    // The blank line's first CRLF also ends the last header, so the bound of headers_end + 2 lets
    // that header be read and then stops the loop.
    for (size_t line_start = at; line_start < headers_end + 2;) {
      const size_t line_end = body.find("\r\n", line_start);
      const std::string_view line = body.substr(line_start, line_end - line_start);
      if (starts_with_folded(line, "content-disposition:")) {
        part.name = header_parameter(line, "name", named);
        part.filename = header_parameter(line, "filename", part.is_file);
      }
      line_start = line_end + 2;
    }
    if (!named) return false;
    const size_t data_start = headers_end + 4;
    const size_t data_end = body.find(separator, data_start);
    if (data_end == std::string_view::npos) return false;
    part.data = std::string(body.substr(data_start, data_end - data_start));
    parts.push_back(std::move(part));
    at = data_end + separator.size();
  }
}

// Splits at '&' and '=' before decoding, so an encoded "%26" stays inside its value. "a" without
// '=' gives a field with empty data; a pair with an empty name is dropped.
std::vector<FormPart> parse_query(std::string_view query) {
  std::vector<FormPart> fields;
  while (!query.empty()) {
    const size_t end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    const size_t equals = pair.find('=');
    FormPart field;
    field.name = url_decode(pair.substr(0, equals));
    if (equals != std::string_view::npos) field.data = url_decode(pair.substr(equals + 1));
    if (!field.name.empty()) fields.push_back(std::move(field));
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return fields;
}

// The pointer leads into parts and holds only until that vector is changed or destroyed.
const FormPart* find_field(const std::vector<FormPart>& parts, std::string_view name) {
  for (const FormPart& part : parts) {
    if (part.name == name) return &part;
  }
  return nullptr;
}
