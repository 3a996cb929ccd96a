// The legal identity check that guards every save of the store profile.
#include <gtest/gtest.h>

#include "db/seller/seller_identity.h"
#include "db/store_profile/builtin_profile.h"
#include "tests/db/auth/auth_fixture.h"

namespace kr::seller {
namespace {

using test::error_of;

TEST(SellerIdentityCheck, FormatRules) {
  // Inserts the identity as raw JSON, so a case can also pass null or a wrongly typed member.
  auto with = [](const std::string& legal) { return R"({"defaults":{"currency":"DA"},"legalIdentity":)" + legal + "}"; };
  // " VAT " passes despite its spaces and capitals, while the displayed label "TVA applicable" is
  // refused: the profile must hold the code. A registration number may have 64 characters but not
  // 65, and "a@" plus 253 letters makes an e-mail of 255, which is too long. A missing identity
  // gets the same answer as null.
  struct Case {
    std::string profile;
    std::string answer;
  } cases[] = {
      {std::string(db::kBuiltinStoreProfile), "<no error>"},
      {with(R"({"taxRegime":" VAT ","nif":"ab-12./3 x"})"), "<no error>"},
      {with(R"({"taxRegime":"exempt","rc":")" + std::string(64, 'A') + R"("})"), "<no error>"},
      {with(R"({"taxRegime":"exempt","rc":")" + std::string(65, 'A') + R"("})"), "RC contient un format non valide"},
      {with(R"({"taxRegime":"vat","nif":"12#"})"), "NIF contient un format non valide"},
      {with(R"({"taxRegime":"TVA applicable"})"), "Le régime fiscal doit être « TVA applicable » ou « Exonéré / non assujetti »"},
      {with(R"({"taxRegime":""})"), "Le régime fiscal doit être « TVA applicable » ou « Exonéré / non assujetti »"},
      {with(R"({"taxRegime":"vat","email":"shop.example"})"), "Adresse e-mail non valide"},
      {with(R"({"taxRegime":"vat","email":"a@)" + std::string(253, 'b') + R"("})"), "Adresse e-mail non valide"},
      {with("null"), "invalid type: null, expected struct FiscalSellerIdentity"},
      {"{}", "invalid type: null, expected struct FiscalSellerIdentity"},
      {with(R"({"taxRegime":"vat","city":3})"), "invalid type: integer `3`, expected a string"},
  };
  // Cases that must pass expect the placeholder that error_of returns when nothing is thrown, so
  // one comparison serves both outcomes.
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { seller_identity_check(c.profile); }), c.answer) << c.profile;
}

}  // namespace
}  // namespace kr::seller
