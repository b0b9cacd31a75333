// The pieces of a printer's web page that its three files share: a draft
// (the uploads kept under a token) and what one request asked for and got.
// app_web.cc reads the request and keeps the drafts, app_web_print.cc lays
// a draft out, previews and prints it, app_web_html.cc writes the page.
#pragma once

#include <pappl/pappl.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "page_texts.h"
#include "printer_app.h"

struct Draft {
  std::unique_ptr<WorkFolder> folder;          // the uploads, then the layout's files
  std::vector<std::string> names;              // the uploads' names in the folder
  std::chrono::steady_clock::time_point made;
};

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

// Lays out the draft's files with the form's settings; on success the
// stream is the draft folder's prn, drawn as draft folder's PDF.
bool lay_out_draft(const AppConfig& config, Draft& draft, PageState& state, LayoutRun& run);
// The first pages of a laid-out draft as PNG files, for the page to show.
void make_preview(Draft& draft, const LayoutRun& run, PageState& state);
// The printer's job of the laid-out stream, 0 when none was made.
int print_draft(pappl_client_t* client, pappl_printer_t* printer, const Draft& draft,
                const LayoutRun& run);

// The whole page: the form with the state's values, then its results.
void write_page(pappl_client_t* client, pappl_printer_t* printer, const std::string& path,
                const PageState& state);

// The bytes of a file ("" when it cannot be read).
std::string read_whole(const std::string& path);
