#include "font_loader.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include FT_ADVANCES_H

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

const cairo_user_data_key_t face_key{};

// What cairo's font face keeps alive: the FreeType face and its library,
// let go together when cairo drops the font face (its caches may hold it
// longer than the LoadedFont).
struct FreeTypeFace {
  FT_Library library;
  FT_Face face;
};

void release_face(void* data) {
  auto* owned = static_cast<FreeTypeFace*>(data);
  FT_Done_Face(owned->face);
  FT_Done_FreeType(owned->library);
  delete owned;
}

// A cairo font face that owns the FreeType face and its library from now
// on; null with a message when cairo will not take it (the face and the
// library are let go then).
cairo_font_face_t* hand_to_cairo(FT_Library library, FT_Face face, std::string& error) {
  cairo_font_face_t* cairo_face = cairo_ft_font_face_create_for_ft_face(face, 0);
  auto* owned = new FreeTypeFace{library, face};
  if (cairo_font_face_set_user_data(cairo_face, &face_key, owned, release_face) !=
      CAIRO_STATUS_SUCCESS) {
    delete owned;
    cairo_font_face_destroy(cairo_face);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    error = "cannot hand the font to cairo";
    return nullptr;
  }
  return cairo_face;
}

// Fontconfig's answer for family, or an empty path when its best match is
// some other family.
bool match_family(const std::string& family, std::string& path, int& index, std::string& error) {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) {
    error = "cannot initialise fontconfig";
    return false;
  }
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  bool found = false;
  if (match != nullptr) {
    FcChar8* name = nullptr;
    for (int n = 0; FcPatternGetString(match, FC_FAMILY, n, &name) == FcResultMatch; ++n) {
      if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family.c_str())) == 0) {
        found = true;
        break;
      }
    }
    FcChar8* file = nullptr;
    if (found && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      path = reinterpret_cast<const char*>(file);
      if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    } else {
      found = false;
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  if (!found) {
    error = "font family \"" + family + "\" not found";
    if (family == default_font_family) error += " (Debian: apt-get install fonts-ipafont-gothic)";
  }
  return found;
}

}  // namespace

LoadedFont::~LoadedFont() {
  if (cairo_face_ != nullptr) {
    cairo_font_face_destroy(cairo_face_);  // cairo lets the FreeType face go
    return;
  }
  if (face_ != nullptr) FT_Done_Face(face_);
  if (library_ != nullptr) FT_Done_FreeType(library_);
}

bool LoadedFont::open(const std::string& family, const std::string& font_file, std::string& error) {
  if (!font_file.empty()) return open_file(font_file, 0, error);
  std::string path;
  int index = 0;
  if (!match_family(family, path, index, error)) return false;
  return open_file(path, index, error);
}

bool LoadedFont::open_file(const std::string& path, int index, std::string& error) {
  if (FT_Init_FreeType(&library_) != 0) {
    library_ = nullptr;
    error = "cannot initialise FreeType";
    return false;
  }
  // FreeType says little about why a file does not open: whether it can be
  // read at all is asked first, so a file that is not a font is told apart.
  struct stat info;
  std::FILE* readable = std::fopen(path.c_str(), "rb");
  const int open_errno = errno;
  if (readable != nullptr) std::fclose(readable);
  if (readable == nullptr || stat(path.c_str(), &info) != 0) {
    error = "cannot open font file " + path + ": " + std::strerror(open_errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    error = "cannot open font file " + path + ": " + std::strerror(EISDIR);
    return false;
  }
  const FT_Error opened = FT_New_Face(library_, path.c_str(), index, &face_);
  if (opened != 0) {
    face_ = nullptr;
    if (opened == FT_Err_Out_Of_Memory) throw std::bad_alloc();
    error = "font file " + path + " is not a font";
    return false;
  }
  if (!FT_IS_SCALABLE(face_) || face_->units_per_EM == 0) {
    error = "font file " + path + " holds no scalable font";
    return false;
  }
  file_ = path;
  index_ = index;
  family_ = face_->family_name != nullptr ? face_->family_name : "";
  ascent_ = static_cast<double>(face_->ascender) / face_->units_per_EM;
  descent_ = -static_cast<double>(face_->descender) / face_->units_per_EM;
  fill_glyphs();
  cairo_face_ = hand_to_cairo(library_, face_, error);
  if (cairo_face_ == nullptr) face_ = nullptr, library_ = nullptr;  // let go already
  return cairo_face_ != nullptr;
}

void LoadedFont::fill_glyphs() {
  glyphs_.assign(glyph_table_size, GlyphInfo{});
  FT_UInt index = 0;
  // Every character the font maps, through its character map.
  for (FT_ULong code = FT_Get_First_Char(face_, &index); index != 0;
       code = FT_Get_Next_Char(face_, code, &index)) {
    if (code >= glyph_table_size) break;
    FT_Fixed advance = 0;
    if (FT_Get_Advance(face_, index, FT_LOAD_NO_SCALE, &advance) != 0) continue;
    glyphs_[code] = {index, static_cast<double>(advance) / face_->units_per_EM};
  }
}

GlyphInfo LoadedFont::glyph(char32_t code) const {
  return code < glyphs_.size() ? glyphs_[code] : GlyphInfo{};
}

bool LoadedFont::open_freetype_face(FT_Library& library, FT_Face& face, std::string& error) const {
  library = nullptr;
  face = nullptr;
  if (FT_Init_FreeType(&library) != 0) {
    library = nullptr;
    error = "cannot initialise FreeType";
    return false;
  }
  if (FT_New_Face(library, file_.c_str(), index_, &face) != 0) {
    face = nullptr;
    FT_Done_FreeType(library);
    library = nullptr;
    error = "cannot open font file " + file_;
    return false;
  }
  return true;
}
