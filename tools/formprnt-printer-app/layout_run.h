// How the application lays out and draws a job: formprnt itself runs on the
// job's files in a work folder of their own, with its printer device a file
// in that folder and its settings as an argument vector (never a shell), and
// prn2pdf's library draws the printer stream as PDF or PNG in this process.
#pragma once

#include <string>
#include <vector>

// A fresh folder under TMPDIR (or /tmp) for one job or one preview, removed
// with everything in it.
class WorkFolder {
 public:
  WorkFolder();
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct LayoutRun {
  bool started = false;  // formprnt could be run at all
  int status = -1;       // its exit status
  std::string console;   // its standard output (UTF-8: it runs in a UTF-8 locale)
  std::string reasons;   // its standard error, the "formprnt: " lines
  std::string stream;    // path of the printer stream it wrote
};

// Runs formprnt (the program at formprnt_path) with args in folder, with
// LC_ALL=C.UTF-8 (a UTF-8 text is converted, a Shift-JIS one read as it
// is), FORMPRNT_PRN=folder/prn, and TZ and PATH from this process.
LayoutRun run_formprnt(const std::string& formprnt_path, const std::string& folder,
                       const std::vector<std::string>& args);

// What formprnt said about a run that failed, in one line: the last line of
// its console (the fatal message or the warning), then its reasons on
// standard error in brackets, without the "FORMPRNT:" and "formprnt: " marks.
std::string refusal_text(const LayoutRun& run);

// The summary line of the console: what the layout gives ("Ａ４縦 ...").
std::string summary_text(const LayoutRun& run);

struct Drawing {
  bool ok = false;
  int pages = 0;        // pages drawn
  std::string message;  // prn2pdf's summary line, or its error
};

// The stream as PDF with every copy the stream asks for, as the spooler
// filter draws it.
Drawing draw_pdf(const std::string& stream, const std::string& pdf_path);
// Pages first..last of the stream (first 1) as PNG files named by pattern
// ("page-%d.png") at dpi.
Drawing draw_png(const std::string& stream, const std::string& pattern, int last, int dpi);

// formprnt beside this program (both are installed in one folder, and built
// in one), or "" when there is none.
std::string formprnt_beside_program();
