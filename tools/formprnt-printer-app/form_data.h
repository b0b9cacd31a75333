// The forms of the web page: multipart/form-data bodies (files and fields)
// and query strings, read without any fixed-size buffer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct FormPart {
  std::string name;
  std::string filename;  // the upload's name as the browser sent it; "" for a field
  bool is_file = false;
  std::string data;
};

// The boundary of a "multipart/form-data; boundary=..." content type, or "".
std::string multipart_boundary(std::string_view content_type);
// Splits a body into its parts; false when it is not well formed.
bool parse_multipart(std::string_view body, std::string_view boundary, std::vector<FormPart>& parts);
// "a=1&b=x%20y" into fields (is_file false), '+' as a space.
std::vector<FormPart> parse_query(std::string_view query);
// The first field of that name, or nullptr.
const FormPart* find_field(const std::vector<FormPart>& parts, std::string_view name);
