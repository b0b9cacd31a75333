// The two drivers: FORMPRNT to PDF and the FORMPRNT page printer. Text is
// laid out by formprnt; a saved printout is the printer stream itself; the
// PDF driver draws the stream with prn2pdf's library and passes PDF jobs
// through. Every job's settings are checked here, before anything reaches
// the device: PAPPL does not check vendor attributes when it accepts a job.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "output_names.h"
#include "printer_app.h"

namespace {

// Reduces an IPP attribute to a syntax class, a value count and its text, the form in which the
// settings are resolved. A tag without a case of its own, such as a range, becomes other and is
// not an error at this point.
AttributeValue attribute_value_of(ipp_attribute_t* attr) {
  AttributeValue value;
  switch (ippGetValueTag(attr)) {
    case IPP_TAG_INTEGER:
      value.syntax = AttributeValue::Syntax::integer;
      break;
    case IPP_TAG_BOOLEAN:
      value.syntax = AttributeValue::Syntax::boolean;
      break;
    case IPP_TAG_KEYWORD:
      value.syntax = AttributeValue::Syntax::keyword;
      break;
    case IPP_TAG_TEXT:
    case IPP_TAG_NAME:
    case IPP_TAG_TEXTLANG:
    case IPP_TAG_NAMELANG:
      value.syntax = AttributeValue::Syntax::text;
      break;
    default:
      value.syntax = AttributeValue::Syntax::other;
      break;
  }
  value.count = static_cast<int>(ippGetCount(attr));
  // Without a buffer, ippAttributeString only returns the length it needs, not counting the ending
  // zero, hence the extra byte. The second call fills the string, and the resize then takes that
  // zero off again.
  const size_t size = ippAttributeString(attr, nullptr, 0) + 1;
  std::string text(size, '\0');
  ippAttributeString(attr, text.data(), text.size());
  text.resize(std::strlen(text.c_str()));
  value.text = text;
  return value;
}

AppConfig& config_of(void* data) { return *static_cast<AppConfig*>(data); }

// PAPPL 1.3 starts a job's thread before it marks the job as processing, so
// a job that is accepted while the one before it finishes can be started
// twice. The first start prints it; a second one must neither print it again
// nor end it a second time (PAPPL would then keep it twice and free it
// twice), so that thread waits for good: the process's end ends it.
std::mutex started_mutex;
std::map<int, std::set<int>> started_jobs;  // by printer id, the latest ids

// Looks up and records the id under one lock, so of two threads starting the same job exactly one
// gets true. Ids are kept by printer because two printers can each have a job 7. Beyond 1000 ids
// the lowest goes first: with 1 to 1000 stored, adding 1001 drops 1.
bool first_start(pappl_job_t* job) {
  const int printer = papplPrinterGetID(papplJobGetPrinter(job));
  const int id = papplJobGetID(job);
  std::lock_guard<std::mutex> lock(started_mutex);
  std::set<int>& started = started_jobs[printer];
  if (!started.insert(id).second) return false;
  while (started.size() > 1000) started.erase(started.begin());
  return true;
}

// Does not return, and the filters rely on that: after calling it they have no return of their
// own.
void wait_for_good(pappl_job_t* job) {
  papplLogJob(job, PAPPL_LOGLEVEL_WARN, "Started a second time by PAPPL: this start waits for good.");
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

// Returns false in every case, so a caller can end with it in one statement. The message goes
// through %s because it may hold a percent sign from formprnt's output or an error text.
bool fail_job(pappl_job_t* job, const std::string& message) {
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
  papplJobSetMessage(job, "%s", message.c_str());
  return false;
}

// The settings, or the job ended with the attribute at fault and formprnt's
// own word on the value.
bool checked_settings(pappl_job_t* job, const AppConfig& config, JobSettings& settings) {
  // The options are made for one page without colour and belong to this function, which frees them
  // once the settings are read.
  pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 1, false);
  settings = job_settings_of(job, options);
  papplJobDeletePrintOptions(options);
  if (settings.problem.empty()) return true;
  std::string message = settings.problem;
  // This starts a formprnt process, so it is left to jobs that fail anyway. With an empty answer
  // the message stays settings.problem alone.
  const std::string refusal = formprnt_refusal(config, settings);
  if (!refusal.empty()) message += " (formprnt: " + refusal + ")";
  return fail_job(job, message);
}

// formprnt lays out the job's text in folder; the stream is run.stream.
bool lay_out_text(pappl_job_t* job, const AppConfig& config, const WorkFolder& folder,
                  const JobSettings& settings, LayoutRun& run) {
  // The copy is named after the job and not after the spool file, because the same name is passed
  // to formprnt as the document to print. A job without a name goes in as an empty string.
  const char* job_name = papplJobGetName(job);
  const std::string name = safe_file_name(job_name ? job_name : "");
  const std::string text = folder.file(name);
  std::error_code error;
  std::filesystem::copy_file(papplJobGetFilename(job), text, error);
  if (error) return fail_job(job, "cannot copy the document: " + error.message());
  // The date formprnt prints for the file is the job's.
  const struct timespec times[2] = {{papplJobGetTimeCreated(job), 0},
                                    {papplJobGetTimeCreated(job), 0}};
  // Comes after the copy, which gives the new file the current time, and before formprnt reads the
  // file.
  utimensat(AT_FDCWD, text.c_str(), times, 0);
  run = run_formprnt(config.formprnt, folder.path(), formprnt_print_arguments(settings, {name}));
  if (!run.started || run.status != 0) {
    const std::string refusal = refusal_text(run);
    return fail_job(job, "formprnt: " + (refusal.empty() ? std::string("failed") : refusal));
  }
  papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Laid out: %s", summary_text(run).c_str());
  return true;
}

// A printer without a driver name counts as a page printer.
bool is_pdf_printer(pappl_job_t* job) {
  const char* driver = papplPrinterGetDriverName(papplJobGetPrinter(job));
  return driver && std::strcmp(driver, pdf_driver_name) == 0;
}

const char* job_title(pappl_job_t* job) {
  const char* name = papplJobGetName(job);
  return name && *name ? name : "untitled";
}

// A printer stream to the device: drawn as PDF on the PDF driver, as it is
// on the page printer.
bool deliver_stream(pappl_job_t* job, pappl_device_t* device, const WorkFolder& folder,
                    const std::string& stream) {
  if (!is_pdf_printer(job)) {
    return deliver_file(job, device, stream, ".prn", "application/octet-stream", job_title(job));
  }
  // This name does not reach the user: a folder: device names its file after the job's title, and
  // a cups: device is sent the title.
  const std::string pdf = folder.file(".out.pdf");
  const Drawing drawing = draw_pdf(stream, pdf);
  if (!drawing.ok) return fail_job(job, "prn2pdf: " + drawing.message);
  // The page count is known only once the PDF is drawn, so the total is set here. The completed
  // count waits for the delivery, so a failed one does not report pages as printed.
  papplJobSetImpressions(job, drawing.pages);
  if (!deliver_file(job, device, pdf, ".pdf", "application/pdf", job_title(job))) return false;
  papplJobSetImpressionsCompleted(job, drawing.pages);
  return true;
}

// The order matters: settings are checked before a work folder is made, and the device sees
// nothing until the layout has succeeded. The folder has to live until deliver_stream returns,
// since the PDF is drawn inside it.
bool text_filter(pappl_job_t* job, pappl_device_t* device, void* data) {
  if (!first_start(job)) wait_for_good(job);
  const AppConfig& config = config_of(data);
  JobSettings settings;
  if (!checked_settings(job, config, settings)) return false;
  WorkFolder folder;
  if (!folder.ok()) return fail_job(job, "cannot make a work folder");
  LayoutRun run;
  if (!lay_out_text(job, config, folder, settings, run)) return false;
  if (!deliver_stream(job, device, folder, run.stream)) return false;
  // Set last, so that the layout summary does not stand on a job whose delivery failed.
  papplJobSetMessage(job, "%s", summary_text(run).c_str());
  return true;
}

// Needs no settings, because the document is already a laid out printer stream. It is registered
// for application/pdf only, so deliver_stream takes its drawing branch.
bool stream_to_pdf_filter(pappl_job_t* job, pappl_device_t* device, void*) {
  if (!first_start(job)) wait_for_good(job);
  WorkFolder folder;
  if (!folder.ok()) return fail_job(job, "cannot make a work folder");
  return deliver_stream(job, device, folder, papplJobGetFilename(job));
}

// Gives a document of unknown type a reason the user can read. It also asks first_start, since
// failing ends the job just as printing does.
bool untyped_filter(pappl_job_t* job, pappl_device_t*, void*) {
  if (!first_start(job)) wait_for_good(job);
  return fail_job(job, is_pdf_printer(job)
                           ? "the document is neither text, a saved printout of formprnt nor PDF"
                           : "the document is neither text nor a saved printout of formprnt");
}

// The job's format is the driver's own: a PDF or a saved printout, as it is.
bool print_as_it_is(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
  if (!first_start(job)) wait_for_good(job);
  // The bytes go out unchanged; only the file extension and the type named to CUPS differ. A saved
  // printout is announced there as application/octet-stream, not by the driver's own format name.
  if (is_pdf_printer(job)) {
    return deliver_file(job, device, papplJobGetFilename(job), ".pdf", "application/pdf",
                        job_title(job));
  }
  return deliver_file(job, device, papplJobGetFilename(job), ".prn", "application/octet-stream",
                      job_title(job));
}

// PAPPL offers every printer raster documents; these printers have no
// raster to print, so such a job ends at once with a reason.
bool refuse_raster(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
  return fail_job(job, "raster documents are not printed by this printer");
}
// The page and line callbacks fail without a message, because refuse_raster has already given the
// reason when the job started.
bool refuse_raster_page(pappl_job_t*, pappl_pr_options_t*, pappl_device_t*, unsigned) {
  return false;
}
bool refuse_raster_line(pappl_job_t*, pappl_pr_options_t*, pappl_device_t*, unsigned,
                        const unsigned char*) {
  return false;
}

void identify(pappl_printer_t*, pappl_identify_actions_t, const char*) {}
bool status(pappl_printer_t*) { return true; }

// Publishes each setting as a pair, NAME-supported for the choices and NAME-default for the value
// used when a job is silent. job_settings_of later searches for the same -default suffix, so the
// two places must change together.
void add_vendor_attributes(ipp_t* attrs) {
  for (const VendorAttribute& attribute : formprnt_attributes()) {
    const std::string supported = std::string(attribute.name) + "-supported";
    const std::string default_name = std::string(attribute.name) + "-default";
    switch (attribute.kind) {
      case AttributeKind::integer_range:
        ippAddRange(attrs, IPP_TAG_PRINTER, supported.c_str(), attribute.low, attribute.high);
        ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, default_name.c_str(),
                      attribute.default_integer);
        break;
      case AttributeKind::integer_list:
        ippAddIntegers(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, supported.c_str(),
                       static_cast<int>(attribute.integers.size()), attribute.integers.data());
        ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, default_name.c_str(),
                      attribute.default_integer);
        break;
      case AttributeKind::keyword:
        ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, supported.c_str(),
                      static_cast<int>(attribute.keywords.size()), nullptr,
                      attribute.keywords.data());
        // For a keyword, default_integer is an index into keywords and not a value: 0 chooses the
        // first one. It must lie within the list.
        ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, default_name.c_str(), nullptr,
                     attribute.keywords[static_cast<size_t>(attribute.default_integer)]);
        break;
      case AttributeKind::boolean:
        ippAddBoolean(attrs, IPP_TAG_PRINTER, supported.c_str(), 1);
        ippAddBoolean(attrs, IPP_TAG_PRINTER, default_name.c_str(), attribute.default_boolean);
        break;
    }
  }
}

// The margins PAPPL offers, in hundredths of millimetres; the layout itself
// is formprnt's, whatever they say.
constexpr int margin = 500;

void set_media(pappl_media_col_t& media, const char* source) {
  // Clearing the whole structure first is what ends the strings below: each strncpy stops one byte
  // short of its field, and that last byte stays zero.
  media = {};
  std::strncpy(media.size_name, "iso_a4_210x297mm", sizeof(media.size_name) - 1);
  // Sizes are in hundredths of millimetres, so the 210 by 297 mm of A4 become 21000 by 29700.
  media.size_width = 21000;
  media.size_length = 29700;
  std::strncpy(media.source, source, sizeof(media.source) - 1);
  std::strncpy(media.type, "stationery", sizeof(media.type) - 1);
  media.bottom_margin = media.top_margin = media.left_margin = media.right_margin = margin;
}

// Describes one of the two drivers to PAPPL and returns false for a name it does not know. The
// drivers differ only in format and model name; callbacks, media and vendor settings are shared,
// and the callbacks ask is_pdf_printer where the output has to differ.
bool driver_callback(pappl_system_t*, const char* driver_name, const char*, const char*,
                     pappl_pr_driver_data_t* data, ipp_t** attrs, void*) {
  const bool pdf = std::strcmp(driver_name, pdf_driver_name) == 0;
  if (!pdf && std::strcmp(driver_name, page_printer_driver_name) != 0) return false;
  data->printfile_cb = print_as_it_is;
  data->rstartjob_cb = refuse_raster;
  data->rendjob_cb = refuse_raster;
  data->rstartpage_cb = refuse_raster_page;
  data->rendpage_cb = refuse_raster_page;
  data->rwriteline_cb = refuse_raster_line;
  data->identify_cb = identify;
  data->status_cb = status;
  // This format steers each job: a document that already has it goes to print_as_it_is, another
  // type needs a filter leading to it. The strings must therefore equal the target types in
  // add_app_filters.
  data->format = pdf ? "application/pdf" : "application/x-formprnt";
  std::strncpy(data->make_and_model, pdf ? "FORMPRNT PDF" : "FORMPRNT Page Printer",
               sizeof(data->make_and_model) - 1);
  data->ppm = 20;
  data->kind = PAPPL_KIND_DOCUMENT | PAPPL_KIND_POSTCARD;
  data->color_supported = PAPPL_COLOR_MODE_MONOCHROME;
  data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
  data->raster_types = PAPPL_PWG_RASTER_TYPE_BLACK_1;
  data->num_resolution = 1;
  data->x_resolution[0] = data->y_resolution[0] = 400;
  data->x_default = data->y_default = 400;
  data->orient_default = IPP_ORIENT_NONE;
  data->left_right = margin;
  data->bottom_top = margin;
  data->num_type = 1;
  data->type[0] = "stationery";
  data->num_media = 0;
  // The media, source and vendor lists in data are PAPPL's arrays of fixed size, holding pointers.
  // The application's lists must fit in them, and the names must outlive the driver data because
  // their text is not copied here.
  for (const MediaName& media : supported_media()) data->media[data->num_media++] = media.pwg;
  data->num_source = 0;
  for (const char* source : supported_sources()) {
    // media_ready and source share one index, so the medium is stored before num_source moves on.
    set_media(data->media_ready[data->num_source], source);
    data->source[data->num_source++] = source;
  }
  set_media(data->media_default, "tray-1");
  data->num_vendor = 0;
  for (const VendorAttribute& attribute : formprnt_attributes())
    data->vendor[data->num_vendor++] = attribute.name;
  *attrs = ippNew();
  add_vendor_attributes(*attrs);
  return true;
}

}  // namespace

// These names must be the ones driver_callback compares against; an entry added here alone would
// be offered but then refused.
pappl_pr_driver_t app_drivers[2] = {
    {pdf_driver_name, "FORMPRNT to PDF", nullptr, nullptr},
    {page_printer_driver_name, "FORMPRNT page printer", nullptr, nullptr},
};

pappl_pr_driver_cb_t app_driver_callback = driver_callback;

// Maps each incoming type to the format of a driver. A saved printout for the page printer needs
// no filter, since it already has that driver's format. The address of config is kept for later
// jobs and read back by config_of, so config must live as long as the system does.
void add_app_filters(pappl_system_t* system, AppConfig& config) {
  papplSystemAddMIMEFilter(system, "text/plain", "application/pdf", text_filter, &config);
  papplSystemAddMIMEFilter(system, "text/plain", "application/x-formprnt", text_filter, &config);
  papplSystemAddMIMEFilter(system, "application/x-formprnt", "application/pdf",
                           stream_to_pdf_filter, &config);
  papplSystemAddMIMEFilter(system, "application/octet-stream", "application/pdf", untyped_filter,
                           &config);
  papplSystemAddMIMEFilter(system, "application/octet-stream", "application/x-formprnt",
                           untyped_filter, &config);
}

// Gathers three sources for resolve_job_settings: the job's own attributes, the printer's defaults
// and the standard options. For a setting called NAME the first lookup asks for NAME and the
// second for NAME-default; each gives nullopt when the attribute is absent, so a missing value
// stays distinct from an empty one.
JobSettings job_settings_of(pappl_job_t* job, pappl_pr_options_t* options) {
  ipp_t* defaults = papplPrinterGetDriverAttributes(papplJobGetPrinter(job));
  const AttributeLookup job_lookup = [job](const std::string& name) -> std::optional<AttributeValue> {
    if (ipp_attribute_t* attr = papplJobGetAttribute(job, name.c_str())) return attribute_value_of(attr);
    return std::nullopt;
  };
  const AttributeLookup default_lookup =
      [defaults](const std::string& name) -> std::optional<AttributeValue> {
    if (ipp_attribute_t* attr = ippFindAttribute(defaults, (name + "-default").c_str(), IPP_TAG_ZERO)) {
      return attribute_value_of(attr);
    }
    return std::nullopt;
  };
  // Copies, media, orientation and source come from the options, where PAPPL has already filled in
  // the printer's default for what the job leaves out.
  StandardSettings standard;
  standard.copies = options->copies;
  standard.media = options->media.size_name;
  standard.orientation = static_cast<int>(options->orientation_requested);
  standard.source = options->media.source;
  JobSettings settings = resolve_job_settings(job_lookup, default_lookup, standard);
  // The attributes are a copy owned by this function. They are freed only now because
  // default_lookup reads them while the settings are resolved.
  ippDelete(defaults);
  return settings;
}

// Runs formprnt with just the refused option to get its own words on the value. The result is
// empty when no option was refused, when no work folder can be made, or when the run ends with
// status 0; checked_settings then still reports the problem it already had.
std::string formprnt_refusal(const AppConfig& config, const JobSettings& settings) {
  if (settings.refused_option.empty()) return "";
  WorkFolder folder;
  if (!folder.ok()) return "";
  const LayoutRun run = run_formprnt(config.formprnt, folder.path(), {"C", settings.refused_option});
  return run.status == 0 ? "" : refusal_text(run);
}
