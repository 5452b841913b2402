#include "files/files.h"

#include "runtime/lifecycle.h"
#include "runtime/task_pool.h"
#include "runtime/thread_start.h"

namespace files {

void install_files(runtime::Services& services) {
  bind_ignore_file_commands(services.commands);
  bind_file_picture_commands(services.commands, program_file_pictures());
  bind_folder_nav_commands(services.commands, folder_nav_cells(),
                           [&pool = services.pool](std::function<void()> task) { pool.spawn(std::move(task)); });
  services.lifecycle.add(runtime::Phase::Ready, "folder-navigation index", [&pool = services.pool] {
    pool.spawn([] { open_folder_nav_index(folder_nav_cells()); });
  });
  // A launched file's content is re-read with the same extractors.
  items::usage_extractors().bind(items::UsageExtractors{
      .text = extract_text_file,
      .pdf = extract_pdf_text,
      .image = [](const std::string& path) { return ocr_image_file(path); },
  });
  items::maintenance_hooks().index_folder_tree.bind(
      [](const std::filesystem::path& root) { index_folder_tree(items::utf8_lossy(root.string())); });
  settings::subscribe_file_index(
      services.setting_changes, [&pool = services.pool](std::function<void()> task) { pool.spawn(std::move(task)); },
      // Switching file search back on is the home crawl's own follow-up.
      file_index_tasks(program_cloud_folder_context(), [](bool, bool) {}));
  // The content of the files that the start-up crawls queued: the home
  // folder's, then the cloud folders', on a thread of its own.
  services.lifecycle.add(runtime::Phase::AfterMount, "file content extraction", [] {
    runtime::spawn_thread({}, [] {
      deep_index_thread(Scope::Default);
      deep_index_thread(Scope::Cloud);
    });
  });
}

}  // namespace files
