#pragma once
// The limits every amount, quantity, id and name must respect where it
// enters the core, whoever sends it: a till, a phone or a script. Beyond
// them a sum of movements loses its cents (1e20 + 560 − 1e20 is 0), a
// text can fill the disk, and a control character can break a receipt or
// a log line. One check per kind, shared by every writer.
#include <string_view>

namespace kr {

inline constexpr double kMaxAmount = 1'000'000'000;
inline constexpr double kMaxQuantity = 1'000'000;
inline constexpr std::size_t kMaxIdBytes = 128;
inline constexpr std::size_t kMaxNameChars = 500;
// The most lines one purchase, return, order or manual journal holds: a
// wholesaler's invoice runs to a few hundred lines, a year's opening entry
// to one per account of the chart; past it the document is refused whole,
// so that one request cannot hold the other tills' writes for seconds.
inline constexpr std::size_t kMaxDocumentLines = 2000;
// A price list may price every article of a catalogue of tens of
// thousands, so it holds more; past this it is refused whole, for the same
// reason.
inline constexpr std::size_t kMaxPriceListLines = 100'000;

// Refusals, in French as the screens show them.
inline constexpr std::string_view kAmountOutOfBounds = "Montant invalide : au plus 1 000 000 000 en valeur absolue";
inline constexpr std::string_view kQuantityOutOfBounds = "Quantité invalide : au plus 1 000 000 en valeur absolue";
inline constexpr std::string_view kIdInvalid = "Identifiant invalide : 128 octets au plus, sans caractère de contrôle";
inline constexpr std::string_view kNameTooLong = "Texte trop long : 500 caractères au plus";
inline constexpr std::string_view kTooManyDocumentLines =
    "Trop de lignes : 2000 au plus par document, partagez-le en plusieurs";
inline constexpr std::string_view kTooManyPriceListLines =
    "Trop de lignes : 100 000 au plus par document, partagez-le en plusieurs";
inline constexpr std::string_view kTextWithNul = "Texte invalide : il contient un caractère nul";

// Finite and |x| ≤ 1,000,000,000.
bool amount_in_bounds(double x);
// Finite and |x| ≤ 1,000,000.
bool quantity_in_bounds(double x);
// At most 128 bytes and no control character (below U+0020, or U+007F).
bool id_in_bounds(std::string_view id);
// At most 500 Unicode scalar values (bytes that are not UTF-8 count one each).
bool name_in_bounds(std::string_view name);

// The same checks throwing kr::Error with the texts above.
void require_amount(double x);
void require_quantity(double x);
void require_id(std::string_view id);
void require_name(std::string_view name);

}  // namespace kr
