#include "db/registers/binding_state.h"

#include "db/error.h"

namespace kr::registers {

RegisterBindingContent establish_register_binding(db::DbState& db, const std::string& machine_id, bool local_data,
                                                  const LegacyImportStep& legacy_import) {
  std::optional<RegisterBinding> found;
  std::optional<std::string> lookup_error;
  try {
    found = register_of_machine(db, machine_id);
  } catch (const Error& e) {
    lookup_error = e.what();
  }

  std::optional<std::string> import_error;
  if (legacy_import) {
    try {
      legacy_import();
    } catch (const Error& e) {
      import_error = e.what();
    }
  }

  RegisterBindingContent out;
  out.machine_id = machine_id;
  out.legacy_data_detected = local_data;
  if (found) {
    out.binding = std::move(found);
    if (import_error) out.error = "Import ancien incomplet : " + *import_error;
    return out;
  }
  if (!local_data || !import_error) {
    try {
      out.binding = register_bind_machine(db, machine_id, local_data);
      out.error = lookup_error;
    } catch (const Error& e) {
      out.error = std::string("Association de la caisse impossible : ") + e.what();
    }
    return out;
  }
  // On a shared database the import is the merge of this PC's own file,
  // tried again at every start, and one that cannot succeed (a day the shop
  // closed that the file holds open) left the PC with no register, so it
  // could not sell at all. It is bound all the same, and the state says what
  // failed. The main register is claimed only when nothing was done on it:
  // one that another drawer used stays that drawer's, and a later merge
  // brings the file's register onto the one bound here. A SQLite file's
  // older data is imported into the PC's own registers, and waits for it.
  out.error = "L’historique local n’a pas pu être importé : " + *import_error;
  if (db.dialect() == db::Dialect::Postgres) {
    try {
      out.binding = register_bind_machine(db, machine_id, /*adopt_legacy=*/false);
    } catch (const Error& e) {
      out.error = *out.error + " ; association de la caisse impossible : " + e.what();
    }
  }
  return out;
}

}  // namespace kr::registers
