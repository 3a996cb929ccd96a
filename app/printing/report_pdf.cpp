#include "app/printing/report_pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <tuple>
#include <unordered_map>

#include "db/error.h"
#include "db/json/found.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"

namespace kr::printing {

namespace {

using nlohmann::json;
namespace jr = kr::json;

// Page geometry in PDF points from the page's top left, as cairo draws.
// A4 portrait; landscape swaps the sides.
constexpr double kShortSide = 595;
constexpr double kLongSide = 842;
constexpr double kLeft = 42;         // left and right margins
constexpr double kBrandBaseline = 46;
constexpr double kTitleBaseline = 70;
constexpr double kSubtitleBaseline = 86;
constexpr double kTitleRuleY = 96;
constexpr double kBandTop = 105;
constexpr double kRowHeight = 18;    // a row of one line
constexpr double kFirstBaseline = 13;  // from a row's top to its first baseline
constexpr double kRowPadding = 9;    // a wrapped row's height beyond its text's lines
constexpr double kCellPadding = 3;   // each side of a column
constexpr double kBodyMargin = 107;  // from the last row to the page's foot
constexpr double kPageNumberFromRight = 112;  // the page number's corner, from the side the brand starts on
constexpr double kPageNumberGap = 12;         // between the brand and the page number
constexpr double kCellSize = 7.5;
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

// One run of a shaped text, kept as its glyphs and clusters: positions stay
// in Pango units so that the page coordinates come out of the same
// arithmetic, to the last bit. The glyphs go to cairo from left to right,
// each cluster with its own characters, right-to-left runs too: cairo would
// write an Arabic run's glyphs in reading order, each one to the left of the
// last, and readers (pdftotext, a viewer's search) then take every letter for
// a word of its own. Drawn from left to right, a word stays one word, and the
// reader turns the run back into reading order itself.
struct GlyphRun {
  ScaledFontPtr font;
  int x = 0;  // run origin from the layout's left edge
  int y = 0;  // baseline from the layout's top
  std::vector<int> glyph_x;
  std::vector<int> glyph_y;
  std::vector<unsigned long> glyph_index;
  std::string utf8;  // the clusters' characters, cluster by cluster from left to right
  std::vector<cairo_text_cluster_t> clusters;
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
  const bool backward = (item->analysis.level & 1) != 0;
  struct Cluster {
    int start, end, glyphs;
  };
  std::vector<Cluster> clusters;
  PangoGlyphItemIter cluster;
  for (gboolean more = pango_glyph_item_iter_init_start(&cluster, run, text); more;
       more = pango_glyph_item_iter_next_cluster(&cluster)) {
    Cluster c{cluster.start_index, cluster.end_index, 0};
    const int step = backward ? -1 : 1;
    for (int i = cluster.start_glyph; i != cluster.end_glyph; i += step) {
      c.glyphs += glyphs->glyphs[i].glyph != PANGO_GLYPH_EMPTY;
    }
    clusters.push_back(c);
  }
  // The iterator walks in reading order; the glyphs lie from left to right.
  if (backward) std::reverse(clusters.begin(), clusters.end());
  for (const Cluster& c : clusters) {
    r.utf8.append(text + c.start, static_cast<std::size_t>(c.end - c.start));
    r.clusters.push_back({c.end - c.start, c.glyphs});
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

  // The width of `text` on one line, in points.
  double width_of(double size, bool bold, const std::string& text) {
    return shape(face_for(size, bold), text).width / double(PANGO_SCALE);
  }

  // `text` wrapped to `width` points: its lines, the extent of its widest
  // line from the box's left, its height, its first baseline and the
  // height of its first line.
  struct Wrapped {
    int lines = 1;
    double left = 0, right = 0, height = 0, baseline = 0, firstLine = 0;
  };
  Wrapped wrap(double size, bool bold, const std::string& text, double width, bool align_right) {
    return wrapped(size, bold, text, width, align_right).metrics;
  }

  // Where each line of `text` wrapped to `width` points starts, in bytes.
  std::vector<std::size_t> line_starts(double size, bool bold, const std::string& text, double width) {
    PangoLayout* layout = wrap_layout(size, bold, text, width);
    std::vector<std::size_t> out;
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
      out.push_back(static_cast<std::size_t>(pango_layout_iter_get_line_readonly(iter)->start_index));
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    return out;
  }

  // Draws `text` wrapped to `width` points from `left`, its first baseline
  // at `baseline` from the page's top; each line starts at the box's left,
  // or ends at its right with `align_right`, whatever the direction of the
  // line's script.
  void wrapped_text(double left, double baseline, double width, double size, bool bold, const std::string& text,
                    bool align_right) {
    const WrappedText& w = wrapped(size, bold, text, width, align_right);
    colour(kText);
    const double top = baseline - w.metrics.baseline;
    if (w.direct) return show(w.runs, left, top);
    PangoLayout* layout = wrap_layout(size, bold, text, width);
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    std::size_t line = 0;
    do {
      cairo_move_to(cr_, left + w.lineLeft[line++] / double(PANGO_SCALE),
                    top + pango_layout_iter_get_baseline(iter) / double(PANGO_SCALE));
      pango_cairo_show_layout_line(cr_, pango_layout_iter_get_line_readonly(iter));
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
  }

  // Draws `text` on one line with its baseline at (x, y) from the page's
  // top left; `align_right` aligns its end there instead.
  void text(double x, double y, double size, bool bold, const std::string& text, bool align_right = false) {
    Face& face = face_for(size, bold);
    const ShapedText& shaped = shape(face, text);
    double left = x;
    if (align_right) left = x - shaped.width / double(PANGO_SCALE);
    if (!shaped.direct) return wrapped_text(left, y, -1, size, bold, text, false);
    colour(kText);
    show(shaped.runs, left, y - shaped.baseline);
  }

  // Draws shaped runs from (left, top). The origin goes through cairo's
  // current point, as Pango takes it, which rounds it to cairo's
  // fixed-point grid.
  void show(const std::vector<GlyphRun>& runs, double left, double top) {
    cairo_move_to(cr_, left, top);
    double origin_x = 0, origin_y = 0;
    cairo_get_current_point(cr_, &origin_x, &origin_y);
    for (const GlyphRun& run : runs) {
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
                             static_cast<int>(run.clusters.size()), cairo_text_cluster_flags_t{});
    }
  }

  void fill(Rgb c, double x, double top, double w, double h) {
    colour(c);
    cairo_rectangle(cr_, x, top, w, h);
    cairo_fill(cr_);
  }

  void rule(Rgb c, double width, double y, double left, double right) {
    colour(c);
    cairo_set_line_width(cr_, width);
    cairo_move_to(cr_, left, y);
    cairo_line_to(cr_, right, y);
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

  struct WrappedText {
    Wrapped metrics;
    bool direct = true;        // false: a run this writer leaves to Pango, drawn line by line
    std::vector<GlyphRun> runs;  // x from the box's left, y from the text's top
    std::vector<int> lineLeft;   // each line's start from the box's left
  };
  struct WrappedKey {
    std::string text;
    double width;
    bool alignRight;
    bool operator<(const WrappedKey& o) const {
      return std::tie(width, alignRight, text) < std::tie(o.width, o.alignRight, o.text);
    }
  };

  struct Face {
    LayoutPtr layout;
    LayoutPtr wrapping;  // its own, so that a width never stays on `layout`
    std::unordered_map<std::string, ShapedText> shaped;
    std::map<WrappedKey, WrappedText> wrapped;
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

  // `text` on as many lines as it needs within `width` points (on one
  // line when `width` is negative).
  PangoLayout* wrap_layout(double size, bool bold, const std::string& text, double width) {
    Face& face = face_for(size, bold);
    if (!face.wrapping) {
      face.wrapping = new_layout(size, bold);
      pango_layout_set_wrap(face.wrapping.get(), PANGO_WRAP_WORD_CHAR);
    }
    PangoLayout* layout = face.wrapping.get();
    pango_layout_set_width(layout, width < 0 ? -1 : static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    return layout;
  }

  // A wrapped text as laid out once: the brand heads every page, and a
  // cell's text is measured before it is drawn. Each line is placed here,
  // not by Pango's alignment, which turns with the direction of a line's
  // script.
  const WrappedText& wrapped(double size, bool bold, const std::string& text, double width, bool align_right) {
    Face& face = face_for(size, bold);
    WrappedKey key{text, width, align_right};
    auto it = face.wrapped.find(key);
    if (it != face.wrapped.end()) return it->second;
    PangoLayout* layout = wrap_layout(size, bold, text, width);
    const int box = width < 0 ? 0 : static_cast<int>(width * PANGO_SCALE);
    const char* chars = pango_layout_get_text(layout);
    WrappedText w;
    PangoRectangle all;
    pango_layout_get_extents(layout, nullptr, &all);
    w.metrics.height = all.height / double(PANGO_SCALE);
    w.metrics.lines = pango_layout_get_line_count(layout);
    int lowest = 0, highest = 0;
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    bool first = true;
    do {
      PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(iter, nullptr, &logical);
      const int baseline = pango_layout_iter_get_baseline(iter);
      const int line_left = width >= 0 && align_right ? box - logical.width : 0;
      if (first) {
        w.metrics.baseline = baseline / double(PANGO_SCALE);
        w.metrics.firstLine = logical.height / double(PANGO_SCALE);
        lowest = line_left;
        highest = line_left + logical.width;
      }
      lowest = std::min(lowest, line_left);
      highest = std::max(highest, line_left + logical.width);
      first = false;
      w.lineLeft.push_back(line_left);
      int x = line_left;
      for (GSList* l = line->runs; l != nullptr && w.direct; l = l->next) {
        auto* run = static_cast<PangoGlyphItem*>(l->data);
        GlyphRun r;
        if (!only_font_features(run->item->analysis.extra_attrs) || !glyph_run_from(run, chars, x, baseline, r)) {
          w.direct = false;
        } else {
          w.runs.push_back(std::move(r));
        }
        x += pango_glyph_string_get_width(run->glyphs);
      }
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    if (!w.direct) w.runs.clear();
    w.metrics.left = lowest / double(PANGO_SCALE);
    w.metrics.right = highest / double(PANGO_SCALE);
    return face.wrapped.emplace(std::move(key), std::move(w)).first->second;
  }

  Face& face_for(double size, bool bold) {
    auto key = std::make_pair(size, bold);
    auto it = faces_.find(key);
    if (it != faces_.end()) return it->second;
    Face face;
    face.layout = new_layout(size, bold);
    return faces_.emplace(key, std::move(face)).first->second;
  }

  LayoutPtr new_layout(double size, bool bold) {
    LayoutPtr layout(pango_cairo_create_layout(cr_));
    // A PDF is not drawn on a pixel grid: glyphs keep the places the font
    // gives them rather than whole points, which at 7.5 points would open
    // gaps inside words that readers take for spaces.
    PangoContext* context = pango_layout_get_context(layout.get());
    pango_context_set_round_glyph_positions(context, FALSE);
    pango_layout_context_changed(layout.get());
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
    return layout;
  }

  cairo_t* cr_;
  bool shortcuts_;
  std::optional<Rgb> source_;
  std::map<std::pair<double, bool>, Face> faces_;
  std::vector<cairo_glyph_t> glyphs_;
};

// ---- Layout ----------------------------------------------------------------------

// Column widths for a table `available` points wide: each column as wide as
// its widest text when they all fit, the space left shared out evenly;
// otherwise every column narrower than an even cap keeps its width (the
// numbers, mostly) and the wider ones share the rest, their texts wrapped.
std::vector<double> column_widths(const std::vector<double>& natural, double available) {
  const std::size_t n = natural.size();
  double sum = 0;
  for (double w : natural) sum += w;
  std::vector<double> out(natural);
  if (sum <= available) {
    for (double& w : out) w += (available - sum) / static_cast<double>(n);
    return out;
  }
  std::vector<double> sorted(natural);
  std::sort(sorted.begin(), sorted.end());
  double kept = 0, cap = available / static_cast<double>(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double share = (available - kept) / static_cast<double>(n - i);
    if (sorted[i] > share) {
      cap = share;
      break;
    }
    kept += sorted[i];
  }
  for (double& w : out) w = std::min(w, cap);
  return out;
}

struct Placed {
  ReportPdfLayout layout;
  double headerHeight = kRowHeight;
  // Per page, the rows it holds: payload index, top and height.
  struct Row {
    std::size_t index;
    double top, height;
  };
  std::vector<std::vector<Row>> rows;
};

// The words a page prints of its own, in the document's language.
struct PageWords {
  const char* page;
  const char* footer;
  std::string omitted(std::uint64_t n) const {
    if (arabic) return std::to_string(n) + " سطر إضافي غير مدرج.";
    return n == 1 ? "1 ligne supplémentaire non incluse."
                  : std::to_string(n) + " lignes supplémentaires non incluses.";
  }
  bool arabic;
};
constexpr PageWords kFrenchWords{"Page ", "Généré par Kavrelo", false};
constexpr PageWords kArabicWords{"صفحة ", "أُنشئ بواسطة Kavrelo", true};

const PageWords& words_of(const ReportPdfLayout& l) { return l.rightToLeft ? kArabicWords : kFrenchWords; }

std::string page_number(const ReportPdfLayout& l, std::size_t page) {
  return words_of(l).page + std::to_string(page + 1) + "/" + std::to_string(l.pages);
}

const std::string& cell_text(const ReportPdfPayload& p, std::size_t row, std::size_t column) {
  static const std::string empty;
  if (row == kReportHeaderRow) return p.headers[column];
  const auto& r = p.rows[row];
  return column < r.size() ? r[column] : empty;
}

// Places `text` in the box from `left` to `right`, its first baseline at
// `baseline`: on one line when it fits, else wrapped onto as many as it needs.
ReportPdfCell place_text(PageWriter& w, const std::string& text, double size, bool bold, bool align_right,
                         double left, double right, double baseline) {
  ReportPdfCell c;
  c.text = text;
  c.size = size;
  c.bold = bold;
  c.alignRight = align_right;
  c.boxLeft = left;
  c.boxRight = right;
  c.baseline = baseline;
  const double box = right - left;
  const double natural = w.width_of(size, bold, text);
  // A text of several lines (a note typed with line breaks) takes the
  // height of its lines, as a wrapped one does.
  if (natural <= box && text.find('\n') == std::string::npos) {
    c.textLeft = align_right ? right - natural : left;
    c.textRight = c.textLeft + natural;
    c.top = baseline - size;
    c.bottom = baseline + size * 0.25;
  } else {
    const auto wrapped = w.wrap(size, bold, text, box, align_right);
    c.wrapped = true;
    c.lines = wrapped.lines;
    c.textLeft = left + wrapped.left;
    c.textRight = left + wrapped.right;
    c.top = baseline - wrapped.baseline;
    c.bottom = c.top + wrapped.height;
  }
  return c;
}

// How far a wrapped text pushes what follows it down the page.
double extra_lines(PageWriter& w, const ReportPdfCell& c) {
  if (!c.wrapped) return 0;
  const auto wrapped = w.wrap(c.size, c.bold, c.text, c.boxRight - c.boxLeft, c.alignRight);
  return wrapped.height - wrapped.firstLine;
}

// Places one row's texts from `top` (`texts` in place of the payload's,
// for a part of a row); answers the row's height.
double place_row(PageWriter& w, const ReportPdfPayload& p, ReportPdfLayout& l, std::size_t page, std::size_t row,
                 double top, const std::vector<std::string>* texts = nullptr) {
  const bool header = row == kReportHeaderRow;
  double height = kRowHeight;
  for (std::size_t i = 0; i < l.columnWidth.size(); ++i) {
    const std::string& text = texts != nullptr ? (*texts)[i] : cell_text(p, row, i);
    if (text.empty()) continue;
    // Numbers line up on the side a reader's eye ends on: the right in
    // French, the left in Arabic; a numeric column's header over its numbers.
    const bool numeric = i >= p.numericFrom;
    ReportPdfCell c = place_text(w, text, kCellSize, header, numeric != l.rightToLeft,
                                 l.columnLeft[i] + kCellPadding, l.columnLeft[i] + l.columnWidth[i] - kCellPadding,
                                 top + kFirstBaseline);
    c.page = page;
    c.row = row;
    c.column = i;
    if (c.wrapped) height = std::max(height, c.bottom - top + kRowPadding / 2);
    l.cells.push_back(std::move(c));
  }
  return std::ceil(height);
}

// A row taller than a whole page (a sale of many articles listed in one
// cell): its texts are cut between their lines into parts, each part as
// many lines as a page holds from `top`, so that no line runs off the foot
// of a page. Answers each part's texts, in order.
std::vector<std::vector<std::string>> row_parts(PageWriter& w, const ReportPdfPayload& p, ReportPdfLayout& l,
                                                std::size_t row, double top) {
  const std::size_t columns = l.columnWidth.size();
  std::vector<std::vector<std::size_t>> starts(columns);
  std::size_t most = 1;
  for (std::size_t i = 0; i < columns; ++i) {
    const std::string& text = cell_text(p, row, i);
    const double box = l.columnWidth[i] - 2 * kCellPadding;
    starts[i] = text.empty() ? std::vector<std::size_t>{0} : w.line_starts(kCellSize, false, text, box);
    most = std::max(most, starts[i].size());
  }
  // The lines [from, from + n) of column i.
  auto lines_of = [&](std::size_t i, std::size_t from, std::size_t n) {
    const std::string& text = cell_text(p, row, i);
    const auto& s = starts[i];
    if (from >= s.size()) return std::string();
    const std::size_t begin = s[from];
    const std::size_t end = from + n < s.size() ? s[from + n] : text.size();
    std::string part = text.substr(begin, end - begin);
    while (!part.empty() && (part.back() == '\n' || part.back() == ' ')) part.pop_back();
    return part;
  };
  auto texts_of = [&](std::size_t from, std::size_t n) {
    std::vector<std::string> texts(columns);
    for (std::size_t i = 0; i < columns; ++i) texts[i] = lines_of(i, from, n);
    return texts;
  };
  auto fits = [&](const std::vector<std::string>& texts) {
    const std::size_t mark = l.cells.size();
    const double h = place_row(w, p, l, 0, row, top, &texts);
    l.cells.resize(mark);
    return top + h <= l.bodyBottom;
  };
  std::vector<std::vector<std::string>> parts;
  for (std::size_t from = 0; from < most;) {
    // The most lines that fit, and at least one.
    std::size_t lo = 1, hi = most - from;
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo + 1) / 2;
      if (fits(texts_of(from, mid))) lo = mid;
      else hi = mid - 1;
    }
    parts.push_back(texts_of(from, lo));
    from += lo;
  }
  return parts;
}

// The title block of every page: the brand beside the page number, the
// title and the subtitle, each wrapped inside the page when it is longer
// than its line, the header band below them; then the footer.
void place_heading(PageWriter& w, const ReportPdfPayload& p, ReportPdfLayout& l) {
  const bool rtl = l.rightToLeft;
  const double right = l.pageWidth - kLeft;
  // The page number keeps its corner; the brand wraps before it.
  const double number_edge = rtl ? kPageNumberFromRight : l.pageWidth - kPageNumberFromRight;
  double shift = 0;
  ReportPdfCell brand = rtl ? place_text(w, p.brand, 15, true, true, number_edge + kPageNumberGap, right, kBrandBaseline)
                            : place_text(w, p.brand, 15, true, false, kLeft, number_edge - kPageNumberGap, kBrandBaseline);
  shift += extra_lines(w, brand);
  ReportPdfCell title = place_text(w, p.title, 13, true, rtl, kLeft, right, kTitleBaseline + shift);
  shift += extra_lines(w, title);
  ReportPdfCell subtitle = place_text(w, p.subtitle, 8.5, false, rtl, kLeft, right, kSubtitleBaseline + shift);
  shift += extra_lines(w, subtitle);
  ReportPdfCell number = rtl ? place_text(w, page_number(l, 0), 8.5, false, true, kLeft, number_edge, kBrandBaseline)
                             : place_text(w, page_number(l, 0), 8.5, false, false, number_edge, right, kBrandBaseline);
  ReportPdfCell footer = place_text(w, words_of(l).footer, 7.5, false, rtl, kLeft, right, l.pageHeight - 28);
  l.titleRule = kTitleRuleY + shift;
  l.bandTop = kBandTop + shift;
  l.heading = {std::move(brand), std::move(title), std::move(subtitle), std::move(number), std::move(footer)};
  for (std::size_t i = 0; i < l.heading.size(); ++i) {
    l.heading[i].row = kReportHeaderRow;
    l.heading[i].column = i;
  }
  // Past half the page, the rows would have no room left to be read.
  if (l.bandTop > l.pageHeight / 2) {
    fail("Le nom de la boutique, le titre ou la période est trop long pour l'en-tête du rapport");
  }
}

Placed place(PageWriter& w, const ReportPdfPayload& p, bool rtl) {
  const std::size_t columns = p.headers.size();
  std::vector<double> natural(columns, 0);
  for (std::size_t i = 0; i < columns; ++i) natural[i] = w.width_of(kCellSize, true, p.headers[i]);
  for (const auto& row : p.rows) {
    for (std::size_t i = 0; i < columns && i < row.size(); ++i) {
      natural[i] = std::max(natural[i], w.width_of(kCellSize, false, row[i]));
    }
  }
  double sum = 0;
  for (double& n : natural) {
    n += 2 * kCellPadding + 1;  // the extra point keeps rounding from wrapping a text that fits
    sum += n;
  }
  Placed out;
  ReportPdfLayout& l = out.layout;
  l.rightToLeft = rtl;
  l.landscape = sum > kShortSide - 2 * kLeft;
  l.pageWidth = l.landscape ? kLongSide : kShortSide;
  l.pageHeight = l.landscape ? kShortSide : kLongSide;
  l.bodyBottom = l.pageHeight - kBodyMargin;
  l.columnWidth = column_widths(natural, l.pageWidth - 2 * kLeft);
  // In Arabic the first column stands on the right.
  double x = rtl ? l.pageWidth - kLeft : kLeft;
  for (double cw : l.columnWidth) {
    if (rtl) x -= cw;
    l.columnLeft.push_back(x);
    if (!rtl) x += cw;
  }
  place_heading(w, p, l);

  auto header = [&](std::size_t page) {
    out.headerHeight = place_row(w, p, l, page, kReportHeaderRow, l.bandTop);
  };
  std::size_t page = 0;
  header(page);
  out.rows.emplace_back();
  double top = l.bandTop + out.headerHeight;
  for (std::size_t r = 0; r < p.rows.size(); ++r) {
    std::size_t mark = l.cells.size();
    double h = place_row(w, p, l, page, r, top);
    if (top + h > l.bodyBottom && !out.rows[page].empty()) {
      l.cells.resize(mark);
      ++page;
      header(page);
      out.rows.emplace_back();
      top = l.bandTop + out.headerHeight;
      // The new page's headers stay whatever becomes of the row.
      mark = l.cells.size();
      h = place_row(w, p, l, page, r, top);
    }
    if (top + h > l.bodyBottom) {
      // Alone on its page and still too tall: on as many pages as it takes.
      l.cells.resize(mark);
      const auto parts = row_parts(w, p, l, r, top);
      for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) {
          ++page;
          header(page);
          out.rows.emplace_back();
          top = l.bandTop + out.headerHeight;
        }
        h = place_row(w, p, l, page, r, top, &parts[k]);
        out.rows[page].push_back({r, top, h});
      }
      top += h;
      continue;
    }
    out.rows[page].push_back({r, top, h});
    top += h;
  }
  l.pages = page + 1;
  return out;
}

void draw_text(PageWriter& w, const ReportPdfCell& c) {
  if (c.wrapped) {
    w.wrapped_text(c.boxLeft, c.baseline, c.boxRight - c.boxLeft, c.size, c.bold, c.text, c.alignRight);
  } else {
    w.text(c.alignRight ? c.boxRight : c.boxLeft, c.baseline, c.size, c.bold, c.text, c.alignRight);
  }
}

void draw_page(PageWriter& w, const ReportPdfPayload& p, const Placed& placed, std::size_t page,
               std::size_t& next_cell) {
  const ReportPdfLayout& l = placed.layout;
  const double right = l.pageWidth - kLeft;
  const double table = right - kLeft;
  const auto& heading = l.heading;
  for (std::size_t i = 0; i < 3; ++i) draw_text(w, heading[i]);
  const ReportPdfCell& number = heading[3];
  w.text(number.alignRight ? number.boxRight : number.boxLeft, number.baseline, number.size, false,
         page_number(l, page), number.alignRight);
  w.rule(kTitleRule, 1, l.titleRule, kLeft, right);
  w.fill(kBand, kLeft, l.bandTop, table, placed.headerHeight);
  const auto& rows = placed.rows[page];
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r % 2 == 1) w.fill(kStripe, kLeft, rows[r].top, table, rows[r].height);
  }
  for (; next_cell < l.cells.size() && l.cells[next_cell].page == page; ++next_cell) draw_text(w, l.cells[next_cell]);
  for (const auto& row : rows) w.rule(kRowRule, 0.4, row.top + row.height + 1, kLeft, right);
  const ReportPdfCell& footer = heading[4];
  if (page + 1 == l.pages && p.omitted > 0) {
    w.text(footer.alignRight ? right : kLeft, l.pageHeight - 48, 8, false, words_of(l).omitted(p.omitted),
           footer.alignRight);
  }
  draw_text(w, footer);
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

namespace {

// A report is laid out in Arabic, from right to left, when its title is:
// the screens send it in the user's language, while a shop's or an
// article's name may be in either.
bool right_to_left(const ReportPdfPayload& p) {
  if (!g_utf8_validate(p.title.data(), static_cast<gssize>(p.title.size()), nullptr)) return false;
  for (const char* c = p.title.c_str(); *c != '\0'; c = g_utf8_next_char(c)) {
    const gunichar u = g_utf8_get_char(c);
    switch (g_unichar_get_script(u)) {
      case G_UNICODE_SCRIPT_ARABIC: case G_UNICODE_SCRIPT_HEBREW: case G_UNICODE_SCRIPT_SYRIAC:
      case G_UNICODE_SCRIPT_THAANA: case G_UNICODE_SCRIPT_NKO:
        if (g_unichar_isalpha(u)) return true;
        break;
      default:
        if (g_unichar_isalpha(u)) return false;
    }
  }
  return false;
}

// Lays the document out on a surface that writes nowhere: the same fonts
// and metrics as the document's own.
ReportPdfLayout layout_only(const ReportPdfPayload& p) {
  check(p);
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(nullptr, nullptr, kShortSide, kLongSide);
  cairo_t* cr = cairo_create(surface);
  ReportPdfLayout out;
  {
    const bool rtl = right_to_left(p);
    PageWriter writer(cr, true);
    out = place(writer, p, rtl).layout;
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return out;
}

std::string pdf_bytes(const ReportPdfPayload& p, bool shortcuts) {
  check(p);
  std::string out;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append_to_string, &out, kShortSide, kLongSide);
  cairo_pdf_surface_restrict_to_version(surface, CAIRO_PDF_VERSION_1_4);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, p.title.c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Kavrelo");
  cairo_t* cr = cairo_create(surface);
  {
    const bool rtl = right_to_left(p);
    PageWriter writer(cr, shortcuts);
    const Placed placed = place(writer, p, rtl);
    // The size holds from the next page on: set before the first is drawn.
    cairo_pdf_surface_set_size(surface, placed.layout.pageWidth, placed.layout.pageHeight);
    std::size_t next_cell = 0;
    for (std::size_t page = 0; page < placed.layout.pages; ++page) {
      draw_page(writer, p, placed, page, next_cell);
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

ReportPdfLayout report_pdf_layout(const ReportPdfPayload& p) { return layout_only(p); }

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
