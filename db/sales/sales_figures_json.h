/*
 * Gives the JSON writer its knowledge of the report and of the change set, in two ways. A record
 * whose JSON has the same shape as its struct gets a Schema, a table that pairs each member with
 * its key. The three rows that embed a summary get a hand-written Codec instead, since a table
 * would nest the figures under a key of their own. Those codecs write their own keys, then call
 * write_flat_summary, which runs the summary's table-driven writer and strips its braces. The
 * codecs stand ahead of the SalesFigures table because a specialization must be declared before
 * anything that would instantiate the general template for its type.
 */
#pragma once
// Writing the sales report and the sales change set. The period, cashier and
// payment rows carry the summary's ten figures flat, right after their own
// keys, in the same object.
#include "db/json/record.h"
#include "db/sales/sale_json.h"
#include "db/sales/sales_figures.h"

// The one table of the ten figures: it serves the report's nested "summary" object and, through
// write_flat_summary, the period, cashier and payment rows. A figure added here therefore appears
// in all four places, and its key must differ from the rows' own keys (key, id, name,
// paymentMethod), or a row would carry the same key twice.
template <>
struct kr::json::Schema<kr::sales::SalesFiguresSummary> {
  using R = kr::sales::SalesFiguresSummary;
  static constexpr std::string_view name = "SalesFiguresSummary";
  // The array's size and element type are deduced from the list, and deduction needs one type for
  // all the entries. So field<> has to yield the same type for a double such as margin as for the
  // 32-bit ticketCount.
  static constexpr std::array fields = {
      field<&R::grossRevenue>("grossRevenue"),
      field<&R::netRevenue>("netRevenue"),
      field<&R::recognizedRevenue>("recognizedRevenue"),
      field<&R::refunds>("refunds"),
      field<&R::cost>("cost"),
      field<&R::margin>("margin"),
      field<&R::profit>("profit"),
      field<&R::ticketCount>("ticketCount"),
      field<&R::averageTicket>("averageTicket"),
      field<&R::marginPercent>("marginPercent"),
  };
};

namespace kr::json {

// Rows that are only written still need the codec's two readers, which the
// field tables take the address of; they refuse.
template <class T>
struct WriteOnlyCodec {
  // Declared to return T, though it never does, so that its address has the signature the field
  // tables expect. The value is passed on only to word the error.
  [[noreturn]] static T from_value(const nlohmann::json& v) { fail(type_message(v, "a record that is only written")); }
  // The same refusal for the streaming reader, raised through the reader itself. fail_invalid_type
  // must not return: coming back out of a [[noreturn]] function is undefined behaviour.
  [[noreturn]] static T from_text(TextReader& t) { t.fail_invalid_type("a record that is only written"); }
};

// The summary's pairs, without braces, after a comma.
inline void write_flat_summary(std::string& out, const kr::sales::SalesFiguresSummary& s) {
  // The leading comma means that the caller must already have written at least one pair in the
  // open object; called right after "{" it would give invalid JSON.
  out += ',';
  // Where the summary's "{" is about to land. With {"key":"k" written and the comma added, the
  // text is 11 characters long, so the brace falls at index 11.
  const std::size_t at = out.size();
  // Appends a complete object, so the figures have the same keys and number format here as in the
  // report's nested summary.
  Codec<kr::sales::SalesFiguresSummary>::write(out, s);
  // Removes by position, because `out` may already hold earlier rows and other braces. The figures
  // behind it move one place left.
  out.erase(at, 1);  // "{"
  // Relies on the writer ending exactly at the closing brace, with no space or line break after
  // it. The row's own "}" is added by the caller.
  out.pop_back();    // "}"
}

// Used for both `periods` and `dailyPeriods`, which share the row type. A row comes out as
// {"key":"k","grossRevenue":0,...,"marginPercent":0}, with no inner object. Only write is defined
// here; the two readers the field tables also need are inherited.
template <>
struct Codec<kr::sales::SalesFiguresPeriod> : WriteOnlyCodec<kr::sales::SalesFiguresPeriod> {
  static void write(std::string& out, const kr::sales::SalesFiguresPeriod& p) {
    out += '{';
    write_key(out, "key");
    write_string(out, p.key);
    // Comes after the key because the flat summary begins with a comma.
    write_flat_summary(out, p.figures);
    out += '}';
  }
};

// Has two keys of its own before the figures. An empty id or name is still written, as an empty
// text, so the row's shape does not vary.
template <>
struct Codec<kr::sales::SalesFiguresCashier> : WriteOnlyCodec<kr::sales::SalesFiguresCashier> {
  static void write(std::string& out, const kr::sales::SalesFiguresCashier& c) {
    out += '{';
    write_key(out, "id");
    write_string(out, c.id);
    // The commas between a row's own pairs are written by hand; only the one before the figures
    // comes from write_flat_summary.
    out += ',';
    write_key(out, "name");
    write_string(out, c.name);
    write_flat_summary(out, c.figures);
    out += '}';
  }
};

// Same layout as the period row, with the payment method as the row's only key of its own.
template <>
struct Codec<kr::sales::SalesFiguresPayment> : WriteOnlyCodec<kr::sales::SalesFiguresPayment> {
  static void write(std::string& out, const kr::sales::SalesFiguresPayment& p) {
    out += '{';
    write_key(out, "paymentMethod");
    write_string(out, p.paymentMethod);
    write_flat_summary(out, p.figures);
    out += '}';
  }
};

}  // namespace kr::json

// Serves both `categories` and `productLines`. These rows hold five plain members and no summary,
// so a table is enough and no codec has to be written by hand.
template <>
struct kr::json::Schema<kr::sales::SalesFiguresBreakdown> {
  using R = kr::sales::SalesFiguresBreakdown;
  static constexpr std::string_view name = "SalesFiguresBreakdown";
  // The key is spelled apart from the member, so renaming a C++ member leaves the JSON as it was,
  // while changing the text changes what readers of the report receive.
  static constexpr std::array fields = {
      field<&R::label>("label"), field<&R::quantity>("quantity"), field<&R::revenue>("revenue"),
      field<&R::cost>("cost"),   field<&R::margin>("margin"),
  };
};

// The root of the report. Here the summary stays a nested object with its braces, unlike in the
// rows, where the same figures are flattened.
template <>
struct kr::json::Schema<kr::sales::SalesFigures> {
  using R = kr::sales::SalesFigures;
  static constexpr std::string_view name = "SalesFigures";
  // A member added to the struct is not written until it is listed here. The lists of periods,
  // cashiers and payments reach the hand-written codecs above through their element types.
  static constexpr std::array fields = {
      field<&R::summary>("summary"),         field<&R::periods>("periods"),
      field<&R::dailyPeriods>("dailyPeriods"), field<&R::categories>("categories"),
      field<&R::productLines>("productLines"), field<&R::cashiers>("cashiers"),
      field<&R::payments>("payments"),
  };
};

// `changed` carries whole sales, written with the support of sale_json.h, while `removed` carries
// texts only. `rev` is a 64-bit integer, not a double like the report's amounts.
template <>
struct kr::json::Schema<kr::sales::SalesChangeSet> {
  using R = kr::sales::SalesChangeSet;
  static constexpr std::string_view name = "SalesChangeSet";
  static constexpr std::array fields = {
      field<&R::changed>("changed"),
      field<&R::removed>("removed"),
      field<&R::rev>("rev"),
  };
};
