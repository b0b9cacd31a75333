// The web page of a printer, in Japanese and English: text files uploaded,
// a preset and the settings chosen, the first pages shown as pictures with
// the run's console, then printed or downloaded as PDF. The uploads of a
// page are kept as a draft (a random token in the form), so the user can
// look again and print without sending the files once more.
#include <sys/random.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

#include "form_data.h"
#include "output_names.h"
#include "page_texts.h"
#include "printer_app.h"

namespace {

constexpr size_t max_upload_bytes = 32 * 1024 * 1024;
constexpr size_t max_drafts = 32;
constexpr int preview_pages = 4;
constexpr int preview_dpi = 40;

struct Draft {
  std::unique_ptr<WorkFolder> folder;          // the uploads, then the layout's files
  std::vector<std::string> names;              // the uploads' names in the folder
  std::chrono::steady_clock::time_point made;
};

struct PageContext {
  AppConfig* config;
  int printer_id;
};

std::mutex drafts_mutex;
std::list<PageContext> page_contexts;  // one per printer page; PAPPL keeps the pointers
std::map<std::string, Draft> drafts;
// PAPPL keeps the pointer it is given as a job's name for the job's life.
std::mutex job_names_mutex;
std::set<std::string> job_names;

const char* kept_job_name(const std::string& name) {
  std::lock_guard<std::mutex> lock(job_names_mutex);
  return job_names.insert(name).first->c_str();
}

std::string new_token() {
  unsigned char bytes[16];
  if (getrandom(bytes, sizeof(bytes), 0) != static_cast<ssize_t>(sizeof(bytes))) return "";
  static constexpr char digits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : bytes) {
    token += digits[byte >> 4];
    token += digits[byte & 15];
  }
  return token;
}

bool is_token(const std::string& text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

void forget_old_drafts() {
  const auto now = std::chrono::steady_clock::now();
  for (auto it = drafts.begin(); it != drafts.end();) {
    it = now - it->second.made > std::chrono::hours(1) ? drafts.erase(it) : std::next(it);
  }
  while (drafts.size() >= max_drafts) {
    auto oldest = drafts.begin();
    for (auto it = drafts.begin(); it != drafts.end(); ++it) {
      if (it->second.made < oldest->second.made) oldest = it;
    }
    drafts.erase(oldest);
  }
}

std::string base64(const std::string& bytes) {
  static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], table[v & 63]};
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += table[v >> 18];
    out += table[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? table[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// What the user asked for: the form's fields, or for a page first shown,
// the printer's defaults.
struct PageState {
  Language language = Language::english;
  std::map<std::string, std::string> values;  // field name -> value
  std::string draft;                          // token of the kept uploads
  std::vector<std::string> names;             // their names
  std::string problem;                        // a value refused, with formprnt's reason
  std::string console;                        // formprnt's console text
  std::vector<std::string> pictures;          // PNG files of the first pages
  int pages = 0;
  bool has_pdf = false;
  int printed_job = 0;
};

std::string default_text(ipp_t* attrs, const std::string& name, const std::string& fallback) {
  ipp_attribute_t* attr = ippFindAttribute(attrs, (name + "-default").c_str(), IPP_TAG_ZERO);
  if (!attr) return fallback;
  char text[256];
  ippAttributeString(attr, text, sizeof(text));
  return text;
}

void fill_defaults(pappl_printer_t* printer, PageState& state) {
  ipp_t* attrs = papplPrinterGetDriverAttributes(printer);
  for (const AttributeSpec& spec : formprnt_attributes()) {
    state.values[spec.name] = default_text(attrs, spec.name, "");
  }
  pappl_pr_driver_data_t data;
  papplPrinterGetDriverData(printer, &data);
  state.values["media"] = data.media_default.size_name;
  state.values["media-source"] = data.media_default.source;
  state.values["orientation"] = "none";
  state.values["copies"] = "1";
  ippDelete(attrs);
}

Language language_of(pappl_client_t* client, const std::vector<FormPart>& query,
                     const std::vector<FormPart>& form) {
  const FormPart* lang = find_field(form, "lang");
  if (!lang) lang = find_field(query, "lang");
  if (lang) return lang->data == "ja" ? Language::japanese : Language::english;
  const char* accept = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_ACCEPT_LANGUAGE);
  return accept && std::strncmp(accept, "ja", 2) == 0 ? Language::japanese : Language::english;
}

bool read_body(pappl_client_t* client, std::string& body) {
  http_t* http = papplClientGetHTTP(client);
  std::string block(65536, '\0');
  for (;;) {
    const ssize_t got = httpRead2(http, block.data(), block.size());
    if (got <= 0) return true;
    if (body.size() + static_cast<size_t>(got) > max_upload_bytes) return false;
    body.append(block.data(), static_cast<size_t>(got));
  }
}

// The settings of the form, checked as a job's attributes are.
JobSettings form_settings(const PageState& state) {
  const AttributeLookup from_form = [&state](const std::string& name) -> std::optional<AttributeValue> {
    const auto it = state.values.find(name);
    if (it == state.values.end()) return std::nullopt;
    return AttributeValue{AttributeValue::Syntax::text, it->second, 1};
  };
  const AttributeLookup none = [](const std::string&) { return std::optional<AttributeValue>(); };
  StandardSettings standard;
  const std::string copies = state.values.count("copies") ? state.values.at("copies") : "1";
  standard.copies = copies.empty() || copies.size() > 4 || copies.find_first_not_of("0123456789") != std::string::npos
                        ? 0
                        : std::stoi(copies);
  standard.media = state.values.count("media") ? state.values.at("media") : "";
  const std::string orientation = state.values.count("orientation") ? state.values.at("orientation") : "none";
  standard.orientation = orientation == "portrait" ? 3 : orientation == "landscape" ? 4 : 7;
  standard.source = state.values.count("media-source") ? state.values.at("media-source") : "";
  return resolve_job_settings(from_form, none, standard);
}

// Lays out the draft's files with the form's settings; on success the
// stream is the draft folder's prn, drawn as draft folder's PDF.
bool lay_out_draft(const AppConfig& config, Draft& draft, PageState& state, LayoutRun& run) {
  const JobSettings settings = form_settings(state);
  if (!settings.problem.empty()) {
    state.problem = settings.problem;
    const std::string refusal = formprnt_refusal(config, settings);
    if (!refusal.empty()) state.problem += " (formprnt: " + refusal + ")";
    return false;
  }
  const WorkFolder& folder = *draft.folder;
  run = run_formprnt(config.formprnt, folder.path(), formprnt_print_arguments(settings, draft.names));
  state.console = run.console;
  if (!run.started || run.status != 0) {
    state.problem = "formprnt: " + refusal_text(run);
    return false;
  }
  const Drawing drawing = draw_pdf(run.stream, folder.file(".out.pdf"));
  if (!drawing.ok) {
    state.problem = "prn2pdf: " + drawing.message;
    return false;
  }
  state.pages = drawing.pages;
  state.has_pdf = drawing.pages > 0;
  return true;
}

void make_preview(Draft& draft, const LayoutRun& run, PageState& state) {
  if (state.pages <= 0) return;
  const int last = std::min(state.pages, preview_pages);
  const std::string pattern = draft.folder->file(".page-%d.png");
  if (!draw_png(run.stream, pattern, last, preview_dpi).ok) return;
  for (int page = 1; page <= last; ++page) {
    state.pictures.push_back(draft.folder->file(".page-" + std::to_string(page) + ".png"));
  }
}

// Sends the laid-out stream as a saved printout: PAPPL drops the vendor
// attributes of papplJobCreateWithFile, and the stream holds every setting.
int print_draft(pappl_client_t* client, pappl_printer_t* printer, const Draft& draft,
                const LayoutRun& run) {
  char job_file[1024];
  const int fd = papplCreateTempFile(job_file, sizeof(job_file), "formprnt-web", "prn");
  if (fd < 0) return 0;
  close(fd);
  std::error_code error;
  std::filesystem::copy_file(run.stream, job_file, std::filesystem::copy_options::overwrite_existing,
                             error);
  if (error) return 0;
  std::string name;
  for (const std::string& file : draft.names) name += (name.empty() ? "" : ", ") + file;
  const char* user = papplClientGetUsername(client);
  // The printer takes one job at a time: wait for it, up to a minute.
  for (int tries = 0; tries < 600; ++tries) {
    pappl_job_t* job = papplJobCreateWithFile(printer, user && *user ? user : "guest",
                                              "application/x-formprnt", kept_job_name(name), 0,
                                              nullptr, job_file);
    if (job) return papplJobGetID(job);
    if (!papplPrinterIsAcceptingJobs(printer)) break;
    usleep(100000);
  }
  unlink(job_file);
  return 0;
}

// papplClientHTMLPrintf escapes the text of every %s; its formats are HTML.
void write_select(pappl_client_t* client, const char* name,
                  const std::vector<std::pair<std::string, std::string>>& choices,
                  const std::string& chosen) {
  papplClientHTMLPrintf(client, "<select name=\"%s\" id=\"%s\">", name, name);
  for (const auto& [value, label] : choices) {
    papplClientHTMLPrintf(client, "<option value=\"%s\"%s>%s</option>", value.c_str(),
                          value == chosen ? " selected" : "", label.c_str());
  }
  papplClientHTMLPuts(client, "</select>");
}

void write_settings(pappl_client_t* client, const PageState& state) {
  const Language lang = state.language;
  auto value = [&state](const char* name) {
    const auto it = state.values.find(name);
    return it == state.values.end() ? std::string() : it->second;
  };
  auto row = [client](const std::string& label, const char* name) {
    papplClientHTMLPrintf(client, "<tr><th><label for=\"%s\">%s</label></th><td>", name,
                          label.c_str());
  };
  std::vector<std::pair<std::string, std::string>> presets;
  for (int n = 0; n < 10; ++n) presets.push_back({std::to_string(n), preset_label(lang, n)});
  row(text(lang, Text::preset), "formprnt-preset");
  write_select(client, "formprnt-preset", presets, value("formprnt-preset"));
  papplClientHTMLPuts(client, "</td></tr>");

  for (const AttributeSpec& spec : formprnt_attributes()) {
    if (spec.name == std::string_view("formprnt-preset")) continue;
    row(attribute_label(lang, spec.name), spec.name);
    if (spec.kind == AttributeKind::boolean) {
      papplClientHTMLPrintf(client, "<input type=\"checkbox\" name=\"%s\" id=\"%s\" value=\"true\"%s>",
                            spec.name, spec.name, value(spec.name) == "true" ? " checked" : "");
    } else if (spec.kind == AttributeKind::keyword) {
      std::vector<std::pair<std::string, std::string>> choices;
      for (const char* keyword : spec.keywords) choices.push_back({keyword, keyword_label(lang, keyword)});
      write_select(client, spec.name, choices, value(spec.name));
    } else if (spec.kind == AttributeKind::integer_list) {
      std::vector<std::pair<std::string, std::string>> choices;
      for (int size : spec.integers) {
        choices.push_back({std::to_string(size),
                           size == 0 ? text(lang, Text::as_preset)
                                     : std::to_string(size / 10) + "." + std::to_string(size % 10) + " pt"});
      }
      write_select(client, spec.name, choices, value(spec.name));
    } else {
      papplClientHTMLPrintf(client, "<input type=\"number\" name=\"%s\" id=\"%s\" value=\"%s\">",
                            spec.name, spec.name, value(spec.name).c_str());
      if (spec.low == 0) papplClientHTMLPrintf(client, " <small>%s</small>", text(lang, Text::zero_note).c_str());
    }
    papplClientHTMLPuts(client, "</td></tr>");
  }

  std::vector<std::pair<std::string, std::string>> media;
  for (const MediaName& name : supported_media()) media.push_back({name.pwg, media_label(lang, name.pwg)});
  row(text(lang, Text::paper), "media");
  write_select(client, "media", media, value("media"));
  papplClientHTMLPuts(client, "</td></tr>");
  row(text(lang, Text::orientation), "orientation");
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
  papplClientHTMLPrintf(client, "<input type=\"number\" name=\"copies\" id=\"copies\" value=\"%s\"></td></tr>",
                        value("copies").c_str());
}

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
    for (size_t i = 0; i < state.pictures.size(); ++i) {
      papplClientHTMLPrintf(client,
                            "<img class=\"page\" alt=\"%d\" style=\"border:1px solid #888;margin:4px\" "
                            "src=\"data:image/png;base64,%s\">",
                            static_cast<int>(i + 1), base64(read_whole(state.pictures[i])).c_str());
    }
    papplClientHTMLPuts(client, "</div>");
  }
}

void write_page(pappl_client_t* client, pappl_printer_t* printer, const std::string& path,
                const PageState& state) {
  const Language lang = state.language;
  papplClientHTMLPrinterHeader(client, printer, "FORMPRNT", 0, nullptr, nullptr);
  papplClientHTMLPrintf(client,
                        "<div class=\"row\"><div class=\"col-12\"><h1 class=\"title\" id=\"formprnt-heading\">%s</h1>"
                        "<p>%s <a href=\"%s?lang=%s\">%s</a></p>",
                        text(lang, Text::heading).c_str(),
                        text(lang, Text::intro).c_str(), path.c_str(),
                        lang == Language::japanese ? "en" : "ja",
                        lang == Language::japanese ? "English" : "日本語");
  papplClientHTMLStartForm(client, path.c_str(), true);
  papplClientHTMLPrintf(client, "<input type=\"hidden\" name=\"lang\" value=\"%s\">",
                        lang == Language::japanese ? "ja" : "en");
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

bool send_pdf(pappl_client_t* client, const std::string& token) {
  std::string pdf;
  {
    std::lock_guard<std::mutex> lock(drafts_mutex);
    const auto it = drafts.find(token);
    if (it != drafts.end()) pdf = read_whole(it->second.folder->file(".out.pdf"));
  }
  if (pdf.empty()) return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
  if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "application/pdf", 0, pdf.size())) return false;
  return httpWrite2(papplClientGetHTTP(client), pdf.data(), pdf.size()) ==
         static_cast<ssize_t>(pdf.size());
}

// A POST: the uploads (or the draft they were kept in), the values, the action.
void handle_post(pappl_client_t* client, pappl_printer_t* printer, const AppConfig& config,
                 const std::vector<FormPart>& form, PageState& state) {
  for (const FormPart& part : form) {
    if (!part.is_file && part.name != "session" && part.name != "draft" && part.name != "action") {
      state.values[part.name] = part.data;
    }
  }
  // An unticked box sends nothing.
  for (const AttributeSpec& spec : formprnt_attributes()) {
    if (spec.kind == AttributeKind::boolean && !find_field(form, spec.name)) state.values[spec.name] = "false";
  }
  std::vector<const FormPart*> uploads;
  for (const FormPart& part : form) {
    if (part.is_file && part.name == "file" && !part.filename.empty()) uploads.push_back(&part);
  }
  std::lock_guard<std::mutex> lock(drafts_mutex);
  Draft* draft = nullptr;
  if (!uploads.empty()) {
    forget_old_drafts();
    Draft fresh{std::make_unique<WorkFolder>(), {}, std::chrono::steady_clock::now()};
    std::vector<std::string> names;
    for (const FormPart* upload : uploads) names.push_back(upload->filename);
    fresh.names = work_file_names(names);
    for (size_t i = 0; i < uploads.size(); ++i) {
      std::ofstream(fresh.folder->file(fresh.names[i]), std::ios::binary) << uploads[i]->data;
    }
    state.draft = new_token();
    draft = &(drafts[state.draft] = std::move(fresh));
  } else if (const FormPart* token = find_field(form, "draft"); token && is_token(token->data)) {
    const auto it = drafts.find(token->data);
    if (it != drafts.end()) {
      state.draft = token->data;
      draft = &it->second;
    }
  }
  if (!draft || !draft->folder->ok()) {
    state.problem = text(state.language, Text::no_files);
    return;
  }
  state.names = draft->names;
  LayoutRun run;
  if (!lay_out_draft(config, *draft, state, run)) return;
  const FormPart* action = find_field(form, "action");
  if (action && action->data == "print") {
    state.printed_job = print_draft(client, printer, *draft, run);
    if (state.printed_job == 0) state.problem = text(state.language, Text::not_printed);
  }
  make_preview(*draft, run, state);
}

bool serve_page(pappl_client_t* client, void* data) {
  const PageContext& context = *static_cast<PageContext*>(data);
  pappl_printer_t* printer =
      papplSystemFindPrinter(papplClientGetSystem(client), nullptr, context.printer_id, nullptr);
  if (!printer) return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
  const std::string path = papplClientGetURI(client);
  const char* options = papplClientGetOptions(client);
  const std::vector<FormPart> query = parse_query(options ? options : "");
  PageState state;
  fill_defaults(printer, state);
  if (papplClientGetMethod(client) == HTTP_STATE_POST) {
    std::string body;
    std::vector<FormPart> form;
    const char* type = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_CONTENT_TYPE);
    const bool read = read_body(client, body);
    const bool parsed = read && parse_multipart(body, multipart_boundary(type ? type : ""), form);
    state.language = language_of(client, query, form);
    std::vector<cups_option_t> session;
    if (const FormPart* token = find_field(form, "session")) {
      session.push_back({const_cast<char*>("session"), const_cast<char*>(token->data.c_str())});
    }
    if (!parsed) {
      state.problem = text(state.language, read ? Text::bad_form : Text::too_large);
    } else if (!papplClientIsValidForm(client, static_cast<int>(session.size()), session.data())) {
      state.problem = text(state.language, Text::bad_form);
    } else {
      handle_post(client, printer, *context.config, form, state);
    }
  } else {
    state.language = language_of(client, query, {});
    const FormPart* token = find_field(query, "draft");
    if (find_field(query, "pdf") && token && is_token(token->data)) return send_pdf(client, token->data);
  }
  write_page(client, printer, path, state);
  return true;
}

}  // namespace

std::vector<std::string> work_file_names(const std::vector<std::string>& names) {
  std::vector<std::string> safe;
  std::set<std::string> taken;
  for (const std::string& name : names) {
    const std::string base = safe_file_name(name);
    std::string candidate = base;
    for (int number = 2; taken.count(candidate); ++number) {
      candidate = base + " (" + std::to_string(number) + ")";
    }
    taken.insert(candidate);
    safe.push_back(candidate);
  }
  return safe;
}

void add_printer_page(pappl_printer_t* printer, AppConfig& config) {
  char path[256];
  papplPrinterGetPath(printer, "formprnt", path, sizeof(path));
  PageContext* context = nullptr;
  {
    std::lock_guard<std::mutex> lock(drafts_mutex);
    context = &page_contexts.emplace_back(PageContext{&config, papplPrinterGetID(printer)});
  }
  papplSystemAddResourceCallback(papplPrinterGetSystem(printer), path, "text/html", serve_page, context);
  papplPrinterAddLink(printer, "FORMPRNT", path, static_cast<pappl_loptions_t>(PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_STATUS));
}
