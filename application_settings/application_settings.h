#pragma once
// The settings subsystem as the rest of the program uses it: the settings
// record (ApplicationSettings, its defaults and JSON forms), the settings
// cell and its write guard (APP_SETTINGS), the setting-change registry, the
// setting mirrors, the start-up load and the system probes, and the themes.
// Other subsystems include this header alone.
#include "application_settings/app_settings_cell.h"
#include "application_settings/setting_changes.h"
#include "application_settings/setting_mirrors.h"
#include "application_settings/settings_load.h"
#include "application_settings/settings_record.h"
#include "application_settings/system_probes.h"
#include "application_settings/theme_files.h"
#include "application_settings/themes.h"
