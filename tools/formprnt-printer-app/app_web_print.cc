// A draft of the web page laid out with the form's settings: the PDF to
// download, the first pages as pictures, and the job that prints it. The
// form's values are checked as a job's attributes are.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>

#include "app_web.h"

namespace {

constexpr int preview_pages = 4;
constexpr int preview_dpi = 40;

// PAPPL keeps the pointer it is given as a job's name for the job's life.
std::mutex job_names_mutex;
std::set<std::string> job_names;

const char* kept_job_name(const std::string& name) {
  std::lock_guard<std::mutex> lock(job_names_mutex);
  return job_names.insert(name).first->c_str();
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

}  // namespace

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
