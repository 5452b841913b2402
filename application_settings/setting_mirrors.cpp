/*
 * Defines the two mirror flags, both false until first written.
 */
#include "application_settings/setting_mirrors.h"

namespace application_settings {

std::atomic<bool> ICLOUD_INDEXING{false};
std::atomic<bool> CLOUD_STORAGE_INDEXING{false};

}  // namespace application_settings
