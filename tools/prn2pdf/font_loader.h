// The font the emulator draws with: a family found through fontconfig, or
// a font file, opened once with FreeType and handed to cairo. Fontconfig
// answers every query with some font, so the family it returns is checked
// against the one asked for.
#pragma once

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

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

  // The glyph of a character, from a table filled when the font opened:
  // reading it is safe from any thread. Code page 932 holds only characters
  // of the Basic Multilingual Plane; any other code has no glyph here.
  GlyphInfo glyph(char32_t code) const;
  cairo_font_face_t* cairo_face() const { return cairo_face_; }
  // A FreeType face of its own on the same font file, for a thread that
  // draws beside others (a face is not to be shared between threads). The
  // caller lets go of both. False with a message.
  bool open_freetype_face(FT_Library& library, FT_Face& face, std::string& error) const;
  const std::string& family() const { return family_; }
  const std::string& file() const { return file_; }
  double ascent() const { return ascent_; }    // em above the baseline
  double descent() const { return descent_; }  // em below the baseline

 private:
  static constexpr char32_t glyph_table_size = 0x10000;
  bool open_file(const std::string& path, int index, std::string& error);
  void fill_glyphs();

  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  cairo_font_face_t* cairo_face_ = nullptr;
  std::string family_;
  std::string file_;
  int index_ = 0;  // of the face in the file
  double ascent_ = 0.88;
  double descent_ = 0.12;
  std::vector<GlyphInfo> glyphs_;  // by code point
};
