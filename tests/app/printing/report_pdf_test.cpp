// Report PDFs as a reader sees them: poppler renders them without a
// complaint, and their text shows accents and Arabic as written, the page
// numbers, the footer and the omitted-rows note on the last page only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <filesystem>

#include "app/printing/report_pdf.h"
#include "db/error.h"
#include "tests/app/printing/device_tree.h"
#include "tests/support/temp_dir.h"

namespace kr::test {
namespace {

using printing::ReportPdfPayload;

// Standard output of a shell command, with its error output appended after
// "\n--stderr--\n" when there is any.
std::string run(const std::string& command, const TempDir& dir) {
  const auto err = dir / "stderr.txt";
  std::string out;
  if (FILE* p = ::popen((command + " 2>'" + err.string() + "'").c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  const std::string e = read_file(err);
  return e.empty() ? out : out + "\n--stderr--\n" + e;
}

ReportPdfPayload sales_report(int rows) {
  ReportPdfPayload p;
  p.brand = "Épicerie du Port";
  p.title = "Ventes par article";
  p.subtitle = "du 01/03/2026 au 31/03/2026";
  p.headers = {"Article", "Quantité", "Total"};
  p.numericFrom = 1;
  p.omitted = 7;
  for (int i = 0; i < rows; ++i) {
    if (i == 0) p.rows.push_back({"Crème brûlée (x2)", "2", "9,00 €"});
    else if (i == 1) p.rows.push_back({"حليب", "1", "1,20 €"});
    else p.rows.push_back({"Article " + std::to_string(i), std::to_string(i), "1 000,00 €"});
  }
  return p;
}

TEST(ReportPdf, RendersCleanlyWithTheTextAsWritten) {
  TempDir dir;
  const auto path = dir / "ventes.pdf";
  printing::report_pdf_build(path, sales_report(35));
  EXPECT_EQ(read_file(path).substr(0, 8), "%PDF-1.4");

  const std::string info = run("pdfinfo '" + path.string() + "'", dir);
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  EXPECT_EQ(info.find("--stderr--"), std::string::npos) << info;
  const std::string render = run("pdftoppm -r 30 -png '" + path.string() + "' '" + (dir / "page").string() + "'", dir);
  EXPECT_EQ(render, "");

  const std::string page1 = run("pdftotext -f 1 -l 1 -layout '" + path.string() + "' -", dir);
  const std::string page2 = run("pdftotext -f 2 -l 2 -layout '" + path.string() + "' -", dir);
  for (const char* text : {"Épicerie du Port", "Ventes par article", "Crème brûlée (x2)", "حليب", "Page 1/2",
                           "Généré par Kavrelo", "Quantité"}) {
    EXPECT_NE(page1.find(text), std::string::npos) << text << "\n" << page1;
  }
  EXPECT_EQ(page1.find("supplémentaire"), std::string::npos);
  EXPECT_NE(page2.find("Page 2/2"), std::string::npos) << page2;
  EXPECT_NE(page2.find("Article 34"), std::string::npos) << page2;
  EXPECT_NE(page2.find("7 lignes supplémentaires non incluses."), std::string::npos) << page2;
  EXPECT_NE(page2.find("Généré par Kavrelo"), std::string::npos) << page2;
}

// French, Arabic and both in one cell, over two pages: repeated values,
// prices, texts wider than their column, and the pairs and letters a font kerns, joins or has
// no glyph for.
ReportPdfPayload mixed_report() {
  ReportPdfPayload p;
  p.brand = "Épicerie du Port";
  p.title = "Ventes par article — سوق";
  p.subtitle = "mars 2026";
  p.headers = {"Article", "Famille", "Quantité", "Prix", "Remise", "Total"};
  p.numericFrom = 2;
  p.omitted = 3;
  const std::vector<std::string> names = {
      "Crème brûlée (x2)", "حليب طازج 1L", "Thé à la menthe", "Œufs frais ×12", "Pain «maison»",
      "AVATAR Tolérance",  "fi ffl office", "L’été « très » chaud…", "Ta Te Ty Yo Wa", "",
      "a\tb",              "µ°§¶ ǅ",        "“Guillemets” – ŸÿÀ",    "WAVE 7/8",       "  espaces  "};
  const std::vector<std::string> families = {
      "حليب", "Crèmerie مخبز Pâtisserie très longue, au rayon des gâteaux de fête et des viennoiseries du matin",
      "Crèmerie", "Épices & thés"};
  for (int i = 0; i < 40; ++i) {
    p.rows.push_back({names[i % names.size()], families[i % families.size()], std::to_string(i % 5),
                      std::to_string(100 + i) + ",50 €", i % 3 ? "0,00 €" : "١٢٣ د.م.",
                      i % 4 ? std::to_string(1000 + 7 * i) + ",00 €" : "1 000,00 €"});
  }
  return p;
}

// The writer shapes each distinct text once and plain Latin texts without a
// layout; what a reader copies out of the report, and every pixel of its
// pages, stay what they were when every text went through a layout of its
// own.
TEST(ReportPdf, MixedFrenchAndArabicAsWhenEveryTextWasLaidOut) {
  TempDir dir;
  const auto report = mixed_report();
  const auto shaped = dir / "shaped.pdf";
  const auto laid_out = dir / "laid-out.pdf";
  write_text(shaped, printing::report_pdf_bytes(report));
  write_text(laid_out, printing::report_pdf_bytes_laid_out_one_by_one(report));

  const std::string text = run("pdftotext -layout '" + shaped.string() + "' -", dir);
  EXPECT_EQ(text, run("pdftotext -layout '" + laid_out.string() + "' -", dir));
  for (const char* piece : {"Ventes par article — \u202Bسوق\u202C", "Crème brûlée (x2)", "\u202Bحليب\u202C",
                            "Œufs frais ×12", "Épices & thés", "Pain «maison»", "L’été « très » chaud…",
                            "1 000,00 €", "Page 2/2"}) {
    EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
  }
  EXPECT_EQ(text.find("--stderr--"), std::string::npos) << text;
  // Letters come out as written, never as one ligature character (U+FB00 to
  // U+FB06: ff, fi, fl, ffi, ffl, ſt, st), which searches would not find.
  EXPECT_NE(text.find("fi ffl office"), std::string::npos) << text;
  for (char last = '\x80'; last <= '\x86'; ++last)
    EXPECT_EQ(text.find(std::string("\xEF\xAC") + last), std::string::npos) << text;

  for (const auto* pdf : {&shaped, &laid_out}) {
    const std::string out = run("pdftoppm -r 110 -gray '" + pdf->string() + "' '" + (dir / pdf->stem()).string() + "'", dir);
    EXPECT_EQ(out, "");
  }
  for (const char* page : {"-1.pgm", "-2.pgm"}) {
    const std::string a = read_file(dir / (std::string("shaped") + page));
    EXPECT_FALSE(a.empty()) << page;
    EXPECT_TRUE(a == read_file(dir / (std::string("laid-out") + page))) << page << " renders differently";
  }
}

TEST(ReportPdf, PagesOfOneLineRows) {
  TempDir dir;
  struct Case {
    int rows;
    int pages;
  } cases[] = {{0, 1}, {34, 1}, {35, 2}, {69, 3}};
  for (const auto& c : cases) {
    const auto path = dir / ("r" + std::to_string(c.rows) + ".pdf");
    printing::report_pdf_build(path, sales_report(c.rows));
    const std::string info = run("pdfinfo '" + path.string() + "'", dir);
    EXPECT_NE(info.find("Pages:           " + std::to_string(c.pages) + "\n"), std::string::npos) << c.rows << info;
    EXPECT_NE(info.find("595 x 842 pts"), std::string::npos) << info;
  }
  auto one = sales_report(1);
  one.omitted = 1;
  const auto path = dir / "one.pdf";
  printing::report_pdf_build(path, one);
  EXPECT_NE(run("pdftotext '" + path.string() + "' -", dir).find("1 ligne supplémentaire non incluse."), std::string::npos);
}

// The widest table of each report of the back office, in the words and
// number forms the screens send, with long names, notes and amounts: every
// text is drawn whole inside its column, its row and the page.
struct WideReport {
  const char* name;
  std::vector<std::string> headers;
  std::uint64_t numericFrom;
  std::vector<std::string> row;
};

const std::string kLongName = "Huile d’olive vierge extra de Kabylie, pressée à froid, bouteille en verre 75 cl";
const std::string kLongArabic = "زيت زيتون بكر ممتاز من القبائل معصور على البارد في قارورة زجاجية";
const std::string kAmount = "-12 345 678,90 DA";

std::vector<WideReport> wide_reports() {
  return {
      {"top_products", {"#", "Produit", "Qté vendue", "CA"}, 2, {"1", kLongName, "1 234 567,125", kAmount}},
      {"slow_products", {"Produit", "Qté vendue", "CA", "Dernière vente"}, 1, {kLongArabic, "0,5", kAmount, "19/12/2026"}},
      {"payment_breakdown", {"Répartition paiements", "Toutes les transactions", "Total"}, 1,
       {"Virement bancaire sur le compte courant du magasin", "123 456", kAmount}},
      {"expenses", {"Date", "Catégorie", "Paiement", "Fournisseur", "Note", "État", "Total"}, 6,
       {"19/12/2026", "Entretien et réparations des locaux", "Virement bancaire",
        "Société Nationale de l’Électricité et du Gaz — agence de Tizi Ouzou",
        "Facture du deuxième trimestre,\npayée en retard après relance,\npénalités comprises", "Annulée", kAmount}},
      {"cashier_performance", {"Caissier", "Tickets", "Ticket moyen", "Ventes", "Marge"}, 1,
       {"Abdelkader Benmoussa-Larbi", "12 345", kAmount, kAmount, kAmount}},
      {"profitability", {"Niveau", "Article / catégorie", "Quantité", "CA", "Coût", "Marge", "Taux"}, 2,
       {"Article", kLongName, "1 234 567,125", kAmount, kAmount, kAmount, "-1 234,5 %"}},
      {"dormant_stock", {"Article", "Catégorie", "Stock", "Valeur", "Dernière vente", "Inactivité", "État"}, 2,
       {kLongName, "Épicerie fine et produits du terroir", "1 234 567,125", kAmount, "19/12/2026", "365 jours",
        "Dormant depuis 365 jours"}},
      {"sales_audit", {"Date", "Référence", "Caissier", "Opération", "Remise", "Remboursé", "Vente nette"}, 4,
       {"19/12/2026 14:32", "#A1B2C3", "Abdelkader Benmoussa-Larbi", "Vente remboursée en partie", kAmount, kAmount,
        kAmount}},
      {"transactions", {"Date", "Réf", "Articles", "Caissier", "Répartition paiements", "Bénéfice", "Total"}, 5,
       {"19/12/2026 14:32", "#A1B2C3", kLongName + " ×2 + Pain ×3 + " + kLongArabic + " ×1",
        "Abdelkader Benmoussa-Larbi", "Espèces + Carte + Crédit", kAmount, kAmount}},
  };
}

TEST(ReportPdf, EveryCellOfTheWidestReportsIsWholeInsideItsColumn) {
  TempDir dir;
  constexpr double kSlack = 0.01;
  for (const auto& r : wide_reports()) {
    ReportPdfPayload p;
    p.brand = "Épicerie du Port";
    p.title = r.name;
    p.subtitle = "01/12/2026 — 31/12/2026";
    p.headers = r.headers;
    p.numericFrom = r.numericFrom;
    for (int i = 0; i < 40; ++i) p.rows.push_back(r.row);
    const auto l = printing::report_pdf_layout(p);
    SCOPED_TRACE(r.name);

    // Every text of the payload is drawn once per page for headers, once
    // for cells, and whole.
    std::size_t header_cells = 0, body_cells = 0;
    for (const auto& c : l.cells) {
      const std::string& expected =
          c.row == printing::kReportHeaderRow ? p.headers[c.column] : p.rows[c.row][c.column];
      EXPECT_EQ(c.text, expected);
      (c.row == printing::kReportHeaderRow ? header_cells : body_cells) += 1;
      EXPECT_GE(c.textLeft, c.boxLeft - kSlack) << c.text;
      EXPECT_LE(c.textRight, c.boxRight + kSlack) << c.text;
      EXPECT_LE(c.boxRight, l.pageWidth - 42 + kSlack) << c.text;
      EXPECT_LE(c.bottom, l.bodyBottom + kSlack) << c.text;
      EXPECT_LT(c.page, l.pages);
      // A note typed on several lines keeps them all, in its row's height.
      EXPECT_GE(c.lines, 1 + std::count(c.text.begin(), c.text.end(), '\n')) << c.text;
      // An amount, a quantity or a date is never broken over two lines.
      if (c.row != printing::kReportHeaderRow && c.column >= p.numericFrom) {
        EXPECT_EQ(c.lines, 1) << c.text;
      }
    }
    EXPECT_EQ(header_cells, l.pages * p.headers.size());
    EXPECT_EQ(body_cells, p.rows.size() * p.headers.size());
    // Rows never overlap: each row's texts start below the previous row's.
    for (std::size_t i = 1; i < l.cells.size(); ++i) {
      const auto& a = l.cells[i - 1];
      const auto& b = l.cells[i];
      if (a.page == b.page && a.row != b.row && b.row != printing::kReportHeaderRow) {
        double lowest = 0;
        for (const auto& c : l.cells) {
          if (c.page == a.page && c.row == a.row) lowest = std::max(lowest, c.bottom);
        }
        EXPECT_GT(b.top, lowest - kSlack) << a.row << " " << b.row;
      }
    }
  }
}

TEST(ReportPdf, AWideReportTurnsToLandscapeAndPrintsItsAmountsWhole) {
  TempDir dir;
  const auto reports = wide_reports();
  const auto& wide = reports[7];  // the sales audit: three amount columns beside long names
  ReportPdfPayload p;
  p.brand = "Épicerie du Port";
  p.title = "Audit des ventes";
  p.subtitle = "";
  p.headers = wide.headers;
  p.numericFrom = wide.numericFrom;
  p.rows = {wide.row};
  const auto l = printing::report_pdf_layout(p);
  EXPECT_TRUE(l.landscape);
  const auto path = dir / "audit.pdf";
  printing::report_pdf_build(path, p);
  EXPECT_NE(run("pdfinfo '" + path.string() + "'", dir).find("842 x 595 pts"), std::string::npos);
  const std::string text = run("pdftotext -layout '" + path.string() + "' -", dir);
  EXPECT_NE(text.find(kAmount), std::string::npos) << text;
  EXPECT_NE(text.find("Abdelkader Benmoussa-Larbi"), std::string::npos) << text;
  EXPECT_EQ(text.find("..."), std::string::npos) << text;

  // A narrow report stays portrait, its columns as wide as the page.
  const auto narrow = printing::report_pdf_layout(sales_report(3));
  EXPECT_FALSE(narrow.landscape);
  EXPECT_NEAR(narrow.columnLeft.back() + narrow.columnWidth.back(), 595 - 42, 0.01);
}

TEST(ReportPdf, RefusesBadTablesAndKeepsTheOldFile) {
  TempDir dir;
  const auto path = dir / "old.pdf";
  write_text(path, "previous");
  auto p = sales_report(1);
  struct Case {
    std::function<void(ReportPdfPayload&)> change;
    std::string text;
  } cases[] = {
      {[](ReportPdfPayload& r) { r.title = " \t "; }, "Le rapport doit avoir un titre et au moins une colonne"},
      {[](ReportPdfPayload& r) { r.headers.clear(); }, "Le rapport doit avoir un titre et au moins une colonne"},
      {[](ReportPdfPayload& r) { r.headers.assign(13, "h"); }, "Le moteur PDF accepte au maximum 12 colonnes"},
  };
  for (const auto& c : cases) {
    auto bad = p;
    c.change(bad);
    try {
      printing::report_pdf_build(path, bad);
      ADD_FAILURE() << c.text;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.text);
    }
  }
  EXPECT_EQ(read_file(path), "previous");
  p.headers.assign(12, "h");
  printing::report_pdf_build(path, p);
  EXPECT_EQ(read_file(path).substr(0, 8), "%PDF-1.4");
}

// A word of pdftotext's -bbox output: its text and box, in points from the
// page's top left.
struct Word {
  std::string text;
  double xMin, yMin, xMax, yMax;
};

std::vector<std::vector<Word>> words_by_page(const std::string& bbox) {
  std::vector<std::vector<Word>> pages;
  std::size_t at = 0;
  while ((at = bbox.find('<', at)) != std::string::npos) {
    if (bbox.compare(at, 5, "<page") == 0) pages.emplace_back();
    if (bbox.compare(at, 6, "<word ") == 0 && !pages.empty()) {
      Word w{};
      std::sscanf(bbox.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &w.xMin, &w.yMin,
                  &w.xMax, &w.yMax);
      const std::size_t open = bbox.find('>', at) + 1;
      w.text = bbox.substr(open, bbox.find("</word>", open) - open);
      pages.back().push_back(w);
    }
    ++at;
  }
  return pages;
}

// pdftotext's text without the direction marks it puts around runs of
// either direction.
std::string without_marks(std::string text) {
  for (const char* mark : {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E"}) {
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, 3);
  }
  return text;
}

const std::string kLongShop =
    "Épicerie fine et produits du terroir de la Casbah — Maison Benali & Fils, depuis 1962, Alger Centre";  // 100
const std::string kLongShopArabic =
    "متجر البركة للمواد الغذائية والخضر والفواكه الطازجة ومنتجات الألبان والحلويات التقليدية ومواد التنظيف "
    "والعطور، شارع ديدوش مراد، الجزائر الوسطى";

// A shop's long name heads every page whole: it wraps beside the page
// number, the title block grows and the table moves down under it, in a
// portrait and a landscape page, in French, in Arabic and with an Arabic
// name on a French report.
TEST(ReportPdf, ALongShopNameWrapsInsideThePageBesideThePageNumber) {
  TempDir dir;
  const auto reports = wide_reports();
  struct Case {
    const char* name;
    std::string brand, title;
    const WideReport& table;
  } cases[] = {
      {"portrait", kLongShop + " (13 rue Didouche Mourad)", "Ventes par article", reports[0]},
      {"landscape", kLongShop + " (13 rue Didouche Mourad)", "Audit des ventes", reports[7]},
      {"arabic", kLongShopArabic, "المردودية", reports[5]},
      {"arabic name in French", kLongShopArabic, "Rentabilité", reports[5]},
      {"500 characters", [] {
         std::string s = "Alimentation";
         for (int i = 1; s.size() < 495; ++i) s += " rayon" + std::to_string(i);
         return s + " Fin.";
       }(), "Ventes par article", reports[0]},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReportPdfPayload p;
    p.brand = c.brand;
    p.title = c.title;
    p.subtitle = "01/12/2026 — 31/12/2026";
    p.headers = c.table.headers;
    p.numericFrom = c.table.numericFrom;
    for (int i = 0; i < 60; ++i) p.rows.push_back(c.table.row);
    const auto l = printing::report_pdf_layout(p);
    ASSERT_EQ(l.heading.size(), 5u);
    const auto& brand = l.heading[0];
    const auto& number = l.heading[3];
    EXPECT_EQ(brand.text, c.brand);
    EXPECT_GT(brand.lines, 1);
    EXPECT_GE(brand.textLeft, 42 - 0.01);
    EXPECT_LE(brand.textRight, l.pageWidth - 42 + 0.01);
    EXPECT_TRUE(brand.textRight < number.textLeft || brand.textLeft > number.textRight);
    // Title, subtitle and table follow the brand's last line.
    EXPECT_GT(l.heading[1].top, brand.bottom);
    EXPECT_GT(l.heading[2].top, l.heading[1].bottom);
    EXPECT_GT(l.bandTop, l.heading[2].bottom);
    for (const auto& cell : l.cells) EXPECT_GE(cell.top, l.bandTop);

    const auto path = dir / (std::string(c.name) + ".pdf");
    printing::report_pdf_build(path, p);
    const auto pages = words_by_page(run("pdftotext -bbox '" + path.string() + "' -", dir));
    ASSERT_EQ(pages.size(), l.pages);
    for (const auto& words : pages) {
      // The page number's words, then nothing drawn over them or off the page.
      std::vector<const Word*> numbering;
      for (const auto& w : words) {
        EXPECT_GE(w.xMin, 42 - 0.5) << w.text;
        EXPECT_LE(w.xMax, l.pageWidth - 42 + 0.5) << w.text;
        if (w.yMax < number.bottom + 1 && w.xMin >= number.boxLeft - 0.5 && w.xMax <= number.boxRight + 0.5) {
          numbering.push_back(&w);
        }
      }
      ASSERT_FALSE(numbering.empty());
      for (const auto& w : words) {
        if (std::find(numbering.begin(), numbering.end(), &w) != numbering.end()) continue;
        for (const Word* n : numbering) {
          const bool apart = w.xMax <= n->xMin || w.xMin >= n->xMax || w.yMax <= n->yMin || w.yMin >= n->yMax;
          EXPECT_TRUE(apart) << w.text << " over " << n->text;
        }
      }
    }
    // The name's first and last words, on every page.
    const std::string text = without_marks(run("pdftotext '" + path.string() + "' -", dir));
    for (const std::string& end : {c.brand.substr(0, c.brand.find(' ')), c.brand.substr(c.brand.rfind(' ') + 1)}) {
      std::size_t from = 0, count = 0;
      while ((from = text.find(end, from)) != std::string::npos) ++count, ++from;
      EXPECT_EQ(count, l.pages) << end << "\n" << text;
    }
  }

  // A title block that would leave the rows no room is refused.
  auto p = sales_report(3);
  p.brand.clear();
  while (p.brand.size() < 4000) p.brand += "Alimentation générale ";
  try {
    printing::report_pdf_build(dir / "refused.pdf", p);
    ADD_FAILURE() << "a brand of 4000 characters";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Le nom de la boutique, le titre ou la période est trop long pour l'en-tête du rapport");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "refused.pdf"));
}

// An Arabic report reads from right to left: its first column on the right,
// its numbers aligned on their left, its page number and footer in Arabic;
// and every text comes back out of it whole, as written, for copying and
// searching.
TEST(ReportPdf, AnArabicReportIsLaidOutRightToLeftAndReadsBackWhole) {
  TempDir dir;
  ReportPdfPayload p;
  p.brand = "متجر البركة";
  p.title = "المردودية";
  p.subtitle = "01/03/2026 — 31/03/2026";
  p.headers = {"المستوى", "المادة / الفئة", "الكمية", "المبيعات", "التكلفة", "الهامش", "النسبة"};
  p.numericFrom = 2;
  p.omitted = 4;
  p.rows = {
      {"فئة", "مواد غذائية", "12", "3.327,73 دج", "2.376,00 دج", "951,73 دج", "28,6 %"},
      {"فئة", "مشروبات باردة", "40", "1.008,40 دج", "800,00 دج", "208,40 دج", "20,7 %"},
      {"مادة", "حليب طازج كامل الدسم", "10", "1.008,40 دج", "800,00 دج", "208,40 دج", "20,7 %"},
      {"مادة", "زيت الزيتون البكر الممتاز", "2", "2.319,33 دج", "1.576,00 دج", "743,33 دج", "32,0 %"},
      {"مادة", "Crème fraîche", "1", "42,02 دج", "30,00 دج", "12,02 دج", "28,6 %"},
  };
  const auto l = printing::report_pdf_layout(p);
  EXPECT_TRUE(l.rightToLeft);
  for (std::size_t i = 1; i < l.columnLeft.size(); ++i) EXPECT_LT(l.columnLeft[i], l.columnLeft[i - 1]);
  EXPECT_NEAR(l.columnLeft[0] + l.columnWidth[0], l.pageWidth - 42, 0.01);
  for (const auto& c : l.cells) EXPECT_EQ(c.alignRight, c.column < p.numericFrom) << c.text;
  EXPECT_GT(l.heading[0].textLeft, l.heading[3].textRight);  // the brand on the right, the page number on the left
  EXPECT_NEAR(l.heading[1].textRight, l.pageWidth - 42, 0.01);

  const auto path = dir / "arabe.pdf";
  printing::report_pdf_build(path, p);
  const std::string text = without_marks(run("pdftotext '" + path.string() + "' -", dir));
  std::vector<std::string> texts = {p.brand, p.title, p.subtitle, "صفحة 1/1", "أُنشئ بواسطة Kavrelo",
                                    "4 سطر إضافي غير مدرج."};
  texts.insert(texts.end(), p.headers.begin(), p.headers.end());
  for (const auto& row : p.rows) texts.insert(texts.end(), row.begin(), row.end());
  // A text of words comes out as written. pdftotext sets a number or a
  // sign that stands beside Arabic apart from it with the blanks around it
  // ("1.008,40 دج" comes out as " 1.008,40دج", "المادة / الفئة" as "المادة
  // /الفئة"); of such a text each word comes out whole, never letter by letter.
  for (const auto& t : texts) {
    if (t.find_first_of("0123456789/%.") == std::string::npos) {
      EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;
    }
    for (std::size_t at = 0; at < t.size();) {
      const std::size_t end = std::min(t.find(' ', at), t.size());
      const std::string word = t.substr(at, end - at);
      EXPECT_NE(text.find(word), std::string::npos) << word << " of " << t << "\n" << text;
      at = end + 1;
    }
  }
  EXPECT_EQ(text.find("Généré"), std::string::npos);

  // A French title keeps the report left to right, whatever the names in it.
  p.title = "Rentabilité";
  EXPECT_FALSE(printing::report_pdf_layout(p).rightToLeft);
}

// A sale of many articles lists them all in one cell of the transactions
// report: its text runs longer than a page holds, and every line of it is
// still drawn on a page, above the footer.
TEST(ReportPdf, ARowLongerThanAPageKeepsEveryLineOnThePages) {
  struct Case {
    const char* title;
    const std::string& name;
  } cases[] = {{"transactions", kLongName}, {"المعاملات", kLongArabic}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.title);
    ReportPdfPayload p;
    p.brand = "Épicerie du Port";
    p.title = k.title;
    p.subtitle = "01/12/2026 — 31/12/2026";
    p.headers = {"Date", "Réf", "Articles", "Caissier", "Répartition paiements", "Bénéfice", "Total"};
    p.numericFrom = 5;
    std::string articles;
    for (int i = 0; i < 300; ++i) articles += (i ? " + " : "") + k.name + " ×" + std::to_string(i + 1);
    p.rows.push_back({"19/12/2026 14:32", "#A1B2C3", "Pain ×1", "Amina", "Espèces", "1,00 DA", "10,00 DA"});
    p.rows.push_back({"19/12/2026 14:33", "#A1B2C4", articles, "Amina", "Espèces", "1,00 DA", "99 999,00 DA"});
    p.rows.push_back({"19/12/2026 14:34", "#A1B2C5", "Lait ×2", "Amina", "Carte", "1,00 DA", "20,00 DA"});
    const auto l = printing::report_pdf_layout(p);
    std::size_t last_row = 0;
    std::string drawn;
    for (const auto& c : l.cells) {
      EXPECT_LE(c.bottom, l.bodyBottom + 0.01) << "row " << c.row << " page " << c.page << " lines " << c.lines;
      if (c.row != printing::kReportHeaderRow) last_row = std::max(last_row, c.row);
      if (c.row == 1 && c.column == 2) drawn += c.text;
    }
    EXPECT_EQ(last_row, 2u);
    EXPECT_GT(l.pages, 2u);
    // Every page the long row runs over heads its part with the headers,
    // the page it starts on (after the first row) too.
    std::vector<std::size_t> headers_on(l.pages, 0);
    for (const auto& c : l.cells) {
      if (c.row == printing::kReportHeaderRow) ++headers_on[c.page];
    }
    for (std::size_t page = 0; page < l.pages; ++page) {
      EXPECT_EQ(headers_on[page], p.headers.size()) << "page " << page;
    }
    // Cut only between lines: every character of the list is drawn once.
    auto without_spaces = [](std::string s) {
      std::erase_if(s, [](char ch) { return ch == ' '; });
      return s;
    };
    EXPECT_EQ(without_spaces(drawn), without_spaces(articles));

    // And the reader finds the last article and the next row.
    TempDir dir;
    const auto path = dir / "long.pdf";
    printing::report_pdf_build(path, p);
    const std::string text = run("pdftotext '" + path.string() + "' -", dir);
    EXPECT_NE(text.find("300"), std::string::npos);
    EXPECT_NE(text.find("A1B2C5"), std::string::npos);
    EXPECT_EQ(text.find("--stderr--"), std::string::npos) << text;
  }
}

TEST(ReportPdfPayloadReader, ObjectAndArrayForms) {
  using nlohmann::json;
  const auto obj = printing::read_report_pdf_payload(json::parse(
      R"({"title":"T","subtitle":"","brand":"B","headers":["a"],"rows":[["x","y"]],"numericFrom":18446744073709551615,"locale":"fr"})"));
  EXPECT_EQ(obj.omitted, 0u);
  EXPECT_EQ(obj.numericFrom, 18446744073709551615ull);
  const auto arr = printing::read_report_pdf_payload(json::parse(R"(["T","","B",["a"],[],0])"));
  EXPECT_EQ(arr.omitted, 0u);
  EXPECT_EQ(printing::read_report_pdf_payload(json::parse(R"(["T","","B",["a"],[],0,4])")).omitted, 4u);
  struct Case {
    const char* input;
    const char* message;
  } cases[] = {
      {R"(["T","","B",["a"],[]])", "invalid length 5, expected 6 or 7 elements"},
      {R"(["T","","B",["a"],[],0,1,2])", "invalid length 8, expected 6 or 7 elements"},
      {R"({"title":"T","subtitle":null,"brand":"","headers":[],"rows":[],"numericFrom":0})",
       "invalid type: null, expected a string"},
      {R"({"title":"T","subtitle":"","brand":"","headers":[],"rows":[],"numericFrom":-1})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"title":"T","subtitle":"","brand":"","headers":[],"rows":[],"numericFrom":1.5})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"title":"T","subtitle":"","brand":"","headers":[],"rows":[]})", "missing field `numericFrom`"},
  };
  for (const auto& c : cases) {
    try {
      printing::read_report_pdf_payload(json::parse(c.input));
      ADD_FAILURE() << c.input;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.input;
    }
  }
}

}  // namespace
}  // namespace kr::test
