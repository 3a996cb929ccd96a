/*
 * Gives the JSON layer a table of keys for customer returns, their lines, exchanges and the two
 * replies, each entry tying a member pointer to the key it goes under. The tables nest: an
 * exchange carries a return document, which carries its lines, so handling the outer record leads
 * through the inner tables. A specialisation must be seen before its first use, so include this
 * header wherever these records are turned into JSON.
 */
#pragma once
// Writing customer returns, exchanges and the refund and exchange replies.
#include "db/json/record.h"
#include "db/sales/customer_return.h"
#include "db/sales/sale_json.h"

template <>
struct kr::json::Schema<kr::sales::CustomerReturnLine> {
  using R = kr::sales::CustomerReturnLine;
  static constexpr std::string_view name = "CustomerReturnLine";
  // The array's element type and length are deduced from the list, which compiles only while the
  // field calls yield one common type. A member left out of the list gets no key.
  static constexpr std::array fields = {
      field<&R::lineNo>("lineNo"),         field<&R::sourceLineNo>("sourceLineNo"),
      field<&R::productId>("productId"),   field<&R::description>("description"),
      field<&R::quantity>("quantity"),     field<&R::unitAmount>("unitAmount"),
      field<&R::total>("total"),
  };
};

template <>
struct kr::json::Schema<kr::sales::CustomerReturn> {
  using R = kr::sales::CustomerReturn;
  static constexpr std::string_view name = "CustomerReturn";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::number>("number"),
      field<&R::sourceSaleId>("sourceSaleId"),
      field<&R::issuedAt>("issuedAt"),
      field<&R::operatorId>("operatorId"),
      field<&R::operatorName>("operatorName"),
      field<&R::reason>("reason"),
      field<&R::refundMethod>("refundMethod"),
      field<&R::registerId>("registerId"),
      field<&R::businessDate>("businessDate"),
      field<&R::sessionId>("sessionId"),
      field<&R::shiftId>("shiftId"),
      field<&R::total>("total"),
      field<&R::stockEffectApplied>("stockEffectApplied"),
      field<&R::lines>("lines"),
  };
};

template <>
struct kr::json::Schema<kr::sales::CustomerExchange> {
  using R = kr::sales::CustomerExchange;
  static constexpr std::string_view name = "CustomerExchange";
  // The replacement goes out both as an id and as a nested record, while the return is given only
  // as its document, whose own id lies inside it.
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::number>("number"),
      field<&R::sourceSaleId>("sourceSaleId"),
      field<&R::replacementSaleId>("replacementSaleId"),
      field<&R::returnDocument>("returnDocument"),
      field<&R::replacementSale>("replacementSale"),
      field<&R::issuedAt>("issuedAt"),
      field<&R::operatorId>("operatorId"),
      field<&R::operatorName>("operatorName"),
      field<&R::reason>("reason"),
      field<&R::settlementMethod>("settlementMethod"),
      field<&R::returnedTotal>("returnedTotal"),
      field<&R::replacementTotal>("replacementTotal"),
      field<&R::difference>("difference"),
  };
};

template <>
struct kr::json::Schema<kr::sales::RefundReply> {
  using R = kr::sales::RefundReply;
  static constexpr std::string_view name = "RefundReply";
  static constexpr std::array fields = {field<&R::sale>("sale"), field<&R::document>("document")};
};

template <>
struct kr::json::Schema<kr::sales::ExchangeReply> {
  using R = kr::sales::ExchangeReply;
  static constexpr std::string_view name = "ExchangeReply";
  static constexpr std::array fields = {field<&R::sourceSale>("sourceSale"), field<&R::exchange>("exchange")};
};
