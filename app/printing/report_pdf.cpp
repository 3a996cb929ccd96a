#include "app/printing/report_pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <unordered_map>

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
constexpr const char* kNoLigatures = "liga=0, clig=0";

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

struct ScaledFontDeleter {
  void operator()(cairo_scaled_font_t* f) const { cairo_scaled_font_destroy(f); }
};
using ScaledFontPtr = std::unique_ptr<cairo_scaled_font_t, ScaledFontDeleter>;

// One run of a shaped text, kept as the glyphs and clusters Pango's cairo
// renderer would hand to cairo: positions stay in Pango units so that the
// page coordinates come out of the same arithmetic, to the last bit.
struct GlyphRun {
  ScaledFontPtr font;
  int x = 0;  // run origin from the layout's left edge
  int y = 0;  // baseline from the layout's top
  std::vector<int> glyph_x;
  std::vector<int> glyph_y;
  std::vector<unsigned long> glyph_index;
  std::string utf8;
  std::vector<cairo_text_cluster_t> clusters;
  cairo_text_cluster_flags_t flags{};
};

// A text as shaped once: reports repeat the same values (families, prices,
// zero discounts, page furniture) on every page, and shaping is most of the
// cost of a page. `runs` empty with `direct` false means the text needs
// Pango's own drawing (a missing glyph box, several lines).
struct ShapedText {
  double baseline = 0;
  int width = 0;
  bool direct = false;
  std::vector<GlyphRun> runs;
};

// Glyphs Pango draws itself rather than through cairo_show_text_glyphs.
bool drawn_by_pango_itself(PangoGlyph g) { return (g & PANGO_GLYPH_UNKNOWN_FLAG) != 0; }

// The glyphs and clusters of one shaped item, or false when it holds a
// glyph this writer leaves to Pango.
bool glyph_run_from(PangoGlyphItem* run, const char* text, int x, int y, GlyphRun& r) {
  PangoGlyphString* glyphs = run->glyphs;
  PangoItem* item = run->item;
  cairo_scaled_font_t* scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(item->analysis.font));
  if (scaled == nullptr || cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) return false;
  r.font.reset(cairo_scaled_font_reference(scaled));
  r.x = x;
  r.y = y;
  int x_position = 0;
  for (int i = 0; i < glyphs->num_glyphs; ++i) {
    const PangoGlyphInfo& gi = glyphs->glyphs[i];
    if (gi.glyph != PANGO_GLYPH_EMPTY) {
      if (drawn_by_pango_itself(gi.glyph)) return false;
      r.glyph_x.push_back(x_position + gi.geometry.x_offset);
      r.glyph_y.push_back(gi.geometry.y_offset);
      r.glyph_index.push_back(gi.glyph);
    }
    x_position += gi.geometry.width;
  }
  r.utf8.assign(text + item->offset, static_cast<std::size_t>(item->length));
  const bool backward = (item->analysis.level & 1) != 0;
  r.flags = backward ? CAIRO_TEXT_CLUSTER_FLAG_BACKWARD : cairo_text_cluster_flags_t{};
  PangoGlyphItemIter cluster;
  for (gboolean more = pango_glyph_item_iter_init_start(&cluster, run, text); more;
       more = pango_glyph_item_iter_next_cluster(&cluster)) {
    cairo_text_cluster_t c{cluster.end_index - cluster.start_index, 0};
    const int step = backward ? -1 : 1;
    for (int i = cluster.start_glyph; i != cluster.end_glyph; i += step) {
      c.num_glyphs += glyphs->glyphs[i].glyph != PANGO_GLYPH_EMPTY;
    }
    r.clusters.push_back(c);
  }
  return true;
}

// Font features only choose the glyphs, which the run already holds; any
// other attribute moves or decorates the run.
bool only_font_features(const GSList* attrs) {
  for (const GSList* l = attrs; l != nullptr; l = l->next) {
    if (static_cast<const PangoAttribute*>(l->data)->klass->type != PANGO_ATTR_FONT_FEATURES) return false;
  }
  return true;
}

// The runs of a one-line layout, or false when the layout holds something
// this writer leaves to Pango.
bool collect_runs(PangoLayout* layout, std::vector<GlyphRun>& out) {
  if (pango_layout_get_line_count(layout) != 1) return false;
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  PangoRectangle line_rect;
  pango_layout_iter_get_line_extents(iter, nullptr, &line_rect);
  const int baseline = pango_layout_iter_get_baseline(iter);
  pango_layout_iter_free(iter);
  const char* text = pango_layout_get_text(layout);
  PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
  int x_off = 0;
  for (GSList* l = line->runs; l != nullptr; l = l->next) {
    auto* run = static_cast<PangoGlyphItem*>(l->data);
    // Attributes that move or decorate a run are never set here; a run
    // carrying any stays with Pango. The face's own font features (no
    // ligatures) are on every run.
    if (!only_font_features(run->item->analysis.extra_attrs)) return false;
    GlyphRun r;
    if (!glyph_run_from(run, text, line_rect.x + x_off, baseline, r)) return false;
    x_off += pango_glyph_string_get_width(run->glyphs);
    out.push_back(std::move(r));
  }
  return true;
}

// Characters of the texts most cells hold (Latin letters, digits, spaces,
// French punctuation, the euro sign): no control, ignorable, emoji or
// bidi-strong right-to-left character among them.
bool plain_character(gunichar c) {
  if (c >= 0x20 && c <= 0x7E) return true;
  if (c >= 0xA0 && c <= 0xFF) return c != 0xAD && c != 0xA9 && c != 0xAE;
  switch (c) {
    case 0x152: case 0x153: case 0x178: case 0x2013: case 0x2014: case 0x2018: case 0x2019:
    case 0x201C: case 0x201D: case 0x2026: case 0x202F: case 0x20AC:
      return true;
    default:
      return false;
  }
}

class PageWriter {
 public:
  // `shortcuts` false lays every text out on its own, as the reference
  // the shortcuts are checked against.
  PageWriter(cairo_t* cr, bool shortcuts)
      : cr_(cr), shortcuts_(shortcuts && cairo_surface_has_show_text_glyphs(cairo_get_target(cr))) {}
  ~PageWriter() {
    for (auto& [key, face] : faces_) {
      for (PlainItem* item : {&face.latin, &face.common}) {
        if (item->analysis.font != nullptr) g_object_unref(item->analysis.font);
        g_slist_free_full(item->analysis.extra_attrs, reinterpret_cast<GDestroyNotify>(pango_attribute_destroy));
      }
      if (face.fontset != nullptr) g_object_unref(face.fontset);
    }
  }
  PageWriter(const PageWriter&) = delete;
  PageWriter& operator=(const PageWriter&) = delete;

  // Draws `text` with its baseline at (x, y) in page points from the
  // bottom left; `align_right` aligns its end there instead.
  void text(double x, double y, double size, bool bold, const std::string& text, bool align_right = false) {
    Face& face = face_for(size, bold);
    const ShapedText& shaped = shape(face, text);
    double left = x;
    if (align_right) left = x - shaped.width / double(PANGO_SCALE);
    colour(kText);
    const double top = kPageHeight - y - shaped.baseline;
    if (!shaped.direct) {
      pango_layout_set_text(face.layout.get(), text.data(), static_cast<int>(text.size()));
      cairo_move_to(cr_, left, top);
      pango_cairo_show_layout(cr_, face.layout.get());
      return;
    }
    // The origin goes through cairo's current point, as Pango takes it,
    // which rounds it to cairo's fixed-point grid.
    cairo_move_to(cr_, left, top);
    double origin_x = 0, origin_y = 0;
    cairo_get_current_point(cr_, &origin_x, &origin_y);
    for (const GlyphRun& run : shaped.runs) {
      const double base_x = origin_x + double(run.x) / PANGO_SCALE;
      const double base_y = origin_y + double(run.y) / PANGO_SCALE;
      glyphs_.resize(run.glyph_index.size());
      for (std::size_t i = 0; i < glyphs_.size(); ++i) {
        glyphs_[i].index = run.glyph_index[i];
        glyphs_[i].x = base_x + double(run.glyph_x[i]) / PANGO_SCALE;
        glyphs_[i].y = run.glyph_y[i] == 0 ? base_y : base_y + double(run.glyph_y[i]) / PANGO_SCALE;
      }
      cairo_set_scaled_font(cr_, run.font.get());
      cairo_show_text_glyphs(cr_, run.utf8.data(), static_cast<int>(run.utf8.size()), glyphs_.data(),
                             static_cast<int>(glyphs_.size()), run.clusters.data(),
                             static_cast<int>(run.clusters.size()), run.flags);
    }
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
  // A one-line, left-to-right, single-font text as the layout itemizes it:
  // the item's analysis (font, script, language) and where the layout puts
  // its run, taken from a reference text of the same script.
  struct PlainItem {
    bool tried = false;
    bool usable = false;
    PangoAnalysis analysis{};
    double baseline = 0;
    int run_x = 0;
    int run_y = 0;
  };

  struct Face {
    LayoutPtr layout;
    std::unordered_map<std::string, ShapedText> shaped;
    PlainItem latin;
    PlainItem common;
    PangoFontset* fontset = nullptr;
    std::unordered_map<gunichar, bool> first_font_has;  // per character: the item's font is the one Pango picks
  };

  // Most texts follow a text: a new source pattern per cell would only be
  // allocated to be found equal to the current colour when the page is
  // written.
  void colour(Rgb c) {
    if (source_ && source_->r == c.r && source_->g == c.g && source_->b == c.b) return;
    cairo_set_source_rgb(cr_, c.r, c.g, c.b);
    source_ = c;
  }

  const ShapedText& shape(Face& face, const std::string& text) {
    auto it = face.shaped.find(text);
    if (it != face.shaped.end()) return it->second;
    ShapedText s;
    if (!shortcuts_) {
      lay_out(face, text, s);
    } else if (!shape_plain(face, text, s)) {
      s = ShapedText{};
      lay_out(face, text, s);
      s.direct = collect_runs(face.layout.get(), s.runs);
      if (!s.direct) s.runs.clear();
    }
    return face.shaped.emplace(text, std::move(s)).first->second;
  }

  void lay_out(Face& face, const std::string& text, ShapedText& s) {
    PangoLayout* layout = face.layout.get();
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    s.baseline = pango_layout_get_baseline(layout) / double(PANGO_SCALE);
    int h = 0;
    pango_layout_get_size(layout, &s.width, &h);
  }

  // Shapes a text of plain characters straight with HarfBuzz through
  // pango_shape, skipping the layout's itemizing, bidi and line breaking,
  // which would make it the one run the reference text made. False leaves
  // the text to the layout.
  bool shape_plain(Face& face, const std::string& text, ShapedText& s) {
    if (text.empty()) return false;
    bool latin = false;
    for (const char* p = text.c_str(); *p != '\0'; p = g_utf8_next_char(p)) {
      const gunichar c = g_utf8_get_char_validated(p, -1);
      if (c == gunichar(-1) || c == gunichar(-2) || !plain_character(c)) return false;
      latin = latin || g_unichar_get_script(c) == G_UNICODE_SCRIPT_LATIN;
    }
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return false;
    PlainItem& plain = plain_item(face, latin);
    if (!plain.usable) return false;
    for (const char* p = text.c_str(); *p != '\0'; p = g_utf8_next_char(p)) {
      if (!picked_font_for(face, plain, g_utf8_get_char(p))) return false;
    }
    PangoItem item{};
    item.offset = 0;
    item.length = static_cast<int>(text.size());
    item.num_chars = static_cast<int>(g_utf8_strlen(text.data(), item.length));
    item.analysis = plain.analysis;
    PangoGlyphString* glyphs = pango_glyph_string_new();
    const PangoShapeFlags flags = pango_context_get_round_glyph_positions(pango_layout_get_context(face.layout.get()))
                                      ? PANGO_SHAPE_ROUND_POSITIONS
                                      : PANGO_SHAPE_NONE;
    pango_shape_with_flags(text.data(), item.length, text.data(), item.length, &item.analysis, glyphs, flags);
    PangoGlyphItem run{&item, glyphs, 0, 0, 0};
    GlyphRun r;
    const bool ok = glyph_run_from(&run, text.data(), plain.run_x, plain.run_y, r);
    s.width = pango_glyph_string_get_width(glyphs);
    pango_glyph_string_free(glyphs);
    if (!ok) return false;
    s.baseline = plain.baseline;
    s.direct = true;
    s.runs.push_back(std::move(r));
    return true;
  }

  // Whether Pango would draw `c` with the item's font: the first font of the
  // fontset that has it.
  bool picked_font_for(Face& face, const PlainItem& plain, gunichar c) {
    auto [it, fresh] = face.first_font_has.try_emplace(c, false);
    if (fresh) {
      PangoFont* font = pango_fontset_get_font(face.fontset, c);
      it->second = font == plain.analysis.font;
      if (font != nullptr) g_object_unref(font);
    }
    return it->second;
  }

  PlainItem& plain_item(Face& face, bool latin) {
    PlainItem& plain = latin ? face.latin : face.common;
    if (plain.tried) return plain;
    plain.tried = true;
    PangoLayout* layout = face.layout.get();
    const char* reference = latin ? "a" : "0";
    pango_layout_set_text(layout, reference, -1);
    if (face.fontset == nullptr) {
      PangoContext* context = pango_layout_get_context(layout);
      face.fontset = pango_context_load_fontset(context, pango_layout_get_font_description(layout),
                                                pango_context_get_language(context));
    }
    std::vector<GlyphRun> runs;
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
    if (face.fontset == nullptr || !collect_runs(layout, runs) || runs.size() != 1 || line->runs == nullptr) {
      return plain;
    }
    const PangoItem* item = static_cast<PangoGlyphItem*>(line->runs->data)->item;
    if (item->analysis.level != 0 || item->analysis.font == nullptr) return plain;
    // The only attribute a face sets is its font features, which the
    // shaping of each text must keep: the item's own copy goes with the
    // layout's next text, so the analysis holds one of its own.
    if (!only_font_features(item->analysis.extra_attrs)) return plain;
    GSList* features = nullptr;
    for (GSList* l = item->analysis.extra_attrs; l != nullptr; l = l->next) {
      features = g_slist_append(features, pango_attribute_copy(static_cast<PangoAttribute*>(l->data)));
    }
    plain.analysis = item->analysis;
    plain.analysis.extra_attrs = features;
    g_object_ref(plain.analysis.font);
    plain.baseline = pango_layout_get_baseline(layout) / double(PANGO_SCALE);
    plain.run_x = runs[0].x;
    plain.run_y = runs[0].y;
    plain.usable = picked_font_for(face, plain, static_cast<gunichar>(reference[0]));
    return plain;
  }

  Face& face_for(double size, bool bold) {
    auto key = std::make_pair(size, bold);
    auto it = faces_.find(key);
    if (it != faces_.end()) return it->second;
    LayoutPtr layout(pango_cairo_create_layout(cr_));
    PangoFontDescription* font = pango_font_description_from_string(kFontFamily);
    pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font);
    pango_font_description_free(font);
    // No ligatures: "fi" in a ligature glyph comes back out of the PDF as
    // one character that searching and copying do not match; each letter
    // keeps its own glyph.
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_font_features_new(kNoLigatures));
    pango_layout_set_attributes(layout.get(), attrs);
    pango_attr_list_unref(attrs);
    Face face;
    face.layout = std::move(layout);
    return faces_.emplace(key, std::move(face)).first->second;
  }

  cairo_t* cr_;
  bool shortcuts_;
  std::optional<Rgb> source_;
  std::map<std::pair<double, bool>, Face> faces_;
  std::vector<cairo_glyph_t> glyphs_;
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

namespace {

std::string pdf_bytes(const ReportPdfPayload& p, bool shortcuts) {
  check(p);
  std::string out;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append_to_string, &out, kPageWidth, kPageHeight);
  cairo_pdf_surface_restrict_to_version(surface, CAIRO_PDF_VERSION_1_4);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, p.title.c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Kavrelo");
  cairo_t* cr = cairo_create(surface);
  {
    PageWriter writer(cr, shortcuts);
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

}  // namespace

std::string report_pdf_bytes(const ReportPdfPayload& p) { return pdf_bytes(p, true); }

std::string report_pdf_bytes_laid_out_one_by_one(const ReportPdfPayload& p) { return pdf_bytes(p, false); }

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
