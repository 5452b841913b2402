/*
 * Checks the trigger lookup against a real realm database in a temporary folder, first with an
 * empty connection cell.
 */
#include "window/app_trigger.h"

#include <gtest/gtest.h>

#include "mdb/realm_db.h"
#include "mdb/test_support.h"

namespace window {
namespace {

TEST(AppTrigger, TheRealmOfTheFirstAppTriggerOfTheId) {
  mdb::ConnectionCell cell;
  EXPECT_EQ(app_trigger_realm(cell, "gedit"), std::nullopt);

  mdb::testing::TempDir folder;
  auto db = mdb::init_realm_db(folder.path());
  ASSERT_TRUE(db.ok());
  // The website trigger for "docs" has the same value and is inserted first, so a query that
  // ignored the trigger kind could answer "docs" instead of "work".
  for (const char* sql : {
           "INSERT INTO Realms (realm_id, name, iat, uat) VALUES ('work', 'Work', 1, 1)",
           "INSERT INTO Realms (realm_id, name, iat, uat) VALUES ('docs', 'Docs', 1, 1)",
           "INSERT INTO RealmTriggers (realm_id, trigger_kind, trigger_value, iat) VALUES ('docs', 'website', 'gedit', "
           "1)",
           "INSERT INTO RealmTriggers (realm_id, trigger_kind, trigger_value, iat) VALUES ('work', 'app', 'gedit', 1)",
       }) {
    ASSERT_TRUE(db->execute(sql).ok()) << sql;
  }
  cell.set(std::make_shared<mdb::SharedConnection>(std::move(*db)));
  EXPECT_EQ(app_trigger_realm(cell, "gedit"), std::optional<std::string>("work"));
  // The id must match in case too: "Gedit" finds nothing although "gedit" has a row.
  EXPECT_EQ(app_trigger_realm(cell, "Gedit"), std::nullopt);
  EXPECT_EQ(app_trigger_realm(cell, "xterm"), std::nullopt);
}

}  // namespace
}  // namespace window
