#include "app/startup/init_database.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <fmt/format.h>
#include <system_error>

#include "app/shop/link_state.h"
#include "app/shop/local_postgres.h"
#include "app/startup/exit.h"
#include "db/open/schema_level.h"
#include "db/open/sqlite_file_check.h"
#include "db/read/reader.h"

namespace kr::app {

namespace {

constexpr const char* kTitle = "Kavrelo";
constexpr const char* kLocalDataFiles[] = {"pos.sqlite",         "sales.json",    "cash-movements.json",
                                           "settings-store.json", "sessions.json", "shifts.json"};

constexpr const char* kHostText = "La base de la boutique n'a pas démarré sur ce PC.";
constexpr const char* kMemberText =
    "La boutique ne répond pas. Vérifiez que le PC principal est allumé, que Kavrelo y est ouvert, et que ce PC est sur "
    "le même réseau (ou connecté au même compte Tailscale).";
constexpr const char* kTailscaleText =
    "Tailscale n'est pas connecté sur ce PC, et c'est par Tailscale que ce poste rejoint le PC principal.\n\nKavrelo "
    "vient d'ouvrir Tailscale : connectez-vous (avec le même compte que sur le PC principal) ou activez-le, puis cliquez "
    "sur Réessayer.";

constexpr const char* kDamagedText =
    "La base de données de la boutique est endommagée :\n{}\n\nKavrelo ne vend pas avec une base endommagée. "
    "Remettez une sauvegarde à sa place ou faites réparer ce fichier, puis relancez Kavrelo.\n\nDétail : {}";
constexpr const char* kUnreadableText =
    "La base de données de la boutique est vide ou illisible :\n{}\n\nElle n'a pas été remplacée : Kavrelo l'a "
    "mise de côté sous\n{}\n\nRemettez une sauvegarde à sa place, puis relancez Kavrelo. Sans sauvegarde, le "
    "prochain démarrage ouvre une boutique vide.";
constexpr const char* kInaccessibleText =
    "La base de données de la boutique ne peut pas être ouverte :\n{}\n\nKavrelo ne l'a pas modifiée. Vérifiez que "
    "ce compte peut lire et modifier ce fichier et son dossier, puis relancez Kavrelo.\n\nDétail : {}";
constexpr const char* kUnreadableStuckText =
    "La base de données de la boutique est vide ou illisible :\n{}\n\nKavrelo n'a pas pu la mettre de côté et ne "
    "l'a pas modifiée.\n\nDétail : {}";

void log_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

// How long the start's look at the local file may take: a quick check of a
// few hundred megabytes fits; a larger file is opened after this much.
constexpr auto kQuickCheckBudget = std::chrono::seconds(10);

// The local file is looked at before it is opened: SQLite would take an
// empty or foreign file for a new database and a damaged one without a word,
// and the till would fail later, in the middle of a sale. An empty or
// unreadable file is kept aside, never replaced; a damaged one stays where
// it is and the program does not sell with it. The quick check reads the
// whole file, years of sales included: it runs after a stop that was not
// clean (where damage comes from), not after every clean one; database
// management runs the full check on demand.
void check_local_file(InitDatabaseDeps& deps, const std::filesystem::path& path) {
  const bool after_clean_stop = db::take_clean_stop(path);
  const db::SqliteFileCheck check = db::check_sqlite_file(path, kQuickCheckBudget, !after_clean_stop);
  switch (check.state) {
    case db::SqliteFileState::Missing:
      return;
    case db::SqliteFileState::Sound:
      if (check.cut_short) log_line("[db] the start's quick check of " + path.string() + " was cut short; opening it");
      return;
    case db::SqliteFileState::Damaged:
      log_line("[db] " + path.string() + " failed its quick check: " + check.detail);
      deps.dialogs.error(kTitle, fmt::format(kDamagedText, path.string(), check.detail));
      throw ExitProcess{1};
    case db::SqliteFileState::Inaccessible:
      // Its rights or the disk refused it, not its content: it stays where
      // it is, as a file set aside would leave the next start an empty shop.
      log_line("[db] " + path.string() + " cannot be opened: " + check.detail);
      deps.dialogs.error(kTitle, fmt::format(kInaccessibleText, path.string(), check.detail));
      throw ExitProcess{1};
    case db::SqliteFileState::Empty:
    case db::SqliteFileState::Unreadable:
      break;
  }
  const std::string why = check.state == db::SqliteFileState::Empty ? "empty (0 bytes)" : check.detail;
  log_line("[db] " + path.string() + " cannot be opened as the shop's database: " + why);
  std::filesystem::path aside;
  try {
    aside = db::keep_sqlite_file_aside(path);
  } catch (const Error& e) {
    log_line(std::string("[db] ") + e.what());
    deps.dialogs.error(kTitle, fmt::format(kUnreadableStuckText, path.string(), e.what()));
    throw ExitProcess{1};
  }
  deps.dialogs.error(kTitle, fmt::format(kUnreadableText, path.string(), aside.string()));
  throw ExitProcess{1};
}

std::unique_ptr<db::DbState> open_configured(InitDatabaseDeps& deps, const db::ResolvedDbConfig& config) {
  if (const auto* local = std::get_if<db::SqliteTarget>(&config.target)) check_local_file(deps, local->path);
  try {
    auto state = std::make_unique<db::DbState>(config, deps.open_database(config.target));
    // The first screen's reads then find a reader ready.
    db::prime_reader(*state);
    return state;
  } catch (const Error& e) {
    // The one refusal the user can act on: said in the window, not only in
    // the log.
    if (e.text() == db::kNewerSchemaText) deps.dialogs.error(kTitle, e.text());
    fatal_stop("failed to initialize db", e.what());
  }
}

bool any_local_data_file(const std::filesystem::path& folder) {
  for (const char* name : kLocalDataFiles) {
    std::error_code ec;
    if (std::filesystem::exists(folder / name, ec)) return true;
  }
  return false;
}

// A brand-new installation first tries to host its own shop database; the
// new link, or nothing when it keeps the local file.
std::optional<ShopLink> try_new_host(InitDatabaseDeps& deps, const std::filesystem::path& data_folder,
                                     const std::filesystem::path& db_path, const db::ResolvedDbConfig& config) {
  const auto cluster = data_folder / "shop-db";
  if (!deps.shop.local_postgres_layout(deps.program_folder, cluster, shop::new_host_port())) return std::nullopt;
  try {
    std::string secret_hex;
    {
      db::DbState temporary(config, deps.open_database(config.target));
      secret_hex = deps.instance_secret_hex(temporary);
    }
    return deps.shop.shop_host_setup(deps.program_folder, cluster, shop::new_host_port(), data_folder, db_path, secret_hex);
  } catch (const Error& e) {
    log_line(std::string("A new installation could not start on its own PostgreSQL; it opens on its file: ") + e.what());
    return std::nullopt;
  }
}

}  // namespace

bool is_tailscale_address(const std::string& host) {
  in_addr addr{};
  if (inet_pton(AF_INET, host.c_str(), &addr) != 1) return false;
  const std::uint32_t ip = ntohl(addr.s_addr);
  return (ip & 0xFFC00000u) == 0x64400000u;  // 100.64.0.0/10
}

std::unique_ptr<db::DbState> init_database(InitDatabaseDeps& deps, const std::filesystem::path& db_path,
                                           const db::ResolvedDbConfig& config) {
  const std::filesystem::path data_folder = db_path.has_parent_path() ? db_path.parent_path() : std::filesystem::path(".");

  if (auto programs = deps.shop.find_postgres_programs(deps.program_folder)) record_postgres_programs(*programs);

  if (config.source == db::DatabaseConfigSource::Environment) return open_configured(deps, config);

  std::optional<ShopLink> link;
  try {
    link = deps.shop.shop_link_file_read(data_folder);
  } catch (const Error& e) {
    deps.dialogs.error(kTitle, std::string("Le lien de ce PC avec la boutique est illisible.\n\n") + e.what() +
                                   "\n\nKavrelo va se fermer. Rien n'a été modifié.");
    throw ExitProcess{1};
  }

  if (!link) {
    if (config.source != db::DatabaseConfigSource::DefaultSqlite || !db_path.has_parent_path() ||
        any_local_data_file(data_folder)) {
      return open_configured(deps, config);
    }
    link = try_new_host(deps, data_folder, db_path, config);
    if (!link) return open_configured(deps, config);
  }

  const bool tailscale_host = link->role == "member" && is_tailscale_address(link->host);
  if (tailscale_host) deps.shop.wait_tailscale_ready(30);
  bool looked_up = false;
  bool tailscale_opened = false;
  // The link's own address until an address found on the network has
  // answered: only then is it written into the link, so an answer on the
  // LAN cannot send this PC elsewhere for good.
  const std::string linked_host = link->host;

  for (;;) {
    try {
      auto started = deps.shop.shop_db_start_hosted(*link, deps.program_folder, db_path);
      if (link->host != linked_host) {
        try {
          deps.shop.shop_link_file_write(data_folder, *link);
        } catch (const Error& e) {
          log_line(std::string("The main PC's new address could not be kept: ") + e.what());
        }
      }
      shop::record_shop_link(*link);
      if (link->role == "host") deps.shop.apply_startup_setting_at_launch(data_folder);
      db::ResolvedDbConfig shop_config{config.config_path, db::PostgresTarget{std::move(started.url)},
                                       db::DatabaseConfigSource::SavedFile};
      return std::make_unique<db::DbState>(std::move(shop_config), std::move(started.conn));
    } catch (const HostedStartError& failure) {
      if (failure.move_failed) {
        log_line("Moving the shop into its shared database failed: " + failure.text);
        std::optional<std::string> abandon_error;
        try {
          deps.shop.shop_db_abandon(*link, deps.program_folder, data_folder);
        } catch (const Error& e) {
          abandon_error = e.what();
        }
        const std::string why = "La boutique n'a pas pu être déplacée dans sa base partagée.\n\n" + failure.text;
        if (abandon_error) {
          // The link stays: this PC cannot work on its file as if alone.
          log_line("Hosting could not be undone cleanly: " + *abandon_error);
          deps.dialogs.error(kTitle, why + "\n\nKavrelo n'a pas pu revenir à la boutique de ce PC : " + *abandon_error +
                                         "\n\nKavrelo va se fermer. Les données de ce PC n'ont pas été modifiées.");
          throw ExitProcess{1};
        }
        deps.dialogs.info(kTitle, why + "\n\nRien n'est perdu : Kavrelo rouvre la boutique telle qu'elle était sur ce PC.");
        return open_configured(deps, config);
      }
      if (failure.text == db::kNewerSchemaText) {
        // The shop's database answered and refused this program: no other
        // address does better, and the user is told what to do.
        log_line("The shop's database was opened by a newer program: " + failure.text);
        if (!deps.dialogs.ask(kTitle, failure.text, "Réessayer", "Fermer")) throw ExitProcess{0};
        continue;
      }
      log_line("The shop's database did not answer: " + failure.text);
      // An address found on the network that did not answer either is
      // forgotten: the next try goes to the linked address again.
      link->host = linked_host;

      if (!looked_up) {
        if (auto moved = deps.shop.shop_host_lookup(*link)) {
          log_line("The main PC may answer at " + *moved + " now, not at " + link->host);
          link->host = *moved;
          looked_up = true;
          continue;
        }
      }

      std::string text = kMemberText;
      if (link->role == "host") {
        text = kHostText;
      } else if (is_tailscale_address(link->host) && deps.shop.tailscale_state() != "running") {
        deps.shop.open_tailscale_app();
        text = kTailscaleText;
        tailscale_opened = true;
      }
      const bool retry = deps.dialogs.ask(kTitle, text + "\n\nDétail : " + failure.text, "Réessayer", "Fermer");
      if (!retry) throw ExitProcess{0};
      if (tailscale_opened) deps.shop.wait_tailscale_ready(15);
      looked_up = false;
      tailscale_opened = false;
    }
  }
}

}  // namespace kr::app
