// The web page of a printer, in Japanese and English: text files uploaded,
// a preset and the settings chosen, the first pages shown as pictures with
// the run's console, then printed or downloaded as PDF. The uploads of a
// page are kept as a draft (a random token in the form), so the user can
// look again and print without sending the files once more. This file
// reads the requests and keeps the drafts; app_web_print.cc lays them out
// and prints them, app_web_html.cc writes the page.
#include <sys/random.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "app_web.h"
#include "form_data.h"
#include "output_names.h"

namespace {

// This bounds the whole POST body, with the form fields and multipart boundaries counted in, not
// each file: read_body compares the running total with it.
constexpr size_t max_upload_bytes = 32 * 1024 * 1024;
constexpr size_t max_drafts = 32;

// The printer is held by its ID, not by pointer. serve_page looks it up at each request, so a
// printer that is gone gives a 404 instead of a dangling pointer. The config is borrowed and must
// outlive the pages.
struct PageContext {
  AppConfig* config;
  int printer_id;
};

// Guards both containers below. handle_post keeps it through layout and printing, so POSTs run one
// after another and a PDF download waits for them.
std::mutex drafts_mutex;
// A list, because adding to it leaves earlier elements at their addresses; a vector could move
// them.
std::list<PageContext> page_contexts;  // one per printer page; PAPPL keeps the pointers
std::map<std::string, Draft> drafts;

// Each byte becomes two hex digits, high half first, so 16 bytes give 32 characters: 0x3f becomes
// "3f". An incomplete read gives an empty string.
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

// Accepts just the form new_token writes; upper-case hex digits are refused too.
bool is_token(const std::string& text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The caller must hold drafts_mutex. Age counts from the upload, since laying a draft out again
// does not renew its time. Only a new upload calls this, so a draft can stay longer than an hour
// while nobody uploads.
void forget_old_drafts() {
  const auto now = std::chrono::steady_clock::now();
  for (auto it = drafts.begin(); it != drafts.end();) {
    it = now - it->second.made > std::chrono::hours(1) ? drafts.erase(it) : std::next(it);
  }
  // Stops at 31, leaving room for the draft the caller is about to add: with 32 kept, the oldest
  // one goes.
  while (drafts.size() >= max_drafts) {
    auto oldest = drafts.begin();
    for (auto it = drafts.begin(); it != drafts.end(); ++it) {
      if (it->second.made < oldest->second.made) oldest = it;
    }
    drafts.erase(oldest);
  }
}


// IPP_TAG_ZERO matches an attribute of whatever type, and ippAttributeString turns its value into
// text: a boolean becomes "true" or "false", the words the form uses. Text beyond 255 bytes is cut
// off.
std::string default_text(ipp_t* attrs, const std::string& name, const std::string& fallback) {
  ipp_attribute_t* attr = ippFindAttribute(attrs, (name + "-default").c_str(), IPP_TAG_ZERO);
  if (!attr) return fallback;
  char text[256];
  ippAttributeString(attr, text, sizeof(text));
  return text;
}

// Runs before the form is read, so submitted fields overwrite these values and a field left out
// keeps the printer's default.
void fill_defaults(pappl_printer_t* printer, PageState& state) {
  ipp_t* attrs = papplPrinterGetDriverAttributes(printer);
  for (const VendorAttribute& attribute : formprnt_attributes()) {
    state.values[attribute.name] = default_text(attrs, attribute.name, "");
  }
  pappl_pr_driver_data_t data;
  papplPrinterGetDriverData(printer, &data);
  state.values["media"] = data.media_default.size_name;
  state.values["media-source"] = data.media_default.source;
  // Whole strings, not bare literals: on these GCC 12 falsely warns
  // (-Wrestrict) once this function is inlined.
  state.values["orientation"] = std::string("none");
  state.values["copies"] = std::string("1");
  ippDelete(attrs);
}

// The form's hidden field wins over the link's query, and both over the browser's header. Only the
// start of the header counts: "ja-JP,en" gives Japanese, "en-US,ja" English.
Language language_of(pappl_client_t* client, const std::vector<FormPart>& query,
                     const std::vector<FormPart>& form) {
  const FormPart* lang = find_field(form, "lang");
  if (!lang) lang = find_field(query, "lang");
  if (lang) return lang->data == "ja" ? Language::japanese : Language::english;
  const char* accept = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_ACCEPT_LANGUAGE);
  return accept && std::strncmp(accept, "ja", 2) == 0 ? Language::japanese : Language::english;
}

// False means only that the body is over the limit, and the rest of it is then left unread. The
// end of the data and a read error both return true with what has arrived.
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


// The bytes are copied under the lock and sent after it is released, so a slow download does not
// hold up other requests. An unknown token and a draft without a PDF both end as 404.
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
  for (const VendorAttribute& attribute : formprnt_attributes()) {
    // Without this, a default of "true" from fill_defaults would stand although the user cleared
    // the box.
    if (attribute.kind == AttributeKind::boolean && !find_field(form, attribute.name))
      state.values[attribute.name] = "false";
  }
  // A file field left empty still sends a part, but with no filename. The pointers lead into the
  // form, which must stay unchanged while they are used.
  std::vector<const FormPart*> uploads;
  for (const FormPart& part : form) {
    if (part.is_file && part.name == "file" && !part.filename.empty()) uploads.push_back(&part);
  }
  // Held to the end of the function, because draft points into the map and its folder is being
  // written: no other request may erase or lay out the same draft meanwhile.
  std::lock_guard<std::mutex> lock(drafts_mutex);
  Draft* draft = nullptr;
  // New files win over a token in the same form: they start a draft of their own, and the earlier
  // one stays until it is dropped for age or number.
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
  // Set before the layout, so a refused setting still leaves the files listed and the user can
  // correct it without uploading again.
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
    // Body and form are read before the language is chosen, since the form may name it. A body
    // over the limit leaves the form empty, and the query or the header decides.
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

// The result has the order and length of the input, which handle_post needs to pair names with
// uploads by index. If safe_file_name gives "a" three times, the names are "a", "a (2)" and "a
// (3)".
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
