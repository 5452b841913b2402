#pragma once
// Copies of a few settings kept outside APP_SETTINGS, so that other threads
// read them without the settings lock. The setting-change command writes
// them while it holds the settings write lock (the default realm's copy is
// in realms/realms.h).
#include <atomic>

namespace application_settings {

// Mirrors of icloudDriveIndexed and cloudStorageIndexed: written with release
// ordering, read with acquire by the file index and the file watcher.
extern std::atomic<bool> ICLOUD_INDEXING;
extern std::atomic<bool> CLOUD_STORAGE_INDEXING;

}  // namespace application_settings
