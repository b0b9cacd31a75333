// The font the emulator draws with: a family found through fontconfig, or
// a font file, opened once with FreeType and handed to cairo. Fontconfig
// answers every query with some font, so the family it returns is checked
// against the one asked for.
#pragma once

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <unordered_map>

constexpr const char* default_font_family = "IPAGothic";

struct GlyphInfo {
  unsigned index = 0;  // 0: the font has no glyph for the character
  double advance = 0;  // in em
};

class LoadedFont {
 public:
  LoadedFont() = default;
  ~LoadedFont();
  LoadedFont(const LoadedFont&) = delete;
  LoadedFont& operator=(const LoadedFont&) = delete;

  // Opens the face: from font_file when it is not empty, else the family.
  // Returns false with a message in error.
  bool open(const std::string& family, const std::string& font_file, std::string& error);

  GlyphInfo glyph(char32_t code);
  cairo_font_face_t* cairo_face() const { return cairo_face_; }
  const std::string& family() const { return family_; }
  const std::string& file() const { return file_; }
  double ascent() const { return ascent_; }    // em above the baseline
  double descent() const { return descent_; }  // em below the baseline

 private:
  bool open_file(const std::string& path, int index, std::string& error);

  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  cairo_font_face_t* cairo_face_ = nullptr;
  std::string family_;
  std::string file_;
  double ascent_ = 0.88;
  double descent_ = 0.12;
  std::unordered_map<char32_t, GlyphInfo> glyphs_;
};
