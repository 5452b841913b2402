/*
 * Connects setting changes to the routines that act on them. An effect gets the old and new
 * records, may alter the new one, and can refuse the change by returning an error; a follow-up
 * gets both records read-only and has no way to refuse. Long work, such as indexing files or
 * drives, is handed to spawn as a task. The callbacks keep the handles and references they are
 * given, so those must outlive the registry's use of them.
 */
#include "settings/setting_subscriptions.h"

#include <atomic>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "application_settings/application_settings.h"
#include "platform/preferences.h"
#include "platform/shell/plugins/tray.h"
#include "runtime/renderer_action.h"

namespace settings {
namespace {

using application_settings::ApplicationSettings;
using application_settings::Appearance;
using application_settings::SettingChanges;
using sorvane::Result;

// The exists and remove functions look the icon up by this id, so an icon built under another id
// would be neither found nor removed.
constexpr std::string_view kTrayId = "vantrel_tray_menu";

// An effect that only looks at the stored value.
SettingChanges::Effect effect(std::function<void(ApplicationSettings& after)> body) {
  // Drops the old record and always reports success, so a body wrapped this way cannot refuse a
  // change. It gets the new record by mutable reference, so what it writes there becomes part of
  // the change.
  return [body = std::move(body)](const ApplicationSettings&, ApplicationSettings& after) -> Result<void> {
    body(after);
    return sorvane::ok();
  };
}

void apply_theme_if_shown(const MainWindowAppearance& appearance_of, platform::shell::AppHandle* app,
                          const application_settings::CustomTheme& theme, Appearance theme_for) {
  // With no application or no main window there is nothing to repaint, and the theme is still
  // stored.
  if (!app || !app->window(runtime::kMainWindow)) return;
  const auto appearance = appearance_of(*app);
  // An unreadable appearance does not stop the theme: with a light theme, Light and unknown both
  // go on to the send, and only Dark returns here.
  if (appearance && *appearance != theme_for) return;
  // Failures from here on are printed and not returned, so the change goes through even when the
  // window did not get the theme.
  auto data = application_settings::theme_to_json(theme);
  if (!data) {
    std::cerr << "[settings] Failed to send theme: " << data.error() << "\n";
    return;
  }
  if (auto sent = runtime::serialize_renderer_action(*app, "apply-theme", std::move(data).value()); !sent) {
    std::cerr << "[settings] Failed to send theme: " << sent.error() << "\n";
  }
}

void start_external_drives(ExternalDriveRun& run, const Spawn& spawn,
                           const std::function<void(std::function<void()>)>& add) {
  // Test and set in one step: two racing changes start one run.
  if (run.running.exchange(true, std::memory_order_acq_rel)) {
    // The exchange returned true, so an earlier run still owns the flag; this call must leave
    // without clearing it.
    std::cout << "[vantrel]: external HDD reindex already in progress, skipping" << std::endl;
    return;
  }
  // The guard is cleared exactly once: when the run ends, or when the task
  // fails or never runs.
  struct Guard {
    explicit Guard(std::atomic<bool>& running) : running(running) {}
    std::atomic<bool>& running;
    // Without this, a guard destroyed late could clear the flag of a newer run: run A ends and
    // clears it, run B sets it, then A's last guard copy goes away and would clear it again.
    std::once_flag once;
    void clear() {
      std::call_once(once, [this] { running.store(false, std::memory_order_release); });
    }
    // Covers a task that is dropped before it runs and a callback that is never called: the last
    // shared copy going away frees the flag.
    ~Guard() { clear(); }
  };
  // Shared between this function, the task and the completion callback, because the run may
  // outlast both the function and the task.
  auto guard = std::make_shared<Guard>(run.running);
  try {
    // The task takes its own copy of add, since the caller's may be gone by the time it runs.
    spawn([add, guard]() mutable {
      try {
        // Returning from add does not end the run; the flag stays set until the callback is called
        // or its last copy is destroyed.
        add([guard] { guard->clear(); });
      } catch (const std::exception& e) {
        guard->clear();
        std::cerr << "[vantrel]: external HDD reindex failed: " << e.what() << "\n";
      }
    });
  } catch (...) {
    // The task could not be handed over, so the flag is freed before the caller sees the exception
    // and a later change can start a run.
    guard->clear();
    throw;
  }
}

}  // namespace

void subscribe_setting_mirrors(SettingChanges& changes) {
  // The release store pairs with acquire loads elsewhere, so a reader that sees the new flag also
  // sees what was written before it.
  changes.on_setting_change("icloudDriveIndexed", effect([](ApplicationSettings& s) {
                              application_settings::ICLOUD_INDEXING.store(s.icloudDriveIndexed,
                                                                          std::memory_order_release);
                            }));
  changes.on_setting_change("cloudStorageIndexed", effect([](ApplicationSettings& s) {
                              application_settings::CLOUD_STORAGE_INDEXING.store(s.cloudStorageIndexed,
                                                                                 std::memory_order_release);
                            }));
  // Overwrites the incoming value, so a change to true is stored as false and still succeeds.
  changes.on_setting_change("appleNotesEnabled", effect([](ApplicationSettings& s) { s.appleNotesEnabled = false; }));
}

void subscribe_login_item(SettingChanges& changes, platform::shell::AppHandle* app, SetLoginItem set_login_item) {
  changes.on_setting_change("autorun",
                            [app, set_login_item = std::move(set_login_item)](
                                const ApplicationSettings&, ApplicationSettings& after) -> Result<void> {
                              // A returned error refuses the change, so the stored value does not
                              // claim a login item that was never set.
                              if (!app) return sorvane::err("app handle not initialized");
                              if (auto r = set_login_item(*app, after.autorun); !r)
                                return sorvane::err("failed to update autostart: " + r.error());
                              return sorvane::ok();
                            });
}

void subscribe_tray_icon(SettingChanges& changes, platform::shell::AppHandle* app, TrayIcon tray) {
  changes.on_setting_change("menuBarIcon", effect([app, tray = std::move(tray)](ApplicationSettings& s) {
                              if (!app) return;
                              if (s.menuBarIcon) {
                                // Storing true twice builds one icon, because the second change
                                // finds it already there.
                                if (!tray.exists(*app)) {
                                  if (auto built = tray.build(*app); !built)
                                    std::cerr << "CREATE_TRAY_ERR: " << built.error() << "\n";
                                }
                              } else if (tray.exists(*app)) {
                                tray.remove(*app);
                              }
                            }));
}

TrayIcon shell_tray_icon(std::function<Result<void>(platform::shell::AppHandle&)> build) {
  TrayIcon tray;
  tray.exists = [](platform::shell::AppHandle& app) {
    return platform::shell::plugins::tray_icon_exists(app, std::string(kTrayId));
  };
  // The builder comes from the caller and must use the id that exists looks for, or turning the
  // setting on again would build a second icon.
  tray.build = std::move(build);
  tray.remove = [](platform::shell::AppHandle& app) {
    if (auto r = platform::shell::plugins::remove_tray_icon(app, std::string(kTrayId)); !r) {
      std::cerr << "REMOVE_TRAY_ERR: " << r.error() << "\n";
    }
  };
  return tray;
}

void subscribe_themes(SettingChanges& changes, platform::shell::AppHandle* app, MainWindowAppearance appearance,
                      std::function<void()> save) {
  // Passed as the follow-up for both theme keys, so the file is written after the change and holds
  // the new theme. An empty save function is skipped.
  const auto saved = [save = std::move(save)](const ApplicationSettings&, const ApplicationSettings&) {
    if (save) save();
  };
  changes.on_setting_change("lightTheme", effect([app, appearance](ApplicationSettings& s) {
                              apply_theme_if_shown(appearance, app, s.lightTheme, Appearance::Light);
                            }),
                            saved);
  changes.on_setting_change("darkTheme", effect([app, appearance](ApplicationSettings& s) {
                              apply_theme_if_shown(appearance, app, s.darkTheme, Appearance::Dark);
                            }),
                            saved);
}

std::optional<Appearance> system_appearance(platform::shell::AppHandle&) {
  auto style = platform::interface_style();
  // No value here means unknown, which the theme effect treats as a match.
  if (!style) return std::nullopt;
  return application_settings::appearance_from_style(style);
}

void subscribe_browsers(SettingChanges& changes,
                        std::function<Result<void>(std::string_view kind)> delete_item_docs_of_kind,
                        std::function<void()> reindex_browsers) {
  static constexpr std::string_view kBrowsers[] = {"brave", "chrome", "edge",   "firefox", "helium",
                                                   "opera", "orion",  "safari", "vivaldi", "zen"};
  // The keys are literals with static lifetime, so the views handed to the registry stay valid.
  // All ten share one follow-up, which rebuilds the bookmarks of every enabled browser and not
  // just the one changed.
  for (auto key : kBrowsers) {
    changes.on_setting_change(key, {}, [delete_item_docs_of_kind, reindex_browsers](const auto&, const auto&) {
      // A failed deletion leaves the old bookmarks in place and skips the re-index.
      if (delete_item_docs_of_kind("Bookmark")) reindex_browsers();
    });
  }
}

void subscribe_file_index(SettingChanges& changes, Spawn spawn, FileIndexTasks tasks) {
  changes.on_setting_change("icloudDriveIndexed", {}, [spawn, tasks](const auto& before, const auto& after) {
    // A change that stores the same value again starts no task, so the folder is not indexed
    // twice.
    if (before.icloudDriveIndexed == after.icloudDriveIndexed) return;
    spawn(after.icloudDriveIndexed ? tasks.index_icloud_drive : tasks.unindex_icloud_drive);
  });
  changes.on_setting_change("cloudStorageIndexed", {}, [spawn, tasks](const auto& before, const auto& after) {
    if (before.cloudStorageIndexed == after.cloudStorageIndexed) return;
    spawn(after.cloudStorageIndexed ? tasks.index_cloud_storage : tasks.unindex_cloud_storage);
  });
  // Only crossing the "none" boundary starts work: "none" to "none" does nothing, nor does moving
  // between two other modes, while "None" to "none" counts as turning off. The restart task copies
  // the two flags, because the record passed by reference may be gone when it runs.
  changes.on_setting_change("fsMode", {}, [spawn, tasks](const auto& before, const auto& after) {
    // Exact comparisons: "None" is not "none".
    if (before.fsMode != "none" && after.fsMode == "none") {
      spawn(tasks.unindex_files);
    } else if (before.fsMode == "none" && after.fsMode != "none") {
      // File search back on: the documents removed when it went off come
      // back now rather than at the next start.
      spawn([restart = tasks.restart_file_indexing, icloud = after.icloudDriveIndexed,
             cloud = after.cloudStorageIndexed] { restart(icloud, cloud); });
    }
  });
}

void subscribe_external_drives(SettingChanges& changes, ExternalDriveRun& run, Spawn spawn,
                               std::function<void(std::function<void()>)> add, std::function<void()> remove) {
  changes.on_setting_change("externalDrivesEnabled", {},
                            [&run, spawn, add, remove](const auto& before, const auto& after) {
                              // Storing true over true must not start another run, even after the
                              // first one has ended and freed its flag.
                              if (before.externalDrivesEnabled == after.externalDrivesEnabled) return;
                              if (after.externalDrivesEnabled) {
                                start_external_drives(run, spawn, add);
                              } else {
                                // Removal is a plain task that neither checks nor sets the running
                                // flag.
                                spawn(remove);
                              }
                            });
}

}  // namespace settings
