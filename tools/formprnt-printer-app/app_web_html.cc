// The HTML of a printer's web page, in Japanese and English: the upload
// field, the preset and the settings with the state's values, then the
// refusal, the console, the PDF link and the first pages as pictures.
#include <fstream>
#include <sstream>

#include "app_web.h"

namespace {

// Three bytes become four characters, and "=" fills up a short last group: "Man" gives "TWFu",
// "Ma" gives "TWE=" and "M" gives "TQ==".
std::string base64(const std::string& bytes) {
  static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size because size() - 2 would wrap round to a huge number for an input of
  // fewer than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts matter: where char is signed, a byte from 0x80 up would be negative and its sign
    // bits would spoil the other two bytes.
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], table[v & 63]};
  }
  if (i < bytes.size()) {
    // One or two bytes are left, and the missing ones count as zero. For "M", v is 0x4D0000: its
    // top six bits are 19, "T", and the next six are 16, "Q".
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += table[v >> 18];
    out += table[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? table[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// papplClientHTMLPrintf escapes the text of every %s; its formats are HTML.
void write_select(pappl_client_t* client, const char* name,
                  const std::vector<std::pair<std::string, std::string>>& choices,
                  const std::string& chosen) {
  // The name serves as the id too, so that the row's label finds the field. When chosen matches no
  // choice, no option is marked and the browser picks by itself, normally the first.
  papplClientHTMLPrintf(client, "<select name=\"%s\" id=\"%s\">", name, name);
  for (const auto& [value, label] : choices) {
    papplClientHTMLPrintf(client, "<option value=\"%s\"%s>%s</option>", value.c_str(),
                          value == chosen ? " selected" : "", label.c_str());
  }
  papplClientHTMLPuts(client, "</select>");
}

// The field names written here are the keys of state.values: handle_post stores what comes back
// under the same names, and form_settings looks them up there. A name changed on one side only
// would lose the setting.
void write_settings(pappl_client_t* client, const PageState& state) {
  const Language lang = state.language;
  auto value = [&state](const char* name) {
    const auto it = state.values.find(name);
    return it == state.values.end() ? std::string() : it->second;
  };
  // Leaves the table cell open; the caller writes the field and then closes cell and row.
  auto row = [client](const std::string& label, const char* name) {
    papplClientHTMLPrintf(client, "<tr><th><label for=\"%s\">%s</label></th><td>", name,
                          label.c_str());
  };
  std::vector<std::pair<std::string, std::string>> presets;
  for (int n = 0; n < 10; ++n) presets.push_back({std::to_string(n), preset_label(lang, n)});
  row(text(lang, Text::preset), "formprnt-preset");
  write_select(client, "formprnt-preset", presets, value("formprnt-preset"));
  papplClientHTMLPuts(client, "</td></tr>");

  for (const VendorAttribute& attribute : formprnt_attributes()) {
    // The preset already has its row above, and a second field of that name would be sent as well.
    // The string_view makes this a comparison of text, not of pointers.
    if (attribute.name == std::string_view("formprnt-preset")) continue;
    row(attribute_label(lang, attribute.name), attribute.name);
    // The box sends "true" when ticked and nothing otherwise; handle_post turns the missing field
    // into "false".
    if (attribute.kind == AttributeKind::boolean) {
      papplClientHTMLPrintf(
          client, "<input type=\"checkbox\" name=\"%s\" id=\"%s\" value=\"true\"%s>",
          attribute.name, attribute.name, value(attribute.name) == "true" ? " checked" : "");
    } else if (attribute.kind == AttributeKind::keyword) {
      std::vector<std::pair<std::string, std::string>> choices;
      for (const char* keyword : attribute.keywords)
        choices.push_back({keyword, keyword_label(lang, keyword)});
      write_select(client, attribute.name, choices, value(attribute.name));
    } else if (attribute.kind == AttributeKind::integer_list) {
      std::vector<std::pair<std::string, std::string>> choices;
      // Sizes are in tenths of a point: 105 is shown as "10.5 pt", while the value sent stays 105.
      // Zero is labelled as leaving the size to the preset.
      for (int size : attribute.integers) {
        choices.push_back({std::to_string(size),
                           size == 0 ? text(lang, Text::as_preset)
                                     : std::to_string(size / 10) + "." + std::to_string(size % 10) + " pt"});
      }
      write_select(client, attribute.name, choices, value(attribute.name));
    } else {
      // The value is written back as it was entered, so a number that was refused is still there
      // to correct.
      papplClientHTMLPrintf(client, "<input type=\"number\" name=\"%s\" id=\"%s\" value=\"%s\">",
                            attribute.name, attribute.name, value(attribute.name).c_str());
      if (attribute.low == 0)
        papplClientHTMLPrintf(client, " <small>%s</small>", text(lang, Text::zero_note).c_str());
    }
    papplClientHTMLPuts(client, "</td></tr>");
  }

  std::vector<std::pair<std::string, std::string>> media;
  for (const MediaName& name : supported_media()) media.push_back({name.pwg, media_label(lang, name.pwg)});
  row(text(lang, Text::paper), "media");
  write_select(client, "media", media, value("media"));
  papplClientHTMLPuts(client, "</td></tr>");
  row(text(lang, Text::orientation), "orientation");
  // These words must match form_settings, which maps portrait to 3, landscape to 4 and everything
  // else to 7. "none" is also what fill_defaults sets.
  write_select(client, "orientation",
               {{"none", text(lang, Text::as_preset)},
                {"portrait", text(lang, Text::portrait)},
                {"landscape", text(lang, Text::landscape)}},
               value("orientation"));
  papplClientHTMLPuts(client, "</td></tr>");
  std::vector<std::pair<std::string, std::string>> sources;
  for (const char* source : supported_sources()) sources.push_back({source, source_label(lang, source)});
  row(text(lang, Text::source), "media-source");
  write_select(client, "media-source", sources, value("media-source"));
  papplClientHTMLPuts(client, "</td></tr>");
  row(text(lang, Text::copies), "copies");
  // Copies stay text until form_settings, which takes one to four digits and turns other input,
  // such as "2x", into 0.
  papplClientHTMLPrintf(client, "<input type=\"number\" name=\"copies\" id=\"copies\" value=\"%s\"></td></tr>",
                        value("copies").c_str());
}

// The blocks are independent, and one request can fill several. A failed print shows its problem
// together with the console and the PDF link, while a setting refused before the run leaves only
// the problem.
void write_results(pappl_client_t* client, const std::string& path, const PageState& state) {
  const Language lang = state.language;
  if (!state.problem.empty()) {
    papplClientHTMLPrintf(client, "<p id=\"refused\" style=\"color:#c00\"><b>%s</b> %s</p>",
                          text(lang, Text::refused).c_str(),
                          state.problem.c_str());
  }
  if (state.printed_job > 0) {
    papplClientHTMLPrintf(client, "<p id=\"printed\">%s %d</p>",
                          text(lang, Text::printed).c_str(), state.printed_job);
  }
  if (!state.console.empty()) {
    papplClientHTMLPrintf(client, "<h3>%s</h3><pre id=\"console\">%s</pre>",
                          text(lang, Text::console).c_str(),
                          state.console.c_str());
  }
  if (state.has_pdf) {
    // serve_page answers this link through send_pdf, which works only as long as the draft is
    // kept. The format string is not escaped, so the ampersand has to be written as an entity
    // here.
    papplClientHTMLPrintf(client,
                          "<p><a id=\"pdf\" download=\"formprnt.pdf\" href=\"%s?draft=%s&amp;pdf=1\">%s</a> "
                          "(%d %s)</p>",
                          path.c_str(), state.draft.c_str(),
                          text(lang, Text::download).c_str(), state.pages,
                          text(lang, Text::pages).c_str());
  }
  if (!state.pictures.empty()) {
    papplClientHTMLPrintf(client, "<h3>%s</h3><div id=\"preview\">",
                          text(lang, Text::preview_title).c_str());
    // The pictures are embedded in the page as data, so the browser needs no further requests for
    // them and no resource has to be registered for each file.
    for (size_t i = 0; i < state.pictures.size(); ++i) {
      papplClientHTMLPrintf(client,
                            "<img class=\"page\" alt=\"%d\" style=\"border:1px solid #888;margin:4px\" "
                            "src=\"data:image/png;base64,%s\">",
                            static_cast<int>(i + 1), base64(read_whole(state.pictures[i])).c_str());
    }
    papplClientHTMLPuts(client, "</div>");
  }
}

}  // namespace

// The form's table is opened here, filled by write_settings and closed with the buttons. The
// results come after the form's end, so nothing in them is submitted.
void write_page(pappl_client_t* client, pappl_printer_t* printer, const std::string& path,
                const PageState& state) {
  const Language lang = state.language;
  papplClientHTMLPrinterHeader(client, printer, "FORMPRNT", 0, nullptr, nullptr);
  // The language link is a plain GET: the page starts again from the printer's defaults, without
  // the entered values or the kept uploads.
  papplClientHTMLPrintf(client,
                        "<div class=\"row\"><div class=\"col-12\"><h1 class=\"title\" id=\"formprnt-heading\">%s</h1>"
                        "<p>%s <a href=\"%s?lang=%s\">%s</a></p>",
                        text(lang, Text::heading).c_str(),
                        text(lang, Text::intro).c_str(), path.c_str(),
                        lang == Language::japanese ? "en" : "ja",
                        lang == Language::japanese ? "English" : "日本語");
  // The true asks for a multipart form, which file uploads need. PAPPL also writes the hidden
  // session field here that serve_page checks when the form comes back.
  papplClientHTMLStartForm(client, path.c_str(), true);
  papplClientHTMLPrintf(client, "<input type=\"hidden\" name=\"lang\" value=\"%s\">",
                        lang == Language::japanese ? "ja" : "en");
  // A browser does not let a page fill in a file field, so this token is what lets the next POST
  // use the same uploads again.
  if (!state.draft.empty()) {
    papplClientHTMLPrintf(client, "<input type=\"hidden\" name=\"draft\" value=\"%s\">", state.draft.c_str());
  }
  papplClientHTMLPrintf(client, "<table class=\"form\"><tr><th><label for=\"file\">%s</label></th><td>"
                        "<input type=\"file\" name=\"file\" id=\"file\" multiple>",
                        text(lang, Text::files).c_str());
  if (!state.names.empty()) {
    std::string names;
    for (const std::string& name : state.names) names += (names.empty() ? "" : ", ") + name;
    papplClientHTMLPrintf(client, " <span id=\"kept\">%s %s</span>",
                          text(lang, Text::kept).c_str(), names.c_str());
  }
  papplClientHTMLPuts(client, "</td></tr>");
  write_settings(client, state);
  // Both buttons share the name "action", and the browser sends only the value of the one pressed.
  // handle_post tests for "print" and treats anything else as a preview.
  papplClientHTMLPrintf(client,
                        "<tr><th></th><td><button type=\"submit\" name=\"action\" value=\"preview\" "
                        "id=\"preview-button\">%s</button> <button type=\"submit\" name=\"action\" "
                        "value=\"print\" id=\"print-button\">%s</button></td></tr></table></form>",
                        text(lang, Text::preview).c_str(),
                        text(lang, Text::print).c_str());
  write_results(client, path, state);
  papplClientHTMLPuts(client, "</div></div>\n");
  papplClientHTMLPrinterFooter(client);
}

// A missing file and an empty one look the same to callers. send_pdf relies on this to answer 404
// when there is no PDF yet.
std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
