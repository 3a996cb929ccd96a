#pragma once
// Report tables as PDF files: the table the user sees in the back office,
// already formatted as texts, laid out on A4 pages with a title block, a
// shaded header band, striped rows, right-aligned numeric columns, page
// numbers and a footer. No text is ever cut: each column is as wide as its
// widest text where the page allows, the page turns to landscape when the
// portrait width is not enough, and a text still wider than its column is
// wrapped onto more lines of its row; a row that then takes more than a
// page goes on over the next pages, cut between its lines; a brand, title or subtitle longer than
// its line wraps too, and the table moves down under it. Text is shaped by
// Pango, so accents and Arabic print as written, with the fonts embedded as
// subsets. A report whose title is in Arabic is laid out from right to
// left, with its page number and footer in Arabic.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kr::printing {

struct ReportPdfPayload {
  std::string title;
  std::string subtitle;
  std::string brand;
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
  std::uint64_t numericFrom = 0;  // first right-aligned column
  std::uint64_t omitted = 0;      // rows the front end left out
};

inline constexpr std::size_t kReportMaxColumns = 12;
// The row of a header cell in a layout.
inline constexpr std::size_t kReportHeaderRow = static_cast<std::size_t>(-1);

// Where one text of the table went, in PDF points from the page's top left.
struct ReportPdfCell {
  std::size_t page = 0;  // from 0
  std::size_t row = 0;   // the payload's row, or kReportHeaderRow
  std::size_t column = 0;
  std::string text;      // as drawn: the whole text, or the lines of it a page holds when its row is taller than a page
  double size = 7.5;     // in points
  bool bold = false;
  bool alignRight = false;
  bool wrapped = false;  // wider than its column: on as many lines as it needs
  int lines = 1;
  double boxLeft = 0, boxRight = 0;    // the column, its padding taken off
  double textLeft = 0, textRight = 0;  // the drawn text's extent
  double baseline = 0;                 // of its first line
  double top = 0, bottom = 0;          // the drawn text's lines
};

struct ReportPdfLayout {
  bool landscape = false;
  bool rightToLeft = false;  // the first column on the right, the page number on the left
  double pageWidth = 0, pageHeight = 0;
  double titleRule = 0;   // the rule under the title block
  double bandTop = 0;     // the header band's top: below the title block, however many lines it takes
  double bodyBottom = 0;  // no row goes below this line
  // The texts every page repeats, as on the first page: brand, title,
  // subtitle, page number and footer (their `column` is that index).
  std::vector<ReportPdfCell> heading;
  std::vector<double> columnLeft, columnWidth;
  std::size_t pages = 1;
  std::vector<ReportPdfCell> cells;  // headers of every page and non-empty cells
};

// The JSON form: an object with the seven keys (`omitted` optional) or an
// array of 6 or 7 values in that order. Throws kr::Error with the reader's
// reason ("missing field `title`", "invalid type: null, expected a string",
// "invalid length 5, expected 6 or 7 elements").
ReportPdfPayload read_report_pdf_payload(const nlohmann::json& value);

// Where every text of the document goes, as report_pdf_bytes draws it.
// Throws kr::Error as report_pdf_bytes does.
ReportPdfLayout report_pdf_layout(const ReportPdfPayload& payload);

// The whole document in memory, as PDF 1.4 bytes. Throws kr::Error for a
// blank title, no headers or more than 12, and for a title block so long
// that it would take more than half the page. Each distinct text is shaped
// once per document, and texts of plain Latin characters are shaped without
// a layout; the pages come out as report_pdf_bytes_laid_out_one_by_one's.
std::string report_pdf_bytes(const ReportPdfPayload& payload);

// The same document with every text laid out by Pango on its own, without
// those shortcuts: what tests and the benchmark hold them to.
std::string report_pdf_bytes_laid_out_one_by_one(const ReportPdfPayload& payload);

// Checks, builds, then writes the file in one go: an existing file is only
// replaced by a complete document. Throws kr::Error.
void report_pdf_build(const std::filesystem::path& path, const ReportPdfPayload& payload);

}  // namespace kr::printing
