// Where a driver's document goes. PAPPL's own devices (socket:, usb:,
// file:) get the bytes through papplDeviceWrite; the application adds two
// schemes of its own that PAPPL only opens:
//   folder:///path  one file per job in the folder, named after the job,
//                   never over an existing file;
//   cups:NAME       a job on the CUPS destination NAME (cups: alone: the
//                   default destination), so the printer can stand in front
//                   of any printer of the office.
#include <cups/cups.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "output_names.h"
#include "printer_app.h"

namespace {

constexpr size_t block_size = 65536;

// The folder of a folder: URI ("" when it names none).
std::string folder_of(const char* uri) {
  char scheme[32], userpass[32], host[256], resource[1024];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof(scheme), userpass, sizeof(userpass),
                      host, sizeof(host), &port, resource, sizeof(resource)) < HTTP_URI_STATUS_OK) {
    return "";
  }
  return resource[0] == '/' ? resource : "";
}

// The destination of a cups: URI: cups:NAME, cups:///NAME, or "" for the default.
std::string destination_of(const char* uri) {
  std::string name(uri + 5);
  while (!name.empty() && name.front() == '/') name.erase(0, 1);
  return name;
}

bool copy_to_descriptor(pappl_job_t* job, const std::string& path, int out, const std::string& where) {
  const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    papplJobSetMessage(job, "cannot read %s: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  std::string block(block_size, '\0');
  bool ok = true;
  for (ssize_t got; ok && (got = read(in, block.data(), block.size())) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t wrote = write(out, block.data() + done, static_cast<size_t>(got - done));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        ok = false;
        break;
      }
      done += wrote;
    }
  }
  close(in);
  if (!ok) papplJobSetMessage(job, "cannot write %s: %s", where.c_str(), std::strerror(errno));
  return ok;
}

bool deliver_to_folder(pappl_job_t* job, const std::string& folder, const std::string& path,
                       const char* extension, const std::string& title) {
  std::string out_path;
  const int out = create_unique_file(folder, safe_file_name(title), extension, out_path);
  if (out < 0) {
    papplJobSetMessage(job, "cannot create a file in %s: %s", folder.c_str(), std::strerror(errno));
    return false;
  }
  bool ok = copy_to_descriptor(job, path, out, out_path);
  if (close(out) != 0) ok = false;
  if (!ok) {
    unlink(out_path.c_str());
    return false;
  }
  papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Wrote \"%s\".", out_path.c_str());
  return true;
}

bool deliver_to_cups(pappl_job_t* job, const std::string& name, const std::string& path,
                     const char* format, const std::string& title) {
  // One connection to the scheduler (CUPS_SERVER, the client.conf of the
  // process) for the whole job: the data goes where the document started.
  http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000,
                              nullptr);
  if (!http) {
    papplJobSetMessage(job, "CUPS: no scheduler at %s", cupsServer());
    return false;
  }
  cups_dest_t* dest = cupsGetNamedDest(http, name.empty() ? nullptr : name.c_str(), nullptr);
  if (!dest) {
    papplJobSetMessage(job, "no CUPS destination %s", name.empty() ? "(default)" : name.c_str());
    httpClose(http);
    return false;
  }
  cups_dinfo_t* info = cupsCopyDestInfo(http, dest);
  int cups_job = 0;
  bool ok = info && cupsCreateDestJob(http, dest, info, &cups_job, title.c_str(), 0, nullptr) == IPP_STATUS_OK;
  if (ok) {
    ok = cupsStartDestDocument(http, dest, info, cups_job, title.c_str(), format, 0, nullptr, 1) ==
         HTTP_STATUS_CONTINUE;
    FILE* in = ok ? std::fopen(path.c_str(), "rb") : nullptr;
    std::string block(block_size, '\0');
    for (size_t got; ok && in && (got = std::fread(block.data(), 1, block.size(), in)) > 0;) {
      ok = cupsWriteRequestData(http, block.data(), got) == HTTP_STATUS_CONTINUE;
    }
    if (!in) ok = false;
    if (in) std::fclose(in);
    if (cupsFinishDestDocument(http, dest, info) != IPP_STATUS_OK) ok = false;
  }
  if (!ok) {
    papplJobSetMessage(job, "CUPS: %s", cupsLastErrorString());
  } else {
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Sent as job %d to CUPS destination %s.", cups_job, dest->name);
  }
  cupsFreeDestInfo(info);
  cupsFreeDests(1, dest);
  httpClose(http);
  return ok;
}

bool deliver_to_device(pappl_job_t* job, pappl_device_t* device, const std::string& path) {
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) {
    papplJobSetMessage(job, "cannot read %s: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  std::string block(block_size, '\0');
  bool ok = true;
  for (size_t got; ok && (got = std::fread(block.data(), 1, block.size(), in)) > 0;) {
    ok = papplDeviceWrite(device, block.data(), got) == static_cast<ssize_t>(got);
  }
  std::fclose(in);
  papplDeviceFlush(device);
  if (!ok) papplJobSetMessage(job, "the printer did not take the job");
  return ok;
}

bool open_folder(pappl_device_t* device, const char* uri, const char*) {
  const std::string folder = folder_of(uri);
  struct stat info;
  if (folder.empty() || stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      access(folder.c_str(), W_OK) != 0) {
    papplDeviceError(device, "%s is no folder this printer can write in", uri);
    return false;
  }
  return true;
}

bool open_cups(pappl_device_t*, const char*, const char*) { return true; }
void close_scheme(pappl_device_t*) {}
ssize_t read_scheme(pappl_device_t*, void*, size_t) { return 0; }
// The drivers write these devices' files themselves; nothing else may.
ssize_t write_scheme(pappl_device_t* device, const void*, size_t) {
  papplDeviceError(device, "this device takes whole documents from the FORMPRNT drivers only");
  return -1;
}
pappl_preason_t status_scheme(pappl_device_t*) { return PAPPL_PREASON_NONE; }

// The CUPS destinations, as devices to choose when a printer is added.
bool list_cups(pappl_device_cb_t cb, void* data, pappl_deverror_cb_t, void*) {
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  bool stop = false;
  for (int i = 0; i < count && !stop; ++i) {
    const std::string info = std::string("CUPS: ") + dests[i].name;
    const std::string uri = std::string("cups:") + dests[i].name;
    stop = cb(info.c_str(), uri.c_str(), "", data);
  }
  cupsFreeDests(count, dests);
  return stop;
}

}  // namespace

void add_app_device_schemes() {
  // PAPPL adds its own schemes on the first question about a device, and
  // only when no scheme is known yet: ask first.
  papplDeviceIsSupported("socket://127.0.0.1");
  papplDeviceAddScheme("folder", PAPPL_DEVTYPE_CUSTOM_LOCAL, nullptr, open_folder, close_scheme,
                       read_scheme, write_scheme, status_scheme, nullptr);
  papplDeviceAddScheme("cups", PAPPL_DEVTYPE_CUSTOM_NETWORK, list_cups, open_cups, close_scheme,
                       read_scheme, write_scheme, status_scheme, nullptr);
}

bool deliver_file(pappl_job_t* job, pappl_device_t* device, const std::string& path,
                  const char* extension, const char* format, const std::string& title) {
  const char* uri = papplPrinterGetDeviceURI(papplJobGetPrinter(job));
  if (uri && std::strncmp(uri, "folder:", 7) == 0) {
    return deliver_to_folder(job, folder_of(uri), path, extension, title);
  }
  if (uri && std::strncmp(uri, "cups:", 5) == 0) {
    return deliver_to_cups(job, destination_of(uri), path, format, title);
  }
  return deliver_to_device(job, device, path);
}
