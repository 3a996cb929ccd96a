// What a cashier waits for when a receipt prints, and what a manager waits
// for when a report is exported:
//  - print_job_submit of a 2 KiB receipt through the dispatcher to a printer
//    on the loopback, against a bare connect-write-close of the same bytes
//    plus the job's three single-statement SQLite writes (insert, claim,
//    finish) on the same file. Target: the submit's rate at least 0.5 of the
//    baseline's (R >= 0.5).
//  - a 1,000-row, 6-column report PDF written to a fresh file, against
//    cairo drawing the same pages from texts Pango shaped beforehand (every
//    text's glyphs, clusters and place on its page known in advance) to a PDF
//    written to a fresh file: what is left once shaping and layout are free.
//    Target: at most 1.5x (D <= 1.5), the fastest of each taken in turns.
//    The document's bytes written bare to a fresh file are printed beside it.
//  - the widest table of the back office (the sales audit's seven columns,
//    on landscape pages) under a shop name of 113 characters, which wraps
//    onto a second line of every page, against the same report under a
//    short name. Target: at most 1.5x (N <= 1.5), the medians of rounds
//    taken in turns.
// The last line: "printing: submit/baseline R; submit/socket S; pdf/drawing D;
// pdf/bare-write P; long/short name N". Any ratio off its target fails the run.
//
// KR_BENCH_QUICK=1 runs fewer rounds (well under 20 s).
#include <arpa/inet.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <netinet/in.h>
#include <pango/pangocairo.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/printing/report_pdf.h"
#include "bench/bench_till.h"
#include "bench/bench_timing.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// A printer on 127.0.0.1 that reads every connection to its end.
class Sink {
 public:
  Sink() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 128);
    thread_ = std::thread([this] {
      char buf[65536];
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        while (::read(c, buf, sizeof buf) > 0) {
        }
        ::close(c);
      }
    });
  }
  ~Sink() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::uint16_t port() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void bare_send(std::uint16_t port, const std::string& bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::exit(1);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) std::exit(1);
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

template <class F>
double median_ns(int rounds, int calls, F&& fn) {
  std::vector<double> times;
  int i = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    for (int c = 0; c < calls; ++c) fn(i++);
    times.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

kr::printing::ReportPdfPayload thousand_rows() {
  kr::printing::ReportPdfPayload p;
  p.brand = "Épicerie du Port";
  p.title = "Ventes par article";
  p.subtitle = "mars 2026";
  p.headers = {"Article", "Famille", "Quantité", "Prix", "Remise", "Total"};
  p.numericFrom = 2;
  for (int i = 0; i < 1000; ++i) {
    p.rows.push_back({"Article n° " + std::to_string(i), i % 5 == 0 ? "حليب" : "Crèmerie", std::to_string(i % 17),
                      std::to_string(100 + i % 900) + ",50 €", "0,00 €", std::to_string(1000 + i) + ",00 €"});
  }
  return p;
}

// The sales audit of a busy quarter: the back office's widest table (its
// long cashier names and operations beside three amounts turn the page to
// landscape), headed by the shop's name.
kr::printing::ReportPdfPayload sales_audit(const std::string& shop) {
  kr::printing::ReportPdfPayload p;
  p.brand = shop;
  p.title = "Remises et remboursements";
  p.subtitle = "01/01/2026 — 31/03/2026";
  p.headers = {"Date", "Référence", "Caissier", "Opération", "Remise", "Remboursé", "Vente nette"};
  p.numericFrom = 4;
  const char* cashiers[] = {"Abdelkader Benmoussa-Larbi", "Caissier Standard", "Nour El Houda Taleb"};
  const char* operations[] = {"Remise", "Remboursement partiel", "Remise + remboursement", "Retour direct"};
  for (int i = 0; i < 600; ++i) {
    const std::string day = (i % 28 + 1 < 10 ? "0" : "") + std::to_string(i % 28 + 1);
    p.rows.push_back({day + "/0" + std::to_string(i % 3 + 1) + " 1" + std::to_string(i % 10) + ":32",
                      "#A" + std::to_string(100000 + i * 37).substr(1), cashiers[i % 3], operations[i % 4],
                      std::to_string(i % 7 * 50) + " DA", std::to_string(i % 5 * 120) + " DA",
                      std::to_string(1000 + i * 13) + " DA"});
  }
  return p;
}

// ---- The drawing limit of a report --------------------------------------------
// The report's pages as cairo receives them once every text is shaped: the
// same texts, fonts, colours, bands and rules at the writer's places, each
// text as glyph runs with their clusters (so the PDF keeps its text, as the
// writer's does). Only the drawing and the writing of the file are timed.

struct Run {
  cairo_scaled_font_t* font = nullptr;  // owned by the shaping layouts
  std::vector<cairo_glyph_t> glyphs;    // page positions
  std::string utf8;
  std::vector<cairo_text_cluster_t> clusters;
};

struct Op {
  enum Kind { Text, Fill, Rule } kind = Text;
  double r = 0, g = 0, b = 0;
  double x = 0, y = 0, w = 0, h = 0;  // fill: rectangle; rule: line width w at y
  std::vector<Run> runs;
};

constexpr double kLeft = 42;

class Shaper {
 public:
  Shaper() {
    surface_ = cairo_pdf_surface_create_for_stream(nullptr, nullptr, 595, 842);
    cr_ = cairo_create(surface_);
  }
  ~Shaper() {
    for (auto& [key, layout] : layouts_) g_object_unref(layout);
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  Shaper(const Shaper&) = delete;
  Shaper& operator=(const Shaper&) = delete;

  // A text with its baseline at (x, y) from the page's top left, or its
  // end there when `right`; wrapped to `width` points when that is not
  // negative.
  Op text(double x, double y, double size, bool bold, const std::string& text, bool right = false,
          double width = -1) {
    PangoLayout* layout = layout_for(size, bold);
    pango_layout_set_width(layout, width < 0 ? -1 : static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_alignment(layout, right ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    int extent = 0, height = 0;
    pango_layout_get_size(layout, &extent, &height);
    const double left = right ? x - extent / double(PANGO_SCALE) : x;
    const double top = y - pango_layout_get_baseline(layout) / double(PANGO_SCALE);
    Op op;
    op.r = op.g = 0.15;
    op.b = 0.17;
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    do {
      PangoGlyphItem* item = pango_layout_iter_get_run_readonly(it);
      if (item == nullptr) continue;
      PangoRectangle logical;
      pango_layout_iter_get_run_extents(it, nullptr, &logical);
      const double run_x = left + logical.x / double(PANGO_SCALE);
      const double run_y = top + pango_layout_iter_get_baseline(it) / double(PANGO_SCALE);
      Run run;
      run.font = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(item->item->analysis.font));
      int advance = 0;
      for (int i = 0; i < item->glyphs->num_glyphs; ++i) {
        const PangoGlyphInfo& gi = item->glyphs->glyphs[i];
        if (gi.glyph != PANGO_GLYPH_EMPTY) {
          run.glyphs.push_back({gi.glyph, run_x + (advance + gi.geometry.x_offset) / double(PANGO_SCALE),
                                run_y + gi.geometry.y_offset / double(PANGO_SCALE)});
        }
        advance += gi.geometry.width;
      }
      // The clusters from left to right, each with its own characters, as
      // the writer hands them.
      const char* all = pango_layout_get_text(layout);
      const bool backward = (item->item->analysis.level & 1) != 0;
      std::vector<std::pair<int, cairo_text_cluster_t>> clusters;
      PangoGlyphItemIter cluster;
      for (gboolean more = pango_glyph_item_iter_init_start(&cluster, item, all); more;
           more = pango_glyph_item_iter_next_cluster(&cluster)) {
        cairo_text_cluster_t c{cluster.end_index - cluster.start_index, 0};
        for (int i = cluster.start_glyph; i != cluster.end_glyph; i += backward ? -1 : 1)
          c.num_glyphs += item->glyphs->glyphs[i].glyph != PANGO_GLYPH_EMPTY;
        clusters.emplace_back(cluster.start_index, c);
      }
      if (backward) std::reverse(clusters.begin(), clusters.end());
      for (const auto& [start, c] : clusters) {
        run.utf8.append(all + start, static_cast<std::size_t>(c.num_bytes));
        run.clusters.push_back(c);
      }
      op.runs.push_back(std::move(run));
    } while (pango_layout_iter_next_run(it));
    pango_layout_iter_free(it);
    return op;
  }

 private:
  PangoLayout* layout_for(double size, bool bold) {
    PangoLayout*& layout = layouts_[{size, bold}];
    if (layout != nullptr) return layout;
    layout = pango_cairo_create_layout(cr_);
    PangoFontDescription* font =
        pango_font_description_from_string("DejaVu Sans, Noto Sans, Noto Sans Arabic, Noto Naskh Arabic");
    pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_font_features_new("liga=0, clig=0"));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    return layout;
  }

  cairo_surface_t* surface_;
  cairo_t* cr_;
  std::map<std::pair<double, bool>, PangoLayout*> layouts_;
};

// A rectangle from its top left corner.
Op fill(double r, double g, double b, double x, double top, double w, double h) {
  Op op;
  op.kind = Op::Fill;
  op.r = r, op.g = g, op.b = b, op.x = x, op.y = top, op.w = w, op.h = h;
  return op;
}

// A rule across the table at `y` from the page's top.
Op rule(double r, double g, double b, double width, double y, double table) {
  Op op;
  op.kind = Op::Rule;
  op.r = r, op.g = g, op.b = b, op.w = width, op.y = y, op.h = table;
  return op;
}

Op placed(Shaper& s, const kr::printing::ReportPdfCell& c, const std::string& text) {
  return s.text(c.alignRight ? c.boxRight : c.boxLeft, c.baseline, c.size, c.bold, text, c.alignRight,
                c.wrapped ? c.boxRight - c.boxLeft : -1);
}

struct Pages {
  double width = 595, height = 842;
  std::vector<std::vector<Op>> ops;
};

// The report's pages, shaped: the writer's title block, header band,
// striped rows and cells at its places.
Pages shaped_pages(Shaper& s, const kr::printing::ReportPdfPayload& p) {
  // The writer's own placing of every text; only drawing them is measured here.
  const auto layout = kr::printing::report_pdf_layout(p);
  const std::size_t pages = layout.pages;
  const double table = layout.pageWidth - 2 * kLeft;
  Pages out;
  out.width = layout.pageWidth;
  out.height = layout.pageHeight;
  out.ops.resize(pages);
  std::size_t cell = 0;
  for (std::size_t page = 0; page < pages; ++page) {
    auto& ops = out.ops[page];
    for (std::size_t i = 0; i < 3; ++i) ops.push_back(placed(s, layout.heading[i], layout.heading[i].text));
    ops.push_back(placed(s, layout.heading[3], "Page " + std::to_string(page + 1) + "/" + std::to_string(pages)));
    ops.push_back(rule(0.82, 0.82, 0.84, 1, layout.titleRule, table));
    ops.push_back(fill(0.94, 0.94, 0.95, kLeft, layout.bandTop, table, 18));
    std::size_t row = kr::printing::kReportHeaderRow, on_page = 0;
    for (; cell < layout.cells.size() && layout.cells[cell].page == page; ++cell) {
      const auto& c = layout.cells[cell];
      if (c.row != row && c.row != kr::printing::kReportHeaderRow) {
        row = c.row;
        const double top = c.baseline - 13;
        if (on_page % 2 == 1) ops.push_back(fill(0.975, 0.975, 0.98, kLeft, top, table, 18));
        ops.push_back(rule(0.91, 0.91, 0.92, 0.4, top + 19, table));
        ++on_page;
      }
      ops.push_back(placed(s, c, c.text));
    }
    ops.push_back(placed(s, layout.heading[4], layout.heading[4].text));
  }
  return out;
}

cairo_status_t append_to(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Draws the shaped pages into a PDF and writes it to `path`.
void draw_shaped(const std::filesystem::path& path, const std::string& title, const Pages& pages) {
  std::string out;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append_to, &out, pages.width, pages.height);
  cairo_pdf_surface_restrict_to_version(surface, CAIRO_PDF_VERSION_1_4);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Kavrelo");
  cairo_t* cr = cairo_create(surface);
  double r = -1, g = -1, b = -1;
  for (const auto& ops : pages.ops) {
    for (const Op& op : ops) {
      if (op.r != r || op.g != g || op.b != b) cairo_set_source_rgb(cr, r = op.r, g = op.g, b = op.b);
      switch (op.kind) {
        case Op::Fill:
          cairo_rectangle(cr, op.x, op.y, op.w, op.h);
          cairo_fill(cr);
          break;
        case Op::Rule:
          cairo_set_line_width(cr, op.w);
          cairo_move_to(cr, kLeft, op.y);
          cairo_line_to(cr, kLeft + op.h, op.y);
          cairo_stroke(cr);
          break;
        case Op::Text:
          for (const Run& run : op.runs) {
            cairo_set_scaled_font(cr, run.font);
            cairo_show_text_glyphs(cr, run.utf8.data(), static_cast<int>(run.utf8.size()), run.glyphs.data(),
                                   static_cast<int>(run.glyphs.size()), run.clusters.data(),
                                   static_cast<int>(run.clusters.size()), cairo_text_cluster_flags_t{});
          }
          break;
      }
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) std::exit(1);
  cairo_surface_destroy(surface);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(out.data(), static_cast<std::streamsize>(out.size()));
}

}  // namespace

int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const int rounds = quick ? 5 : 11;
  const int calls = quick ? 40 : 200;
  kr::bench::SignedInTill till("kr-bench-printing-", "bench-printing-pc");
  Sink sink;
  const std::string receipt(2048, 'r');
  json data = json::array();
  for (unsigned char c : receipt) data.push_back(c);

  kr::bench::Stmt insert(till.raw,
                         "INSERT INTO print_jobs(id,request_key,kind,document_id,printer_destination,payload_sha256,"
                         "payload,created_at,updated_at,created_by) VALUES(?1,?1,'receipt','d','p','x',?2,'t','t','u')");
  kr::bench::Stmt claim(till.raw,
                        "UPDATE print_jobs SET status='sending',attempt_count=attempt_count+1,updated_at='t2',"
                        "last_error=NULL WHERE id=?1 AND status='queued'");
  kr::bench::Stmt finish(till.raw,
                         "UPDATE print_jobs SET status='sent',last_error=NULL,updated_at='t3',sent_at='t3' "
                         "WHERE id=?1 AND status='sending'");
  auto baseline = [&](int i) {
    const std::string id = "bare-" + std::to_string(i);
    insert.text(1, id);
    sqlite3_bind_blob(insert.s, 2, receipt.data(), static_cast<int>(receipt.size()), SQLITE_TRANSIENT);
    insert.step();
    claim.text(1, id).step();
    bare_send(sink.port(), receipt);
    finish.text(1, id).step();
  };
  auto socket_only = [&](int) { bare_send(sink.port(), receipt); };
  auto submit = [&](int i) {
    const auto body = till.run("print_job_submit", {{"requestKey", "bench-" + std::to_string(i)},
                                                    {"kind", "receipt"},
                                                    {"documentId", "sale-1"},
                                                    {"printerDestination", sink.address()},
                                                    {"data", data},
                                                    {"authToken", till.token}});
    if (body.find("\"status\":\"sent\"") == std::string::npos) {
      std::fprintf(stderr, "submit did not print: %s\n", body.c_str());
      std::exit(1);
    }
  };
  // Warm both paths once.
  baseline(1000000);
  submit(1000000);
  const double base_ns = median_ns(rounds, calls, baseline);
  const double socket_ns = median_ns(rounds, calls, socket_only);
  const double submit_ns = median_ns(rounds, calls, submit);
  std::printf("submit: %.1f us; baseline: %.1f us; bare socket: %.1f us\n", submit_ns / 1000, base_ns / 1000,
              socket_ns / 1000);

  const auto report = thousand_rows();
  const std::string pdf_bytes = kr::printing::report_pdf_bytes(report);
  const int pdf_rounds = quick ? 3 : 7;
  int n = 0;
  // The report and its drawing limit in turns, fastest of each.
  Shaper shaper;
  const auto pages = shaped_pages(shaper, report);
  const auto [drawing_us, pdf_us] = kr::bench::paired_us(
      quick ? 5 : 11, [](int) {},
      [&](int) { draw_shaped(till.dir / ("drawn-" + std::to_string(n++) + ".pdf"), report.title, pages); },
      [&](int) { kr::printing::report_pdf_build(till.dir / ("report-" + std::to_string(n++) + ".pdf"), report); });
  const double pdf_ns = pdf_us * 1000, drawing_ns = drawing_us * 1000;
  const double write_ns = median_ns(pdf_rounds * 5, 1, [&](int) {
    std::ofstream f(till.dir / ("bare-" + std::to_string(n++) + ".pdf"), std::ios::binary | std::ios::trunc);
    f.write(pdf_bytes.data(), static_cast<std::streamsize>(pdf_bytes.size()));
  });
  // The same document with every text through a Pango layout of its own,
  // as the writer drew it before it kept shapes: what the shortcuts save.
  const double laid_out_ns =
      median_ns(pdf_rounds, 1, [&](int) { (void)kr::printing::report_pdf_bytes_laid_out_one_by_one(report); });
  const double bytes_ns = median_ns(pdf_rounds, 1, [&](int) { (void)kr::printing::report_pdf_bytes(report); });
  std::printf("pdf: %zu bytes in %.2f ms; cairo drawing the shaped pages %.2f ms; bare write %.3f ms\n",
              pdf_bytes.size(), pdf_ns / 1e6, drawing_ns / 1e6, write_ns / 1e6);
  std::printf("pdf in memory: %.2f ms; every text laid out on its own: %.2f ms\n", bytes_ns / 1e6,
              laid_out_ns / 1e6);
  // The widest table under a long shop name and under a short one, in turns.
  const auto long_name = sales_audit(
      "Épicerie fine et produits du terroir de la Casbah — Maison Benali & Fils, depuis 1962, Alger Centre, Bab "
      "El Oued");
  const auto short_name = sales_audit("Épicerie du Port");
  const auto [long_us, short_us] = kr::bench::paired_median_us(
      quick ? 5 : 11, [](int) {},
      [&](int) { kr::printing::report_pdf_build(till.dir / ("long-" + std::to_string(n++) + ".pdf"), long_name); },
      [&](int) { kr::printing::report_pdf_build(till.dir / ("short-" + std::to_string(n++) + ".pdf"), short_name); });
  std::printf("widest table, %zu pages: long shop name %.2f ms; short name %.2f ms\n",
              kr::printing::report_pdf_layout(long_name).pages, long_us / 1000, short_us / 1000);
  const double submit_ratio = base_ns / submit_ns, drawing_ratio = pdf_ns / drawing_ns, name_ratio = long_us / short_us;
  std::printf(
      "printing: submit/baseline %.2f; submit/socket %.2f; pdf/drawing %.2f; pdf/bare-write %.1f; long/short name "
      "%.2f\n",
      submit_ratio, submit_ns / socket_ns, drawing_ratio, pdf_ns / write_ns, name_ratio);
  int status = 0;
  if (submit_ratio < 0.5) {
    std::fprintf(stderr, "over target: submit/baseline %.2f (target >= 0.5)\n", submit_ratio);
    status = 1;
  }
  if (drawing_ratio > 1.5) {
    std::fprintf(stderr, "over target: pdf/drawing %.2f (target <= 1.5)\n", drawing_ratio);
    status = 1;
  }
  if (name_ratio > 1.5) {
    std::fprintf(stderr, "over target: long/short name %.2f (target <= 1.5)\n", name_ratio);
    status = 1;
  }
  return status;
}
