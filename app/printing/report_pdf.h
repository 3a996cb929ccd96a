#pragma once
// Report tables as PDF files: the table the user sees in the back office,
// already formatted as texts, laid out on A4 portrait pages (34 rows each)
// with a title block, a shaded header band, striped rows, right-aligned
// numeric columns, page numbers and a footer. Text is shaped by Pango, so
// accents and Arabic print as written, with the fonts embedded as subsets.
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

inline constexpr std::size_t kReportRowsPerPage = 34;
inline constexpr std::size_t kReportMaxColumns = 12;

// The JSON form: an object with the seven keys (`omitted` optional) or an
// array of 6 or 7 values in that order. Throws kr::Error with the reader's
// reason ("missing field `title`", "invalid type: null, expected a string",
// "invalid length 5, expected 6 or 7 elements").
ReportPdfPayload read_report_pdf_payload(const nlohmann::json& value);

// The characters a column keeps before its text is cut with "...".
std::size_t report_header_limit(std::size_t columns);
std::size_t report_cell_limit(std::size_t columns);
// The text cut to `limit` characters (code points), "..." included.
std::string report_cut(const std::string& text, std::size_t limit);

// The whole document in memory, as PDF 1.4 bytes. Throws kr::Error for a
// blank title, no headers or more than 12. Each distinct text is shaped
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
