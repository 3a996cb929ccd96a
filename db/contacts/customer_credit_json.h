#pragma once
// The reply of a payment or payout at the till: the contact as written back,
// then the drawer's movement.
#include "db/cash/cash_json.h"
#include "db/contacts/contact.h"
#include "db/contacts/customer_credit_apply.h"

template <>
struct kr::json::Schema<kr::contacts::CustomerCreditOutcome> {
  using R = kr::contacts::CustomerCreditOutcome;
  static constexpr std::string_view name = "CustomerCreditOutcome";
  static constexpr std::array fields = {
      field<&R::contact>("contact"),
      field<&R::movement>("movement"),
  };
};
