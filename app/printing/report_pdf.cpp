#include "app/printing/report_pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <system_error>

#include "db/error.h"
#include "db/json/found.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"

namespace kr::printing {

namespace {

using nlohmann::json;
namespace jr = kr::json;

// Page geometry in PDF points, measured from the bottom left as the
// layout is described; cairo draws from the top left.
constexpr double kPageWidth = 595;
constexpr double kPageHeight = 842;
constexpr double kLeft = 42;
constexpr double kTableWidth = 511;
constexpr double kRight = kLeft + kTableWidth;
constexpr double kFirstRowY = 706;
constexpr double kRowStep = 18;
constexpr const char* kFontFamily = "DejaVu Sans, Noto Sans, Noto Sans Arabic, Noto Naskh Arabic";

struct Rgb {
  double r, g, b;
};
constexpr Rgb kText{0.15, 0.15, 0.17};
constexpr Rgb kTitleRule{0.82, 0.82, 0.84};
constexpr Rgb kBand{0.94, 0.94, 0.95};
constexpr Rgb kStripe{0.975, 0.975, 0.98};
constexpr Rgb kRowRule{0.91, 0.91, 0.92};

std::size_t code_points(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// ---- JSON form -------------------------------------------------------------------

std::string read_string(const json& v) {
  if (!v.is_string()) fail(jr::type_message(v, "a string"));
  return v.get<std::string>();
}
std::vector<std::string> read_strings(const json& v) {
  if (!v.is_array()) fail(jr::type_message(v, "a sequence"));
  std::vector<std::string> out;
  for (const auto& e : v) out.push_back(read_string(e));
  return out;
}
std::vector<std::vector<std::string>> read_rows(const json& v) {
  if (!v.is_array()) fail(jr::type_message(v, "a sequence"));
  std::vector<std::vector<std::string>> out;
  for (const auto& e : v) out.push_back(read_strings(e));
  return out;
}
std::uint64_t read_u64(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) fail("invalid value: " + jr::describe_found(v) + ", expected u64");
  fail(jr::type_message(v, "u64"));
}

constexpr const char* kKeys[] = {"title", "subtitle", "brand", "headers", "rows", "numericFrom", "omitted"};

void set_field(ReportPdfPayload& p, int index, const json& v) {
  switch (index) {
    case 0: p.title = read_string(v); break;
    case 1: p.subtitle = read_string(v); break;
    case 2: p.brand = read_string(v); break;
    case 3: p.headers = read_strings(v); break;
    case 4: p.rows = read_rows(v); break;
    case 5: p.numericFrom = read_u64(v); break;
    case 6: p.omitted = read_u64(v); break;
  }
}

// ---- Drawing ---------------------------------------------------------------------

struct LayoutDeleter {
  void operator()(PangoLayout* l) const { g_object_unref(l); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

class PageWriter {
 public:
  explicit PageWriter(cairo_t* cr) : cr_(cr) {}

  // Draws `text` with its baseline at (x, y) in page points from the
  // bottom left; `right_edge` aligns its end there instead.
  void text(double x, double y, double size, bool bold, const std::string& text, bool align_right = false) {
    PangoLayout* layout = layout_for(size, bold);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    const double baseline = pango_layout_get_baseline(layout) / double(PANGO_SCALE);
    double left = x;
    if (align_right) {
      int w = 0, h = 0;
      pango_layout_get_size(layout, &w, &h);
      left = x - w / double(PANGO_SCALE);
    }
    colour(kText);
    cairo_move_to(cr_, left, kPageHeight - y - baseline);
    pango_cairo_show_layout(cr_, layout);
  }

  void fill(Rgb c, double x, double y, double w, double h) {
    colour(c);
    cairo_rectangle(cr_, x, kPageHeight - y - h, w, h);
    cairo_fill(cr_);
  }

  void rule(Rgb c, double width, double y) {
    colour(c);
    cairo_set_line_width(cr_, width);
    cairo_move_to(cr_, kLeft, kPageHeight - y);
    cairo_line_to(cr_, kRight, kPageHeight - y);
    cairo_stroke(cr_);
  }

 private:
  void colour(Rgb c) { cairo_set_source_rgb(cr_, c.r, c.g, c.b); }

  PangoLayout* layout_for(double size, bool bold) {
    auto key = std::make_pair(size, bold);
    auto it = layouts_.find(key);
    if (it != layouts_.end()) return it->second.get();
    LayoutPtr layout(pango_cairo_create_layout(cr_));
    PangoFontDescription* font = pango_font_description_from_string(kFontFamily);
    pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font);
    pango_font_description_free(font);
    return layouts_.emplace(key, std::move(layout)).first->second.get();
  }

  cairo_t* cr_;
  std::map<std::pair<double, bool>, LayoutPtr> layouts_;
};

void draw_page(PageWriter& w, const ReportPdfPayload& p, std::size_t first_row, std::size_t row_count,
               std::size_t page, std::size_t pages) {
  const std::size_t columns = p.headers.size();
  const double width = static_cast<double>(static_cast<float>(kTableWidth) / static_cast<float>(columns));
  const std::size_t header_limit = report_header_limit(columns);
  const std::size_t cell_limit = report_cell_limit(columns);

  w.text(kLeft, 796, 15, true, p.brand);
  w.text(kLeft, 772, 13, true, p.title);
  w.text(kLeft, 756, 8.5, false, p.subtitle);
  w.text(483, 796, 8.5, false, "Page " + std::to_string(page) + "/" + std::to_string(pages));
  w.rule(kTitleRule, 1, 746);
  w.fill(kBand, kLeft, 719, kTableWidth, 18);
  for (std::size_t i = 0; i < columns; ++i) {
    w.text(kLeft + i * width + 3, 724, 7.5, true, report_cut(p.headers[i], header_limit));
  }
  for (std::size_t r = 0; r < row_count; ++r) {
    const auto& row = p.rows[first_row + r];
    const double y = kFirstRowY - kRowStep * r;
    if (r % 2 == 1) w.fill(kStripe, kLeft, y - 5, kTableWidth, 18);
    for (std::size_t i = 0; i < columns; ++i) {
      const std::string cell = report_cut(i < row.size() ? row[i] : std::string(), cell_limit);
      if (i < p.numericFrom) {
        w.text(kLeft + i * width + 3, y, 7.5, false, cell);
      } else {
        w.text(kLeft + (i + 1) * width - 3, y, 7.5, false, cell, true);
      }
    }
    w.rule(kRowRule, 0.4, y - 6);
  }
  if (page == pages && p.omitted > 0) {
    w.text(kLeft, 48, 8, false, std::to_string(p.omitted) + " ligne(s) supplémentaire(s) non incluse(s).");
  }
  w.text(kLeft, 28, 7.5, false, "Généré par Kavrelo");
}

cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

void check(const ReportPdfPayload& p) {
  if (trim_unicode_white_space(p.title).empty() || p.headers.empty()) {
    fail("Le rapport doit avoir un titre et au moins une colonne");
  }
  if (p.headers.size() > kReportMaxColumns) fail("Le moteur PDF accepte au maximum 12 colonnes");
}

}  // namespace

ReportPdfPayload read_report_pdf_payload(const json& value) {
  ReportPdfPayload p;
  if (value.is_array()) {
    const std::size_t n = value.size();
    if (n < 6 || n > 7) fail("invalid length " + std::to_string(n) + ", expected 6 or 7 elements");
    for (std::size_t i = 0; i < n; ++i) set_field(p, static_cast<int>(i), value[i]);
    return p;
  }
  if (!value.is_object()) fail(jr::type_message(value, "struct ReportPdfPayload"));
  for (int i = 0; i < 7; ++i) {
    auto it = value.find(kKeys[i]);
    if (it != value.end()) {
      set_field(p, i, *it);
    } else if (i < 6) {
      fail(std::string("missing field `") + kKeys[i] + "`");
    }
  }
  return p;
}

std::size_t report_header_limit(std::size_t columns) {
  const float width = static_cast<float>(kTableWidth) / static_cast<float>(columns);
  return static_cast<std::size_t>(width / 4.4f);
}

std::size_t report_cell_limit(std::size_t columns) {
  const float width = static_cast<float>(kTableWidth) / static_cast<float>(columns);
  return std::max<std::size_t>(4, static_cast<std::size_t>(width / 4.5f));
}

std::string report_cut(const std::string& text, std::size_t limit) {
  if (code_points(text) <= limit) return text;
  const std::size_t keep = limit >= 3 ? limit - 3 : 0;
  std::size_t seen = 0, at = 0;
  for (; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
      if (seen == keep) break;
      ++seen;
    }
  }
  return text.substr(0, at) + "...";
}

std::string report_pdf_bytes(const ReportPdfPayload& p) {
  check(p);
  std::string out;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append_to_string, &out, kPageWidth, kPageHeight);
  cairo_pdf_surface_restrict_to_version(surface, CAIRO_PDF_VERSION_1_4);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, p.title.c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Kavrelo");
  cairo_t* cr = cairo_create(surface);
  {
    PageWriter writer(cr);
    const std::size_t pages = (std::max<std::size_t>(p.rows.size(), 1) + kReportRowsPerPage - 1) / kReportRowsPerPage;
    for (std::size_t page = 0; page < pages; ++page) {
      const std::size_t first = page * kReportRowsPerPage;
      const std::size_t count = std::min(kReportRowsPerPage, p.rows.size() - std::min(first, p.rows.size()));
      draw_page(writer, p, first, count, page + 1, pages);
      cairo_show_page(cr);
    }
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) fail(std::string("Impossible d'ecrire le PDF: ") + cairo_status_to_string(status));
  return out;
}

void report_pdf_build(const std::filesystem::path& path, const ReportPdfPayload& payload) {
  check(payload);
  if (path.has_parent_path() && !path.parent_path().empty()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) fail(ec.message());
  }
  const std::string bytes = report_pdf_bytes(payload);
  // Written beside the target and renamed over it, so a failed write never
  // leaves half a report where the previous one was.
  std::filesystem::path temp = path;
  temp += ".kr-" + unique_id_suffix() + ".tmp";
  std::error_code ec;
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    f.close();
    if (!f) {
      const std::string why = std::error_code(errno, std::generic_category()).message();
      std::filesystem::remove(temp, ec);
      fail("Impossible d'ecrire le PDF: " + why);
    }
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    fail("Impossible d'ecrire le PDF: " + ec.message());
  }
}

}  // namespace kr::printing
