// Price lists: an open read, two writes under the catalogue writer's session.
// A phone stores its copy of the shop's tariffs marked `shopCopy`: the PC's
// lists as the PC holds them. Only a phone follows a shop, so a PC refuses
// the mark.
#include "app/catalog/catalog_commands.h"
#include "app/catalog/catalogue_writer.h"
#include "app/command/command_table.h"
#include "app/phone/phone_mode.h"
#include "db/catalog/price_lists.h"

namespace kr::app {
namespace {

template <class T>
std::string write_record(const T& value) {
  return json::to_json_text(value);
}

inline constexpr Reply<db::PriceList> reply_price_list{"reply_price_list", &write_record<db::PriceList>};
inline constexpr Reply<std::vector<db::PriceList>> reply_price_lists{"reply_price_lists",
                                                                     &write_record<std::vector<db::PriceList>>};

db::PriceList read_price_list(const nlohmann::json& v) { return json::read_value_as<db::PriceList>(v); }

}  // namespace

void add_price_list_commands(CommandTable& t) {
  t.add("get_price_lists", "catalogue", Mode::Async, reply_price_lists,
        [](db::DbState& db) { return db::load_price_lists(db); }, arg::db);
  t.add("save_price_list", "catalogue", Mode::Sync, reply_price_list,
        [](App& app, db::DbState& db, const db::PriceList& list, const std::optional<std::string>& token,
           const std::optional<bool>& shop_copy, const std::optional<std::string>& request_id) {
          require_catalogue_writer(app, token);
          const bool copy = shop_copy.value_or(false);
          if (copy && !phone::phone_mode_enabled()) fail("phone:unavailable");
          db::PriceList saved = db::store_price_list(
              db, list, copy ? db::PriceListSource::ShopCopy : db::PriceListSource::User, request_id);
          inventory_update(app);
          return saved;
        },
        arg::app, arg::db, arg::Record{"priceList", &read_price_list}, arg::OptText{"authToken"},
        arg::OptBool{"shopCopy"}, arg::OptText{"requestId"});
  t.add("archive_price_list", "catalogue", Mode::Sync, reply_unit,
        [](App& app, db::DbState& db, const std::string& id, const std::optional<std::string>& token) {
          require_catalogue_writer(app, token);
          db::archive_price_list_row(db, id);
          inventory_update(app);
        },
        arg::app, arg::db, arg::Text{"id"}, arg::OptText{"authToken"});
}

}  // namespace kr::app
