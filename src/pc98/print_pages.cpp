// The virtual printer's pages as PNG files or PDF pages, drawn with cairo.
// cairo (with the X and font libraries it brings) is loaded when the first
// page is written, not when the program starts: most runs print nothing.
#include "pc98/print_pages.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace pc98 {

namespace {

constexpr const char* kPngPrefix = "png:";
constexpr const char* kPdfPrefix = "pdf:";
// Numbers tried for a free name of a PNG page before giving up.
constexpr int kNamesTried = 100000;

constexpr const char* kCairoLibrary = "libcairo.so.2";

}  // namespace

// The cairo functions the pages are drawn with, looked up in the library once
// it is loaded. The library is not unloaded: cairo keeps caches of its own
// for the rest of the process, which unloading would leave behind.
struct CairoCalls {
  // False with the reason in `error` when the library or one of its
  // functions is not there.
  bool load(std::string& error) {
    library = ::dlopen(kCairoLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char* why = ::dlerror();
      error = std::string("cairo cannot be loaded: ") + (why ? why : kCairoLibrary);
      return false;
    }
    bool found = true;
    auto take = [&](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(library, name));
      if (!slot && found) {
        found = false;
        error = std::string(kCairoLibrary) + " has no " + name;
      }
    };
    take(imageSurfaceCreate, "cairo_image_surface_create");
    take(imageSurfaceGetData, "cairo_image_surface_get_data");
    take(imageSurfaceGetStride, "cairo_image_surface_get_stride");
    take(surfaceStatus, "cairo_surface_status");
    take(surfaceFlush, "cairo_surface_flush");
    take(surfaceMarkDirty, "cairo_surface_mark_dirty");
    take(surfaceFinish, "cairo_surface_finish");
    take(surfaceDestroy, "cairo_surface_destroy");
    take(surfaceWriteToPngStream, "cairo_surface_write_to_png_stream");
    take(pdfSurfaceCreateForStream, "cairo_pdf_surface_create_for_stream");
    take(pdfSurfaceSetSize, "cairo_pdf_surface_set_size");
    take(create, "cairo_create");
    take(destroy, "cairo_destroy");
    take(scale, "cairo_scale");
    take(setSourceSurface, "cairo_set_source_surface");
    take(getSource, "cairo_get_source");
    take(patternSetFilter, "cairo_pattern_set_filter");
    take(paint, "cairo_paint");
    take(showPage, "cairo_show_page");
    take(statusToString, "cairo_status_to_string");
    return found;
  }

  void* library = nullptr;
  decltype(&::cairo_image_surface_create) imageSurfaceCreate = nullptr;
  decltype(&::cairo_image_surface_get_data) imageSurfaceGetData = nullptr;
  decltype(&::cairo_image_surface_get_stride) imageSurfaceGetStride = nullptr;
  decltype(&::cairo_surface_status) surfaceStatus = nullptr;
  decltype(&::cairo_surface_flush) surfaceFlush = nullptr;
  decltype(&::cairo_surface_mark_dirty) surfaceMarkDirty = nullptr;
  decltype(&::cairo_surface_finish) surfaceFinish = nullptr;
  decltype(&::cairo_surface_destroy) surfaceDestroy = nullptr;
  decltype(&::cairo_surface_write_to_png_stream) surfaceWriteToPngStream = nullptr;
  decltype(&::cairo_pdf_surface_create_for_stream) pdfSurfaceCreateForStream = nullptr;
  decltype(&::cairo_pdf_surface_set_size) pdfSurfaceSetSize = nullptr;
  decltype(&::cairo_create) create = nullptr;
  decltype(&::cairo_destroy) destroy = nullptr;
  decltype(&::cairo_scale) scale = nullptr;
  decltype(&::cairo_set_source_surface) setSourceSurface = nullptr;
  decltype(&::cairo_get_source) getSource = nullptr;
  decltype(&::cairo_pattern_set_filter) patternSetFilter = nullptr;
  decltype(&::cairo_paint) paint = nullptr;
  decltype(&::cairo_show_page) showPage = nullptr;
  decltype(&::cairo_status_to_string) statusToString = nullptr;
};

namespace {

using Cairo = CairoCalls;

struct SurfaceDeleter {
  const Cairo* cairo;
  void operator()(cairo_surface_t* s) const { cairo->surfaceDestroy(s); }
};
struct ContextDeleter {
  const Cairo* cairo;
  void operator()(cairo_t* c) const { cairo->destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// A folder named by nothing is the current one.
std::string orHere(std::string folder) {
  if (folder.empty()) folder.push_back('.');
  return folder;
}

bool isFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == ".") return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A page as a picture: white paper, black dots.
Surface pageImage(const Cairo& cairo, int width, int height, const auto& dotAt) {
  Surface image(cairo.imageSurfaceCreate(CAIRO_FORMAT_RGB24, width, height),
                SurfaceDeleter{&cairo});
  if (cairo.surfaceStatus(image.get()) != CAIRO_STATUS_SUCCESS) return image;
  cairo.surfaceFlush(image.get());
  unsigned char* data = cairo.imageSurfaceGetData(image.get());
  const int stride = cairo.imageSurfaceGetStride(image.get());
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) row[x] = dotAt(x, y) ? 0x000000 : 0xFFFFFF;
  }
  cairo.surfaceMarkDirty(image.get());
  return image;
}

// cairo's stream writer onto a file descriptor.
cairo_status_t writeToFd(void* closure, const unsigned char* data, unsigned int length) {
  const int fd = *static_cast<int*>(closure);
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return CAIRO_STATUS_WRITE_ERROR;
    data += n;
    length -= static_cast<unsigned int>(n);
  }
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool PageOutput::recognises(const std::string& setting) {
  return setting.rfind(kPngPrefix, 0) == 0 || setting.rfind(kPdfPrefix, 0) == 0;
}

bool PageOutput::configure(const std::string& setting, std::string& error) {
  pdfPages_.clear();
  nextNumber_ = 1;
  if (setting.rfind(kPngPrefix, 0) == 0) {
    pdf_ = false;
    folder_ = orHere(setting.substr(4));
    if (!isFolder(folder_)) {
      error = "the folder " + folder_ + " for the printed pages is not there";
      return false;
    }
    return true;
  }
  if (setting.rfind(kPdfPrefix, 0) == 0) {
    pdf_ = true;
    pdfPath_ = setting.substr(4);
    if (pdfPath_.empty()) {
      error = "the printer setting \"pdf:\" names no file (pdf:FILE)";
      return false;
    }
    if (isFolder(pdfPath_)) {
      error = "the PDF file " + pdfPath_ + " is a folder";
      return false;
    }
    const std::string folder = orHere(std::filesystem::path(pdfPath_).parent_path().string());
    if (!isFolder(folder)) {
      error = "the folder " + folder + " for the PDF file is not there";
      return false;
    }
    return true;
  }
  error = "the printer setting " + setting + " is not png:DIR or pdf:FILE";
  return false;
}

PageOutput::PageOutput() = default;
PageOutput::~PageOutput() = default;

bool PageOutput::write(const PrintedPage& page, std::string& where, std::string& error) {
  if (!cairo_) {
    auto cairo = std::make_unique<CairoCalls>();
    std::string why;
    if (!cairo->load(why)) {
      error = "cannot write the page: " + why;
      return false;
    }
    cairo_ = std::move(cairo);
  }
  if (!pdf_) return writePng(page, where, error);
  PackedPage packed;
  packed.width = page.width;
  packed.height = page.height;
  packed.dotsPerInch = page.dotsPerInch;
  const size_t rowBytes = (static_cast<size_t>(page.width) + 7) / 8;
  packed.bits.assign(rowBytes * static_cast<size_t>(page.height), 0);
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      if (page.dot(x, y)) {
        packed.bits[static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) / 8] |=
            static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  // cairo cannot add pages to a PDF it did not write: a file that is there
  // before this run's first page is kept, and this run's pages go into the
  // first free name beside it (prints-2.pdf, prints-3.pdf...).
  if (pdfPages_.empty() && !claimPdfName(error)) return false;
  pdfPages_.push_back(std::move(packed));
  if (!writePdf(error)) {
    pdfPages_.pop_back();
    return false;
  }
  where = "page " + std::to_string(pdfPages_.size()) + " of " + pdfPath_;
  return true;
}

bool PageOutput::claimPdfName(std::string& error) {
  std::error_code ec;
  if (!std::filesystem::exists(pdfPath_, ec)) return true;
  const std::filesystem::path path(pdfPath_);
  const std::string stem = (path.parent_path() / path.stem()).string();
  const std::string extension = path.extension().string();
  for (int n = 2; n < kNamesTried; ++n) {
    const std::string candidate = stem + "-" + std::to_string(n) + extension;
    if (!std::filesystem::exists(candidate, ec)) {
      pdfPath_ = candidate;
      return true;
    }
  }
  error = "no free name beside " + pdfPath_ + " for the printed pages";
  return false;
}

bool PageOutput::writePng(const PrintedPage& page, std::string& where, std::string& error) {
  // The first free number, claimed by creating the file, so that pages of
  // earlier runs (or of a run beside this one) are never written over.
  int fd = -1;
  std::string path;
  for (int tries = 0; fd < 0 && tries < kNamesTried; ++tries, ++nextNumber_) {
    path = joined(folder_, "tapvue-print-" + std::to_string(nextNumber_) + ".png");
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 && errno != EEXIST) {
      error = "cannot write " + path + ": " + std::strerror(errno);
      return false;
    }
  }
  if (fd < 0) {
    error = "no free name for a page in " + folder_;
    return false;
  }
  const Cairo& cairo = *cairo_;
  Surface image =
      pageImage(cairo, page.width, page.height, [&page](int x, int y) { return page.dot(x, y); });
  cairo_status_t status = cairo.surfaceStatus(image.get());
  if (status == CAIRO_STATUS_SUCCESS) {
    status = cairo.surfaceWriteToPngStream(image.get(), writeToFd, &fd);
  }
  const bool closed = ::close(fd) == 0;
  if (status != CAIRO_STATUS_SUCCESS || !closed) {
    error = "cannot write " + path + ": " +
            (status != CAIRO_STATUS_SUCCESS ? cairo.statusToString(status) : std::strerror(errno));
    ::unlink(path.c_str());
    return false;
  }
  where = path;
  return true;
}

bool PageOutput::writePdf(std::string& error) {
  // A new file beside the old one, put in its place when it is complete.
  std::string temp = pdfPath_ + ".tmp-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    error = "cannot write " + pdfPath_ + ": " + std::strerror(errno);
    return false;
  }
  // The permissions a new file gets, not mkstemp's private ones.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  int out = fd;
  const Cairo& cairo = *cairo_;
  cairo_status_t status;
  {
    Surface pdf(cairo.pdfSurfaceCreateForStream(writeToFd, &out, 1, 1), SurfaceDeleter{&cairo});
    for (const PackedPage& page : pdfPages_) {
      const size_t rowBytes = (static_cast<size_t>(page.width) + 7) / 8;
      Surface image = pageImage(cairo, page.width, page.height, [&](int x, int y) {
        return (page.bits[static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) / 8] >>
                (7 - x % 8)) &
               1;
      });
      const double points = 72.0 / page.dotsPerInch;
      cairo.pdfSurfaceSetSize(pdf.get(), page.width * points, page.height * points);
      Context cr(cairo.create(pdf.get()), ContextDeleter{&cairo});
      cairo.scale(cr.get(), points, points);
      cairo.setSourceSurface(cr.get(), image.get(), 0, 0);
      cairo.patternSetFilter(cairo.getSource(cr.get()), CAIRO_FILTER_NEAREST);
      cairo.paint(cr.get());
      cairo.showPage(cr.get());
    }
    cairo.surfaceFinish(pdf.get());
    status = cairo.surfaceStatus(pdf.get());
  }
  const bool closed = ::close(fd) == 0;
  if (status != CAIRO_STATUS_SUCCESS || !closed || ::rename(temp.c_str(), pdfPath_.c_str()) != 0) {
    error = "cannot write " + pdfPath_ + ": " +
            (status != CAIRO_STATUS_SUCCESS ? cairo.statusToString(status) : std::strerror(errno));
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace pc98
