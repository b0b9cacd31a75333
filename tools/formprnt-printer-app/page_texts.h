// The texts of the web page, in English and Japanese.
#pragma once

#include <string>

enum class Language { english, japanese };

// A new enumerator also needs its row in the texts table of page_texts.cc, or text() throws.
enum class Text {
  heading, intro, files, kept, preset, as_preset, zero_note, paper, orientation, portrait,
  landscape, source, copies, preview, print, refused, printed, console, download, pages,
  preview_title, no_files, not_printed, bad_form, too_large,
};

std::string text(Language language, Text which);
// "6: 7.0 pt, 2 x 1, A4 landscape"
std::string preset_label(Language language, int preset);
// Here and in the three functions below, a name without a label is returned as it is, never as an
// error or an empty text.
std::string attribute_label(Language language, const std::string& name);
std::string keyword_label(Language language, const std::string& keyword);
std::string media_label(Language language, const std::string& pwg);
std::string source_label(Language language, const std::string& source);
